// A unit's own settings file kept past a run whose restore went through
// (its removal could not be done), through the window, as a technician who
// updates the same unit weeks later meets it: the run's end says the file
// stayed and why; a unit changed by hand since is asked before any of the
// file's values goes over its own, Enter keeping the unit's values and the
// file; Yes writes the file back whole; a unit that still agrees with its
// file is not asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/update_texts.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/lock.h"
#include "instrument/settings/questions.h"
#include "sim/sim_logger.h"
#include "sim/unremovable_file.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

constexpr const char* kSerial = "S-7001";

struct UnitValues {
    std::string config, tadj;
    bool operator==(const UnitValues&) const = default;
};

void PrintTo(const UnitValues& v, std::ostream* os) { *os << "config=" << v.config << " tadj=" << v.tadj; }

UnitValues UnitValuesOf(UpdateRig& rig) {
    return rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        return UnitValues{v["config"], v["tadj"]};
    });
}

void SetUnit(UpdateRig& rig, const UnitValues& v) {
    rig.sim->locked([&] {
        rig.os4->profile.values["config"] = v.config;
        rig.os4->profile.values["tadj"] = v.tadj;
    });
}

int64_t SavedNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

const UnitValues kAsKept{"7001", "0.71"};

class OwnFileRuns : public ::testing::Test {
protected:
    void SetUp() override {
        rig.UseOs4();
        rig.sim->locked([&] { rig.os4->profile.values["sn"] = kSerial; });
        SetUnit(rig, kAsKept);
        rig.Start();
        file = rig.SettingsFile();
    }
    // A whole run that ends with the success, whose removal of the unit's
    // files finds the folder's lock held by another window past the wait.
    void UpdateWithTheLockHeldAtTheEnd() {
        std::optional<SettingsFolderLock> other;
        rig.Workflow().onStep = [&](UpdateStep s) {
            if (s == UpdateStep::Logout) other.emplace(file.c_str());
        };
        rig.dialogs.ExpectDialog(kSettingsNotRemovedTitle);
        ASSERT_EQ(rig.Update(), 1) << "the run's result is unchanged";
        rig.Workflow().onStep = nullptr;
        ASSERT_TRUE(other && other->ok());
        const std::string lock = rig.home.DataFolder() + "/" + kSettingsLockName;
        ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsNotRemovedTitle});
        EXPECT_EQ(rig.dialogs.shown[0].text,
                  SettingsNotRemovedText(rig.view.caption, "Ostrale 4", file, {{lock, EWOULDBLOCK, true}}));
        EXPECT_EQ(rig.dialogs.shown[0].type, DLG_WARNING);
        EXPECT_EQ(rig.view.statuses.back().rfind("Successfully updated", 0), 0u);
        EXPECT_NE(rig.LogText().find("Kept the settings file " + file + ": the data folder's lock " + lock +
                                     " could not be had: another window held it"),
                  std::string::npos);
        EXPECT_TRUE(rig.SettingsFileExists());
    }

    // The unit changed by hand since its file was kept, then updated with
    // No to the question: it stays as it is, and the run's end names the
    // file kept.
    void ChangeByHandAndAnswerNo() {
        SetUnit(rig, kByHand);
        rig.dialogs.shown.clear();
        rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
        rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
        ASSERT_EQ(rig.Update(), 1);
        EXPECT_EQ(UnitValuesOf(rig), kByHand);
        EXPECT_EQ(rig.dialogs.shown[1].text,
                  SettingsNotWrittenBackText(rig.view.caption, "Ostrale 4",
                                             {{kSerial, Kept(), SettingsNotWrittenBack::Kept}}));
    }
    std::string Kept() const { return KeptSettingsFilePath(file.c_str(), kSerial); }

    const UnitValues kByHand{"8888", "0.88"};
    UpdateRig rig;
    std::string file;
};

