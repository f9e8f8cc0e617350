// The instrument settings engine: both step orders, the partial-result
// scheme, and a capture and restore for every kind it serves.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument_fixture.h"

namespace {

using itest::Bench;
using sim::Step;

// Not kAllSettings: that is the loggers' mask, which a test batched with this
// one may use.
constexpr InstInfoMask kEveryInstSetting = 0xFFFFFFFFu & ~kInfoNoSettingRead;

// An OS4 that also answers every other key the engine knows.
sim::Profile EveryKeyProfile() {
    // Starts from the full OS4 profile and gives each key the engine reads its own value, so a
    // field filled from the wrong key shows up in the checks.
    sim::Profile p = sim::Os4FullProfile();
    p.values = {{"lang", "2"},     {"sn", "SN-1"},      {"contr", "6"},       {"config", "77"},    {"fvals", "f 1"},
                {"uvals", "u 2"},  {"units", "3"},      {"adc", "50.98"},     {"sample", "s 4"},   {"int", "60"},
                {"adccal", "c 5"}, {"wtoffset", "w 6"}, {"wtfactory", "w 7"}, {"p1offset", "p 8"}, {"sys", "y 9"},
                {"auto", "a 10"},  {"build", "b 11"},   {"i", "NAME12"},      {"adc15", "d 13"},   {"adc30", "d 14"},
                {"cal 0", "k0"},   {"cal 1", "k1"},     {"loc", "Bay 15"},    {"x", "x 16"},       {"ext", "e 17"},
                {"tadj", "t 18"},  {"hadj", "h 19"},    {"tau", "20"},        {"sensor", "0"}};
    return p;
}

// The command word of each command ("get -cal 1" -> "get -cal"), with
// immediate repeats (the retries of one read) folded.
std::vector<std::string> Words(const std::vector<std::string>& commands) {
    // Keeps the text up to the second space, so "get -cal 1" becomes "get -cal" while "get -sn"
    // stays whole. It then drops a word equal to the one kept just before. Example: "get -cal 0",
    // "get -cal 1", "get -loc" gives "get -cal", "get -loc". The same word separated by other
    // words is kept twice.
    std::vector<std::string> out;
    for (const std::string& c : commands) {
        const size_t first = c.find(' ');
        const size_t second = first == std::string::npos ? std::string::npos : c.find(' ', first + 1);
        std::string w = c.substr(0, second);
        if (out.empty() || out.back() != w) out.push_back(w);
    }
    return out;
}

// Each test starts connected to an OS4 that answers every key. scripts() replaces all scripted
// replies, then clears the command log so only the next call's traffic is seen.
struct Engine : ::testing::Test {
    Engine() : b(std::make_shared<sim::Os4Instrument>(EveryKeyProfile())) {}
    void SetUp() override { b.connectQuiet(); }
    void scripts(const std::map<std::string, std::vector<Step>>& s) {
        b.withInst([&](auto& i) {
            i.clearScripts();
            for (const auto& [k, steps] : s) i.script(k, steps, true);
            return 0;
        });
        b.sim.clearLog();
    }
    Bench<sim::Os4Instrument> b;
};

// The command words must come in exactly this order. "get -units" is read twice, once for units as
// a number and once for kvUnits as text, and both hold 3. cal[2] stays empty because the profile
// answers only cal 0 and cal 1, so the calibration list ends at the first failed read.
TEST_F(Engine, ReadOrderBeginsLangThenSerialNumber) {
    ASSERT_EQ(GetInstInfo(&b.vp, kEveryInstSetting), 1);
    const std::vector<std::string> expected = {
        "get -lang",      "get -sn",       "get -contr",  "get -config", "get -fvals",  "get -uvals",
        "get -units",     "get -adc",      "get -sample", "get -int",    "get -adccal", "get -wtoffset",
        "get -wtfactory", "get -p1offset", "get -sys",    "get -auto",   "get -build",  "get -units",
        "get -i",         "get -adc15",    "get -adc30",  "get -cal",    "get -loc",    "get -x",
        "get -ext",       "get -eqn",      "get -user",   "get -tadj",   "get -hadj",   "get -tau"};
    EXPECT_EQ(Words(b.sim.commands()), expected);
    const InstrumentSettings& s = b.vp.instSettings;
    EXPECT_EQ(s.mask, kEveryInstSetting);
    EXPECT_EQ(s.lang, 2);
    EXPECT_STREQ(s.sn, "SN-1");
    EXPECT_EQ(s.contr, 6);
    EXPECT_STREQ(s.config, "77");
    EXPECT_EQ(s.units, 3);
    EXPECT_STREQ(s.kvUnits, "3");
    EXPECT_STREQ(s.adc, "50.98");
    EXPECT_EQ(s.intValue, 60);
    EXPECT_STREQ(s.autosec, "a 10");
    EXPECT_STREQ(s.vornBuild, "b 11");
    EXPECT_STREQ(s.name, "NAME12");
    EXPECT_STREQ(s.cal[0], "k0");
    EXPECT_STREQ(s.cal[1], "k1");
    EXPECT_STREQ(s.cal[2], "");
    EXPECT_STREQ(s.location, "Bay 15");
    EXPECT_STREQ(s.chai, "x 16");
    EXPECT_STREQ(s.ext, "e 17");
    EXPECT_STREQ(s.tadj, "t 18");
    EXPECT_STREQ(s.hadj, "h 19");
    EXPECT_EQ(s.tau, 20);
    EXPECT_EQ(b.vp.eqnRecords.count, 3);
    EXPECT_EQ(b.vp.userRecords.count, 3);
}

// Writes with all 32 bits, including bits that have no setting. The order differs from the read:
// sn comes before lang, fvals before config, and tau before hadj. int was read above but is never
// written.
TEST_F(Engine, WriteOrderBeginsSerialNumberThenLang) {
    ASSERT_EQ(GetInstInfo(&b.vp, kEveryInstSetting), 1);
    b.withInst([](auto& i) {
        i.eqn.clear();
        i.user.clear();
        return 0;
    });
    b.sim.clearLog();
    ASSERT_EQ(SetInstInfo(&b.vp, 0xFFFFFFFFu), 1);
    const std::vector<std::string> expected = {
        "set -sn",       "set -lang",  "set -contr",  "set -fvals",  "set -config",   "set -uvals",
        "set -units",    "set -adc",   "set -sample", "set -adccal", "set -wtoffset", "set -wtfactory",
        "set -p1offset", "set -sys",   "set -auto",   "set -build",  "set -units",    "set -i",
        "set -adc15",    "set -adc30", "set -cal",    "set -loc",    "set -x",        "set -ext",
        "set -eqn",      "set -user",  "set -tadj",   "set -tau",    "set -hadj"};
    EXPECT_EQ(Words(b.sim.commands()), expected);
    EXPECT_EQ(b.sim.count("set -units 3"), 2u);  // the number, then the text
    EXPECT_EQ(b.sim.count("set -cal 0 k0"), 1u);
    EXPECT_EQ(b.sim.count("set -cal 1 k1"), 1u);
    // cal[2] is empty, so the calibration writes stop after entries 0 and 1.
    EXPECT_EQ(b.sim.countPrefix("set -cal 2"), 0u);
    EXPECT_EQ(b.sim.countPrefix("set -int"), 0u);
    const std::string log = b.logText();
    EXPECT_NE(log.find("SetInstInfo set device serial number to \"SN-1\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set device language to \"2\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set device units to \"3\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set autosec to \"a 10\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set vornBuild to \"b 11\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set cal 1 to \"k1\" ("), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo set tau to \"20\" ("), std::string::npos);
}

