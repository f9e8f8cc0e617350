/*
 * Takes an exclusive advisory flock on a lock file in the settings file's folder, waiting up to a
 * set time, and drops it when the object is destroyed. The constructor derives the lock path and
 * calls take(). take() opens the file, then retries a non-blocking flock every few milliseconds
 * until it holds the lock, meets an error other than busy, or passes a monotonic deadline; on
 * failure it records errno. release() unlocks and closes the file, and relock() runs release()
 * then take(). LogLockNotHad reports a lock that is not held, telling a busy lock apart from other
 * errors.
 */
#include "instrument/vp_settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/sys_error.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";
// How often a held lock is tried again within the wait.
constexpr uint64_t kRetryMs = 5;

// The lock file sits in the folder of settingsPath: "/d/s.ini" gives "/d/.settings.lock", while
// "s.ini" or null gives "./.settings.lock", and "/s.ini" gives "/.settings.lock".
std::string LockPathFor(const char* settingsPath) {
    const std::string path = settingsPath ? settingsPath : "";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "" : path.substr(0, slash));
    return folder + "/" + kSettingsLockName;
}

}  // namespace

SettingsFolderLock::SettingsFolderLock(const char* settingsPath, uint32_t waitMs)
    : lockPath_(LockPathFor(settingsPath)), waitMs_(waitMs) {
    take();
}

SettingsFolderLock::~SettingsFolderLock() { release(); }

bool SettingsFolderLock::take() {
    ok_ = false;
    error_ = 0;
    // Never through a link: the lock file is ours alone.
    fd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    // The wait is the clock's, however long each try and pause took.
    const uint64_t deadline = plat::MonotonicUs() + uint64_t{waitMs_} * 1000;
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            ok_ = true;
            return true;
        }
        const int e = errno;
        // An interrupted try is retried at once, without checking the deadline.
        if (e == EINTR) continue;
        if (e != EWOULDBLOCK) {
            // A file system without locks: no lock is no reason to go on.
            error_ = e;
            break;
        }
        const uint64_t now = plat::MonotonicUs();
        if (now >= deadline) {
            error_ = EWOULDBLOCK;
            break;
        }
        // Sleeps for the retry pause or the remaining time rounded up to whole ms, whichever is
        // less: with 2300 us left it sleeps 3 ms.
        plat::SleepMs(static_cast<uint32_t>(std::min(kRetryMs, (deadline - now + 999) / 1000)));
    }
    // Every failed path closes the descriptor, so fd_ is -1 whenever the lock is not held.
    close(fd_);
    fd_ = -1;
    return false;
}

void SettingsFolderLock::release() {
    if (fd_ >= 0) {
        (void)flock(fd_, LOCK_UN);
        close(fd_);
        fd_ = -1;
    }
    ok_ = false;
}

bool SettingsFolderLock::relock() {
    release();
    return take();
}

void LogLockNotHad(VornLog* log, const char* who, const SettingsFolderLock& lock) {
    if (!log || lock.ok()) return;
    const int e = lock.error();
    if (e == EWOULDBLOCK)
        LogPrint(log, LOG_ERROR, kTag, "%s could not lock the settings folder with %s: another window held it (%s, error %d)",
                 who, lock.lockPath().c_str(), plat::ErrorText(e).c_str(), e);
    else
        LogPrint(log, LOG_ERROR, kTag, "%s could not lock the settings folder with %s: %s (error %d)", who,
                 lock.lockPath().c_str(), plat::ErrorText(e).c_str(), e);
}
