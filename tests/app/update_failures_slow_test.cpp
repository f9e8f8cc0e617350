// The update's failures through the window's controller over the simulator,
// one table: for each case the dialogs in order (answered as the user
// would), the run's result, the first dialog's exact text, whether the
// loader was started and whether the settings file is left for a next run.
// Both ports are closed after every run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/update_texts.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

// The window caption, which many of the failure texts quote.
const std::string kCaption = "Ostrale 4 Firmware Updater";

// A dialog the run must show, by title, with the button the simulated user presses.
struct Answer {
    std::string title;
    int answer;  // ID_OK / ID_CANCEL for a question; dialogs are closed with OK
};

// One row of the failure table: far-end setup, window steps, the expected dialogs with answers,
// the result, the first text, whether the loader started, whether the settings file is kept, and
// an optional extra check.
struct FailCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void(UpdateRig&)> farEnd;  // before the window is shown
    std::function<void(UpdateRig&)> window;  // after it is shown, before Start
    std::vector<Answer> dialogs;
    StatusCode result;
    std::string firstText;  // "" not compared
    bool loaderStarted;
    bool fileKept;
    // Extra checks after the common ones; defaulted so that most rows can leave it out.
    std::function<void(UpdateRig&)> check = {};
};

// gtest prints a failing parameter by its row name only.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

