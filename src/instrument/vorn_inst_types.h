// Settings and record lists of the instruments that are not data loggers.
// Plain records: the settings engine, the record reader and the settings
// file all work on these.
#pragma once

#include <cstdint>

// One bit per get/set command pair (or group of them) of InstrumentSettings.
using InstInfoMask = uint32_t;

enum : InstInfoMask {
    INFO_NAME = 0x1,
    INFO_SN = 0x2,
    INFO_TYPE = 0x4,  // no command: the settings-file reader sets it
    INFO_LANG = 0x8,
    INFO_CONTR = 0x10,
    INFO_FVALS = 0x20,
    INFO_UVALS = 0x40,
    INFO_UNITS = 0x80,
    INFO_ADC = 0x100,
    INFO_INT = 0x200,  // read only
    INFO_ADCCAL = 0x400,
    INFO_CONFIG = 0x800,
    INFO_WTOFFSET = 0x1000,
    INFO_P1OFFSET = 0x2000,
    INFO_AUTOSEC = 0x4000,
    INFO_BUILD = 0x8000,
    INFO_WTFACTORY = 0x20000,
    INFO_ADC15 = 0x40000,
    INFO_ADC30 = 0x80000,
    INFO_SAMPLE = 0x100000,
    INFO_CAL = 0x200000,
    INFO_KVUNITS = 0x800000,
    INFO_LOCATION = 0x1000000,
    INFO_CHAI = 0x2000000,
    INFO_EXT = 0x4000000,
    INFO_USER = 0x8000000,
    INFO_EQN = 0x10000000,
    INFO_TADJ = 0x20000000,
    INFO_HADJ = 0x40000000,  // hadj and tau
    INFO_SYS = 0x80000000u,
};

// Bits that name no setting; a mask holding only these has nothing to do.
constexpr InstInfoMask kInfoNoSettingRead = INFO_TYPE | 0x10000u | 0x400000u;
constexpr InstInfoMask kInfoNoSettingWrite = kInfoNoSettingRead | INFO_INT;

constexpr int kCalEntries = 20;

enum : uint8_t {
    HADJ_PART_HADJ = 0x1,
    HADJ_PART_TAU = 0x2,
};

// Text fields hold terminated text of at most their size less one.
struct InstrumentSettings {
    InstInfoMask mask;
    char sn[16];
    char name[15];
    char location[65];
    char vornBuild[17];
    int32_t lang;
    int32_t contr;
    int32_t units;
    int32_t intValue;
    char config[65];
    char autosec[64];
    char calprefs[65];
    char kvUnits[65];
    char sample[65];
    char chai[17];
    char fvals[64];
    char uvals[64];
    char adc[17];
    char adccal[64];
    char wtoffset[64];
    char wtfactory[64];
    char p1offset[64];
    char sys[65];
    char adc15[65];
    char adc30[65];
    char ext[17];
    char tadj[65];
    char hadj[65];
    int32_t tau;
    // INFO_HADJ covers two values; these say which of them is held, so a
    // value that was never read is never written back.
    uint8_t hadjParts;
    char cal[kCalEntries][81];
};

constexpr int kRecordNameSize = 33;
constexpr int kRecordTextSize = 101;
constexpr int kRecordTextMax = kRecordTextSize - 1;

struct InstRecord {
    char name[kRecordNameSize];  // sort name, derived from text
    char text[kRecordTextSize];  // as the instrument gives it
};

// One kind of stored record. Owns records, one zero-filled block of count
// records (calloc), NULL when empty.
struct RecordSet {
    int32_t count;
    InstRecord* records;
};

enum RecordKind : int {
    RECORD_EQN = 1,
    RECORD_USER = 2,
};
