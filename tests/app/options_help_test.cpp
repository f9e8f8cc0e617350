// The option items, Help and About, starting a run and the quit requests.
#include <gtest/gtest.h>

#include "app/app_texts.h"
#include "app/command_line.h"
#include "app_fixture.h"

namespace {

// The one port offered to the tests that fill objects.listings before Start; none of them picks it
// by name.
const Port kA{"ttyUSB0", "ttyUSB0 Velquor ZTA"};

// The verbose item takes effect with the very next LogPrint. Only the LOG_DETAIL line written
// while VerboseLog is 1 reaches the log file, and it appears exactly once. The lines written
// before the first click and after the second click are absent.
TEST_F(AppTest, VerboseErrorFileSwitchesTheLogAtOnce) {
    objects.listings = {Ports({kA})};
    Start();
    LogPrint(state.AppLog, LOG_DETAIL, "VornBSL", "detail one");
    controller->VerboseErrorFile1Click();
    EXPECT_EQ(state.VerboseLog, 1);
    EXPECT_TRUE(view.menuChecked[MenuId::VerboseErrorFile]);
    LogPrint(state.AppLog, LOG_DETAIL, "VornBSL", "detail two");
    controller->VerboseErrorFile1Click();
    EXPECT_EQ(state.VerboseLog, 0);
    EXPECT_FALSE(view.menuChecked[MenuId::VerboseErrorFile]);
    LogPrint(state.AppLog, LOG_DETAIL, "VornBSL", "detail three");
    const std::string log = ReadFile(home.LogFile());
    EXPECT_EQ(Count(log, "detail one"), 0u);
    EXPECT_EQ(Count(log, "detail two"), 1u);
    EXPECT_EQ(Count(log, "detail three"), 0u);
}

// Make builds the controller without Start, so state.AppLog is still null here. The click must
// only flip VerboseLog to 1 and must leave the log null rather than create one.
TEST_F(AppTest, OptionItemsBeforeTheLogExistChangeOnlyTheFlag) {
    Make();
    controller->VerboseErrorFile1Click();
    EXPECT_EQ(state.VerboseLog, 1);
    EXPECT_EQ(state.AppLog, nullptr);
}

// With -factory, the serial item shows the new-serial box and its label and gives the box focus. A
// second click hides both but leaves the typed "SN1234" in place, so hiding alone never clears the
// text.
TEST_F(AppTest, ReplaceSerialNumberShowsTheBoxWithFocusAndKeepsItsText) {
    objects.listings = {Ports({kA})};
    Start({"-factory"});
    controller->PromptforSerialNumber1Click();
    EXPECT_EQ(state.ReplaceSerialNumber, 1);
    EXPECT_TRUE(view.menuChecked[MenuId::ReplaceSerialNumber]);
    EXPECT_TRUE(view.serialVisible);
    EXPECT_TRUE(view.labelVisible[LabelId::NewSN]);
    EXPECT_TRUE(view.serialFocused);
    view.serialText = "SN1234";
    controller->PromptforSerialNumber1Click();
    EXPECT_EQ(state.ReplaceSerialNumber, 0);
    EXPECT_FALSE(view.serialVisible);
    EXPECT_FALSE(view.labelVisible[LabelId::NewSN]);
    EXPECT_EQ(view.serialText, "SN1234");

    // DontEraseData is a plain toggle: each click flips the flag between 1 and 0, and the menu
    // check follows it.
    controller->DontEraseData1Click();
    EXPECT_EQ(state.DontEraseData, 1);
    EXPECT_TRUE(view.menuChecked[MenuId::DontEraseData]);
    controller->DontEraseData1Click();
    EXPECT_EQ(state.DontEraseData, 0);
}

// Choosing Update firmware does not run the update on the spot. It disables Start, Close and the
// menu item and arms the Start timer, and the run only begins when that timer fires.
TEST_F(AppTest, StartArmsTheRunAndTheRunEndsBackAtIdle) {
    objects.listings = {Ports({kA})};
    Start({"-factory"});
    controller->PromptforSerialNumber1Click();
    view.serialText = "SN77";
    controller->OnMenu(MenuId::UpdateFirmware);
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Start]);
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Close]);
    EXPECT_FALSE(view.menuEnabled[MenuId::UpdateFirmware]);
    EXPECT_TRUE(timers.Enabled(TimerId::Start));

    // Runner stands in for the update run. It checks that the Start timer is already disabled when
    // Run is entered, then calls RestoreControlsAfterRun as the end of a run does.
    struct Runner : UpdateRun {
        MainController* c = nullptr;
        FakeTimers* t = nullptr;
        int runs = 0;
        void Run() override {
            ++runs;
            EXPECT_FALSE(t->Enabled(TimerId::Start));
            c->RestoreControlsAfterRun();
        }
    } run;
    run.c = controller.get();
    run.t = &timers;
    controller->SetUpdateRun(&run);
    // One firing gives exactly one run. Afterwards Start and Close are enabled with Close the
    // default, and the serial prompt is unchecked with its flag at 0. Unlike a manual toggle, the
    // serial box is also hidden and emptied.
    Fire(TimerId::Start);
    EXPECT_EQ(run.runs, 1);
    EXPECT_TRUE(view.buttonEnabled[ButtonId::Start]);
    EXPECT_TRUE(view.buttonEnabled[ButtonId::Close]);
    EXPECT_EQ(view.defaultButton, ButtonId::Close);
    EXPECT_TRUE(view.menuEnabled[MenuId::UpdateFirmware]);
    EXPECT_FALSE(view.menuChecked[MenuId::ReplaceSerialNumber]);
    EXPECT_EQ(state.ReplaceSerialNumber, 0);
    EXPECT_FALSE(view.serialVisible);
    EXPECT_EQ(view.serialText, "");
    EXPECT_TRUE(view.portListEnabled);
    EXPECT_FALSE(pump.waitCursor);
}

