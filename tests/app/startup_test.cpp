// Start-up of the window over command line, preferences, port list and the
// state of the built-in image; the two start-up reports; close.
#include <gtest/gtest.h>

#include "app/app_texts.h"
#include "app_fixture.h"
#include "instrument/vorn_access.h"
#include "loader/vorn_bsl.h"

namespace {

// Three port rows as the listing returns them, a device name and a display text; the window's
// combo box shows the second field, so the expected items below are these display texts.
const Port kUsb0{"ttyUSB0", "ttyUSB0 Velquor ZTA"};
const Port kUsb1{"ttyUSB1", "ttyUSB1 USB Serial Port"};
const Port kS0{"ttyS0", "ttyS0 Communications Port"};

// One row of the start-up table: the inputs (command line, preferences text, the one port listing
// and the status the objects report) and then the window and state expected after start-up.
struct StartupCase {
    const char* what;
    std::vector<std::string> args;
    const char* prefs;  // file text, nullptr: no file
    Listing listing;
    StatusCode status;
    // expected
    std::vector<std::string> items;
    // Expected combo index, -1 when nothing can be selected; the state never holds -1 and keeps 0
    // instead.
    int index;
    // Expected stored port name, "" when no usable port is listed.
    const char* commPort;
    // Start button and the Update Firmware menu item are enabled together, which takes a port and
    // a usable image.
    bool start;
    // Open Firmware File follows -rep or -factory, written in exactly these lower-case forms.
    bool openFile;
    // The two factory menu items are shown only with -factory.
    bool factoryItems;
    // In these cases the erase warning is armed exactly when neither -rep nor -factory was given.
    bool eraseWarn;
    // The launch error report timer is armed in the two cases whose status is nonzero.
    bool launchError;
};

// Value-parameterized over StartupCase on top of the AppTest fixture, so each case starts from a
// fresh fixture and home.
class StartupTable : public AppTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTable, WindowAfterStartUp) {
    const StartupCase& c = GetParam();
    // A null prefs leaves the home without any preferences file.
    if (c.prefs) home.WritePrefs(c.prefs);
    // Start-up takes a single listing, as FormShowRunsOnce checks with its one probe.
    objects.listings = {c.listing};
    objects.status = c.status;
    Start(c.args);

    // Texts that are the same in every case, whatever the options or the image status.
    EXPECT_EQ(view.caption, "Ostrale 4 Firmware Updater");
    EXPECT_EQ(view.appTitle, "Ostrale 4 Updater");
    EXPECT_EQ(view.menuCaption[MenuId::About], "About Ostrale 4 Firmware Updater");
    EXPECT_EQ(view.labels[LabelId::UserText1], "This utility updates Ostrale 4 firmware to");
    EXPECT_EQ(view.labels[LabelId::UserText2], "OS4 2.02");
    EXPECT_EQ(view.labels[LabelId::CommLabel], "Connect to Ostrale 4 with Comm Port");
    EXPECT_EQ(view.labels[LabelId::Connect], "Connect Ostrale 4 to computer comm port.");

    EXPECT_EQ(view.ports, c.items);
    EXPECT_EQ(view.portIndex, c.index);
    // With no selectable port the combo shows -1 but SelectedPortIndex stays at 0, so the
    // expectation is clamped, e.g. -1 becomes 0.
    EXPECT_EQ(state.SelectedPortIndex, c.index < 0 ? 0 : c.index);
    EXPECT_EQ(state.CommPort, c.commPort);
    EXPECT_EQ(view.buttonEnabled[ButtonId::Start], c.start);
    // Update Firmware is Start's menu form: no port, no image, neither.
    EXPECT_EQ(view.menuEnabled[MenuId::UpdateFirmware], c.start);
    EXPECT_EQ(view.menuEnabled[MenuId::OpenFirmwareFile], c.openFile);
    EXPECT_EQ(view.menuVisible[MenuId::ReplaceSerialNumber], c.factoryItems);
    EXPECT_EQ(view.menuVisible[MenuId::DontEraseData], c.factoryItems);
    // These two items stay hidden in every case, -factory included.
    EXPECT_FALSE(view.menuVisible[MenuId::DumpFirmwareImage]);
    EXPECT_FALSE(view.menuVisible[MenuId::Sensor8RA]);
    EXPECT_EQ(timers.Enabled(TimerId::EraseWarn), c.eraseWarn);
    EXPECT_EQ(timers.Enabled(TimerId::ConstructorErrors), c.launchError);
    // Start-up alone never arms the Start timer; a run needs Start or Update Firmware.
    EXPECT_FALSE(timers.Enabled(TimerId::Start));
    // The options land in the state as the ints 0 or 1.
    EXPECT_EQ(state.AllowFirmwareFile, c.openFile ? 1 : 0);
    EXPECT_EQ(state.FactoryMode, c.factoryItems ? 1 : 0);

