// How a failed run ends, through the window over the simulator with the
// verbose log off: behind its dialog the status line says only what was
// done, and the log holds one error-level line naming the run's result and
// that dialog's title. A run that succeeds leaves no such line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/update_texts.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

// One failing run: its arguments, what is changed once the window is shown, the dialog title that
// must end the run, the answer given to it, and the status text expected behind it.
struct EndCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void(UpdateRig&)> setUp;  // after the window is shown
    const char* title;
    int answer;
    const char* status;  // behind the dialog; nullptr: no status line
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, StatusAndLogSayWhatHappened) {
    const EndCase& c = GetParam();
    UpdateRig rig;
    rig.UseOs4();
    rig.Start(c.args, false);
    ASSERT_EQ(rig.state.AppLog->level, LOG_ERROR) << "the verbose log is off";
    c.setUp(rig);

    bool visible = false;
    std::string status;
    // The callback runs while the box is up, capturing the status label's visibility and text as
    // they are behind the dialog.
    rig.dialogs.ExpectBox(c.title, c.answer, [&] {
        visible = rig.view.labelVisible[LabelId::Status];
        status = rig.view.labels[LabelId::Status];
    });
    // Every case must fail with a negative result and end on its expected dialog.
    const StatusCode r = rig.Update();
    ASSERT_LT(r, 0);
    ASSERT_EQ(rig.Titles().back(), c.title);

    if (c.status) {
        EXPECT_TRUE(visible);
        EXPECT_EQ(status, c.status);
    } else {
        EXPECT_FALSE(visible) << status;
    }
    const std::string log = rig.LogText();
    // Built from the run's own result, so the check holds whatever negative code each case
    // returns.
    const std::string line =
        "VornBSL Host: UpdateInstrument failed with error " + std::to_string(r) + ": \"" + c.title + "\"\r\n";
    EXPECT_EQ(Count(log, line), 1u) << log;
    // Counting the bare phrase as well shows that no second failure line with other wording was
    // written.
    EXPECT_EQ(Count(log, "UpdateInstrument failed"), 1u) << log;
}

const EndCase kEnds[] = {
    {"NothingAnswers",
     {},
     [](UpdateRig& rig) { rig.sim->setSilent(true); },
     kConnectionErrorTitle,
     ID_OK,
     "Connecting to Ostrale 4..."},
    {"NewerFirmwareCancelled",
     {},
     [](UpdateRig& rig) { rig.UseOs4("OS4 2.10"); },
     kNewerFirmwareTitle,
     ID_CANCEL,
     "Connecting to Ostrale 4..."},
    {"NoLoader",
     {},
     [](UpdateRig& rig) { rig.sim->locked([&] { rig.loader->config.noLoader = true; }); },
     kFirmwareLoaderTitle,
     ID_OK,
     "Starting the firmware loader..."},
    {"SilentAtTheRestart",
     {},
     [](UpdateRig& rig) {
         // Silences the simulator only when the workflow reaches the reconnect step, so the first
         // connect works and the failure comes at the restart.
         rig.Workflow().onStep = [&rig](UpdateStep s) {
             if (s == UpdateStep::Reconnect) rig.sim->setSilent(true);
         };
     },
     kConnectionErrorTitle,
     ID_OK,
     "Restarting the Ostrale 4, please wait..."},
    {"CorruptFirmware",
     {},
     [](UpdateRig& rig) { rig.sim->locked([&] { rig.os4->postReply = "Code Corrupt!"; }); },
     kFirmwareErrorTitle,
     ID_OK,
     "Checking new firmware..."},
    {"DataNotErased",
     {},
     [](UpdateRig& rig) { rig.sim->locked([&] { rig.os4->eraseReply = "busy"; }); },
     kDataEraseTitle,
     ID_OK,
     "Erasing old data..."},
    // Nothing was connected: no "Connecting to" behind the refusal.
    {"UnstartableFile",
     {"-rep"},
     [](UpdateRig& rig) { rig.OpenFirmware("OS4 2-05.txt", "@3000\n01 02 03 04\n@FFFE\n00 90\nq\n"); },
     kFileErrorTitle,
     ID_OK,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, RunEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.what); });

TEST(RunEnd, RefusedFileIsLoggedWithItsNameAndWhy) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start({"-rep"}, false);
    // The two bytes at 0xFFFE, 01 then 30, give the reset vector 0x3001 with the low byte first,
    // an odd address, which is what the log line names.
    rig.OpenFirmware("OS4 2-05.txt", "@3000\n01 02 03 04\n@FFFE\n01 30\nq\n");
    rig.dialogs.ExpectDialog(kFileErrorTitle);
    EXPECT_EQ(rig.Update(), ERR_FIRMWARE_FILE);
    EXPECT_EQ(Count(rig.LogText(),
                    "VornBSL Host: RefuseUnstartableImage refused the firmware file OS4 2-05.txt: "
                    "its reset vector 0x3001 is an odd address\r\n"),
              1u)
        << rig.LogText();
}

TEST(RunEnd, SuccessLeavesNoFailureLine) {
    UpdateRig rig;
    rig.UseOs4();
    rig.Start({}, false);
    // A successful Update returns 1, and its log holds the finish line once and no failure line.
    ASSERT_EQ(rig.Update(), 1);
    const std::string log = rig.LogText();
    EXPECT_EQ(Count(log, "UpdateInstrument failed"), 0u) << log;
    EXPECT_EQ(Count(log, "Finished updating device in "), 1u) << log;
}

}  // namespace
