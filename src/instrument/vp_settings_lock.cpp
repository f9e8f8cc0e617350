#include "instrument/vp_settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::string LockPathFor(const char* settingsPath) {
    const std::string path = settingsPath ? settingsPath : "";
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "" : path.substr(0, slash));
    return folder + "/" + kSettingsLockName;
}

void PauseMs(long ms) {
    struct timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

SettingsFolderLock::SettingsFolderLock(const char* settingsPath, uint32_t waitMs)
    : path_(settingsPath), waitMs_(waitMs) {
    take();
}

SettingsFolderLock::~SettingsFolderLock() { release(); }

bool SettingsFolderLock::take() {
    error_ = 0;
    const std::string lockPath = LockPathFor(path_);
    // Never through a link: the lock file is ours alone.
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        // Nothing can be written in that folder: nothing there can change
        // under us either.
        error_ = errno;
        ok_ = true;
        return ok_;
    }
    constexpr long kStepMs = 5;
    for (long waited = 0;; waited += kStepMs) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            ok_ = true;
            return ok_;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // A file system without locks: go on as one window would.
            error_ = errno;
            ok_ = true;
            return ok_;
        }
        if (waited >= static_cast<long>(waitMs_)) break;
        PauseMs(kStepMs);
    }
    error_ = EWOULDBLOCK;
    close(fd_);
    fd_ = -1;
    ok_ = false;
    return ok_;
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