// Each row gives a mask, the scripted replies, the expected result, the bits left in
// instSettings.mask, commands that must not be sent, and the names notKept must hold.
TEST_F(Engine, ReadResultTable) {
    struct Case {
        const char* what;
        InstInfoMask mask;
        std::map<std::string, std::vector<Step>> scripts;
        StatusCode result;
        InstInfoMask read;
        std::vector<std::string> notSent;
        std::string notKept = "";
    };
    // This body is the failing reply that every failed read in the table uses.
    const Step error = Step::body("Error");
    // How to read the rows: a failed last step alone returns that step's own error. The same
    // failure with INFO_TYPE also asked gives ERR_PARTIAL, as does a failure in the middle. An
    // echoed command stops the run at once with ERR_ECHO, even after an earlier failure, so later
    // keys are never sent. A failed sample read is neither counted nor reported.
    const Case cases[] = {
        {"all read", INFO_SN | INFO_CONFIG, {}, 1, INFO_SN | INFO_CONFIG, {}},
        {"sample never counts",
         INFO_SN | INFO_SAMPLE | INFO_CONFIG,
         {{"get -sample", {error}}},
         1,
         INFO_SN | INFO_CONFIG,
         {}},
        {"last fails alone", INFO_SN | INFO_TADJ, {{"get -tadj", {error}}}, ERR_UNEXPECTED_REPLY, INFO_SN, {}},
        {"last fails, a bit without setting left",
         INFO_SN | INFO_TADJ | INFO_TYPE,
         {{"get -tadj", {error}}},
         ERR_PARTIAL,
         INFO_SN,
         {}},
        {"middle fails",
         INFO_SN | INFO_CONFIG | INFO_TADJ,
         {{"get -config", {error}}},
         ERR_PARTIAL,
         INFO_SN | INFO_TADJ,
         {}},
        {"echo stops the run",
         INFO_SN | INFO_CONFIG | INFO_TADJ,
         {{"get -config", {Step::raw("get -config\r\n>")}}},
         ERR_ECHO,
         INFO_SN,
         {"get -tadj"}},
        {"echo after a failure still wins",
         INFO_LANG | INFO_SN | INFO_CONFIG | INFO_TADJ,
         {{"get -lang", {error}}, {"get -config", {Step::raw("get -config\r\n>")}}},
         ERR_ECHO,
         INFO_SN,
         {"get -tadj"}},
        {"only a bit without setting", INFO_TYPE, {}, 1, 0, {"get -sn"}},
        {"hadj unread: no tau, still 1", INFO_HADJ, {{"get -hadj", {error}}}, 1, 0, {"get -tau"}},
        {"tau unread: hadj counts", INFO_HADJ, {{"get -tau", {error}}}, 1, INFO_HADJ, {}},
        {"no calibration entry", INFO_CAL, {{"get -cal 0", {error}}}, ERR_UNEXPECTED_REPLY, 0, {"get -cal 1"}},
        {"number wider than the field",
         INFO_LANG,
         {{"get -lang", {Step::body("2147483648")}}},
         ERR_UNEXPECTED_REPLY,
         0,
         {}},
        {"unconfirmed records",
         INFO_EQN | INFO_TADJ,
         {{"get -eqn 1", {error}}},
         ERR_PARTIAL,
         INFO_EQN | INFO_TADJ,
         {},
         "eqn"},
        // The instrument answered, but the value could not be sent back: a
        // setting not kept, named, wherever it falls, not a failed read.
        {"control character in the last value",
         INFO_SN | INFO_TADJ,
         {{"get -tadj", {Step::body("t\t18")}}},
         ERR_PARTIAL,
         INFO_SN,
         {},
         "tadj"},
        {"control character in the middle",
         INFO_SN | INFO_CONFIG | INFO_TADJ,
         {{"get -config", {Step::body("7\x7f")}}},
         ERR_PARTIAL,
         INFO_SN | INFO_TADJ,
         {},
         "config"},
        {"control character in calibration entry 0",
         INFO_CAL,
         {{"get -cal 0", {Step::body("k\t0")}}},
         ERR_PARTIAL,
         0,
         {"get -cal 1"},
         "cal"},
        {"control character in a later calibration entry",
         INFO_CAL,
         {{"get -cal 1", {Step::body("k\x01")}}},
         1,
         INFO_CAL,
         {"get -cal 2"},
         "cal"},
        {"control character in hadj", INFO_HADJ, {{"get -hadj", {Step::body("h\t19")}}}, 1, 0, {"get -tau"}, "hadj"},
        {"control character in sample", INFO_SAMPLE, {{"get -sample", {Step::body("s\t4")}}}, 1, 0, {}, "sample"},
    };
    // Further rules in the rows: hadj and tau share INFO_HADJ. A failed hadj read skips tau and
    // leaves the bit clear but still returns 1, while a failed tau read keeps the bit.
    // "2147483648" is one past INT32_MAX and fails the lang read. A control character in a value
    // gives a set bit plus a notKept name, or a clear bit when it is in calibration entry 0.
    for (const auto& c : cases) {
        scripts(c.scripts);
        b.vp.instSettings = InstrumentSettings{};
        // 41 is a marker: a row that does not read lang must leave it in place, which the check at
        // the end of the loop confirms.
        b.vp.instSettings.lang = 41;
        b.vp.notKept.clear();
        EXPECT_EQ(GetInstInfo(&b.vp, c.mask), c.result) << c.what;
        EXPECT_EQ(b.vp.instSettings.mask, c.read) << c.what;
        // notKept names each setting whose value was read but could not be sent back, so it is
        // cleared before every row.
        EXPECT_EQ(b.vp.notKept, c.notKept) << c.what;
        for (const std::string& n : c.notSent) EXPECT_EQ(b.sim.countPrefix(n), 0u) << c.what << ": " << n;
        if (!(c.read & INFO_LANG)) {
            EXPECT_EQ(b.vp.instSettings.lang, 41) << c.what << ": failed read changed it";
        }
    }
    // A zero mask returns 0 and logs that non-zero flags are needed.
    EXPECT_EQ(GetInstInfo(&b.vp, 0), 0);
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetInstInfo should be called with non-zero flags"), std::string::npos);
    EXPECT_NE(log.find("GetInstInfo could not collect all settings"), std::string::npos);
}

