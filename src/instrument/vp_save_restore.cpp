// Settings capture before a firmware update and their restore after it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument/vorn_values.h"
#include "instrument/vp_inst_fields.h"
#include "instrument/vp_settings.h"
#include "instrument/vp_settings_keep.h"
#include "platform/sys_error.h"
#include "protocol/device_command.h"
#include "protocol/logger_settings.h"
#include "sdi12/vorn_sdi12.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";
constexpr const char* kSave = "VPSaveInfo";
constexpr const char* kRestore = "VPRestoreInfo";
constexpr InstInfoMask kOs4Mask = INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;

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

// --- The earlier settings files -----------------------------------------
//
// A settings file that exists when a capture starts was left by an update
// that did not finish; it may hold what the instrument has lost since (a
// restart that failed, new firmware that came up blank). Every unit of a
// kind shares the usual file name, so a file is only the reference of the
// unit it came from: the same serial number, or the file the user chose for
// an instrument that cannot say who it is. Such a file stays the reference
// until a restore succeeds: what it holds and the new capture lacks is taken
// from it, and its ".prev" copy is only replaced by a file that holds at
// least as much. Other units' files are kept aside under their serial
// numbers until their own restore.

// A logger setting: its field (or two) in SettingsRecord and its key.
struct LoggerField {
    SettingsMask bit;
    const char* key;
    size_t offset, size;
    size_t offset2, size2;  // a second field under the same bit, or size2 0
    bool text;              // empty when its first character is 0
};

#define LF(bit, key, f, text) {bit, key, offsetof(SettingsRecord, f), sizeof(SettingsRecord{}.f), 0, 0, text}
#define LF2(bit, key, f, g)                                                                                   \
    {bit, key, offsetof(SettingsRecord, f), sizeof(SettingsRecord{}.f), offsetof(SettingsRecord, g), \
     sizeof(SettingsRecord{}.g), false}
const LoggerField kLoggerFields[] = {
    LF(SETTING_NAME, "name", deviceName, true),
    LF(SETTING_SERIAL, "sn", serialNumber, true),
    LF(SETTING_TRAIT, "trait", trait, false),
    LF(SETTING_INTERVAL, "wake", interval, false),
    LF(SETTING_PORTS, "ports", ports, false),
    LF(SETTING_PADC, "padc", padc, false),
    LF(SETTING_DEVID, "deviceid", deviceId, true),
    LF(SETTING_DATAPARAM, "data", dataParameter, false),
    LF(SETTING_RMODE, "rmode", rmode, false),
    LF(SETTING_RCH, "rch", rch, false),
    LF(SETTING_RSCH, "rsch", rsch, false),
    LF(SETTING_DEPTHS, "depth", depths, false),
    LF(SETTING_SITE, "site", site, true),
    LF(SETTING_LATITUDE, "lat", latitude, false),
    LF(SETTING_LONGITUDE, "lon", longitude, false),
    LF(SETTING_TIMEZONE, "timezone", timeZone, false),
    LF(SETTING_APN, "apn", apn, true),
    LF(SETTING_APNUSER, "user", apnUser, true),
    LF(SETTING_APNPASSWD, "passwd", apnPassword, true),
    LF(SETTING_HOST, "host", host, true),
    LF(SETTING_AUTHKEY, "authkey", authKey, true),
    LF(SETTING_IPPORT, "ipport", ipPort, false),
    LF(SETTING_REPORT, "report", reportMode, false),
    LF2(SETTING_ADC30, "ADC30", adc30Slopes, adc30Offsets),
    LF2(SETTING_ADC15, "ADC15", adc15Slopes, adc15Offsets),
    LF(SETTING_BUILD, "VornBuild", vornBuild, true),
};
#undef LF
#undef LF2

const unsigned char* FieldAt(const SettingsRecord& r, size_t offset) {
    return reinterpret_cast<const unsigned char*>(&r) + offset;
}

