// What the digital-sensor build does in place of an instrument build around
// the update itself: its names and labels at start-up, the sensor-type menu
// (shown in factory mode), the clean-up after a failed run on the borrowed
// port, and the refusal of a firmware file whose name gives no kind.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "app/main_view.h"

// The sensor type selected at start-up ('y', "TWH-6 Sensor"); it has no item.
constexpr uint8_t DEFAULT_SENSOR_TYPE = 'y';

// The type code of a sensor-type menu item ('z' 8RA, 'x' 8RB, '}' QX-RB,
// 'w' Gorvantis); 0 for any other item.
uint8_t SensorTypeOfItem(MenuId id);

// Selects the sensor type: only the item of `code` carries the check mark
// (none for a code without an item), SensorTypeCode and InstrumentName follow
// it, and userText1 names it. Caption, title, labels and log file stay.
void SetDigitalSensorType(AppState& state, MainView& view, uint8_t code);

// Start-up's names step: the default type, then DigitalSensorBuild := 1.
// The caller then forms the caption, title and About item from InstrumentName.
void SensorBuildNames(AppState& state, MainView& view);
// Start-up's labels step for the two labels that name the communication
// device ("Connect to QCD and Digital Sensor with Comm Port", "Connect QCD to
// computer comm port.").
void SensorBuildLabels(MainView& view);
// The loader host of this build speaks the sensor's forms (the vectors write
// without an acknowledgement, the sensors' file names).
void SensorBuildLoaderHost(AppState& state);

// After a failed run, in place of BSLDisconnect: the closing character to the
// communication device (its result not looked at, also on a closed port),
// then the loader host forgets the borrowed port without closing it. The run
// then calls VPDisconnect as in an instrument build.
void SensorRunFailed(AppState& state);

// Open Firmware File's load in this build. The file is read as a candidate;
// one whose name gives no kind is refused with "File Name Error", one that
// names an instrument (this build updates sensors only) with "File Error"
// naming that instrument's firmware; either is discarded, so the held image
// stays the one the labels name and an update never flashes it with another
// kind's figures. Result: 1 the file is now the held image (the caller goes
// on with its success path); 0 refused by its name (dialog shown, nothing
// else to do); negative: the load's code, nothing shown (the caller reports
// it as for an instrument build).
StatusCode SensorLoadFirmwareFile(AppState& state, Dialogs& dialogs, const std::string& caption,
                                  const std::string& path);
// Both builds: a firmware file the window turns away after the reader took
// it, at the error level (the reader logs its own refusals).
void LogFirmwareFileRefused(const AppState& state, const std::string& path, const std::string& why);