// A reply with only two prompts and no value line fails the read, and the earlier "keep" text
// stays in config.
TEST_F(Engine, FailedReadLeavesTheFieldAsItWas) {
    scripts({{"get -config", {Step::raw("\r\n>\r\n>")}}});
    std::strcpy(b.vp.instSettings.config, "keep");
    EXPECT_EQ(GetInstInfo(&b.vp, INFO_CONFIG), ERR_UNEXPECTED_REPLY);
    EXPECT_STREQ(b.vp.instSettings.config, "keep");
}

// With cal 2 added, the read gets entries 0 to 2, fails on 3 and stops, so entry 4 is never asked
// for. Entries past the last read, such as entry 5 holding "stale", end up empty rather than
// keeping old text.
TEST_F(Engine, CalibrationListEndsAtTheFirstFailedRead) {
    b.withInst([](auto& i) { return i.profile.values["cal 2"] = "k2"; });
    b.sim.clearLog();
    std::strcpy(b.vp.instSettings.cal[5], "stale");
    ASSERT_EQ(GetInstInfo(&b.vp, INFO_CAL), 1);
    EXPECT_STREQ(b.vp.instSettings.cal[2], "k2");
    EXPECT_STREQ(b.vp.instSettings.cal[3], "");
    EXPECT_STREQ(b.vp.instSettings.cal[5], "") << "behind the last read: never read, never written back";
    EXPECT_EQ(b.vp.instSettings.mask, INFO_CAL);
    EXPECT_EQ(b.sim.countPrefix("get -cal 4"), 0u);
}