    // Values set by the built-in image and the instrument, the same in every case; UploadScale is
    // compared with EXPECT_FLOAT_EQ's small ulp tolerance rather than exact equality.
    EXPECT_EQ(state.EraseStep, 1);
    EXPECT_FLOAT_EQ(state.UploadScale, 35328.0f / 240166.0f);
    EXPECT_EQ(state.ImageVersion, 202);
    EXPECT_EQ(state.InstrumentName, "Ostrale 4");
    // No dialog is shown during start-up itself: the erase warning and the launch error come only
    // when their timers fire.
    EXPECT_TRUE(dialogs.shown.empty());
}

// The combo items for both ports, and the single placeholder item shown when no port row is
// usable.
const std::vector<std::string> kTwo{"ttyUSB0 Velquor ZTA", "ttyUSB1 USB Serial Port"};
const std::vector<std::string> kNone{"No Comm Ports Found"};

// The cases show the rules: options match only in exact case, so "-Factory", "-REP" and bare words
// are ignored, and repeats or stray words do no harm; a stored port is chosen only on an
// exact-case match, otherwise the first row; an empty or failed listing gives the placeholder,
// index -1 and no Start; a nonzero status disables Start but still fills the ports. The lambda
// names each instance after its what field, e.g. Cases/StartupTable.WindowAfterStartUp/plain.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTable,
    ::testing::Values(
        StartupCase{
            "plain", {}, nullptr, Ports({kUsb0, kUsb1}), 0, kTwo, 0, "ttyUSB0", true, false, false, true, false},
        StartupCase{"rep_stored_port",
                    {"-rep"},
                    "CommPort=ttyUSB1\n",
                    Ports({kUsb0, kUsb1}),
                    0,
                    kTwo,
                    1,
                    "ttyUSB1",
                    true,
                    true,
                    false,
                    false,
                    false},
        StartupCase{"factory",
                    {"-factory"},
                    nullptr,
                    Ports({kUsb0, kUsb1}),
                    0,
                    kTwo,
                    0,
                    "ttyUSB0",
                    true,
                    true,
                    true,
                    false,
                    false},
        StartupCase{"options_in_other_capitals",
                    {"-Factory", "-REP", "rep", "factory"},
                    nullptr,
                    Ports({kUsb0, kUsb1}),
                    0,
                    kTwo,
                    0,
                    "ttyUSB0",
                    true,
                    false,
                    false,
                    true,
                    false},
        StartupCase{"both_options_any_order",
                    {"-rep", "x", "-factory", "-rep"},
                    nullptr,
                    Ports({kUsb0}),
                    0,
                    {"ttyUSB0 Velquor ZTA"},
                    0,
                    "ttyUSB0",
                    true,
                    true,
                    true,
                    false,
                    false},
        StartupCase{"stored_port_differs_in_case",
                    {},
                    "CommPort=TTYUSB1\n",
                    Ports({kUsb0, kUsb1}),
                    0,
                    kTwo,
                    0,
                    "ttyUSB0",
                    true,
                    false,
                    false,
                    true,
                    false},
        StartupCase{"stored_port_gone",
                    {},
                    "CommPort=ttyACM3\n",
                    Ports({kS0}),
                    0,
                    {"ttyS0 Communications Port"},
                    0,
                    "ttyS0",
                    true,
                    false,
                    false,
                    true,
                    false},
        StartupCase{
            "no_ports", {}, "CommPort=ttyUSB0\n", Ports({}), 0, kNone, -1, "", false, false, false, true, false},
        // The listing says 1 (probing ran) but filled no row.
        StartupCase{"result_one_no_rows",
                    {},
                    nullptr,
                    PortsWithResult({}, 1),
                    0,
                    kNone,
                    -1,
                    "",
                    false,
                    false,
                    false,
                    true,
                    false},
        StartupCase{"listing_failed",
                    {},
                    nullptr,
                    PortsWithResult({kUsb0}, ERR_VALUE),
                    0,
                    kNone,
                    -1,
                    "",
                    false,
                    false,
                    false,
                    true,
                    false},
        StartupCase{"damaged_image",
                    {},
                    nullptr,
                    Ports({kUsb0, kUsb1}),
                    ERR_BUILTIN_IMAGE,
                    kTwo,
                    0,
                    "ttyUSB0",
                    false,
                    false,
                    false,
                    true,
                    true},
        StartupCase{"no_memory_rep",
                    {"-rep"},
                    nullptr,
                    Ports({kUsb0}),
                    ERR_NO_MEMORY,
                    {"ttyUSB0 Velquor ZTA"},
                    0,
                    "ttyUSB0",
                    false,
                    true,
                    false,
                    false,
                    true}),
    [](const ::testing::TestParamInfo<StartupCase>& param) { return std::string(param.param.what); });

