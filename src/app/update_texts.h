// The texts of an update, its run and the firmware-file commands, joined
// from fixed pieces and the names of the moment. Kept in one place so tests
// can compare them whole; the wording (typos included) is the program's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instrument/settings/questions.h"
#include "platform/vorn_status.h"

enum class ResetVectorFault : uint8_t;

// Values the texts are joined from. port: the chosen port's display name
// (the texts put it in double quotes themselves).
struct UpdateTextNames {
    std::string caption;  // the window caption
    std::string name;     // InstrumentName
    std::string port;     // display name of the chosen port
};

// Dialog titles.
extern const char* const kConnectionErrorTitle;         // "Connection Error"
extern const char* const kWrongDeviceTitle;             // "Wrong Device"
extern const char* const kNewerFirmwareTitle;           // "Newer Firmware"
extern const char* const kBatteriesTooLowTitle;         // "Batteries Too Low"
extern const char* const kSettingsErrorTitle;           // "Settings Error"
extern const char* const kSettingsRetrieveTitle;        // "Settings Retrieve Error"
extern const char* const kSettingsNotKeptTitle;         // "Settings Not Kept"
extern const char* const kSettingsKeptTitle;            // "Settings Kept"
extern const char* const kEarlierSettingsTitle;         // "Earlier Settings"
extern const char* const kSettingsNotRemovedTitle;      // "Settings File Not Removed"
extern const char* const kSettingsNotWrittenBackTitle;  // "Kept Settings Not Written Back"
extern const char* const kFirmwareLoaderTitle;          // "Firmware Loader Error"
extern const char* const kInfoEraseTitle;               // "INFO Memory Erase Error"
extern const char* const kFirmwareEraseTitle;           // "Firmware Erase Error"
extern const char* const kFirmwareUploadTitle;          // "Firmware Upload Error"
extern const char* const kFirmwareErrorTitle;           // "Firmware Error"
extern const char* const kResetRecordsTitle;            // "Reset Records Error"
extern const char* const kDataEraseTitle;               // "Data Erase Error"
extern const char* const kFileErrorTitle;               // "File Error"
extern const char* const kFileNameWarningTitle;         // "File Name Error"
extern const char* const kDumpErrorTitle;               // "Error"

// The first connection failed with r (the -2 text also serves an empty port
// name). kind/version: what the connection learnt of the device (0 none);
// kindName: its catalogue name.
std::string ConnectionErrorText(const UpdateTextNames& n, StatusCode r, unsigned kind, unsigned version,
                                const std::string& kindName);

std::string WrongDeviceText(const UpdateTextNames& n, const std::string& kindName);
std::string NewerFirmwareText(const UpdateTextNames& n);
std::string BatteriesTooLowText();
std::string SettingsErrorNoOptionsText(const UpdateTextNames& n);
std::string SettingsRetrieveText(const UpdateTextNames& n);
// A capture that read the settings but could not write them to path (the
// file, or what stands at its name); err: the system's error number, 0 none.
// The error, and the question asked with "-rep" or "-factory".
std::string SettingsUnsavedText(const std::string& caption, const std::string& name, const std::string& path, int err);
std::string SettingsUnsavedQuestionText(const std::string& caption, const std::string& name, const std::string& path,
                                        int err);
// Both builds: the settings a capture could not keep whole, before anything
// is erased. list: their names, ", "-separated; secrets: those of them held
// in memory only (a secret that could not be sealed), which the run still
// writes back when it completes.
std::string SettingsNotKeptText(const std::string& caption, const std::string& name, const std::string& list,
                                const std::string& secrets = std::string());
// Both builds: the settings files of other units that a capture kept aside
// (serials: their serial numbers, at least one).
std::string SettingsKeptText(const std::string& caption, const std::string& name,
                             const std::vector<std::string>& serials);
// Both builds: the earlier files a capture asked about and the user declined
// (count of them): nothing of them was written, and they are kept.
std::string SettingsDeclinedText(const std::string& caption, const std::string& name, int count);
// Both builds: whether an instrument that cannot say who it is takes the
// settings of an earlier file. serial: the file's ("" none); saved: when the
// file was saved (FormatSavedTime); index of count: which question this is.
// noToAll: the question offers No to All as well.
std::string EarlierSettingsText(const std::string& caption, const std::string& name, const std::string& serial,
                                const std::string& saved, int index = 1, int count = 1, bool noToAll = false);
// The same question with what tells the file apart already put in words
// (the serial number, or a sensor's address and type) and when it was saved.
std::string EarlierSettingsQuestion(const std::string& caption, const std::string& name, const std::string& which,
                                    int index, int count, bool noToAll = false);
// Both builds: whether a unit's own kept file (by its serial number), which
// holds other values than the unit reports, is written back over them, the
// unit left as it is, or the file set aside for good. differences: each
// setting with the unit's value and the file's (a long value cut around
// where they differ; a list by its counts, and of one count by how many of
// its entries differ; a secret by its name); a long list is cut.
std::string OwnSettingsText(const std::string& caption, const std::string& name, const std::string& serial,
                            const std::string& saved, const std::vector<SettingDifference>& differences);
