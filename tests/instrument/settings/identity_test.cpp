// Whose settings an earlier settings file holds. Every unit of a kind shares
// the usual file name, so a capture takes only from the files of its own
// serial number (or the one the user chose for an instrument that cannot say
// who it is), keeps other units' files aside under their serial numbers,
// never replaces a file it cannot read; the resume path offers the kept
// files when the usual one is gone, and a restore that went through removes
// only its own unit's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "instrument/settings/earlier.h"
#include "instrument/settings/fixture.h"
#include "instrument/settings/keep.h"
#include "sdi12/vorn_sdi12.h"
#include "sim/sim_logger.h"
#include "sim/sim_relay.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;
using itest::WriteText;

// A kind-15 file of one unit, as a capture writes it.
std::string Os4File(const std::string& sn, const std::string& config, const std::vector<std::string>& eqn = {}) {
    std::string lines = Line("type", "OS4") + Line("sn", sn) + Line("config", config) + Line("tadj", "0.5");
    for (size_t i = 0; i < eqn.size(); ++i) lines += Line((i < 10 ? "eqn0" : "eqn") + std::to_string(i), eqn[i]);
    return FileOf(lines);
}

void SetSaved(const std::string& path, time_t seconds) {
    const struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Identity : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        b.connectQuiet();
    }
    // New firmware that lost the serial number and the lists (the
    // configuration and tadj are still there, so the capture holds something).
    void loseSerial() {
        b.withInst([](sim::Os4Instrument& i) {
            i.profile.values["sn"] = "";
            i.eqn.clear();
            i.user.clear();
            return 0;
        });
    }
    std::string kept(const std::string& sn, int k = 1) const { return KeptSettingsFilePath(path.c_str(), sn, k); }
    std::string name(const std::string& p) const { return std::filesystem::path(p).filename().string(); }
    // A choice that answers from a list and notes what it was asked.
    SettingsFileChoice answering(std::vector<bool> answers) {
        SettingsFileChoice c;
        c.ask = [this, answers](const EarlierSettingsFile& f) {
            asked.push_back(f);
            const size_t i = asked.size() - 1;
            return i < answers.size() && answers[i];
        };
        return c;
    }

    Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string folder = b.dir.file("data");
    std::string path = folder + "/Ostrale 4.settings.txt";
    std::vector<EarlierSettingsFile> asked;
};

// The instrument names itself: another unit's file gives nothing, stays
// whole under its serial number, and the user is to be told of it once.
TEST_F(Identity, AnotherUnitsFileIsKeptAsideAndNothingIsTakenFromIt) {
    b.withInst([](sim::Os4Instrument& i) {
        i.eqn.clear();
        i.user.clear();
        return 0;
    });
    const std::string other = Os4File("40217", "9999", {"Depth A", "pH A"});
    WriteText(path, other);
    SettingsFileChoice c = answering({});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    EXPECT_TRUE(asked.empty()) << "an instrument with a serial number is never asked";
    EXPECT_EQ(Slurp(kept("40217")), other);
    EXPECT_EQ(Names(folder), (std::set<std::string>{"Ostrale 4.settings.txt", "Ostrale 4 SN 40217.settings.txt"}));
    const std::string saved = Slurp(path);
    EXPECT_EQ(ValueIn(saved, "sn"), "OS4-000042");
    EXPECT_EQ(ValueIn(saved, "config"), "1234");
    EXPECT_EQ(ValueIn(saved, "eqn00"), "") << "no record of the other unit";
    EXPECT_EQ(c.keptSerials, std::vector<std::string>{"40217"});
    EXPECT_EQ(c.serial, "OS4-000042");
    const std::string log = b.logText();
    EXPECT_NE(log.find("VPSaveInfo kept the settings file " + path + " of another instrument as " + kept("40217")),
              std::string::npos);
    EXPECT_EQ(log.find("from the earlier settings file"), std::string::npos) << "nothing taken";
}

