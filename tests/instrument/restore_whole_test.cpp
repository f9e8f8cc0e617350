// Every kind the simulator plays, updated as a run does it: capture, the
// unit comes back from its new firmware without its values, restore, the
// unit's files removed. Each value the kind captures is back, the restore
// is whole (not "partly done", so no file is kept for it) and no settings
// file is left: from memory, and in a later run that captured nothing,
// from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instrument/settings/fixture.h"
#include "sim/sim_logger.h"

namespace {

using itest::Bench;
using Values = std::map<std::string, std::string>;

struct WholeCase {
    const char* what;
    uint8_t kind;
    std::function<std::shared_ptr<sim::TextInstrument>()> make;
    // What the unit reports of the settings its kind captures.
    std::function<Values(sim::TextInstrument&)> values;
    // The new firmware's state: none of those values.
    std::function<void(sim::TextInstrument&)> forget;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.what; }

// A logger's settings as "get" reports them, without the keys named.
WholeCase Logger(const char* what, const char* name, uint8_t kind, std::set<std::string> notCompared) {
    return {what, kind, [name] { return std::shared_ptr<sim::TextInstrument>(sim::MakeLogger(name)); },
            [notCompared](sim::TextInstrument& t) {
                Values v = static_cast<sim::LoggerSim&>(t).snapshot();
                for (const std::string& k : notCompared) v.erase(k);
                return v;
            },
            [](sim::TextInstrument& t) { static_cast<sim::LoggerSim&>(t).store = sim::OtherLoggerStore(); }};
}

// An instrument's values of the keys its kind captures.
WholeCase Kind(const char* what, sim::Profile profile, uint8_t kind, std::vector<std::string> keys) {
    return {what, kind, [profile] { return std::make_shared<sim::KindInstrument>(profile); },
            [keys](sim::TextInstrument& t) {
                Values v;
                for (const std::string& k : keys) v[k] = t.profile.values[k];
                return v;
            },
            [keys](sim::TextInstrument& t) {
                for (const std::string& k : keys) t.profile.values[k] = "";
            }};
}

WholeCase Os4() {
    return {"os4", KIND_OS4, [] { return std::make_shared<sim::Os4Instrument>(); },
            [](sim::TextInstrument& t) {
                sim::Os4Instrument& i = static_cast<sim::Os4Instrument&>(t);
                Values v{{"sn", i.profile.values["sn"]},
                         {"config", i.profile.values["config"]},
                         {"tadj", i.profile.values["tadj"]}};
                // Written back in name order, renumbered: compared as sets.
                std::vector<std::string> eqn = i.eqn, user = i.user;
                std::sort(eqn.begin(), eqn.end());
                std::sort(user.begin(), user.end());
                for (size_t n = 0; n < eqn.size(); ++n) v["eqn " + eqn[n]] = "";
                for (size_t n = 0; n < user.size(); ++n) v["user " + user[n]] = "";
                return v;
            },
            [](sim::TextInstrument& t) { static_cast<sim::Os4Instrument&>(t).takeFirmwareDefaults(); }};
}

class RestoreWhole : public ::testing::TestWithParam<WholeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(b.sim.ok());
        std::filesystem::create_directories(folder);
        ASSERT_EQ(b.connect(), 1);
        ASSERT_EQ(b.vp.kind, GetParam().kind);
        before = unitValues();
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &saved), 1);
        VPDisconnect(&b.vp, 0);
        b.withInst([](sim::TextInstrument& t) {
            GetParam().forget(t);
            return 0;
        });
        ASSERT_NE(unitValues(), before) << "the unit did not forget";
    }
    Values unitValues() {
        return b.withInst([](sim::TextInstrument& t) { return GetParam().values(t); });
    }
    // The restore and the end of a run that went through.
    void restoreAndEnd(Vorn_protocol* vp, SettingsFileChoice* choice) {
        b.sim.clearLog();
        EXPECT_EQ(VPRestoreInfo(vp, path.c_str(), nullptr, choice), 1);
        EXPECT_EQ(unitValues(), before);
        const std::string log = b.logText();
        EXPECT_EQ(log.find("VPRestoreInfo could not write"), std::string::npos) << log;
        EXPECT_EQ(RemoveRestoredSettingsFiles(vp, path.c_str(), *choice), 1);
        EXPECT_TRUE(itest::Names(folder).empty()) << *itest::Names(folder).begin();
    }

    Bench<sim::TextInstrument> b{GetParam().make()};
    itest::SealSandbox seal{b.dir};
    std::string folder = b.dir.file("data");
    std::string path = folder + "/unit.settings.txt";
    SettingsFileChoice saved;
    Values before;
};

TEST_P(RestoreWhole, FromMemory) {
    ASSERT_EQ(b.connect(), 1);
    restoreAndEnd(&b.vp, &saved);
}