// While UpdateRunning is 1, both the close request and the Exit menu show the same box. With ID_OK
// the window stays open and ContinueUpdate stays 1.
TEST_F(AppTest, QuitRequests) {
    objects.listings = {Ports({kA})};
    Start();
    // While a run is on the box answers OK and the window stays.
    state.UpdateRunning = 1;
    dialogs.ExpectBox("Don't Quit Now!", ID_OK);
    controller->CloseRequest();
    dialogs.ExpectBox("Don't Quit Now!", ID_OK);
    controller->OnMenu(MenuId::Exit);
    EXPECT_EQ(view.closes, 0);
    EXPECT_EQ(state.ContinueUpdate, 1);
    // There are two boxes, one per request, and the first carries the exclamation-with-OK flags.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].flags, MB_OK_EXCLAMATION);
    EXPECT_EQ(dialogs.shown[0].text,
              "The Ostrale 4 Firmware Updater is updating your Ostrale 4!\nThis process should NOT be interrupted.\n\n"
              "Your Ostrale 4 may be unusable or have missing settings\n"
              "until you complete the firmware update process.\n\n"
              "Click OK to continue updating your Ostrale 4.\n");
    // A box that fails refuses the quit as OK does: a running update is
    // never torn down.
    dialogs.ExpectBox("Don't Quit Now!", MB_FAILED);
    // MB_FAILED stands for a box that could not be shown; it is treated exactly like OK, so the
    // quit is still refused.
    controller->CloseRequest();
    EXPECT_EQ(view.closes, 0);
    EXPECT_EQ(state.ContinueUpdate, 1);
    // Once the run is over the same request closes at once.
    state.UpdateRunning = 0;
    // With UpdateRunning at 0, no box is shown: closes goes from 0 to 1 and ContinueUpdate drops
    // to 0.
    controller->CloseRequest();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(state.ContinueUpdate, 0);
}

// An idle Exit closes once without any dialog, and the preferences file is on disk afterwards.
TEST_F(AppTest, IdleQuitClosesWithoutAQuestion) {
    objects.listings = {Ports({kA})};
    Start();
    controller->OnMenu(MenuId::Exit);
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(state.ContinueUpdate, 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(FileExists(home.PrefsFile()));
}

// The first OpenFirmwareFile menu comes before any hook is set. opens ending at 1 rather than 2
// shows that this first call reached no handler. After SetFirmwareFileCommands, each menu item
// reaches its own method once.
TEST_F(AppTest, FileCommandsGoToTheirHook) {
    struct Files : FirmwareFileCommands {
        int opens = 0, dumps = 0;
        void OpenFirmwareFile() override { ++opens; }
        void DumpFirmwareImage() override { ++dumps; }
    } files;
    Start({"-rep"});
    controller->OnMenu(MenuId::OpenFirmwareFile);
    controller->SetFirmwareFileCommands(&files);
    controller->OnMenu(MenuId::OpenFirmwareFile);
    controller->OnMenu(MenuId::DumpFirmwareImage);
    EXPECT_EQ(files.opens, 1);
    EXPECT_EQ(files.dumps, 1);
}

// This is the golden help text for the default target with the erase paragraph included. The
// HelpText test below also uses its length to measure that paragraph.
const char* const kHelpOstrale4 =
    "The Ostrale 4 Firmware Updater replaces the firmware that operates your Ostrale 4.\n"
    "Following the simple steps will help ensure a successful update.\n\n"
    "WARNING: Updating the firmware in your Ostrale 4 will erase any stored measurement data.\n"
    "Please download any measurement data stored in your Ostrale 4 that you want to save.\n\n"
    "Before beginning these steps, please make sure your instrument is powered on.\n\n"
    "Step 1. Connect your Ostrale 4 to an available serial communication port on your computer.\n\n"
    "Step 2. Select the correct serial port from the Comm Port control.\n\n"
    "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n"
    "WARNING: Do not disconnect your Ostrale 4 from the computer while the updater is running.\n"
    "An incomplete firmware update could leave your Ostrale 4 unusable.\n\n"
    "WARNING: Do not quit the Ostrale 4 Firmware Updater while the updater is running.\n"
    "An incomplete firmware update could leave your Ostrale 4 unusable.\n\n"
    "Step 4. Once the update is complete, you can disconnect your Ostrale 4 from the computer.\n"
    "Please verify your Ostrale 4 configuration is correct. Enjoy using the updated firmware version.\n\n"
    "If you have trouble with this Ostrale 4 Firmware Updater, Please contact Velquor or\n"
    "an authorized Velquor Distributor for help:\n\n"
    "Velquor Devices, Inc.\n"
    "1200 Harbor Road\n"
    "Springfield, ST 00000 USA\n"
    "Phone: +1 555 0100\n"
    "Phone: +1 555 0101\n"
    "Fax: +1 555 0102\n"
    "E-mail: support@velquor.example\n"
    "Web: www.velquor.example";

// Help opens as a DLG_CUSTOM dialog whose text equals the golden string character for character.
TEST_F(AppTest, HelpTextGolden) {
    Start();
    dialogs.ExpectDialog("Help");
    controller->OnMenu(MenuId::Help);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, kHelpOstrale4);
    EXPECT_EQ(dialogs.shown[0].type, DLG_CUSTOM);
}

