/*
 * Builds every user-facing text of an update run, its dialogs and the firmware-file commands by
 * joining fixed phrases with the caller's caption, instrument name, port and values. The functions
 * keep no state of their own; ConnectionErrorText alone also reads the build's TargetKind and
 * InstrumentKindTable. Small helpers keep the pieces alike: Quoted and Code for ports and status
 * codes, Quote, Count, Differing and ShownValues for settings differences, and WhyNotWritten for
 * the unsaved-settings pair. Lists of settings or files show at most kDifferencesShown lines and
 * then "and N more", and SettingsLockText builds on SettingsLockReason.
 */
#include "app/update_texts.h"

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "app/build_target.h"
#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"
#include "loader/bsl_image_check.h"
#include "platform/ascii_text.h"
#include "platform/sys_error.h"
#include "protocol/kind_catalogue.h"

// Dialog titles, each defined once with external linkage; the header declares every one with its
// text beside it.
const char* const kConnectionErrorTitle = "Connection Error";
const char* const kWrongDeviceTitle = "Wrong Device";
const char* const kNewerFirmwareTitle = "Newer Firmware";
const char* const kBatteriesTooLowTitle = "Batteries Too Low";
const char* const kSettingsErrorTitle = "Settings Error";
const char* const kSettingsRetrieveTitle = "Settings Retrieve Error";
const char* const kSettingsNotKeptTitle = "Settings Not Kept";
const char* const kSettingsKeptTitle = "Settings Kept";
const char* const kEarlierSettingsTitle = "Earlier Settings";
const char* const kSettingsNotRemovedTitle = "Settings File Not Removed";
const char* const kSettingsNotWrittenBackTitle = "Kept Settings Not Written Back";
const char* const kFirmwareLoaderTitle = "Firmware Loader Error";
const char* const kInfoEraseTitle = "INFO Memory Erase Error";
const char* const kFirmwareEraseTitle = "Firmware Erase Error";
const char* const kFirmwareUploadTitle = "Firmware Upload Error";
const char* const kFirmwareErrorTitle = "Firmware Error";
const char* const kResetRecordsTitle = "Reset Records Error";
const char* const kDataEraseTitle = "Data Erase Error";
const char* const kFileErrorTitle = "File Error";
const char* const kFileNameWarningTitle = "File Name Error";
const char* const kDumpErrorTitle = "Error";

// Status-line texts that name nothing; those that name the instrument are functions further down.
const char* const kCheckingBatteryStatus = "Checking battery power...";
const char* const kStartingLoaderStatus = "Starting the firmware loader...";
const char* const kErasingFirmwareStatus = "Erasing firmware memory...";
const char* const kUploadingStatus = "Uploading new firmware code...";
const char* const kCheckingFirmwareStatus = "Checking new firmware...";
const char* const kRestoringSettingsStatus = "Restoring settings...";
const char* const kErasingDataStatus = "Erasing old data...";
const char* const kWaitingForFolderStatus = "Waiting for another window using the data folder...";

const char* const kLiteratureAddress = "www.velquor.example/literature";

const char* const kOpenFirmwareTitle = "Please select a firmware file";
// The filter string alternates a display label and its pattern, separated by '|'.
const char* const kOpenFirmwareFilter = "Firmware File (*.txt)|*.txt|Any File (*.*)|*.*";
const char* const kSaveFirmwareTitle = "Save Firmware Image";
const char* const kFirmwareFileExt = ".txt";

namespace {

// Quotes as given, unlike Quote below, which first passes its value through plat::AsciiPrintable.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A status code in decimal, as the "Error N" and "[Error N]" tails print it.
std::string Code(StatusCode code) { return std::to_string(code); }

}  // namespace

