// Settings capture before a firmware update and their restore after it: what
// is read from the unit and written back to it, by each kind's channel. The
// settings store decides about the files that carry them between the two.
#include <cstddef>
#include <cstring>
#include <string>

#include "instrument/settings/file_format.h"
#include "instrument/settings/store.h"
#include "instrument/vorn_values.h"
#include "instrument/vp_records_serial.h"
#include "protocol/device_command.h"
#include "protocol/logger_settings.h"
#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

bool Stopped(StatusCode r) { return r == ERR_NO_ANSWER || r == ERR_ECHO; }

// Kind 15 reads its lists on their own: a list that came back short of its
// reported count (or whose count is unknown) must be known as such, since
// the update resets the instrument's lists. The order and the result are
// those of the one engine call over the kind's mask: serial number and
// configuration, the two lists, then tadj; a failure of the last step
// alone is that step's code, not a partial capture.
StatusCode CaptureOs4(Vorn_protocol* vp, bool* listsShort) {
    *listsShort = false;
    const StatusCode head = GetInstInfo(vp, INFO_SN | INFO_CONFIG);
    if (Stopped(head)) return head;
    InstrumentSettings& s = vp->instSettings;
    const StatusCode eqn = GetRecords_Serial(vp, &vp->eqnRecords, RECORD_EQN);
    if (eqn > 0 || (eqn == ERR_PARTIAL && vp->eqnRecords.count > 0)) s.mask |= INFO_EQN;
    const StatusCode user = GetRecords_Serial(vp, &vp->userRecords, RECORD_USER);
    if (user > 0 || (user == ERR_PARTIAL && vp->userRecords.count > 0)) s.mask |= INFO_USER;
    // A count of none is a list the instrument reports empty.
    if (eqn == 0) vp->reportedEmpty |= INFO_EQN;
    if (user == 0) vp->reportedEmpty |= INFO_USER;
    const StatusCode tail = GetInstInfo(vp, INFO_TADJ);
    if (Stopped(tail)) return tail;
    *listsShort = eqn == ERR_PARTIAL || user == ERR_PARTIAL;
    const bool earlier = head < 0 || eqn < 0 || user < 0;
    if (earlier) return ERR_PARTIAL;
    return tail < 0 ? tail : 1;
}

void SetSensorType(Vorn_protocol* vp) {
    char reply[32] = {};
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(vp->protocol, "set -sensor 0\r", '>', 1000, reply, &len, &elapsed);
    if (r > 0 && std::strstr(reply, "OK")) {
        if (vp->log)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPSaveInfo set OLS4 sensor type to '0' (%d ms)", elapsed);
        return;
    }
    if (r > 0) r = ERR_UNEXPECTED_REPLY;
    if (r < 0 && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag,
                 "VPSaveInfo received error %d setting OLS4 sensor type to '0' (%d ms)", r, elapsed);
}

// Reads what the kind keeps from the unit through its family's channel.
// *captured: the settings read (the sensor reports none); *listsShort:
// kind 15's record lists came back short.
StatusCode ReadFromUnit(Vorn_protocol* vp, SettingsFamily family, uint32_t mask, uint32_t* captured, bool* listsShort) {
    switch (family) {
        case SettingsFamily::Logger: {
            SettingsMask m = mask;
            const StatusCode r = DeviceSettings(vp->protocol, &vp->loggerSettings, &m, 0);
            if (r != ERR_NO_DEVICE_NAME) *captured = m;
            vp->reportedEmpty = vp->loggerSettings.emptyMask & mask;
            return r;
        }
        case SettingsFamily::Sensor: return SDIReadSensor(vp->sensorLink);
        default: break;
    }
    StatusCode r;
    if (vp->kind == KIND_OS4) {
        SetSensorType(vp);
        r = CaptureOs4(vp, listsShort);
    } else {
        r = GetInstInfo(vp, mask);
    }
    *captured = vp->instSettings.mask;
    return r;
}

StatusCode CollectError(const Vorn_protocol* vp, StatusCode r) {
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPSaveInfo received error %d trying to collect device settings",
                 r);
    return r;
}

StatusCode Uninitialized(Vorn_protocol* vp) {
    vp->settingsCaptured = 0;
    vp->savedMask = 0;
    if (vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPSaveInfo does not save data for an uninitialized device");
    return ERR_NO_DEVICE_NAME;
}

// The first 15 characters, the rest of the field zero.
template <size_t N>
void CopySerial(char (&field)[N], const char* serial) {
    std::memset(field, 0, N);
    std::memcpy(field, serial, strnlen(serial, N - 1 < 15 ? N - 1 : 15));
}

}  // namespace

