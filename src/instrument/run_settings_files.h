// One update run's settings files, as a lock file object owns its lock: made
// with the settings path and the way to ask the user, it captures the unit's
// settings into them, restores from them, and at the run's end removes
// what the restore made needless or takes back what a run that changed
// nothing wrote. It keeps the store's record of the run to itself and shows
// the window only what the user is told.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/settings/questions.h"
#include "instrument/vorn_instrument.h"

class RunSettingsFiles {
public:
    // Asked about an earlier file (store.h); empty: nobody is asked, which
    // takes nothing and keeps every file.
    using Ask = std::function<EarlierAnswer(const EarlierSettingsFile&)>;

    explicit RunSettingsFiles(std::string path = std::string(), Ask ask = Ask());
    ~RunSettingsFiles();
    RunSettingsFiles(const RunSettingsFiles&) = delete;
    RunSettingsFiles& operator=(const RunSettingsFiles&) = delete;

    // VPSaveInfo into this run's files.
    StatusCode capture(Vorn_protocol* vp);
    // VPRestoreInfo from them; newSerialNumber may be NULL.
    StatusCode restore(Vorn_protocol* vp, const char* newSerialNumber);
    // After a restore that went through: this unit's files go, but for the
    // ones the user kept or declined. 1, or the removal's failure;
    // notRemoved() names what stays.
    StatusCode finish(const Vorn_protocol* vp);
    // After a run that stopped before anything was erased: what its capture
    // wrote is taken back. 1 all of it, 0 nothing to take back, else the
    // failure (logged).
    StatusCode withdraw(const Vorn_protocol* vp);

    // What the user is told. Other units' files a capture kept aside, by
    // serial number:
    const std::vector<std::string>& keptSerials() const;
    // How many files were declined at the questions:
    int declined() const;
    // Kept settings not written back to the unit:
    const std::vector<SettingsNotWrittenBack>& notWrittenBack() const;
    // What the last finish could not remove:
    const std::vector<SettingsFileNotRemoved>& notRemoved() const { return notRemoved_; }
    // The data folder's lock not had by the capture or the restore: the lock
    // file and errno (0: no such failure).
    const std::string& lockPath() const;
    int lockError() const;
    // Where the capture's write failed and errno (empty: it did not).
    const std::string& writeFailedPath() const;
    int writeErrno() const;
    // The capture wrote a settings file: withdraw has one to take back.
    bool wroteFile() const;

private:
    std::string path_;
    std::unique_ptr<SettingsFileChoice> choice_;
    std::vector<SettingsFileNotRemoved> notRemoved_;
};
