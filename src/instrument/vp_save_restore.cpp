// Settings capture before a firmware update and their restore after it.
#include <cstring>

#include "instrument/vorn_values.h"
#include "instrument/vp_settings.h"
#include "protocol/device_command.h"
#include "protocol/logger_settings.h"
#include "sdi12/vorn_sdi12.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";
constexpr InstInfoMask kOs4Mask = INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;

bool Stopped(StatusCode r) { return r == ERR_NO_ANSWER || r == ERR_ECHO; }

// Kind 15 reads its lists on their own: a list that came back short of its
// reported count is lost for good once the update resets the instrument's
// lists, so it must not pass for a capture. The order is the engine's:
// serial number and configuration, the two lists, then tadj.
StatusCode CaptureOs4(Vorn_protocol* vp, bool* listsShort) {
    *listsShort = false;
    const StatusCode head = GetInstInfo(vp, INFO_SN | INFO_CONFIG);
    if (Stopped(head)) return head;
    InstrumentSettings& s = vp->instSettings;
    const StatusCode eqn = GetRecords_Serial(vp, &vp->eqnRecords, RECORD_EQN);
    if (eqn > 0 || (eqn == ERR_PARTIAL && vp->eqnRecords.count > 0)) s.mask |= INFO_EQN;
    const StatusCode user = GetRecords_Serial(vp, &vp->userRecords, RECORD_USER);
    if (user > 0 || (user == ERR_PARTIAL && vp->userRecords.count > 0)) s.mask |= INFO_USER;
    const StatusCode tail = GetInstInfo(vp, INFO_TADJ);
    if (Stopped(tail)) return tail;
    *listsShort = eqn == ERR_PARTIAL || user == ERR_PARTIAL;
    if (*listsShort) return ERR_PARTIAL;
    if (head < 0 || eqn < 0 || user < 0 || tail < 0) return ERR_PARTIAL;
    return 1;
}

void SetSensorType(Vorn_protocol* vp) {
    char reply[32] = {};
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(vp->protocol, "set -sensor 0\r", '>', 1000, reply, &len, &elapsed);
    if (r > 0 && std::strstr(reply, "OK")) {
        if (vp->log) LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo set OLS4 sensor type to '0' (%d ms)", elapsed);
        return;
    }
    if (r > 0) r = ERR_UNEXPECTED_REPLY;
    if (r < 0 && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo received error %d setting OLS4 sensor type to '0' (%d ms)", r,
                 elapsed);
}

// The first 15 characters, the rest of the field zero.
template <size_t N>
void CopySerial(char (&field)[N], const char* serial) {
    std::memset(field, 0, N);
    std::memcpy(field, serial, strnlen(serial, N - 1 < 15 ? N - 1 : 15));
}

bool IsSdiAddress(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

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
        case KIND_OS4: return kOs4Mask;
        case KIND_KSA:
        case KIND_VT6C: return 0x802;
        default: return 0;
    }
}

void Os4ConfigForSerial(const char* config, const char* oldSerial, const char* newSerial, char* out, size_t outSize) {
    (void)oldSerial;
    (void)newSerial;
    if (!out || outSize == 0) return;
    const size_t n = config ? strnlen(config, outSize - 1) : 0;
    if (config && out != config) std::memmove(out, config, n);
    out[n] = '\0';
}

