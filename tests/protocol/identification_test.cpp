/*
 * Tests the identification code at two levels. First, pure helpers get literal input:
 * UpdateCapabilities maps model, firmware flag and version to a capability mask and memory size,
 * and ModelFromWord maps a word to a model code. ClassifyVerReply sorts one "get -ver" reply, and
 * ReadShowReport parses an old-firmware "show" report into a SettingsRecord. Second, VerCommand
 * and ParseShowCommand run over the simulator, with checks on the settings they leave and on how
 * many times each command was sent.
 */
#include "protocol/identification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "protocol_fixture.h"

namespace {

using ptest::Connected;
using sim::Step;

// --- capability table ---

struct CapCase {
    // Input settings, followed by the capability mask and memory size expected from them.
    uint8_t model;
    uint8_t newFirmware;
    int32_t version;
    uint32_t capabilities;
    int32_t memory;
};

// Capabilities start as all ones and memory at -5, so each case proves both values are
// overwritten. In the table, the QR50 mask steps up at versions 105, 108, 112, 114, 118, 119, 200
// and 202. MODEL_UNKNOWN, the other listed codes and the unlisted code 200 all give 0x1005 with
// memory 0.
TEST(UpdateCapabilities, ThresholdsByModel) {
    const CapCase cases[] = {
        {MODEL_QR5, 1, 100, 0x371F, 3384},      {MODEL_QR5, 0, 100, 0x331C, 3384},
        {MODEL_QR50, 1, 104, 0x7737, 36864},    {MODEL_QR50, 1, 105, 0x77B7, 36864},
        {MODEL_QR50, 1, 107, 0x77B7, 36864},    {MODEL_QR50, 1, 108, 0x77F7, 36864},
        {MODEL_QR50, 1, 111, 0x77F7, 36864},    {MODEL_QR50, 1, 112, 0xFFF7, 36864},
        {MODEL_QR50, 1, 113, 0xFFF7, 36864},    {MODEL_QR50, 1, 114, 0x7FFF7, 36864},
        {MODEL_QR50, 1, 117, 0x7FFF7, 36864},   {MODEL_QR50, 1, 118, 0xC7FFF7, 36864},
        {MODEL_QR50, 1, 119, 0xE7FFF7, 36864},  {MODEL_QR50, 1, 199, 0xE7FFF7, 36864},
        {MODEL_QR50, 1, 200, 0x1E7FFF7, 36864}, {MODEL_QR50, 1, 201, 0x1E7FFF7, 36864},
        {MODEL_QR50, 1, 202, 0x5E7FFF7, 36864}, {MODEL_VS, 1, 104, 0x4503, 28672},
        {MODEL_VS, 1, 105, 0x4583, 28672},      {MODEL_VS, 1, 108, 0x4583, 28672},
        {MODEL_VS, 1, 109, 0x24583, 28672},     {MODEL_QR5B, 1, 203, 0x74BE, 3348},
        {MODEL_QR5B, 1, 204, 0x474BE, 3348},    {MODEL_QCD, 1, 300, 0x3007, 0},
        {MODEL_SOLQ5_CAL, 1, 300, 0x10026, 0},  {MODEL_KV, 1, 300, 0x1D3083, 5000},
        {MODEL_UNKNOWN, 1, 300, 0x1005, 0},     {MODEL_UNKNOWN_LOGGER, 1, 300, 0x1005, 0},
        {MODEL_CV, 1, 300, 0x1005, 0},          {MODEL_GENERIC, 1, 300, 0x1005, 0},
        {MODEL_END, 1, 300, 0x1005, 0},         {200, 1, 300, 0x1005, 0},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " v" << c.version);
        SOLQ5_Protocol p(nullptr);
        p.settings.modelCode = c.model;
        p.settings.newFirmware = c.newFirmware;
        p.settings.version = c.version;
        p.settings.capabilities = 0xFFFFFFFF;
        p.settings.memorySize = -5;
        UpdateCapabilities(&p);
        EXPECT_EQ(p.settings.capabilities, c.capabilities);
        EXPECT_EQ(p.settings.memorySize, c.memory);
    }
}

