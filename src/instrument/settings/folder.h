// The folder the settings files lie in, as an operation reaches it. Under
// the folder's lock that is the descriptor the lock opened: every open,
// rename and removal is made relative to it, so a folder renamed or made
// again meanwhile is never worked in unlocked. Without the lock it is the
// path. Files are named by their whole paths all the same (in the log and to
// the caller); each is reached by the last part of its path.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "instrument/vorn_instrument.h"

class SettingsDir {
public:
    // By path.
    SettingsDir() = default;
    // The folder open as fd (not owned: the lock holds it).
    explicit SettingsDir(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    bool byPath() const { return fd_ == AT_FDCWD; }
    // What the *at calls take for a path in the folder: the path itself, or
    // its last part.
    std::string name(const std::string& path) const;

private:
    int fd_ = AT_FDCWD;
};

// lstat and stat of a path in the folder: 0, or -1 with errno.
int DirLstat(const SettingsDir& dir, const std::string& path, struct stat* st);
int DirStat(const SettingsDir& dir, const std::string& path, struct stat* st);
// unlink: 0, or -1 with errno.
int DirUnlink(const SettingsDir& dir, const std::string& path);
// rename, replacing what stands at to: 0, or -1 with errno.
int DirRename(const SettingsDir& dir, const std::string& from, const std::string& to);
// rename that never replaces. False with *err.
bool DirMoveNoReplace(const SettingsDir& dir, const std::string& from, const std::string& to, int* err);
// The folder's entries (folder: its path, for the path form); closedir it.
// NULL with errno.
DIR* DirOpenFolder(const SettingsDir& dir, const std::string& folder);
// Flushes the folder's entries to the disk (folder: as above).
void DirSync(const SettingsDir& dir, const std::string& folder);
// A file with no name in the folder (O_TMPFILE), or -1 with errno.
int DirOpenUnnamed(const SettingsDir& dir, const std::string& folder);
// Gives it the name path; false with errno (EEXIST: never replaces).
bool DirLinkUnnamed(const SettingsDir& dir, int fd, const std::string& path);
// openat of a path in the folder.
int DirOpen(const SettingsDir& dir, const std::string& path, int flags, mode_t mode = 0);

// The store's reads and writes of whole files in the folder: as their
// path-taking forms in store.h.
StatusCode ReadSettingsTextIn(const SettingsDir& dir, const char* path, bool noFollow, std::string* text,
                              bool* heldNul = nullptr);
StatusCode WriteSettingsTextIn(const SettingsDir& dir, const char* path, const std::string& text, int64_t savedNs = 0);
StatusCode WriteInfoFileIn(Vorn_protocol* vp, const SettingsDir& dir, const char* path);
