// The settings store: the settings files in the data folder that carry each
// unit's settings across an interrupted update, the copies kept beside them,
// and the folder's lock. Its face: what the operations and the window use.
// The files' own format is in file_format.h; what the user is asked and told
// is in questions.h, which the window sees through the run's files object
// (instrument/run_settings_files.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "instrument/vorn_instrument.h"

// The mask a capture asks for (a SettingsMask for loggers, an InstInfoMask
// for the other instruments); 0 for the digital sensor and for kinds that
// are not captured. version: the connected firmware's version number.
uint32_t VPCaptureMask(uint8_t kind, uint32_t version);
// True for the kinds that are captured and restored.
bool VPKindHasSettings(uint8_t kind);
// Whether vp holds any setting of its kind (a logger's among loggerMask): a
// capture that holds none is no capture.
bool HoldsSettings(const Vorn_protocol& vp, SettingsMask loggerMask);

// The store's side of one capture, from the unit's earlier files to the
// file written. The data folder's lock is held from takeUnitsFiles until
// write ends (or this ends), never across serial traffic, and let go only
// for a question to the user.
class SettingsCaptureFiles {
public:
    // path: the settings file; choice (may be NULL): the run's record of
    // its files, started afresh here.
    SettingsCaptureFiles(const char* path, SettingsFileChoice* choice);
    ~SettingsCaptureFiles();
    SettingsCaptureFiles(const SettingsCaptureFiles&) = delete;
    SettingsCaptureFiles& operator=(const SettingsCaptureFiles&) = delete;

    // Locks the folder, reads the earlier files of the kind and chooses the
    // unit's own (asking where it must): their values go into vp where the
    // capture lacks them, or over the capture's where the user said so.
    // *captured: the mask to report. 1, or ERR_SETTINGS_FILE_ACCESS when
    // the lock could not be had (nothing of the folder read or changed).
    StatusCode takeUnitsFiles(Vorn_protocol* vp, uint32_t mask, uint32_t* captured);
    // Moves other units' files out of the way, keeps the unit's earlier file
    // as the ".prev" copy and writes vp's settings; then unlocks. 1, or
    // ERR_SETTINGS_FILE_WRITE (logged; choice told where and why).
    StatusCode write(Vorn_protocol* vp);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The restore's read when this run captured nothing: only the loader
// answered, so the unit cannot say who it is. The usual file alone (with its
// own ".prev") is taken as it always was; where other files lie beside it,
// each is asked about. Reads the chosen file into vp; *calibrationKey:
// whether it carries a sensor calibration key. 1 read, the code of the usual
// file's read (-102 when nothing was chosen), a reader's code, or
// ERR_SETTINGS_FILE_ACCESS when the folder's lock could not be had.
StatusCode ReadFileToRestore(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice, bool* calibrationKey);

// The data folder's lock, as the window sees it.

// Told when a lock is found held and the wait for it begins (waiting true),
// and when that wait is over (false), so the window can say why it pauses.
// The wait itself pumps the window's messages; the end is told with the
// lock held, so it must dispatch none. Window thread only; empty: nobody
// is told.
struct SettingsLockWaitHook {
    void (*tell)(void* context, bool waiting) = nullptr;
    void* context = nullptr;
};
// Installs hook; returns the one it replaces.
SettingsLockWaitHook SetSettingsLockWaitHook(SettingsLockWaitHook hook);

// Why a lock was not had, as a sentence without its full stop: the
// system's text of the errno, or that the lock file is no regular file.
std::string LockErrorText(int error);