// Rows give a mask, the scripted replies, the expected result, commands that must go out exactly
// once, and prefixes that must not go out.
TEST_F(Engine, WriteResultTable) {
    struct Case {
        const char* what;
        InstInfoMask mask;
        std::map<std::string, std::vector<Step>> scripts;
        StatusCode result;
        std::vector<std::string> sent;
        std::vector<std::string> notSent;
    };
    const Step refuse = Step::body("?");
    // A refusal does not stop later steps: cal 1 is sent after cal 0 is refused, and hadj and tau
    // are each sent when the other is refused. A refused serial number has its own code, or
    // ERR_PARTIAL when other bits follow. The capitals row checks no send count, while the
    // mixed-case rows expect exactly one send.
    const Case cases[] = {
        {"refused serial number alone", INFO_SN, {{"set -sn *", {refuse}}}, ERR_SETTING_REFUSED, {}, {}},
        {"refused serial number, more follows",
         INFO_SN | INFO_CONFIG,
         {{"set -sn *", {refuse}}},
         ERR_PARTIAL,
         {"set -config 77"},
         {}},
        {"echo stops the run",
         INFO_SN | INFO_CONFIG | INFO_TADJ,
         {{"set -config *", {Step::raw("set -config 77\r\r\n>")}}},
         ERR_ECHO,
         {"set -sn SN-1"},
         {"set -tadj"}},
        {"only bits without setting", INFO_TYPE | INFO_INT | 0x10000u | 0x400000u, {}, 1, {}, {"set -"}},
        {"calibration entry refused", INFO_CAL, {{"set -cal 0 *", {refuse}}}, ERR_REFUSED, {"set -cal 1 k1"}, {}},
        {"tau refused, hadj still sent", INFO_HADJ, {{"set -tau *", {refuse}}}, ERR_REFUSED, {"set -hadj h 19"}, {}},
        {"hadj refused", INFO_HADJ, {{"set -hadj *", {refuse}}}, ERR_REFUSED, {"set -tau 20"}, {}},
        {"refused in capitals (tried again, as every refusal)",
         INFO_CONFIG,
         {{"set -config *", {Step::body("ERROR")}}},
         ERR_REFUSED,
         {},
         {}},
        {"the refusal word in mixed case",
         INFO_CONFIG,
         {{"set -config *", {Step::body("Error")}}},
         ERR_REFUSED,
         {"set -config 77"},
         {}},
        {"serial number refused in mixed case",
         INFO_SN,
         {{"set -sn *", {Step::body("Error")}}},
         ERR_SETTING_REFUSED,
         {"set -sn SN-1"},
         {}},
        {"no OK and no refusal: done",
         INFO_CONFIG,
         {{"set -config *", {Step::body("fine")}}},
         1,
         {"set -config 77"},
         {}},
    };
    // One read fills every setting except the eqn and user records, so each row writes known
    // values such as config "77" and sn "SN-1".
    ASSERT_EQ(GetInstInfo(&b.vp, kEveryInstSetting & ~(INFO_EQN | INFO_USER)), 1);
    for (const auto& c : cases) {
        scripts(c.scripts);
        EXPECT_EQ(SetInstInfo(&b.vp, c.mask), c.result) << c.what;
        for (const std::string& n : c.sent) EXPECT_EQ(b.sim.count(n), 1u) << c.what << ": " << n;
        for (const std::string& n : c.notSent) EXPECT_EQ(b.sim.countPrefix(n), 0u) << c.what << ": " << n;
    }
    // A zero mask returns 0 and logs that non-zero flags are needed.
    EXPECT_EQ(SetInstInfo(&b.vp, 0), 0);
    const std::string log = b.logText();
    EXPECT_NE(log.find("SetInstInfo should be called with non-zero flags"), std::string::npos);
    EXPECT_NE(log.find("SetInstInfo could not restore all settings"), std::string::npos);
}

