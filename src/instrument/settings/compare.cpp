// Two copies of a unit's settings side by side: what a copy holds, what
// an earlier one would add and taking it, what a unit's own files hold
// otherwise than the unit reports, and the settings' names.
#include "instrument/settings/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "instrument/settings/file_format.h"
#include "instrument/settings/logger_fields.h"
#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"
#include "instrument/vorn_records.h"
#include "instrument/vp_inst_fields.h"
#include "platform/ascii_text.h"
#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

// Sensor values, as bits of their own.
enum : uint32_t { SENSOR_CAL = 0x1, SENSOR_ADDRESS = 0x2, SENSOR_TYPE = 0x4, SENSOR_XA = 0x8 };

// One bit per sensor value the link holds. A calibration or xa text counts when its first
// character is not NUL, the address when SDIIsAddress accepts it, and the type when it is nonzero.
// TakeFromEarlier and WouldTake compare two such masks to see what an earlier copy adds.
uint32_t SensorHeld(const VornSDI12& l) {
    uint32_t m = 0;
    if (l.x4Calibration[0] != '\0') m |= SENSOR_CAL;
    if (SDIIsAddress(l.address)) m |= SENSOR_ADDRESS;
    if (l.sensorType != 0) m |= SENSOR_TYPE;
    if (l.xaCalibration[0] != '\0') m |= SENSOR_XA;
    return m;
}

// Written at LOG_ERROR under kOperationsTag whenever a log is attached, naming the caller and the
// key taken.
void LogTaken(const Vorn_protocol* vp, const char* who, const char* key) {
    if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "%s took %s from the earlier settings file", who, key);
}

}  // namespace

// True when HoldingOf finds anything under the logger mask, as Holding::empty judges it.
bool HoldsSettings(const Vorn_protocol& vp, SettingsMask loggerMask) { return !HoldingOf(vp, loggerMask).empty(); }

// Builds the holding per settings family. Logger fields are tested against loggerMask, sensor
// values go through SensorHeld (nothing without a sensorLink), and instrument fields go through
// InstSettingHeld. A None family yields an empty Holding.
Holding HoldingOf(const Vorn_protocol& vp, SettingsMask loggerMask) {
    Holding h;
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger:
            for (const LoggerField* f : LoggerFieldsByBit())
                if (LoggerSettingHeld(vp.loggerSettings, loggerMask, *f)) h.bits |= f->bit;
            break;
        case SettingsFamily::Sensor:
            if (vp.sensorLink) h.bits = SensorHeld(*vp.sensorLink);
            break;
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i)
                if (InstSettingHeld(vp, fields[i])) h.bits |= fields[i].bit;
            // Record counts are kept only where their bit is held. Calibration entries are counted
            // from the start up to the first empty one, at most kCalEntries.
            if (h.bits & INFO_EQN) h.eqn = vp.eqnRecords.count;
            if (h.bits & INFO_USER) h.user = vp.userRecords.count;
            while (h.cal < kCalEntries && (h.bits & INFO_CAL) && vp.instSettings.cal[h.cal][0] != '\0') ++h.cal;
            break;
        }
        case SettingsFamily::None: break;
    }
    return h;
}