// The same serial number: its files hold what it had before an erase that did
// not finish; the unit reports other values, so it is asked once, and on Yes
// each value they hold goes over what the unit says now (the newest file
// winning) and the file becomes the earlier copy.
TEST_F(Identity, TheSameSerialNumberTakesItsFilesWholeOnYes) {
    b.withInst([](sim::Os4Instrument& i) {
        i.eqn.clear();
        return 0;
    });
    const std::string own = Os4File("OS4-000042", "1200", {"Depth A", "pH A"});
    WriteText(path, own);
    WriteText(kept("OS4-000042"), Os4File("OS4-000042", "1100", {"x", "y", "z"}));
    SetSaved(kept("OS4-000042"), 1700000000);
    SettingsFileChoice c = answering({true});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].serial, "OS4-000042");
    EXPECT_EQ(asked[0].differences, (std::vector<SettingDifference>{
                                        {"config", "1234", "1200"}, {"tadj", "0.15", "0.5"}, {"eqn", "", "", 0, 2}}))
        << "the newest file's values; the equations the unit reports none of are named too";
    const std::string saved = Slurp(path);
    EXPECT_EQ(ValueIn(saved, "config"), "1200") << "its newest file's, not the unit's 1234";
    EXPECT_EQ(ValueIn(saved, "eqn00"), "Depth A") << "the newest of its own files first";
    EXPECT_EQ(ValueIn(saved, "eqn02"), "");
    EXPECT_EQ(Slurp(path + kPreviousSuffix), own);
    EXPECT_TRUE(c.keptSerials.empty());
    EXPECT_NE(b.logText().find("VPSaveInfo took eqn from the earlier settings file"), std::string::npos);
    EXPECT_EQ(c.serial, "OS4-000042") << "its files are known by the serial number they hold";
}

// An instrument without a serial number: newest first, one question per
// unit, the first Yes ends them and brings that unit's serial number; what
// is not taken stays, the user's own No told nothing new.
struct AskCase {
    const char* what;
    std::vector<bool> answers;
    std::vector<std::string> asked;  // serial numbers, in the order asked
    std::string sn;                  // in the new file
    std::string eqn00;               // in the new file
    std::string config;              // in the new file
    std::vector<std::string> told;
    std::set<std::string> names;
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.what; }

class IdentityAsks : public Identity, public ::testing::WithParamInterface<AskCase> {};

TEST_P(IdentityAsks, NewestFirstAndTheFirstYesEnds) {
    const AskCase& c = GetParam();
    // The usual file and its copy of unit 40217, a kept file of 50555 older.
    WriteText(path, Os4File("40217", "1111"));
    WriteText(path + kPreviousSuffix, Os4File("40217", "1111", {"Depth A"}));
    WriteText(kept("50555"), Os4File("50555", "5555", {"Depth B"}));
    SetSaved(path, 1700000300);
    SetSaved(path + kPreviousSuffix, 1700000200);
    SetSaved(kept("50555"), 1700000100);
    loseSerial();

    SettingsFileChoice choice = answering(c.answers);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1) << "the configuration was read: a capture";
    std::vector<std::string> serials;
    for (const EarlierSettingsFile& f : asked) serials.push_back(f.serial);
    EXPECT_EQ(serials, c.asked);
    if (!asked.empty()) {
        EXPECT_EQ(asked[0].path, path);
        EXPECT_EQ(asked[0].role, EarlierRole::Usual);
        EXPECT_EQ(asked[0].savedNs, int64_t{1700000300} * 1000000000);
    }
    const std::string saved = Slurp(path);
    EXPECT_EQ(ValueIn(saved, "sn"), c.sn);
    EXPECT_EQ(ValueIn(saved, "config"), c.config) << "a file taken is taken whole";
    EXPECT_EQ(ValueIn(saved, "eqn00"), c.eqn00);
    EXPECT_EQ(choice.keptSerials, c.told);
    EXPECT_EQ(Names(folder), c.names);
}

