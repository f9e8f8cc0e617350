// A unit that names itself by its serial number and finds its own kept
// file: what it could not report at all is taken from the file without a
// question; where it reports the same values nothing is asked; where it
// reports other values, an empty one included, the user is asked once,
// before anything goes over them. No (or nobody to ask) leaves the unit as
// it is and keeps the file, which its restore then never removes; Discard
// leaves it as it is and sets the file aside for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "instrument/settings/compare.h"
#include "instrument/settings/fixture.h"
#include "sim/sim_kinds.h"
#include "sim/sim_logger.h"
#include "sim/unremovable_file.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;
using itest::WriteText;

constexpr const char* kSerial = "OS4-000042";
// The first of the unit's equations as it reports them.
constexpr const char* kFirstEqn = "Soil_water 0.5*x+1.2";

// The simulated unit holds config 1234, tadj 0.15, three equations and
// three user records (sim defaults).
struct OwnCase {
    const char* what;
    std::string lines;                     // of the kept file, after type and sn
    bool unitWithoutEqn;                   // the unit reports no equations
    std::vector<SettingDifference> asked;  // empty: no question
    bool yes;
    std::string config, tadj, eqn00;  // in the capture's new file
    bool keptStays;                   // the old file survives the restore's removal
};

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.what; }

class OwnFile : public ::testing::TestWithParam<OwnCase> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        b.connectQuiet();
    }
    Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string folder = b.dir.file("data");
    std::string path = folder + "/Ostrale 4.settings.txt";
};

TEST_P(OwnFile, AskedOnlyWhereItDisagreesWithTheUnit) {
    const OwnCase& c = GetParam();
    if (c.unitWithoutEqn)
        b.withInst([](sim::Os4Instrument& i) {
            i.eqn.clear();
            return 0;
        });
    const std::string old = FileOf(Line("type", "OS4") + Line("sn", kSerial) + c.lines);
    WriteText(path, old);
    std::vector<EarlierSettingsFile> asked;
    SettingsFileChoice choice;
    choice.ask = [&](const EarlierSettingsFile& f) {
        asked.push_back(f);
        return c.yes;
    };
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    if (c.asked.empty()) {
        EXPECT_TRUE(asked.empty());
    } else {
        ASSERT_EQ(asked.size(), 1u) << "one question for the unit's files";
        EXPECT_EQ(asked[0].serial, kSerial);
        EXPECT_EQ(asked[0].path, path);
        EXPECT_EQ(asked[0].differences, c.asked);
    }
    const std::string saved = Slurp(path);
    EXPECT_EQ(ValueIn(saved, "config"), c.config);
    EXPECT_EQ(ValueIn(saved, "tadj"), c.tadj);
    EXPECT_EQ(ValueIn(saved, "eqn00"), c.eqn00);
    const std::string keptAt = KeptSettingsFilePath(path.c_str(), kSerial);
    if (c.keptStays) {
        EXPECT_EQ(Slurp(keptAt), old) << "kept whole, beside the new file";
        EXPECT_FALSE(std::filesystem::exists(path + kPreviousSuffix)) << "not made the earlier copy";
    } else {
        EXPECT_EQ(Slurp(path + kPreviousSuffix), old) << "taken: the earlier copy";
    }
    const std::string log = b.logText();
    if (!c.asked.empty()) {
        EXPECT_NE(log.find("VPSaveInfo found the settings file " + path +
                           " of this instrument holding other values than it reports: " + DifferencesLogText(c.asked)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.yes ? ": Yes, every value of it is written back"
                                 : ": No, the instrument's values stand and the file is kept"),
                  std::string::npos);
    }

    // The restore went through: the unit's files go, except one it kept.
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), choice), 1);
    EXPECT_EQ(Names(folder), c.keptStays ? std::set<std::string>{std::filesystem::path(keptAt).filename().string()}
                                         : std::set<std::string>{});
}

