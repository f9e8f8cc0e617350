// Whole updates through the window's controller over the simulator: the
// build's own instrument from start to end, the resume of an interrupted
// update, a quit request during the upload, and an update after a firmware
// file retargeted the window to another kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/update_texts.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

const std::vector<std::string> kSortedEquations = {"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"};

std::vector<std::string> SortedUsers() {
    const auto u = sim::Os4DefaultUserTexts();
    return {u[1], u[2], u[0]};
}

TEST(Os4Update, FullUpdateFromStartToEnd) {
    UpdateRig rig;
    rig.UseOs4("OS4 2.01");
    rig.Start();
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;

    // The progress trace: connected, checked, loader started and connected,
    // one step per erase report, back to 21 for the upload, the upload's
    // reports up to about 90, then restart, reconnect, resets, restore and
    // clock, success.
    const std::vector<int>& t = rig.view.trace;
    ASSERT_GT(t.size(), 20u);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 5), (std::vector<int>{0, 2, 4, 6, 8}));
    // 24 reports while erasing and one at its end.
    for (size_t i = 0; i < 25; ++i) ASSERT_EQ(t[5 + i], 9 + static_cast<int>(i)) << "erase report " << i;
    const auto restart = std::find(t.begin() + 30, t.end(), 92);
    ASSERT_NE(restart, t.end());
    const std::vector<int> upload(t.begin() + 30, restart);
    ASSERT_EQ(upload.size(), 1u + 470 + 1) << "21, one report per 512 characters, one at the end";
    EXPECT_EQ(upload[0], 21);
    EXPECT_EQ(upload[1], 21);
    EXPECT_TRUE(std::is_sorted(upload.begin(), upload.end()));
    EXPECT_GE(upload.back(), 89);
    EXPECT_LE(upload.back(), 91);
    EXPECT_EQ(std::vector<int>(t.end() - 5, t.end()), (std::vector<int>{92, 94, 96, 98, 100}));

    EXPECT_EQ(
        rig.view.statuses,
        (std::vector<std::string>{
            "Connecting to Ostrale 4...", "Saving settings for this Ostrale 4...", "Starting the firmware loader...",
            "Erasing firmware memory...", "Uploading new firmware code...", "Restarting the Ostrale 4, please wait...",
            "Checking new firmware...", "Restoring settings...", "Erasing old data...", rig.view.statuses.back()}));
    EXPECT_EQ(rig.view.statuses.back().rfind("Successfully updated firmware in ", 0), 0u);
    EXPECT_TRUE(rig.view.labelVisible[LabelId::Status]);
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "You may disconnect your Ostrale 4 now.");
    EXPECT_EQ(rig.view.connectLabels.at(rig.view.connectLabels.size() - 2),
              "Do NOT disconnect Ostrale 4 until finished.");
    EXPECT_EQ(rig.dialogs.beeps, (std::vector<uint32_t>{BEEP_ASTERISK}));

    // The instrument: the new image in its flash, its records written back
    // in name order, its clock set, its data erased, logged out.
    EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->profile.version, "OS4 2.02");
        EXPECT_EQ(rig.os4->eqnResets, 1);
        EXPECT_EQ(rig.os4->userResets, 1);
        EXPECT_EQ(rig.os4->eqn, kSortedEquations);
        EXPECT_EQ(rig.os4->user, SortedUsers());
        EXPECT_EQ(rig.os4->profile.values["sn"], "OS4-000042");
        EXPECT_EQ(rig.os4->profile.values["config"], "1234");
        EXPECT_EQ(rig.os4->profile.values["tadj"], "0.15");
        EXPECT_EQ(rig.os4->clockSets, 1);
        EXPECT_EQ(rig.os4->eraseCount, 1);
        EXPECT_EQ(rig.os4->postCount, 1);
    });
    // Local seconds since 2000-01-01.
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + VSUtcOffset() - 946684800;
    EXPECT_LE(std::llabs(rig.sim->locked([&] { return rig.os4->clockSeconds; }) - now), 10);
    const std::vector<std::string> commands = rig.sim->commands();
    EXPECT_EQ(commands.back(), "logout");
    EXPECT_EQ(rig.sim->count("logout"), 1u);

    // The settings file is gone, the log says how long it took, both ports
    // are closed and the window is idle again with Close as its default.
    EXPECT_FALSE(rig.SettingsFileExists());
    EXPECT_NE(rig.LogText().find("VornBSL Host: Finished updating device in "), std::string::npos);
    EXPECT_TRUE(rig.PortsClosed());
    EXPECT_EQ(rig.state.UpdateRunning, 0);
    EXPECT_EQ(rig.view.defaultButton, ButtonId::Close);
    EXPECT_TRUE(rig.view.buttonEnabled[ButtonId::Start]);
    EXPECT_TRUE(rig.view.portListEnabled);
    EXPECT_FALSE(rig.pump.waitCursor);
}