const AskCase kAsk[] = {
    {"yes_to_the_newest",
     {true},
     {"40217"},
     "40217",
     "Depth A",
     "1111",
     {},
     {"Ostrale 4.settings.txt", "Ostrale 4.settings.txt.prev", "Ostrale 4 SN 50555.settings.txt"}},
    {"no_then_yes",
     {false, true},
     {"40217", "50555"},
     "50555",
     "Depth B",
     "5555",
     {},
     {"Ostrale 4.settings.txt", "Ostrale 4 SN 50555.settings.txt", "Ostrale 4 SN 40217.settings.txt",
      "Ostrale 4 SN 40217 (2).settings.txt"}},
    {"no_to_all",
     {false, false},
     {"40217", "50555"},
     "",
     "",
     "1234",
     {},
     {"Ostrale 4.settings.txt", "Ostrale 4 SN 50555.settings.txt", "Ostrale 4 SN 40217.settings.txt",
      "Ostrale 4 SN 40217 (2).settings.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Table, IdentityAsks, ::testing::ValuesIn(kAsk),
                         [](const ::testing::TestParamInfo<AskCase>& i) { return std::string(i.param.what); });

// Nobody to ask (no question given): nothing is taken, nothing is lost.
TEST_F(Identity, WithoutAQuestionNothingIsTaken) {
    const std::string other = Os4File("40217", "1111", {"Depth A"});
    WriteText(path, other);
    loseSerial();
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    EXPECT_EQ(ValueIn(Slurp(path), "eqn00"), "");
    EXPECT_EQ(Slurp(kept("40217")), other);
}

// A regular file that cannot be read is never replaced: kept aside whole,
// and the log says why.
TEST_F(Identity, AnUnreadableFileSurvivesACapture) {
    struct Case {
        const char* what;
        bool tooLarge;
        const char* why;
    };
    for (const Case& c : {Case{"over the size limit", true, ": it is larger than 1048576 bytes"},
                          Case{"no permission", false, ": it cannot be read (error -105)"}}) {
        SCOPED_TRACE(c.what);
        if (!c.tooLarge && geteuid() == 0) continue;  // root reads it all the same
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string text = Os4File("40217", "1111");
        if (c.tooLarge) text += std::string(kSettingsFileMax, 'x');
        WriteText(path, text);
        if (!c.tooLarge) {
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
        }
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
        const std::string aside = kept("");
        EXPECT_EQ(Names(folder), (std::set<std::string>{"Ostrale 4.settings.txt", name(aside)}));
        (void)chmod(aside.c_str(), 0600);
        EXPECT_EQ(Slurp(aside), text);
        EXPECT_EQ(ValueIn(Slurp(path), "sn"), "OS4-000042");
        EXPECT_NE(b.logText().find("VPSaveInfo kept the settings file " + path + " as " + aside + c.why),
                  std::string::npos);
    }
}

// The serial number comes from the instrument or a file: whatever it holds,
// the kept file lies beside the usual one, and two serial numbers never
// share a name.
TEST(KeptName, TheSerialNumberCannotChangeThePath) {
    const std::string path = "/data/Ostrale 4.settings.txt";
    EXPECT_EQ(KeptSettingsFilePath(path.c_str(), "40217"), "/data/Ostrale 4 SN 40217.settings.txt");
    EXPECT_EQ(KeptSettingsFilePath(path.c_str(), "OS4-000042", 3), "/data/Ostrale 4 SN OS4-000042 (3).settings.txt");
    EXPECT_EQ(KeptSettingsFilePath(path.c_str(), ""), "/data/Ostrale 4 SN unknown.settings.txt");
    std::set<std::string> seen;
    const std::vector<std::string> serials = {"a/b",
                                              "a_b",
                                              "a_2Fb",
                                              "../../etc/passwd",
                                              "..",
                                              "/",
                                              "x\r\ny",
                                              std::string("a\0b", 3),
                                              "sn\x7F\x01",
                                              std::string(200, '9'),
                                              std::string(200, '/'),
                                              "A B",
                                              "40217"};
    for (const std::string& sn : serials) {
        SCOPED_TRACE(sn);
        const std::filesystem::path kept = KeptSettingsFilePath(path.c_str(), sn);
        EXPECT_EQ(kept.parent_path(), "/data");
        const std::string file = kept.filename().string();
        EXPECT_EQ(file.rfind("Ostrale 4 SN ", 0), 0u);
        EXPECT_EQ(file.substr(file.size() - 13), ".settings.txt");
        EXPECT_LE(file.size(), 13u + 13u + 3u * 32u);
        for (const char ch : file.substr(13, file.size() - 26)) {
            const auto u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(std::isalnum(u) || ch == '-' || ch == '_') << int(u);
        }
        EXPECT_TRUE(seen.insert(file).second || sn.size() > 32) << "shared: " << file;
    }
}

// Only the unit's own files go: the usual one and its copy when they are
// its own, its kept files, what a write left; another unit's file and one
// that cannot be read stay.
TEST_F(Identity, ARestoreThatWentThroughRemovesOnlyItsOwnUnitsFiles) {
    WriteText(path, Os4File("OS4-000042", "1234"));
    WriteText(path + kPreviousSuffix, Os4File("OS4-000042", "1200"));
    WriteText(kept("OS4-000042"), Os4File("OS4-000042", "1100"));
    WriteText(kept("OS4-000042", 2), Os4File("OS4-000042", "1000"));
    WriteText(kept("50555"), Os4File("50555", "5555"));
    WriteText(kept(""), Os4File("", "7777"));
    WriteText(kept("", 2), Os4File("", "7700") + std::string(kSettingsFileMax, 'x'));
    WriteText(path + kTempSuffix, "left by a kill");
    SettingsFileChoice own;
    own.serial = "OS4-000042";
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), own), 1);
    EXPECT_EQ(Names(folder), (std::set<std::string>{name(kept("50555")), name(kept("")), name(kept("", 2))}));

    // A unit without a serial number: only the file it took is its own.
    SettingsFileChoice taken;
    taken.ownPrints = {SettingsTextPrint(Slurp(kept("")))};
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), taken), 1);
    EXPECT_EQ(Names(folder), (std::set<std::string>{name(kept("50555")), name(kept("", 2))}));
}

