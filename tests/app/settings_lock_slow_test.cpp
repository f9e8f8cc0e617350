// The data folder's lock through the window, in both builds: a folder held
// by another window, or a lock file that cannot be used, is told as what it
// is (never as settings that could not be read), the run offers no going on
// without settings, and nothing of the folder or the unit is changed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "instrument/vp_settings.h"
#include "instrument/vp_settings_lock.h"
#include "sensor_rig.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

// The settings files of a folder: name -> text.
std::map<std::string, std::string> SettingsFiles(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".settings.txt") != std::string::npos)
            out[name] = ReadFile(e.path().string());
    }
    return out;
}

std::string Os4File(const std::string& sn, const std::string& config)
{
    return std::string(kSettingsFileHeader) + "\r\n\r\ntype=\"OS4\"\r\nsn=\"" + sn + "\"\r\nconfig=\"" + config +
           "\"\r\ntadj=\"0.5\"\r\neqn00=\"E " + config + "\"\r\n";
}

struct LockCase {
    const char* what;
    std::vector<std::string> args;
    bool held;       // another window holds the folder; else a directory at the lock file's name
    bool atRestore;  // the resume path's restore; else the capture
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.what; }

class LockThroughTheWindow : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockThroughTheWindow, IsToldAsItIsAndNothingChanges)
{
    const LockCase& c = GetParam();
    UpdateRig rig;
    if (c.atRestore)
        rig.UseWaitingLoader();
    else
        rig.UseOs4();
    rig.Start(c.args);
    const std::string folder = rig.home.DataFolder(), file = rig.SettingsFile();
    const std::string lockPath = folder + "/" + kSettingsLockName;
    // Another unit's file (a capture would keep it aside), or the file the
    // resume path would restore from.
    std::ofstream(file, std::ios::binary) << (c.atRestore ? Os4File("C-0001", "1001") : Os4File("30333", "3033"));
    const auto before = SettingsFiles(folder);

    std::optional<SettingsFolderLock> other;
    if (!c.held)
        std::filesystem::create_directories(lockPath);
    else if (c.atRestore)
        rig.Workflow().onStep = [&](UpdateStep s) {
            if (s == UpdateStep::Restore)
                other.emplace(file.c_str());
        };
    else
        other.emplace(file.c_str());
    if (c.held && !c.atRestore) {
        ASSERT_TRUE(other->ok());
    }

    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    const StatusCode r = rig.Update();
    const int error = c.held ? EWOULDBLOCK : EISDIR;
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsErrorTitle}) << "no question to go on without settings";
    const std::string& text = rig.dialogs.shown[0].text;
    EXPECT_EQ(text, SettingsLockText(rig.view.caption, "Ostrale 4", lockPath, error, c.atRestore));
    EXPECT_EQ(text.find("could not retrieve"), std::string::npos);
    if (c.held) {
        EXPECT_NE(text.find("Another window of the " + rig.view.caption + " is using the data folder:\n" + folder),
                  std::string::npos)
            << text;
    } else {
        EXPECT_NE(text.find("lock file of the data folder:\n" + lockPath + "\nIs a directory."), std::string::npos) << text;
    }
    EXPECT_EQ(SettingsFiles(folder), before) << "the folder as it was";
    EXPECT_EQ(rig.sim->countPrefix("set -config"), 0u) << "nothing written to the unit";
    if (c.atRestore) {
        EXPECT_EQ(r, 1) << "a restore that failed does not stop the run";
    } else {
        EXPECT_EQ(r, ERR_SETTINGS_FILE_ACCESS);
        EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "the loader was never started";
    }
    EXPECT_TRUE(rig.PortsClosed());
}

const LockCase kLockCases[] = {
    {"capture_held", {}, true, false},
    {"capture_held_rep", {"-rep"}, true, false},
    {"capture_directory_factory", {"-factory"}, false, false},
    {"restore_held", {}, true, true},
    {"restore_directory", {}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, LockThroughTheWindow, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.what); });

// The sensor build: a link at the lock file's name stops the capture even in
// factory mode, and the resume path's restore names the lock file before
// its own advice; the folder is left as it was.
TEST(SensorLock, ALockFileThatCannotBeUsedIsNamed)
{
    using sensortest::SensorRig;
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    const std::string lockPath = rig.state.DataFolder + "/" + kSettingsLockName;
    std::filesystem::create_symlink(rig.state.DataFolder + "/nowhere", lockPath);
    rig.state.FactoryMode = 1;
    rig.state.AllowFirmwareFile = 1;
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    EXPECT_EQ(rig.Run(), ERR_SETTINGS_FILE_ACCESS);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              SettingsLockText(rig.view.caption, rig.state.InstrumentName, lockPath, ELOOP, false));
    EXPECT_FALSE(std::filesystem::exists(rig.SettingsFile()));
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensorLoader().frames(), 0u) << "nothing erased";
        EXPECT_TRUE(d.sensor().writes.empty());
        return 0;
    });
    rig.ExpectPortReleased();

    // Resumed in its loader, with an earlier run's file beside the link.
    const std::string earlier = std::string(kSettingsFileHeader) +
                                "\r\n\r\ntype=\"SOLQ5-RA\"\r\naddressInt=\"51\"\r\ncalibration=\"1.0312,-0.0044\"\r\n";
    std::ofstream(rig.SettingsFile(), std::ios::binary) << earlier;
    rig.StartProgram();
    rig.state.FactoryMode = 0;
    rig.state.AllowFirmwareFile = 0;
    rig.dialogs.shown.clear();
    rig.Device([](sim::CommDevice& d) {
        d.startInLoader(sim::LoaderState::Connected);
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    EXPECT_EQ(rig.Run(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    const std::string& text = rig.dialogs.shown[0].text;
    EXPECT_EQ(text, SensorRestoreLockText(rig.view.caption, rig.state.InstrumentName, lockPath, ELOOP,
                                          ERR_SETTINGS_FILE_ACCESS));
    EXPECT_NE(text.find("Please calibrate this sensor and check the address."), std::string::npos);
    EXPECT_EQ(ReadFile(rig.SettingsFile()), earlier) << "kept as it was";
    rig.Device([](sim::CommDevice& d) {
        for (const std::string& w : d.sensor().writes)
            EXPECT_NE(w.rfind("X5:", 0), 0u) << "no calibration from a file not read";
        return 0;
    });
}

}  // namespace