StatusCode VPSaveInfo(Vorn_protocol* vp, const char* path) {
    if (!vp) return ERR_ARGUMENT;
    const SettingsFamily family = SettingsFamilyOf(vp->kind);
    if (family == SettingsFamily::None) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings",
                     ERR_UNSUPPORTED);
        return ERR_UNSUPPORTED;
    }
    // A file left by an earlier failed run may be the only good copy: a
    // capture of an instrument that has already lost its settings must not
    // replace it.
    const StatusCode kept = (path && path[0]) ? KeepPreviousSettingsFile(path) : 0;
    if (kept < 0 && vp->log)
        LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to keep the earlier settings file", kept);

    const uint32_t mask = VPCaptureMask(vp->kind, vp->deviceType.version);
    uint32_t captured = 0;
    bool listsShort = false;
    StatusCode r;
    switch (family) {
        case SettingsFamily::Logger: {
            SettingsMask m = mask;
            r = DeviceSettings(vp->protocol, &vp->loggerSettings, &m, 0);
            if (r == ERR_NO_DEVICE_NAME) {
                vp->settingsCaptured = 0;
                vp->savedMask = 0;
                if (vp->log)
                    LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo does not save data for an uninitialized device");
                return ERR_NO_DEVICE_NAME;
            }
            captured = m;
            break;
        }
        case SettingsFamily::Sensor: r = SDIReadSensor(vp->sensorLink); break;
        default:
            if (vp->kind == KIND_OS4) {
                SetSensorType(vp);
                r = CaptureOs4(vp, &listsShort);
            } else {
                r = GetInstInfo(vp, mask);
            }
            captured = vp->instSettings.mask;
            break;
    }
    if (listsShort) {
        // What was read still goes to the file, but it does not count as a
        // capture: restoring it would write back only part of the lists.
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings", r);
        if (kept >= 0) {
            const StatusCode w = WriteInfoFile(vp, path);
            if (w < 0 && vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag,
                         "VPSaveInfo received error %d trying to save device settings to a temp file", w);
        }
        return ERR_PARTIAL;
    }
    if (r < 0 && r != ERR_PARTIAL) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings", r);
        return r;
    }
    vp->settingsCaptured = 1;
    if (family != SettingsFamily::Sensor) vp->savedMask = captured;
    const StatusCode w = kept < 0 ? kept : WriteInfoFile(vp, path);
    if (w < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag,
                     "VPSaveInfo received error %d trying to save device settings to a temp file", w);
        return ERR_SETTINGS_FILE_WRITE;
    }
    if (vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag,
                 "VPSaveInfo successfully retreived and saved device settings to a temp file");
    return 1;
}

StatusCode VPRestoreInfo(Vorn_protocol* vp, const char* path, const char* newSerialNumber) {
    if (!vp) return ERR_ARGUMENT;
    if (!vp->settingsCaptured) {
        const StatusCode r = ReadInfoFile(vp, path);
        if (r < 0) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo received error %d trying to read device settings from %s",
                         r, path ? path : "");
            return r;
        }
        vp->settingsCaptured = 1;
        vp->loggerSettings.validMask = vp->savedMask;
    }
    const char* newSn = (newSerialNumber && newSerialNumber[0]) ? newSerialNumber : nullptr;
    bool snRefused = false;
    if (newSn && HasControlChar(newSn)) {
        // It would end the command early and send the rest as commands.
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo refused the new serial number: it holds a control character");
        newSn = nullptr;
        snRefused = true;
    }

    StatusCode r;
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: {
            SettingsRecord& s = vp->loggerSettings;
            if (newSn) {
                CopySerial(s.serialNumber, newSn);
                s.validMask |= SETTING_SERIAL;
            }
            if (s.validMask & SETTING_DEVID) s.validMask &= ~SETTING_SERIAL;
            r = DeviceSettings(vp->protocol, &s, &s.validMask, 1);
            if (!((r >= 0 || r == ERR_PARTIAL) && s.validMask != 0)) {
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo received error %d trying to upload device settings",
                             r);
                return r;
            }
            break;
        }
        case SettingsFamily::Sensor: {
            VornSDI12* link = vp->sensorLink;
            StatusCode addressResult = 1;
            if (IsSdiAddress(link->address)) addressResult = SDISetSensorAddress(link, link->address);
            else if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no sensor address; the address is not set");
            r = SDISetSensorCalibration(link, link->x4Calibration);
            // A sensor left at the wrong address is lost to its logger: the
            // restore has failed, so the settings file must be kept.
            if (r >= 0 && addressResult < 0) r = addressResult;
            break;
        }
        case SettingsFamily::Instrument: {
            InstrumentSettings& s = vp->instSettings;
            if (vp->kind == KIND_OS4) {
                // A configuration worked out from nothing would corrupt the
                // instrument: only one that is held is ever written.
                if (s.config[0] == '\0') s.mask &= ~INFO_CONFIG;
                if (newSn && s.config[0] != '\0') {
                    Os4ConfigForSerial(s.config, s.sn, newSn, s.config, sizeof s.config);
                    s.mask |= INFO_CONFIG;
                }
            }
            if (newSn) {
                CopySerial(s.sn, newSn);
                s.mask |= INFO_SN;
            }
            r = SetInstInfo(vp, s.mask);
            break;
        }
        case SettingsFamily::None:
        default: return ERR_UNSUPPORTED;
    }
    if (snRefused && r >= 0) r = ERR_PARTIAL;
    if ((r >= 0 || r == ERR_PARTIAL) && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag, "VPRestoreInfo successfully restored device setting");
    return r;
}