// Only the loader answered: the usual file as always; without one, the kept
// files are offered newest first, and the first Yes restores.
TEST_F(Identity, TheResumePathOffersTheKeptFilesWhenTheUsualOneIsGone) {
    WriteText(kept("40217"), Os4File("40217", "4444"));
    WriteText(kept("50555"), Os4File("50555", "5555"));
    SetSaved(kept("40217"), 1700000200);
    SetSaved(kept("50555"), 1700000100);
    loseSerial();

    SettingsFileChoice none = answering({false, false});
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr, &none), ERR_SETTINGS_FILE_MISSING);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), ERR_SETTINGS_FILE_MISSING) << "nobody to ask";

    asked.clear();
    SettingsFileChoice second = answering({false, true});
    ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr, &second), 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].serial, "40217");
    EXPECT_EQ(asked[0].role, EarlierRole::Kept);
    EXPECT_EQ(asked[1].serial, "50555");
    b.withInst([](sim::Os4Instrument& i) {
        EXPECT_EQ(i.profile.values["sn"], "50555");
        EXPECT_EQ(i.profile.values["config"], "5555");
        return 0;
    });
    EXPECT_EQ(second.serial, "50555");
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), second), 1);
    EXPECT_EQ(Names(folder), std::set<std::string>{name(kept("40217"))});

    // The usual file with a kept one beside it: both are asked about,
    // newest first; the usual file alone is restored without a question.
    WriteText(path, Os4File("OS4-000077", "7777"));
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone);
        if (alone) std::filesystem::remove(kept("40217"));
        asked.clear();
        b.vp.settingsCaptured = 0;
        b.vp.instSettings = InstrumentSettings{};
        SettingsFileChoice usual = answering({true});
        ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr, &usual), 1);
        EXPECT_EQ(asked.size(), alone ? 0u : 1u);
        if (!alone) {
            EXPECT_EQ(asked[0].path, path);
            EXPECT_EQ(asked[0].index, 1);
            EXPECT_EQ(asked[0].count, 2);
        }
        EXPECT_EQ(usual.serial, "OS4-000077");
    }
}