TEST_F(OwnFileRuns, AUnitChangedByHandIsAskedAndEnterKeepsItsValues) {
    UpdateWithTheLockHeldAtTheEnd();
    if (HasFatalFailure()) return;
    const int64_t saved = SavedNs(file);

    // By hand, on the unit, weeks later.
    SetUnit(rig, UnitValues{"8888", "0.88"});
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);  // Enter: No is the default
    rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.Titles(), (std::vector<std::string>{kEarlierSettingsTitle, kSettingsNotWrittenBackTitle}));
    const ShownDialog& q = rig.dialogs.shown[0];
    EXPECT_EQ(q.flags, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(q.text, OwnSettingsText(rig.view.caption, "Ostrale 4", kSerial, FormatSavedTime(saved),
                                      {{"config", "8888", "7001"}, {"tadj", "0.88", "0.71"}}));
    EXPECT_EQ(UnitValuesOf(rig), (UnitValues{"8888", "0.88"})) << "the unit's values stand";
    const std::string kept = KeptSettingsFilePath(file.c_str(), kSerial);
    EXPECT_NE(ReadFile(kept).find("config=\"7001\"\r\n"), std::string::npos) << "the file is kept";
    EXPECT_NE(ReadFile(kept).find("tadj=\"0.71\"\r\n"), std::string::npos);
    EXPECT_FALSE(rig.SettingsFileExists()) << "this run's own file went with its restore";
    const std::string log = rig.LogText();
    EXPECT_NE(log.find("holding other values than it reports: config: instrument \"8888\", file \"7001\"; tadj: "
                       "instrument \"0.88\", file \"0.71\""),
              std::string::npos);
    EXPECT_NE(log.find("No, the instrument's values stand and the file is kept"), std::string::npos);

    // The next update asks again; Yes writes the file back whole and it goes.
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
    EXPECT_EQ(UnitValuesOf(rig), kAsKept);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_FALSE(rig.SettingsFileExists());
    EXPECT_NE(rig.LogText().find("Yes, every value of it is written back"), std::string::npos);
}

// No keeps asking at every update; Discard sets the file aside for good:
// never asked about again, never filling anything, its bytes in the folder.
TEST_F(OwnFileRuns, NoAsksAgainAndDiscardSetsTheFileAsideForGood) {
    UpdateWithTheLockHeldAtTheEnd();
    for (int run = 0; run < 2 && !HasFatalFailure(); ++run) ChangeByHandAndAnswerNo();
    if (HasFatalFailure()) return;
    const std::string kept = Kept();
    const std::string bytes = ReadFile(kept);
    ASSERT_NE(bytes.find("config=\"7001\""), std::string::npos);

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_DISCARD);
    rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.dialogs.shown[0].flags, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(UnitValuesOf(rig), kByHand) << "the unit as it was";
    const std::string discarded = kept + ".discarded";
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(ReadFile(discarded), bytes) << "set aside whole";
    EXPECT_EQ(rig.dialogs.shown[1].text,
              SettingsNotWrittenBackText(rig.view.caption, "Ostrale 4",
                                         {{kSerial, discarded, SettingsNotWrittenBack::Discarded}}));
    EXPECT_NE(
        rig.LogText().find("set the settings file " + kept + " of this instrument aside for good as " + discarded),
        std::string::npos);

    for (int run = 0; run < 2; ++run) {
        rig.dialogs.shown.clear();
        ASSERT_EQ(rig.Update(), 1);
        EXPECT_TRUE(rig.Titles().empty()) << "never asked about again";
        EXPECT_EQ(UnitValuesOf(rig), kByHand) << "never filling anything";
        EXPECT_EQ(ReadFile(discarded), bytes);
        EXPECT_FALSE(rig.SettingsFileExists());
    }
}

// A list the technician emptied on purpose is the unit's own: No leaves it
// empty, and the next update asks again.
TEST_F(OwnFileRuns, AListEmptiedByHandStaysEmptyAfterNo) {
    UpdateWithTheLockHeldAtTheEnd();
    if (HasFatalFailure()) return;
    rig.sim->locked([&] { rig.os4->user.clear(); });
    for (int run = 0; run < 2; ++run) {
        rig.dialogs.shown.clear();
        rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
        rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
        ASSERT_EQ(rig.Update(), 1);
        EXPECT_NE(rig.dialogs.shown[0].text.find("\nuser: now 0 records, kept 3 records"), std::string::npos)
            << rig.dialogs.shown[0].text;
        EXPECT_TRUE(rig.sim->locked([&] { return rig.os4->user.empty(); })) << "still empty";
        EXPECT_EQ(UnitValuesOf(rig), kAsKept);
    }
    EXPECT_NE(ReadFile(KeptSettingsFilePath(file.c_str(), kSerial)).find("user00="), std::string::npos);
}