void Os4ConfigForSerial(const char* config, const char* oldSerial, const char* newSerial, char* out, size_t outSize) {
    (void)oldSerial;
    (void)newSerial;
    if (!out || outSize == 0) return;
    const size_t n = config ? strnlen(config, outSize - 1) : 0;
    if (config && out != config) std::memmove(out, config, n);
    out[n] = '\0';
}

StatusCode VPSaveInfo(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    const SettingsFamily family = SettingsFamilyOf(vp->kind);
    if (family == SettingsFamily::None) return CollectError(vp, ERR_UNSUPPORTED);
    vp->notKept.clear();
    vp->notSealed.clear();
    vp->reportedEmpty = 0;
    SettingsCaptureFiles files(path, choice);

    const uint32_t mask = VPCaptureMask(vp->kind, vp->deviceType.version);
    uint32_t captured = 0;
    bool listsShort = false;
    const StatusCode r = ReadFromUnit(vp, family, mask, &captured, &listsShort);
    if (family == SettingsFamily::Logger && r == ERR_NO_DEVICE_NAME) return Uninitialized(vp);
    if (r < 0 && r != ERR_PARTIAL) return CollectError(vp, r);

    // From here on the files are read, decided on and written with the
    // folder locked; the serial traffic is over.
    const StatusCode taken = files.takeUnitsFiles(vp, mask, &captured);
    if (taken < 0) return taken;
    // Nothing read is no capture: writing it would replace a good file and
    // the restore would put nothing back.
    if (!HoldsSettings(*vp, captured)) return CollectError(vp, r < 0 ? r : ERR_UNEXPECTED_REPLY);
    // A short list counts as a capture (the user may go on with what was
    // read), but it is reported as what it is.
    if (listsShort) (void)CollectError(vp, ERR_PARTIAL);
    vp->settingsCaptured = 1;
    if (family != SettingsFamily::Sensor) vp->savedMask = captured;

    const StatusCode w = files.write(vp);
    if (w < 0) return w;
    if (listsShort) return ERR_PARTIAL;
    if (vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag,
                 "VPSaveInfo successfully retreived and saved device settings to a temp file");
    return 1;
}

namespace {

// Nothing captured in this run: the settings come from the store's file.
// 1, or the read's code (logged).
StatusCode ReadSaved(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice, bool* calibrationKey) {
    vp->notKept.clear();
    vp->notSealed.clear();
    const StatusCode r = !path || !path[0]              ? ERR_ARGUMENT
                         : !VPKindHasSettings(vp->kind) ? ERR_UNSUPPORTED
                                                        : ReadFileToRestore(vp, path, choice, calibrationKey);
    if (r < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPRestoreInfo received error %d trying to read device settings from %s", r, path ? path : "");
        return r;
    }
    vp->settingsCaptured = 1;
    vp->loggerSettings.validMask = vp->savedMask;
    return 1;
}

// The new serial number to write: NULL for none, and for one that holds a
// control character (*refused): it would end the command early and send the
// rest as commands.
const char* NewSerial(const Vorn_protocol* vp, const char* given, bool* refused) {
    *refused = false;
    if (!given || !given[0]) return nullptr;
    if (!HasControlChar(given)) return given;
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                 "VPRestoreInfo refused the new serial number: it holds a control character");
    *refused = true;
    return nullptr;
}

// Settings a restore held but could not write: named in the log, and the
// restore is partly done, so the file that holds them stays.
void NoteNotWritten(Vorn_protocol* vp, uint32_t bits, StatusCode* r) {
    const std::string names = SettingNames(*vp, bits);
    if (names.empty()) return;
    if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo could not write %s", names.c_str());
    if (*r >= 0) *r = ERR_PARTIAL;
}

// *failed: the write did not count (logged), and its result is the
// restore's as it stands.
StatusCode RestoreLogger(Vorn_protocol* vp, const char* newSn, bool* failed) {
    SettingsRecord& s = vp->loggerSettings;
    if (newSn) {
        CopySerial(s.serialNumber, newSn);
        s.validMask |= SETTING_SERIAL;
    }
    // Only what the kind keeps across an update is written back: the
    // capture's radio read and the file reader both mark a Survane's trait,
    // which it has no setting for, and writing it can only fail.
    const SettingsMask kept = VPCaptureMask(vp->kind, vp->deviceType.version);
    s.validMask &= kept | (newSn ? SettingsMask{SETTING_SERIAL} : 0u);
    if (s.validMask & SETTING_DEVID) s.validMask &= ~SETTING_SERIAL;
    const SettingsMask asked = s.validMask;
    StatusCode r = DeviceSettings(vp->protocol, &s, &s.validMask, 1);
    *failed = !((r >= 0 || r == ERR_PARTIAL) && s.validMask != 0);
    if (*failed) {
        // Nothing written is no restore, whatever the engine said.
        if (r >= 0) r = ERR_FAILED;
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPRestoreInfo received error %d trying to upload device settings", r);
        return r;
    }
    NoteNotWritten(vp, asked & ~s.validMask, &r);
    return r;
}