// Two differing values as a question shows them, each quoted: whole when
// both are short, else both cut to the same stretch around the first
// character where they differ, so they never read alike.
std::pair<std::string, std::string> ShownValues(const std::string& unit, const std::string& file);
// Both builds, after a success: the kept settings that were not written
// back to the unit (its own file kept or discarded at the user's answer, or
// every file offered declined), and where each file lies now.
std::string SettingsNotWrittenBackText(const std::string& caption, const std::string& name,
                                       const std::vector<SettingsNotWrittenBack>& files);
// Both builds, after a success: the unit's settings files that could not be
// removed (settingsFile: the usual one, named when the folder's lock was not
// had), and why. They stay; the run's result is unchanged.
std::string SettingsNotRemovedText(const std::string& caption, const std::string& name, const std::string& settingsFile,
                                   const std::vector<SettingsFileNotRemoved>& notRemoved);
// A file's time for the texts: "2026-12-16 03:20", local time.
std::string FormatSavedTime(int64_t ns);
std::string NoLoaderText(const UpdateTextNames& n);
std::string LoaderConnectText(const UpdateTextNames& n);
// Erase, upload, vectors and the reconnection after the restart.
std::string LoaderStepErrorText(const UpdateTextNames& n, StatusCode code);
std::string CorruptFirmwareText(const UpdateTextNames& n);
std::string ResetEquationsErrorText(StatusCode code);
std::string ResetUsersErrorText(StatusCode code);
// The restore's "Settings Error" text for a negative result s. notRestored:
// the settings a file could not give back (named with the -35 text);
// declined: how many earlier files the user declined (with -102: nothing
// was restored, and the files are kept).
std::string RestoreErrorText(const UpdateTextNames& n, StatusCode s, const std::string& notRestored = std::string(),
                             int declined = 0);
std::string DataEraseErrorText(const UpdateTextNames& n, StatusCode e);

// Status line texts.
std::string ConnectingStatus(const std::string& name);
extern const char* const kCheckingBatteryStatus;
std::string SavingSettingsStatus(const std::string& name);
extern const char* const kStartingLoaderStatus;
extern const char* const kErasingFirmwareStatus;
extern const char* const kUploadingStatus;
std::string RestartingStatus(const std::string& name);
extern const char* const kCheckingFirmwareStatus;
extern const char* const kRestoringSettingsStatus;
extern const char* const kErasingDataStatus;
std::string SuccessStatus(unsigned seconds);
// Both builds: while another window holds the data folder's lock.
extern const char* const kWaitingForFolderStatus;

// The bold line above the panel during and after a run.
std::string DoNotDisconnectText(const std::string& name);
std::string MayDisconnectText(const std::string& name);

// The calibration reminder of kinds 7, 8 and 9; false (nothing to show) for
// any other kind.
bool CalibrationReminder(unsigned kind, std::string* title, std::string* text);
// Where the maker's manuals can be downloaded (the kind-9 reminder names it).
extern const char* const kLiteratureAddress;

// Open Firmware File and Dump Firmware Image.
std::string FileErrorText(const std::string& caption, const std::string& fileName, StatusCode r);
std::string FileNameDefaultedText(const std::string& caption, const std::string& fileName,
                                  const std::string& targetName);
// The file holds firmware of a device this build does not update (by its
// name, or a sensor's image by its layout). deviceName: the catalogue's name.
std::string OtherDeviceFileText(const std::string& caption, const std::string& fileName, const std::string& deviceName);
// Both builds: the held image's reset vector could not start the unit, so the
// run stopped before it touched it. fileName: the firmware file's name;
// reset: the reset vector's value.
std::string UnstartableImageText(const std::string& fileName, const std::string& name, uint32_t reset,
                                 ResetVectorFault fault);
// Its why alone ("its reset vector 0x9000 points at no data of the file"),
// for the dialog and the log.
std::string UnstartableImageReason(uint32_t reset, ResetVectorFault fault);
std::string DumpErrorText(StatusCode r);
extern const char* const kOpenFirmwareTitle;   // "Please select a firmware file"
extern const char* const kOpenFirmwareFilter;  // "Firmware File (*.txt)|*.txt|Any File (*.*)|*.*"
extern const char* const kSaveFirmwareTitle;   // "Save Firmware Image"
extern const char* const kFirmwareFileExt;     // ".txt"

// Both builds: the data folder's lock could not be had. lockPath: the lock
// file; error: errno, EWOULDBLOCK when another window held it. The reason
// alone: another window is using the folder (named), or the lock file and
// why it could not be used.
std::string SettingsLockReason(const std::string& caption, const std::string& lockPath, int error);
// The "Settings Error" of a capture (restore false: nothing was changed) or
// of the restore's read (the settings file was not read) that could not
// have the lock.
std::string SettingsLockText(const std::string& caption, const std::string& name, const std::string& lockPath,
                             int error, bool restore);