// A unit with a serial number finds its own kept file by its name, however
// many other units' files are newer; the log tells how many of those were
// left unread.
TEST_F(Identity, AUnitsOwnFileIsFoundByItsNameBehindManyOthers) {
    WriteText(kept("OS4-000042"), Os4File("OS4-000042", "1200", {"Depth A"}));
    SetSaved(kept("OS4-000042"), 1700000000);
    for (int i = 0; i < static_cast<int>(kKeptFilesMax) + 3; ++i) {
        const std::string sn = "5" + std::to_string(10000 + i);
        WriteText(kept(sn), Os4File(sn, "5555", {"Other"}));
        SetSaved(kept(sn), 1700000100 + i);
    }
    b.withInst([](sim::Os4Instrument& i) {
        i.eqn.clear();
        return 0;
    });
    SettingsFileChoice c = answering({true});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    ASSERT_EQ(asked.size(), 1u) << "its own file, which holds equations the unit reports none of";
    EXPECT_EQ(asked[0].path, kept("OS4-000042"));
    EXPECT_EQ(ValueIn(Slurp(path), "eqn00"), "Depth A") << "its own file, the oldest of all";
    EXPECT_NE(b.logText().find("VPSaveInfo left 3 older kept settings files unread"), std::string::npos);
}

// However many files without a serial number were kept before, a capture
// still finds a free name for the next one.
TEST_F(Identity, ManyFilesWithoutASerialNumberNeverStopACapture) {
    for (int k = 1; k <= 120; ++k) WriteText(kept("", k), Os4File("", std::to_string(k)));
    const std::string usual = Os4File("", "7777");
    WriteText(path, usual);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    EXPECT_EQ(Slurp(kept("", 121)), usual);
    EXPECT_EQ(ValueIn(Slurp(path), "sn"), "OS4-000042");
}

// A unit without a serial number that takes its usual file takes the
// file's own ".prev" copy with it: never kept aside as nobody's, and gone
// with the unit's restore.
TEST_F(Identity, TheCopyOfATakenFileIsTheUnitsOwn) {
    WriteText(path, Os4File("", "1111", {"Depth A"}));
    WriteText(path + kPreviousSuffix, Os4File("", "1100", {"Depth A", "pH A"}));
    SetSaved(path, 1700000300);
    SetSaved(path + kPreviousSuffix, 1700000200);
    loseSerial();
    SettingsFileChoice c = answering({true});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    ASSERT_EQ(asked.size(), 1u) << "one question for the file and its copy";
    EXPECT_EQ(Names(folder), (std::set<std::string>{name(path), name(path + kPreviousSuffix)}));
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), c), 1);
    EXPECT_TRUE(Names(folder).empty());
}

// Two serial numbers that agree in the characters the field keeps are not
// one unit: a serial number cut to its field identifies nothing, so nothing
// of the other's file is taken without a question, and the restore removes
// only the file this unit wrote.
TEST_F(Identity, ASerialNumberCutToItsFieldNamesNoUnit) {
    const std::string shared = "ABCDEFGHIJKLMNO";  // 15 characters, all the field keeps
    WriteText(path, Os4File(shared, "1111", {"Depth A", "pH A"}));
    const std::string other = Slurp(path);
    b.withInst([&](sim::Os4Instrument& i) {
        i.profile.values["sn"] = shared + "-B";
        i.eqn.clear();
        return 0;
    });
    SettingsFileChoice c = answering({false});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    EXPECT_EQ(b.vp.notKept, "sn") << "the cut is named";
    ASSERT_EQ(asked.size(), 1u) << "no identity: asked, not taken by habit";
    EXPECT_EQ(ValueIn(Slurp(path), "eqn00"), "");
    EXPECT_EQ(c.serial, "");
    EXPECT_EQ(Slurp(kept(shared)), other);
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), c), 1);
    EXPECT_EQ(Names(folder), std::set<std::string>{name(kept(shared))}) << "the other unit's file stays";
}

