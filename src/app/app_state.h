// Everything the window remembers, in one place, under the names the window's
// handlers use. Touched on the window's thread only.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/kind_catalogue.h"
#include "serial/comm_port_enum.h"
#include "serial/vorn_log.h"
#include "serial/vorn_serial.h"

class Vorn_protocol;
class VornBSLHost;

constexpr uint32_t kPortTableRows = 16;

struct AppState {
    uint8_t UpdateRunning = 0;
    uint8_t ContinueUpdate = 1;
    uint8_t DigitalSensorBuild = 0;
    uint8_t AllowFirmwareFile = 0;
    uint8_t FactoryMode = 0;
    uint8_t FindAllComms = 0;
    uint8_t VerboseLog = 0;
    uint8_t ReplaceSerialNumber = 0;
    uint8_t DontEraseData = 0;
    std::string CommPort;
    std::string DataFolder;
    std::string SettingsFile;
    std::string InstrumentName;
    std::string ErrorFile;
    CommPortEntry PortTable[kPortTableRows] = {};
    uint32_t PortRows = 0;  // rows of PortTable the last listing filled
    int32_t SelectedPortIndex = 0;
    VornSerial PortListSerial{};  // serves only the port listing's log; never opened
    VornLog* AppLog = nullptr;
    Vorn_protocol* InstrumentOps = nullptr;
    VornBSLHost* LoaderHost = nullptr;
    DeviceTypeRecord ConnectedDevice{};
    int32_t EraseStep = 0;
    float UploadScale = 0.0f;
    float UploadPos = 0.0f;
    int32_t ImageVersion = 0;
    std::string FirmwareFileName;  // name part of the file the held image came from; empty: the built-in image
    uint8_t SettingsNotSaved = 0;
    uint8_t SensorTypeCode = 0;
};