// Copies settings from an earlier copy into vp, per family. With over false only what the capture
// lacks is filled; with over true the earlier value replaces the unit's. Each logger field taken
// is marked in *captured. For instruments, *captured becomes the instrument mask afterwards. A log
// line is written only where the value actually changes.
void TakeFromEarlier(Vorn_protocol* vp, const Vorn_protocol& earlier, uint32_t kindMask, uint32_t* captured,
                     const char* who, bool over) {
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: {
            SettingsRecord& d = vp->loggerSettings;
            const SettingsRecord& s = earlier.loggerSettings;
            for (const LoggerField* field : LoggerFieldsByBit()) {
                const LoggerField& f = *field;
                // Fields outside kindMask, or not held by the earlier copy under its own
                // savedMask, are never touched.
                if (!(kindMask & f.bit) || !LoggerSettingHeld(s, earlier.savedMask, f)) continue;
                const bool held = LoggerSettingHeld(d, *captured, f);
                // What the logger reports empty is its own, as a value is.
                if ((held || (vp->reportedEmpty & f.bit)) && !over) continue;
                unsigned char* to = reinterpret_cast<unsigned char*>(&d);
                // same can be true only for a field the unit held with identical bytes in both
                // parts, so a field the unit lacked always logs when taken.
                const bool same = held && std::memcmp(to + f.offset, LoggerFieldAt(s, f.offset), f.size) == 0 &&
                                  (!f.size2 || std::memcmp(to + f.offset2, LoggerFieldAt(s, f.offset2), f.size2) == 0);
                // The second part (offset2/size2) travels with the first, so an Adc pair is never
                // split.
                std::memcpy(to + f.offset, LoggerFieldAt(s, f.offset), f.size);
                if (f.size2) std::memcpy(to + f.offset2, LoggerFieldAt(s, f.offset2), f.size2);
                *captured |= f.bit;
                // With the bit in *captured, the next call sees the field as held, so with over
                // false the first earlier copy to supply it wins.
                d.validMask |= f.bit;
                if (!same) LogTaken(vp, who, f.key);
            }
            break;
        }
        case SettingsFamily::Sensor: {
            VornSDI12* d = vp->sensorLink;
            const VornSDI12* s = earlier.sensorLink;
            // Nothing happens unless both copies carry a sensor link; kindMask is not consulted
            // for sensors.
            if (!d || !s) break;
            // With over, have is 0, so every value the earlier link holds is copied; otherwise
            // only the ones the unit's link lacks.
            const uint32_t have = over ? 0 : SensorHeld(*d), old = SensorHeld(*s);
            if ((old & SENSOR_CAL) && !(have & SENSOR_CAL)) {
                if (std::strcmp(d->x4Calibration, s->x4Calibration) != 0) LogTaken(vp, who, "calibration");
                std::memcpy(d->x4Calibration, s->x4Calibration, sizeof d->x4Calibration);
            }
            if ((old & SENSOR_ADDRESS) && !(have & SENSOR_ADDRESS)) {
                if (d->address != s->address) LogTaken(vp, who, "address");
                d->address = s->address;
            }
            if ((old & SENSOR_TYPE) && !(have & SENSOR_TYPE)) {
                if (d->sensorType != s->sensorType) LogTaken(vp, who, "sensorCode");
                d->sensorType = s->sensorType;
            }
            if ((old & SENSOR_XA) && !(have & SENSOR_XA)) {
                if (std::strcmp(d->xaCalibration, s->xaCalibration) != 0) LogTaken(vp, who, "calXa");
                std::memcpy(d->xaCalibration, s->xaCalibration, sizeof d->xaCalibration);
            }
            break;
        }
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i) {
                // Only kindMask and the reported-empty state are checked here. Whether and how a
                // value is taken is left to TakeInstSetting, and its true result is what gets
                // logged.
                if (!(kindMask & fields[i].bit)) continue;
                // What the instrument reports empty is its own, as a value is.
                if (!over && (vp->reportedEmpty & fields[i].bit)) continue;
                if (TakeInstSetting(vp, earlier, fields[i], over)) LogTaken(vp, who, fields[i].key);
            }
            *captured = vp->instSettings.mask;
            break;
        }
        case SettingsFamily::None: break;
    }
}

namespace {

// A logger setting as the file writes it: what two copies are compared by,
// so that a value the file keeps rounded (lat, lon) is no difference.
std::string LoggerValueText(const SettingsRecord& r, const LoggerField& f) {
    // Text and Secret fields are read up to the first NUL within size. Adc shows both five-byte
    // groups, as "1 2 3 4 5 / 6 7 8 9 10". Decimal prints a sign and five decimals, so values
    // equal at that precision compare equal.
    const unsigned char* at = LoggerFieldAt(r, f.offset);
    char out[64] = {};
    auto five = [&out](const unsigned char* v) {
        std::snprintf(out, sizeof out, "%u %u %u %u %u", v[0], v[1], v[2], v[3], v[4]);
        return std::string(out);
    };
    switch (f.kind) {
        case LoggerFieldKind::Text:
        case LoggerFieldKind::Secret: return std::string(LoggerText(r, f), strnlen(LoggerText(r, f), f.size));
        case LoggerFieldKind::Adc: return five(at) + " / " + five(LoggerFieldAt(r, f.offset2));
        case LoggerFieldKind::Five: return five(at);
        case LoggerFieldKind::Decimal: std::snprintf(out, sizeof out, "%+.5f", LoggerDecimalValue(r, f)); break;
        case LoggerFieldKind::Number:
        case LoggerFieldKind::Unsigned: std::snprintf(out, sizeof out, "%d", LoggerNumberValue(r, f)); break;
    }
    return out;
}

// Each record text is bounded by its buffer and the list is sorted, so two sets compare equal
// regardless of order. A null records pointer gives an empty list.
std::vector<std::string> SortedTexts(const RecordSet& set) {
    std::vector<std::string> out;
    for (int32_t i = 0; set.records && i < set.count; ++i)
        out.emplace_back(set.records[i].text, strnlen(set.records[i].text, sizeof set.records[i].text));
    std::sort(out.begin(), out.end());
    return out;
}

// Calibration entries in order up to the first empty one, each read to at most 81 characters.
// Unlike the record lists, their order matters.
std::vector<std::string> CalTexts(const InstrumentSettings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < kCalEntries && s.cal[i][0] != '\0'; ++i) out.emplace_back(s.cal[i], strnlen(s.cal[i], 81));
    return out;
}

