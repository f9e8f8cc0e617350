/*
 * Turns errno values into StatusCodes and keeps, for each thread, the number and text of the last
 * failure. RecordSystemError stores both and returns MapSystemError's code, so a platform call
 * that fails through it leaves LastError describing that failure on the calling thread.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace plat {
namespace {

// Being thread_local, a failure on one thread never overwrites another thread's last error.
thread_local SystemError g_last;

// strerror_r comes in a GNU (char*) and a POSIX (int) flavour.
[[maybe_unused]] const char* PickText(char* result, char*) { return result; }
// Overload resolution picks whichever form matches the strerror_r in use, so the other one stays
// unused.
[[maybe_unused]] const char* PickText(int result, char* buf) { return result == 0 ? buf : nullptr; }

}  // namespace

StatusCode MapSystemError(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return ERR_NOT_PRESENT;
        case EBUSY:
        case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
        case EAGAIN:
#endif
        case EACCES:
        case EPERM: return ERR_IN_USE;
        // 0 is not an errno; it becomes the plain failure -1 instead of kSystemErrorBase itself.
        case 0: return ERR_FAILED;
        default: return kSystemErrorBase - err;
    }
}

std::string ErrorText(int err) {
    char buf[sizeof g_last.text] = {};
    const char* text = PickText(strerror_r(err, buf, sizeof buf), buf);
    return text ? text : "Unknown error";
}

const SystemError& LastError() { return g_last; }

StatusCode RecordSystemError(int err) {
    g_last.number = err;
    std::snprintf(g_last.text, sizeof g_last.text, "%s", ErrorText(err).c_str());
    return MapSystemError(err);
}

}  // namespace plat
