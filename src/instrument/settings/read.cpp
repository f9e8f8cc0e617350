// Reading the settings file: key look-ups, the three family readers and
// the record lists.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "instrument/settings/file_format.h"
#include "instrument/settings/folder.h"
#include "instrument/settings/index.h"
#include "instrument/settings/logger_fields.h"
#include "instrument/settings/store.h"
#include "instrument/vorn_values.h"
#include "instrument/vp_inst_fields.h"
#include "platform/file_io.h"
#include "platform/secret_seal.h"
#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

using settings_text::Found;
using settings_text::KeyIndex;
using settings_text::ScanValue;
using settings_text::Span;

// eqn00, eqn01, ... as far as a capture reads (eqn100 and on past 99).
constexpr int kFileRecordKeys = kMaxRecords;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ParseLong(Span v, int32_t* out) {
    const char* p = v.p;
    const char* end = v.p + v.len;
    while (p < end && *p == ' ') ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || !IsDigit(*p)) return false;
    int64_t n = 0;
    while (p < end && IsDigit(*p)) {
        n = n * 10 + (*p++ - '0');
        if (n > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// from_chars: never the locale's decimal separator.
bool ParseDouble(Span v, double* out) {
    const char* p = v.p;
    const char* end = v.p + v.len;
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '+') {
        ++p;
        if (p < end && *p == '-') return false;
    }
    double d = 0.0;
    const auto r = std::from_chars(p, end, d, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// Five numbers 0..255 separated by blanks; the fields change only when all
// five are there.
bool ParseFive(const char* text, uint8_t* fields) {
    uint8_t v[5];
    const char* p = text;
    for (auto& out : v) {
        while (*p == ' ') ++p;
        if (*p == '+') ++p;
        if (!IsDigit(*p)) return false;
        unsigned n = 0;
        while (IsDigit(*p)) {
            n = n * 10 + static_cast<unsigned>(*p++ - '0');
            if (n > 255) return false;
        }
        out = static_cast<uint8_t>(n);
    }
    std::memcpy(fields, v, sizeof v);
    return true;
}

void Wipe(void* p, size_t n) { explicit_bzero(p, n); }

// The readers' view of the file, through one index of its keys: every
// look-up that meets a control character logs it and restores nothing.
class FileText {
public:
    FileText(Vorn_protocol* vp, const KeyIndex& keys) : vp_(vp), keys_(keys) {}

    Found find(const char* key, Span* v) const {
        const Found f = keys_.find(key, v);
        if (f == Found::Control && vp_->log)
            LogPrint(vp_->log, LOG_ERROR, kOperationsTag,
                     "ReadInfoFile found a control character in the value of %s; not restored", key);
        return f;
    }

    // At most max characters into field (which holds max + 1); a missing
    // key empties it. True when a value was taken.
    bool text(const char* key, char* field, size_t max) const {
        field[0] = '\0';
        Span v;
        if (find(key, &v) != Found::Value) return false;
        const size_t n = v.len < max ? v.len : max;
        std::memcpy(field, v.p, n);
        field[n] = '\0';
        return n > 0;
    }
    bool number(const char* key, int32_t* field) const {
        Span v;
        return find(key, &v) == Found::Value && ParseLong(v, field);
    }
    bool decimal(const char* key, double* field) const {
        Span v;
        return find(key, &v) == Found::Value && ParseDouble(v, field);
    }
    bool five(const char* key, uint8_t* fields) const {
        char buf[64];
        return text(key, buf, sizeof buf - 1) && ParseFive(buf, fields);
    }
    // A sealed value is unsealed (and restores nothing when that fails); a
    // plain one, from a file written without sealing, is taken as it is.
    // Neither is ever logged.
    bool secret(const char* key, char* field, size_t max) const {
        char held[plat::kSealedTextMax + 1];
        char plain[plat::kSealSecretMax + 1];
        bool ok = false;
        field[0] = '\0';
        if (text(key, held, sizeof held - 1)) {
            if (!plat::IsSealedText(held)) {
                const size_t n = std::strlen(held) < max ? std::strlen(held) : max;
                std::memcpy(field, held, n);
                field[n] = '\0';
                ok = n > 0;
            } else {
                const StatusCode r = plat::UnsealSecret(key, held, plain, max + 1);
                if (r < 0) {
                    if (vp_->log)
                        LogPrint(vp_->log, LOG_ERROR, kOperationsTag,
                                 "ReadInfoFile could not unseal %s (error %d); not restored", key, r);
                    // The file holds it, but it cannot come back from there:
                    // a restore from this file is not whole.
                    NoteNotKept(vp_, key);
                } else if (HasControlChar(plain)) {
                    if (vp_->log)
                        LogPrint(vp_->log, LOG_ERROR, kOperationsTag,
                                 "ReadInfoFile found a control character in the value of %s; not restored", key);
                } else {
                    std::memcpy(field, plain, std::strlen(plain) + 1);
                    ok = field[0] != '\0';
                }
            }
        }
        Wipe(held, sizeof held);
        Wipe(plain, sizeof plain);
        return ok;
    }
    bool has(const char* key) const {
        Span v;
        return keys_.find(key, &v) != Found::Missing;
    }
    bool typeIs(const char* type) const {
        char held[40];
        return type && text("type", held, sizeof held - 1) && std::strcmp(held, type) == 0;
    }

private:
    Vorn_protocol* vp_;
    const KeyIndex& keys_;
};

// Reads the settings of bits from the file, in that order: each kind looks
// its keys up in the order it always has, which is the order of its log
// lines.
SettingsMask ReadLoggerFields(SettingsRecord& s, const FileText& f, std::initializer_list<SettingsMask> bits) {
    SettingsMask m = 0;
    for (const SettingsMask bit : bits) {
        const LoggerField& fd = *LoggerFieldOf(bit);
        bool ok = false;
        switch (fd.kind) {
            case LoggerFieldKind::Text: ok = f.text(fd.key, LoggerText(s, fd), fd.size - 1); break;
            case LoggerFieldKind::Secret: ok = f.secret(fd.key, LoggerText(s, fd), fd.size - 1); break;
            case LoggerFieldKind::Number:
            case LoggerFieldKind::Unsigned: ok = f.number(fd.key, LoggerNumber(s, fd)); break;
            case LoggerFieldKind::Decimal: ok = f.decimal(fd.key, LoggerDecimal(s, fd)); break;
            case LoggerFieldKind::Five: ok = f.five(fd.key, LoggerFieldAt(s, fd.offset)); break;
            case LoggerFieldKind::Adc: {
                uint8_t* slopes = LoggerFieldAt(s, fd.offset);
                uint8_t* offsets = LoggerFieldAt(s, fd.offset2);
                // Both are kept as read, but taken only when each starts
                // with a usable value.
                auto usable = [](uint8_t v) { return v != 0 && v != 255; };
                (void)f.five(SlopesKey(fd).c_str(), slopes);
                ok = f.five(OffsetsKey(fd).c_str(), offsets) && usable(slopes[0]) && usable(offsets[0]);
                break;
            }
        }
        if (ok) m |= bit;
    }
    return m;
}

SettingsMask ReadQr50(Vorn_protocol* vp, const FileText& f) {
    SettingsRecord& s = vp->loggerSettings;
    SettingsMask m = ReadLoggerFields(
        s, f, {SETTING_DEVID,    SETTING_NAME,   SETTING_SERIAL, SETTING_TRAIT,   SETTING_INTERVAL,  SETTING_PADC,
               SETTING_PORTS,    SETTING_DEPTHS, SETTING_ADC15,  SETTING_ADC30,   SETTING_BUILD,     SETTING_DATAPARAM,
               SETTING_RMODE,    SETTING_RCH,    SETTING_RSCH,   SETTING_SITE,    SETTING_LATITUDE,  SETTING_LONGITUDE,
               SETTING_TIMEZONE, SETTING_REPORT, SETTING_APN,    SETTING_APNUSER, SETTING_APNPASSWD, SETTING_HOST,
               SETTING_AUTHKEY,  SETTING_IPPORT});
    if (m & SETTING_RSCH) {
        m |= SETTING_TRAIT;
        s.trait |= TRAIT_KNOWN | TRAIT_RADIO;
    }
    s.capabilities = 0x707FFF7;
    return m;
}

SettingsMask ReadQr5b(Vorn_protocol* vp, const FileText& f) {
    SettingsRecord& s = vp->loggerSettings;
    SettingsMask m = ReadLoggerFields(s, f, {SETTING_NAME, SETTING_SERIAL, SETTING_INTERVAL, SETTING_PADC});
    static const char* const kPortKeys[5] = {"Port number=\"1\" value", "Port number=\"2\" value",
                                             "Port number=\"3\" value", "Port number=\"4\" value",
                                             "Port number=\"5\" value"};
    for (int i = 0; i < 5; ++i) {
        int32_t v = 0;
        if (!f.number(kPortKeys[i], &v)) continue;
        s.ports[i] = static_cast<uint8_t>(v & 0xFF);
        if (i == 4 && v > 0) m |= SETTING_PORTS;
    }
    // The form this program's writer uses.
    m |= ReadLoggerFields(s, f, {SETTING_PORTS, SETTING_BUILD});
    s.capabilities = 0x474BE;
    return m;
}

SettingsMask ReadSurvane(Vorn_protocol* vp, const FileText& f) {
    SettingsRecord& s = vp->loggerSettings;
    SettingsMask m =
        ReadLoggerFields(s, f, {SETTING_NAME, SETTING_SERIAL, SETTING_RCH, SETTING_RSCH, SETTING_DATAPARAM});
    if (m & SETTING_RSCH) {
        m |= SETTING_TRAIT;
        s.trait = TRAIT_KNOWN | TRAIT_RADIO;
    }
    s.capabilities = 0x24583;
    return m;
}

// GetRecords_File on an index of the text (nullptr: no text). Each key is
// looked up once.
StatusCode GetRecords(Vorn_protocol* vp, RecordSet* set, int recordKind, const KeyIndex* keys) {
    VornLog* log = vp ? vp->log : nullptr;
    const char* word = RecordWord(recordKind);
    if (!word) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File found an unexpected record type \"%d\"",
                     recordKind);
        return ERR_VALUE;
    }
    if (!set || !keys) return ERR_ARGUMENT;
    if (set->records) {
        RecordSetClear(set);
        if (log) LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File found a non-null \"%s\" set", word);
    }
    set->count = 0;

    struct Hit {
        Found found = Found::Missing;
        Span v;
    };
    Hit hits[kFileRecordKeys];
    int32_t count = 0;
    for (; count < kFileRecordKeys; ++count) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%02d", word, static_cast<int>(count));
        hits[count].found = keys->find(key, &hits[count].v);
        if (hits[count].found == Found::Missing) break;
    }
    if (count == 0) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File found no \"%s\" records in instrument", word);
        return 0;
    }
    if (RecordSetAllocate(set, count) < 0) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File couldn't allocate memory for %d records",
                     count);
        RecordSetClear(set);
        return ERR_NO_MEMORY;
    }
    int32_t i = 0;
    for (; i < count; ++i) {
        if (hits[i].found == Found::Control) {
            if (log)
                LogPrint(log, LOG_ERROR, kOperationsTag,
                         "GetRecords_File found a control character in \"%s\" %d; not restored", word,
                         static_cast<int>(i));
            break;
        }
        char* text = set->records[i].text;
        const size_t n = hits[i].v.len < size_t{kRecordTextMax} ? hits[i].v.len : size_t{kRecordTextMax};
        std::memcpy(text, hits[i].v.p, n);
        text[n] = '\0';
        if (n == 0) break;
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File found \"%s\" %d as \"%s\"", word,
                     static_cast<int>(i), text);
    }
    if (log)
        LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_File retrieved %d of %d \"%s\" records", i, count,
                 word);
    set->count = i;
    if (i == 0) RecordSetClear(set);
    return 1;
}