// The factory options: the data stays with Don't Erase Data, and a typed
// serial number replaces the captured one; the item is cleared afterwards.
TEST(Os4Update, FactoryKeepsTheDataAndWritesTheNewSerialNumber) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start({"-factory"});
    rig.controller->DontEraseData1Click();
    rig.controller->PromptforSerialNumber1Click();
    rig.view.serialText = "OS4-777777";
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->eraseCount, 0);
        EXPECT_EQ(rig.os4->profile.values["sn"], "OS4-777777");
        EXPECT_EQ(rig.os4->profile.values["config"], "1234");
        EXPECT_EQ(rig.os4->eqn, kSortedEquations);
    });
    EXPECT_EQ(rig.state.ReplaceSerialNumber, 0);
    EXPECT_FALSE(rig.view.menuChecked[MenuId::ReplaceSerialNumber]);
    EXPECT_FALSE(rig.view.serialVisible);
    EXPECT_EQ(rig.view.serialText, "");
    EXPECT_EQ(rig.state.DontEraseData, 1) << "Don't Erase Data stays until it is unticked";
    EXPECT_FALSE(rig.SettingsFileExists());
}

// A quit request while the upload runs is refused (also when the box cannot
// be shown), and so is Open Firmware File; the run goes on to the end.
TEST(Os4Update, QuitAndOpenFileAreRefusedDuringTheUpload) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start({"-rep"});
    EXPECT_TRUE(rig.view.menuEnabled[MenuId::OpenFirmwareFile]);
    const uint8_t held = rig.state.LoaderHost->imageKind;
    int asked = 0;
    bool menuOffDuringRun = false;
    rig.dialogs.ExpectBox("Don't Quit Now!", ID_OK);
    rig.dialogs.ExpectBox("Don't Quit Now!", MB_FAILED);
    rig.pump.each = [&] {
        if (rig.view.statuses.empty() || rig.view.statuses.back() != kUploadingStatus || asked == 2) return;
        ++asked;
        menuOffDuringRun = !rig.view.menuEnabled[MenuId::OpenFirmwareFile] &&
                           !rig.view.buttonEnabled[ButtonId::Close] && !rig.view.buttonEnabled[ButtonId::Start];
        if (asked == 1) {
            rig.controller->CloseRequest();
        } else {
            rig.controller->OnMenu(MenuId::Exit);
            rig.controller->OnMenu(MenuId::OpenFirmwareFile);  // no file dialog may open
        }
    };
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(menuOffDuringRun);
    EXPECT_EQ(rig.Titles(), (std::vector<std::string>{"Don't Quit Now!", "Don't Quit Now!"}));
    EXPECT_EQ(rig.view.closes, 0);
    EXPECT_TRUE(rig.files.openSpecs.empty());
    EXPECT_EQ(rig.state.LoaderHost->imageKind, held);
    EXPECT_EQ(rig.state.ContinueUpdate, 1);
    EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
    EXPECT_TRUE(rig.view.menuEnabled[MenuId::OpenFirmwareFile]) << "available again after the run";
}

}  // namespace

namespace {

// The first run stops in the middle of the upload; the instrument, powered
// again, answers only with its loader. The second run skips the checks and
// the save, reprograms it and restores the settings the first run saved.
TEST(Os4Resume, AnInterruptedUpdateIsFinishedFromTheSettingsFile) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] { rig.loader->config.silentFrom = sim::FrameFault{'W', 60}; });
    rig.Start();
    rig.dialogs.ExpectDialog("Firmware Upload Error");
    const StatusCode first = rig.Update();
    EXPECT_LT(first, 0);
    EXPECT_EQ(rig.dialogs.shown.at(0).text,
              "The Ostrale 4 Firmware Updater encountered an error working with your Ostrale 4.\n\n"
              "Please try again.\n\n[Error " +
                  std::to_string(first) + "]");
    ASSERT_TRUE(rig.SettingsFileExists());
    EXPECT_TRUE(rig.PortsClosed());

    rig.UseWaitingLoader();
    rig.dialogs.shown.clear();
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
    const std::vector<int>& t = rig.view.trace;
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 4), (std::vector<int>{0, 2, 6, 8})) << "no checks";
    EXPECT_EQ(std::count(rig.view.statuses.begin(), rig.view.statuses.end(), "Saving settings for this Ostrale 4..."),
              0);
    EXPECT_EQ(rig.sim->countPrefix("get -"), rig.sim->count("get -ver")) << "nothing read before the restore";
    EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->eqn, kSortedEquations);
        EXPECT_EQ(rig.os4->user, SortedUsers());
        EXPECT_EQ(rig.os4->profile.values["config"], "1234");
        EXPECT_EQ(rig.os4->profile.values["tadj"], "0.15");
        EXPECT_EQ(rig.os4->eraseCount, 1);
    });
    EXPECT_FALSE(rig.SettingsFileExists());
    EXPECT_TRUE(rig.PortsClosed());
}