// No, then a run cut off in its upload, then the resume from the loader:
// the file the user kept is still there, whole, and each file lying there
// was a question of its own.
TEST_F(OwnFileRuns, AKeptFileOutlivesACutOffRunAndItsResume) {
    UpdateWithTheLockHeldAtTheEnd();
    if (!HasFatalFailure()) ChangeByHandAndAnswerNo();
    if (HasFatalFailure()) return;
    const std::string kept = Kept();
    const std::string bytes = ReadFile(kept);
    ASSERT_FALSE(bytes.empty());

    // Asked again, No again; the loader hangs in the upload.
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == UpdateStep::Upload)
            rig.sim->locked([&] {
                rig.loader->config.silentFrom = sim::FrameFault{'W', static_cast<int>(rig.loader->frames('W')) + 1};
            });
    };
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
    rig.dialogs.ExpectDialog(kFirmwareUploadTitle);
    ASSERT_LT(rig.Update(), 0);
    rig.Workflow().onStep = nullptr;
    ASSERT_TRUE(rig.SettingsFileExists());
    EXPECT_EQ(ReadFile(kept), bytes);

    // Power cycled: only the loader answers.
    rig.sim->locked([&] { rig.loader->clearFaults(); });
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
    EXPECT_NE(rig.dialogs.shown[0].text.find("(file 1 of 2)"), std::string::npos) << rig.dialogs.shown[0].text;
    EXPECT_EQ(UnitValuesOf(rig), kByHand) << "the newer file, written by the cut-off run";
    EXPECT_FALSE(rig.SettingsFileExists()) << "the file restored goes";
    EXPECT_EQ(ReadFile(kept), bytes) << "the kept one stays, whole";
}

// A logger's ADC pair that differs only past what a question shows of a
// value reads as two different texts, cut where they part.
TEST(OwnFileQuestion, ALongValueIsShownWhereItDiffers) {
    UpdateRig rig;
    auto logger = sim::MakeLogger("qr50");
    ASSERT_TRUE(logger);
    sim::LoaderConfig c;
    c.bootRefused = true;  // the run ends at the loader, after the question
    rig.loader = std::make_shared<sim::LoaderFarEnd>(c);
    sim::AttachLoader(logger, rig.loader);
    rig.UseFarEnd(logger, 9600);
    rig.Start({"-rep"});
    rig.OpenFirmware("QR50 2-02.txt", updatetest::SmallImage());
    ASSERT_EQ(rig.state.LoaderHost->imageKind, KIND_QR50);
    const std::string path = rig.home.DataFolder() + "/Qr50.settings.txt";
    std::ofstream(path, std::ios::binary)
        << kSettingsFileHeader << "\r\n\r\ntype=\"Qr50\"\r\nsn=\"SN-0001\"\r\n"
        << "ADC15 slopes=\"120 121 122 123 124\"\r\nADC15 offsets=\"60 61 62 63 70\"\r\n";
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
    rig.dialogs.ExpectDialog(kFirmwareLoaderTitle);
    ASSERT_LT(rig.Update(), 0);
    ASSERT_EQ(rig.Titles(), (std::vector<std::string>{kEarlierSettingsTitle, kFirmwareLoaderTitle}));
    const std::string& q = rig.dialogs.shown[0].text;
    EXPECT_NE(q.find("\nADC15: now \"...60 61 62 63 64\", kept \"...60 61 62 63 70\"\n"), std::string::npos) << q;
}

// A removal that fails is named too; the next run of the unit, which still
// agrees with its file, is not asked, and the file goes.
TEST_F(OwnFileRuns, AFailedRemovalIsNamedAndAnUnchangedUnitIsNotAsked) {
    {
        std::ofstream(file + ".probe") << "x";
        sim::UnremovableFile probe(file + ".probe");
        if (!probe.ok()) GTEST_SKIP() << "no way to make a removal fail here";
    }
    std::filesystem::remove(file + ".probe");
    std::unique_ptr<sim::UnremovableFile> stuck;
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == UpdateStep::Logout) stuck = std::make_unique<sim::UnremovableFile>(file);
    };
    rig.dialogs.ExpectDialog(kSettingsNotRemovedTitle);
    ASSERT_EQ(rig.Update(), 1);
    rig.Workflow().onStep = nullptr;
    ASSERT_TRUE(stuck && stuck->ok());
    const int err = stuck->error();
    stuck.reset();
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsNotRemovedTitle});
    EXPECT_EQ(rig.dialogs.shown[0].text,
              SettingsNotRemovedText(rig.view.caption, "Ostrale 4", file, {{file, err, false}}));
    EXPECT_NE(rig.LogText().find("Kept the settings file " + file + ": it could not be removed: "), std::string::npos);
    EXPECT_TRUE(rig.SettingsFileExists());

    rig.dialogs.shown.clear();
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.Titles().empty()) << "every value the unit reports equals its file's";
    EXPECT_EQ(UnitValuesOf(rig), kAsKept);
    EXPECT_FALSE(rig.SettingsFileExists());
    EXPECT_FALSE(std::filesystem::exists(KeptSettingsFilePath(file.c_str(), kSerial)));
}

}  // namespace