// FindAllComms=1 reaches the single probe as its flag and checks its menu item; VerboseLog=7 is
// stored as 1, checks its item and raises the log to LOG_DETAIL.
TEST_F(AppTest, PreferencesSetChecksLogLevelAndProbe) {
    home.WritePrefs("FindAllComms=1\nVerboseLog=7\nCommPort=ttyUSB1\n");
    objects.listings = {Ports({kUsb0, kUsb1})};
    Start();
    EXPECT_EQ(state.FindAllComms, 1);
    EXPECT_EQ(state.VerboseLog, 1);
    EXPECT_TRUE(view.menuChecked[MenuId::ForceFindAllCommPorts]);
    EXPECT_TRUE(view.menuChecked[MenuId::VerboseErrorFile]);
    ASSERT_NE(state.AppLog, nullptr);
    EXPECT_EQ(state.AppLog->level, LOG_DETAIL);
    ASSERT_EQ(objects.probeFlags.size(), 1u);
    EXPECT_EQ(objects.probeFlags[0], 1);
    // The bare record that serves the listing: the log, nothing open.
    EXPECT_EQ(objects.forLogs[0], &state.PortListSerial);
    EXPECT_EQ(state.PortListSerial.log, state.AppLog);
    EXPECT_EQ(state.PortListSerial.handle, kClosedPort);
    EXPECT_EQ(state.PortListSerial.portName[0], '\0');
    // Both objects were built on the one log.
    EXPECT_EQ(objects.logs, (std::vector<VornLog*>{state.AppLog, state.AppLog}));
}

// With no preferences file both flags are 0, the log stays at LOG_ERROR, and the data folder under
// home is created and holds the error file.
TEST_F(AppTest, NoPreferencesGiveDefaultsAndFilesGoToTheDataFolder) {
    objects.listings = {Ports({kUsb0})};
    Start();
    EXPECT_EQ(state.FindAllComms, 0);
    EXPECT_EQ(state.VerboseLog, 0);
    EXPECT_EQ(state.AppLog->level, LOG_ERROR);
    EXPECT_FALSE(view.menuChecked[MenuId::VerboseErrorFile]);
    EXPECT_EQ(state.DataFolder, home.DataFolder());
    EXPECT_TRUE(std::filesystem::is_directory(home.DataFolder()));
    EXPECT_EQ(state.ErrorFile, home.LogFile());
    EXPECT_FALSE(FileExists(home.PrefsFile()));  // nothing is written before the close
}

// The controller is built by hand with no dataHome in the environment, so DataFolder falls back to
// the program folder and the error file is named after the window caption; that folder does not
// exist and start-up leaves it so.
TEST_F(AppTest, WithoutADataFolderTheLogLiesBesideTheProgram) {
    AppEnvironment env;
    env.args = {"/x/vornbsl"};
    env.configHome = home.Config();
    env.programFolder = home.Program();
    controller = std::make_unique<MainController>(state, view, dialogs, timers, pump, objects, env);
    controller->FormShow();
    EXPECT_EQ(state.DataFolder, home.Program());
    EXPECT_EQ(state.ErrorFile, home.Program() + "/Ostrale 4 Firmware Updater.errors.txt");
    EXPECT_FALSE(FileExists(home.Program()));  // nothing is created there
}

