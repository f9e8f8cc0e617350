#include "app/update_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/app_paths.h"
#include "app/app_texts.h"
#include "app/lock_wait_status.h"
#include "app/main_controller.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "ui/ui_dialogs.h"

namespace {

const char* const kHostTag = "VornBSL Host";

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void RunDialogs::ShowDialog(const std::string& text, const std::string& title, uint8_t type) {
    lastTitle_ = title;
    shown_.ShowDialog(text, title, type);
}

int RunDialogs::MessageBox(const std::string& text, const std::string& title, uint32_t flags) {
    lastTitle_ = title;
    return shown_.MessageBox(text, title, flags);
}

UpdateRunControl::UpdateRunControl(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump,
                                   MainController& controller)
    : s_(state),
      view_(view),
      dialogs_(dialogs),
      pump_(pump),
      controller_(controller),
      runDialogs_(dialogs),
      workflow_(state, view, runDialogs_, pump),
      sensorWorkflow_(state, view, runDialogs_, pump) {}

void UpdateRunControl::Run() {
    // The controller has disabled the timer already.
    const LockWaitStatus lockWait(view_, pump_);
    view_.SetPortListEnabled(false);
    s_.UpdateRunning = 1;
    s_.ContinueUpdate = 1;
    view_.SetProgress(0);
    pump_.SetWaitCursor(true);
    view_.SetLabel(LabelId::Connect, DoNotDisconnectText(s_.InstrumentName));
    s_.SettingsFile = SettingsFilePath(s_.DataFolder, s_.InstrumentName);

    // Nothing of an earlier run may be restored in this one, except
    // through the settings file: the last unit's records, masks and sensor
    // values would otherwise stand in for what this one lacks.
    VPForgetInstrument(s_.InstrumentOps);
    s_.ConnectedDevice = DeviceTypeRecord{};
    s_.SettingsNotSaved = 0;

    view_.SetLabel(LabelId::Status, ConnectingStatus(s_.InstrumentName));
    view_.SetLabelVisible(LabelId::Status, true);
    view_.Repaint();
    pump_.ProcessMessages();

    // The bar follows the host's reports in both builds.
    if (s_.LoaderHost) {
        s_.LoaderHost->progress = &UpdateWorkflow::ProgressCallback;
        s_.LoaderHost->progressContext = &workflow_;
    }
    runDialogs_.Forget();
    RunWorkflow& workflow = Current();
    const uint32_t start = VSMilliseconds();
    const StatusCode r = workflow.Update(controller_.Caption());
    lastResult_ = r;
    if (r < 0) {
        LogFailure(workflow, r);
        view_.SetLabelVisible(LabelId::Status, false);
        view_.SetProgress(0);
        workflow.ReleaseLoaderPort();
        if (s_.InstrumentOps) VPDisconnect(s_.InstrumentOps, 0);
        view_.SetLabel(LabelId::Connect, ConnectLabelText(s_.InstrumentName));
        // The settings file stays for the next run, unless the unit was never
        // touched: then it still holds its settings, and what this run wrote
        // for it goes.
        if (workflow.UnitUntouched() && s_.InstrumentOps) (void)workflow.SettingsFiles().withdraw(s_.InstrumentOps);
    } else {
        const unsigned seconds = static_cast<uint32_t>(VSMilliseconds() - start) / 1000u;
        if (s_.ConnectedDevice.calReminder) ShowCalibrationReminder(s_.ConnectedDevice.kind);
        view_.SetProgress(100);
        view_.SetLabel(LabelId::Status, SuccessStatus(seconds));
        dialogs_.Beep(BEEP_ASTERISK);
        pump_.ProcessMessages();
        if (s_.AppLog)
            LogPrint(s_.AppLog, LOG_ERROR, kHostTag, "Finished updating device in %d seconds",
                     static_cast<int>(seconds));
        EndSettingsFile(workflow);
        // What of the kept settings this unit did not get back, and where
        // those files lie: the success text alone would say nothing of it.
        TellSettingsNotWrittenBack(dialogs_, s_.AppLog, controller_.Caption(), s_.InstrumentName,
                                   workflow.SettingsFiles().notWrittenBack());
        view_.SetLabel(LabelId::Connect, MayDisconnectText(s_.InstrumentName));
    }
    controller_.RestoreControlsAfterRun();
}

RunWorkflow& UpdateRunControl::Current() {
    if (s_.DigitalSensorBuild) return sensorWorkflow_;
    return workflow_;
}

void UpdateRunControl::LogFailure(const RunWorkflow& workflow, StatusCode r) {
    // At the error level: every failed run is in the log whatever the verbose
    // setting, with what the user was shown.
    if (!s_.AppLog) return;
    const char* run = workflow.Name();
    const std::string& title = runDialogs_.LastTitle();
    if (title.empty())
        LogPrint(s_.AppLog, LOG_ERROR, kHostTag, "%s failed with error %d", run, static_cast<int>(r));
    else
        LogPrint(s_.AppLog, LOG_ERROR, kHostTag, "%s failed with error %d: \"%s\"", run, static_cast<int>(r),
                 title.c_str());
}

void UpdateRunControl::EndSettingsFile(RunWorkflow& workflow) {
    // A restore that failed may have left the instrument without its
    // settings; the file may then be their only copy (always so when they
    // came from it), so it stays for another run.
    if (workflow.RestoreFailed()) {
        if (s_.AppLog && IsFile(s_.SettingsFile))
            LogPrint(s_.AppLog, LOG_ERROR, kHostTag, "Kept the settings file %s: the settings restore failed",
                     s_.SettingsFile.c_str());
        return;
    }
    // The restore went through: this unit's files go (the usual one, its
    // earlier copy, the kept ones of its serial number); other units' files
    // stay for their own restore.
    if (s_.InstrumentOps) {
        RunSettingsFiles& files = workflow.SettingsFiles();
        (void)files.finish(s_.InstrumentOps);
        TellSettingsNotRemoved(dialogs_, s_.AppLog, controller_.Caption(), s_.InstrumentName, s_.SettingsFile,
                               files.notRemoved());
    }
}

void UpdateRunControl::ShowCalibrationReminder(unsigned kind) {
    std::string title, text;
    if (CalibrationReminder(kind, &title, &text)) dialogs_.ShowDialog(text, title, DLG_WARNING);
}
