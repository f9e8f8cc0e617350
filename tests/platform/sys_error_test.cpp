/*
 * Checks how MapSystemError turns errno values into the program's status codes: a missing device
 * becomes ERR_NOT_PRESENT, busy or permission errors ERR_IN_USE, and others kSystemErrorBase minus
 * errno. It also checks that RecordSystemError returns the mapped code and keeps the raw number
 * and its strerror text for LastError.
 */
#include "platform/sys_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(SystemErrors, MapOntoTheProgramsNumbering) {
    const struct {
        int err;
        StatusCode code;
    } cases[] = {
        {ENOENT, ERR_NOT_PRESENT}, {ENODEV, ERR_NOT_PRESENT},         {ENXIO, ERR_NOT_PRESENT},
        {EBUSY, ERR_IN_USE},       {EWOULDBLOCK, ERR_IN_USE},         {EACCES, ERR_IN_USE},
        {EPERM, ERR_IN_USE},       {EIO, kSystemErrorBase - EIO},     {EINVAL, kSystemErrorBase - EINVAL},
        {ENOTTY, -1025},           {EBADF, kSystemErrorBase - EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(plat::MapSystemError(c.err), c.code);
    }
    // Nothing unmapped can land on one of the program's own codes.
    for (int err = 1; err < 200; ++err) {
        StatusCode code = plat::MapSystemError(err);
        EXPECT_TRUE(code == ERR_NOT_PRESENT || code == ERR_IN_USE || code <= kSystemErrorBase) << err;
    }
}

TEST(SystemErrors, LastErrorCarriesNumberAndText) {
    EXPECT_EQ(plat::RecordSystemError(EACCES), ERR_IN_USE);
    EXPECT_EQ(plat::LastError().number, EACCES);
    EXPECT_STREQ(plat::LastError().text, std::strerror(EACCES));
}

}  // namespace
