// A firmware file whose reset vector could not start the instrument, through
// the window over the simulator: Open Firmware File takes it as the reader
// reads it, and the run that would send it stops before it touches the unit,
// on the normal path before the capture and on the loader path before the
// loader is started. The unit, its settings and the data folder stay as they
// were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/update_texts.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

std::map<std::string, std::string> DataFolder(const UpdateRig& rig) {
    return rigtest::FolderFiles(rig.home.DataFolder(), rig.home.LogFile());
}

// A first run that stops at the loader after its capture: the settings file
// it leaves is the one a later run must not touch.
void LeaveASettingsFile(UpdateRig& rig) {
    rig.sim->locked([&] { rig.loader->config.noLoader = true; });
    rig.dialogs.ExpectDialog(kFirmwareLoaderTitle);
    ASSERT_EQ(rig.Update(), ERR_NO_LOADER);
    ASSERT_TRUE(rig.SettingsFileExists());
    rig.dialogs.shown.clear();
}

// Code at 0x3000 with the given reset vector (TI-TXT, low byte first).
std::string ImageWithReset(const char* resetBytes) {
    return "@3000\n01 02 03 04 05 06 07 08\n@FFFE\n" + std::string(resetBytes) + "\nq\n";
}

struct Case {
    const char* what;
    bool loaderPath;         // the unit answers only through its loader
    const char* resetBytes;  // the file's word at 0xFFFE
    const char* why;         // how the dialog says what is wrong
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class UnstartableImage : public ::testing::TestWithParam<Case> {};

TEST_P(UnstartableImage, StopsTheRunBeforeItTouchesTheUnit) {
    const Case& c = GetParam();
    UpdateRig rig;
    rig.UseOs4();
    rig.Start({"-rep"});
    LeaveASettingsFile(rig);
    if (c.loaderPath) rig.UseWaitingLoader();

    // The reader takes the file; nothing is said about its reset vector yet.
    rig.OpenFirmware("OS4 2-05.txt", ImageWithReset(c.resetBytes));
    ASSERT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
    ASSERT_EQ(rig.state.LoaderHost->imageOwned, 1);

    const auto folder = DataFolder(rig);
    std::map<std::string, std::string> values;
    std::vector<uint8_t> flash;
    rig.sim->clearLog();
    rig.sim->locked([&] {
        values = rig.os4->profile.values;
        flash = rig.loader->flash;
    });

    rig.dialogs.ExpectDialog(kFileErrorTitle);
    EXPECT_EQ(rig.Update(), ERR_FIRMWARE_FILE);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kFileErrorTitle});
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_ERROR);
    EXPECT_EQ(rig.dialogs.shown[0].text, std::string("The firmware file \"OS4 2-05.txt\" cannot start your Ostrale 4:\n"
                                                     "its reset vector ") +
                                             c.why +
                                             ".\n\nNothing has been changed in your Ostrale 4.\n"
                                             "Please choose a new firmware file to open.");

    // Not a byte reached the unit: no capture, no loader, no erase.
    EXPECT_EQ(rig.sim->received(), "");
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->profile.values, values);
        EXPECT_EQ(rig.loader->frames(), 0u);
        EXPECT_TRUE(rig.loader->erasedSegments.empty());
        EXPECT_TRUE(rig.loader->flash == flash);
    });
    EXPECT_EQ(DataFolder(rig), folder);
    EXPECT_TRUE(rig.PortsClosed());
    EXPECT_EQ(rig.state.UpdateRunning, 0);
    EXPECT_FALSE(rig.view.labelVisible[LabelId::Status]);
    EXPECT_EQ(rig.view.progress, 0);
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "Connect Ostrale 4 to computer comm port.");
}

INSTANTIATE_TEST_SUITE_P(Paths, UnstartableImage,
                         ::testing::Values(Case{"NoData", false, "00 90", "0x9000 points at no data of the file"},
                                           Case{"NoDataOnTheLoaderPath", true, "00 90",
                                                "0x9000 points at no data of the file"},
                                           Case{"Erased", false, "FF FF", "0xFFFF is the value of erased flash"},
                                           Case{"OddOnTheLoaderPath", true, "01 30", "0x3001 is an odd address"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

// The same file with its reset vector on its code updates as any other.
TEST(UnstartableImage, TheSameFileLeadingIntoItsCodeUpdates) {
    UpdateRig rig;
    rig.UseOs4("OS4 2.05");
    rig.Start({"-rep"});
    const std::string image = ImageWithReset("00 30");
    rig.OpenFirmware("OS4 2-05.txt", image);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
    EXPECT_EQ(rig.FlashMismatches(image), 0u);
}

}  // namespace