// Makes a test name from the row name by turning each character that is not a letter or digit into
// '_', e.g. "no answer" into "no_answer"; the cast keeps isalnum defined for bytes above 127.
std::string Name(const ::testing::TestParamInfo<FailCase>& info) {
    std::string out;
    for (const char* p = info.param.what; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

// Plain Ostrale 4 setup, in the shape a farEnd or window step takes.
void Os4(UpdateRig& rig) { rig.UseOs4(); }

// Lists that come back short of their count: the capture fails with -35.
void ShortLists(UpdateRig& rig) {
    rig.UseOs4();
    rig.sim->locked([&] { rig.os4->eqnCountReply = "5"; });
}

// A folder where the settings file would go: the file cannot be written.
void Unwritable(UpdateRig& rig) { std::filesystem::create_directories(rig.SettingsFile()); }

// An instrument that refuses every setting: nothing can be captured.
void NothingReadable(UpdateRig& rig) {
    rig.UseOs4();
    rig.sim->locked([&] {
        // Each read of the serial number, configuration, tadj and the eqn and user lists is
        // scripted to answer "Error".
        for (const char* key : {"get -sn", "get -config", "get -tadj", "get -eqn*", "get -user*"})
            rig.os4->script(key, {sim::Step::body("Error")}, true);
    });
}

// After the record resets no equation or user record was sent, and the unit's lists are still
// empty.
void NoCommandsAfterTheResets(UpdateRig& rig) {
    EXPECT_EQ(rig.sim->countPrefix("set -eqn"), 0u);
    EXPECT_EQ(rig.sim->countPrefix("set -user"), 0u);
    rig.sim->locked([&] {
        EXPECT_TRUE(rig.os4->eqn.empty());
        EXPECT_TRUE(rig.os4->user.empty());
    });
}

// The three equation records the simulator holds, in their original order, and three user records.
void RecordsBackInOrder(UpdateRig& rig) {
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->eqn, (std::vector<std::string>{"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}));
        EXPECT_EQ(rig.os4->user.size(), 3u);
    });
}

// Another program holding the port.
VornSerial& OtherOwner() {
    // Static, so the same record lives from the window step that opens the port on it to the check
    // step that closes it.
    static VornSerial other{};
    return other;
}

class UpdateFailure : public ::testing::TestWithParam<FailCase> {};

// Common path: far end, start-up, window step, dialogs queued with their answers, then one run and
// the checks every row shares.
TEST_P(UpdateFailure, EndsWithTheDialogsOfTheCase) {
    const FailCase& c = GetParam();
    UpdateRig rig;
    if (c.farEnd) c.farEnd(rig);
    rig.Start(c.args);
    if (c.window) c.window(rig);
    for (const Answer& a : c.dialogs) rig.dialogs.ExpectBox(a.title, a.answer);

    EXPECT_EQ(rig.Update(), c.result);
    std::vector<std::string> titles;
    for (const Answer& a : c.dialogs) titles.push_back(a.title);
    EXPECT_EQ(rig.Titles(), titles);
    // An empty firstText skips the text comparison; so does a run with no dialog.
    if (!c.firstText.empty() && !rig.dialogs.shown.empty()) {
        EXPECT_EQ(rig.dialogs.shown[0].text, c.firstText);
    }
    // Failures are error dialogs; the questions are OK/Cancel boxes.
    for (const ShownDialog& d : rig.dialogs.shown) {
        // A negative type marks an OK/Cancel question, checked by its flags; every other dialog
        // must be an error dialog.
        if (d.type >= 0) {
            EXPECT_EQ(d.type, DLG_ERROR) << d.title;
        } else {
            EXPECT_EQ(d.flags, MB_OKCANCEL_EXCLAMATION) << d.title;
        }
    }
    // The loader check needs a simulator; a "boot" command sent to it means the loader was
    // started.
    if (rig.sim) {
        EXPECT_EQ(rig.sim->countPrefix("boot") > 0, c.loaderStarted);
    }
    EXPECT_EQ(rig.SettingsFileExists(), c.fileKept);
    EXPECT_TRUE(rig.PortsClosed());
    // The window is idle again; after a failure the status line is hidden
    // and the bar is back at 0.
    EXPECT_EQ(rig.state.UpdateRunning, 0);
    EXPECT_TRUE(rig.view.buttonEnabled[ButtonId::Close]);
    // A failed run is in the log with its result and the dialog it ended with.
    const bool logged = rig.LogText().find("UpdateInstrument failed") != std::string::npos;
    // Only negative results are logged as failures; 1 counts as success even after a warning
    // dialog, as in "rep failed save and OK".
    EXPECT_EQ(logged, c.result < 0);
    // The log line names the result and the last dialog's title, e.g. error -35 would give
    // ...error -35: "Settings Error" in quotes, ending in CRLF.
    if (c.result < 0 && !titles.empty()) {
        EXPECT_NE(rig.LogText().find("UpdateInstrument failed with error " + std::to_string(c.result) + ": \"" +
                                     titles.back() + "\"\r\n"),
                  std::string::npos)
            << rig.LogText();
    }
    if (c.result < 0) {
        EXPECT_FALSE(rig.view.labelVisible[LabelId::Status]);
        EXPECT_EQ(rig.view.progress, 0);
        EXPECT_EQ(rig.view.labels[LabelId::Connect], "Connect Ostrale 4 to computer comm port.");
    } else {
        // A successful run, warnings included, leaves the bar at 100.
        EXPECT_EQ(rig.view.progress, 100);
    }
    if (c.check) c.check(rig);
}

// Fields in order: name, args, farEnd, window, dialogs, result, firstText, loaderStarted,
// fileKept, check.
const FailCase kCases[] = {
    {"no answer",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // A silent unit gives ERR_NOT_LISTENING before the loader or any settings file.
         rig.sim->setSilent(true);
     },
     {},
     {{"Connection Error", ID_OK}},
     ERR_NOT_LISTENING,
     "The " + kCaption +
         " is unable to connect to your Ostrale 4\n on Comm Port \"Simulated Port\".\n\n"
         "Please check your serial cable and Comm Port choice.",
     false,
     false},
    {"wrong kind",
     {},
     [](UpdateRig& rig) { rig.UseKind(sim::KsaKindProfile(), sim::LoaderConfig{}); },
     {},
     {{"Wrong Device", ID_OK}},
     ERR_WRONG_DEVICE,
     "The " + kCaption +
         " expected to find a Ostrale 4;\nhowever, it found a Ostrale KSA.\n\n"
         "This updater can not update a Ostrale KSA.",
     false,
     false},
    {"unsupported version",
     {},
     [](UpdateRig& rig) { rig.UseKind(sim::Qz40Profile("QZ40 1.40"), sim::LoaderConfig{}); },
     {},
     {{"Connection Error", ID_OK}},
     ERR_NOT_LISTENING,
     "The " + kCaption + " does not support your Lumivar QZ-40\nrunning version 140.",
     false,
     false},
    {"unknown device",
     {},
     [](UpdateRig& rig) {
         // A KSA-kind profile with a version the updater does not know, reported as an unknown
         // device.
         sim::Profile p = sim::KsaKindProfile();
         p.version = "ZZ9 1.00";
         rig.UseKind(p, sim::LoaderConfig{});
     },
     {},
     {{"Connection Error", ID_OK}},
     ERR_NOT_LISTENING,
     "The " + kCaption +
         " is unable to connect to your unknown device\n on Comm Port \"Simulated Port\".\n\n"
         "Please check your serial cable and Comm Port choice.\n\n"
         "Please verify the device connected is a \"Ostrale 4\" and has a version of\n"
         "firmware that supports updates.",
     false,
     false},
    {"newer firmware with Cancel",
     {},
     [](UpdateRig& rig) { rig.UseOs4("OS4 2.10"); },
     {},
     {{"Newer Firmware", ID_CANCEL}},
     ERR_CANCELLED,
     "The firmware in your Ostrale 4\nis newer than the version in this updater.\n\n"
     "Are you sure you want to load older firmware.",
     false,
     false,
     [](UpdateRig& rig) { EXPECT_EQ(rig.sim->count("set -sensor 0"), 0u) << "nothing saved"; }},
    {"failed save without options",
     {},
     ShortLists,
     {},
     {{"Settings Error", ID_OK}},
     ERR_PARTIAL,
     "This " + kCaption +
         " could not retrieve the settings from your Ostrale 4.\n"
         "Please try again or contact Velquor for help.",
     false,
     false},  // nothing was erased: the unit holds its settings, the file it wrote goes
    {"rep failed save and OK",
     {"-rep"},
     ShortLists,
     {},
     {{"Settings Retrieve Error", ID_OK}},
     1,
     "The " + kCaption +
         " could not retrieve the settings from your Ostrale 4.\n"
         "This can happen when an intrument is new or doesn't have a serial number set yet.\n\n"
         "Click OK to continue loading new firmware.\n"
         "Click CANCEL to try retrieving the settings again.",
     true,
     false,
     // What the short capture read is written back.
     [](UpdateRig& rig) {
         // With -rep and a short capture the user continues with OK: what was read, including the
         // serial number, is written back after the update.
         RecordsBackInOrder(rig);
         rig.sim->locked([&] { EXPECT_EQ(rig.os4->profile.values["sn"], "OS4-000042"); });
     }},
    {"rep failed save and Cancel",
     {"-rep"},
     ShortLists,
     {},
     {{"Settings Retrieve Error", ID_CANCEL}},
     ERR_CANCELLED,
     "",
     false,
     false},
    {"factory failed save writes the new serial number alone",
     {"-factory"},
     NothingReadable,
     [](UpdateRig& rig) {
         // Asks for a new serial number and types one; since nothing could be read, that number is
         // the only setting written back.
         rig.controller->PromptforSerialNumber1Click();
         rig.view.serialText = "OS4-900001";
     },
     {{"Settings Retrieve Error", ID_OK}},
     1,
     "",
     true,
     false,
     [](UpdateRig& rig) {
         // Exactly one serial number write and no configuration or tadj write.
         EXPECT_EQ(rig.sim->countPrefix("set -sn"), 1u);
         EXPECT_EQ(rig.sim->countPrefix("set -config"), 0u) << "no configuration from nothing";
         EXPECT_EQ(rig.sim->countPrefix("set -tadj"), 0u);
         NoCommandsAfterTheResets(rig);
         rig.sim->locked([&] { EXPECT_EQ(rig.os4->profile.values["sn"], "OS4-900001"); });
         // The replace request is cleared after the run.
         EXPECT_EQ(rig.state.ReplaceSerialNumber, 0);
     }},
    {"settings read but file not written without options",
     {},
     Os4,
     Unwritable,
     {{"Settings Error", ID_OK}},
     ERR_SETTINGS_FILE_WRITE,
     "",
     false,
     false},
    {"rep settings read but file not written restores from memory",
     {"-rep"},
     Os4,
     Unwritable,
     {{"Settings Retrieve Error", ID_OK}},
     1,
     "",
     true,
     false,
     RecordsBackInOrder},
    {"no working loader",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // With no loader the run stops after the capture, so the settings file is kept for the
         // next run.
         rig.sim->locked([&] { rig.loader->config.noLoader = true; });
     },
     {},
     {{"Firmware Loader Error", ID_OK}},
     ERR_NO_LOADER,
     "This Ostrale 4 does not have a working firmware loader.\n\nPlease contact Velquor for help.",
     true,
     true},
    {"loader refused",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // The loader answers but refuses the connection: ERR_LOADER_CONNECT, file kept.
         rig.sim->locked([&] { rig.loader->config.bootRefused = true; });
     },
     {},
     {{"Firmware Loader Error", ID_OK}},
     ERR_LOADER_CONNECT,
     "The " + kCaption + " is unable to connect to the firmware loader in your Ostrale 4.\n\nPlease try again.",
     true,
     true},
    {"erase failure of the storage chip",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // "DataFlash FAIL" from the erase gives ERR_DATA_MEMORY and the storage-chip text, while
         // "busy" in the next row gives ERR_UNEXPECTED_REPLY shown as "[Error: -30]".
         rig.sim->locked([&] { rig.os4->eraseReply = "DataFlash FAIL"; });
     },
     {},
     {{"Data Erase Error", ID_OK}},
     ERR_DATA_MEMORY,
     "The " + kCaption +
         " was unable to erase the data in your Ostrale 4 because the data storage chip is "
         "reporting errors.\n\nPlease contact Velquor for help.",
     true,
     true},
    {"erase failure",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         rig.sim->locked([&] { rig.os4->eraseReply = "busy"; });
     },
     {},
     {{"Data Erase Error", ID_OK}},
     ERR_UNEXPECTED_REPLY,
     "The " + kCaption + " was unable to erase the data in your Ostrale 4.\nPlease try again.\n[Error: -30]",
     true,
     true},
    {"corrupt firmware check",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // The check after loading reports corrupt code: ERR_FAILED, and the settings file is
         // kept.
         rig.sim->locked([&] { rig.os4->postReply = "Code Corrupt!"; });
     },
     {},
     {{"Firmware Error", ID_OK}},
     ERR_FAILED,
     "The new firmware for your Ostrale 4 is corrupt!\n\nPlease try again or contact Velquor.",
     true,
     true},
    {"failed record resets",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         rig.sim->locked([&] {
             // Both record resets fail, each with a dialog showing -34, yet the run still returns
             // 1 and the records are written back in order.
             rig.os4->script("reset -eqn", {sim::Step::body("ERROR")}, true);
             rig.os4->script("reset -users", {sim::Step::body("ERROR")}, true);
         });
     },
     {},
     {{"Reset Records Error", ID_OK}, {"Reset Records Error", ID_OK}},
     1,
     "Resetting equation records caused an error: -34",
     true,
     false,
     [](UpdateRig& rig) {
         // The second dialog names the user records.
         EXPECT_EQ(rig.dialogs.shown.at(1).text, "Resetting user records caused an error: -34");
         RecordsBackInOrder(rig);
     }},
    {"failed restore keeps the settings file",
     {},
     [](UpdateRig& rig) {
         rig.UseOs4();
         // A refused configuration restore still ends the run with 1, but the settings file is
         // kept and the log says so, along with the usual finish line.
         rig.sim->locked([&] { rig.os4->script("set -config *", {sim::Step::body("ERROR")}, true); });
     },
     {},
     {{"Settings Error", ID_OK}},
     1,
     "The " + kCaption +
         " failed to restore some of the settings for your Ostrale 4.\n\n"
         "Please check the settings after this updater is finished.",
     true,
     true,
     [](UpdateRig& rig) {
         EXPECT_NE(rig.LogText().find("Kept the settings file "), std::string::npos);
         EXPECT_NE(rig.LogText().find("Finished updating device in "), std::string::npos);
     }},
    {"port in use",
     {},
     Os4,
     [](UpdateRig& rig) { ASSERT_EQ(VSOpen(&OtherOwner(), rig.sim->path().c_str(), 9600), 1); },
     {{"Connection Error", ID_OK}},
     ERR_NOT_LISTENING,
     "Comm Port \"Simulated Port\" is already in use by another application.\n"
     "Please choose a new Comm Port to use or quit the application using this port.",
     false,
     false,
     [](UpdateRig&) { VSClose(&OtherOwner()); }},
    {"port missing",
     {},
     [](UpdateRig& rig) { rig.objects.portPath = rig.home.Root() + "/no-such-tty"; },
     {},
     {{"Connection Error", ID_OK}},
     ERR_NOT_LISTENING,
     "Comm Port \"Simulated Port\" isn't available.\nPlease choose a new Comm Port to use.",
     false,
     false},
};

// Name turns each row into its instance name.
INSTANTIATE_TEST_SUITE_P(Table, UpdateFailure, ::testing::ValuesIn(kCases), Name);

// With no port at all neither Start nor File > Update Firmware is offered:
// the menu command used to start a run that could only end in
// "Comm Port "" isn't available.".
TEST(UpdateWithoutPort, NoPortAtAllOffersNoRun) {
    UpdateRig rig;
    rig.Start();
    EXPECT_FALSE(rig.view.buttonEnabled[ButtonId::Start]);
    EXPECT_FALSE(rig.view.menuEnabled[MenuId::UpdateFirmware]);
    // Calling the handlers directly still arms no timer, shows no dialog and starts no run.
    rig.controller->OnMenu(MenuId::UpdateFirmware);
    rig.controller->btnStartClick();
    EXPECT_FALSE(rig.timers.Enabled(TimerId::Start));
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.state.UpdateRunning, 0);
}

}  // namespace