TEST_P(RestoreWhole, FromTheFileInALaterRun) {
    Vorn_protocol later(&b.log);
    DeviceTypeRecord type{};
    ASSERT_EQ(VPConnect(&later, b.sim.path().c_str(), 2, 3, &type), 1);
    SettingsFileChoice choice;
    restoreAndEnd(&later, &choice);
    VPDisconnect(&later, 0);
}

const WholeCase kUnits[] = {
    Logger("qr5b", "qr5b", KIND_QR5B, {}),
    // A logger with a device id keeps the serial number it has; the radio
    // version and the build are not captured for this kind.
    Logger("qr50", "qr50", KIND_QR50, {"sn", "rver", "build"}),
    Logger("qr50_teakey", "qr50-tea", KIND_QR50, {"sn", "rver", "build"}),
    // The radio version is the module's own.
    Logger("survane", "vs", KIND_VS, {"rver"}),
    Os4(),
    Kind("olite", sim::OliteProfile(), KIND_OLITE, {"sn", "lang", "contr", "fvals", "uvals", "hadj", "tau"}),
    Kind("qt", sim::QtProfile(), KIND_QT, {"sn", "contr", "units", "adc", "sample"}),
    Kind("qz40", sim::Qz40Profile(), KIND_QZ40, {"adccal", "loc", "x", "ext", "sn", "contr", "config"}),
    Kind("qz40_1_99", sim::Qz40Profile("QZ40 1.99"), KIND_QZ40, {"adccal", "loc", "x", "ext"}),
    Kind("qz", sim::QzProfile(), KIND_QZ, {"sn", "contr", "fvals", "units"}),
    Kind("krig", sim::KrigProfile(), KIND_KRIG, {"sn", "adccal", "wtoffset", "wtfactory", "p1offset", "auto", "sys"}),
    Kind("r7k", sim::R7kProfile(), KIND_R7K, {"adccal", "config"}),
    Kind("qcd", sim::QcdKindProfile(), KIND_QCD, {"i", "sn"}),
    Kind("kv", sim::KvProfile(), KIND_KV, {"i", "sn", "contr", "adc15", "adc30", "units", "cal 0", "cal 1", "cal 2"}),
    Kind("ksa", sim::KsaKindProfile(), KIND_KSA, {"sn", "config"}),
    Kind("vt6c", sim::Vt6cProfile(), KIND_VT6C, {"sn", "config"}),
};

INSTANTIATE_TEST_SUITE_P(Table, RestoreWhole, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<WholeCase>& i) { return std::string(i.param.what); });

// A file from an earlier version of the program may hold more than the
// kind keeps across an update; the restore writes only what it keeps, so a
// setting the unit has no command for does not make every such restore
// "partly done" and the file is not kept for it.
struct MoreCase {
    const char* what;
    std::function<std::shared_ptr<sim::KindInstrument>()> make;
    std::string lines;
    std::vector<std::string> notSent;  // "set -" commands
};

void PrintTo(const MoreCase& c, std::ostream* os) { *os << c.what; }

class RestoreFromAFileWithMore : public ::testing::TestWithParam<MoreCase> {};

TEST_P(RestoreFromAFileWithMore, WritesOnlyWhatTheKindKeeps) {
    const MoreCase& c = GetParam();
    Bench<sim::KindInstrument> b(c.make());
    ASSERT_TRUE(b.sim.ok());
    const std::string path = b.dir.file("unit.settings.txt");
    itest::WriteText(path, itest::FileOf(c.lines));
    b.connectQuiet();
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), 1);
    for (const std::string& set : c.notSent) EXPECT_EQ(b.sim.countPrefix("set -" + set + " "), 0u) << set;
    EXPECT_GT(b.sim.countPrefix("set -"), 0u) << "what the kind keeps is written";
}

const MoreCase kMore[] = {
    {"os4_hadj_and_tau",
     [] { return std::make_shared<sim::Os4Instrument>(); },
     itest::Line("type", "OS4") + itest::Line("config", "1234") + itest::Line("tadj", "0.15") +
         itest::Line("tau", "5") + itest::Line("hadj", "0.5"),
     {"hadj", "tau"}},
    {"vt6c_adccal",
     [] { return std::make_shared<sim::KindInstrument>(sim::Vt6cProfile()); },
     itest::Line("type", "VT6C") + itest::Line("adccal", "1.00 0.00") + itest::Line("config", "5"),
     {"adccal"}},
    {"qz40_below_2_00_with_the_settings_of_2_00",
     [] { return std::make_shared<sim::KindInstrument>(sim::Qz40Profile("QZ40 1.99")); },
     itest::Line("type", "QZ40") + itest::Line("sn", "QZ40-1") + itest::Line("contr", "3") +
         itest::Line("config", "4100") + itest::Line("location", "Field 9"),
     {"sn", "contr", "config"}},
};

INSTANTIATE_TEST_SUITE_P(Table, RestoreFromAFileWithMore, ::testing::ValuesIn(kMore),
                         [](const ::testing::TestParamInfo<MoreCase>& i) { return std::string(i.param.what); });

}  // namespace