// A run that stops before anything was erased: the unit still holds its
// settings, so the file it wrote goes, its own earlier file comes back as
// it was, a file of nobody's serial number returns to its place, and
// another unit's file stays kept aside under its serial number.
TEST_F(Identity, ARunThatErasedNothingTakesBackWhatItWrote) {
    struct Case {
        const char* what;
        std::string usual;  // before the capture ("" none)
        std::set<std::string> after;
        std::string usualAfter;
    };
    // Its own file agrees with it (what the unit holds differently is kept
    // aside unasked, not replaced: see OwnFile).
    const std::string own = FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("config", "1234"));
    const std::string ownOther = Os4File("OS4-000042", "1200", {"Depth A"});
    const std::string nobody = Os4File("", "7777");
    const std::string another = Os4File("40217", "4444");
    for (const Case& c :
         {Case{"no earlier file", "", {}, ""}, Case{"its own", own, {name(path)}, own},
          Case{"its own, disagreeing", ownOther, {name(kept("OS4-000042"))}, ""},
          Case{"nobody's", nobody, {name(path)}, nobody}, Case{"another unit's", another, {name(kept("40217"))}, ""}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!c.usual.empty()) WriteText(path, c.usual);
        SettingsFileChoice choice;
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        ASSERT_NE(Slurp(path), c.usual);
        ASSERT_EQ(WithdrawCapturedSettings(&b.vp, path.c_str(), choice), 1);
        EXPECT_EQ(Names(folder), c.after);
        EXPECT_EQ(Slurp(path), c.usualAfter);
        if (c.usual == another) {
            EXPECT_EQ(Slurp(kept("40217")), another);
        }
        if (c.usual == ownOther) {
            EXPECT_EQ(Slurp(kept("OS4-000042")), ownOther);
        }
    }
    // Nothing written, nothing to take back.
    EXPECT_EQ(WithdrawCapturedSettings(&b.vp, path.c_str(), SettingsFileChoice{}), 0);
}

// A data logger is named by its serial setting: its own file is asked about
// where the logger disagrees (a site it reports empty) and gives it on Yes,
// another logger's gives nothing and is not asked about.
TEST(IdentityLogger, TheSerialSettingNamesTheLogger) {
    for (const std::string sn : {"SN-0001", "SN-9999"}) {
        SCOPED_TRACE(sn);
        Bench<sim::LoggerSim> b{sim::MakeLogger("qr50")};
        itest::SealSandbox seal{b.dir};
        b.connectQuiet();
        b.withInst([](sim::LoggerSim& l) {
            l.store.site = "";
            return 0;
        });
        const std::string path = b.dir.file("Qr50.settings.txt");
        const std::string earlier = FileOf(Line("type", "Qr50") + Line("sn", sn) + Line("site", "Elsewhere"));
        WriteText(path, earlier);
        const bool own = sn == "SN-0001";
        SettingsFileChoice c;
        c.ask = [own](const EarlierSettingsFile& f) {
            EXPECT_TRUE(own) << "the logger named itself";
            EXPECT_EQ(f.differences, (std::vector<SettingDifference>{{"site", "", "Elsewhere"}}));
            return true;
        };
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
        EXPECT_EQ(ValueIn(Slurp(path), "site"), own ? "Elsewhere" : "");
        EXPECT_EQ(std::filesystem::exists(KeptSettingsFilePath(path.c_str(), sn)), !own);
        EXPECT_EQ(c.keptSerials, own ? std::vector<std::string>{} : std::vector<std::string>{sn});
        EXPECT_EQ(c.serial, "SN-0001");
    }
}

// A logger's serial setting cut to its field names no logger: another one
// that agrees in those characters takes nothing of its file.
TEST(IdentityLogger, ASerialSettingCutToItsFieldNamesNoLogger) {
    Bench<sim::LoggerSim> b{sim::MakeLogger("qr50")};
    itest::SealSandbox seal{b.dir};
    b.withInst([](sim::LoggerSim& l) {
        l.store.sn = "SN-000100020003-B";  // more than the 15 characters kept
        l.store.site = "";
        return 0;
    });
    b.connectQuiet();
    const std::string path = b.dir.file("Qr50.settings.txt");
    const std::string earlier =
        FileOf(Line("type", "Qr50") + Line("sn", "SN-000100020003") + Line("site", "Elsewhere"));
    WriteText(path, earlier);
    SettingsFileChoice c;
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    EXPECT_EQ(c.serial, "");
    EXPECT_EQ(ValueIn(Slurp(path), "site"), "") << "nothing taken by habit";
    EXPECT_EQ(Slurp(KeptSettingsFilePath(path.c_str(), "SN-000100020003")), earlier);
}

