#include "instrument/settings/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "instrument/settings/store.h"
#include "platform/clock.h"
#include "platform/sys_error.h"

namespace {

// How often a held lock is tried again within the wait.
constexpr uint64_t kRetryMs = 5;

SettingsLockWaitHook g_waitHook;

std::string FolderOf(const char* settingsPath) {
    const std::string path = settingsPath ? settingsPath : "";
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string LockPathFor(const char* settingsPath) {
    const std::string folder = FolderOf(settingsPath);
    return (folder == "/" ? "" : folder) + "/" + kSettingsLockName;
}

// Tells the hook once that a wait began, and that it ended.
class WaitTeller {
public:
    WaitTeller() = default;
    ~WaitTeller() {
        if (hook_.tell) hook_.tell(hook_.context, false);
    }
    WaitTeller(const WaitTeller&) = delete;
    WaitTeller& operator=(const WaitTeller&) = delete;
    void begin() {
        if (begun_) return;
        begun_ = true;
        hook_ = g_waitHook;
        if (hook_.tell) hook_.tell(hook_.context, true);
    }

private:
    bool begun_ = false;
    SettingsLockWaitHook hook_;
};

// Opens the lock file in the folder open as folderFd, never through a link
// and never waiting on a FIFO; only a regular file is one. 0, or why not.
int OpenLockFile(int folderFd, int* fd) {
    *fd = openat(folderFd, kSettingsLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (*fd < 0) {
        const int e = errno;
        // A socket or a device refuses to open with an errno of its own that
        // says nothing of what stands there.
        struct stat st {};
        if (fstatat(folderFd, kSettingsLockName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            return kLockNotAFile;
        return e;
    }
    struct stat st {};
    const int e = fstat(*fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : kLockNotAFile);
    if (e != 0) {
        close(*fd);
        *fd = -1;
    }
    return e;
}

bool Same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file locked is the one at the name now: not removed nor replaced
// while this one waited for it.
bool StillAtItsName(int fd, int folderFd) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && fstatat(folderFd, kSettingsLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           Same(held, named);
}

// The folder locked is the one at its path now: not renamed nor made again
// while this one waited for it.
bool StillAtItsPath(int folderFd, const std::string& folder) {
    struct stat held {
    }, named{};
    return fstat(folderFd, &held) == 0 && stat(folder.c_str(), &named) == 0 && Same(held, named);
}

// One try: 0 locked, EWOULDBLOCK held by another, or why not (a file
// system without locks: no lock is no reason to go on).
int TryLock(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void CloseFd(int* fd) {
    if (*fd >= 0) {
        (void)flock(*fd, LOCK_UN);
        close(*fd);
        *fd = -1;
    }
}

}  // namespace

SettingsLockWaitHook SetSettingsLockWaitHook(SettingsLockWaitHook hook) {
    const SettingsLockWaitHook previous = g_waitHook;
    g_waitHook = hook.tell ? hook : SettingsLockWaitHook{};
    return previous;
}

SettingsFolderLock::SettingsFolderLock(const char* settingsPath, uint32_t waitMs)
    : lockPath_(LockPathFor(settingsPath)), folder_(FolderOf(settingsPath)), waitMs_(waitMs) {
    take();
}

SettingsFolderLock::~SettingsFolderLock() { release(); }

bool SettingsFolderLock::take() {
    ok_ = false;
    error_ = 0;
    // The wait is the clock's, however long each try and pause took.
    const uint64_t deadline = plat::MonotonicUs() + uint64_t{waitMs_} * 1000;
    WaitTeller teller;
    error_ = openFolder();
    while (error_ == 0) {
        int e = TryLock(folderFd_);
        if (e == 0) {
            e = TryLock(fd_);
            if (e == 0) {
                const bool folderThere = StillAtItsPath(folderFd_, folder_);
                if (folderThere && StillAtItsName(fd_, folderFd_)) {
                    ok_ = true;
                    return true;
                }
                // Let go of a file or a folder that is no longer the lock's,
                // and try the one at its name now at once, within the same
                // wait.
                CloseFd(&fd_);
                if (!folderThere) CloseFd(&folderFd_);
                if (plat::MonotonicUs() >= deadline) {
                    error_ = EWOULDBLOCK;
                    break;
                }
                error_ = folderThere ? OpenLockFile(folderFd_, &fd_) : openFolder();
                continue;
            }
            // Nothing is held while the window's messages are pumped: a
            // question opened meanwhile holds up no other window.
            (void)flock(folderFd_, LOCK_UN);
        }
        if (e != EWOULDBLOCK) {
            error_ = e;
            break;
        }
        const uint64_t now = plat::MonotonicUs();
        if (now >= deadline) {
            error_ = EWOULDBLOCK;
            break;
        }
        teller.begin();
        plat::PumpMessages(static_cast<uint32_t>(std::min(kRetryMs, (deadline - now + 999) / 1000)));
    }
    CloseFd(&fd_);
    CloseFd(&folderFd_);
    return false;
}

// The folder first, then the lock file in it. The folder is locked as
// well: a lock file removed or replaced while one window holds it would let
// the next one in beside it. 0, or why not.
int SettingsFolderLock::openFolder() {
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (folderFd_ < 0) return errno;
    return OpenLockFile(folderFd_, &fd_);
}

void SettingsFolderLock::release() {
    CloseFd(&fd_);
    CloseFd(&folderFd_);
    ok_ = false;
}

bool SettingsFolderLock::relock() {
    release();
    return take();
}

std::string LockErrorText(int error) {
    return error == kLockNotAFile ? std::string("Is not a regular file") : plat::ErrorText(error);
}

void LogLockNotHad(VornLog* log, const char* who, const SettingsFolderLock& lock) {
    if (!log || lock.ok()) return;
    const int e = lock.error();
    if (e == EWOULDBLOCK)
        LogPrint(log, LOG_ERROR, kOperationsTag,
                 "%s could not lock the settings folder with %s: another window held it (%s, error %d)", who,
                 lock.lockPath().c_str(), plat::ErrorText(e).c_str(), e);
    else if (e == kLockNotAFile)
        LogPrint(log, LOG_ERROR, kOperationsTag, "%s could not lock the settings folder with %s: %s", who,
                 lock.lockPath().c_str(), LockErrorText(e).c_str());
    else
        LogPrint(log, LOG_ERROR, kOperationsTag, "%s could not lock the settings folder with %s: %s (error %d)", who,
                 lock.lockPath().c_str(), plat::ErrorText(e).c_str(), e);
}

bool FolderLocked(VornLog* log, const SettingsFolderLock& lock, const char* who) {
    if (lock.ok()) return true;
    LogLockNotHad(log, who, lock);
    return false;
}
