// Earlier settings through the window, as technicians meet them updating
// many units of one kind in a row: a unit that can only answer through its
// loader is asked about every file beside the usual one (No the default,
// which of how many), a run that erased nothing leaves no file of its own,
// and a unit finds its own file however many others lie beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/update_texts.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/questions.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

struct Values {
    std::string sn, config, tadj;
    std::vector<std::string> eqn;
    bool operator==(const Values&) const = default;
};

void PrintTo(const Values& v, std::ostream* os) {
    *os << "sn=" << v.sn << " config=" << v.config << " tadj=" << v.tadj << " eqn=" << v.eqn.size();
}

Values ValuesOf(UpdateRig& rig) {
    return rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        return Values{v["sn"], v["config"], v["tadj"], rig.os4->eqn};
    });
}

void Set(UpdateRig& rig, const Values& v) {
    rig.sim->locked([&] {
        rig.os4->profile.values["sn"] = v.sn;
        rig.os4->profile.values["config"] = v.config;
        rig.os4->profile.values["tadj"] = v.tadj;
        rig.os4->eqn = v.eqn;
        rig.os4->user.clear();
    });
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

const Values kUnitC{"C-0001", "1001", "0.11", {"C1 1*x", "C2 2*x"}};
const Values kUnitD{"D-0002", "2002", "0.22", {"D1 1*x"}};

// How unit D's run stops before anything is erased, and what the resumed
// unit C is asked and answers.
struct ResumeCase {
    const char* what;
    bool loaderError;                // else: Cancel at "Settings Not Kept"
    std::vector<std::string> asked;  // serial numbers, in order
    std::vector<int> answers;
    Values after;    // on C at the end
    bool keptCLeft;  // C's kept file still there
    bool usualLeft;  // D's file as the usual one
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.what; }

class ResumeBeside : public ::testing::TestWithParam<ResumeCase> {};

// C is cut off after its erase; D is captured next and stops before any
// erase; C is connected again and only its loader answers.
TEST_P(ResumeBeside, OtherFilesAreAskedAboutNeverTakenByHabit) {
    const ResumeCase& c = GetParam();
    UpdateRig rig;
    rig.UseOs4();
    Set(rig, kUnitC);
    rig.Start();
    const std::string file = rig.SettingsFile(), keptC = KeptSettingsFilePath(file.c_str(), kUnitC.sn);

    // 1. C: no answer at the restart.
    ASSERT_LT(rig.UpdateSilentAtTheRestart(), 0);
    ASSERT_TRUE(Exists(file));

    // 2. D, whose run stops before its erase.
    rig.UseOs4();
    Set(rig, kUnitD);
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectDialog(kSettingsKeptTitle);  // C's file kept aside
    if (c.loaderError) {
        rig.sim->locked([&] { rig.loader->config.bootRefused = true; });
        rig.dialogs.ExpectDialog(kFirmwareLoaderTitle);
    } else {
        rig.sim->locked([&] { rig.os4->profile.values["tadj"] = "0.22\t"; });  // a TAB: not kept
        rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_CANCEL);
    }
    ASSERT_LT(rig.Update(), 0);
    EXPECT_EQ(rig.sim->countPrefix("X"), 0u) << "nothing erased";
    ASSERT_TRUE(Exists(keptC));
    EXPECT_EQ(Exists(file), c.loaderError) << "the file of a run that erased nothing goes, unless the loader may run";

    // 3. C again: only its loader answers.
    rig.UseWaitingLoader();
    rig.dialogs.shown.clear();
    for (const int a : c.answers) rig.dialogs.ExpectBox(kEarlierSettingsTitle, a);
    const bool declinedAll = std::find(c.answers.begin(), c.answers.end(), ID_YES) == c.answers.end();
    if (declinedAll) {
        rig.dialogs.ExpectDialog(kSettingsErrorTitle);
        rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
    }
    ASSERT_EQ(rig.Update(), 1);
    std::vector<std::string> asked;
    for (size_t i = 0; i < c.answers.size(); ++i) {
        const ShownDialog& q = rig.dialogs.shown[i];
        // From the second question on, No to All ends them.
        EXPECT_EQ(q.flags, (i == 0 ? MB_YESNO_EXCLAMATION : MB_YESNONOTOALL_EXCLAMATION) | MB_DEFBUTTON2)
            << "No is the default";
        const std::string which = "(file " + std::to_string(i + 1) + " of " + std::to_string(c.asked.size()) + ")";
        EXPECT_NE(q.text.find(which), std::string::npos) << q.text;
        const size_t at = q.text.find("serial number ");
        asked.push_back(at == std::string::npos ? "" : q.text.substr(at + 14, q.text.find(',', at) - at - 14));
    }
    EXPECT_EQ(asked, c.asked);
    if (declinedAll) {
        ASSERT_EQ(rig.dialogs.shown.size(), c.answers.size() + 2);
        EXPECT_EQ(rig.dialogs.shown[c.answers.size()].text,
                  RestoreErrorText({rig.view.caption, "Ostrale 4", ""}, ERR_SETTINGS_FILE_MISSING, "",
                                   static_cast<int>(c.answers.size())));
        EXPECT_NE(rig.dialogs.shown.back().text.find(keptC + "\n(serial number C-0001, declined"), std::string::npos)
            << rig.dialogs.shown.back().text;
    }
    Values now = ValuesOf(rig);
    std::sort(now.eqn.begin(), now.eqn.end());
    EXPECT_EQ(now, c.after);
    EXPECT_EQ(Exists(keptC), c.keptCLeft);
    EXPECT_EQ(Exists(file), c.usualLeft);
    if (c.usualLeft) {
        EXPECT_NE(ReadFile(file).find("sn=\"D-0002\""), std::string::npos) << "D's file, whole";
    }
}