bool LoggerHeld(const SettingsRecord& r, SettingsMask held, const LoggerField& f) {
    return (held & f.bit) && (!f.text || *FieldAt(r, f.offset) != 0);
}

// Sensor values, as bits of their own.
enum : uint32_t { SENSOR_CAL = 0x1, SENSOR_ADDRESS = 0x2, SENSOR_TYPE = 0x4, SENSOR_XA = 0x8 };

bool IsSdiAddressChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint32_t SensorHeld(const VornSDI12& l) {
    uint32_t m = 0;
    if (l.x4Calibration[0] != '\0') m |= SENSOR_CAL;
    if (IsSdiAddressChar(l.address)) m |= SENSOR_ADDRESS;
    if (l.sensorType != 0) m |= SENSOR_TYPE;
    if (l.xaCalibration[0] != '\0') m |= SENSOR_XA;
    return m;
}

// How much a set of settings holds, to compare two copies.
struct Holding {
    uint32_t bits = 0;
    int32_t eqn = 0, user = 0, cal = 0;
    bool empty() const { return bits == 0; }
    bool atLeast(const Holding& o) const {
        return (bits & o.bits) == o.bits && eqn >= o.eqn && user >= o.user && cal >= o.cal;
    }
};

Holding HoldingOf(const Vorn_protocol& vp, SettingsMask loggerMask) {
    Holding h;
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger:
            for (const LoggerField& f : kLoggerFields)
                if (LoggerHeld(vp.loggerSettings, loggerMask, f)) h.bits |= f.bit;
            break;
        case SettingsFamily::Sensor:
            if (vp.sensorLink) h.bits = SensorHeld(*vp.sensorLink);
            break;
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i)
                if (InstSettingHeld(vp, fields[i])) h.bits |= fields[i].bit;
            if (h.bits & INFO_EQN) h.eqn = vp.eqnRecords.count;
            if (h.bits & INFO_USER) h.user = vp.userRecords.count;
            while (h.cal < kCalEntries && (h.bits & INFO_CAL) && vp.instSettings.cal[h.cal][0] != '\0') ++h.cal;
            break;
        }
        case SettingsFamily::None: break;
    }
    return h;
}

// One earlier copy, read into an object of its own.
struct EarlierCopy {
    std::unique_ptr<Vorn_protocol> vp;
    std::string text;  // the file as it is, for the ".prev" copy
    Holding holding;
    bool read = false;
    StatusCode readStatus = 0;  // of reading the text: negative, it could not be read
};

// who: the operation, for its log lines.
void ReadEarlier(const Vorn_protocol& live, const std::string& path, EarlierCopy* copy, const char* who) {
    StatusCode r = ReadSettingsText(path.c_str(), true, &copy->text);
    copy->readStatus = r;
    if (r < 0) {
        if (r != ERR_SETTINGS_FILE_MISSING && live.log)
            LogPrint(live.log, LOG_ERROR, kTag, "%s received error %d trying to read the earlier settings file %s", who,
                     r, path.c_str());
        return;
    }
    copy->vp = std::make_unique<Vorn_protocol>(nullptr);
    copy->vp->kind = live.kind;
    copy->vp->deviceType = live.deviceType;
    r = ReadSettingsFamily(copy->vp.get(), copy->text.c_str());
    if (r < 0) {
        // Another kind's file, or none of ours: it is no reference.
        if (live.log)
            LogPrint(live.log, LOG_ERROR, kTag, "%s found no settings of this kind in %s (error %d)", who,
                     path.c_str(), r);
        return;
    }
    copy->read = true;
    copy->holding = HoldingOf(*copy->vp, copy->vp->savedMask);
}

void Wipe(EarlierCopy* copy) {
    explicit_bzero(copy->text.data(), copy->text.size());
    copy->text.clear();
}

void LogTaken(const Vorn_protocol* vp, const char* who, const char* key) {
    if (vp->log) LogPrint(vp->log, LOG_ERROR, kTag, "%s took %s from the earlier settings file", who, key);
}