// Without a settings file the loader path still updates, with the one
// dialog that says the file is missing.
TEST(Os4Resume, WithoutASettingsFileTheUpdateStillEnds) {
    UpdateRig rig;
    rig.UseWaitingLoader();
    rig.Start();
    rig.dialogs.ExpectDialog("Settings Error");
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The Ostrale 4 Firmware Updater couldn't find the settings file for your Ostrale 4.\n\n"
              "Please try again or contact Velquor for help.");
    EXPECT_EQ(std::vector<int>(rig.view.trace.begin(), rig.view.trace.begin() + 3), (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
    EXPECT_EQ(rig.view.trace.back(), 100);
    EXPECT_TRUE(rig.PortsClosed());
}

// The instrument does not come back after the restart: three tries with
// pauses of 0, 1500 and 3000 ms, then the dialog; the file stays.
TEST(Os4Update, NoAnswerAfterTheRestart) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start();
    uint32_t reconnectAt = 0;
    rig.Workflow().onStep = [&](UpdateStep step) {
        if (step == UpdateStep::Reconnect) {
            rig.sim->setSilent(true);
            reconnectAt = VSMilliseconds();
        }
    };
    rig.dialogs.ExpectDialog("Connection Error");
    EXPECT_EQ(rig.Update(), ERR_NOT_LISTENING);
    const uint32_t took = VSMilliseconds() - reconnectAt;
    EXPECT_GE(took, 4500u);
    EXPECT_EQ(rig.dialogs.shown.at(0).text,
              "The Ostrale 4 Firmware Updater encountered an error working with your Ostrale 4.\n\n"
              "Please try again.\n\n[Error -20]");
    EXPECT_EQ(rig.Workflow().LastStep(), UpdateStep::Reconnect);
    EXPECT_EQ(std::find(rig.view.trace.begin(), rig.view.trace.end(), 94), rig.view.trace.end());
    EXPECT_TRUE(rig.SettingsFileExists());
    EXPECT_TRUE(rig.PortsClosed());
}

// A file of another kind turns the window to that kind, and the next update
// is one of that kind: battery checked, its own loader figures, its own
// restart wait, its calibration reminder after the success.
class RetargetedUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        sim::LoaderConfig c;
        c.loaderBaud = 9600;
        c.address20 = false;
        c.versionAfterUpload = "QZ 1.05";
        rig.UseKind(sim::QzProfile(), c);
        rig.sim->locked([&] {
            for (const char* reset : {"reset -eqn", "reset -users"})
                rig.kind->on(reset, [](sim::TextInstrument& t, sim::Link& l, const std::string&) { t.replyOk(l); });
        });
        rig.Start({"-rep"});
        rig.OpenFirmware("QZ 1-05.txt", image);
        ASSERT_EQ(rig.state.InstrumentName, "Reri Vaporix");
        ASSERT_EQ(rig.state.LoaderHost->imageKind, KIND_QZ);
    }
    const std::string image = updatetest::SmallImage(0x3000, 6000);
    UpdateRig rig;
};

TEST_F(RetargetedUpdate, UpdatesTheOtherKindAndRemindsOfTheCalibration) {
    rig.sim->locked([&] { rig.kind->batteryReply = "10"; });
    rig.dialogs.ExpectDialog("Please Calibrate Your Vaporix");
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_WARNING);
    EXPECT_NE(rig.dialogs.shown[0].text.find("the the sensor head"), std::string::npos);
    EXPECT_EQ(rig.view.statuses.at(1), "Checking battery power...");
    EXPECT_EQ(rig.view.statuses.at(2), "Saving settings for this Reri Vaporix...");
    EXPECT_EQ(rig.FlashMismatches(image), 0u);
    rig.sim->locked([&] {
        EXPECT_EQ(rig.kind->profile.version, "QZ 1.05");
        EXPECT_EQ(rig.kind->eraseCount, 1);
        EXPECT_EQ(rig.kind->profile.values["sn"], "QZ-4004");
    });
    // The bar follows this image's length: about 69 units over the upload.
    const auto restart = std::find(rig.view.trace.begin(), rig.view.trace.end(), 92);
    ASSERT_NE(restart, rig.view.trace.begin());
    EXPECT_GE(*(restart - 1), 89);
    EXPECT_LE(*(restart - 1), 91);
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "You may disconnect your Reri Vaporix now.");
    EXPECT_EQ(rig.view.caption, "Ostrale 4 Firmware Updater");
    EXPECT_FALSE(std::filesystem::exists(rig.home.DataFolder() + "/Reri Vaporix.settings.txt"));
    EXPECT_TRUE(rig.PortsClosed());
}

TEST_F(RetargetedUpdate, LowBatteryStopsBeforeAnythingIsChanged) {
    rig.sim->locked([&] { rig.kind->batteryReply = "9"; });
    rig.dialogs.ExpectDialog("Batteries Too Low");
    EXPECT_EQ(rig.Update(), ERR_BATTERY_LOW);
    EXPECT_EQ(rig.dialogs.shown.at(0).text,
              "The battery power is too low!\n\nPlease replace the batteries before running this updater.");
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u);
    EXPECT_TRUE(rig.PortsClosed());
}

}  // namespace
