// The digital-sensor build's own texts: the label names, the file-name
// refusal, and the dialogs and status lines of the sensor update. Joined at
// run time from fixed pieces and the names of the moment (caption = the
// window caption, name = the sensor's name, port = the chosen port's display
// name), kept here so tests can compare them whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vorn_status.h"

// Names the start-up labels use in place of the instrument's name.
extern const char* const kSensorPortLabelName;     // "QCD and Digital Sensor"
extern const char* const kSensorConnectLabelName;  // "QCD"

extern const char* const kFileNameErrorTitle;
// fileName: the file's name without its folder.
std::string FileNameErrorText(const std::string& caption, const std::string& fileName);

// Dialog titles of the sensor update.
extern const char* const kSensorConnectionErrorTitle;  // "Connection Error"
extern const char* const kSensorWrongDeviceTitle;      // "Wrong Device"
extern const char* const kSensorWrongVersionTitle;     // "Wrong Device Version"
extern const char* const kSensorBatteryTitle;          // "Batteries Too Low"
extern const char* const kSensorLoaderErrorTitle;      // "Firmware Loader Error"
extern const char* const kSensorSettingsErrorTitle;    // "Settings Error"
extern const char* const kSensorRetrieveErrorTitle;    // "Settings Retrieve Error"
extern const char* const kSensorNewerFirmwareTitle;    // "Newer Firmware"
extern const char* const kSensorWrongTypeTitle;        // "Wrong Sensor Type"
extern const char* const kSensorInfoEraseErrorTitle;   // "INFO Memory Erase Error"
extern const char* const kSensorFlashEraseErrorTitle;  // "Firmware Erase Error"
extern const char* const kSensorUploadErrorTitle;      // "Firmware Upload Error"
extern const char* const kSensorFirmwareErrorTitle;    // "Firmware Error"

// Status lines.
extern const char* const kSensorBatteryStatus;    // "Checking QCD battery power..."
extern const char* const kSensorSavingStatus;     // "Saving settings for this digital sensor..."
extern const char* const kSensorLoaderStatus;     // "Starting the firmware loader..."
extern const char* const kSensorErasingStatus;    // "Erasing firmware memory..."
extern const char* const kSensorUploadStatus;     // "Uploading new firmware code..."
extern const char* const kSensorCheckingStatus;   // "Checking new firmware..."
extern const char* const kSensorRestoringStatus;  // "Restoring settings..."
std::string SensorRestartStatus(const std::string& name);

// The failed connection to the communication device, by VPConnect's code.
std::string SensorConnectionErrorText(StatusCode code, const std::string& caption, const std::string& port);
// deviceName: the name the kind table gives the device that answered.
std::string SensorWrongDeviceText(const std::string& caption, const std::string& deviceName);
// version: the device's version number (major*100 + minor*10 + revision);
// revision: the hardware revision character, 0 when none was read.
std::string SensorWrongVersionText(const std::string& deviceName, int32_t version, char revision);
std::string SensorBatteryText();
std::string SensorHandOffErrorText(const std::string& caption);
std::string SensorSaveErrorText(const std::string& caption, const std::string& name);
std::string SensorRetrieveQuestionText(const std::string& caption, const std::string& name);
std::string SensorNewerFirmwareText(const std::string& name);
// claimedName: the display name of the type the sensor reports.
std::string SensorWrongTypeText(const std::string& claimedName, const std::string& name);
std::string SensorNoLoaderText();
std::string SensorLoaderConnectText(const std::string& caption, const std::string& name);
// The erase and upload failures.
std::string SensorLoaderStepErrorText(const std::string& caption, const std::string& name, StatusCode code);
std::string SensorCorruptFirmwareText(const std::string& name);
std::string SensorUnverifiedFirmwareText(const std::string& caption, const std::string& name, StatusCode code);
std::string SensorRestoreErrorText(const std::string& caption, const std::string& name, StatusCode code);
// The restore's text when the user declined every earlier file: the same,
// and that the files are kept.
std::string SensorRestoreDeclinedText(const std::string& caption, const std::string& name, StatusCode code);
// The "Earlier Settings" question about a sensor's file: its address and
// sensor type tell it apart, a sensor having no serial number; beside them
// the address and type the sensor reports now (presentAddress 0: the sensor
// was not read in this run).
std::string SensorEarlierSettingsText(const std::string& caption, const std::string& name, char address,
                                      const std::string& typeName, const std::string& saved, int index, int count,
                                      char presentAddress, const std::string& presentTypeName, bool noToAll = false);
std::string SensorTypeWriteErrorText(const std::string& caption, const std::string& name, StatusCode code);
// The restore's "Settings Error" when its read could not have the data
// folder's lock (lockPath, error as for SettingsLockReason): the reason,
// then the restore text with its advice to calibrate and check the address.
std::string SensorRestoreLockText(const std::string& caption, const std::string& name, const std::string& lockPath,
                                  int error, StatusCode code);