std::string ConnectionErrorText(const UpdateTextNames& n, StatusCode r, unsigned kind, unsigned version,
                                const std::string& kindName) {
    // The port is quoted once here and used by every branch below.
    const std::string port = Quoted(n.port);
    // Four codes have texts of their own; any other code falls through to the log-in or generic
    // text after the switch.
    switch (r) {
        case ERR_IN_USE:
            return "Comm Port " + port + " is already in use by another application.\n" +
                   "Please choose a new Comm Port to use or quit the application using this port.";
        case ERR_NOT_PRESENT: return "Comm Port " + port + " isn't available.\nPlease choose a new Comm Port to use.";
        case ERR_NOT_LISTENING: {
            std::string t = "The " + n.caption + " is unable to connect to your " + n.name + "\n on Comm Port " + port +
                            ".\n\nPlease check your serial cable and Comm Port choice.";
            // Depends on the build's TargetKind, not on the kind the connection learnt, so the
            // baud-rate note appears for every not-listening failure of that build.
            if (TargetKind == KIND_QZ40)
                t += "\n\nIf your " + n.name + " is running firmware version older than 2.00, please make" +
                     "\nsure the QZ-40 baud rate is set to 9600 (see the Setup menu of your QZ-40).";
            return t;
        }
        case ERR_DEVICE_UNSUPPORTED:
            // The device is named only when both kind and version came back non-zero; with either
            // one 0, e.g. version 0, the unknown-device text is used instead.
            if (version != 0 && kind != 0)
                return "The " + n.caption + " does not support your " + kindName + "\n" + "running version " +
                       std::to_string(version) + ".";
            return "The " + n.caption + " is unable to connect to your unknown device" + "\n on Comm Port " + port +
                   ".\n\nPlease check your serial cable and Comm Port choice.\n\n" +
                   "Please verify the device connected is a " + Quoted(n.name) + " and has a version of\n" +
                   "firmware that supports updates.";
        default: break;
    }
    // The log-in text names a step only kinds with a log-in have.
    if (InstrumentKindTable.loginRequired[TargetKind])
        return "The " + n.caption + " is unable to log into to your " + n.name + "\n on Comm Port " + port +
               ".\n\nPlease try again or contact your Velquor representative.";
    return "The " + n.caption + " is unable to connect to your " + n.name + "\n on Comm Port " + port +
           ".\n\nPlease check your serial cable and Comm Port choice.\nError " + Code(r);
}

std::string WrongDeviceText(const UpdateTextNames& n, const std::string& kindName) {
    return "The " + n.caption + " expected to find a " + n.name + ";\nhowever, it found a " + kindName +
           ".\n\nThis updater can not update a " + kindName + ".";
}

std::string NewerFirmwareText(const UpdateTextNames& n) {
    return "The firmware in your " + n.name + "\nis newer than the version in this updater.\n\n" +
           "Are you sure you want to load older firmware.";
}

std::string BatteriesTooLowText() {
    return std::string("The battery power is too low!\n\n") +
           "Please replace the batteries before running this updater.";
}

std::string SettingsErrorNoOptionsText(const UpdateTextNames& n) {
    return "This " + n.caption + " could not retrieve the settings from your " + n.name +
           ".\nPlease try again or contact Velquor for help.";
}

std::string SettingsRetrieveText(const UpdateTextNames& n) {
    return "The " + n.caption + " could not retrieve the settings from your " + n.name +
           ".\nThis can happen when an intrument is new or doesn't have " + "a serial number set yet.\n\n" +
           "Click OK to continue loading new firmware." + "\nClick CANCEL to try retrieving the settings again.";
}

std::string SettingsNotKeptText(const std::string& caption, const std::string& name, const std::string& list,
                                const std::string& secrets) {
    // The secrets stay in memory: a run that completes writes them back,
    // one that does not finish loses them.
    std::string others;
    // Splits list on ", " and keeps each name that is not among secrets. Both sides are wrapped in
    // ", " so only whole names match: with list "pin, pin2" and secrets "pin2", ", pin2, " does
    // not contain ", pin, ", so "pin" goes to others and "pin2" does not.
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(", ", at);
        if (end == std::string::npos) end = list.size();
        const std::string one = list.substr(at, end - at);
        if ((", " + secrets + ", ").find(", " + one + ", ") == std::string::npos)
            others += (others.empty() ? "" : ", ") + one;
        // Steps past the two-character separator; after the last name end is list.size(), so at
        // passes the end and the loop stops.
        at = end + 2;
    }
    // Each paragraph appears only when it has names, and the blank line between them only when
    // both do; with both empty the text is the header followed directly by the OK/CANCEL lines.
    std::string text = "The " + caption + " could not keep these settings of your " + name + ":\n";
    if (!others.empty()) text += others + "\n\nThey will not be restored after the update.";
    if (!secrets.empty())
        text += std::string(others.empty() ? "" : "\n\n") + secrets + "\n\n" +
                "They are kept only until the end of this run:\nthey are lost if the update does not finish.";
    return text + "\n\n" + "Click OK to continue loading new firmware." +
           "\nClick CANCEL to stop without changing your " + name + ".";
}

