// The firmware update itself: one blocking call that drives the instrument
// operations and the loader host from the first connection to the logout,
// with status texts, the progress bar, the questions and one titled dialog
// per failure. It runs inside the start timer's event (update_run.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/main_view.h"
#include "app/run_workflow.h"
#include "app/update_texts.h"
#include "instrument/run_settings_files.h"
#include "instrument/settings/questions.h"
#include "serial/vorn_log.h"
#include "ui/ui_dialogs.h"

// The workflow's steps, in their order. The step hook runs at the start of
// each one, before its first exchange with the device, so a test can
// inject a fault exactly there.
enum class UpdateStep : uint8_t {
    Connect,        // VPConnect
    LoaderCheck,    // BSLCheck after a silent instrument
    CheckDevice,    // kind and version
    Battery,        // VPCheckBattery
    SaveSettings,   // VPSaveInfo
    StartLoader,    // VPDisconnect and BSLConnect
    EraseInfo,      // BSLEraseINFO
    EraseFlash,     // BSLEraseFlash
    Upload,         // BSLSendFirmware
    Vectors,        // BSLSendVectors
    RestartWait,    // BSLDisconnect and the pause for the restart
    Reconnect,      // VPConnect, up to three tries
    CheckFirmware,  // VPCheckFirmware
    ResetRecords,   // "reset -eqn" and "reset -users"
    Restore,        // VPRestoreInfo
    SetClock,       // VPSetTime
    EraseData,      // VPEraseData
    Logout,         // VPDisconnect with logout
    Count
};

const char* UpdateStepName(UpdateStep step);

// One rule for the answer to a question in both builds: Cancel cancels, and
// so does a question that could not be shown, which nobody agreed to.
inline bool AnswerCancels(int answer) { return answer == ID_CANCEL || answer == MB_FAILED; }

// Both builds: the buttons of a question about an earlier file (Yes, No,
// and Discard or No to All where the file offers them; No the default), and
// the answer as the store takes it. An answer the question did not offer,
// or a question that could not be shown, is No.
uint32_t EarlierQuestionFlags(const EarlierSettingsFile& file);
EarlierAnswer EarlierAnswerOf(int answer, const EarlierSettingsFile& file);
// Both builds: the question whether an instrument that cannot say who it is
// takes an earlier file's settings (only Yes takes them), or whether a
// unit's own file goes over what it reports, and the one notice per capture
// of other units' files kept aside.
EarlierAnswer AskAboutEarlierSettings(Dialogs& dialogs, const std::string& caption, const std::string& name,
                                      const EarlierSettingsFile& file);
void TellSettingsKept(Dialogs& dialogs, const std::string& caption, const std::string& name,
                      const RunSettingsFiles& files);
// Both builds, at a successful run's end: the unit's files that could not be
// removed, named in the log and in one message (nothing when there are none).
void TellSettingsNotRemoved(Dialogs& dialogs, VornLog* log, const std::string& caption, const std::string& name,
                            const std::string& settingsFile, const std::vector<SettingsFileNotRemoved>& notRemoved);
// Both builds, at a successful run's end: the kept settings that were not
// written back, named in the log and in one message (nothing when there are
// none).
void TellSettingsNotWrittenBack(Dialogs& dialogs, VornLog* log, const std::string& caption, const std::string& name,
                                const std::vector<SettingsNotWrittenBack>& files);

class UpdateWorkflow : public RunWorkflow {
public:
    UpdateWorkflow(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump);

    // 1 when the instrument was updated, else the negative code of the
    // failure, whose dialog has been shown. The caller has prepared the run
    // (settings file name, zeroed records, flags) and closes both ports
    // after a failure. caption: the window caption.
    StatusCode UpdateInstrument(const std::string& caption);

    // The loader host's progress report: moves the bar and keeps the window
    // responsive; the result tells the host whether to go on.
    uint8_t BSLProgress(uint32_t total, uint32_t done, uint32_t phase, char kind);
    // The same, in the form the host calls (context: the workflow).
    static uint8_t ProgressCallback(void* context, uint32_t total, uint32_t done, uint32_t phase, char kind);

    // The run's face.
    StatusCode Update(const std::string& caption) override { return UpdateInstrument(caption); }
    const char* Name() const override { return "UpdateInstrument"; }
    void ReleaseLoaderPort() override;
    // The last run stopped before the loader was asked to start.
    bool UnitUntouched() const override { return lastStep_ < UpdateStep::StartLoader; }
    bool RestoreFailed() const override { return restoreRan_ && restoreResult_ < 0; }
    // Which unit the last run's settings belong to and which files hold them.
    RunSettingsFiles& SettingsFiles() override { return *files_; }

    // Whether the last run wrote settings back, and the restore's result.
    bool RestoreRan() const { return restoreRan_; }
    StatusCode RestoreResult() const { return restoreResult_; }
    // The step the last run reached (where it failed, after a failure).
    UpdateStep LastStep() const { return lastStep_; }

    // Runs at the start of every step (tests and fault injection only).
    std::function<void(UpdateStep)> onStep;

private:
    UpdateTextNames Names() const;
    void Enter(UpdateStep step);
    void Status(const std::string& text);
    void Error(const std::string& title, const std::string& text);
    bool Cancelled(const std::string& title, const std::string& text, uint32_t flags = MB_OKCANCEL_EXCLAMATION);

    StatusCode Connect();
    StatusCode CheckAndSave();
    StatusCode SaveSettings();
    StatusCode Reprogram();
    StatusCode Reconnect();
    void ResetRecords();
    void Restore();
    StatusCode Finish();

    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    Pump& pump_;
    std::string caption_;
    bool restoreRan_ = false;
    StatusCode restoreResult_ = 0;
    UpdateStep lastStep_ = UpdateStep::Connect;
    std::unique_ptr<RunSettingsFiles> files_;
};