// A secret sealed with a key that is gone since: the restore from the file
// names it, counts as partly done and the file stays its only copy.
TEST(IdentityLogger, ASecretThatNoLongerUnsealsIsNoRestore) {
    Bench<sim::LoggerSim> b{sim::MakeLogger("qr50")};
    itest::SealSandbox seal{b.dir};
    b.connectQuiet();
    const std::string path = b.dir.file("Qr50.settings.txt");
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    ASSERT_TRUE(b.vp.notKept.empty());
    seal.useKeys(b.dir.file("other-keys"));  // a new key: the old seals open no more
    VPForgetInstrument(&b.vp);
    ASSERT_EQ(b.connect(), 1);
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), ERR_PARTIAL);
    EXPECT_EQ(b.vp.notKept, "passwd, authkey");
    EXPECT_NE(b.logText().find("VPRestoreInfo could not restore passwd, authkey from the settings file"),
              std::string::npos);
}

// The digital sensor captures no serial number: an earlier file of the
// sensor kind is asked about only when it holds what the sensor lacks (a
// blank sensor has no calibration); No, a whole capture, or a question not
// asked keeps it aside, and Yes takes it.
TEST(IdentitySensor, AKindWithoutASerialNumberAsksOnlyForWhatItLacks) {
    itest::TempDir dir;
    itest::SealSandbox seal(dir);
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    auto relay = std::make_shared<sim::SimRelay>();
    relay->sensor().address = '3';
    sim::Sim s(relay);
    ASSERT_TRUE(s.ok());
    Vorn_protocol vp(&log);
    ASSERT_EQ(VSOpen(vp.protocol, s.path().c_str(), 9600), 1);
    vp.kind = KIND_DIGITAL_SENSOR;
    const std::string path = dir.file("8RA Sensor.settings.txt");
    const std::string earlier =
        FileOf(Line("type", "SOLQ5-RA") + Line("addressInt", "55") + Line("calibration", "9.9"));

    struct Case {
        const char* what;
        bool blank;
        bool yes;
        bool asked;
        const char* calibration;  // in the new file
        const char* address;      // in the new file
    };
    for (const Case& c :
         {Case{"whole", false, true, false, "1.0312,-0.0044", "51"}, Case{"blank yes", true, true, true, "9.9", "55"},
          Case{"blank no", true, false, true, "", "51"}}) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
            if (e.path().filename().string().rfind("8RA Sensor", 0) == 0) std::filesystem::remove(e.path());
        s.locked([&] { relay->sensor().x4 = c.blank ? "" : "1.0312,-0.0044"; });
        WriteText(path, earlier);
        std::vector<EarlierSettingsFile> asked;
        SettingsFileChoice choice;
        choice.ask = [&](const EarlierSettingsFile& f) {
            asked.push_back(f);
            return c.yes;
        };
        ASSERT_EQ(VPSaveInfo(&vp, path.c_str(), &choice), 1);
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0].serial, "");
            EXPECT_EQ(asked[0].path, path);
        }
        const std::string saved = Slurp(path);
        EXPECT_NE(saved.find(std::string("addressInt=\"") + c.address + "\""), std::string::npos)
            << "a file taken is taken whole, its address too";
        EXPECT_NE(saved.find(std::string("calibration=\"") + c.calibration + "\""), std::string::npos) << saved;
        const std::string aside = KeptSettingsFilePath(path.c_str(), "");
        const bool taken = c.asked && c.yes;
        EXPECT_EQ(Slurp(path + kPreviousSuffix), taken ? earlier : "");
        EXPECT_EQ(Slurp(aside), taken ? "" : earlier);
        EXPECT_TRUE(choice.keptSerials.empty());
        EXPECT_EQ(choice.declined, c.asked && !c.yes ? 1 : 0);
    }
    VSClose(vp.protocol);
}

}  // namespace

