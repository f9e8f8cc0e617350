// The maker's instrument kinds: type codes as the firmware reports them,
// display names, the per-kind steps of an update and the loader figures.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"

enum InstrumentKind : uint8_t {
    KIND_UNKNOWN = 0,
    KIND_QR5 = 1,
    KIND_QR5B = 2,
    KIND_QR50 = 3,
    KIND_VS = 4,
    KIND_CV = 5,
    KIND_OLITE = 6,
    KIND_QT = 7,
    KIND_QZ40 = 8,
    KIND_QZ = 9,
    KIND_DIGITAL_SENSOR = 10,
    KIND_KRIG = 11,
    KIND_R7K = 12,
    KIND_QCD = 13,
    KIND_KV = 14,
    KIND_OS4 = 15,
    KIND_KSA = 16,
    KIND_VT6C = 17,
};

constexpr int kKindCount = 18;

// Parallel columns indexed by kind; code and name have a closing "END".
struct InstrumentKindColumns {
    const char* code[kKindCount + 1];
    const char* name[kKindCount + 1];
    uint8_t saveSettings[kKindCount];
    uint8_t eraseStoredData[kKindCount];
    uint8_t eraseWarning[kKindCount];  // read by the window, not copied into a record
    uint8_t checkBattery[kKindCount];
    uint8_t loginRequired[kKindCount];
    uint8_t setClock[kKindCount];
    uint8_t postInit[kKindCount];
    uint8_t calReminder[kKindCount];
    uint32_t restartWaitMs[kKindCount];
    uint32_t flashEraseStart[kKindCount];
    uint32_t flashEraseEnd[kKindCount];
    uint32_t infoEraseStart[kKindCount];
    uint32_t infoEraseCount[kKindCount];
    uint32_t infoEraseStep[kKindCount];
    uint32_t loaderBaud[kKindCount];
    uint8_t address20[kKindCount];
};

extern const InstrumentKindColumns InstrumentKindTable;

struct DeviceTypeRecord {
    InstrumentKind kind = KIND_UNKNOWN;
    char name[33] = {};
    char versionText[22] = {};
    uint32_t version = 0;
    uint32_t restartWaitMs = 0;
    uint8_t saveSettings = 0;
    uint8_t eraseStoredData = 0;
    uint8_t checkBattery = 0;
    uint8_t loginRequired = 0;
    uint8_t setClock = 0;
    uint8_t updatable = 0;
    uint8_t postInit = 0;
    uint8_t calReminder = 0;
    uint32_t flashEraseStart = 0;
    uint32_t flashEraseEnd = 0;
    uint8_t address20 = 0;
    uint32_t infoEraseStart = 0;
    uint32_t infoEraseCount = 0;
    uint32_t infoEraseStep = 0;
    uint32_t loaderBaud = 0;
    int32_t subtype = 0;
};

// The version the workflow gives a device that did not answer.
constexpr uint32_t kSilentDeviceVersion = 999;

// Fills `out` for a kind and version given directly (NULL does nothing).
// A kind outside the table reads as kind 0 with row 0's figures.
void FillDeviceType(uint32_t kind, uint32_t version, int32_t subtype, DeviceTypeRecord* out);

// "CODE major.minor[revision]" -> record. 1 known code; ERR_UNEXPECTED_REPLY
// when the text is no version (record untouched) or the code is unknown
// (record describes kind 0); ERR_ARGUMENT for NULL/empty text or NULL record.
StatusCode ParseVersionString(const char* text, DeviceTypeRecord* out);
