// The demo in the real window: scripts/demo under Xvfb, driven with the
// keyboard (tests/app/demo_drive.sh), runs a whole update of the simulated
// Ostrale 4, or with --sensor of the simulated QCD's sensor, and ends with
// the success line in the log and a screenshot; with a fault, a failed
// update whose resume a second demo on the same folder shows.
// Skipped where Xvfb, xdotool or ImageMagick's import are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool) {
    return std::system(("command -v '" + tool + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasFolderNamed(const fs::path& root, const std::string& name) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec))
        if (it->path().filename() == name) return true;
    return false;
}

// Runs of scripts/demo driven by demo_drive.sh in a folder of their own
// (one demo folder for them all); `mode` is the drive's arguments after its
// first two, already quoted for the shell ("", "--sensor", "--fails
// --fault 'cut@W#100'").
struct DemoRun {
    fs::path out;
    fs::path home;
    int status = -1;
    std::string drive;
    std::string demo;

    // Why the run cannot be made here, or "".
    std::string Unavailable(const fs::path& program) const {
        for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
            if (!OnPath(tool)) return std::string(tool) + " is not installed";
        }
        for (const fs::path& exe : {program, Build() / "tests/vornsim"}) {
            if (!fs::exists(exe)) return exe.string() + " is not built";
        }
        return "";
    }

    // This executable is <build>/tests/app_slow_tests.
    static fs::path Build() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

    void Run(const std::string& mode) {
        const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
        if (out.empty()) {
            char tmpl[] = "/tmp/vorndemo-XXXXXX";
            ASSERT_NE(mkdtemp(tmpl), nullptr);
            out = tmpl;
            home = out / "home";
            fs::create_directories(home);
        }
        // HOME points into the test's folder: whatever the demo wrote outside
        // its own temporary folder would land there.
        // xvfb-run -a takes the first display without a lock file, which two
        // runs starting at once can both take: each starts its search apart.
        const std::string display = std::to_string(100 + getpid() % 800);
        const std::string command =
            "cd '" + out.string() + "' && QT_QPA_PLATFORM=xcb HOME='" + home.string() + "' VORN_BUILD_DIR='" +
            Build().string() + "' timeout 170 xvfb-run -a -n " + display + " -s '-screen 0 1024x768x24' '" +
            (source / "tests/app/demo_drive.sh").string() + "' '" + (source / "scripts/demo").string() + "' '" +
            out.string() + "' " + mode + " > drive.out 2>&1";
        status = std::system(command.c_str());
        drive = Slurp(out / "drive.out");
        demo = Slurp(out / "demo.out");
    }

    // The display never showed the window (seen once on a loaded machine):
    // nothing of the program was exercised.
    bool NoWindow() const { return WIFEXITED(status) && WEXITSTATUS(status) == 77; }
    bool Passed() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    void CheckFinished(const std::string& caption, const std::string& settingsFile) const {
        const fs::path folder = out / "demo/data/Velquor/VornBSL";
        const std::string log = Slurp(folder / (caption + " Firmware Updater.errors.txt"));
        EXPECT_NE(log.find("VornBSL Host: Finished updating device in "), std::string::npos) << log;
        EXPECT_NE(demo.find("Finished updating device in "), std::string::npos) << demo;
        const std::string png = Slurp(out / "demo-finished.png");
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_FALSE(HasFolderNamed(home, "Velquor")) << "the demo wrote into the user's folders";
        EXPECT_FALSE(fs::exists(folder / settingsFile)) << "a success deletes it";
    }

    void CleanUp(bool failed) const {
        if (!failed) {
            std::error_code ec;
            fs::remove_all(out, ec);
        } else {
            std::printf("kept %s\n", out.c_str());
        }
    }
};

TEST(Demo, AWholeUpdateInTheRealWindow) {
    DemoRun run;
    const std::string why = run.Unavailable(DemoRun::Build() / "src/app/vornbsl");
    if (!why.empty()) GTEST_SKIP() << why;
    run.Run("");
    if (run.NoWindow()) GTEST_SKIP() << "the X display showed no window in time\n" << run.drive << run.demo;
    ASSERT_TRUE(run.Passed()) << run.drive << run.demo;
    run.CheckFinished("Ostrale 4", "Ostrale 4.settings.txt");
    run.CleanUp(HasFailure());
}