// Takes into vp what the earlier copy holds and vp lacks (or holds empty),
// within the kind's capture mask. *captured: the mask to report.
void TakeFromEarlier(Vorn_protocol* vp, const Vorn_protocol& earlier, uint32_t kindMask, uint32_t* captured,
                     const char* who) {
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: {
            SettingsRecord& d = vp->loggerSettings;
            const SettingsRecord& s = earlier.loggerSettings;
            for (const LoggerField& f : kLoggerFields) {
                if (!(kindMask & f.bit) || !LoggerHeld(s, earlier.savedMask, f) || LoggerHeld(d, *captured, f))
                    continue;
                std::memcpy(reinterpret_cast<unsigned char*>(&d) + f.offset, FieldAt(s, f.offset), f.size);
                if (f.size2)
                    std::memcpy(reinterpret_cast<unsigned char*>(&d) + f.offset2, FieldAt(s, f.offset2), f.size2);
                *captured |= f.bit;
                d.validMask |= f.bit;
                LogTaken(vp, who, f.key);
            }
            break;
        }
        case SettingsFamily::Sensor: {
            VornSDI12* d = vp->sensorLink;
            const VornSDI12* s = earlier.sensorLink;
            if (!d || !s) break;
            const uint32_t have = SensorHeld(*d), old = SensorHeld(*s);
            if ((old & SENSOR_CAL) && !(have & SENSOR_CAL)) {
                std::memcpy(d->x4Calibration, s->x4Calibration, sizeof d->x4Calibration);
                LogTaken(vp, who, "calibration");
            }
            if ((old & SENSOR_ADDRESS) && !(have & SENSOR_ADDRESS)) {
                d->address = s->address;
                LogTaken(vp, who, "address");
            }
            if ((old & SENSOR_TYPE) && !(have & SENSOR_TYPE)) {
                d->sensorType = s->sensorType;
                LogTaken(vp, who, "sensorCode");
            }
            if ((old & SENSOR_XA) && !(have & SENSOR_XA)) {
                std::memcpy(d->xaCalibration, s->xaCalibration, sizeof d->xaCalibration);
                LogTaken(vp, who, "calXa");
            }
            break;
        }
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i) {
                if (!(kindMask & fields[i].bit)) continue;
                if (TakeInstSetting(vp, earlier, fields[i])) LogTaken(vp, who, fields[i].key);
            }
            *captured = vp->instSettings.mask;
            break;
        }
        case SettingsFamily::None: break;
    }
}

template <size_t N>
std::string Bounded(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The serial number that settings name their unit by (the loggers' serial
// setting, the instruments' INFO_SN); empty when they hold none.
std::string HeldSerial(const Vorn_protocol& vp, uint32_t held) {
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger:
            return (held & SETTING_SERIAL) ? Bounded(vp.loggerSettings.serialNumber) : std::string();
        case SettingsFamily::Instrument:
            return (held & INFO_SN) ? Bounded(vp.instSettings.sn) : std::string();
        default: return {};
    }
}

std::string SerialOf(const EarlierCopy& c) {
    if (!c.read) return {};
    const Vorn_protocol& e = *c.vp;
    return HeldSerial(e, SettingsFamilyOf(e.kind) == SettingsFamily::Instrument ? e.instSettings.mask : e.savedMask);
}

// One earlier file where it lies, read.
struct Earlier {
    EarlierPath at;
    EarlierCopy copy;
    std::string serial;
    bool ours = false;  // this unit's: taken from, and replaced or removed as its own
    bool moved = false;
    // A regular file whose text could not be read (no permission, too
    // large): never replaced or removed.
    bool unreadable() const { return at.regular && copy.readStatus < 0; }
};

std::vector<Earlier> ReadAllEarlier(const Vorn_protocol& live, const char* path, const char* who) {
    std::vector<Earlier> out;
    for (const EarlierPath& at : EarlierSettingsPaths(path)) {
        Earlier e;
        e.at = at;
        if (at.regular) ReadEarlier(live, at.path, &e.copy, who);
        e.serial = SerialOf(e.copy);
        out.push_back(std::move(e));
    }
    return out;
}

void WipeAll(std::vector<Earlier>* all) {
    for (Earlier& e : *all) Wipe(&e.copy);
}

// Indices of the files read, newest first (the usual file before its copy
// and the kept ones when they were written in the same instant).
std::vector<size_t> NewestFirst(const std::vector<Earlier>& all) {
    std::vector<size_t> order;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].copy.read) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&all](size_t a, size_t b) { return all[a].at.savedNs > all[b].at.savedNs; });
    return order;
}

