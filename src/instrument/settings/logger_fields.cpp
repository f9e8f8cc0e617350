/*
 * kFields maps each data logger setting to its bit, its file key, its kind, and its byte offset
 * and size in SettingsRecord. The accessors below reach a field through those offsets. A
 * compile-time check requires each entry's size to match its kind and each bit to be a single bit
 * used only once. LoggerFields returns the table in file order. LoggerFieldsByBit returns a
 * bit-sorted view that is built once. LoggerFieldOf searches the table linearly.
 */
#include "instrument/settings/logger_fields.h"

#include <algorithm>
#include <cstring>

namespace {

// Offset and size come from the member itself, so the table follows SettingsRecord's layout.
// offset2 and size2 stay 0, as FitsItsKind requires of every kind but Adc.
#define FIELD(bit, key, kind, f) \
    { bit, key, LoggerFieldKind::kind, offsetof(SettingsRecord, f), sizeof(SettingsRecord{}.f), 0, 0 }
// Records two members: the slopes at offset and size, and the offsets at offset2 and size2.
// FitsItsKind requires both to be 5 bytes.
#define ADC(bit, key, slopes, offsets)                                                                     \
    {                                                                                                      \
        bit, key, LoggerFieldKind::Adc, offsetof(SettingsRecord, slopes), sizeof(SettingsRecord{}.slopes), \
            offsetof(SettingsRecord, offsets), sizeof(SettingsRecord{}.offsets)                            \
    }

// Entries are in the settings file's order. A new setting needs a single bit not used by any other
// entry; otherwise the static_assert below stops the build.
constexpr LoggerField kFields[] = {
    FIELD(SETTING_DEVID, "deviceid", Text, deviceId),
    FIELD(SETTING_NAME, "name", Text, deviceName),
    FIELD(SETTING_SERIAL, "sn", Text, serialNumber),
    FIELD(SETTING_TRAIT, "trait", Number, trait),
    FIELD(SETTING_INTERVAL, "wake", Number, interval),
    FIELD(SETTING_PADC, "padc", Number, padc),
    FIELD(SETTING_PORTS, "ports", Five, ports),
    FIELD(SETTING_DEPTHS, "depth", Five, depths),
    ADC(SETTING_ADC15, "ADC15", adc15Slopes, adc15Offsets),
    ADC(SETTING_ADC30, "ADC30", adc30Slopes, adc30Offsets),
    FIELD(SETTING_RMODE, "rmode", Number, rmode),
    FIELD(SETTING_RCH, "rch", Number, rch),
    FIELD(SETTING_RSCH, "rsch", Number, rsch),
    FIELD(SETTING_DATAPARAM, "data", Number, dataParameter),
    FIELD(SETTING_SITE, "site", Text, site),
    FIELD(SETTING_LATITUDE, "lat", Decimal, latitude),
    FIELD(SETTING_LONGITUDE, "lon", Decimal, longitude),
    FIELD(SETTING_TIMEZONE, "timezone", Number, timeZone),
    FIELD(SETTING_REPORT, "report", Unsigned, reportMode),
    FIELD(SETTING_APN, "apn", Text, apn),
    FIELD(SETTING_APNUSER, "user", Text, apnUser),
    FIELD(SETTING_APNPASSWD, "passwd", Secret, apnPassword),
    FIELD(SETTING_HOST, "host", Text, host),
    FIELD(SETTING_AUTHKEY, "authkey", Secret, authKey),
    FIELD(SETTING_IPPORT, "ipport", Unsigned, ipPort),
    FIELD(SETTING_BUILD, "VornBuild", Text, vornBuild),
};

#undef FIELD
#undef ADC

// The readers and the writer take each field as its kind says: a kind that
// does not fit its field would read or write past it.
constexpr bool FitsItsKind(const LoggerField& f) {
    switch (f.kind) {
        case LoggerFieldKind::Text:
        // More than one byte: the readers copy at most size - 1 characters and then a NUL.
        case LoggerFieldKind::Secret: return f.size > 1 && f.size2 == 0;
        case LoggerFieldKind::Number:
        case LoggerFieldKind::Unsigned: return f.size == sizeof(int32_t) && f.size2 == 0;
        case LoggerFieldKind::Decimal: return f.size == sizeof(double) && f.size2 == 0;
        case LoggerFieldKind::Five: return f.size == 5 && f.size2 == 0;
        case LoggerFieldKind::Adc: return f.size == 5 && f.size2 == 5;
    }
    // Reached only for a value outside the listed kinds, which fits nothing.
    return false;
}

constexpr bool EveryFieldFits() {
    SettingsMask seen = 0;
    for (const LoggerField& f : kFields) {
        // A bit with more than one set is refused. For example, 0x6 & 0x5 is 0x4, which is
        // refused, while 0x4 & 0x3 is 0, which passes.
        if (!FitsItsKind(f) || (seen & f.bit) || (f.bit & (f.bit - 1))) return false;
        seen |= f.bit;
    }
    return true;
}
static_assert(EveryFieldFits(), "a logger field that does not fit its kind, or a bit used twice");

}  // namespace

