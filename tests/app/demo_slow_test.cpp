// The demo in the real window: scripts/demo under Xvfb, driven with the
// keyboard (tests/app/demo_drive.sh), runs a whole update of the simulated
// Ostrale 4 and ends with the success line in the log and a screenshot.
// Skipped where Xvfb, xdotool or ImageMagick's import are missing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool)
{
    return std::system(("command -v '" + tool + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool HasFolderNamed(const fs::path& root, const std::string& name)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec))
        if (it->path().filename() == name)
            return true;
    return false;
}

TEST(Demo, AWholeUpdateInTheRealWindow)
{
    for (const char* tool : {"xvfb-run", "xdotool", "import"}) {
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    }
    const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
    // This executable is <build>/tests/app_slow_tests.
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    for (const fs::path& exe : {build / "src/app/vornbsl", build / "tests/vornsim"}) {
        if (!fs::exists(exe))
            GTEST_SKIP() << exe << " is not built";
    }

    char tmpl[] = "/tmp/vorndemo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path out = tmpl;
    const fs::path home = out / "home";
    fs::create_directories(home);

    // HOME points into the test's folder: whatever the demo wrote outside
    // its own temporary folder would land there.
    const std::string command = "cd '" + out.string() + "' && QT_QPA_PLATFORM=xcb HOME='" + home.string() + "' VORN_BUILD_DIR='" +
                                build.string() + "' timeout 170 xvfb-run -a -s '-screen 0 1024x768x24' '" +
                                (source / "tests/app/demo_drive.sh").string() + "' '" +
                                (source / "scripts/demo").string() + "' '" + out.string() + "' > drive.out 2>&1";
    const int status = std::system(command.c_str());
    const std::string drive = Slurp(out / "drive.out");
    const std::string demo = Slurp(out / "demo.out");
    // The display never showed the window (seen once on a loaded machine):
    // nothing of the program was exercised, so this says so instead of failing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the X display showed no window in time\n" << drive << demo;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << drive << demo;

    const std::string log = Slurp(out / "demo/data/Velquor/VornBSL/Ostrale 4 Firmware Updater.errors.txt");
    EXPECT_NE(log.find("VornBSL Host: Finished updating device in "), std::string::npos) << log;
    EXPECT_NE(demo.find("Finished updating device in "), std::string::npos) << demo;
    const std::string png = Slurp(out / "demo-finished.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_FALSE(HasFolderNamed(home, "Velquor")) << "the demo wrote into the user's folders";
    EXPECT_FALSE(fs::exists(out / "demo/data/Velquor/VornBSL/Ostrale 4.settings.txt")) << "a success deletes it";

    if (!HasFailure()) {
        std::error_code ec;
        fs::remove_all(out, ec);
    } else {
        std::printf("kept %s\n", out.c_str());
    }
}

}  // namespace