// One question per file, newest first; a file of a serial number already
// declined is not asked about again. The index of the file taken, or
// all.size() for none.
size_t AskAboutEarlier(const std::vector<Earlier>& all, const std::vector<size_t>& order,
                       const SettingsFileChoice* choice) {
    if (!choice || !choice->ask) return all.size();
    std::vector<std::string> declined;
    for (const size_t i : order) {
        const Earlier& e = all[i];
        if (!e.serial.empty() && std::find(declined.begin(), declined.end(), e.serial) != declined.end()) continue;
        if (choice->ask(EarlierSettingsFile{e.at.path, e.at.role, e.serial, e.at.savedNs})) return i;
        if (!e.serial.empty()) declined.push_back(e.serial);
    }
    return all.size();
}

// Moves a file that is not this unit's out of the way of the unit's own
// files. False when it could not be moved (it is then left as it is).
bool KeepAside(const Vorn_protocol& vp, const char* path, Earlier* e, const std::string& unit,
               SettingsFileChoice* choice) {
    int err = 0;
    const std::string to = KeepSettingsFileAside(path, e->at.path, e->unreadable() ? std::string() : e->serial, &err);
    if (to.empty()) {
        if (vp.log)
            LogPrint(vp.log, LOG_ERROR, kTag, "VPSaveInfo could not keep the settings file %s aside (error %d)",
                     e->at.path.c_str(), err);
        return false;
    }
    e->moved = true;
    const bool another = !e->unreadable() && !e->serial.empty() && !unit.empty() && e->serial != unit;
    // The user is told of other units' files; a file the user declined is
    // no news.
    if (choice && another &&
        std::find(choice->keptSerials.begin(), choice->keptSerials.end(), e->serial) == choice->keptSerials.end())
        choice->keptSerials.push_back(e->serial);
    if (!vp.log) return true;
    const char* file = e->at.path.c_str();
    if (e->unreadable() && e->at.size > kSettingsFileMax) {
        LogPrint(vp.log, LOG_ERROR, kTag, "VPSaveInfo kept the settings file %s as %s: it is larger than %ld bytes", file,
                 to.c_str(), kSettingsFileMax);
    } else if (e->unreadable()) {
        LogPrint(vp.log, LOG_ERROR, kTag, "VPSaveInfo kept the settings file %s as %s: it cannot be read (error %d)",
                 file, to.c_str(), e->copy.readStatus);
    } else if (another) {
        LogPrint(vp.log, LOG_ERROR, kTag, "VPSaveInfo kept the settings file %s of another instrument as %s", file,
                 to.c_str());
    } else {
        LogPrint(vp.log, LOG_ERROR, kTag, "VPSaveInfo kept the settings file %s, not taken for this instrument, as %s",
                 file, to.c_str());
    }
    return true;
}

Earlier* FindRole(std::vector<Earlier>& all, EarlierRole role) {
    for (Earlier& e : all)
        if (e.at.role == role) return &e;
    return nullptr;
}

using plat::SystemCode;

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