// Each setting counts once, from the newest file that holds it.
struct Decided {
    std::vector<std::string> keys;
    // True only for the first file that holds key. OwnDifferences walks the files newest first, so
    // older files are ignored for a key already decided.
    bool take(const char* key) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
        keys.emplace_back(key);
        return true;
    }
};

void Compare(std::vector<SettingDifference>* out, const char* key, const std::string& unit, const std::string& file,
             bool secret = false) {
    // Equal texts add nothing. For a secret the two values are never copied into the difference,
    // only its key.
    if (unit == file) return;
    SettingDifference d;
    d.key = key;
    d.secret = secret;
    if (!secret) {
        d.unit = unit;
        d.file = file;
    }
    out->push_back(std::move(d));
}

// The entries of a (sorted) list that the other does not hold, each as
// often as it stands there more.
std::vector<std::string> OnlyIn(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    // set_difference on sorted input keeps duplicates by count: a = {x, x, y} and b = {x} give {x,
    // y}.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Lists of one count would read alike by their counts alone: how many of
// their entries differ, and the first of them. name: a record's name by its
// text; empty: the entries are told by their place (calibration entries,
// named by their file key).
void NameDiffering(SettingDifference* d, const char* key, const std::vector<std::string>& unit,
                   const std::vector<std::string>& file, const std::function<std::string(const std::string&)>& name) {
    // Called only for lists of equal size (CompareList checks this), so file[i] is in range. In
    // the positional case, differing counts mismatched places and firstDiffering names the first.
    // For example, mismatches at places 1 and 3 with key cal give differing 2 and "cal01".
    if (!name) {
        for (size_t i = 0; i < unit.size(); ++i) {
            // The post-increment tests the old count, so only the first mismatch reaches the
            // naming below while every one is counted.
            if (unit[i] == file[i] || d->differing++ > 0) continue;
            char entry[32];
            std::snprintf(entry, sizeof entry, "%s%02zu", key, i);
            d->firstDiffering = entry;
        }
        return;
    }
    // In the named case, the sorted copies are compared as multisets. differing is the larger of
    // the removed and added counts, and firstDiffering is the smallest name among them.
    std::vector<std::string> u = unit, f = file;
    std::sort(u.begin(), u.end());
    std::sort(f.begin(), f.end());
    const std::vector<std::string> gone = OnlyIn(u, f), come = OnlyIn(f, u);
    d->differing = static_cast<int32_t>(std::max(gone.size(), come.size()));
    bool first = true;
    for (const std::vector<std::string>* side : {&gone, &come})
        for (const std::string& text : *side) {
            const std::string n = name(text);
            if (first || n < d->firstDiffering) d->firstDiffering = n;
            first = false;
        }
}

void CompareList(std::vector<SettingDifference>* out, const char* key, const std::vector<std::string>& unit,
                 const std::vector<std::string>& file,
                 const std::function<std::string(const std::string&)>& name = nullptr) {
    // Equal lists add nothing. unitCount and fileCount are set for every list difference, which is
    // how DifferencesLogText tells a list from a single value. Differing entries are named only
    // when the counts match.
    if (unit == file) return;
    SettingDifference d;
    d.key = key;
    d.unitCount = static_cast<int32_t>(unit.size());
    d.fileCount = static_cast<int32_t>(file.size());
    if (unit.size() == file.size()) NameDiffering(&d, key, unit, file, name);
    out->push_back(std::move(d));
}

// The name a record of the kind is sorted by.
std::string RecordNameOf(const std::string& text, int recordKind) {
    // A one-record set built from the text lets ExtractNames fill in its name. The text is
    // truncated so the zeroed buffer keeps a terminator, and ExtractNames's status is ignored.
    InstRecord one{};
    std::memcpy(one.text, text.data(), std::min(text.size(), sizeof one.text - 1));
    RecordSet set{1, &one};
    (void)ExtractNames(nullptr, &set, recordKind);
    return std::string(one.name, strnlen(one.name, sizeof one.name));
}

std::string Number(int32_t v) { return std::to_string(v); }

// The differences of one file's logger settings, each setting decided by
// the newest file that holds it. What the logger reports empty differs from
// a value the file holds; what it could not report at all does not.
void LoggerDifferences(const Vorn_protocol& live, uint32_t captured, const Vorn_protocol& file, uint32_t kindMask,
                       Decided* decided, std::vector<SettingDifference>* out) {
    // Each field is claimed by the newest file that holds it before the logger is checked. A field
    // the logger neither holds nor reports empty is still claimed, so no older file can raise it.
    for (const LoggerField* field : LoggerFieldsByBit()) {
        const LoggerField& f = *field;
        if (!(kindMask & f.bit) || !LoggerSettingHeld(file.loggerSettings, file.savedMask, f)) continue;
        const bool held = LoggerSettingHeld(live.loggerSettings, captured, f);
        if (!decided->take(f.key) || !(held || (live.reportedEmpty & f.bit))) continue;
        if (held && f.bit == SETTING_TRAIT) {
            // The file's reader marks every trait it reads as one with a
            // radio: that bit is the file's, not the logger's.
            if (((live.loggerSettings.trait ^ file.loggerSettings.trait) & ~TRAIT_RADIO) == 0) continue;
        }
        // When not held, the field was reported empty, so the unit side is an empty text against
        // the file's value.
        Compare(out, f.key, held ? LoggerValueText(live.loggerSettings, f) : std::string(),
                LoggerValueText(file.loggerSettings, f), f.kind == LoggerFieldKind::Secret);
    }
}

// The same for an instrument's settings.
void InstrumentDifferences(const Vorn_protocol& live, const Vorn_protocol& file, uint32_t kindMask, Decided* decided,
                           std::vector<SettingDifference>* out) {
    // The logger's rule applies here too: the newest file holding a field decides it, and only
    // fields the instrument holds or reports empty are compared. Numbers compare as decimal text,
    // calibration as ordered lists, and eqn and user records as sorted lists named by
    // RecordNameOf.
    const InstrumentSettings& u = live.instSettings;
    const InstrumentSettings& e = file.instSettings;
    size_t n = 0;
    const InstField* fields = InstFields(&n);
    for (size_t i = 0; i < n; ++i) {
        const InstField& f = fields[i];
        if (!(kindMask & f.bit) || !InstSettingHeld(file, f)) continue;
        const bool unitHolds = InstSettingHeld(live, f);
        // Reported with no value: empty, and so different from the file's.
        const bool empty = !unitHolds && (live.reportedEmpty & f.bit);
        const bool unitReports = unitHolds || empty;
        switch (f.kind) {
            case InstFieldKind::Text:
                if (decided->take(f.key) && unitReports)
                    Compare(out, f.key, empty ? std::string() : std::string(InstText(u, f)), InstText(e, f));
                break;
            case InstFieldKind::Number:
                if (decided->take(f.key) && unitReports)
                    Compare(out, f.key, empty ? std::string() : Number(InstNumberValue(u, f)),
                            Number(InstNumberValue(e, f)));
                break;
            case InstFieldKind::Cal:
                if (decided->take(f.key) && unitReports)
                    CompareList(out, f.key, empty ? std::vector<std::string>() : CalTexts(u), CalTexts(e));
                break;
            case InstFieldKind::Eqn:
            case InstFieldKind::User: {
                const bool eqn = f.kind == InstFieldKind::Eqn;
                if (decided->take(f.key) && unitReports)
                    CompareList(
                        out, f.key,
                        empty ? std::vector<std::string>() : SortedTexts(eqn ? live.eqnRecords : live.userRecords),
                        SortedTexts(eqn ? file.eqnRecords : file.userRecords),
                        [eqn](const std::string& text) { return RecordNameOf(text, eqn ? RECORD_EQN : RECORD_USER); });
                break;
            }
            case InstFieldKind::Hadj: {
                // Each half is a value of its own; an empty hadj answers for
                // both.
                const uint8_t held = (u.mask & INFO_HADJ) ? u.hadjParts : 0;
                const bool none = (live.reportedEmpty & INFO_HADJ) != 0;
                if ((e.hadjParts & HADJ_PART_HADJ) && e.hadj[0] != '\0' && decided->take("hadj")) {
                    if ((held & HADJ_PART_HADJ) && u.hadj[0] != '\0')
                        Compare(out, "hadj", u.hadj, e.hadj);
                    else if (none)
                        Compare(out, "hadj", std::string(), e.hadj);
                }
                if ((e.hadjParts & HADJ_PART_TAU) && decided->take("tau")) {
                    if (held & HADJ_PART_TAU)
                        Compare(out, "tau", Number(u.tau), Number(e.tau));
                    else if (none)
                        Compare(out, "tau", std::string(), Number(e.tau));
                }
                break;
            }
        }
    }
}

}  // namespace

