/*
 * Holds the digital-sensor build's dialog titles and status lines as fixed strings, and builds its
 * messages by joining the caption, port, device and sensor names and status codes. Most builders
 * return one finished text. A few build on others: the declined-restore and lock texts both end
 * with the restore-error text, and the earlier-settings text hands its sensor line to
 * EarlierSettingsQuestion.
 */
#include "app/sensor_texts.h"

#include <cstdio>

#include "app/update_texts.h"
#include "sdi12/vorn_sdi12_reply.h"

// These name the devices in the two connection labels. The sensor build passes them to
// CommLabelText and ConnectLabelText.
const char* const kSensorPortLabelName = "QCD and Digital Sensor";
const char* const kSensorConnectLabelName = "QCD";

const char* const kFileNameErrorTitle = "File Name Error";

// Window titles for the failure dialogs, one per kind of failure.
const char* const kSensorConnectionErrorTitle = "Connection Error";
const char* const kSensorWrongDeviceTitle = "Wrong Device";
const char* const kSensorWrongVersionTitle = "Wrong Device Version";
const char* const kSensorBatteryTitle = "Batteries Too Low";
const char* const kSensorLoaderErrorTitle = "Firmware Loader Error";
const char* const kSensorSettingsErrorTitle = "Settings Error";
const char* const kSensorRetrieveErrorTitle = "Settings Retrieve Error";
const char* const kSensorNewerFirmwareTitle = "Newer Firmware";
const char* const kSensorWrongTypeTitle = "Wrong Sensor Type";
const char* const kSensorInfoEraseErrorTitle = "INFO Memory Erase Error";
const char* const kSensorFlashEraseErrorTitle = "Firmware Erase Error";
const char* const kSensorUploadErrorTitle = "Firmware Upload Error";
const char* const kSensorFirmwareErrorTitle = "Firmware Error";

// Status lines shown while a step runs. The restart line needs the device name, so
// SensorRestartStatus builds it.
const char* const kSensorBatteryStatus = "Checking QCD battery power...";
const char* const kSensorSavingStatus = "Saving settings for this digital sensor...";
const char* const kSensorLoaderStatus = "Starting the firmware loader...";
const char* const kSensorErasingStatus = "Erasing firmware memory...";
const char* const kSensorUploadStatus = "Uploading new firmware code...";
const char* const kSensorCheckingStatus = "Checking new firmware...";
const char* const kSensorRestoringStatus = "Restoring settings...";

namespace {

// Decimal text of a status code, e.g. -7 gives "-7".
std::string Code(StatusCode code) { return std::to_string(code); }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Starts with a period so it closes the sentence before it.
const char* const kCheckCable = ".\n\nPlease check your serial cable and Comm Port choice.";

}  // namespace

// The file name is quoted as given. The sensor build passes only BaseName of the path, so no
// folders appear.
std::string FileNameErrorText(const std::string& caption, const std::string& fileName) {
    return "The " + caption + " could not detirmine the instrument type\nfrom the " + "file name \"" + fileName +
           "\".\n\n" + "Please edit the file name and try again.";
}

// For example, "sensor" gives "Restarting the sensor, please wait...".
std::string SensorRestartStatus(const std::string& name) { return "Restarting the " + name + ", please wait..."; }

std::string SensorConnectionErrorText(StatusCode code, const std::string& caption, const std::string& port) {
    // Each listed code picks its own text. Only the default case appends the number, e.g. -9 ends
    // in "\nError -9".
    switch (code) {
        case -5:
            return "Comm Port " + Quoted(port) + " is already in use by another application.\n" +
                   "Please choose a new Comm Port to use or quit the application using this port.";
        case -2: return "Comm Port " + Quoted(port) + " isn't available.\nPlease choose a new Comm Port to use.";
        // ERR_NOT_LISTENING gets the same text as the default case, but with no error number.
        case ERR_NOT_LISTENING:
            return "The " + caption + " is unable to connect to your communication device" + "\n on Comm Port " +
                   Quoted(port) + kCheckCable;
        default:
            return "The " + caption + " is unable to connect to your communication device" + "\n on Comm Port " +
                   Quoted(port) + kCheckCable + "\nError " + Code(code);
    }
}

// The device name appears twice: once for what was found and once in the refusal.
std::string SensorWrongDeviceText(const std::string& caption, const std::string& deviceName) {
    return "The " + caption + " expected to find an SOLQ5 Comm Device (QCD or Kolvento)" + ";\nhowever, it found a " +
           deviceName + ".\n\nThis updater can not work with a " + deviceName + ".";
}

std::string SensorWrongVersionText(const std::string& deviceName, int32_t version, char revision) {
    // The version times 0.01 in the form "0.00", in whole numbers so that no
    // locale can change the decimal point.
    const int64_t v = version;
    // Works on the magnitude in 64 bits, so negating INT32_MIN cannot overflow. The sign is
    // printed separately, e.g. -5 gives "-0.05".
    const int64_t mag = v < 0 ? -v : v;
    char number[32];
    // %02lld pads the hundredths, e.g. 123 gives "1.23" and 7 gives "0.07".
    std::snprintf(number, sizeof number, "%s%lld.%02lld", v < 0 ? "-" : "", static_cast<long long>(mag / 100),
                  static_cast<long long>(mag % 100));
    // No revision read: a visible mark, never a NUL that would end the text.
    const char shown = (revision > ' ' && revision < 0x7F) ? revision : '?';
    // Only characters from '!' to '~' show as they are. A space, control byte, NUL or negative
    // char becomes '?'.
    return "Your " + deviceName + " version " + number + " with hardware revision '" + std::string(1, shown) + "' " +
           "doesn't\nsupport bootstrapping digital sensors.\n\nPlease use a supported SOLQ5 Comm Device (QCD or Kolvento)";
}

