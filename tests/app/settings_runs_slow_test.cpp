// The settings across whole updates through the window: a capture that read
// nothing (or lost a value) stops before the loader, and a good capture
// survives any number of failed runs and blank captures after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/update_texts.h"
#include "instrument/vp_settings.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

struct Os4Values {
    std::string sn, config, tadj;
    std::vector<std::string> eqn, user;
    bool operator==(const Os4Values&) const = default;
};

void PrintTo(const Os4Values& v, std::ostream* os)
{
    *os << "sn=" << v.sn << " config=" << v.config << " tadj=" << v.tadj << " eqn=" << v.eqn.size()
        << " user=" << v.user.size();
}

Os4Values ValuesOf(UpdateRig& rig)
{
    return rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        return Os4Values{v["sn"], v["config"], v["tadj"], rig.os4->eqn, rig.os4->user};
    });
}

// The good settings as a full update leaves them: records in name order.
Os4Values GoodAfterUpdate()
{
    const auto u = sim::Os4DefaultUserTexts();
    return {"OS4-000042", "1234", "0.15", {"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}, {u[1], u[2], u[0]}};
}

// Settings and records gone; every value reads as an empty line.
void Blank(sim::Os4Instrument& os4)
{
    os4.eqn.clear();
    os4.user.clear();
    for (const char* key : {"sn", "config", "tadj"})
        os4.profile.values[key] = "";
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Nothing or not everything could be read: "Settings Error", and the
// loader is never started.
struct RefusedCase {
    const char* what;
    std::vector<std::string> refused;
    bool fileWritten;  // what was read is kept for a run with "-rep"
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class CaptureRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CaptureRefused, StopsBeforeTheLoader)
{
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        for (const std::string& c : GetParam().refused)
            rig.os4->script(c, {sim::Step::body("Error")}, true);
    });
    rig.Start();
    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    EXPECT_LT(rig.Update(), 0);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].title, kSettingsErrorTitle);
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "no loader traffic";
    EXPECT_EQ(Exists(rig.SettingsFile()), GetParam().fileWritten);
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
TEST(SettingsRuns, SettingsThatCannotBeKeptAreAskedAboutBeforeTheErase)
{
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        rig.os4->profile.values["sn"] = "OS4\t42";
        rig.os4->profile.values["config"] = std::string(70, '7');
    });
    rig.Start();
    for (const int answer : {ID_CANCEL, MB_FAILED}) {
        rig.dialogs.shown.clear();
        // A serial number that cannot be kept names no unit: the file of the
        // run before is asked about.
        const bool earlier = Exists(rig.SettingsFile());
        if (earlier)
            rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
        rig.dialogs.ExpectBox(kSettingsNotKeptTitle, answer);
        EXPECT_EQ(rig.Update(), ERR_CANCELLED) << answer;
        ASSERT_EQ(rig.dialogs.shown.size(), earlier ? 2u : 1u);
        const auto& box = rig.dialogs.shown.back();
        EXPECT_EQ(box.flags, MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2);
        EXPECT_EQ(box.text, "The Ostrale 4 Firmware Updater could not keep these settings of your Ostrale 4:\n"
                            "sn, config\n\nThey will not be restored after the update.\n\n"
                            "Click OK to continue loading new firmware.\n"
                            "Click CANCEL to stop without changing your Ostrale 4.");
        EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "nothing erased";
    }
    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_OK);
    EXPECT_EQ(rig.Update(), 1);
    EXPECT_EQ(ValuesOf(rig).config, std::string(64, '7')) << "what could be kept is back";
}

// A good capture, then two runs that find the instrument blank and fail
// before the erase; the third run ends with the good settings.
TEST(SettingsRuns, GoodCaptureThenTwoBlankCaptures)
{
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
TEST(SettingsRuns, FailedRestartThenABlankInstrument)
{
    UpdateRig rig;
    rig.UseOs4();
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
    rig.Start();
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == UpdateStep::Reconnect)
            rig.sim->setSilent(true);
    };
    rig.dialogs.ExpectDialog(kConnectionErrorTitle);
    EXPECT_LT(rig.Update(), 0);
    rig.Workflow().onStep = nullptr;
    rig.sim->setSilent(false);
    ASSERT_TRUE(Exists(rig.SettingsFile()));
    EXPECT_EQ(ValuesOf(rig).sn, "") << "the new firmware came up blank";

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kEarlierSettingsTitle});
    EXPECT_EQ(ValuesOf(rig), GoodAfterUpdate());
    EXPECT_FALSE(Exists(rig.SettingsFile()));
}

}  // namespace
