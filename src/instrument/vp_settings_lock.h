// An advisory lock of the data folder that holds the settings files. Two
// windows may update two units of one kind at once, and every unit of a kind
// shares the usual file name: each read-decide-write-move-remove of those
// files is done holding this lock, and only for that moment (never across
// serial traffic or a question to the user).
#pragma once

#include <cstdint>

// The lock file beside the settings files.
constexpr const char* kSettingsLockName = ".settings.lock";
// How long a window waits for the other one before it gives up.
constexpr uint32_t kSettingsLockWaitMs = 10000;

class SettingsFolderLock {
public:
    // Locks the folder of the settings file path.
    explicit SettingsFolderLock(const char* settingsPath, uint32_t waitMs = kSettingsLockWaitMs);
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    // True when the lock is held, and also when no lock file can be made
    // there (a folder nobody can write to holds no file another window
    // could change). False only when another holder kept it past the wait.
    bool ok() const { return ok_; }
    // errno of the last failure (EWOULDBLOCK: waited in vain), 0 when held.
    int error() const { return error_; }

    void release();
    // Takes it again after release(); ok() as for the constructor.
    bool relock();

private:
    bool take();
    const char* path_;
    uint32_t waitMs_;
    int fd_ = -1;
    bool ok_ = false;
    int error_ = 0;
};
