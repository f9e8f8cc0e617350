// An advisory lock of the data folder that holds the settings files. Two
// windows may update two units of one kind at once, and every unit of a kind
// shares the usual file name: each read-decide-write-move-remove of those
// files is done holding this lock, and only for that moment (never across
// serial traffic or a question to the user).
#pragma once

#include <cstdint>
#include <string>

#include "instrument/settings/folder.h"
#include "serial/vorn_log.h"

// The lock file beside the settings files.
constexpr const char* kSettingsLockName = ".settings.lock";
// How long a window waits for the other one before it gives up.
constexpr uint32_t kSettingsLockWaitMs = 10000;
// error() of something at the lock file's name that is neither a regular
// file nor what the system refuses to open there (a FIFO, a socket, a
// device): no errno says so.
constexpr int kLockNotAFile = -1;

class SettingsFolderLock {
public:
    // Locks the folder of the settings file path, waiting up to waitMs by
    // the clock while another holds it. The folder is opened first and the
    // lock file taken in it; what is locked is the folder at that path and
    // the lock file at its name at the moment the lock is had.
    explicit SettingsFolderLock(const char* settingsPath, uint32_t waitMs = kSettingsLockWaitMs);
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    // True only while the lock is held. A lock file that cannot be opened or
    // locked (a directory, a link or anything but a regular file in its
    // place, no permission, no folder, a file system without locks) is a
    // lock not had: the files are then left alone, never changed unlocked.
    bool ok() const { return ok_; }
    // errno of the last failure (EWOULDBLOCK: another held it for the whole
    // wait; kLockNotAFile), 0 when held.
    int error() const { return error_; }
    // The lock file: "<folder of the settings path>/.settings.lock".
    const std::string& lockPath() const { return lockPath_; }
    // The folder locked, for every file operation under the lock: the one
    // that was locked even when it is renamed or made again meanwhile. Only
    // while ok(); after release() and relock() it is the folder at the path
    // then, opened anew.
    SettingsDir dir() const { return SettingsDir(folderFd_); }

    void release();
    // Takes it again after release(); ok() as for the constructor.
    bool relock();

private:
    bool take();
    int openFolder();
    std::string lockPath_;
    std::string folder_;
    uint32_t waitMs_;
    int fd_ = -1;
    int folderFd_ = -1;
    bool ok_ = false;
    int error_ = 0;
};

// The level 1 line of a lock not had: who, the lock file and why.
void LogLockNotHad(VornLog* log, const char* who, const SettingsFolderLock& lock);
// True while lock is held; otherwise that line is logged.
bool FolderLocked(VornLog* log, const SettingsFolderLock& lock, const char* who);
