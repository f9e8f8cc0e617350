// The settings across whole updates through the window: a capture that read
// nothing (or lost a value) stops before the loader, and a good capture
// survives any number of failed runs and blank captures after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/update_texts.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/questions.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

struct Os4Values {
    std::string sn, config, tadj;
    std::vector<std::string> eqn, user;
    bool operator==(const Os4Values&) const = default;
};

void PrintTo(const Os4Values& v, std::ostream* os) {
    *os << "sn=" << v.sn << " config=" << v.config << " tadj=" << v.tadj << " eqn=" << v.eqn.size()
        << " user=" << v.user.size();
}

Os4Values ValuesOf(UpdateRig& rig) {
    return rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        return Os4Values{v["sn"], v["config"], v["tadj"], rig.os4->eqn, rig.os4->user};
    });
}

// The good settings as a full update leaves them: records in name order.
Os4Values GoodAfterUpdate() {
    const auto u = sim::Os4DefaultUserTexts();
    return {"OS4-000042", "1234", "0.15", {"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}, {u[1], u[2], u[0]}};
}

// Settings and records gone; every value reads as an empty line.
void Blank(sim::Os4Instrument& os4) {
    os4.eqn.clear();
    os4.user.clear();
    for (const char* key : {"sn", "config", "tadj"}) os4.profile.values[key] = "";
}

// The new firmware comes up blank after every restart.
void BlankAtRestart(UpdateRig& rig) {
    rig.sim->locked([&] {
        auto restart = rig.loader->onRestart;
        std::weak_ptr<sim::Os4Instrument> weak = rig.os4;
        rig.loader->onRestart = [restart, weak](sim::Link& link, const std::string& version) {
            if (auto os4 = weak.lock()) {
                Blank(*os4);
                os4->loggedIn = false;
            }
            restart(link, version);
        };
    });
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Nothing or not everything could be read: "Settings Error", and the
// loader is never started.
struct RefusedCase {
    const char* what;
    std::vector<std::string> refused;
    bool fileWritten;  // written by the capture (a partial one), and taken back: nothing was erased
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class CaptureRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CaptureRefused, StopsBeforeTheLoader) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        for (const std::string& c : GetParam().refused) rig.os4->script(c, {sim::Step::body("Error")}, true);
    });
    rig.Start();
    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    EXPECT_LT(rig.Update(), 0);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].title, kSettingsErrorTitle);
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "no loader traffic";
    EXPECT_EQ(rig.Workflow().SettingsFiles().wroteFile(), GetParam().fileWritten);
    EXPECT_FALSE(Exists(rig.SettingsFile())) << "the unit still holds its settings";
    EXPECT_TRUE(rig.PortsClosed());
}

const RefusedCase kRefused[] = {
    {"every get", {"get -sn", "get -config", "get -tadj", "get -eqn*", "get -user*"}, false},
    {"tadj", {"get -tadj"}, false},
    {"equation count", {"get -eqn"}, true},
    {"user count", {"get -user"}, true},
};

INSTANTIATE_TEST_SUITE_P(Table, CaptureRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) {
                             std::string n;
                             for (const char* p = i.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A value cut to its field and one holding a TAB (which no restore would
// send) cannot be kept: the user is asked before the erase, Cancel being the
// default, and a question that could not be shown counts as Cancel.
TEST(SettingsRuns, SettingsThatCannotBeKeptAreAskedAboutBeforeTheErase) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        rig.os4->profile.values["sn"] = "OS4\t42";
        rig.os4->profile.values["config"] = std::string(70, '7');
    });
    rig.Start();
    for (const int answer : {ID_CANCEL, MB_FAILED}) {
        rig.dialogs.shown.clear();
        rig.dialogs.ExpectBox(kSettingsNotKeptTitle, answer);
        EXPECT_EQ(rig.Update(), ERR_CANCELLED) << answer;
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        const auto& box = rig.dialogs.shown.back();
        EXPECT_EQ(box.flags, MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2);
        EXPECT_EQ(box.text,
                  "The Ostrale 4 Firmware Updater could not keep these settings of your Ostrale 4:\n"
                  "sn, config\n\nThey will not be restored after the update.\n\n"
                  "Click OK to continue loading new firmware.\n"
                  "Click CANCEL to stop without changing your Ostrale 4.");
        EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "nothing erased";
        // The unit still holds its settings: the file this run wrote goes,
        // and the next run has nothing to ask about.
        EXPECT_FALSE(Exists(rig.SettingsFile()));
    }
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_OK);
    EXPECT_EQ(rig.Update(), 1);
    EXPECT_EQ(ValuesOf(rig).config, std::string(64, '7')) << "what could be kept is back";
}