// A reply that is neither OK nor a refusal counts as done, but the per-setting log line is
// missing, so that line marks only an OK reply.
TEST_F(Engine, SetWithoutOkCountsAsDoneWithoutItsLogLine) {
    std::strcpy(b.vp.instSettings.config, "88");
    scripts({{"set -config *", {Step::raw("\r\ndone\r\n>")}}});
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_CONFIG), 1);
    EXPECT_EQ(b.sim.count("set -config 88"), 1u);
    EXPECT_EQ(b.logText().find("SetInstInfo set config to"), std::string::npos);
}

// a, b and c are sent; cal[3] is empty, so cal[4] is never reached, which makes three sends. With
// cal[0] empty, nothing goes out and the result is still 1.
TEST_F(Engine, CalibrationWriteStopsAtTheFirstEmptyEntry) {
    InstrumentSettings& s = b.vp.instSettings;
    std::strcpy(s.cal[0], "a");
    std::strcpy(s.cal[1], "b");
    std::strcpy(s.cal[2], "c");
    std::strcpy(s.cal[4], "after the gap");
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_CAL), 1);
    EXPECT_EQ(b.sim.countPrefix("set -cal "), 3u);
    // An empty first entry sends nothing.
    b.sim.clearLog();
    s.cal[0][0] = '\0';
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_CAL), 1);
    EXPECT_EQ(b.sim.countPrefix("set -cal "), 0u);
}