namespace {

// A serial number in a file longer than its field names nobody: its first
// characters are no unit's identity, however well they match.
TEST_F(Identity, ASerialNumberCutToItsFieldInAFileNamesNobody) {
    const std::string unit = "OS4-00004212345";  // 15 characters: the whole field
    b.withInst([&](sim::Os4Instrument& i) {
        i.profile.values["sn"] = unit;
        return 0;
    });
    const std::string cut = Os4File(unit + std::string(285, '9'), "7777", {"Other 1*x"});
    WriteText(kept(unit), cut);
    SettingsFileChoice c = answering({true});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    EXPECT_TRUE(asked.empty()) << "a unit with a serial number is never asked";
    const std::string saved = Slurp(path);
    EXPECT_EQ(ValueIn(saved, "config"), "1234") << "nothing taken from the cut file";
    EXPECT_EQ(ValueIn(saved, "eqn00").find("Other"), std::string::npos);
    ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), c), 1);
    EXPECT_EQ(Slurp(kept(unit)), cut) << "not removed as the unit's own";
}

// One question stands for every file of a serial number: declining it
// declines them all, and the count says files; nor is the user told again
// that the files declined are kept.
TEST_F(Identity, DecliningCountsFilesNotQuestions) {
    WriteText(path, Os4File("40217", "1111", {"Depth A"}));
    WriteText(kept("40217"), Os4File("40217", "1110", {"Depth B"}));
    SetSaved(kept("40217"), 1700000000);
    loseSerial();
    SettingsFileChoice c = answering({false});
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), 1);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(c.declined, 2);
    EXPECT_EQ(c.declinedSerials, std::vector<std::string>{"40217"});
    EXPECT_TRUE(c.keptSerials.empty()) << "declined: no second notice";
}

// Something that is no file at the settings file's name or at its temporary
// name: the capture names it, in the log and to its caller.
TEST_F(Identity, AWriteBlockedByAFolderNamesIt) {
    for (const std::string& blocked : {path + kTempSuffix, path}) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(blocked);
        SettingsFileChoice c;
        EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str(), &c), ERR_SETTINGS_FILE_WRITE);
        EXPECT_EQ(c.writeFailedPath, blocked);
        EXPECT_NE(c.writeErrno, 0);
        EXPECT_NE(b.logText().find("VPSaveInfo could not write the settings file " + blocked + ": "),
                  std::string::npos);
        EXPECT_EQ(b.vp.settingsCaptured, 1) << "still held in memory";
    }
}

}  // namespace

namespace {

// Many files beside a unit that cannot tell which is its own: from the
// second question on, No to All ends the questions, taking nothing and
// keeping every file; the first question never offers it, and a question
// that did not offer it is answered No by it.
TEST_F(Identity, NoToAllEndsTheQuestionsKeepingEveryFile) {
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) {
        const std::string sn = "6" + std::to_string(1000 + i);
        WriteText(kept(sn), Os4File(sn, "6666", {"Other"}));
        SetSaved(kept(sn), 1700000000 + i);
    }
    loseSerial();
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "the resume" : "a capture");
        asked.clear();
        b.vp.settingsCaptured = 0;
        b.vp.instSettings = InstrumentSettings{};
        SettingsFileChoice c;
        c.ask = [this](const EarlierSettingsFile& f) {
            asked.push_back(f);
            // No to All at once too: the first question did not offer it.
            return EarlierAnswer(EarlierAnswer::NoToAll);
        };
        const StatusCode r =
            resume ? VPRestoreInfo(&b.vp, path.c_str(), nullptr, &c) : VPSaveInfo(&b.vp, path.c_str(), &c);
        EXPECT_EQ(r, resume ? ERR_SETTINGS_FILE_MISSING : 1);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_FALSE(asked[0].offerNoToAll);
        EXPECT_TRUE(asked[1].offerNoToAll);
        EXPECT_EQ(asked[1].index, 2);
        EXPECT_EQ(asked[1].count, kFiles);
        EXPECT_EQ(c.declined, kFiles);
        EXPECT_EQ(c.notWrittenBack.size(), static_cast<size_t>(kFiles));
        EXPECT_EQ(b.logText().find("6666\" from the earlier"), std::string::npos);
        std::set<std::string> names;
        for (int i = 0; i < kFiles; ++i) names.insert(name(kept("6" + std::to_string(1000 + i))));
        if (!resume) names.insert(name(path));  // the capture's own
        EXPECT_EQ(Names(folder), names) << "every file kept";
        if (!resume) std::filesystem::remove(path);
    }
}

}  // namespace