// Only a whole-word match counts, in any letter case. "QR500", a longer repeat and the empty
// string all give MODEL_UNKNOWN. kModelNames is indexed by model code up to MODEL_END.
TEST(ModelFromWord, ExactAndCaseInsensitive) {
    EXPECT_EQ(ModelFromWord("QR50"), MODEL_QR50);
    EXPECT_EQ(ModelFromWord("qr5b"), MODEL_QR5B);
    EXPECT_EQ(ModelFromWord("Solq5_cal"), MODEL_SOLQ5_CAL);
    EXPECT_EQ(ModelFromWord("QR500"), MODEL_UNKNOWN);
    EXPECT_EQ(ModelFromWord("OS4"), MODEL_UNKNOWN);
    EXPECT_EQ(ModelFromWord("QR50QR50QR50QR50QR50"), MODEL_UNKNOWN);
    EXPECT_EQ(ModelFromWord(""), MODEL_UNKNOWN);
    EXPECT_STREQ(kModelNames[MODEL_QCD], "SOLQ5 Comm Dev");
    EXPECT_STREQ(kModelNames[MODEL_END], "END of List");
}

// --- one reply, as VerCommand reads it ---

TEST(ClassifyVerReply, EachForm) {
    struct Case {
        const char* reply;
        VerReply kind;
        const char* text;
        int32_t version;
    };
    // The version is major × 100 plus a two-digit minor, so "2.02" gives 202 and "1.1" gives 110.
    // Each of these gets its own kind: no line end before the prompt; an unreadable, negative or
    // oversized number; "+BSL" or "+ok"; another '+' reply; and '$'.
    const Case cases[] = {
        {"\rQR50 2.02\r>", VerReply::Identified, "QR50 2.02", 202},
        {"\r\nOS4 2.02\r\n>", VerReply::Identified, "OS4 2.02", 202},
        {"\r\rXYZ 1.1\r>", VerReply::Identified, "XYZ 1.1", 110},
        {"QR50 2.02>", VerReply::NoLineEnd, "", 0},
        {"\rQR50 2.\r>", VerReply::Unreadable, "", 0},
        {"\rQR50 -1.00\r>", VerReply::Unreadable, "", 0},
        {"\rQR50 99999999999.00\r>", VerReply::Unreadable, "", 0},
        {"\r+BSL>", VerReply::LoaderActive, "", 0},
        {"+ok>", VerReply::LoaderActive, "", 0},
        {"+o>", VerReply::PlusOther, "", 0},
        {"\rx+y>", VerReply::PlusOther, "", 0},
        {"$>", VerReply::LoaderWaiting, "", 0},
        {"\rhello\r>", VerReply::Other, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        VersionLine line;
        EXPECT_EQ(ClassifyVerReply(c.reply, std::strlen(c.reply), &line), c.kind);
        if (c.kind == VerReply::Identified) {
            EXPECT_STREQ(line.versionText, c.text);
            EXPECT_EQ(line.version, c.version);
        }
    }
}

// The version text keeps 20 characters, and the model is the first word.
TEST(ClassifyVerReply, VersionTextIsCutToTwentyCharacters) {
    const char reply[] = "\rQR50 2.02 and a long tail\r>";
    VersionLine line;
    EXPECT_EQ(ClassifyVerReply(reply, sizeof reply - 1, &line), VerReply::Identified);
    EXPECT_EQ(std::strlen(line.versionText), 20u);
    EXPECT_STREQ(line.model, "QR50");
}

// --- "show" reports ---

std::unique_ptr<char[]> Exact(const std::string& s) {
    // No terminator: ASan reports any read past the report.
    std::unique_ptr<char[]> p(new char[s.size() ? s.size() : 1]);
    // An empty string still gets a one-byte block, and nothing is copied into it.
    std::memcpy(p.get(), s.data(), s.size());
    return p;
}

// Every prefix of the report, from empty to whole, is parsed from an exact-size block, both with
// and without a name buffer. Only an out-of-bounds read would fail this test.
TEST(ReadShowReport, CutReportsNeverReadPastTheText) {
    const std::string full = "ID: OLDQR5\rVersion: 1.12\rRadio: 2\rWake: 15\rResets: 7";
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        std::string cut = full.substr(0, n);
        auto buf = Exact(cut);
        SettingsRecord s{};
        s.version = 120;
        uint32_t resets = 0;
        ShowReport info;
        ReadShowReport(buf.get(), cut.size(), &s, &resets, nullptr, &info);
        char name[9] = {};
        ReadShowReport(buf.get(), cut.size(), &s, &resets, name, &info);
    }
}

