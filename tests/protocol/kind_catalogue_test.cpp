/*
 * Checks the instrument kind catalogue against a copy of it written out separately in this file.
 * kRows and kEraseWarning give the expected code, name, seven flag columns, restart wait and erase
 * warning for each kind. ExpectRow and ExpectLoaderOfKind compare a DeviceTypeRecord with that
 * copy, and they pick the loader settings by kind. The tests build records in two ways:
 * ParseVersionString reads text such as "QR50 1.03", and FillDeviceType takes a kind number, a
 * version and a subtype. They then check update thresholds, refused texts, the digital sensor's
 * subtype loaders and kinds outside the table. Row index k is also kind k, so kRows must keep the
 * order of the kind constants.
 */
#include "protocol/kind_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One expected catalogue entry. The seven byte columns are checked by ExpectRow, in order, against
// saveSettings, eraseStoredData, checkBattery, loginRequired, setClock, postInit and calReminder.
struct Row {
    const char* code;
    const char* name;
    uint8_t sv, er, bt, lg, ck, pi, cr;
    // Compared with the record's restartWaitMs. Kinds outside the table expect the UNKNOWN row's
    // 7000.
    uint32_t restartMs;
};

// The maker's catalogue, written out independently of the table in the code.
const Row kRows[18] = {
    {"UNKNOWN", "UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 7000},
    {"QR5", "Qr5", 1, 0, 1, 0, 1, 1, 0, 1000},
    {"QR5B", "Qr5b", 1, 0, 1, 0, 1, 1, 0, 1000},
    {"QR50", "Qr50", 1, 1, 1, 0, 1, 1, 0, 6000},
    {"VS", "Survane", 1, 1, 1, 0, 0, 1, 0, 6000},
    {"CV", "Corvane", 1, 1, 0, 0, 0, 1, 0, 4000},
    {"OLITE", "Ostrale Lite", 1, 0, 0, 1, 0, 0, 0, 8500},
    {"QT", "TQ4 Pro", 1, 1, 1, 0, 1, 0, 0, 7000},
    {"QZ40", "Lumivar QZ-40", 1, 1, 0, 0, 1, 0, 1, 3000},
    {"QZ", "Reri Vaporix", 1, 1, 1, 0, 1, 0, 1, 7000},
    {"SOLQ5-RA", "Digital Sensor", 0, 0, 0, 0, 0, 0, 0, 1000},
    {"KRIG", "Kelvaron IG", 1, 1, 0, 0, 1, 0, 0, 2000},
    {"R7K", "Ostrale Series 3", 1, 0, 0, 1, 0, 0, 0, 2000},
    {"QCD", "QCD", 1, 0, 1, 0, 0, 0, 0, 7000},
    {"KV", "Kolvento", 1, 1, 1, 0, 1, 0, 0, 2000},
    {"OS4", "Ostrale 4", 1, 1, 0, 1, 1, 0, 0, 4000},
    {"KSA", "Ostrale KSA", 1, 1, 0, 0, 1, 0, 0, 4000},
    {"VT6C", "VT6C", 1, 0, 0, 1, 0, 0, 0, 2000},
};
// Expected eraseWarning column, indexed by kind like kRows. It is checked only against
// InstrumentKindTable, never against a filled record.
const uint8_t kEraseWarning[18] = {0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0};

// Compares every loader field: the flash erase range, the start, count and step of the info erase,
// the loader baud rate and the address20 flag.
void ExpectLoader(const DeviceTypeRecord& r, uint32_t fs, uint32_t fe, uint32_t is, uint32_t ic, uint32_t step,
                  uint32_t baud, uint8_t a20) {
    EXPECT_EQ(r.flashEraseStart, fs);
    EXPECT_EQ(r.flashEraseEnd, fe);
    EXPECT_EQ(r.infoEraseStart, is);
    EXPECT_EQ(r.infoEraseCount, ic);
    EXPECT_EQ(r.infoEraseStep, step);
    EXPECT_EQ(r.loaderBaud, baud);
    EXPECT_EQ(r.address20, a20);
}

// Only OS4 and KSA have loader settings of their own. Every other kind, UNKNOWN included, expects
// 0x1100..0xF9FF with two info steps of 128 at 9600 baud.
void ExpectLoaderOfKind(const DeviceTypeRecord& r, int kind) {
    if (kind == KIND_OS4)
        ExpectLoader(r, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1);
    else if (kind == KIND_KSA)
        ExpectLoader(r, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600, 1);
    else
        ExpectLoader(r, 0x1100, 0xF9FF, 0x1000, 2, 128, 9600, 0);
}

// Checks every catalogue-derived column. Code, version, versionText, subtype and updatable are
// left to the callers, because those depend on how the record was produced.
void ExpectRow(const DeviceTypeRecord& r, int kind) {
    const Row& w = kRows[kind];
    EXPECT_EQ(r.kind, kind);
    EXPECT_STREQ(r.name, w.name);
    EXPECT_EQ(r.saveSettings, w.sv);
    EXPECT_EQ(r.eraseStoredData, w.er);
    EXPECT_EQ(r.checkBattery, w.bt);
    EXPECT_EQ(r.loginRequired, w.lg);
    EXPECT_EQ(r.setClock, w.ck);
    EXPECT_EQ(r.postInit, w.pi);
    EXPECT_EQ(r.calReminder, w.cr);
    EXPECT_EQ(r.restartWaitMs, w.restartMs);
    ExpectLoaderOfKind(r, kind);
}

// Each column holds kKindCount real entries followed by an "END" entry at index kKindCount. The
// loop checks the code and the erase warning of every real kind against the copy.
TEST(KindCatalogue, TableColumnsCloseWithEnd) {
    EXPECT_STREQ(InstrumentKindTable.code[kKindCount], "END");
    EXPECT_STREQ(InstrumentKindTable.name[kKindCount], "END");
    for (int k = 0; k < kKindCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(InstrumentKindTable.code[k], kRows[k].code);
        EXPECT_EQ(InstrumentKindTable.eraseWarning[k], kEraseWarning[k]);
    }
}

// Starts at kind 1 because "UNKNOWN 1.00" is refused as a version text (see
// TextsThatAreNoKnownVersion).
TEST(KindCatalogue, ParseVersionStringForEveryRow) {
    for (int k = 1; k < kKindCount; ++k) {
        SCOPED_TRACE(kRows[k].code);
        const std::string text = std::string(kRows[k].code) + " 9.99";
        DeviceTypeRecord r;
        EXPECT_EQ(ParseVersionString(text.c_str(), &r), 1);
        ExpectRow(r, k);
        EXPECT_EQ(r.version, 999u);
        EXPECT_STREQ(r.versionText, text.c_str());
        EXPECT_EQ(r.subtype, 0);
        // At version 9.99 every kind can be updated except QR5 and CV. UpdatableThresholds shows
        // these two stay at 0 even at 9.99.
        const bool never = k == KIND_QR5 || k == KIND_CV;
        EXPECT_EQ(r.updatable, never ? 0 : 1);
    }
}

// Filling the record with 0x5A first makes any field that FillDeviceType leaves unset show up as a
// mismatch. The version text must come back empty, and kSilentDeviceVersion must read as 999.
TEST(KindCatalogue, FillDeviceTypeForEveryRow) {
    for (int k = 0; k < kKindCount; ++k) {
        SCOPED_TRACE(k);
        DeviceTypeRecord r;
        std::memset(&r, 0x5A, sizeof r);
        FillDeviceType(static_cast<uint32_t>(k), kSilentDeviceVersion, 0, &r);
        ExpectRow(r, k);
        EXPECT_EQ(r.version, 999u);
        EXPECT_STREQ(r.versionText, "");
    }
    // A null record is accepted and ignored; nothing else is asserted for it.
    FillDeviceType(KIND_OS4, 0, 0, nullptr);  // does nothing
}

// "2.02" becomes version 202, and OS4 keeps its own loader settings.
TEST(KindCatalogue, Os4TwoOhTwo) {
    DeviceTypeRecord r;
    ASSERT_EQ(ParseVersionString("OS4 2.02", &r), 1);
    EXPECT_EQ(r.kind, KIND_OS4);
    EXPECT_STREQ(r.name, "Ostrale 4");
    EXPECT_EQ(r.version, 202u);
    EXPECT_EQ(r.updatable, 1);
    ExpectLoader(r, 0x2100, 0x1FF00, 0x1000, 3, 64, 57600, 1);
}

// Each kind appears as a pair: the last version that cannot be updated and the first that can.
// Lowercase codes such as "qr50", "cv" and "os4" still match their kinds.
TEST(KindCatalogue, UpdatableThresholds) {
    struct Case {
        const char* text;
        int kind;
        uint8_t updatable;
    };
    // "QZ40 1.5" must count as updatable above 1.49, so a one-digit fraction is read as 150, not
    // 105.
    const Case cases[] = {
        {"qr50 1.02", KIND_QR50, 0}, {"QR50 1.03", KIND_QR50, 1},   {"VS 1.04", KIND_VS, 0},
        {"VS 1.05", KIND_VS, 1},     {"OLITE 1.17", KIND_OLITE, 0}, {"OLITE 1.18", KIND_OLITE, 1},
        {"QZ40 1.49", KIND_QZ40, 0}, {"QZ40 1.5", KIND_QZ40, 1},    {"R7K 3.50", KIND_R7K, 0},
        {"R7K 3.51", KIND_R7K, 1},   {"QR5 9.99", KIND_QR5, 0},     {"cv 9.99", KIND_CV, 0},
        {"os4 0.00", KIND_OS4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceTypeRecord r;
        EXPECT_EQ(ParseVersionString(c.text, &r), 1);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.updatable, c.updatable);
    }
}

// filled=true means the record was written. On failure it then describes kind 0 with the parsed
// version. filled=false means the record keeps its preset values.
TEST(KindCatalogue, TextsThatAreNoKnownVersion) {
    struct Case {
        const char* text;
        StatusCode result;
        bool filled;  // record describes kind 0 (else untouched)
        uint32_t version;
    };
    // An unknown code with a good version fills an UNKNOWN record but still returns
    // ERR_UNEXPECTED_REPLY. A missing, incomplete, negative or too large version leaves the record
    // untouched: 21474836.47 (2147483647) is refused, while 21474835.99 (2147483599) is accepted.
    // An overlong code still yields kind 0 with its version 202.
    const Case cases[] = {
        {"ABC 1.00", ERR_UNEXPECTED_REPLY, true, 100},
        {"END 1.00", ERR_UNEXPECTED_REPLY, true, 100},
        {"UNKNOWN 1.00", ERR_UNEXPECTED_REPLY, true, 100},
        {"OS4", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 2", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 2.", ERR_UNEXPECTED_REPLY, false, 0},
        {"QR50 -1.00", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 -0.01", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 21474836.47", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 99999999999999999999999.00", ERR_UNEXPECTED_REPLY, false, 0},
        {"OS4 21474835.99", 1, true, 2147483599u},
        {"OS4XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX 2.02", ERR_UNEXPECTED_REPLY, true, 202},
        {"", ERR_ARGUMENT, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceTypeRecord r;
        // Presets kind and version so that an untouched record can be recognised afterwards.
        r.kind = KIND_VT6C;
        r.version = 7;
        EXPECT_EQ(ParseVersionString(c.text, &r), c.result);
        if (c.filled) {
            EXPECT_EQ(r.version, c.version);
            // A refused text that still filled the record must look like kind 0: name "UNKNOWN"
            // and not updatable.
            if (c.result < 0) {
                EXPECT_EQ(r.kind, KIND_UNKNOWN);
                EXPECT_STREQ(r.name, "UNKNOWN");
                EXPECT_EQ(r.updatable, 0);
            }
            // versionText is always NUL-terminated inside its field and holds a prefix of the
            // input, cut when the text is too long.
            EXPECT_LT(std::strlen(r.versionText), sizeof r.versionText);
            EXPECT_EQ(std::string(c.text).compare(0, std::strlen(r.versionText), r.versionText), 0);
        } else {
            EXPECT_EQ(r.kind, KIND_VT6C) << "untouched";
            EXPECT_EQ(r.version, 7u);
        }
    }
    DeviceTypeRecord r;
    // A null text or a null record returns ERR_ARGUMENT.
    EXPECT_EQ(ParseVersionString(nullptr, &r), ERR_ARGUMENT);
    EXPECT_EQ(ParseVersionString("OS4 2.02", nullptr), ERR_ARGUMENT);
}

// Subtypes 'u', 'v', 'w' and 'y' at any version, and 'z' from version 250 up, take the small
// loader (0x8000 start, three steps of 64). 'x', 'z' below 250, 0 and other subtypes take the
// default loader. The subtype is copied into the record, and the digital sensor counts as
// updatable in every case.
TEST(KindCatalogue, DigitalSensorSubtypes) {
    struct Case {
        uint32_t version;
        int32_t subtype;
        bool small;
    };
    const Case cases[] = {
        {0, 'u', true},    {0, 'v', true},   {0, 'w', true},   {0, 'y', true}, {0, 'x', false},
        {249, 'z', false}, {250, 'z', true}, {999, 'z', true}, {0, 0, false},  {500, 'a', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.subtype);
        DeviceTypeRecord r;
        FillDeviceType(KIND_DIGITAL_SENSOR, c.version, c.subtype, &r);
        EXPECT_EQ(r.subtype, c.subtype);
        EXPECT_EQ(r.updatable, 1);
        if (c.small)
            ExpectLoader(r, 0x8000, 0xF9FF, 0x1000, 3, 64, 9600, 0);
        else
            ExpectLoaderOfKind(r, KIND_DIGITAL_SENSOR);
    }
}

// Any kind number at or beyond the table end is read as KIND_UNKNOWN with the UNKNOWN row's
// values, but it keeps the version it was given.
TEST(KindCatalogue, KindOutsideTheTableReadsAsUnknown) {
    for (uint32_t kind : {18u, 19u, 255u, 100000u}) {
        SCOPED_TRACE(kind);
        DeviceTypeRecord r;
        FillDeviceType(kind, 202, 0, &r);
        EXPECT_EQ(r.kind, KIND_UNKNOWN);
        EXPECT_STREQ(r.name, "UNKNOWN");
        EXPECT_EQ(r.updatable, 0);
        EXPECT_EQ(r.version, 202u);
        EXPECT_EQ(r.restartWaitMs, 7000u);
    }
}

}  // namespace
