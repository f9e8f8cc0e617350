// The simulator program the demos run, without a display. vornsim --sensor:
// the sensor workflow updates the sensor through vornsim's own pty, and what
// vornsim reports of the sensor shows the restore's work (the new firmware
// starts the sensor at address 0 without calibration texts). vornsim --os4
// with a fault and a state file: a failed update, then its resume by a
// second vornsim on the state the first one left. And what vornsim refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sensor_rig.h"
#include "sim/test_support.h"
#include "update_rig.h"

namespace {

namespace fs = std::filesystem;

// This executable is <build>/tests/app_slow_tests.
fs::path VornsimPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "vornsim"; }

// vornsim started with `args`, its standard output on a pipe (with
// `errorsToo`, its standard error there as well).
class Vornsim {
public:
    explicit Vornsim(const std::vector<std::string>& args, bool errorsToo = false) {
        // Everything the child needs is made before the fork.
        const std::string exe = VornsimPath().string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(errorsToo ? fds[1] : devnull, STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Vornsim() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGTERM);
            Wait();
        }
        if (out_ >= 0) close(out_);
    }

    // The next line it printed, "" when none came within `ms`.
    std::string Line(int ms = 10000) {
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            char chunk[256];
            ssize_t n = 0;
            if (out_ < 0 || poll(&p, 1, ms) <= 0 || (n = read(out_, chunk, sizeof chunk)) <= 0) return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // Everything it prints from now until it ends (or `ms` pass in silence).
    std::string Rest(int ms = 10000) {
        std::string out;
        out.swap(buffer_);
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            char chunk[4096];
            ssize_t n = 0;
            if (out_ < 0 || poll(&p, 1, ms) <= 0 || (n = read(out_, chunk, sizeof chunk)) <= 0) return out;
            out.append(chunk, static_cast<size_t>(n));
        }
    }
    void Stop() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    // Its exit status, -1 when it did not end by itself.
    int Wait() {
        int status = 0;
        waited_ = true;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    std::string buffer_;
};

TEST(DemoSimulator, SensorRoleTakesAWholeUpdate) {
    if (!fs::exists(VornsimPath())) GTEST_SKIP() << VornsimPath() << " is not built";
    Vornsim vornsim({"--sensor"});
    const std::string path = vornsim.Line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    EXPECT_EQ(vornsim.Line(), "sensor: address 4, type y, version 123, X4 \"1.0312,-0.0044\", Xa \"0.5\"");

    // The rig's own simulated device stays unused: the port is vornsim's.
    sensortest::SensorRig rig;
    rig.state.CommPort = path;
    std::snprintf(rig.state.PortTable[0].portName, sizeof rig.state.PortTable[0].portName, "%s", path.c_str());
    EXPECT_EQ(rig.Run(), 1) << rig.LogText();
    EXPECT_TRUE(rig.dialogs.shown.empty());
    rig.ExpectPortReleased();

    vornsim.Stop();
    EXPECT_EQ(vornsim.Line(), "sensor: address 4, type y, version 250, X4 \"1.0312,-0.0044\", Xa \"0.5\"");
    EXPECT_EQ(vornsim.Wait(), 0);
}

TEST(DemoSimulator, SensorRoleTakesNoOtherRolesOptions) {
    if (!fs::exists(VornsimPath())) GTEST_SKIP() << VornsimPath() << " is not built";
    const std::vector<std::vector<std::string>> refused = {
        {"--sensor", "--os4"}, {"--sensor", "--version", "OS4 2.02"}, {"--sensor", "--other-framing"}};
    for (const auto& args : refused) {
        Vornsim vornsim(args);
        EXPECT_EQ(vornsim.Line(2000), "") << args[1];
        EXPECT_EQ(vornsim.Wait(), 2) << args[1];
    }
}

const char* kOs4AsNew =
    "os4: firmware \"OS4 2.02\", sn \"OS4-000042\", config \"1234\", tadj \"0.15\", "
    "3 equations, 3 user records";