const OwnCase kOwn[] = {
    {"equal", Line("config", "1234") + Line("tadj", "0.15"), false, {}, false, "1234", "0.15", kFirstEqn, false},
    {"differing_scalar_yes",
     Line("config", "7001") + Line("tadj", "0.15"),
     false,
     {{"config", "1234", "7001"}},
     true,
     "7001",
     "0.15",
     kFirstEqn,
     false},
    {"differing_scalar_no",
     Line("config", "7001") + Line("tadj", "0.15"),
     false,
     {{"config", "1234", "7001"}},
     false,
     "1234",
     "0.15",
     kFirstEqn,
     true},
    {"differing_list_no",
     Line("config", "1234") + Line("eqn00", "A 1*x"),
     false,
     {{"eqn", "", "", 3, 1}},
     false,
     "1234",
     "0.15",
     kFirstEqn,
     true},
    {"differing_list_yes",
     Line("config", "1234") + Line("eqn00", "A 1*x"),
     false,
     {{"eqn", "", "", 3, 1}},
     true,
     "1234",
     "0.15",
     "A 1*x",
     false},
    // A list the unit reports empty is its own, as a value is: asked about,
    // and No leaves it empty.
    {"unit_empty_list_no",
     Line("config", "1234") + Line("eqn00", "A 1*x"),
     true,
     {{"eqn", "", "", 0, 1}},
     false,
     "1234",
     "0.15",
     "",
     true},
    {"unit_empty_list_yes",
     Line("config", "1234") + Line("eqn00", "A 1*x"),
     true,
     {{"eqn", "", "", 0, 1}},
     true,
     "1234",
     "0.15",
     "A 1*x",
     false},
    {"unit_empty_list_beside_a_no",
     Line("config", "7001") + Line("eqn00", "A 1*x"),
     true,
     {{"config", "1234", "7001"}, {"eqn", "", "", 0, 1}},
     false,
     "1234",
     "0.15",
     "",
     true},
    // Lists of one count: how many records differ, and the first by name.
    {"one_record_changed",
     Line("config", "1234") + Line("eqn00", "Soil_water 0.5*x+1.3") + Line("eqn01", "Depth d=2*x") +
         Line("eqn02", "pH 7.0+0.1*x"),
     false,
     {{"eqn", "", "", 3, 3, false, 1, "Soil water"}},
     false,
     "1234",
     "0.15",
     kFirstEqn,
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, OwnFile, ::testing::ValuesIn(kOwn),
                         [](const ::testing::TestParamInfo<OwnCase>& i) { return std::string(i.param.what); });

// Nobody to ask is No: nothing of the file goes over the unit's values.
TEST_F(OwnFile, WithoutAQuestionTheUnitsValuesStand) {
    const std::string old = FileOf(Line("type", "OS4") + Line("sn", kSerial) + Line("config", "7001"));
    WriteText(path, old);
    SettingsFileChoice choice;
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    EXPECT_EQ(ValueIn(Slurp(path), "config"), "1234");
    EXPECT_EQ(Slurp(KeptSettingsFilePath(path.c_str(), kSerial)), old);
    EXPECT_EQ(choice.keptOwnPrints.size(), 1u);
    EXPECT_NE(b.logText().find("nobody could be asked"), std::string::npos);
}

// The newest of the unit's files counts for each setting; one question for
// all of them, and No keeps every one.
TEST_F(OwnFile, OneQuestionForAllOfTheUnitsFiles) {
    const std::string newer = FileOf(Line("type", "OS4") + Line("sn", kSerial) + Line("config", "7001"));
    const std::string older =
        FileOf(Line("type", "OS4") + Line("sn", kSerial) + Line("config", "6001") + Line("tadj", "0.66"));
    WriteText(path, newer);
    WriteText(KeptSettingsFilePath(path.c_str(), kSerial), older);
    const struct timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, KeptSettingsFilePath(path.c_str(), kSerial).c_str(), t, 0), 0);
    int questions = 0;
    SettingsFileChoice choice;
    choice.ask = [&](const EarlierSettingsFile& f) {
        ++questions;
        EXPECT_EQ(f.differences,
                  (std::vector<SettingDifference>{{"config", "1234", "7001"}, {"tadj", "0.15", "0.66"}}));
        return false;
    };
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), choice), 1);
    std::set<std::string> texts;
    for (const std::string& n : Names(folder)) texts.insert(Slurp(folder + "/" + n));
    EXPECT_EQ(texts, (std::set<std::string>{newer, older})) << "both kept, whole";
}

// Every logger kind the simulator plays: a file written from the logger
// itself reads back equal (rounded coordinates, the trait the reader marks
// as a radio's); a value changed on the logger since is named, alone.
struct LoggerCase {
    const char* sim;
    int traitByte;
    const char* changedKey;
    std::function<void(sim::LoggerStore&)> change;
};

TEST(OwnFileLogger, EqualIsNotAskedAndAChangeIsNamed) {
    const LoggerCase cases[] = {
        {"qr50", 246, "site", [](sim::LoggerStore& s) { s.site = "Elsewhere"; }},
        {"qr50", 247, "lat", [](sim::LoggerStore& s) { s.lat = "+46.73129"; }},
        {"qr5b", 246, "wake", [](sim::LoggerStore& s) { s.interval = 600; }},
        {"vs", 246, "rch", [](sim::LoggerStore& s) { s.rch = 4; }},
    };
    for (const LoggerCase& c : cases) {
        SCOPED_TRACE(std::string(c.sim) + " " + std::to_string(c.traitByte));
        Bench<sim::LoggerSim> b{sim::MakeLogger(c.sim)};
        itest::SealSandbox seal{b.dir};
        b.withInst([&](sim::LoggerSim& l) {
            l.store.traitByte = c.traitByte;
            l.store.lat = "+46.731234";  // more places than the file keeps
            return 0;
        });
        b.connectQuiet();
        const std::string path = b.dir.file("Logger.settings.txt");
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
        std::vector<EarlierSettingsFile> asked;
        SettingsFileChoice choice;
        choice.ask = [&](const EarlierSettingsFile& f) {
            asked.push_back(f);
            return false;
        };
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : DifferencesLogText(asked[0].differences));

        b.withInst([&](sim::LoggerSim& l) {
            c.change(l.store);
            return 0;
        });
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        ASSERT_EQ(asked.size(), 1u);
        ASSERT_EQ(asked[0].differences.size(), 1u) << DifferencesLogText(asked[0].differences);
        EXPECT_EQ(asked[0].differences[0].key, c.changedKey);
    }
}