std::string SettingsDeclinedText(const std::string& caption, const std::string& name, int count) {
    return "The " + caption + " wrote none of the earlier settings you declined\n" + "(" + std::to_string(count) +
           (count == 1 ? " file" : " files") + ") to your " + name + ".\n\n" +
           "They are kept in the data folder for a later update.";
}

std::string SettingsKeptText(const std::string& caption, const std::string& name,
                             const std::vector<std::string>& serials) {
    std::string list;
    // Joined with ", "; more than one serial switches to "serial numbers". An empty vector yields
    // "serial number" followed by nothing.
    for (const std::string& sn : serials) list += (list.empty() ? "" : ", ") + sn;
    return "The " + caption + " found the settings of\n" + (serials.size() > 1 ? "serial numbers " : "serial number ") +
           list + " kept from an earlier update.\n\n" + "They are kept for that " + name + ";\n" +
           "none of them are written to this one.";
}

std::string EarlierSettingsText(const std::string& caption, const std::string& name, const std::string& serial,
                                const std::string& saved, int index, int count, bool noToAll) {
    // Without a serial number the file is told apart only by its saved time.
    const std::string which = serial.empty() ? "saved " + saved : "serial number " + serial + ", saved " + saved;
    return EarlierSettingsQuestion(caption, name, which, index, count, noToAll);
}

std::string EarlierSettingsQuestion(const std::string& caption, const std::string& name, const std::string& which,
                                    int index, int count, bool noToAll) {
    // Kept files come from runs that did not finish and from runs whose
    // restore failed: the text says only what holds for both.
    return "The " + caption + " found settings kept from an earlier update\n(file " + std::to_string(index) + " of " +
           std::to_string(count) + "):\n" + which + "\n\n" + "Your " + name +
           " cannot tell whether they are its own.\n\n" + "Click YES to restore these settings to your " + name + "." +
           "\nClick NO to go on without them; " + "they are kept." +
           (noToAll ? "\nClick NO TO ALL to go on without any of the files left; all are kept." : "");
}

namespace {

// Settings a question names before it says "and N more".
constexpr size_t kDifferencesShown = 8;
// Characters of a value a question shows; the log has it whole.
constexpr size_t kValueShown = 24;

// Values here may come from the instrument or a file, so they pass through plat::AsciiPrintable
// before being quoted.
std::string Quote(const std::string& shown) { return "\"" + plat::AsciiPrintable(shown) + "\""; }

// The "cal" list counts entries, every other list counts records; only exactly 1 is singular, so 0
// reads "0 records".
std::string Count(int32_t n, const std::string& key) {
    const bool entries = key == "cal";
    return std::to_string(n) + (entries ? (n == 1 ? " entry" : " entries") : (n == 1 ? " record" : " records"));
}

// A list of one count on both sides: how many of its entries differ, and
// the first of them (a record by its name, a calibration by its key).
std::string Differing(const SettingDifference& d) {
    // A calibration's first differing key is shown bare, a record's name quoted.
    const std::string first = d.key == "cal" ? d.firstDiffering : Quote(d.firstDiffering);
    if (d.differing == 1) return ", 1 differs: " + first;
    return ", " + std::to_string(d.differing) + " differ, the first " + first;
}

}  // namespace

