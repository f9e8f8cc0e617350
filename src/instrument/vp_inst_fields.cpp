/*
 * Describes each instrument setting in one table: its mask bit, its file key, its kind, and for
 * text and number kinds its place in InstrumentSettings. InstText, InstNumber and InstNumberValue
 * reach a field through that offset. InstSettingHeld decides whether a Vorn_protocol holds a
 * setting: its mask bit must be set and the value must be non-empty. TakeInstSetting uses that
 * test to merge one setting from a source into a destination and reports whether the destination
 * changed. Equation and user records live in the protocol's two RecordSets and are copied whole.
 */
#include "instrument/vp_inst_fields.h"

#include <cstring>

namespace {

#define TEXT(bit, key, f, cap) \
    { bit, key, InstFieldKind::Text, VORN_TEXT_FIELD(f, cap) }
// A number entry gets capacity 0 and the offset of an int32_t member.
#define NUMBER(bit, key, f) \
    { bit, key, InstFieldKind::Number, offsetof(InstrumentSettings, f), 0 }

// Hadj, Cal, User and Eqn entries carry offset 0 because their own branches below handle them, not
// the offset.
const InstField kFields[] = {
    TEXT(INFO_NAME, "name", name, 8),
    TEXT(INFO_SN, "sn", sn, 15),
    NUMBER(INFO_LANG, "lang", lang),
    TEXT(INFO_BUILD, "VornBuild", vornBuild, 16),
    NUMBER(INFO_CONTR, "contr", contr),
    TEXT(INFO_CONFIG, "config", config, 64),
    TEXT(INFO_FVALS, "fvals", fvals, 63),
    TEXT(INFO_UVALS, "uvals", uvals, 63),
    NUMBER(INFO_UNITS, "units", units),
    TEXT(INFO_ADC, "adc", adc, 16),
    TEXT(INFO_ADCCAL, "adccal", adccal, 63),
    TEXT(INFO_KVUNITS, "KVUnits", kvUnits, 64),
    TEXT(INFO_SAMPLE, "sample", sample, 64),
    TEXT(INFO_ADC15, "adc15", adc15, 64),
    TEXT(INFO_ADC30, "adc30", adc30, 64),
    TEXT(INFO_LOCATION, "location", location, 64),
    TEXT(INFO_CHAI, "chai", chai, 16),
    TEXT(INFO_EXT, "extCal", ext, 16),
    TEXT(INFO_TADJ, "tadj", tadj, 64),
    {INFO_HADJ, "hadj", InstFieldKind::Hadj, 0, 0},
    // Keys added after the first files: a file without them still reads.
    TEXT(INFO_AUTOSEC, "autosec", autosec, 63),
    TEXT(INFO_WTOFFSET, "wtoffset", wtoffset, 63),
    TEXT(INFO_WTFACTORY, "wtfactory", wtfactory, 63),
    TEXT(INFO_P1OFFSET, "p1offset", p1offset, 63),
    TEXT(INFO_SYS, "sys", sys, 64),
    {INFO_CAL, "cal", InstFieldKind::Cal, 0, 80},
    {INFO_USER, "user", InstFieldKind::User, 0, 0},
    {INFO_EQN, "eqn", InstFieldKind::Eqn, 0, 0},
};

#undef TEXT
#undef NUMBER

// Eqn entries map to eqnRecords; every other kind maps to userRecords.
const RecordSet& SetOf(const Vorn_protocol& vp, const InstField& f) {
    return f.kind == InstFieldKind::Eqn ? vp.eqnRecords : vp.userRecords;
}

}  // namespace

const InstField* InstFields(size_t* count) {
    if (count) *count = sizeof kFields / sizeof kFields[0];
    return kFields;
}

// This is a linear search that returns the first entry. A bit not in the table, or several bits
// combined, gives null.
const InstField* InstFieldOf(InstInfoMask bit) {
    for (const InstField& f : kFields)
        if (f.bit == bit) return &f;
    return nullptr;
}

char* InstText(InstrumentSettings& s, const InstField& f) { return reinterpret_cast<char*>(&s) + f.offset; }
const char* InstText(const InstrumentSettings& s, const InstField& f) {
    return reinterpret_cast<const char*>(&s) + f.offset;
}
int32_t* InstNumber(InstrumentSettings& s, const InstField& f) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + f.offset);
}

// Copies the bytes at the field's offset instead of reading them through an int32_t pointer.
int32_t InstNumberValue(const InstrumentSettings& s, const InstField& f) {
    int32_t v = 0;
    std::memcpy(&v, InstText(s, f), sizeof v);
    return v;
}

