// The data folder's lock through the window, in both builds: a folder held
// by another window, or a lock file that cannot be used, is told as what it
// is (never as settings that could not be read), the run offers no going on
// without settings, and nothing of the folder or the unit is changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/lock.h"
#include "platform/clock.h"
#include "sensor_rig.h"
#include "sim/pump_watch.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

// The settings files of a folder: name -> text.
std::map<std::string, std::string> SettingsFiles(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".settings.txt") != std::string::npos) out[name] = ReadFile(e.path().string());
    }
    return out;
}

std::string Os4File(const std::string& sn, const std::string& config) {
    return std::string(kSettingsFileHeader) + "\r\n\r\ntype=\"OS4\"\r\nsn=\"" + sn + "\"\r\nconfig=\"" + config +
           "\"\r\ntadj=\"0.5\"\r\neqn00=\"E " + config + "\"\r\n";
}

// What keeps the run from the folder's lock.
enum class LockIn { Held, Directory, Fifo };

struct LockCase {
    const char* what;
    std::vector<std::string> args;
    LockIn in;       // another window holds the folder, or what stands at the lock file's name
    bool atRestore;  // the resume path's restore; else the capture
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.what; }

class LockThroughTheWindow : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockThroughTheWindow, IsToldAsItIsAndNothingChanges) {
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
    const bool held = c.in == LockIn::Held;
    if (c.in == LockIn::Directory)
        std::filesystem::create_directories(lockPath);
    else if (c.in == LockIn::Fifo)
        ASSERT_EQ(mkfifo(lockPath.c_str(), 0600), 0);
    else if (c.atRestore)
        rig.Workflow().onStep = [&](UpdateStep s) {
            if (s == UpdateStep::Restore) other.emplace(file.c_str());
        };
    else
        other.emplace(file.c_str());
    if (held && !c.atRestore) {
        ASSERT_TRUE(other->ok());
    }

    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    const StatusCode r = rig.Update();
    const int error = held ? EWOULDBLOCK : (c.in == LockIn::Directory ? EISDIR : kLockNotAFile);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsErrorTitle}) << "no question to go on without settings";
    const std::string& text = rig.dialogs.shown[0].text;
    EXPECT_EQ(text, SettingsLockText(rig.view.caption, "Ostrale 4", lockPath, error, c.atRestore));
    EXPECT_EQ(text.find("could not retrieve"), std::string::npos);
    if (held) {
        EXPECT_NE(text.find("Another window of the " + rig.view.caption + " is using the data folder:\n" + folder),
                  std::string::npos)
            << text;
    } else {
        const char* why = c.in == LockIn::Directory ? "Is a directory." : "Is not a regular file.";
        EXPECT_NE(text.find("lock file of the data folder:\n" + lockPath + "\n" + why), std::string::npos) << text;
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
    {"capture_held", {}, LockIn::Held, false},
    {"capture_held_rep", {"-rep"}, LockIn::Held, false},
    {"capture_directory_factory", {"-factory"}, LockIn::Directory, false},
    {"capture_fifo", {}, LockIn::Fifo, false},
    {"capture_fifo_factory", {"-factory"}, LockIn::Fifo, false},
    {"restore_held", {}, LockIn::Held, true},
    {"restore_directory", {}, LockIn::Directory, true},
    {"restore_fifo", {}, LockIn::Fifo, true},
};

INSTANTIATE_TEST_SUITE_P(Table, LockThroughTheWindow, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase>& i) { return std::string(i.param.what); });

// Another window, a process of its own, holds the data folder for some
// seconds just as this one would capture: the window lives while it waits
// (its messages pumped throughout, a quit request answered with "Don't Quit
// Now!"), the status line says what it waits for, and once the folder is
// free the run goes on with the status it had.
TEST(LockWait, TheWindowLivesWhileItWaits) {
    constexpr uint32_t kHeldMs = 8000;
    UpdateRig rig;
    const std::string settingsPath = rig.home.DataFolder() + "/Ostrale 4.settings.txt";
    int go[2], held[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(held), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(go[1]);
        close(held[0]);
        char c = 0;
        if (read(go[0], &c, 1) == 1) {
            SettingsFolderLock lock(settingsPath.c_str());
            const char had = lock.ok() ? 'y' : 'n';
            if (write(held[1], &had, 1) == 1) plat::SleepMs(kHeldMs);
        }
        _exit(0);
    }
    close(go[0]);
    close(held[1]);
    rig.UseOs4();
    rig.Start();
    char had = 0;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(read(held[0], &had, 1), 1);
    ASSERT_EQ(had, 'y');
    using Clock = std::chrono::steady_clock;
    const Clock::time_point letGo = Clock::now() + std::chrono::milliseconds(kHeldMs);

    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    sim::PumpWatch watch;
    int waitingPumps = 0;
    bool shownWhileWaiting = true, asked = false;
    Clock::time_point first, last;
    long longestGap = 0;
    watch.each = [&] {
        if (rig.view.labels[LabelId::Status] != kWaitingForFolderStatus) return;
        const Clock::time_point now = Clock::now();
        if (waitingPumps++ == 0)
            first = now;
        else
            longestGap = std::max<long>(longestGap, ms(now - last));
        last = now;
        shownWhileWaiting = shownWhileWaiting && rig.view.labelVisible[LabelId::Status];
        if (!asked) {
            asked = true;
            rig.controller->CloseRequest();
        }
    };
    rig.dialogs.ExpectBox("Don't Quit Now!", ID_OK);
    const StatusCode r = rig.Update();
    int status = 0;
    waitpid(other, &status, 0);
    close(go[1]);
    close(held[0]);

    EXPECT_EQ(r, 1);
    EXPECT_TRUE(asked) << "no pump while it waited";
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{"Don't Quit Now!"});
    EXPECT_EQ(rig.dialogs.shown.at(0).text, QuitWarningText(rig.view.caption, "Ostrale 4"));
    EXPECT_EQ(rig.view.closes, 0);
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_GE(ms(last - letGo), -500) << "it waited until the other window let go";
    EXPECT_GE(ms(last - first), 1000);
    EXPECT_GE(waitingPumps, 100);
    EXPECT_LE(longestGap, 250) << "a stretch without messages pumped";
    // The wait is told between the save's status and the loader's, and the
    // save's status is back once the folder is had.
    const auto& st = rig.view.statuses;
    const auto saving = std::find(st.begin(), st.end(), SavingSettingsStatus("Ostrale 4"));
    ASSERT_GE(std::distance(saving, st.end()), 4) << "statuses: " << st.size();
    EXPECT_EQ(saving[1], kWaitingForFolderStatus);
    EXPECT_EQ(saving[2], SavingSettingsStatus("Ostrale 4"));
    EXPECT_EQ(saving[3], kStartingLoaderStatus);
    EXPECT_EQ(std::count(st.begin(), st.end(), kWaitingForFolderStatus), 1);
}

// The sensor build: a link at the lock file's name stops the capture even in
// factory mode, and the resume path's restore names the lock file before
// its own advice; the folder is left as it was.
TEST(SensorLock, ALockFileThatCannotBeUsedIsNamed) {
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