// The other instruments whose file carries their serial number: a file
// written from the unit reads back equal; a value changed since is named.
TEST(OwnFileInstrument, EqualIsNotAskedAndAChangeIsNamed) {
    struct Case {
        sim::Profile profile;
        const char* command;  // the value changed on the unit
        const char* value;
        const char* key;  // as the question names it
    };
    const Case cases[] = {
        {sim::OliteProfile(), "contr", "8", "contr"},      {sim::QtProfile(), "sample", "20", "sample"},
        {sim::QzProfile(), "units", "3", "units"},         {sim::KrigProfile(), "adccal", "0.98 0.02", "adccal"},
        {sim::QcdKindProfile(), "i", "QCDNEW", "name"},    {sim::KvProfile(), "cal 1", "c1 2.5", "cal"},
        {sim::KsaKindProfile(), "config", "13", "config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.version);
        Bench<sim::KindInstrument> b(std::make_shared<sim::KindInstrument>(c.profile));
        itest::SealSandbox seal{b.dir};
        b.connectQuiet();
        const std::string path = b.dir.file("Unit.settings.txt");
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
        std::vector<EarlierSettingsFile> asked;
        SettingsFileChoice choice;
        choice.ask = [&](const EarlierSettingsFile& f) {
            asked.push_back(f);
            return false;
        };
        VPForgetInstrument(&b.vp);
        ASSERT_EQ(b.connect(), 1);
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : DifferencesLogText(asked[0].differences));

        b.withInst([&](sim::KindInstrument& i) {
            i.profile.values[c.command] = c.value;
            return 0;
        });
        VPForgetInstrument(&b.vp);
        ASSERT_EQ(b.connect(), 1);
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        ASSERT_EQ(asked.size(), 1u);
        ASSERT_EQ(asked[0].differences.size(), 1u) << DifferencesLogText(asked[0].differences);
        EXPECT_EQ(asked[0].differences[0].key, c.key);
    }
}

// A secret that differs is named, never shown, in the question and the log.
TEST(OwnFileLogger, ASecretIsNamedNotShown) {
    Bench<sim::LoggerSim> b{sim::MakeLogger("qr50")};
    itest::SealSandbox seal{b.dir};
    b.connectQuiet();
    const std::string path = b.dir.file("Qr50.settings.txt");
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    b.withInst([](sim::LoggerSim& l) {
        l.store.passwd = "n3w-APN-pw";
        return 0;
    });
    std::vector<SettingDifference> differences;
    SettingsFileChoice choice;
    choice.ask = [&](const EarlierSettingsFile& f) {
        differences = f.differences;
        return false;
    };
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].key, "passwd");
    EXPECT_TRUE(differences[0].secret);
    EXPECT_TRUE(differences[0].unit.empty() && differences[0].file.empty());
    const std::string log = b.logText();
    EXPECT_EQ(log.find("n3w-APN-pw"), std::string::npos);
    EXPECT_EQ(log.find("s3cret-APN-pw"), std::string::npos);
}

// A removal that fails is named (the lock held past the wait is shown
// through the window, see own_file_slow_test.cpp in tests/app).
TEST_F(OwnFile, ARemovalThatFailsIsNamed) {
    SettingsFileChoice choice;
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
    // The folder may not be changed: as root, the file may not be.
    sim::UnremovableFile stuck(path);
    if (!stuck.ok()) GTEST_SKIP() << "no way to make a removal fail here";
    std::vector<SettingsFileNotRemoved> notRemoved;
    EXPECT_LT(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), choice, &notRemoved), 0);
    ASSERT_EQ(notRemoved.size(), 1u);
    EXPECT_FALSE(notRemoved[0].lock);
    EXPECT_EQ(notRemoved[0].path, path);
    EXPECT_EQ(notRemoved[0].error, stuck.error());
    EXPECT_NE(b.logText().find("VPRestoreInfo could not remove the settings file " + path), std::string::npos);
}

}  // namespace