// A good capture, then two runs that find the instrument blank and fail
// before the erase; the third run ends with the good settings.
TEST(SettingsRuns, GoodCaptureThenTwoBlankCaptures) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] { rig.os4->script("boot*", {sim::Step::body("ERROR")}, true); });
    rig.Start();
    const std::string file = rig.SettingsFile(), prev = file + kPreviousSuffix;

    rig.dialogs.ExpectDialog(kFirmwareLoaderTitle);
    ASSERT_EQ(rig.Update(), ERR_LOADER_CONNECT);
    ASSERT_TRUE(Exists(file));
    const std::string good = ReadFile(file);

    // A blank instrument cannot say who it is: the file is asked about.
    rig.sim->locked([&] { Blank(*rig.os4); });
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    rig.dialogs.ExpectDialog(kFirmwareLoaderTitle);
    ASSERT_EQ(rig.Update(), ERR_LOADER_CONNECT);
    EXPECT_EQ(ReadFile(prev), good) << "the good file is the earlier copy";
    const std::string second = ReadFile(file);
    for (const char* value : {"sn=\"OS4-000042\"", "config=\"1234\"", "tadj=\"0.15\"", "eqn02=", "user02="})
        EXPECT_NE(second.find(value), std::string::npos) << value << " taken from the earlier file";
    EXPECT_NE(rig.LogText().find("VPSaveInfo took sn from the earlier settings file"), std::string::npos);

    rig.sim->locked([&] { rig.os4->clearScripts(); });
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle}) << "one question for one unit's files";
    EXPECT_EQ(ValuesOf(rig), GoodAfterUpdate());
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(prev)) << "a restore that went through ends both copies";
}

// A good capture, a restart that never answers, and new firmware that comes
// back blank: the next run captures it blank and still restores the good
// settings.
TEST(SettingsRuns, FailedRestartThenABlankInstrument) {
    UpdateRig rig;
    rig.UseOs4();
    BlankAtRestart(rig);
    rig.Start();
    EXPECT_LT(rig.UpdateSilentAtTheRestart(), 0);
    ASSERT_TRUE(Exists(rig.SettingsFile()));
    EXPECT_EQ(ValuesOf(rig).sn, "") << "the new firmware came up blank";

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
    EXPECT_EQ(ValuesOf(rig), GoodAfterUpdate());
    EXPECT_FALSE(Exists(rig.SettingsFile()));
}

// Units of one kind, one after another, as field staff update them: unit A
// fails after its erase (its restart never answers), unit B is updated next,
// then A, back on the new firmware and blank, once more. Each ends with its
// own settings: B takes nothing of A's file and leaves it in the data
// folder; A, asked about it, takes it back whole.
TEST(SettingsRuns, UnitsOfOneKindEachEndWithTheirOwnSettings) {
    UpdateRig rig;
    rig.UseOs4();
    // The adapter's node, as the port list shows it, whichever unit is plugged in.
    const std::string port = rig.home.Root() + "/usb0";
    auto plugIn = [&](sim::Sim& s) {
        ::unlink(port.c_str());
        ASSERT_EQ(::symlink(s.path().c_str(), port.c_str()), 0);
    };
    plugIn(*rig.sim);
    rig.objects.portPath = port;
    rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        v["sn"] = "40217";
        v["config"] = "4021";
        v["tadj"] = "0.21";
        rig.os4->eqn = {"A1 1*x", "A2 2*x", "A3 3*x", "A4 4*x", "A5 5*x", "A6 6*x"};
    });
    BlankAtRestart(rig);
    const Os4Values unitA = ValuesOf(rig);
    ASSERT_EQ(unitA.user.size(), 3u);
    rig.Start();
    const std::string file = rig.SettingsFile(), keptA = KeptSettingsFilePath(file.c_str(), "40217");

    // 1. A fails after its erase: no answer at the restart.
    EXPECT_LT(rig.UpdateSilentAtTheRestart(), 0);
    ASSERT_EQ(ValuesOf(rig).sn, "") << "A is left blank";
    ASSERT_TRUE(Exists(file));

    // 2. B, with its own configuration and tadj and no records.
    std::unique_ptr<sim::Sim> simA = std::move(rig.sim);
    const auto os4A = rig.os4;
    const auto loaderA = rig.loader;
    rig.os4 = std::make_shared<sim::Os4Instrument>();
    rig.os4->profile.values["sn"] = "50555";
    rig.os4->profile.values["config"] = "5055";
    rig.os4->profile.values["tadj"] = "0.55";
    rig.os4->eqn.clear();
    rig.os4->user.clear();
    rig.loader = std::make_shared<sim::LoaderFarEnd>(sim::LoaderConfig{});
    sim::AttachLoader(rig.os4, rig.loader);
    rig.sim = std::make_unique<sim::Sim>(rig.os4, 9600);
    ASSERT_TRUE(rig.sim->ok());
    plugIn(*rig.sim);
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectDialog(kSettingsKeptTitle);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsKeptTitle});
    EXPECT_EQ(rig.dialogs.shown[0].text, SettingsKeptText(rig.view.caption, "Ostrale 4", {"40217"}));
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_INFORMATION);
    EXPECT_EQ(ValuesOf(rig), (Os4Values{"50555", "5055", "0.55", {}, {}})) << "B holds only its own";
    const std::string log = rig.LogText();
    EXPECT_EQ(log.find("from the earlier settings file"), std::string::npos) << "nothing taken from A's file";
    EXPECT_NE(log.find("VPSaveInfo kept the settings file " + file + " of another instrument as " + keptA),
              std::string::npos);
    EXPECT_FALSE(Exists(file));
    const std::string aFile = ReadFile(keptA);
    for (const char* value : {"sn=\"40217\"", "config=\"4021\"", "tadj=\"0.21\"", "eqn05=", "user02="})
        EXPECT_NE(aFile.find(value), std::string::npos) << value << ": A's settings are still in the data folder";

    // 3. A again, blank: asked about its kept file, Yes.
    rig.sim = std::move(simA);
    rig.os4 = os4A;
    rig.loader = loaderA;
    plugIn(*rig.sim);
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
    const ShownDialog& question = rig.dialogs.shown[0];
    EXPECT_EQ(question.flags, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2) << "No is the default";
    EXPECT_NE(question.text.find("(file 1 of 1)"), std::string::npos) << question.text;
    EXPECT_NE(question.text.find("\nserial number 40217, saved "), std::string::npos) << question.text;
    auto sorted = [](Os4Values v) {
        std::sort(v.eqn.begin(), v.eqn.end());
        std::sort(v.user.begin(), v.user.end());
        return v;
    };
    EXPECT_EQ(sorted(ValuesOf(rig)), sorted(unitA)) << "A has its serial number, configuration, tadj and records";
    EXPECT_FALSE(Exists(keptA)) << "its own restore went through: its file goes";
    EXPECT_FALSE(Exists(file));
}