const char* kOs4InLoader = "os4: only its loader answers (firmware erased)";

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What scripts/demo --fault 'cut@W#100' and a second scripts/demo on its
// folder do, with the window's controller in place of the window: the link
// goes in the middle of the upload, the unit is left to its loader, and a
// second vornsim on the state file meets the resume, whose restore brings
// back what the first run saved.
TEST(DemoSimulator, Os4RoleFailsAtItsFaultThenTakesTheResume) {
    if (!fs::exists(VornsimPath())) GTEST_SKIP() << VornsimPath() << " is not built";
    updatetest::UpdateRig rig;
    const std::string state = rig.FileIn("unit.state");
    {
        Vornsim vornsim({"--os4", "--state", state, "--fault", "cut@W#100"});
        const std::string path = vornsim.Line();
        ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
        EXPECT_EQ(vornsim.Line(), kOs4AsNew);
        rig.objects.portPath = path;
        rig.Start();
        rig.dialogs.ExpectDialog("Firmware Upload Error");
        EXPECT_LT(rig.Update(), 0);
        EXPECT_TRUE(rig.SettingsFileExists());
        EXPECT_TRUE(rig.PortsClosed());
        vornsim.Stop();
        EXPECT_EQ(vornsim.Line(), kOs4InLoader);
        EXPECT_EQ(vornsim.Wait(), 0);
    }
    EXPECT_EQ(FileText(state), "vornsim os4 state 1\nloader 1\nversion OS4 2.02\n");

    Vornsim vornsim({"--os4", "--state", state});
    const std::string path = vornsim.Line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    EXPECT_EQ(vornsim.Line(), kOs4InLoader);
    rig.objects.portPath = path;
    rig.controller->cbCommPortDropDown();
    rig.dialogs.shown.clear();
    ASSERT_EQ(rig.Update(), 1) << rig.LogText();
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
    ASSERT_GE(rig.view.trace.size(), 4u);
    EXPECT_EQ(std::vector<int>(rig.view.trace.begin(), rig.view.trace.begin() + 4), (std::vector<int>{0, 2, 6, 8}))
        << "the loader path: no checks, no capture";
    EXPECT_FALSE(rig.SettingsFileExists());
    EXPECT_TRUE(rig.PortsClosed());
    vornsim.Stop();
    EXPECT_EQ(vornsim.Line(), kOs4AsNew) << "the new firmware's defaults, restored over";
    EXPECT_EQ(vornsim.Wait(), 0);
    const std::string kept = FileText(state);
    EXPECT_NE(kept.find("\nloader 0\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\nvalue sn OS4-000042\n"), std::string::npos) << kept;
}

TEST(DemoSimulator, HelpListsTheFaults) {
    if (!fs::exists(VornsimPath())) GTEST_SKIP() << VornsimPath() << " is not built";
    Vornsim vornsim({"--help"});
    const std::string help = vornsim.Rest();
    EXPECT_EQ(vornsim.Wait(), 0);
    for (const char* part : {"--fault SPEC", "--state FILE", "silent@STEP[#N]", "refuse@STEP[#N]", "drop@STEP[#N]",
                             "cut@STEP[#N]", "restart-silent", "#N+", "X an erase, W an upload block, V the vectors",
                             "--fault 'silent@get -ver#2'", "--fault 'cut@W#100'"})
        EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
}

// Refused before anything is served: one line that says why, exit 2.
TEST(DemoSimulator, RefusesBadFaultsAndStatesWithExitTwo) {
    if (!fs::exists(VornsimPath())) GTEST_SKIP() << VornsimPath() << " is not built";
    sim::TempDir dir{"vorn-vornsim"};
    const std::string damaged = dir.file("damaged.state");
    std::ofstream(damaged, std::ios::binary) << "vornsim os4 state 1\nloader 0\n";
    const std::string kept = dir.file("kept.state");
    std::ofstream(kept, std::ios::binary) << "vornsim os4 state 1\nloader 1\nversion OS4 2.02\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;  // a part of the first line
    };
    const Case cases[] = {
        {{"--os4", "--fault", "mute@get -ver"}, "vornsim: bad fault \"mute@get -ver\": the kind before '@'"},
        {{"--os4", "--fault", "silent@get -ver#0"}, "counts start at 1"},
        {{"--os4", "--fault", "drop@get\x01"}, "bad fault \"drop@get?\": a step is printable ASCII"},
        {{"--os4", "--fault"}, "unknown or incomplete option \"--fault\""},
        {{"--os4", "--fault", "refuse@X", "--fault", "refuse@W"}, "the loader takes one refuse fault"},
        {{"--profile", "os4", "--fault", "cut@W#100"}, "cut@W#100 needs the instrument's loader"},
        {{"--fault", "restart-silent"}, "restart-silent needs the instrument's loader"},
        {{"--sensor", "--fault", "silent@get -ver"}, "--sensor takes no other option"},
        {{"--profile", "os4", "--state", kept}, "--state is for --os4"},
        {{"--os4", "--state", damaged}, "damaged.state: no loader line or no version line"},
        {{"--os4", "--state", kept, "--version", "OS4 2.01"}, "holds a unit already"},
        {{"--os4", "--state", ""}, "--state needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Vornsim vornsim(c.args, true);
        const std::string first = vornsim.Line(2000);
        EXPECT_EQ(first.rfind("vornsim: ", 0), 0u) << first;
        EXPECT_NE(first.find(c.message), std::string::npos) << first;
        EXPECT_EQ(vornsim.Wait(), 2);
    }
    EXPECT_EQ(FileText(damaged), "vornsim os4 state 1\nloader 0\n") << "a refused file is left as it was";
}

}  // namespace