// config holds a carriage return followed by more command text. It is refused with ERR_VALUE
// before anything is written, so none of that text reaches the instrument. Mixed with plain
// values, the others still go out and the result is ERR_PARTIAL. A tab in cal 0 stops every
// calibration send.
TEST_F(Engine, ValueWithAControlCharacterIsNeverSent) {
    InstrumentSettings& s = b.vp.instSettings;
    std::strcpy(s.config, "12\rset -sn FORGED");
    std::strcpy(s.sn, "SN-OK");
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_CONFIG), ERR_VALUE);
    EXPECT_EQ(b.sim.countPrefix("set -"), 0u);
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_SN | INFO_CONFIG | INFO_TADJ), ERR_PARTIAL);
    EXPECT_EQ(b.sim.count("set -sn SN-OK"), 1u);
    EXPECT_EQ(b.sim.countPrefix("set -config"), 0u);
    EXPECT_EQ(b.sim.countPrefix("set -sn FORGED"), 0u);
    std::strcpy(s.cal[0], "tab\tinside");
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_CAL), ERR_VALUE);
    EXPECT_EQ(b.sim.countPrefix("set -cal"), 0u);
}

TEST_F(Engine, NumbersGoOutAtTheirFullWidthWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The returned string is copied because a later setlocale call may overwrite it.
    const std::string saved = old ? old : "C";
    // A German locale is tried first, falling back to C.UTF-8. INT32_MIN and INT32_MAX must still
    // go out as plain full-width digits, and the locale is put back right after the call.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
    InstrumentSettings& s = b.vp.instSettings;
    s.lang = INT32_MIN;
    s.contr = INT32_MAX;
    s.units = -7;
    EXPECT_EQ(SetInstInfo(&b.vp, INFO_LANG | INFO_CONTR | INFO_UNITS), 1);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(b.sim.commands(),
              (std::vector<std::string>{"set -lang -2147483648", "set -contr 2147483647", "set -units -7"}));
    EXPECT_NE(b.logText().find("SetInstInfo set device language to \"-2147483648\" ("), std::string::npos);
}