// A fixed text with no parameters. The first piece is a std::string so the + chain joins strings
// rather than pointers.
std::string SensorBatteryText() {
    return std::string("The battery power in the QCD is too low!\n\n") +
           "Please replace the batteries before running this updater.";
}

std::string SensorHandOffErrorText(const std::string& caption) {
    return "The " + caption + " is unable to start the VornBSL engine.\n\nPlease try again.";
}

std::string SensorSaveErrorText(const std::string& caption, const std::string& name) {
    return "This " + caption + " could not retrieve the settings from your " + name +
           ".\nPlease try again or contact Velquor for help.";
}

// The text spells out both choices, OK to go on and CANCEL to retry, for a dialog that offers
// those two buttons.
std::string SensorRetrieveQuestionText(const std::string& caption, const std::string& name) {
    return "The " + caption + " could not retrieve the settings from your " + name +
           ".\nThis can happen when an intrument is new or doesn't have " +
           "a serial number set yet.\n\nClick OK to continue loading new firmware." +
           "\nClick CANCEL to try retrieving the settings again.";
}

std::string SensorNewerFirmwareText(const std::string& name) {
    return "The firmware in your " + name + "\nis newer than the version in this updater.\n\n" +
           "Are you sure you want to load older firmware.";
}

// Both names are quoted in the text: the sensor's claim first, then this updater's target.
std::string SensorWrongTypeText(const std::string& claimedName, const std::string& name) {
    return "The attached sensor is claiming to be a \"" + claimedName + "\"\n\n" + "This firmware updater is for a \"" +
           name + "\".\n\n" + "Are you sure you want to load the firmware for a " + name + "?\n";
}

std::string SensorNoLoaderText() {
    return std::string("This digital sensor does not have a working firmware loader.") +
           "\n\nPlease contact Velquor for help.";
}

std::string SensorLoaderConnectText(const std::string& caption, const std::string& name) {
    return "The " + caption + " is unable to connect to the firmware loader in your " + name + ".\n\nPlease try again.";
}

// The error number goes in square brackets at the end, as in the unverified-firmware, restore and
// type-write texts.
std::string SensorLoaderStepErrorText(const std::string& caption, const std::string& name, StatusCode code) {
    return "The " + caption + " encountered an error working with your " + name + ".\n\nPlease try again.\n\n[Error " +
           Code(code) + "]";
}

std::string SensorCorruptFirmwareText(const std::string& name) {
    return "The new firmware for your " + name + " is corrupt!\n\nPlease try again or contact Velquor.";
}

std::string SensorUnverifiedFirmwareText(const std::string& caption, const std::string& name, StatusCode code) {
    return "The " + caption + " was unable to verify the new firmware in your " + name +
           ".\n\nPlease try again or contact Velquor.\n\n[Error " + Code(code) + "]";
}

// This text is also the tail of the declined-restore and lock texts, so a change here shows in all
// three.
std::string SensorRestoreErrorText(const std::string& caption, const std::string& name, StatusCode code) {
    return "The " + caption + " failed to restore the calibration and address\n" + "for your " + name +
           ".\n\nPlease calibrate this sensor and check the address.\n\n[Error " + Code(code) + "]";
}

// Adds a note that the declined earlier settings are still kept.
std::string SensorRestoreDeclinedText(const std::string& caption, const std::string& name, StatusCode code) {
    return SensorRestoreErrorText(caption, name, code) + "\n\n" +
           "The earlier settings you declined are kept in the data folder for a later update.";
}

std::string SensorEarlierSettingsText(const std::string& caption, const std::string& name, char address,
                                      const std::string& typeName, const std::string& saved, int index, int count,
                                      char presentAddress, const std::string& presentTypeName, bool noToAll) {
    // SDIIsAddress decides whether the saved address is shown, e.g. '3' gives "address 3".
    // Otherwise the text reads "no address".
    const std::string at = SDIIsAddress(address) ? std::string("address ") + address : std::string("no address");
    // The present sensor's address and type show only when presentAddress passes SDIIsAddress.
    // Otherwise it reads "not read in this update".
    const std::string now = SDIIsAddress(presentAddress)
                                ? std::string("address ") + presentAddress + ", " + presentTypeName
                                : std::string("not read in this update");
    // For example, saved address '3', type "T", saved "S" and no present address give "address 3,
    // T, saved S\nThe sensor now: not read in this update". Index, count and noToAll pass straight
    // through.
    return EarlierSettingsQuestion(
        caption, name, at + ", " + typeName + ", saved " + saved + "\nThe sensor now: " + now, index, count, noToAll);
}

std::string SensorTypeWriteErrorText(const std::string& caption, const std::string& name, StatusCode code) {
    return "The " + caption + " failed to set the sensor type for your " + name +
           ".\n\nThe sensor type will be auto-determined by the firmware.\n\n[Error " + Code(code) + "]";
}

// The lock reason comes first, then a line saying nothing was changed, then the full restore-error
// text.
std::string SensorRestoreLockText(const std::string& caption, const std::string& name, const std::string& lockPath,
                                  int error, StatusCode code) {
    return SettingsLockReason(caption, lockPath, error) + "\n\nNothing in the data folder was changed.\n\n" +
           SensorRestoreErrorText(caption, name, code);
}
