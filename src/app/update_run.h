// One update run: the body of the start timer's event. It prepares the run,
// calls the workflow, and ends it with the success or failure texts, the
// calibration reminder, the log line and the settings file's fate, then puts
// the window back to idle.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/main_view.h"
#include "app/sensor_workflow.h"
#include "app/update_workflow.h"

class MainController;

class UpdateRunControl : public UpdateRun {
public:
    UpdateRunControl(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump, MainController& controller);

    void Run() override;

    // The result of the last run (1 updated, else the workflow's code).
    StatusCode LastResult() const { return lastResult_; }
    UpdateWorkflow& Workflow() { return workflow_; }

private:
    void ShowCalibrationReminder(unsigned kind);
    void EndSettingsFile();

    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    Pump& pump_;
    MainController& controller_;
    UpdateWorkflow workflow_;
    SensorWorkflow sensorWorkflow_;  // the digital-sensor build's update
    StatusCode lastResult_ = 0;
};