// Without options the erase warning is the only timer armed; firing it shows one warning with an
// exclamation beep, disables its timer and leaves the window open.
TEST_F(AppTest, EraseWarningAt500ms) {
    Start();
    EXPECT_EQ(timers.armed, std::vector<TimerId>{TimerId::EraseWarn});
    dialogs.ExpectDialog("Data Erase Warning");
    Fire(TimerId::EraseWarn);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "WARNING: The Ostrale 4 Firmware Updater will erase all measurment data\n stored in your Ostrale 4.\n\n"
              " Please download any data you want to save before continuing.");
    EXPECT_EQ(dialogs.shown[0].type, DLG_WARNING);
    EXPECT_EQ(dialogs.beeps, std::vector<uint32_t>{BEEP_EXCLAMATION});
    EXPECT_FALSE(timers.Enabled(TimerId::EraseWarn));
    EXPECT_EQ(view.closes, 0);
}

// A launch status and the exact text its report must show.
struct LaunchCase {
    StatusCode status;
    const char* text;
};

class LaunchErrorTable : public AppTest, public ::testing::WithParamInterface<LaunchCase> {};

// -rep keeps the erase warning off, so the launch error report is the only dialog; it is an error
// box, it disables its timer, logs the status and closes the window once.
TEST_P(LaunchErrorTable, ReportLogsAndCloses) {
    // ttyS0 is not listed, so the first port, ttyUSB0, is chosen and written back; VerboseLog=0
    // keeps the error level, at which the report is still logged.
    home.WritePrefs("CommPort=ttyS0\nVerboseLog=0\n");
    objects.status = GetParam().status;
    objects.listings = {Ports({kUsb0})};
    Start({"-rep"});
    dialogs.ExpectDialog("Application Launch Error");
    Fire(TimerId::ConstructorErrors);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, GetParam().text);
    EXPECT_EQ(dialogs.shown[0].type, DLG_ERROR);
    EXPECT_FALSE(timers.Enabled(TimerId::ConstructorErrors));
    EXPECT_EQ(view.closes, 1);
    const std::string log = ReadFile(home.LogFile());
    // The log line carries the numeric status in parentheses, e.g. "(-7)", and ends in CRLF.
    EXPECT_NE(log.find(" - VornBSL frmMain: HostBSL class got an constructor error (" +
                       std::to_string(GetParam().status) + ")\r\n"),
              std::string::npos)
        << log;
    // The preferences are written all the same, with the port now chosen;
    // the file's own lines keep their order.
    EXPECT_EQ(ReadFile(home.PrefsFile()), "CommPort=ttyUSB0\nVerboseLog=0\nFindAllComms=0\n");
}

// The two known codes have their own texts; another code, here -7, gets the general text with
// "[Error: -7]".
INSTANTIATE_TEST_SUITE_P(
    Codes, LaunchErrorTable,
    ::testing::Values(LaunchCase{ERR_NO_MEMORY,
                                 "The Ostrale 4 Firmware Updater ran out of memory while allocating internal buffers."
                                 "\n\nPlease restart this application and try again."},
                      LaunchCase{ERR_BUILTIN_IMAGE,
                                 "The internal firware file for this Ostrale 4 Firmware Updater is corrupt.\n\n"
                                 "Please restart this application and try again."},
                      LaunchCase{-7,
                                 "The Ostrale 4 Firmware Updater got an unexpected error starting up.\n[Error: -7]\n\n"
                                 "Please restart this application and try again."}));

// Nested dialogs: the erase warning timer fires while the launch error box is still open, and the
// warning is still shown.
TEST_F(AppTest, EraseWarningComesOnTopOfAnOpenLaunchError) {
    objects.status = ERR_BUILTIN_IMAGE;
    Start();
    ASSERT_TRUE(timers.Enabled(TimerId::EraseWarn));
    // The error box is still open when the 500 ms timer falls due.
    dialogs.ExpectDialog("Application Launch Error", [this] { Fire(TimerId::EraseWarn); });
    // The window is still open while the warning shows; it closes only after the error box
    // returns, so closes is 1 at the end.
    dialogs.ExpectDialog("Data Erase Warning", [this] { EXPECT_EQ(view.closes, 0); });
    Fire(TimerId::ConstructorErrors);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(view.closes, 1);
}

// With a damaged image neither Start nor Update Firmware arms the Start timer, Close stays usable,
// and a port change leaves Start disabled.
TEST_F(AppTest, DamagedImageCannotBeStartedBeforeTheReport) {
    objects.status = ERR_BUILTIN_IMAGE;
    objects.listings = {Ports({kUsb0})};
    Start({"-rep"});
    // Enter (the default button) and Ctrl+F in the first 100 ms.
    controller->btnStartClick();
    controller->UpdateFirmware1Click();
    EXPECT_FALSE(timers.Enabled(TimerId::Start));
    EXPECT_TRUE(view.buttonEnabled[ButtonId::Close]);
    // Choosing a port does not bring Start back either.
    controller->cbCommPortChange(0);
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Start]);
}