StatusCode RestoreSensor(Vorn_protocol* vp, bool fromFile, bool calibrationKey) {
    VornSDI12* link = vp->sensorLink;
    StatusCode addressResult = 1;
    if (SDIIsAddress(link->address))
        addressResult = SDISetSensorAddress(link, link->address);
    else if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo holds no sensor address; the address is not set");
    if (fromFile && !calibrationKey && link->x4Calibration[0] == '\0') {
        // A calibration left out of the file: writing nothing would pass for
        // a restore and the file would be deleted.
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo holds no sensor calibration; nothing restored");
        return ERR_VALUE;
    }
    // An empty text is the sensor's own (one never calibrated): it is
    // restored by writing nothing.
    StatusCode r = SDISetSensorCalibration(link, link->x4Calibration);
    if (r >= 0 && link->x4Calibration[0] == '\0' && link->sensorType == 'y' && link->xaCalibration[0] != '\0') {
        // The second text goes only behind the first.
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPRestoreInfo could not write calXa: there is no first calibration");
        r = ERR_PARTIAL;
    }
    // A sensor left at the wrong address is lost to its logger: the restore
    // has failed, so the settings file must be kept.
    if (r >= 0 && addressResult < 0) r = addressResult;
    return r;
}

StatusCode RestoreInstrument(Vorn_protocol* vp, const char* newSn) {
    InstrumentSettings& s = vp->instSettings;
    // The same for the instruments: a file may hold more than the kind keeps
    // (an older file's hadj or adccal, a QZ40's settings of firmware 2.00
    // for one below it).
    s.mask &= VPCaptureMask(vp->kind, vp->deviceType.version);
    if (vp->kind == KIND_OS4) {
        // A configuration worked out from nothing would corrupt the
        // instrument: only one that is held is ever written.
        if (s.config[0] == '\0') s.mask &= ~INFO_CONFIG;
        // The same for the serial number: written as held, never as nothing.
        if (s.sn[0] == '\0') s.mask &= ~INFO_SN;
        if (newSn && s.config[0] != '\0') {
            Os4ConfigForSerial(s.config, s.sn, newSn, s.config, sizeof s.config);
            s.mask |= INFO_CONFIG;
        }
    }
    if (newSn) {
        CopySerial(s.sn, newSn);
        s.mask |= INFO_SN;
    }
    if ((s.mask & ~kInfoNoSettingWrite) == 0) {
        // Nothing to write back is no restore.
        if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo holds no settings to restore");
        return ERR_FAILED;
    }
    InstInfoMask notWritten = 0;
    StatusCode r = SetInstInfo(vp, s.mask, &notWritten);
    NoteNotWritten(vp, notWritten, &r);
    return r;
}

// The restore's result once the settings went out.
StatusCode RestoreResult(const Vorn_protocol* vp, StatusCode r, bool snRefused, bool fromFile) {
    if (snRefused && r >= 0) r = ERR_PARTIAL;
    // What the file could not give back (a secret that no longer unseals)
    // is a restore that did not go through: the file is the only copy.
    if (fromFile && !vp->notKept.empty() && r >= 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo could not restore %s from the settings file",
                     vp->notKept.c_str());
        r = ERR_PARTIAL;
    }
    if ((r >= 0 || r == ERR_PARTIAL) && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPRestoreInfo successfully restored device setting");
    return r;
}

}  // namespace

StatusCode VPRestoreInfo(Vorn_protocol* vp, const char* path, const char* newSerialNumber, SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    bool fromFile = false;
    bool calibrationKey = false;
    if (!vp->settingsCaptured) {
        const StatusCode read = ReadSaved(vp, path, choice, &calibrationKey);
        if (read < 0) return read;
        fromFile = true;
    }
    bool snRefused = false;
    const char* newSn = NewSerial(vp, newSerialNumber, &snRefused);

    StatusCode r;
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: {
            bool failed = false;
            r = RestoreLogger(vp, newSn, &failed);
            if (failed) return r;
            break;
        }
        case SettingsFamily::Sensor: r = RestoreSensor(vp, fromFile, calibrationKey); break;
        case SettingsFamily::Instrument: r = RestoreInstrument(vp, newSn); break;
        case SettingsFamily::None:
        default: return ERR_UNSUPPORTED;
    }
    return RestoreResult(vp, r, snRefused, fromFile);
}