// Capture with the kind's mask, blank the simulated instrument, restore:
// every captured key is back.
TEST(InstInfoKinds, CaptureAndRestoreEveryServedKind) {
    // Each row connects to a kind, reads with that kind's mask and must get exactly that mask
    // back. The listed keys are then emptied in the simulated instrument, and a restore with the
    // captured mask must bring each one back. The second QZ40 row is tested at version 1.99 with a
    // smaller mask.
    struct Case {
        sim::Profile profile;
        uint8_t kind;
        InstInfoMask mask;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {sim::OliteProfile(), KIND_OLITE, 0x4000007A, {"sn", "lang", "contr", "fvals", "uvals", "hadj", "tau"}},
        {sim::QtProfile(), KIND_QT, 0x100192, {"sn", "contr", "units", "adc", "sample"}},
        {sim::Qz40Profile(), KIND_QZ40, 0x7000C12, {"adccal", "loc", "x", "ext", "sn", "contr", "config"}},
        {sim::Qz40Profile("QZ40 1.99"), KIND_QZ40, 0x7000400, {"adccal", "loc", "x", "ext"}},
        {sim::QzProfile(), KIND_QZ, 0xB2, {"sn", "contr", "fvals", "units"}},
        {sim::KrigProfile(),
         KIND_KRIG,
         0x80027402,
         {"sn", "adccal", "wtoffset", "wtfactory", "p1offset", "auto", "sys"}},
        {sim::R7kProfile(), KIND_R7K, 0xC00, {"adccal", "config"}},
        {sim::QcdKindProfile(), KIND_QCD, 0x3, {"i", "sn"}},
        {sim::KvProfile(),
         KIND_KV,
         0xAC0013,
         {"i", "sn", "contr", "adc15", "adc30", "units", "cal 0", "cal 1", "cal 2"}},
        {sim::KsaKindProfile(), KIND_KSA, 0x802, {"sn", "config"}},
        {sim::Vt6cProfile(), KIND_VT6C, 0x802, {"sn", "config"}},
    };
    for (const auto& c : cases) {
        Bench<sim::KindInstrument> b(std::make_shared<sim::KindInstrument>(c.profile));
        ASSERT_EQ(b.connect(), 1) << c.profile.name;
        EXPECT_EQ(b.vp.kind, c.kind) << c.profile.name;
        ASSERT_EQ(GetInstInfo(&b.vp, c.mask), 1) << c.profile.name;
        EXPECT_EQ(b.vp.instSettings.mask, c.mask) << c.profile.name;
        // The instrument's values at capture time are what the restore is checked against.
        const auto before = b.withInst([](auto& i) { return i.profile.values; });
        b.withInst([&](auto& i) {
            for (const std::string& k : c.keys) i.profile.values[k] = "";
            return 0;
        });
        ASSERT_EQ(SetInstInfo(&b.vp, b.vp.instSettings.mask), 1) << c.profile.name;
        const auto after = b.withInst([](auto& i) { return i.profile.values; });
        for (const std::string& k : c.keys) EXPECT_EQ(after.at(k), before.at(k)) << c.profile.name << " " << k;
    }
}

