// One update run: the body of the start timer's event. It prepares the run,
// calls the workflow, and ends it with the success or failure texts, the
// calibration reminder, the log line and the settings file's fate, then puts
// the window back to idle.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/main_view.h"
#include "app/run_workflow.h"
#include "app/sensor_workflow.h"
#include "app/update_workflow.h"

class MainController;

// The dialogs as a run's workflow sees them: each is shown as ever, and the
// title of the last one (dialog or question) is kept, since that is the one
// a failed run ended with.
class RunDialogs : public Dialogs {
public:
    explicit RunDialogs(Dialogs& shown) : shown_(shown) {}

    void ShowDialog(const std::string& text, const std::string& title, uint8_t type) override;
    int MessageBox(const std::string& text, const std::string& title, uint32_t flags) override;
    void Beep(uint32_t sound) override { shown_.Beep(sound); }

    void Forget() { lastTitle_.clear(); }
    const std::string& LastTitle() const { return lastTitle_; }

private:
    Dialogs& shown_;
    std::string lastTitle_;
};

class UpdateRunControl : public UpdateRun {
public:
    UpdateRunControl(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump, MainController& controller);

    void Run() override;

    // The result of the last run (1 updated, else the workflow's code).
    StatusCode LastResult() const { return lastResult_; }
    UpdateWorkflow& Workflow() { return workflow_; }

private:
    // The build's workflow.
    RunWorkflow& Current();
    void ShowCalibrationReminder(unsigned kind);
    void EndSettingsFile(RunWorkflow& workflow);
    void LogFailure(const RunWorkflow& workflow, StatusCode r);

    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    Pump& pump_;
    MainController& controller_;
    RunDialogs runDialogs_;  // what the workflows show through
    UpdateWorkflow workflow_;
    SensorWorkflow sensorWorkflow_;  // the digital-sensor build's update
    StatusCode lastResult_ = 0;
};
