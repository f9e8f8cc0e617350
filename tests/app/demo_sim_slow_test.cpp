// The simulator program the sensor demo runs (vornsim --sensor), without a
// display: the sensor workflow updates the sensor through vornsim's own pty,
// and what vornsim reports of the sensor shows the restore's work (the new
// firmware starts the sensor at address 0 without calibration texts).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sensor_rig.h"

namespace {

namespace fs = std::filesystem;

// This executable is <build>/tests/app_slow_tests.
fs::path VornsimPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "vornsim"; }

// vornsim started with `args`, its standard output on a pipe.
class Vornsim {
public:
    explicit Vornsim(const std::vector<std::string>& args)
    {
        // Everything the child needs is made before the fork.
        const std::string exe = VornsimPath().string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Vornsim()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGTERM);
            Wait();
        }
        if (out_ >= 0)
            close(out_);
    }

    // The next line it printed, "" when none came within `ms`.
    std::string Line(int ms = 10000)
    {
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
            if (out_ < 0 || poll(&p, 1, ms) <= 0 || (n = read(out_, chunk, sizeof chunk)) <= 0)
                return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    void Stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
    }
    // Its exit status, -1 when it did not end by itself.
    int Wait()
    {
        int status = 0;
        waited_ = true;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    std::string buffer_;
};

TEST(DemoSimulator, SensorRoleTakesAWholeUpdate)
{
    if (!fs::exists(VornsimPath()))
        GTEST_SKIP() << VornsimPath() << " is not built";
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

TEST(DemoSimulator, SensorRoleTakesNoOtherRolesOptions)
{
    if (!fs::exists(VornsimPath()))
        GTEST_SKIP() << VornsimPath() << " is not built";
    const std::vector<std::vector<std::string>> refused = {
        {"--sensor", "--os4"}, {"--sensor", "--version", "OS4 2.02"}, {"--sensor", "--other-framing"}};
    for (const auto& args : refused) {
        Vornsim vornsim(args);
        EXPECT_EQ(vornsim.Line(2000), "") << args[1];
        EXPECT_EQ(vornsim.Wait(), 2) << args[1];
    }
}

}  // namespace