// The first argument stays as the caption, so "Ostrale 4 Firmware Updater" survives. Each mention
// of the device itself switches to the second argument, and the third argument controls the erase
// warning.
TEST(HelpText, OtherKindKeepsTheTargetCaptionAndNoEraseParagraphWithoutTheFlag) {
    const std::string withFlag = HelpText("Ostrale 4 Firmware Updater", "Ostrale KSA", true);
    EXPECT_EQ(
        withFlag.rfind("The Ostrale 4 Firmware Updater replaces the firmware that operates your Ostrale KSA.\n", 0),
        0u);
    EXPECT_EQ(Count(withFlag, "Ostrale KSA"), 11u);
    EXPECT_NE(withFlag.find("WARNING: Updating the firmware in your Ostrale KSA will erase"), std::string::npos);

    const std::string without = HelpText("Ostrale 4 Firmware Updater", "Ostrale 4", false);
    EXPECT_EQ(without.find("erase any stored"), std::string::npos);
    EXPECT_NE(without.find("successful update.\n\nBefore beginning these steps"), std::string::npos);
    // The golden text minus the flagless text equals exactly the erase paragraph's two lines plus
    // its blank line. So dropping the flag removes that paragraph and nothing else.
    EXPECT_EQ(std::string(kHelpOstrale4).size() - without.size(),
              std::string("WARNING: Updating the firmware in your Ostrale 4 will erase any stored measurement data.\n"
                          "Please download any measurement data stored in your Ostrale 4 that you want to save.\n\n")
                  .size());
}

// About is a DLG_INFORMATION dialog preceded by exactly one asterisk beep. Its text pins both the
// engine version and the protocol version.
TEST_F(AppTest, AboutTextGolden) {
    Start();
    dialogs.ExpectDialog("About Ostrale 4 Firmware Updater");
    controller->OnMenu(MenuId::About);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Ostrale 4 Firmware Updater\n\n"
              "VornBSL Engine version 1.11.0.47\n"
              "Communication Protocol version 1.7.3\n\n"
              "\xC2\xA9 2024 Velquor Devices, Inc. All rights reserved.");
    EXPECT_EQ(dialogs.shown[0].type, DLG_INFORMATION);
    EXPECT_EQ(dialogs.beeps, std::vector<uint32_t>{BEEP_ASTERISK});
}

// rfind(prefix, 0) == 0 is a starts-with test. An empty version leaves "version " with its
// trailing space directly before the newline.
TEST(AboutText, WithoutAVersionTheLineEndsAfterTheWord) {
    EXPECT_EQ(AboutText("T", "").rfind("T\n\nVornBSL Engine version \nCommunication Protocol version 1.7.3\n\n", 0),
              0u);
    // The build's own version reaches the program.
    EXPECT_FALSE(ProgramVersionText().empty());
}

// Each case holds the arguments as main receives them, program path first, along with the two
// flags expected from parsing.
struct ArgsCase {
    std::vector<std::string> args;
    bool factory;
    bool allow;
};

// Only exact whole words count. -factory sets both flags, while -rep sets only allowFirmwareFile,
// and repeats change nothing. A change of case, a double dash, a trailing space or a missing dash
// matches nothing. Element 0 is always skipped, and an empty list yields both flags false.
TEST(CommandLine, OptionsAreWholeCaseSensitiveWords) {
    const std::vector<ArgsCase> cases = {
        {{"prog"}, false, false},
        {{"prog", "-rep"}, false, true},
        {{"prog", "-factory"}, true, true},
        {{"prog", "-rep", "-factory", "-rep"}, true, true},
        {{"prog", "-REP", "-Factory", "--rep", "-rep ", "factory"}, false, false},
        {{"-rep"}, false, false},  // the program's own path is never an option
        {{}, false, false},
    };
    for (const ArgsCase& c : cases) {
        const CommandLineOptions o = ParseCommandLine(c.args);
        EXPECT_EQ(o.factoryMode, c.factory) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.allowFirmwareFile, c.allow) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