// Unknown lines and the order of existing ones are kept, the missing keys are appended as
// FindAllComms then VerboseLog, and both toggles made before the close are written as 1; no file
// with the .new suffix remains beside it.
TEST_F(AppTest, PreferencesWrittenAtEveryCloseWithCurrentValues) {
    home.WritePrefs("Other=value\nCommPort=ttyUSB1\n");
    objects.listings = {Ports({kUsb0, kUsb1})};
    Start();
    controller->ForceFindAllCommPorts1Click();
    controller->VerboseErrorFile1Click();
    controller->btnCloseClick();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(ReadFile(home.PrefsFile()), "Other=value\nCommPort=ttyUSB1\nFindAllComms=1\nVerboseLog=1\n");
    EXPECT_FALSE(FileExists(home.PrefsFile() + ".new"));
}

// With no ports the chosen port is "", and that empty value replaces the stored ttyUSB1 when the
// window closes.
TEST_F(AppTest, NoPortsForgetTheStoredPortAtClose) {
    home.WritePrefs("CommPort=ttyUSB1\n");
    objects.listings = {Ports({})};
    Start();
    controller->btnCloseClick();
    EXPECT_EQ(ReadFile(home.PrefsFile()), "CommPort=\nFindAllComms=0\nVerboseLog=0\n");
}

// A second FormShow does nothing more: still one probe and one armed timer.
TEST_F(AppTest, FormShowRunsOnce) {
    objects.listings = {Ports({kUsb0})};
    Start();
    controller->FormShow();
    EXPECT_EQ(objects.probeFlags.size(), 1u);
    EXPECT_EQ(timers.armed.size(), 1u);
}

}  // namespace

namespace {

// The access code and the loader's guard word are settings: the preferences
// file may override the built-in defaults, and a bad value keeps them.
TEST_F(AppTest, DeviceSecretsComeFromThePreferences) {
    // Preferences text, the expected access code and guard word, and whether the log must hold the
    // complaint about AccessCode.
    struct Case {
        const char* prefs;
        const char* code;
        const char* guard;
        bool complaint;
    };
    // The default guard word is copied once before any case changes it, so the expectations and
    // the restore at the loop's end use the default and not the current value.
    const std::string defaultGuard = BSLGuardWord();
    // In the third case the code lacks the leading '*' of the accepted one and the guard word is
    // in lower case; both defaults are kept and only the access code is complained about.
    const Case cases[] = {
        {"", kDefaultAccessCode, defaultGuard.c_str(), false},
        {"AccessCode=*1234\nLoaderGuardWord=ABCD\n", "*1234", "ABCD", false},
        {"AccessCode=1234\nLoaderGuardWord=abcd\n", kDefaultAccessCode, defaultGuard.c_str(), true},
    };
    for (const Case& c : cases) {
        // Each case gets its own home, so the preferences and the log of one case never reach the
        // next; state, view and the other fakes are shared.
        TempHome caseHome;
        caseHome.WritePrefs(c.prefs);
        AppEnvironment env;
        env.args = {"/opt/vornbsl/vornbsl"};
        env.configHome = caseHome.Config();
        env.dataHome = caseHome.Data();
        env.programFolder = caseHome.Program();
        // The listing is set again for each controller's start-up.
        objects.listings = {Ports({kUsb0})};
        MainController ctl(state, view, dialogs, timers, pump, objects, env);
        ctl.FormShow();
        EXPECT_STREQ(VPAccessCode(), c.code) << c.prefs;
        EXPECT_STREQ(BSLGuardWord(), c.guard) << c.prefs;
        const std::string log = ReadFile(caseHome.LogFile());
        EXPECT_EQ(log.find("ignored the AccessCode preference") != std::string::npos, c.complaint);
        // The code's digits must not appear in the log, whether the value was taken or refused.
        EXPECT_EQ(log.find("1234"), std::string::npos) << "a code value reached the log";
        // Both values are process-wide settings that outlive the controller, so each case puts the
        // defaults back for the next case and for later tests.
        VPSetAccessCode(kDefaultAccessCode);
        BSLSetGuardWord(defaultGuard.c_str());
    }
}

}  // namespace