StatusCode VPSaveInfo(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    const SettingsFamily family = SettingsFamilyOf(vp->kind);
    if (family == SettingsFamily::None) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings",
                     ERR_UNSUPPORTED);
        return ERR_UNSUPPORTED;
    }
    vp->notKept.clear();
    if (choice) choice->clearOut();
    const bool named = path && path[0];
    const std::string prevPath = named ? std::string(path) + kPreviousSuffix : std::string();
    std::vector<Earlier> earlier;
    if (named) earlier = ReadAllEarlier(*vp, path, kSave);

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
                WipeAll(&earlier);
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
    const bool failed = r < 0 && r != ERR_PARTIAL;
    std::string unit;
    if (!failed) {
        // Who the instrument is decides which earlier files are its own.
        unit = HeldSerial(*vp, captured);
        const std::vector<size_t> order = NewestFirst(earlier);
        if (unit.empty()) {
            const size_t chosen = AskAboutEarlier(earlier, order, choice);
            if (chosen < earlier.size()) {
                earlier[chosen].ours = true;
                unit = earlier[chosen].serial;
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag,
                             "VPSaveInfo takes the settings file %s for an instrument without a serial number",
                             earlier[chosen].at.path.c_str());
            }
        }
        for (const size_t i : order)
            if (!unit.empty() && earlier[i].serial == unit) earlier[i].ours = true;
        // The best of all its own: the newest first.
        for (const size_t i : order)
            if (earlier[i].ours) TakeFromEarlier(vp, *earlier[i].copy.vp, mask, &captured, kSave);
    }
    const Holding held = HoldingOf(*vp, captured);
    if (failed || held.empty()) {
        // Nothing read is no capture: writing it would replace a good file
        // and the restore would put nothing back.
        if (!failed) r = r < 0 ? r : ERR_UNEXPECTED_REPLY;
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings", r);
        WipeAll(&earlier);
        return r;
    }
    // A short list counts as a capture (the user may go on with what was
    // read), but it is reported as what it is.
    if (listsShort && vp->log)
        LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings",
                 ERR_PARTIAL);
    vp->settingsCaptured = 1;
    if (family != SettingsFamily::Sensor) vp->savedMask = captured;
    if (choice) {
        choice->serial = unit;
        for (const Earlier& e : earlier)
            if (e.ours) choice->ownFiles.push_back(e.at.path);
    }

    // Other units' files make room; so does a file that cannot be read, but
    // only where this unit's file is about to be written.
    Earlier* file = FindRole(earlier, EarlierRole::Usual);
    Earlier* prev = FindRole(earlier, EarlierRole::Previous);
    bool usualFree = true;
    if (file && (file->unreadable() || (file->copy.read && !file->ours)))
        usualFree = KeepAside(*vp, path, file, unit, choice);
    if (prev && prev->copy.read && !prev->ours) (void)KeepAside(*vp, path, prev, unit, choice);
    // The earlier file becomes the ".prev" copy only when it is this unit's
    // and holds at least as much as the copy there now.
    if (file && file->ours) {
        const bool prevHeld = prev && prev->ours;
        bool prevFree = !prev || !(prev->unreadable() || (prev->copy.read && !prev->ours && !prev->moved));
        if (prev && prev->unreadable()) prevFree = KeepAside(*vp, path, prev, unit, choice);
        if (prevFree && (!prevHeld || file->copy.holding.atLeast(prev->copy.holding))) {
            const StatusCode k = WriteSettingsText(prevPath.c_str(), file->copy.text, file->at.savedNs);
            if (k < 0 && vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag,
                         "VPSaveInfo received error %d trying to keep the earlier settings file", k);
            if (k > 0 && choice) choice->ownFiles.push_back(prevPath);
        }
    }
    WipeAll(&earlier);
    // A file that could not be moved aside is never written over.
    const StatusCode w = !usualFree ? ERR_FAILED : named ? WriteInfoFile(vp, path) : ERR_ARGUMENT;
    if (w < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag,
                     "VPSaveInfo received error %d trying to save device settings to a temp file", w);
        return ERR_SETTINGS_FILE_WRITE;
    }
    if (choice) choice->ownFiles.push_back(path);
    if (listsShort) return ERR_PARTIAL;
    if (vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag,
                 "VPSaveInfo successfully retreived and saved device settings to a temp file");
    return 1;
}