// Only the loader answers (an update cut off after its erase), so the unit
// cannot say who it is, and the usual file is gone: the kept files are
// offered. Yes restores that one and its file goes with the success; No
// leaves the restore without a file, as when there is none, and keeps it.
TEST(SettingsRuns, ResumeWithoutTheUsualFileOffersTheKeptOnes) {
    for (const int answer : {ID_NO, ID_YES}) {
        SCOPED_TRACE(answer);
        UpdateRig rig;
        rig.UseWaitingLoader();
        rig.Start();
        const std::string file = rig.SettingsFile(), kept = KeptSettingsFilePath(file.c_str(), "40217");
        const std::string text = std::string(kSettingsFileHeader) + "\r\n\r\n" + "type=\"OS4\"\r\nsn=\"40217\"\r\n" +
                                 "config=\"4021\"\r\ntadj=\"0.21\"\r\neqn00=\"A1 1*x\"\r\n";
        std::ofstream(kept, std::ios::binary) << text;
        rig.dialogs.ExpectBox(kEarlierSettingsTitle, answer);
        if (answer == ID_NO) {
            rig.dialogs.ExpectDialog(kSettingsErrorTitle);
            rig.dialogs.ExpectDialog(kSettingsNotWrittenBackTitle);
        }
        ASSERT_EQ(rig.Update(), 1);
        EXPECT_NE(rig.dialogs.shown[0].text.find("\nserial number 40217, saved "), std::string::npos);
        if (answer == ID_YES) {
            EXPECT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
            EXPECT_EQ(ValuesOf(rig), (Os4Values{"40217", "4021", "0.21", {"A1 1*x"}, {}}));
            EXPECT_FALSE(Exists(kept));
        } else {
            // Not "couldn't find": a file was found, declined and kept; the
            // run's end names it.
            ASSERT_EQ(rig.dialogs.shown.size(), 3u);
            EXPECT_EQ(rig.dialogs.shown[1].text,
                      RestoreErrorText({rig.view.caption, "Ostrale 4", ""}, ERR_SETTINGS_FILE_MISSING, "", 1));
            EXPECT_EQ(rig.dialogs.shown[2].text,
                      SettingsNotWrittenBackText(rig.view.caption, "Ostrale 4",
                                                 {{"40217", kept, SettingsNotWrittenBack::Declined}}));
            EXPECT_EQ(ReadFile(kept), text);
        }
    }
}

}  // namespace