bool InstSettingHeld(const Vorn_protocol& vp, const InstField& f) {
    const InstrumentSettings& s = vp.instSettings;
    // The mask bit must be set first; after that, each kind has its own test for "not empty".
    if (!(s.mask & f.bit)) return false;
    switch (f.kind) {
        case InstFieldKind::Text: return InstText(s, f)[0] != '\0';
        case InstFieldKind::Number: return true;
        case InstFieldKind::Cal: return s.cal[0][0] != '\0';
        case InstFieldKind::Hadj: return s.hadjParts != 0;
        case InstFieldKind::Eqn:
        case InstFieldKind::User: return SetOf(vp, f).count > 0;
    }
    return false;
}

bool CopyRecordSet(RecordSet* dst, const RecordSet& src) {
    RecordSetClear(dst);
    // An empty source leaves dst empty and still counts as success.
    if (src.count <= 0 || !src.records) return true;
    // This fails when allocation fails or src.count is above kMaxRecords; dst is then empty.
    if (RecordSetAllocate(dst, src.count) < 0) return false;
    std::memcpy(dst->records, src.records, sizeof(InstRecord) * static_cast<size_t>(src.count));
    return true;
}

bool TakeInstSetting(Vorn_protocol* dst, const Vorn_protocol& src, const InstField& f, bool over) {
    if (!dst || !InstSettingHeld(src, f)) return false;
    InstrumentSettings& d = dst->instSettings;
    const InstrumentSettings& s = src.instSettings;
    if (f.kind == InstFieldKind::Hadj) {
        // Each half is a value of its own.
        const uint8_t held = (d.mask & INFO_HADJ) ? d.hadjParts : 0;
        const uint8_t open = over ? 0 : held;
        uint8_t taken = 0;
        if ((s.hadjParts & HADJ_PART_HADJ) && !(open & HADJ_PART_HADJ) && s.hadj[0] != '\0') {
            if (!(held & HADJ_PART_HADJ) || std::strcmp(d.hadj, s.hadj) != 0) taken |= HADJ_PART_HADJ;
            std::memcpy(d.hadj, s.hadj, sizeof d.hadj);
        }
        if ((s.hadjParts & HADJ_PART_TAU) && !(open & HADJ_PART_TAU)) {
            if (!(held & HADJ_PART_TAU) || d.tau != s.tau) taken |= HADJ_PART_TAU;
            d.tau = s.tau;
        }
        if (!taken) return false;
        d.hadjParts = static_cast<uint8_t>(held | taken);
        d.mask |= INFO_HADJ;
        return true;
    }
    const bool held = InstSettingHeld(*dst, f);
    // A setting already held is replaced only when over is set.
    if (held && !over) return false;
    // same is computed before the copy overwrites dst; it is true only when dst already held an
    // equal value.
    bool same = held;
    switch (f.kind) {
        case InstFieldKind::Text:
            same = same && std::strcmp(InstText(d, f), InstText(s, f)) == 0;
            // Copies capacity + 1 bytes, so the terminator is copied with the text.
            std::memcpy(InstText(d, f), InstText(s, f), static_cast<size_t>(f.capacity) + 1);
            break;
        case InstFieldKind::Number:
            same = same && *InstNumber(d, f) == InstNumberValue(s, f);
            *InstNumber(d, f) = InstNumberValue(s, f);
            break;
        case InstFieldKind::Cal:
            same = same && std::memcmp(d.cal, s.cal, sizeof d.cal) == 0;
            std::memcpy(d.cal, s.cal, sizeof d.cal);
            break;
        case InstFieldKind::Eqn:
        case InstFieldKind::User: {
            RecordSet* set = f.kind == InstFieldKind::Eqn ? &dst->eqnRecords : &dst->userRecords;
            const RecordSet& from = SetOf(src, f);
            // The records are compared only when both arrays exist and the counts match.
            same = same && set->count == from.count && set->records && from.records &&
                   std::memcmp(set->records, from.records, sizeof(InstRecord) * static_cast<size_t>(from.count)) == 0;
            if (same) break;
            // On failure dst's set is left empty and its mask bit is not set.
            if (!CopyRecordSet(set, from)) return false;
            break;
        }
        case InstFieldKind::Hadj: break;
    }
    d.mask |= f.bit;
    // The result is true when dst gained a value or its value changed.
    return !same;
}