const Values kBlank{"", "0", "0", {}};

const ResumeCase kResume[] = {
    {"cancel_then_yes", false, {"C-0001"}, {ID_YES}, kUnitC, false, false},
    {"cancel_then_no", false, {"C-0001"}, {ID_NO}, kBlank, true, false},
    {"loader_error_then_no_yes", true, {"D-0002", "C-0001"}, {ID_NO, ID_YES}, kUnitC, false, true},
    {"loader_error_then_no_no", true, {"D-0002", "C-0001"}, {ID_NO, ID_NO}, kBlank, true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, ResumeBeside, ::testing::ValuesIn(kResume),
                         [](const ::testing::TestParamInfo<ResumeCase>& i) { return std::string(i.param.what); });

// A unit that lost its records finds its own kept file by its name behind
// more newer files of other units than a capture reads, and gets them back.
TEST(EarlierSettings, AUnitsOwnFileBehindManyOthersIsFound) {
    UpdateRig rig;
    rig.UseOs4();
    Set(rig, Values{kUnitC.sn, kUnitC.config, kUnitC.tadj, {}});
    rig.Start();
    const std::string file = rig.SettingsFile();
    auto write = [&](const std::string& sn, const std::string& eqn, time_t saved) {
        const std::string path = KeptSettingsFilePath(file.c_str(), sn);
        std::ofstream(path, std::ios::binary) << std::string(kSettingsFileHeader) << "\r\n\r\ntype=\"OS4\"\r\nsn=\""
                                              << sn << "\"\r\nconfig=\"9\"\r\neqn00=\"" << eqn << "\"\r\n";
        const struct timespec t[2] = {{saved, 0}, {saved, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    };
    write(kUnitC.sn, "C1 1*x", 1700000000);
    for (int i = 0; i < 70; ++i) write("X-" + std::to_string(1000 + i), "other", 1700000100 + i);
    // The unit reports another configuration than its file holds, and no
    // records: asked. No: the unit stays as it is, its list empty too, the
    // file stays for a later run, and the run's end says so.
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
    rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.Titles(), (std::vector<std::string>{kEarlierSettingsTitle, kSettingsNotWrittenBackTitle}));
    EXPECT_NE(rig.dialogs.shown[0].text.find("\nconfig: now \"1001\", kept \"9\"\neqn: now 0 records, kept 1 record\n"),
              std::string::npos)
        << rig.dialogs.shown[0].text;
    EXPECT_EQ(ValuesOf(rig), (Values{kUnitC.sn, kUnitC.config, kUnitC.tadj, {}}));
    EXPECT_TRUE(Exists(KeptSettingsFilePath(file.c_str(), kUnitC.sn))) << "declined: kept";
    EXPECT_NE(rig.LogText().find("VPSaveInfo left 6 older kept settings files unread"), std::string::npos);
    // Yes: its file is taken whole, the configuration it holds too.
    Set(rig, Values{kUnitC.sn, kUnitC.config, kUnitC.tadj, {}});
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(ValuesOf(rig), (Values{kUnitC.sn, "9", kUnitC.tadj, {"C1 1*x"}}));
    EXPECT_FALSE(Exists(KeptSettingsFilePath(file.c_str(), kUnitC.sn))) << "its own file went with its restore";
    EXPECT_TRUE(Exists(KeptSettingsFilePath(file.c_str(), "X-1000"))) << "the others stay";
}

}  // namespace

namespace {

// A unit cut off after its restart into the new firmware, which reports its
// own values where the settings were, and then updated again: its file holds
// what it had before the erase and is asked about, whether the unit is known
// by its serial number or not; Yes brings every value of it back. No to a
// unit known by its serial number leaves the unit exactly as it is, its empty
// lists too, keeps the file, and the run's end says so.
struct CutOffCase {
    const char* what;
    bool serialBack;  // the unit reports its serial number again
    int answer;
};

void PrintTo(const CutOffCase& c, std::ostream* os) { *os << c.what; }

// Unit C's first run: cut off at the reconnection, after its restart into
// new firmware that reports its own values; its file stays.
void CutOffAfterItsRestart(UpdateRig& rig) {
    rig.UseOs4();
    Set(rig, kUnitC);
    rig.sim->locked([&] { sim::DefaultsAtRestart(rig.os4, *rig.loader); });
    rig.Start();
    ASSERT_LT(rig.UpdateSilentAtTheRestart(), 0);
    ASSERT_TRUE(rig.SettingsFileExists());
    ASSERT_EQ(ValuesOf(rig), (Values{"", "0", "0 1", {}})) << "the new firmware's own values";
}

class CutOffAfterTheRestart : public ::testing::TestWithParam<CutOffCase> {};

TEST_P(CutOffAfterTheRestart, EveryValueOfItsFileComesBack) {
    const CutOffCase& c = GetParam();
    UpdateRig rig;
    CutOffAfterItsRestart(rig);
    if (HasFatalFailure()) return;
    if (c.serialBack) rig.sim->locked([&] { rig.os4->profile.values["sn"] = kUnitC.sn; });

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, c.answer);
    if (c.answer == ID_NO) rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
    ASSERT_EQ(rig.Update(), 1);
    const std::vector<std::string> titles =
        c.answer == ID_NO ? std::vector<std::string>{kEarlierSettingsTitle, kSettingsNotWrittenBackTitle}
                          : std::vector<std::string>{kEarlierSettingsTitle};
    EXPECT_EQ(rig.Titles(), titles);
    if (c.serialBack) {
        const std::string& q = rig.dialogs.shown[0].text;
        for (const char* line : {"\nconfig: now \"0\", kept \"1001\"", "\ntadj: now \"0 1\", kept \"0.11\"",
                                 "\neqn: now 0 records, kept 2 records"})
            EXPECT_NE(q.find(line), std::string::npos) << q;
    }
    Values now = ValuesOf(rig);
    std::sort(now.eqn.begin(), now.eqn.end());
    EXPECT_EQ(rig.view.statuses.back().rfind("Successfully updated", 0), 0u);
    if (c.answer == ID_NO) {
        EXPECT_EQ(now, (Values{kUnitC.sn, "0", "0 1", {}})) << "left exactly as it was, its empty list too";
        const std::string kept = KeptSettingsFilePath(rig.SettingsFile().c_str(), kUnitC.sn);
        EXPECT_TRUE(Exists(kept)) << "declined: kept";
        EXPECT_EQ(rig.dialogs.shown[1].text,
                  SettingsNotWrittenBackText(rig.view.caption, "Ostrale 4",
                                             {{kUnitC.sn, kept, SettingsNotWrittenBack::Kept}}));
        EXPECT_NE(rig.LogText().find("Did not write back the settings kept in " + kept + " (serial number " +
                                     kUnitC.sn + "): the user kept the unit as it was; it is kept"),
                  std::string::npos);
        return;
    }
    EXPECT_EQ(now, kUnitC) << "config and tadj too, not the firmware's 0 and 0 1";
    EXPECT_FALSE(rig.SettingsFileExists()) << "a file whose values were all written goes";
    EXPECT_FALSE(Exists(KeptSettingsFilePath(rig.SettingsFile().c_str(), kUnitC.sn)));
}

const CutOffCase kCutOff[] = {
    {"answered_yes", false, ID_YES}, {"by_its_serial_number", true, ID_YES}, {"by_its_serial_number_no", true, ID_NO}};

INSTANTIATE_TEST_SUITE_P(Table, CutOffAfterTheRestart, ::testing::ValuesIn(kCutOff),
                         [](const ::testing::TestParamInfo<CutOffCase>& i) { return std::string(i.param.what); });

// The file a cut-off run left, as other tools leave it: written back by an
// editor with LF line ends it reads as before, is asked about and restored
// on Yes; with a NUL in its header it is no settings file of the unit's, so
// it is never written over nor removed, and its bytes stay in the folder.
TEST(EarlierSettings, AFileAsOtherToolsLeaveItIsReadOrKeptWhole) {
    for (const bool nul : {false, true}) {
        SCOPED_TRACE(nul ? "a NUL in its header" : "LF line ends");
        UpdateRig rig;
        CutOffAfterItsRestart(rig);
        if (HasFatalFailure()) return;
        rig.sim->locked([&] { rig.os4->profile.values["sn"] = kUnitC.sn; });
        const std::string file = rig.SettingsFile();
        std::string text = ReadFile(file);
        if (nul) {
            text[5] = '\0';
        } else {
            for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        }
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        rig.dialogs.shown.clear();
        if (!nul) rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
        ASSERT_EQ(rig.Update(), 1);
        Values now = ValuesOf(rig);
        std::sort(now.eqn.begin(), now.eqn.end());
        if (!nul) {
            EXPECT_EQ(now, kUnitC) << "every value of it back";
            EXPECT_FALSE(rig.SettingsFileExists());
            continue;
        }
        EXPECT_TRUE(rig.Titles().empty()) << "nothing of it to ask about";
        EXPECT_EQ(now, (Values{kUnitC.sn, "0", "0 1", {}})) << "nothing taken from it";
        std::vector<std::string> holding;
        for (const auto& e : std::filesystem::directory_iterator(rig.home.DataFolder()))
            if (e.is_regular_file() && ReadFile(e.path().string()) == text)
                holding.push_back(e.path().filename().string());
        EXPECT_EQ(holding, std::vector<std::string>{"Ostrale 4 SN unknown.settings.txt"}) << "its bytes, whole";
        EXPECT_NE(rig.LogText().find("it holds a NUL byte"), std::string::npos);
    }
}

// A restore that cannot write every value its file holds keeps the file,
// says "some of the settings" and names in the log what was not written.
TEST(EarlierSettings, ARestoreThatMissesAValueKeepsItsFile) {
    UpdateRig rig;
    CutOffAfterItsRestart(rig);
    if (HasFatalFailure()) return;
    rig.sim->locked([&] {
        rig.os4->profile.values["sn"] = kUnitC.sn;
        rig.os4->script("set -config*", {sim::Step::body("ERROR")}, true);
    });
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 2u);
    EXPECT_EQ(rig.dialogs.shown[1].text, RestoreErrorText({rig.view.caption, "Ostrale 4", ""}, ERR_PARTIAL, "", 0));
    EXPECT_TRUE(rig.SettingsFileExists()) << "the file still holds a value the unit lacks";
    EXPECT_NE(rig.LogText().find("VPRestoreInfo could not write config"), std::string::npos);
    EXPECT_EQ(ValuesOf(rig).tadj, kUnitC.tadj) << "what could be written was";
}

}  // namespace