// O_NOFOLLOW refuses every link alike; one that leads nowhere is a file
// that is missing, not one of the wrong sort.
bool LeadsNowhere(const SettingsDir& dir, const char* path) {
    struct stat st {};
    if (DirLstat(dir, path, &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (DirStat(dir, path, &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

bool GetInfoString(const char* text, const char* key, char* dst, unsigned size) {
    if (!dst || size == 0) return false;
    dst[0] = '\0';
    Span v;
    if (ScanValue(text, key, &v) != Found::Value) return false;
    const size_t n = v.len < size - 1 ? v.len : size - 1;
    std::memcpy(dst, v.p, n);
    dst[n] = '\0';
    return n > 0;
}

bool GetInfoLong(const char* text, const char* key, int32_t* out) {
    Span v;
    return out && ScanValue(text, key, &v) == Found::Value && ParseLong(v, out);
}

bool GetInfoDouble(const char* text, const char* key, double* out) {
    Span v;
    return out && ScanValue(text, key, &v) == Found::Value && ParseDouble(v, out);
}

StatusCode ReadLoggerInfo(Vorn_protocol* vp, const char* text) {
    if (!vp || !text) return ERR_ARGUMENT;
    const KeyIndex index(text);
    const FileText f(vp, index);
    if (!f.typeIs(SettingsFileType(vp->kind))) return ERR_UNEXPECTED_REPLY;
    switch (vp->kind) {
        case KIND_QR50: vp->savedMask = ReadQr50(vp, f); break;
        case KIND_QR5B: vp->savedMask = ReadQr5b(vp, f); break;
        case KIND_VS: vp->savedMask = ReadSurvane(vp, f); break;
        default: return ERR_UNEXPECTED_REPLY;
    }
    return 1;
}

InstInfoMask InstrumentFileKeys(uint8_t kind) {
    // Everything the kind captures (QZ40 at its widest) and what the
    // earliest files of the kind held besides.
    InstInfoMask m = VPCaptureMask(kind, 200);
    if (kind == KIND_OS4) m |= INFO_HADJ;
    if (kind == KIND_VT6C) m |= INFO_ADCCAL;
    return m;
}

StatusCode ReadInstrumentInfo(Vorn_protocol* vp, const char* text) {
    if (!vp || !text) return ERR_ARGUMENT;
    const KeyIndex index(text);
    const FileText f(vp, index);
    if (SettingsFamilyOf(vp->kind) != SettingsFamily::Instrument || !f.typeIs(SettingsFileType(vp->kind)))
        return ERR_UNEXPECTED_REPLY;
    InstrumentSettings& s = vp->instSettings;
    s.mask |= INFO_TYPE;
    auto bit = [&s](bool ok, InstInfoMask b) {
        if (ok) s.mask |= b;
    };
    // Every key the writer writes for the kind is read back.
    const InstInfoMask keys = InstrumentFileKeys(vp->kind);
    size_t n = 0;
    const InstField* fields = InstFields(&n);
    for (size_t i = 0; i < n; ++i) {
        const InstField& fd = fields[i];
        if (!(keys & fd.bit)) continue;
        switch (fd.kind) {
            case InstFieldKind::Text:
                bit(f.text(fd.key, InstText(s, fd), static_cast<size_t>(fd.capacity)), fd.bit);
                break;
            case InstFieldKind::Number: bit(f.number(fd.key, InstNumber(s, fd)), fd.bit); break;
            case InstFieldKind::Hadj: {
                uint8_t parts = 0;
                if (vp->kind == KIND_OS4) {
                    // Kind 15's files: hadj only beside a tau key, and
                    // restored only when it holds a value.
                    if (!f.has("tau")) break;
                    const bool tau = f.number("tau", &s.tau);
                    if (f.text("hadj", s.hadj, 64)) parts = HADJ_PART_HADJ | (tau ? HADJ_PART_TAU : 0);
                } else {
                    // Each half on its own: a file holds only the halves read.
                    if (f.number("tau", &s.tau)) parts |= HADJ_PART_TAU;
                    if (f.has("hadj") && f.text("hadj", s.hadj, 64)) parts |= HADJ_PART_HADJ;
                }
                s.hadjParts |= parts;
                bit(parts != 0, INFO_HADJ);
                break;
            }
            case InstFieldKind::Cal: {
                int c = 0;
                for (; c < kCalEntries; ++c) {
                    char key[8];
                    std::snprintf(key, sizeof key, "cal%02d", c);
                    if (!f.text(key, s.cal[c], 80)) break;
                }
                bit(c > 0, INFO_CAL);
                break;
            }
            case InstFieldKind::User:
                bit(GetRecords(vp, &vp->userRecords, RECORD_USER, &index) > 0 && vp->userRecords.count > 0, INFO_USER);
                break;
            case InstFieldKind::Eqn:
                bit(GetRecords(vp, &vp->eqnRecords, RECORD_EQN, &index) > 0 && vp->eqnRecords.count > 0, INFO_EQN);
                break;
        }
    }
    return 1;
}

StatusCode ReadSensorInfo(Vorn_protocol* vp, const char* text) {
    if (!vp || !text || !vp->sensorLink) return ERR_ARGUMENT;
    const KeyIndex index(text);
    const FileText f(vp, index);
    if (!f.typeIs(SettingsFileType(KIND_DIGITAL_SENSOR))) return ERR_UNEXPECTED_REPLY;
    VornSDI12* link = vp->sensorLink;
    int32_t address = 0;
    if (f.number("addressInt", &address)) {
        // Anything but an SDI-12 address would break the address command.
        if (SDIIsAddress(address))
            link->address = static_cast<char>(address);
        else if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "ReadInfoFile found no SDI-12 address in addressInt (%ld); not restored",
                     static_cast<long>(address));
    }
    (void)f.text("calibration", link->x4Calibration, kSDICalibrationMax);
    // The type decides whether the second text is written back. Without the
    // key (a file from before it, or a type never determined) the type is
    // unknown, not the one a sensor of an earlier run had.
    int32_t code = 0;
    const bool typed = f.number("sensorCode", &code) && code > 0 && code <= 0xFF;
    link->sensorType = typed ? static_cast<uint8_t>(code) : 0;
    (void)f.text("calXa", link->xaCalibration, kSDICalibrationMax);
    return 1;
}

StatusCode GetRecords_File(Vorn_protocol* vp, RecordSet* set, int recordKind, const char* text) {
    if (!RecordWord(recordKind) || !set || !text) return GetRecords(vp, set, recordKind, nullptr);
    const KeyIndex index(text);
    return GetRecords(vp, set, recordKind, &index);
}

StatusCode ReadSettingsText(const char* path, bool noFollow, std::string* text, bool* heldNul) {
    return ReadSettingsTextIn(SettingsDir(), path, noFollow, text, heldNul);
}

StatusCode ReadSettingsTextIn(const SettingsDir& dir, const char* path, bool noFollow, std::string* text,
                              bool* heldNul) {
    if (heldNul) *heldNul = false;
    if (!path || !path[0] || !text) return ERR_ARGUMENT;
    int err = 0;
    switch (plat::ReadRegularFileAt(dir.fd(), dir.name(path).c_str(), kSettingsFileMax, noFollow, text, &err)) {
        case plat::FileRead::Ok: break;
        case plat::FileRead::OpenFailed:
            switch (err) {
                case ENOENT:
                case ENOTDIR: return ERR_SETTINGS_FILE_MISSING;
                case EACCES:
                case EPERM: return ERR_SETTINGS_FILE_ACCESS;
                case ELOOP: return LeadsNowhere(dir, path) ? ERR_SETTINGS_FILE_MISSING : ERR_SETTINGS_FILE_HANDLE;
                case EBADF: return ERR_SETTINGS_FILE_HANDLE;
                default: return kSystemErrorBase - err;
            }
        case plat::FileRead::StatFailed:
        case plat::FileRead::NotRegular: return ERR_SETTINGS_FILE_HANDLE;
        case plat::FileRead::TooLarge: return ERR_UNEXPECTED_REPLY;
        case plat::FileRead::NoMemory: return ERR_NO_MEMORY;
        case plat::FileRead::ReadFailed: return kSystemErrorBase - err;
    }
    // The readers stop at a NUL; what follows one is not read.
    const size_t nul = text->find('\0');
    if (nul != std::string::npos) {
        explicit_bzero(text->data() + nul, text->size() - nul);
        text->resize(nul);
        if (heldNul) *heldNul = true;
    }
    return 1;
}

StatusCode ReadSettingsFamily(Vorn_protocol* vp, const char* text) {
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: return ReadLoggerInfo(vp, text);
        case SettingsFamily::Sensor: return ReadSensorInfo(vp, text);
        case SettingsFamily::Instrument: return ReadInstrumentInfo(vp, text);
        case SettingsFamily::None: break;
    }
    return ERR_UNSUPPORTED;
}

StatusCode ReadInfoFile(Vorn_protocol* vp, const char* path) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    std::string text;
    // A link in the file's place is no settings file of ours, as for the
    // capture's reads.
    StatusCode result = ReadSettingsText(path, true, &text);
    if (result > 0) result = ReadSettingsFamily(vp, text.c_str());
    // The text may hold sealed secrets; they are no use to anyone, but the
    // buffer is cleared all the same.
    explicit_bzero(text.data(), text.size());
    return result;
}