std::pair<std::string, std::string> ShownValues(const std::string& unit, const std::string& file) {
    // Both values are shown whole only when each is at most kValueShown (24) characters.
    if (unit.size() <= kValueShown && file.size() <= kValueShown) return {Quote(unit), Quote(file)};
    // Both from the same place, a little before the first difference: what
    // is shown of each holds the character where they part.
    const size_t common = std::min(unit.size(), file.size());
    // at stops at the first differing index, or at the shorter length when one value begins the
    // other.
    size_t at = 0;
    while (at < common && unit[at] == file[at]) ++at;
    // Starts up to 12 characters before the difference. Example: two 40-character values differing
    // at index 30 give start 18; each shows "..." and characters 18 to 39, with no trailing "..."
    // since 18 + 24 is not below 40.
    const size_t start = at > kValueShown / 2 ? at - kValueShown / 2 : 0;
    auto cut = [start](const std::string& v) {
        std::string out = start > 0 ? "..." : "";
        // start never exceeds the shorter length, so this only skips an empty value, which then
        // shows as "" beside the other's cut.
        if (start < v.size()) out += v.substr(start, kValueShown);
        if (start + kValueShown < v.size()) out += "...";
        return Quote(out);
    };
    return {cut(unit), cut(file)};
}

std::string OwnSettingsText(const std::string& caption, const std::string& name, const std::string& serial,
                            const std::string& saved, const std::vector<SettingDifference>& differences) {
    std::string lines;
    // At most kDifferencesShown lines: with 11 differences, 8 are listed and "and 3 more" follows.
    for (size_t i = 0; i < differences.size() && i < kDifferencesShown; ++i) {
        const SettingDifference& d = differences[i];
        lines += "\n" + d.key + ": ";
        // Three forms: a secret names no value, a non-negative unitCount marks a list shown by its
        // counts, and anything else is a value pair from ShownValues.
        if (d.secret) {
            lines += "not the same (not shown)";
        } else if (d.unitCount >= 0) {
            lines += "now " + Count(d.unitCount, d.key) + ", kept " + Count(d.fileCount, d.key);
            // Which entries differ is said only when both counts match; with unequal counts the
            // line gives the counts alone.
            if (d.unitCount == d.fileCount) lines += Differing(d);
        } else {
            const auto [now, kept] = ShownValues(d.unit, d.file);
            lines += "now " + now + ", kept " + kept;
        }
    }
    if (differences.size() > kDifferencesShown)
        lines += "\nand " + std::to_string(differences.size() - kDifferencesShown) + " more";
    return "The " + caption + " found settings kept from an earlier update\nof your " + name + ", serial number " +
           serial + ", saved " + saved + ".\n\n" + "They differ from what your " + name + " holds now:" + lines +
           "\n\n" + "Click YES to write the kept settings to your " + name + "." + "\nClick NO to leave your " + name +
           " as it is; " + "they are kept." + "\nClick DISCARD to leave your " + name +
           " as it is and set them aside for good;\nthey are never offered again.";
}

std::string SettingsNotWrittenBackText(const std::string& caption, const std::string& name,
                                       const std::vector<SettingsNotWrittenBack>& files) {
    std::string lines;
    for (size_t i = 0; i < files.size() && i < kDifferencesShown; ++i) {
        const SettingsNotWrittenBack& f = files[i];
        const std::string whose = f.serial.empty() ? "no serial number" : "serial number " + f.serial;
        // Discarded and Kept have their own wording; any other reason reads as declined.
        const char* why = f.why == SettingsNotWrittenBack::Discarded ? "discarded: never offered again"
                          : f.why == SettingsNotWrittenBack::Kept    ? "kept: the next update asks again"
                                                                     : "declined: kept for a later update";
        lines += "\n" + f.path + "\n(" + whose + ", " + why + ")";
    }
    // The same cap as the differences list: the first kDifferencesShown files, then how many more.
    if (files.size() > kDifferencesShown)
        lines += "\nand " + std::to_string(files.size() - kDifferencesShown) + " more";
    // Exactly one file takes the singular wording; an empty list takes it too and names no file.
    const bool many = files.size() > 1;
    return "The " + caption + " updated your " + name + ",\nbut did not write back the settings kept in " +
           (many ? "these files" : "this file") + ":" + lines + "\n\n" + "None of " + (many ? "their" : "its") +
           " values were written to your " + name + ".";
}