// The sensor demo: the simulated QCD's sensor starts at address 4 with two
// calibration texts; the new firmware starts it at 0 with none, so what
// the simulator reports at the end is the restore's work.
TEST(Demo, AWholeSensorUpdateInTheRealWindow) {
    DemoRun run;
    const std::string why = run.Unavailable(DemoRun::Build() / "src/app/vornbsl-sdi");
    if (!why.empty()) GTEST_SKIP() << why;
    run.Run("--sensor");
    if (run.NoWindow()) GTEST_SKIP() << "the X display showed no window in time\n" << run.drive << run.demo;
    ASSERT_TRUE(run.Passed()) << run.drive << run.demo;
    run.CheckFinished("TWH-6 Sensor", "TWH-6 Sensor.settings.txt");
    EXPECT_NE(run.demo.find("demo: sensor before: address 4, type y, version 123, X4 \"1.0312,-0.0044\", Xa \"0.5\"\n"),
              std::string::npos)
        << run.demo;
    // Version 250 is the built-in image's: the loader restarted the sensor.
    EXPECT_NE(run.demo.find("demo: sensor after:  address 4, type y, version 250, X4 \"1.0312,-0.0044\", Xa \"0.5\"\n"),
              std::string::npos)
        << run.demo;
    run.CleanUp(HasFailure());
}

// scripts/demo --fault 'cut@W#100': the update fails in the middle of the
// upload with the window's error dialog, the demo says the unit waits in its
// loader and the folder stays; a second scripts/demo on that folder meets a
// unit that only its loader answers, finishes the update and restores what
// the first run saved.
TEST(Demo, AFailedUpdateAndItsResumeInTheRealWindow) {
    DemoRun run;
    const std::string why = run.Unavailable(DemoRun::Build() / "src/app/vornbsl");
    if (!why.empty()) GTEST_SKIP() << why;
    run.Run("--fails --fault 'cut@W#100'");
    if (run.NoWindow()) GTEST_SKIP() << "the X display showed no window in time\n" << run.drive << run.demo;
    ASSERT_TRUE(run.Passed()) << run.drive << run.demo;
    EXPECT_NE(run.drive.find("drive: dialog Firmware Upload Error\n"), std::string::npos) << run.drive;
    const std::string before =
        "firmware \"OS4 2.02\", sn \"OS4-000042\", config \"1234\", tadj \"0.15\", 3 equations, 3 user records\n";
    const std::vector<std::string> failed = {
        "demo: fault: cut@W#100\n",
        "demo: Ostrale 4 before: " + before,
        "demo: Ostrale 4 after:  only its loader answers (firmware erased)\n",
        "UpdateInstrument failed with error -21: \"Firmware Upload Error\"\n",
        "demo: the Ostrale 4 waits in its loader, and the settings file stays; to resume the update: VORN_DEMO_DIR='" +
            (run.out / "demo").string() + "' ",
    };
    for (const std::string& line : failed) EXPECT_NE(run.demo.find(line), std::string::npos) << line << run.demo;
    const std::string png = Slurp(run.out / "demo-failed.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");

    run.Run("");
    if (run.NoWindow()) GTEST_SKIP() << "the X display showed no window in time\n" << run.drive << run.demo;
    ASSERT_TRUE(run.Passed()) << run.drive << run.demo;
    run.CheckFinished("Ostrale 4", "Ostrale 4.settings.txt");
    const std::vector<std::string> resumed = {
        "demo: Ostrale 4 before: only its loader answers (firmware erased)\n",
        "demo: Ostrale 4 after:  " + before,
    };
    for (const std::string& line : resumed) EXPECT_NE(run.demo.find(line), std::string::npos) << line << run.demo;
    EXPECT_EQ(run.demo.find("to resume"), std::string::npos) << run.demo;
    run.CleanUp(HasFailure());
}

}  // namespace
