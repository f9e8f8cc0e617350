// File operations on a path in the settings folder, relative to the folder
// the lock holds where there is one.
#include "instrument/settings/folder.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"

// In the path form the whole path is returned and resolved against the working directory. Under
// the lock only the part after the last '/' is returned, e.g. "/data/cfg/a.settings.txt" gives
// "a.settings.txt", so each *at call finds it in the locked folder. A path without a slash is
// returned whole.
std::string SettingsDir::name(const std::string& path) const {
    if (byPath()) return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int DirLstat(const SettingsDir& dir, const std::string& path, struct stat* st) {
    // AT_SYMLINK_NOFOLLOW reports a link itself rather than what it points to; DirStat below
    // follows it.
    return fstatat(dir.fd(), dir.name(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
}

int DirStat(const SettingsDir& dir, const std::string& path, struct stat* st) {
    return fstatat(dir.fd(), dir.name(path).c_str(), st, 0);
}

int DirUnlink(const SettingsDir& dir, const std::string& path) { return unlinkat(dir.fd(), dir.name(path).c_str(), 0); }

int DirRename(const SettingsDir& dir, const std::string& from, const std::string& to) {
    return renameat(dir.fd(), dir.name(from).c_str(), dir.fd(), dir.name(to).c_str());
}

// The kernel's no-replace rename, or a hard link and the old name's removal
// where that is not offered.
bool DirMoveNoReplace(const SettingsDir& dir, const std::string& from, const std::string& to, int* err) {
    const std::string a = dir.name(from), b = dir.name(to);
    if (renameat2(dir.fd(), a.c_str(), dir.fd(), b.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only EINVAL and ENOSYS (the flag or the call not offered) fall back to linking. Any other
    // error is returned in *err, and that includes EEXIST for a name already taken.
    if (errno != EINVAL && errno != ENOSYS) {
        *err = errno;
        return false;
    }
    // linkat also fails with EEXIST instead of replacing, so the fallback keeps the no-replace
    // rule. A failed removal of the old name is ignored: both names stay, and true is still
    // returned.
    if (linkat(dir.fd(), a.c_str(), dir.fd(), b.c_str(), 0) != 0) {
        *err = errno;
        return false;
    }
    (void)unlinkat(dir.fd(), a.c_str(), 0);
    return true;
}

DIR* DirOpenFolder(const SettingsDir& dir, const std::string& folder) {
    if (dir.byPath()) return opendir(folder.c_str());
    // A descriptor of its own: the listing's position is not the lock's.
    const int fd = openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) {
        // errno is kept across close so the caller sees fdopendir's error. On success the DIR owns
        // fd and closedir closes it.
        const int e = errno;
        close(fd);
        errno = e;
    }
    return d;
}

void DirSync(const SettingsDir& dir, const std::string& folder) {
    if (!dir.byPath()) {
        (void)fsync(dir.fd());
        return;
    }
    // In the path form the folder is opened only to be synced; if it cannot be opened, the sync is
    // skipped silently.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

int DirOpenUnnamed(const SettingsDir& dir, const std::string& folder) {
    return dir.byPath() ? plat::OpenUnnamedFile(folder.c_str()) : plat::OpenUnnamedFileIn(dir.fd());
}

bool DirLinkUnnamed(const SettingsDir& dir, int fd, const std::string& path) {
    return plat::LinkUnnamedFileAt(fd, dir.fd(), dir.name(path).c_str());
}

int DirOpen(const SettingsDir& dir, const std::string& path, int flags, mode_t mode) {
    return openat(dir.fd(), dir.name(path).c_str(), flags, mode);
}
