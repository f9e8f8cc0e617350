// A GUI may set a locale with a decimal comma: the readers must not care.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "protocol/identification.h"
#include "protocol/kind_catalogue.h"
#include "protocol/reply_text.h"
#include "protocol_fixture.h"

namespace {

// Builds a de_DE locale into a temporary directory with localedef, points LOCPATH at that
// directory and loads it for every category, skipping when either step fails; the snprintf probe
// then proves the comma is really in effect before any reader is tried.
TEST(ReplyTextLocale, DecimalCommaLocaleChangesNothing) {
    ptest::TempDir dir;
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.file("de") + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef unavailable";
    setenv("LOCPATH", dir.file("").c_str(), 1);
    if (!std::setlocale(LC_ALL, "de")) GTEST_SKIP() << "locale not loadable";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale should use a decimal comma";

    // Under this locale a '.' is not the decimal separator for the C library's formatting, so
    // reading 46.7312 back shows the reader takes '.' whatever the locale says.
    const std::string lat = "\r+46.73120\r>";
    double d = 0;
    EXPECT_NE(ReplyReadReal(lat.data(), lat.data() + lat.size(), &d), nullptr);
    EXPECT_DOUBLE_EQ(d, 46.7312);
    DeviceTypeRecord r;
    EXPECT_EQ(ParseVersionString("OS4 2.02", &r), 1);
    EXPECT_EQ(r.version, 202u);
    VersionLine line;
    const char reply[] = "\rQR50 1.19\r>";
    EXPECT_EQ(ClassifyVerReply(reply, sizeof reply - 1, &line), VerReply::Identified);
    EXPECT_EQ(line.version, 119);
    // Sets the C locale back so later tests in the same process do not run under the comma locale.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