const LoggerField* LoggerFields(size_t* count) {
    if (count) *count = sizeof kFields / sizeof kFields[0];
    return kFields;
}

const std::vector<const LoggerField*>& LoggerFieldsByBit() {
    // Built on the first call. The pointers point into kFields, which has static storage, so they
    // stay valid.
    static const std::vector<const LoggerField*> byBit = [] {
        std::vector<const LoggerField*> v;
        for (const LoggerField& f : kFields) v.push_back(&f);
        std::sort(v.begin(), v.end(), [](const LoggerField* a, const LoggerField* b) { return a->bit < b->bit; });
        return v;
    }();
    return byBit;
}

// Returns nullptr for a bit not in the table or for several bits at once. ReadLoggerFields
// dereferences the result unchecked, so every bit it is given must be in kFields.
const LoggerField* LoggerFieldOf(SettingsMask bit) {
    for (const LoggerField& f : kFields)
        if (f.bit == bit) return &f;
    return nullptr;
}

// For example, "ADC15 slopes" and "ADC15 offsets".
std::string SlopesKey(const LoggerField& f) { return std::string(f.key) + " slopes"; }
std::string OffsetsKey(const LoggerField& f) { return std::string(f.key) + " offsets"; }

unsigned char* LoggerFieldAt(SettingsRecord& r, size_t offset) { return reinterpret_cast<unsigned char*>(&r) + offset; }
const unsigned char* LoggerFieldAt(const SettingsRecord& r, size_t offset) {
    return reinterpret_cast<const unsigned char*>(&r) + offset;
}
char* LoggerText(SettingsRecord& r, const LoggerField& f) {
    return reinterpret_cast<char*>(LoggerFieldAt(r, f.offset));
}
const char* LoggerText(const SettingsRecord& r, const LoggerField& f) {
    return reinterpret_cast<const char*>(LoggerFieldAt(r, f.offset));
}
// The pointer forms are for the readers that fill a record. The value forms below copy the bytes
// with memcpy, so they do not depend on the field's alignment.
int32_t* LoggerNumber(SettingsRecord& r, const LoggerField& f) {
    return reinterpret_cast<int32_t*>(LoggerFieldAt(r, f.offset));
}
double* LoggerDecimal(SettingsRecord& r, const LoggerField& f) {
    return reinterpret_cast<double*>(LoggerFieldAt(r, f.offset));
}

int32_t LoggerNumberValue(const SettingsRecord& r, const LoggerField& f) {
    int32_t v = 0;
    std::memcpy(&v, LoggerFieldAt(r, f.offset), sizeof v);
    return v;
}

double LoggerDecimalValue(const SettingsRecord& r, const LoggerField& f) {
    double d = 0;
    std::memcpy(&d, LoggerFieldAt(r, f.offset), sizeof d);
    return d;
}

// For a text, the first byte must also be non-zero: a name whose bit is set but which holds ""
// counts as not held. A number of 0 with its bit set counts as held.
bool LoggerSettingHeld(const SettingsRecord& r, SettingsMask held, const LoggerField& f) {
    const bool text = f.kind == LoggerFieldKind::Text || f.kind == LoggerFieldKind::Secret;
    return (held & f.bit) && (!text || *LoggerFieldAt(r, f.offset) != 0);
}