// A value no restore could send, also in the last step of a kind's
// capture: the capture stands and the value is named for the question
// before the erase. Only a capture that holds nothing fails.
TEST(InstInfoKinds, AValueTheRestoreCouldNotSendIsNamedNotAFailedCapture) {
    // VPSaveInfo returns 1 and writes the file when something can be kept. It names the dropped
    // setting in notKept and leaves its key out of the file. When every value holds a control
    // character, it returns ERR_PARTIAL, names them all comma-separated, and writes no file.
    struct Case {
        const char* what;
        sim::Profile profile;
        std::map<std::string, std::string> values;
        StatusCode saved;
        std::string notKept;
        std::string absent;  // a key the file must not hold
    };
    const Case cases[] = {
        {"KV, calibration entry 0", sim::KvProfile(), {{"cal 0", "k\t0"}}, 1, "cal", "cal00="},
        {"KSA, config", sim::KsaKindProfile(), {{"config", "12\x7f"}}, 1, "config", "config="},
        {"VT6C, config", sim::Vt6cProfile(), {{"config", "1\t2"}}, 1, "config", "config="},
        {"KSA, nothing that can be kept",
         sim::KsaKindProfile(),
         {{"sn", "K\tS"}, {"config", "1\t2"}},
         ERR_PARTIAL,
         "sn, config",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench<sim::KindInstrument> b(std::make_shared<sim::KindInstrument>(c.profile));
        ASSERT_EQ(b.connect(), 1);
        b.withInst([&](auto& i) {
            for (const auto& [k, v] : c.values) i.profile.values[k] = v;
            return 0;
        });
        const std::string path = b.dir.file("kind.settings.txt");
        EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), c.saved);
        EXPECT_EQ(b.vp.notKept, c.notKept);
        if (c.saved > 0) {
            const std::string text = itest::Slurp(path);
            EXPECT_NE(text.find("sn=\""), std::string::npos) << "the rest is kept";
            EXPECT_EQ(text.find(c.absent), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

}  // namespace

namespace {

// One bit covers hadj and tau. When one of them cannot be read, the restore
// leaves the instrument's value of it alone, from memory and from the file.
TEST(OliteHadjHalves, OnlyWhatWasReadIsWrittenBack) {
    // Each case makes one half's read fail during the save. hadjParts then holds HADJ_PART_HADJ
    // when only hadj was read, or 0 when hadj failed and tau was never asked for.
    struct Case {
        const char* failing;
        uint8_t parts;
        const char* notSent;
        const char* unchanged;
    };
    const Case cases[] = {
        {"get -tau", HADJ_PART_HADJ, "set -tau", "tau"},
        {"get -hadj", 0, "set -hadj", "hadj"},
    };
    for (const Case& c : cases) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(c.failing) + (fromFile ? " from the file" : " from memory"));
            Bench<sim::KindInstrument> b(std::make_shared<sim::KindInstrument>(sim::OliteProfile()));
            ASSERT_EQ(b.connect(), 1);
            b.withInst([&](auto& i) {
                i.script(c.failing, {Step::body("Error")}, true);
                return 0;
            });
            const std::string path = b.dir.file("OLITE.settings.txt");
            ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
            EXPECT_EQ(b.vp.instSettings.hadjParts, c.parts);
            // The instrument's own values since: what a restore must keep.
            b.withInst([&](auto& i) {
                i.clearScripts();
                i.profile.values["tau"] = "33";
                i.profile.values["hadj"] = "0.75";
                i.profile.values["sn"] = "";
                return 0;
            });
            b.sim.clearLog();
            std::unique_ptr<Vorn_protocol> fresh;
            Vorn_protocol* restorer = &b.vp;
            // The first connection is dropped without logout and a fresh object connects, so the
            // restore can work only from the file and not from settings held in memory.
            if (fromFile) {
                VPDisconnect(&b.vp, 0);
                fresh = std::make_unique<Vorn_protocol>(&b.log);
                DeviceTypeRecord type{};
                ASSERT_EQ(VPConnect(fresh.get(), b.sim.path().c_str(), 2, 3, &type), 1);
                b.sim.clearLog();
                restorer = fresh.get();
            }
            EXPECT_EQ(VPRestoreInfo(restorer, path.c_str(), nullptr), 1);
            EXPECT_EQ(b.sim.countPrefix(c.notSent), 0u);
            const auto after = b.withInst([](auto& i) { return i.profile.values; });
            // The half that was not read keeps the instrument's newer value, and sn must come back
            // from the capture.
            EXPECT_EQ(after.at(c.unchanged), std::string(c.unchanged) == "tau" ? "33" : "0.75");
            EXPECT_EQ(after.at("sn"), "OL-1001") << "the rest is back";
            if (c.parts & HADJ_PART_HADJ) {
                // When hadj was read, the captured 0.25 must replace the newer 0.75.
                EXPECT_EQ(after.at("hadj"), "0.25");
            }
            if (fresh) VPDisconnect(fresh.get(), 0);
        }
    }
}

}  // namespace
