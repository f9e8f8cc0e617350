// What one run's capture and restore decided about the earlier settings
// files and what they wrote: the store's own record of a run, which only the
// store writes. The run's files object (instrument/run_settings_files.h)
// holds one and shows the window what it tells.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "instrument/settings/questions.h"
#include "instrument/vorn_instrument.h"

class SettingsFolderLock;

// A file a capture moved out of the usual places that no serial number
// names: it goes back there when the run takes back what it wrote.
struct SettingsFileMove {
    std::string from, to;
    uint64_t print = 0;
};

// What a capture or a restore needs from its caller about the earlier files
// of the instrument's kind, and what it tells back.
struct SettingsFileChoice {
    // Asked, newest first, about each earlier file that holds what the
    // instrument cannot give (it holds no serial number to tell whose a file
    // is, or only the loader answers): Yes takes that file's settings,
    // serial number included, and ends the questions; No to All ends them
    // taking nothing. Not set: nothing is taken. Asked too, once, about a
    // unit's own files (by its serial number) that hold values other than
    // the unit reports (differences set): Yes writes them all; No, or not
    // set, leaves the unit as it is and keeps them; Discard leaves the unit
    // as it is and sets them aside for good.
    std::function<EarlierAnswer(const EarlierSettingsFile&)> ask;
    // Out: the serial numbers of other units whose files a capture kept aside.
    std::vector<std::string> keptSerials;
    // Out: how many files the user declined (they stay), and the serial
    // numbers they hold (each once; none for a file without one).
    int declined = 0;
    std::vector<std::string> declinedSerials;
    // Out: the files the user declined, by fingerprint: never removed by
    // this run's restore.
    std::vector<uint64_t> declinedPrints;
    // Out: the kept settings that are not written back to the unit, for the
    // run's end to tell.
    std::vector<SettingsNotWrittenBack> notWrittenBack;
    // Out: the unit's own files that it kept (No, or nobody to ask, to
    // files that disagree with the unit), by fingerprint: never replaced
    // nor removed with its restore.
    std::vector<uint64_t> keptOwnPrints;
    // Out: who the settings held belong to: the serial number (empty: none),
    // and the fingerprints of this unit's files, for a unit without one.
    std::string serial;
    std::vector<uint64_t> ownPrints;
    // Out: only the files taken go after the restore, by their fingerprints,
    // not every file of the serial number (the resume path: the unit could
    // not say who it is, so the other files of that number are not known
    // to be its own, the ones the user kept among them).
    bool removeTakenOnly = false;
    // Out: what a capture wrote and what of this unit's it replaced, so that
    // a run that stops before anything was erased can take it back.
    uint64_t wrotePrint = 0, wrotePrevPrint = 0;
    bool replaced = false, replacedPrev = false;
    std::string replacedText, replacedPrevText;
    int64_t replacedNs = 0, replacedPrevNs = 0;
    std::vector<SettingsFileMove> moves;
    // Out: where a capture's write failed (the settings file, or what stands
    // at its name or its temporary name) and the system's error number.
    std::string writeFailedPath;
    int writeErrno = 0;
    // Out: the data folder's lock could not be had by the capture or the
    // restore's read (nothing of the folder was read or changed): the lock
    // file, and errno (EWOULDBLOCK: another window held it). 0: no such
    // failure.
    std::string lockPath;
    int lockError = 0;

    SettingsFileChoice() = default;
    explicit SettingsFileChoice(std::function<EarlierAnswer(const EarlierSettingsFile&)> asking)
        : ask(std::move(asking)) {}
    SettingsFileChoice(const SettingsFileChoice&) = default;
    SettingsFileChoice& operator=(const SettingsFileChoice&) = default;
    ~SettingsFileChoice() { clearOut(); }
    void clearOut();
};

// True while lock is held; otherwise the lock not had is logged and choice
// (may be NULL) is told the lock file and the error.
bool FolderLockedFor(SettingsFileChoice* choice, VornLog* log, const SettingsFolderLock& lock, const char* who);

// After a restore that went through: removes this unit's files, each known
// by what it holds at that moment (choice: what the capture or restore
// told): the ones that hold its serial number, or for a unit without one
// the ones whose text it wrote or took. Other units' files, files of other
// kinds, files that cannot be read and the unit's files the user kept stay.
// 1, ERR_SETTINGS_FILE_ACCESS the folder's lock not had, or the system code
// of a file that could not be removed; notRemoved (may be NULL) names each.
StatusCode RemoveRestoredSettingsFiles(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice,
                                       std::vector<SettingsFileNotRemoved>* notRemoved = nullptr);
// A run that stopped before anything was erased: the unit still holds its
// settings, so each file this capture wrote is found by its text wherever
// it lies by then (another window may have moved it aside) and taken back
// there: what it replaced of the unit's own is written back, or it goes
// when it replaced nothing. A file of nobody's serial number that the
// capture moved aside returns where it was when that place is free. Files
// of other units, and files changed since, stay as they are. 1 everything
// taken back, 0 nothing to take back, ERR_PARTIAL some of it could not be
// (the log says what), ERR_SETTINGS_FILE_ACCESS the folder's lock not had,
// or the system code of a write or removal that failed.
StatusCode WithdrawCapturedSettings(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice);