std::string SettingsNotRemovedText(const std::string& caption, const std::string& name, const std::string& settingsFile,
                                   const std::vector<SettingsFileNotRemoved>& notRemoved) {
    std::string files;
    for (const SettingsFileNotRemoved& f : notRemoved) {
        // Lock entries name settingsFile rather than f.path, because their path is the lock
        // file's: EWOULDBLOCK means another window held it, and any other error shows the lock
        // file and LockErrorText.
        if (f.lock && f.error == EWOULDBLOCK)
            files += "\n" + settingsFile + "\n(another window was using the data folder)";
        else if (f.lock)
            files += "\n" + settingsFile + "\n(its lock file could not be used:\n" + f.path + "\n" +
                     LockErrorText(f.error) + ")";
        else
            files += "\n" + f.path + "\n(" + plat::ErrorText(f.error) + ")";
    }
    const bool many = notRemoved.size() > 1;
    return "The " + caption + " updated your " + name + " and restored its settings,\n" + "but could not remove " +
           (many ? "these settings files:" : "its settings file:") + files + "\n\n" +
           (many ? "They stay" : "It stays") + " in the data folder, where the next update of your " + name +
           " finds " + (many ? "them." : "it.");
}

std::string FormatSavedTime(int64_t ns) {
    // Nanoseconds are cut to whole seconds by integer division before conversion to local time.
    const time_t seconds = static_cast<time_t>(ns / 1000000000);
    struct tm local {};
    char text[32] = "?";
    // If localtime_r fails, the text stays "?"; the 32-byte buffer holds the 16 characters of
    // "YYYY-MM-DD HH:MM".
    if (localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

namespace {

std::string WhyNotWritten(const std::string& path, int err) {
    // An error number of 0 gives a fixed phrase in place of the system's text.
    return "\n" + path + "\n(" + (err ? plat::ErrorText(err) : std::string("it could not be written")) + ")";
}

}  // namespace

// Both unsaved-settings texts open alike; this one ends the run with nothing changed, while the
// next asks whether to go on with the settings held only in memory.
std::string SettingsUnsavedText(const std::string& caption, const std::string& name, const std::string& path, int err) {
    return "The " + caption + " read the settings of your " + name + " but could not save them to" +
           WhyNotWritten(path, err) + ".\n\nNothing was changed on your " + name + ".\n" +
           "Please check that file or folder and try again, or contact Velquor for help.";
}

std::string SettingsUnsavedQuestionText(const std::string& caption, const std::string& name, const std::string& path,
                                        int err) {
    return "The " + caption + " read the settings of your " + name + " but could not save them to" +
           WhyNotWritten(path, err) + ".\n\n" + "Click OK to continue loading new firmware: the settings are " +
           "written back from memory,\nbut they are lost if the update does not finish." +
           "\nClick CANCEL to stop without changing your " + name + ".";
}

std::string NoLoaderText(const UpdateTextNames& n) {
    return "This " + n.name + " does not have a working firmware loader." + "\n\nPlease contact Velquor for help.";
}

std::string LoaderConnectText(const UpdateTextNames& n) {
    return "The " + n.caption + " is unable to connect to the firmware loader in your " + n.name +
           ".\n\nPlease try again.";
}

std::string LoaderStepErrorText(const UpdateTextNames& n, StatusCode code) {
    return "The " + n.caption + " encountered an error working with your " + n.name +
           ".\n\nPlease try again.\n\n[Error " + Code(code) + "]";
}

std::string CorruptFirmwareText(const UpdateTextNames& n) {
    return "The new firmware for your " + n.name + " is corrupt!\n\nPlease try again or contact Velquor.";
}

std::string ResetEquationsErrorText(StatusCode code) {
    return "Resetting equation records caused an error: " + Code(code);
}

std::string ResetUsersErrorText(StatusCode code) { return "Resetting user records caused an error: " + Code(code); }

std::string RestoreErrorText(const UpdateTextNames& n, StatusCode s, const std::string& notRestored, int declined) {
    // Each restore failure code picks its own wording; any other code gets the generic text with
    // the code.
    switch (s) {
        case ERR_SETTINGS_FILE_MISSING:
            // With files declined, a missing-file result means the user turned every file down: 1
            // reads "the settings file", 3 reads "all 3 settings files".
            if (declined > 0)
                return "The " + n.caption + " restored no earlier settings to your " + n.name + ":\nyou declined " +
                       (declined == 1 ? "the settings file" : "all " + std::to_string(declined) + " settings files") +
                       " found.\n\nThey are kept in the data folder for a later update.";
            return "The " + n.caption + " couldn't find the settings file for your " + n.name +
                   ".\n\nPlease try again or contact Velquor for help.";
        case ERR_SETTINGS_FILE_ACCESS:
        case ERR_SETTINGS_FILE_HANDLE:
            return "The " + n.caption + " failed to read the settings file for your " + n.name +
                   ".\n\nPlease try again or contact Velquor for help." + "\n\nError: " + Code(s);
        case ERR_PARTIAL:
            return "The " + n.caption + " failed to restore some of the settings for your " + n.name +
                   (notRestored.empty() ? "." : ":\n" + notRestored + "\n\nThe settings file is kept.") +
                   "\n\nPlease check the settings after this updater is finished.";
        default:
            return "The " + n.caption + " failed to restore the settings for your " + n.name +
                   ".\n\nPlease try again.\n\n[Error " + Code(s) + "]";
    }
}

std::string DataEraseErrorText(const UpdateTextNames& n, StatusCode e) {
    // A data-memory failure gets the storage-chip text and no code; any other code gets a retry
    // text with the code.
    if (e == ERR_DATA_MEMORY)
        return "The " + n.caption + " was unable to erase the data in your " + n.name + " " +
               "because the data storage chip is reporting errors.\n\nPlease contact Velquor for help.";
    return "The " + n.caption + " was unable to erase the data in your " + n.name +
           ".\nPlease try again.\n[Error: " + Code(e) + "]";
}

std::string ConnectingStatus(const std::string& name) { return "Connecting to " + name + "..."; }

std::string SavingSettingsStatus(const std::string& name) { return "Saving settings for this " + name + "..."; }

std::string RestartingStatus(const std::string& name) { return "Restarting the " + name + ", please wait..."; }

// Seconds are printed as given, with no singular form for 1.
std::string SuccessStatus(unsigned seconds) {
    return "Successfully updated firmware in " + std::to_string(seconds) + " seconds.";
}

std::string DoNotDisconnectText(const std::string& name) { return "Do NOT disconnect " + name + " until finished."; }

std::string MayDisconnectText(const std::string& name) { return "You may disconnect your " + name + " now."; }

// Fills title and text only for the three kinds with a reminder; for any other kind it returns
// false and leaves both untouched, so the pointers are written only when true is returned.
bool CalibrationReminder(unsigned kind, std::string* title, std::string* text) {
    switch (kind) {
        case KIND_QT:
            *title = "TQ4 Pro Calibration";
            *text = std::string("The calibration of your TQ4 Pro is outdated or missing.\n\n") +
                    "Please contact Velquor or your authorized Velquor representative\n" +
                    "to have your TQ4 Pro calibrated.";
            return true;
        case KIND_QZ40:
            *title = "Please Calibrate Your QZ-40";
            *text = std::string("Updating the firmware in your Lumivar QZ-40 requires you to calibrate\n") +
                    "the internal sensors using the external sensor as a reference.\n\n" +
                    "Please see your QZ-40 user manual for probe calibration instructions.\n\n" +
                    "Please also reset the Daylight Savings setting in your Lumivar QZ-40.";
            return true;
        case KIND_QZ:
            *title = "Please Calibrate Your Vaporix";
            *text = std::string("Updating the firmware in your Reri Vaporix requires you to calibrate\n") +
                    "the the sensor head using the Velquor-supplied calibration plate.\n\n" +
                    "Please see the Reri Vaporix user manual (version 7 or newer) for\n" +
                    "calibration instructions. The latest user manual is available for download from:\n" +
                    kLiteratureAddress;
            return true;
        default: return false;
    }
}

std::string FileErrorText(const std::string& caption, const std::string& fileName, StatusCode r) {
    // Two codes have texts of their own; any other code gets a retry text with the code.
    if (r == ERR_FIRMWARE_FILE)
        return "The file \"" + fileName + "\" is not a valid firmware file.\n" +
               "Please choose a new firmware file to open.";
    if (r == ERR_NO_MEMORY)
        return "The " + caption + " ran out of memory opening \"" + fileName + "\".\n" +
               "Please restart this application and try again.";
    return "The " + caption + " could not opening \"" + fileName + "\".\n" + "Please try again.\nError " + Code(r);
}

std::string FileNameDefaultedText(const std::string& caption, const std::string& fileName,
                                  const std::string& targetName) {
    return "The " + caption + " could not detirmine the instrument type\nfrom the " + "file name \"" + fileName +
           "\".\n\n" + "Instrument type set to the default (for this build): \"" + targetName + "\".";
}

std::string OtherDeviceFileText(const std::string& caption, const std::string& fileName,
                                const std::string& deviceName) {
    return "The file \"" + fileName + "\" holds " + deviceName + " firmware,\nwhich the " + caption +
           " does not update.\n\n" + "Please choose a new firmware file to open.";
}

std::string UnstartableImageReason(uint32_t reset, ResetVectorFault fault) {
    const char digits[] = "0123456789ABCDEF";
    std::string value = "0x";
    // Four upper-case hex digits from bits 15 to 0; higher bits are dropped, so 0x9000 prints
    // "0x9000" and 0x1FFFE prints "0xFFFE".
    for (int shift = 12; shift >= 0; shift -= 4) value += digits[(reset >> shift) & 0xF];
    // Erased and OddAddress have their own wording; any other fault reads as pointing at no data
    // of the file.
    const char* why = fault == ResetVectorFault::Erased       ? "is the value of erased flash"
                      : fault == ResetVectorFault::OddAddress ? "is an odd address"
                                                              : "points at no data of the file";
    return "its reset vector " + value + " " + why;
}

std::string UnstartableImageText(const std::string& fileName, const std::string& name, uint32_t reset,
                                 ResetVectorFault fault) {
    return "The firmware file \"" + fileName + "\" cannot start your " + name + ":\n" +
           UnstartableImageReason(reset, fault) + ".\n\n" + "Nothing has been changed in your " + name + ".\n" +
           "Please choose a new firmware file to open.";
}

std::string DumpErrorText(StatusCode r) { return "Error saving firmware image: " + Code(r); }

std::string SettingsLockReason(const std::string& caption, const std::string& lockPath, int error) {
    // When another window holds the lock, the folder is named as the lock file's parent:
    // "/data/folder.lock" gives "/data".
    if (error == EWOULDBLOCK)
        return "Another window of the " + caption + " is using the data folder:\n" +
               std::filesystem::path(lockPath).parent_path().string();
    // Any other error names the lock file itself and LockErrorText for the error.
    return "The " + caption + " could not use the lock file of the data folder:\n" + lockPath + "\n" +
           LockErrorText(error) + ".";
}

std::string SettingsLockText(const std::string& caption, const std::string& name, const std::string& lockPath,
                             int error, bool restore) {
    // busy picks the closing advice: wait for the other window, or check the data folder.
    const bool busy = error == EWOULDBLOCK;
    // A capture (restore false) says nothing changed anywhere; the restore wording also says the
    // settings file was not read and nothing was restored.
    if (!restore)
        return SettingsLockReason(caption, lockPath, error) + "\n\nNothing was changed on your " + name +
               " or in the data folder.\n\n" +
               (busy ? "Please try again when the update in that window has finished."
                     : "Please check the data folder and try again.");
    return SettingsLockReason(caption, lockPath, error) + "\n\nThe settings file was not read: no settings were " +
           "restored to your " + name + ",\nand nothing in the data folder was changed.\n\n" +
           (busy ? "Please update your " + name + " again when the update in that window has finished."
                 : "Please check the data folder and update your " + name + " again.");
}