// Gathers the differences across the unit's files newest first, sharing one Decided so each key is
// judged once. Null entries are skipped, and the sensor and None families yield none.
std::vector<SettingDifference> OwnDifferences(const Vorn_protocol& live, uint32_t captured,
                                              const std::vector<const Vorn_protocol*>& newestFirst, uint32_t kindMask) {
    std::vector<SettingDifference> out;
    Decided decided;
    const SettingsFamily family = SettingsFamilyOf(live.kind);
    for (const Vorn_protocol* file : newestFirst) {
        if (!file) continue;
        if (family == SettingsFamily::Logger)
            LoggerDifferences(live, captured, *file, kindMask, &decided, &out);
        else if (family == SettingsFamily::Instrument)
            InstrumentDifferences(live, *file, kindMask, &decided, &out);
    }
    return out;
}

// Builds one log line with entries joined by "; ". A value shows as instrument "a", file "b", made
// printable. A list shows its counts, adding how many differ and the first when the counts match.
// A secret shows only its key.
std::string DifferencesLogText(const std::vector<SettingDifference>& differences) {
    std::string text;
    auto shown = [](const std::string& v) { return "\"" + plat::AsciiPrintable(v) + "\""; };
    for (const SettingDifference& d : differences) {
        text += (text.empty() ? "" : "; ") + d.key;
        if (d.secret)
            text += " (a secret, not shown)";
        else if (d.unitCount >= 0)
            text += ": instrument " + std::to_string(d.unitCount) + ", file " + std::to_string(d.fileCount) +
                    " entries" +
                    (d.unitCount == d.fileCount
                         ? ", " + std::to_string(d.differing) + " differing, the first " + shown(d.firstDiffering)
                         : std::string());
        else
            text += ": instrument " + shown(d.unit) + ", file " + shown(d.file);
    }
    return text;
}

