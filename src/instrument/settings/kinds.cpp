// Which kinds have settings to keep across an update, in which family of
// keys, and which of their settings a capture asks for.
#include "instrument/settings/file_format.h"
#include "instrument/settings/store.h"

// Picks the family whose reader and keys a kind's settings file uses; ReadSettingsFamily
// dispatches on it. Any kind not listed here is None, so it has no settings to keep,
// VPKindHasSettings is false for it, and its file type is nullptr.
SettingsFamily SettingsFamilyOf(uint8_t kind) {
    switch (kind) {
        case KIND_QR5B:
        case KIND_QR50:
        case KIND_VS: return SettingsFamily::Logger;
        case KIND_DIGITAL_SENSOR: return SettingsFamily::Sensor;
        case KIND_OLITE:
        case KIND_QT:
        case KIND_QZ40:
        case KIND_QZ:
        case KIND_KRIG:
        case KIND_R7K:
        case KIND_QCD:
        case KIND_KV:
        case KIND_OS4:
        case KIND_KSA:
        case KIND_VT6C: return SettingsFamily::Instrument;
        default: return SettingsFamily::None;
    }
}

// The three logger kinds carry a type name of their own. Every other kind with a family takes its
// code from InstrumentKindTable. A kind without a family gets nullptr, which FileText::typeIs
// turns down.
const char* SettingsFileType(uint8_t kind) {
    switch (kind) {
        case KIND_QR5B: return "Qr5b";
        case KIND_QR50: return "Qr50";
        case KIND_VS: return "Survane";
        default: break;
    }
    return SettingsFamilyOf(kind) == SettingsFamily::None ? nullptr : InstrumentKindTable.code[kind];
}

bool VPKindHasSettings(uint8_t kind) { return SettingsFamilyOf(kind) != SettingsFamily::None; }

// The settings a capture asks for, by kind; 0 for a kind without settings. Only QZ40 depends on
// the version: 200 and above gets the wider mask. InstrumentFileKeys passes 200 so that a file's
// read covers QZ40 at its widest.
uint32_t VPCaptureMask(uint8_t kind, uint32_t version) {
    switch (kind) {
        case KIND_QR5B: return 0x8000077;
        case KIND_QR50: return 0x7FFEFFF;
        case KIND_VS: return 0xD07;
        case KIND_OLITE: return 0x4000007A;
        case KIND_QT: return 0x100192;
        case KIND_QZ40: return version >= 200 ? 0x7000C12 : 0x7000400;
        case KIND_QZ: return 0xB2;
        case KIND_KRIG: return 0x80027402;
        case KIND_R7K: return 0xC00;
        case KIND_QCD: return 0x3;
        case KIND_KV: return 0xAC0013;
        case KIND_OS4: return INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;
        case KIND_KSA:
        case KIND_VT6C: return 0x802;
        default: return 0;
    }
}