namespace {

// A folder where the settings file or its temporary file must go: the
// settings were read, so the window says which file could not be written
// and why, not that they could not be retrieved; nothing was erased.
TEST(EarlierSettings, AFolderInTheFilesPlaceIsNamed) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start();
    const std::pair<std::string, int> places[] = {{rig.SettingsFile() + kTempSuffix, EEXIST},
                                                  {rig.SettingsFile(), EISDIR}};
    for (const auto& [blocked, err] : places) {
        SCOPED_TRACE(blocked);
        std::filesystem::remove_all(rig.SettingsFile());
        std::filesystem::remove_all(rig.SettingsFile() + kTempSuffix);
        std::filesystem::create_directories(blocked);
        rig.dialogs.shown.clear();
        rig.dialogs.ExpectDialog(kSettingsErrorTitle);
        EXPECT_EQ(rig.Update(), ERR_SETTINGS_FILE_WRITE);
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        EXPECT_EQ(rig.dialogs.shown[0].text, SettingsUnsavedText(rig.view.caption, "Ostrale 4", blocked, err));
        EXPECT_EQ(rig.sim->countPrefix("X"), 0u) << "nothing erased";
        EXPECT_NE(rig.LogText().find("VPSaveInfo could not write the settings file " + blocked + ": "),
                  std::string::npos);
    }
}

}  // namespace
