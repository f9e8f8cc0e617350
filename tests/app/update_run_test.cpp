// The run control and the progress callback without a device: the bar's
// rule for the loader host's reports, the calibration reminders, and a run
// whose lower objects could not be made.
#include "app/update_run.h"

#include <gtest/gtest.h>

#include "app/update_texts.h"
#include "app/update_workflow.h"
#include "app_fixture.h"
#include "ui/ui_dialogs.h"

namespace {

// One row of the upload rule: the running position before a report, the share one report adds, and
// the bar value expected after it.
struct ProgressCase {
    float pos, scale;
    int expected;
};

TEST(BSLProgress, EraseStepsUploadRoundsOthersLeaveTheBar) {
    AppState state;
    FakeView view;
    ScriptedDialogs dialogs;
    FakePump pump;
    UpdateWorkflow w(state, view, dialogs, pump);

    // With EraseStep set, an erase report ('X') moves the bar one unit from wherever it stands,
    // here 8 to 9, and the callback returns 1.
    state.EraseStep = 1;
    view.progress = 8;
    EXPECT_EQ(UpdateWorkflow::ProgressCallback(&w, 239, 0, 1, 'X'), 1);
    EXPECT_EQ(view.progress, 9);

    // The position is the running sum plus one half, the fraction cut off.
    for (const ProgressCase& c : {ProgressCase{21.0f, 35328.0f / 240166.0f, 21}, ProgressCase{21.0f, 0.5f, 22},
                                  ProgressCase{21.0f, 0.49f, 21}, ProgressCase{89.4f, 1.0f, 90}}) {
        // Worked: 21 + 0.5 is 21.5, plus one half is 22.0, so 22; 21 + 0.49 plus one half is
        // 21.99, cut to 21; 89.4 + 1 plus one half is 90.9, so 90.
        state.UploadPos = c.pos;
        state.UploadScale = c.scale;
        w.BSLProgress(0, 0, 1, 'W');
        EXPECT_EQ(view.progress, c.expected) << c.pos << " + " << c.scale;
        // UploadPos keeps the unrounded sum, so the next report adds to it rather than to the
        // rounded bar.
        EXPECT_FLOAT_EQ(state.UploadPos, c.pos + c.scale);
    }
    view.progress = 40;
    // A report of any other kind leaves the bar where it is but still returns 1.
    EXPECT_EQ(w.BSLProgress(0, 0, 1, 'Q'), 1);
    EXPECT_EQ(view.progress, 40);
    // Six reports in all: one erase report, four upload reports and one other.
    EXPECT_EQ(pump.processed, 6) << "every report keeps the window responsive";

    state.ContinueUpdate = 0;
    // Once ContinueUpdate is cleared, the callback returns 0.
    EXPECT_EQ(w.BSLProgress(0, 0, 1, 'W'), 0);
}

TEST(CalibrationReminder, KindsSevenEightAndNineOnly) {
    std::string title, text;
    ASSERT_TRUE(CalibrationReminder(KIND_QT, &title, &text));
    EXPECT_EQ(title, "TQ4 Pro Calibration");
    EXPECT_EQ(text,
              "The calibration of your TQ4 Pro is outdated or missing.\n\n"
              "Please contact Velquor or your authorized Velquor representative\n"
              "to have your TQ4 Pro calibrated.");
    ASSERT_TRUE(CalibrationReminder(KIND_QZ40, &title, &text));
    EXPECT_EQ(title, "Please Calibrate Your QZ-40");
    EXPECT_EQ(text,
              "Updating the firmware in your Lumivar QZ-40 requires you to calibrate\n"
              "the internal sensors using the external sensor as a reference.\n\n"
              "Please see your QZ-40 user manual for probe calibration instructions.\n\n"
              "Please also reset the Daylight Savings setting in your Lumivar QZ-40.");
    ASSERT_TRUE(CalibrationReminder(KIND_QZ, &title, &text));
    EXPECT_EQ(title, "Please Calibrate Your Vaporix");
    EXPECT_EQ(text, std::string("Updating the firmware in your Reri Vaporix requires you to calibrate\n"
                                "the the sensor head using the Velquor-supplied calibration plate.\n\n"
                                "Please see the Reri Vaporix user manual (version 7 or newer) for\n"
                                "calibration instructions. The latest user manual is available for download from:\n") +
                        kLiteratureAddress);
    // Values just around the reminding kinds, and far above them, get no reminder.
    for (unsigned kind : {0u, 6u, 10u, 15u, 16u, 17u, 200u})
        EXPECT_FALSE(CalibrationReminder(kind, &title, &text)) << kind;
}

// Without the lower objects (they could not be made) a run says so once and
// the window goes back to idle.
TEST_F(AppTest, ARunWithoutItsObjectsEndsWithOneDialog) {
    // One port is listed, so the failure comes from the lower objects and not from a missing port.
    objects.listings = {Ports({{"ttyUSB0", "ttyUSB0"}})};
    Start({"-rep"});
    UpdateRunControl run(state, view, dialogs, pump, *controller);
    controller->SetUpdateRun(&run);
    controller->btnStartClick();
    // Expected before the timer fires, because the dialog is shown inside the run that Fire
    // starts.
    dialogs.ExpectDialog("Application Launch Error");
    Fire(TimerId::Start);
    EXPECT_EQ(run.LastResult(), ERR_NO_MEMORY);
    EXPECT_EQ(state.UpdateRunning, 0);
    // The window is back to idle: the status is hidden, the bar is at zero, and Start and Open
    // Firmware File are enabled again.
    EXPECT_FALSE(view.labelVisible[LabelId::Status]);
    EXPECT_EQ(view.progress, 0);
    EXPECT_EQ(view.labels[LabelId::Connect], "Connect Ostrale 4 to computer comm port.");
    EXPECT_TRUE(view.buttonEnabled[ButtonId::Start]);
    EXPECT_TRUE(view.menuEnabled[MenuId::OpenFirmwareFile]);
    // The settings path still follows the instrument name, although the run never reached the
    // device.
    EXPECT_EQ(state.SettingsFile, home.DataFolder() + "/Ostrale 4.settings.txt");
}

}  // namespace