StatusCode VPRestoreInfo(Vorn_protocol* vp, const char* path, const char* newSerialNumber,
                         SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    if (!vp->settingsCaptured) {
        std::string from = path ? path : "";
        StatusCode r = ReadInfoFile(vp, path);
        if (r == ERR_SETTINGS_FILE_MISSING && choice && choice->ask) {
            // Only the loader answered, so the instrument cannot say who it
            // is: a file kept aside by an earlier capture may be its own.
            std::vector<Earlier> kept = ReadAllEarlier(*vp, path, kRestore);
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [](const Earlier& e) { return e.at.role != EarlierRole::Kept; }),
                       kept.end());
            const size_t chosen = AskAboutEarlier(kept, NewestFirst(kept), choice);
            if (chosen < kept.size()) {
                from = kept[chosen].at.path;
                r = ReadInfoFile(vp, from.c_str());
            }
            WipeAll(&kept);
        }
        if (r < 0) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo received error %d trying to read device settings from %s",
                         r, path ? path : "");
            return r;
        }
        const uint32_t fileHeld =
            SettingsFamilyOf(vp->kind) == SettingsFamily::Instrument ? vp->instSettings.mask : vp->savedMask;
        const std::string serial = HeldSerial(*vp, fileHeld);
        if (choice) {
            choice->serial = serial;
            choice->ownFiles.push_back(from);
        }
        // The file's own earlier copy fills what the file lacks, when it
        // names the same unit.
        EarlierCopy prev;
        if (from == path) ReadEarlier(*vp, from + kPreviousSuffix, &prev, kRestore);
        if (prev.read && SerialOf(prev) == serial) {
            if (choice) choice->ownFiles.push_back(from + kPreviousSuffix);
            uint32_t held = SettingsFamilyOf(vp->kind) == SettingsFamily::Instrument ? vp->instSettings.mask
                                                                                      : vp->savedMask;
            vp->loggerSettings.validMask = vp->savedMask;
            TakeFromEarlier(vp, *prev.vp, VPCaptureMask(vp->kind, vp->deviceType.version), &held, kRestore);
            if (SettingsFamilyOf(vp->kind) == SettingsFamily::Logger) vp->savedMask = held;
        }
        Wipe(&prev);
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
                // Nothing written is no restore, whatever the engine said.
                if (r >= 0) r = ERR_FAILED;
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
            if (IsSdiAddressChar(link->address)) addressResult = SDISetSensorAddress(link, link->address);
            else if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no sensor address; the address is not set");
            if (link->x4Calibration[0] == '\0') {
                // A calibration left out of the file: writing nothing would
                // pass for a restore and the file would be deleted.
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no sensor calibration; nothing restored");
                r = ERR_VALUE;
                break;
            }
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
                // The same for the serial number: written as held, never
                // as nothing.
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
                if (vp->log) LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no settings to restore");
                r = ERR_FAILED;
                break;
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

StatusCode RemoveRestoredSettingsFiles(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    StatusCode result = 1;
    auto remove = [&result](const std::string& name) {
        if (unlink(name.c_str()) != 0 && errno != ENOENT && errno != EISDIR) result = SystemCode(errno);
    };
    for (const EarlierPath& at : EarlierSettingsPaths(path)) {
        if (!at.regular) {
            // A link, FIFO or device in a settings file's place holds
            // nobody's settings.
            remove(at.path);
            continue;
        }
        const bool own = std::find(choice.ownFiles.begin(), choice.ownFiles.end(), at.path) != choice.ownFiles.end();
        EarlierCopy copy;
        ReadEarlier(*vp, at.path, &copy, kRestore);
        const std::string serial = SerialOf(copy);
        Wipe(&copy);
        if (!copy.read) continue;  // unreadable or another kind's: not ours to remove
        if (own || (!choice.serial.empty() && serial == choice.serial)) remove(at.path);
    }
    // What an interrupted write may have left.
    remove(std::string(path) + kTempSuffix);
    remove(std::string(path) + kPreviousSuffix + kTempSuffix);
    return result;
}