// Comma-separated keys of the bits set, in table order; sensor and None kinds give an empty
// string.
std::string SettingNames(const Vorn_protocol& vp, uint32_t bits) {
    std::string names;
    auto add = [&names](const char* key) { names += (names.empty() ? "" : ", ") + std::string(key); };
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger:
            for (const LoggerField* f : LoggerFieldsByBit())
                if (bits & f->bit) add(f->key);
            break;
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i)
                if (bits & fields[i].bit) add(fields[i].key);
            break;
        }
        default: break;
    }
    return names;
}

// True as soon as the earlier copy holds one setting in kindMask that the live copy lacks, so
// taking it would add something. ChooseOwn uses this to pick candidate files for a unit without a
// serial number.
bool WouldTake(const Vorn_protocol& live, uint32_t captured, const Vorn_protocol& earlier, uint32_t kindMask) {
    switch (SettingsFamilyOf(live.kind)) {
        case SettingsFamily::Logger:
            for (const LoggerField* f : LoggerFieldsByBit())
                if ((kindMask & f->bit) && LoggerSettingHeld(earlier.loggerSettings, earlier.savedMask, *f) &&
                    !LoggerSettingHeld(live.loggerSettings, captured, *f))
                    return true;
            return false;
        case SettingsFamily::Sensor: {
            if (!live.sensorLink || !earlier.sensorLink) return false;
            const uint32_t have = SensorHeld(*live.sensorLink), old = SensorHeld(*earlier.sensorLink);
            // A calibration, address or type held only by the earlier link is enough.
            if (old & ~have & (SENSOR_CAL | SENSOR_ADDRESS | SENSOR_TYPE)) return true;
            // The second text counts only for the type that uses it.
            const uint8_t type = (have & SENSOR_TYPE) ? live.sensorLink->sensorType : earlier.sensorLink->sensorType;
            return type == 'y' && (old & SENSOR_XA) && !(have & SENSOR_XA);
        }
        case SettingsFamily::Instrument: {
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i) {
                const InstField& f = fields[i];
                if (!(kindMask & f.bit) || !InstSettingHeld(earlier, f)) continue;
                if (f.kind == InstFieldKind::Hadj) {
                    // Hadj counts when the earlier copy holds a part the live one lacks; live
                    // parts count only under INFO_HADJ.
                    const uint8_t held = (live.instSettings.mask & INFO_HADJ) ? live.instSettings.hadjParts : 0;
                    if (earlier.instSettings.hadjParts & ~held) return true;
                } else if (!InstSettingHeld(live, f)) {
                    return true;
                }
            }
            return false;
        }
        case SettingsFamily::None: break;
    }
    return false;
}