// errorSum adds a weight for each bad field: a bad Radio, Wake and Resets give 4 + 8 + 16 = 28,
// and an ID key with no value at the end gives 1. Version 1.09, Version "1.1" (sum 2) and a
// missing Version all give ERR_UNSUPPORTED.
TEST(ReadShowReport, KeysAndErrorSums) {
    struct Case {
        const char* report;
        StatusCode result;
        int errorSum;
    };
    const Case cases[] = {
        {"ID: OLDQR5\rVersion: 1.12\rRadio: 2\rWake: 15\rResets: 7", 0, 0},
        {"Version: 1.12", 0, 0},       // missing keys add nothing
        {"Version: 1.12\rID:", 0, 1},  // the key ends a cut report
        {"ID: OLDQR5\rVersion: 1.12\rRadio: x\rWake:\rResets: -", 0, 4 + 8 + 16},
        {"ID: A\rVersion: 1.09\rRadio: x", ERR_UNSUPPORTED, 0},
        {"ID: A\rVersion: 1.1\rRadio: 1", ERR_UNSUPPORTED, 2},  // two fields: not read
        {"ID: A\rRadio: 1", ERR_UNSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        SettingsRecord s{};
        uint32_t resets = 0;
        ShowReport info;
        EXPECT_EQ(ReadShowReport(c.report, std::strlen(c.report), &s, &resets, nullptr, &info), c.result);
        EXPECT_EQ(info.errorSum, c.errorSum);
    }
    // A good report fills the name, the version text and its value 112, rmode from Radio, interval
    // from Wake, and the reset count. A null info pointer is accepted.
    SettingsRecord s{};
    uint32_t resets = 0;
    const char* good = "ID: OLDQR5\rVersion: 1.12\rRadio: 2\rWake: 15\rResets: 7";
    ASSERT_EQ(ReadShowReport(good, std::strlen(good), &s, &resets, nullptr, nullptr), 0);
    EXPECT_STREQ(s.deviceName, "OLDQR5");
    EXPECT_STREQ(s.versionText, "1.12");
    EXPECT_EQ(s.version, 112);
    EXPECT_EQ(s.rmode, 2u);
    EXPECT_EQ(s.interval, 15);
    EXPECT_EQ(resets, 7u);
}

// With a name buffer only the ID is read: it is cut to 8 characters, the status is 1 and version
// stays 0. An ID made only of spaces gives ERR_UNEXPECTED_REPLY.
TEST(ReadShowReport, NameBufferReadsOnlyTheName) {
    char name[9] = "zzzzzzzz";
    SettingsRecord s{};
    const char* r1 = "ID: LONGERTHAN8\rVersion: 1.00";
    EXPECT_EQ(ReadShowReport(r1, std::strlen(r1), &s, nullptr, name, nullptr), 1);
    EXPECT_STREQ(name, "LONGERTH");
    EXPECT_EQ(s.version, 0) << "nothing else read";
    const char* r2 = "ID:   \r";
    EXPECT_EQ(ReadShowReport(r2, std::strlen(r2), &s, nullptr, name, nullptr), ERR_UNEXPECTED_REPLY);
}

// --- over the simulator ---

struct VerCase {
    const char* name;
    sim::Profile profile;
    StatusCode result;
    uint8_t model;
    const char* modelName;
    int32_t version;
    uint32_t capabilities;
};

// One "get -ver" is sent per profile. The model comes from the first word in any letter case, so
// "qr5b 2.04" gives MODEL_QR5B, version 204 and 0x474BE, matching the table's QR5B 204 row. Both
// framings identify alike, and versionText is the profile's string as sent.
TEST(VerCommand, IdentifiesEachProfile) {
    sim::Profile lower = sim::Qr50Profile();
    lower.version = "qr5b 2.04";
    sim::Profile unknown = sim::KsaProfile();
    unknown.version = "XYZ 1.00";
    const VerCase cases[] = {
        {"OS4 2.02", sim::Os4Profile(), 1, MODEL_UNKNOWN, "Unknown", 202, 0x1005},
        {"QR50 2.02", sim::Qr50Profile(), 1, MODEL_QR50, "Qr50", 202, 0x5E7FFF7},
        {"KSA in logger framing", sim::WithOtherFraming(sim::KsaProfile()), 1, MODEL_UNKNOWN, "Unknown", 100, 0x1005},
        {"QR50 in instrument framing", sim::WithOtherFraming(sim::Qr50Profile()), 1, MODEL_QR50, "Qr50", 202,
         0x5E7FFF7},
        {"lower-case qr5b 2.04", lower, 1, MODEL_QR5B, "Qr5b", 204, 0x474BE},
        {"unknown model", unknown, 1, MODEL_UNKNOWN, "Unknown", 100, 0x1005},
    };
    for (const VerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connected k(c.profile);
        ASSERT_TRUE(k.open());
        EXPECT_EQ(VerCommand(&k.proto, 1), c.result);
        EXPECT_EQ(k.proto.settings.modelCode, c.model);
        EXPECT_STREQ(k.proto.settings.modelName, c.modelName);
        EXPECT_EQ(k.proto.settings.version, c.version);
        EXPECT_EQ(k.proto.settings.newFirmware, 1);
        EXPECT_EQ(k.proto.settings.capabilities, c.capabilities);
        EXPECT_STREQ(k.proto.settings.versionText, c.profile.version.c_str());
        EXPECT_EQ(k.sim.count("get -ver"), 1u);
    }
}

// The old firmware refuses "get -ver" through two exchanges of three attempts, six writes in all.
// It is then set up as an old QR5 with the table's 0x331C and 3384. A zero skipShow adds one
// "show", which fills the name, version 112, interval, rmode and reset count.
TEST(VerCommand, OldFirmwareAfterTwoRefusals) {
    for (int skipShow : {0, 1}) {
        SCOPED_TRACE(skipShow);
        Connected k(sim::OldQr5Profile());
        ASSERT_TRUE(k.open());
        EXPECT_EQ(VerCommand(&k.proto, skipShow), 1);
        const SettingsRecord& s = k.proto.settings;
        EXPECT_EQ(s.modelCode, MODEL_QR5);
        EXPECT_EQ(s.newFirmware, 0);
        EXPECT_EQ(s.capabilities, 0x331Cu);
        EXPECT_EQ(s.memorySize, 3384);
        EXPECT_EQ(k.sim.count("get -ver"), 6u) << "two exchanges of three attempts";
        EXPECT_EQ(k.sim.count("show"), skipShow ? 0u : 1u);
        if (!skipShow) {
            EXPECT_STREQ(s.deviceName, "OLDQR5");
            EXPECT_EQ(s.version, 112);
            EXPECT_EQ(s.interval, 15);
            EXPECT_EQ(s.rmode, 2u);
            EXPECT_EQ(k.proto.resetCount, 7u);
        }
    }
}

// A model already set to old QR5 skips "get -ver" and reads "show" once. Version 1.09 gives
// ERR_UNSUPPORTED with no failure line in the log.
TEST(VerCommand, KnownOldFirmwareGoesStraightToShow) {
    sim::Profile old = sim::OldQr5Profile();
    old.showReport = "ID: OLDQR5\rVersion: 1.09\rRadio: 2";
    Connected k(old);
    ASSERT_TRUE(k.open());
    k.proto.settings.modelCode = MODEL_QR5;
    k.proto.settings.newFirmware = 0;
    EXPECT_EQ(VerCommand(&k.proto, 1), ERR_UNSUPPORTED);
    EXPECT_EQ(k.sim.count("get -ver"), 0u);
    EXPECT_EQ(k.sim.count("show"), 1u);
    EXPECT_EQ(k.logText().find("ParseShowCommand failed"), std::string::npos) << "-13 has no log line";
}

// A loader reply ends identification after one write, with no retries.
TEST(VerCommand, LoaderAnswersAtOnce) {
    for (const char* reply : {"+BSL>", "\r\r+ok>"}) {
        SCOPED_TRACE(reply);
        Connected k(sim::Os4Profile());
        ASSERT_TRUE(k.open());
        k.withInst([&](sim::TextInstrument& i) { i.script("get -ver", {Step::raw(reply)}, true); });
        EXPECT_EQ(VerCommand(&k.proto, 1), ERR_LOADER_ACTIVE);
        EXPECT_EQ(k.sim.count("get -ver"), 1u);
    }
}

// A failed identification clears what an earlier success had set.
TEST(VerCommand, FailureClearsAnEarlierIdentity) {
    Connected k(sim::Qr50Profile());
    ASSERT_TRUE(k.open());
    ASSERT_EQ(VerCommand(&k.proto, 1), 1);
    k.sim.setSilent(true);
    EXPECT_EQ(VerCommand(&k.proto, 1), ERR_NO_ANSWER);
    EXPECT_EQ(k.proto.settings.newFirmware, 0);
    EXPECT_EQ(k.proto.settings.modelCode, 0);
    EXPECT_EQ(k.proto.settings.version, 0);
    EXPECT_STREQ(k.proto.settings.versionText, "");
}

// A new-firmware QR50 gets ERR_VALUE without "show" being sent. For an old QR5, a name buffer
// receives only the name while deviceName stays empty; without a buffer, serialNumber is cleared
// and the fields are logged as name:text:radio:wake:resets. A report cut at "Wake:" gives
// ERR_UNEXPECTED_REPLY, leaves version and interval at -1 and rmode at 0, and logs the failure.
TEST(ParseShowCommand, OverTheSimulator) {
    {
        Connected k(sim::Qr50Profile());
        ASSERT_TRUE(k.open());
        ASSERT_EQ(VerCommand(&k.proto, 1), 1);
        EXPECT_EQ(ParseShowCommand(&k.proto, nullptr), ERR_VALUE);
        EXPECT_EQ(k.sim.count("show"), 0u);
    }
    {
        Connected k(sim::OldQr5Profile());
        ASSERT_TRUE(k.open());
        k.proto.settings.modelCode = MODEL_QR5;
        char name[9] = {};
        EXPECT_EQ(ParseShowCommand(&k.proto, name), 1);
        EXPECT_STREQ(name, "OLDQR5");
        EXPECT_STREQ(k.proto.settings.deviceName, "");
        k.proto.settings.serialNumber[0] = 'x';
        EXPECT_EQ(ParseShowCommand(&k.proto, nullptr), 1);
        EXPECT_STREQ(k.proto.settings.serialNumber, "");
        EXPECT_NE(k.logText().find("ParseShowCommand found OLDQR5:1.12:2:15:7"), std::string::npos);
    }
    {
        sim::Profile cut = sim::OldQr5Profile();
        cut.showReport = "ID: OLDQR5\rVersion: 1.12\rRadio: 2\rWake:";
        Connected k(cut);
        ASSERT_TRUE(k.open());
        k.proto.settings.modelCode = MODEL_QR5;
        EXPECT_EQ(ParseShowCommand(&k.proto, nullptr), ERR_UNEXPECTED_REPLY);
        EXPECT_EQ(k.proto.settings.version, -1);
        EXPECT_EQ(k.proto.settings.interval, -1);
        EXPECT_EQ(k.proto.settings.rmode, 0u);
        EXPECT_STREQ(k.proto.settings.deviceName, "");
        EXPECT_NE(k.logText().find("ParseShowCommand failed with errors"), std::string::npos);
    }
}

}  // namespace
