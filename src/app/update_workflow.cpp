/*
 * Runs one firmware update as a single blocking sequence. UpdateInstrument calls Connect, then
 * CheckAndSave (skipped when a loader is already running), then Reprogram, Reconnect,
 * ResetRecords, Restore and Finish, and stops at the first stage that returns a negative status.
 * Each stage calls Enter, so lastStep_ records how far the run got and the onStep hook fires
 * before that stage's device exchanges. The instrument operations and the loader host are shared
 * through AppState, and the host's progress reports come back through ProgressCallback into
 * BSLProgress. Settings are captured and restored by a RunSettingsFiles object built fresh for
 * each run, whose questions and notices come from the free helpers here.
 */
#include "app/update_workflow.h"

#include <cerrno>
#include <cstring>

#include "app/app_texts.h"
#include "app/build_target.h"
#include "app/held_image_check.h"
#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "platform/ascii_text.h"
#include "platform/sys_error.h"
#include "protocol/device_command.h"
#include "ui/ui_dialogs.h"

namespace {

// Connect passes this retry count to VPConnect once, and Reconnect passes it on each of its tries;
// BSLConnect gets kLoaderTries.
constexpr int32_t kConnectRetries = 3;
constexpr uint32_t kLoaderTries = 3;
constexpr int kReconnectTries = 3;
// Reconnect's pause grows with the try index: after failed tries 0, 1 and 2 it waits 0, 1500 and
// 3000 ms.
constexpr uint32_t kReconnectPauseMs = 1500;
constexpr uint32_t kResetEqnTimeoutMs = 2000;
constexpr uint32_t kResetReplySize = 512;
// A battery read below this percentage stops the run; 9 stops it and 10 passes.
constexpr int kBatteryMinimum = 10;
// The progress bar stands at 21 when the upload begins, and BSLProgress adds UploadScale to it for
// each 'W' report.
constexpr float kUploadStart = 21.0f;

// Must follow UpdateStep's order; the static_assert checks only that the counts match.
const char* const kStepNames[] = {"connect",      "loader check", "device check",   "battery",       "save settings",
                                  "start loader", "erase info",   "erase flash",    "upload",        "vectors",
                                  "restart wait", "reconnect",    "check firmware", "reset records", "restore",
                                  "set clock",    "erase data",   "logout"};
static_assert(sizeof kStepNames / sizeof kStepNames[0] == static_cast<size_t>(UpdateStep::Count));

// Copies a fixed char array up to its first NUL. An array with no NUL yields all N characters and
// reads nothing past the array.
template <size_t N>
std::string Bounded(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

}  // namespace

// Discard takes precedence over No to All when a file offers both, and MB_DEFBUTTON2 makes No the
// default.
uint32_t EarlierQuestionFlags(const EarlierSettingsFile& file) {
    // No is the default: Enter and Escape keep the file for a later run.
    const uint32_t buttons = file.offerDiscard   ? MB_YESNODISCARD_EXCLAMATION
                             : file.offerNoToAll ? MB_YESNONOTOALL_EXCLAMATION
                                                 : MB_YESNO_EXCLAMATION;
    return buttons | MB_DEFBUTTON2;
}

// Discard and No to All count only when the file offered them. Any other value, including a box
// that failed to show, becomes No.
EarlierAnswer EarlierAnswerOf(int answer, const EarlierSettingsFile& file) {
    if (answer == ID_YES) return EarlierAnswer::Yes;
    if (answer == ID_DISCARD && file.offerDiscard) return EarlierAnswer::Discard;
    if (answer == ID_NOTOALL && file.offerNoToAll) return EarlierAnswer::NoToAll;
    return EarlierAnswer::No;
}

// The file's differences choose the text: an empty list asks about an earlier file, and a
// non-empty one lists what the unit's own file would change.
EarlierAnswer AskAboutEarlierSettings(Dialogs& dialogs, const std::string& caption, const std::string& name,
                                      const EarlierSettingsFile& file) {
    // A unit's own file that disagrees with it names what would change.
    const std::string text =
        file.differences.empty()
            ? EarlierSettingsText(caption, name, plat::AsciiPrintable(file.serial), FormatSavedTime(file.savedNs),
                                  file.index, file.count, file.offerNoToAll)
            : OwnSettingsText(caption, name, plat::AsciiPrintable(file.serial), FormatSavedTime(file.savedNs),
                              file.differences);
    return EarlierAnswerOf(dialogs.MessageBox(text, kEarlierSettingsTitle, EarlierQuestionFlags(file)), file);
}

// Shows up to two information dialogs, one for the kept serial numbers and one for the declined
// count. The serials are passed through AsciiPrintable before they are shown.
void TellSettingsKept(Dialogs& dialogs, const std::string& caption, const std::string& name,
                      const RunSettingsFiles& files) {
    if (!files.keptSerials().empty()) {
        std::vector<std::string> shown;
        for (const std::string& sn : files.keptSerials()) shown.push_back(plat::AsciiPrintable(sn));
        dialogs.ShowDialog(SettingsKeptText(caption, name, shown), kSettingsKeptTitle, DLG_INFORMATION);
    }
    if (files.declined() > 0)
        dialogs.ShowDialog(SettingsDeclinedText(caption, name, files.declined()), kSettingsKeptTitle, DLG_INFORMATION);
}

// Logs each file with its raw path and error, then shows one warning. A null log only skips the
// logging, and the dialog still appears.
void TellSettingsNotRemoved(Dialogs& dialogs, VornLog* log, const std::string& caption, const std::string& name,
                            const std::string& settingsFile, const std::vector<SettingsFileNotRemoved>& notRemoved) {
    if (notRemoved.empty()) return;
    for (const SettingsFileNotRemoved& f : notRemoved) {
        if (!log) break;
        // For a lock failure, EWOULDBLOCK means another window holds the folder's lock, and any
        // other code gets the lock-specific text. Other failures get the system error text.
        const std::string why = !f.lock                  ? plat::ErrorText(f.error)
                                : f.error == EWOULDBLOCK ? std::string("another window held it")
                                                         : LockErrorText(f.error);
        if (f.lock)
            LogPrint(log, LOG_ERROR, "VornBSL Host",
                     "Kept the settings file %s: the data folder's lock %s could not be had: %s (error %d)",
                     settingsFile.c_str(), f.path.c_str(), why.c_str(), f.error);
        else
            LogPrint(log, LOG_ERROR, "VornBSL Host",
                     "Kept the settings file %s: it could not be removed: %s (error %d)", f.path.c_str(), why.c_str(),
                     f.error);
    }
    // Only this copy is made printable for display; the caller's list and the log keep the raw
    // paths.
    std::vector<SettingsFileNotRemoved> shown = notRemoved;
    for (SettingsFileNotRemoved& f : shown) f.path = plat::AsciiPrintable(f.path);
    dialogs.ShowDialog(SettingsNotRemovedText(caption, name, plat::AsciiPrintable(settingsFile), shown),
                       kSettingsNotRemovedTitle, DLG_WARNING);
}

// Each entry is logged with its raw path and serial, then made printable in a copy for the single
// warning dialog.
void TellSettingsNotWrittenBack(Dialogs& dialogs, VornLog* log, const std::string& caption, const std::string& name,
                                const std::vector<SettingsNotWrittenBack>& files) {
    if (files.empty()) return;
    std::vector<SettingsNotWrittenBack> shown = files;
    for (SettingsNotWrittenBack& f : shown) {
        const char* why = f.why == SettingsNotWrittenBack::Discarded ? "the user discarded it; it is set aside for good"
                          : f.why == SettingsNotWrittenBack::Kept    ? "the user kept the unit as it was; it is kept"
                                                                     : "the user declined it; it is kept";
        if (log)
            LogPrint(log, LOG_ERROR, "VornBSL Host", "Did not write back the settings kept in %s (%s%s): %s",
                     f.path.c_str(), f.serial.empty() ? "no serial number" : "serial number ", f.serial.c_str(), why);
        f.path = plat::AsciiPrintable(f.path);
        f.serial = plat::AsciiPrintable(f.serial);
    }
    dialogs.ShowDialog(SettingsNotWrittenBackText(caption, name, shown), kSettingsNotWrittenBackTitle, DLG_WARNING);
}

// Count and any out-of-range value give "?".
const char* UpdateStepName(UpdateStep step) {
    const auto i = static_cast<size_t>(step);
    return i < static_cast<size_t>(UpdateStep::Count) ? kStepNames[i] : "?";
}

// files_ starts as an empty RunSettingsFiles, so SettingsFiles() can be dereferenced before the
// first run.
UpdateWorkflow::UpdateWorkflow(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump)
    : s_(state), view_(view), dialogs_(dialogs), pump_(pump), files_(std::make_unique<RunSettingsFiles>()) {}

void UpdateWorkflow::ReleaseLoaderPort() {
    if (s_.LoaderHost) BSLDisconnect(s_.LoaderHost);
}

// The port name is filled only when SelectedPortIndex lies within 0 to kPortTableRows-1, so an
// index of -1 leaves it empty.
UpdateTextNames UpdateWorkflow::Names() const {
    UpdateTextNames n;
    n.caption = caption_;
    n.name = s_.InstrumentName;
    const int32_t row = s_.SelectedPortIndex;
    if (row >= 0 && static_cast<uint32_t>(row) < kPortTableRows) n.port = Bounded(s_.PortTable[row].displayName);
    return n;
}

// lastStep_ is set before the hook runs, so the hook already sees LastStep() at this step.
void UpdateWorkflow::Enter(UpdateStep step) {
    lastStep_ = step;
    if (onStep) onStep(step);
}

// Repaints and pumps messages so the new label shows before the blocking call that follows.
void UpdateWorkflow::Status(const std::string& text) {
    view_.SetLabel(LabelId::Status, text);
    view_.Repaint();
    pump_.ProcessMessages();
}

void UpdateWorkflow::Error(const std::string& title, const std::string& text) {
    dialogs_.ShowDialog(text, title, DLG_ERROR);
}

bool UpdateWorkflow::Cancelled(const std::string& title, const std::string& text, uint32_t flags) {
    return AnswerCancels(dialogs_.MessageBox(text, title, flags));
}

// The counts are ignored. An 'X' report moves the bar by EraseStep, and a 'W' report adds
// UploadScale and rounds to nearest, so 21.0 plus 0.7 shows 22. Any other kind only repaints.
// Returning ContinueUpdate lets a cleared flag tell the host to stop.
uint8_t UpdateWorkflow::BSLProgress(uint32_t, uint32_t, uint32_t, char kind) {
    if (kind == 'X') {
        view_.StepProgress(s_.EraseStep);
    } else if (kind == 'W') {
        s_.UploadPos = s_.UploadPos + s_.UploadScale;
        view_.SetProgress(static_cast<int>(s_.UploadPos + 0.5f));
    }
    view_.Repaint();
    pump_.ProcessMessages();
    return s_.ContinueUpdate;
}

// context must be the workflow stored as progressContext in UpdateInstrument.
uint8_t UpdateWorkflow::ProgressCallback(void* context, uint32_t total, uint32_t done, uint32_t phase, char kind) {
    return static_cast<UpdateWorkflow*>(context)->BSLProgress(total, done, phase, kind);
}

// The per-run fields are reset first, so RestoreRan, RestoreResult and LastStep describe only this
// run.
StatusCode UpdateWorkflow::UpdateInstrument(const std::string& caption) {
    caption_ = caption;
    restoreRan_ = false;
    restoreResult_ = 0;
    lastStep_ = UpdateStep::Connect;
    // Nothing of the last unit's files carries over to this one.
    files_ = std::make_unique<RunSettingsFiles>(s_.SettingsFile, [this](const EarlierSettingsFile& f) {
        return AskAboutEarlierSettings(dialogs_, caption_, s_.InstrumentName, f);
    });
    // This returns before any Enter call, so lastStep_ stays Connect and UnitUntouched reports
    // true.
    if (!s_.InstrumentOps || !s_.LoaderHost) {
        // The objects could not be made at start-up: nothing can be reached,
        // and nothing was connected.
        view_.SetLabelVisible(LabelId::Status, false);
        Error(kLaunchErrorTitle, LaunchErrorText(caption_, ERR_NO_MEMORY));
        return ERR_NO_MEMORY;
    }
    // The host is shared state, so its progress hook and context are set again on every run.
    s_.LoaderHost->progress = &UpdateWorkflow::ProgressCallback;
    s_.LoaderHost->progressContext = this;
    if (const StatusCode i = RefuseUnstartableImage(s_, view_, dialogs_); i < 0) return i;

    const StatusCode r = Connect();
    // Any negative code other than the two loader states ends the run; Connect has already shown
    // its dialog.
    if (r < 0 && r != ERR_LOADER_ACTIVE && r != ERR_LOADER_WAITING) return r;
    if (r == ERR_LOADER_ACTIVE || r == ERR_LOADER_WAITING) {
        // An earlier update stopped after the erase: no checks and no save;
        // the settings come back from the file that run left.
        FillDeviceType(s_.LoaderHost->imageKind, kSilentDeviceVersion, 0, &s_.ConnectedDevice);
    } else if (const StatusCode c = CheckAndSave(); c < 0) {
        return c;
    }
    // ResetRecords and Restore report their failures in dialogs but do not stop the run, so the
    // result comes from Finish.
    if (const StatusCode p = Reprogram(); p < 0) return p;
    if (const StatusCode c = Reconnect(); c < 0) return c;
    ResetRecords();
    Restore();
    return Finish();
}

// Returns a non-negative code, one of the two loader states, or ERR_NOT_LISTENING after a dialog
// for every other failure. The actual code appears only in the dialog text.
StatusCode UpdateWorkflow::Connect() {
    Vorn_protocol* ops = s_.InstrumentOps;
    const char* port = s_.CommPort.c_str();
    Enter(UpdateStep::Connect);
    StatusCode r = VPConnect(ops, port, kBaudIndex9600, kConnectRetries, &s_.ConnectedDevice);
    if (r == ERR_NOT_LISTENING) {
        // Nothing answers the protocol: look for a loader left running, at
        // the target kind's loader rate.
        Enter(UpdateStep::LoaderCheck);
        // The record is filled from TargetKind so that loaderBaud is the target kind's loader
        // rate.
        FillDeviceType(TargetKind, kSilentDeviceVersion, 0, &s_.ConnectedDevice);
        const StatusCode c = BSLCheck(s_.LoaderHost, port, s_.ConnectedDevice.loaderBaud);
        // The loader link is closed whatever BSLCheck found, and Reprogram opens its own.
        BSLDisconnect(s_.LoaderHost);
        // Any other BSLCheck result leaves r at ERR_NOT_LISTENING.
        if (c == ERR_LOADER_ACTIVE || c == ERR_LOADER_WAITING) r = c;
    }
    if (r >= 0 || r == ERR_LOADER_ACTIVE || r == ERR_LOADER_WAITING) {
        view_.StepProgress(2);
        return r;
    }
    // No port at all is a port that is not there, not a failed log-in.
    const StatusCode shown = s_.CommPort.empty() ? ERR_NOT_PRESENT : r;
    const DeviceTypeRecord& d = s_.ConnectedDevice;
    Error(kConnectionErrorTitle, ConnectionErrorText(Names(), shown, d.kind, d.version, Bounded(d.name)));
    return ERR_NOT_LISTENING;
}

StatusCode UpdateWorkflow::CheckAndSave() {
    Vorn_protocol* ops = s_.InstrumentOps;
    const DeviceTypeRecord& d = s_.ConnectedDevice;
    Enter(UpdateStep::CheckDevice);
    // A unit whose kind differs from the image's kind is refused before anything is saved or
    // erased.
    if (d.kind != s_.LoaderHost->imageKind) {
        Error(kWrongDeviceTitle, WrongDeviceText(Names(), Bounded(d.name)));
        return ERR_WRONG_DEVICE;
    }
    // A unit that already has newer firmware than the image is updated only if the user agrees.
    if (d.version > static_cast<uint32_t>(s_.ImageVersion) &&
        Cancelled(kNewerFirmwareTitle, NewerFirmwareText(Names())))
        return ERR_CANCELLED;
    if (d.checkBattery) {
        Enter(UpdateStep::Battery);
        Status(kCheckingBatteryStatus);
        int32_t percent = 0;
        const StatusCode b = VPCheckBattery(ops, &percent);
        // A battery read that fails or returns 0 does not stop the run; only a positive result
        // with a low percentage does.
        if (b > 0 && percent < kBatteryMinimum) {
            Error(kBatteriesTooLowTitle, BatteriesTooLowText());
            return ERR_BATTERY_LOW;
        }
    }
    view_.StepProgress(2);
    // Units that keep no settings skip the save and return 1.
    return d.saveSettings ? SaveSettings() : 1;
}

StatusCode UpdateWorkflow::SaveSettings() {
    Vorn_protocol* ops = s_.InstrumentOps;
    Enter(UpdateStep::SaveSettings);
    Status(SavingSettingsStatus(s_.InstrumentName));
    const StatusCode saved = files_->capture(ops);
    // The kept-files notice is shown even when the capture failed.
    TellSettingsKept(dialogs_, caption_, s_.InstrumentName, *files_);
    if (saved < 0 && files_->lockError() != 0) {
        // The data folder could not be used, so its files were not
        // looked at: going on could lose what they hold for this unit.
        // The run ends whatever the options, with nothing changed.
        Error(kSettingsErrorTitle,
              SettingsLockText(caption_, s_.InstrumentName, files_->lockPath(), files_->lockError(), false));
        return saved;
    }
    if (saved < 0) {
        // Settings read but not saved are no failed read: the text names
        // the file that could not be written.
        const bool unsaved = saved == ERR_SETTINGS_FILE_WRITE && !files_->writeFailedPath().empty();
        const std::string at = unsaved ? plat::AsciiPrintable(files_->writeFailedPath()) : std::string();
        // Without AllowFirmwareFile or FactoryMode a failed save always ends the run. With either
        // option set, the user may choose to go on.
        if (!s_.AllowFirmwareFile && !s_.FactoryMode) {
            Error(kSettingsErrorTitle, unsaved
                                           ? SettingsUnsavedText(caption_, s_.InstrumentName, at, files_->writeErrno())
                                           : SettingsErrorNoOptionsText(Names()));
            return saved;
        }
        if (Cancelled(kSettingsRetrieveTitle,
                      unsaved ? SettingsUnsavedQuestionText(caption_, s_.InstrumentName, at, files_->writeErrno())
                              : SettingsRetrieveText(Names())))
            return ERR_CANCELLED;
        // Settings that were read but not written to the file are still
        // held in memory, and the restore writes them back from there.
        s_.SettingsNotSaved = ops->settingsCaptured ? 0 : 1;
    } else if (!ops->notKept.empty() &&
               Cancelled(kSettingsNotKeptTitle,
                         SettingsNotKeptText(caption_, s_.InstrumentName, ops->notKept, ops->notSealed),
                         MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2)) {
        // Told what would be lost, the user chose to keep the instrument
        // as it is.
        return ERR_CANCELLED;
    }
    return 1;
}

// From StartLoader on, a failure leaves lastStep_ past StartLoader, so UnitUntouched reports
// false. The bar is set to 6, 21 and 92 at fixed points along the way.
StatusCode UpdateWorkflow::Reprogram() {
    VornBSLHost* host = s_.LoaderHost;
    const DeviceTypeRecord& d = s_.ConnectedDevice;
    Enter(UpdateStep::StartLoader);
    // The second argument 0 closes the protocol link without the logout that Finish requests with
    // 1.
    VPDisconnect(s_.InstrumentOps, 0);
    view_.SetProgress(6);
    Status(kStartingLoaderStatus);
    const StatusCode c = BSLConnect(host, s_.CommPort.c_str(), d.loaderBaud, 1, kLoaderTries);
    if (c == ERR_NO_LOADER) {
        Error(kFirmwareLoaderTitle, NoLoaderText(Names()));
        return ERR_NO_LOADER;
    }
    if (c < 0) {
        Error(kFirmwareLoaderTitle, LoaderConnectText(Names()));
        return ERR_LOADER_CONNECT;
    }
    view_.StepProgress(2);

    // Shows the step's dialog and returns true for a negative result, so each BSL call below ends
    // the run with its own code.
    auto failed = [this](StatusCode r, const char* title) {
        if (r >= 0) return false;
        Error(title, LoaderStepErrorText(Names(), r));
        return true;
    };
    Enter(UpdateStep::EraseInfo);
    Status(kErasingFirmwareStatus);
    StatusCode r = BSLEraseINFO(host, d.infoEraseStart, d.infoEraseCount, d.infoEraseStep, d.address20);
    if (failed(r, kInfoEraseTitle)) return r;
    Enter(UpdateStep::EraseFlash);
    r = BSLEraseFlash(host, d.flashEraseStart, d.flashEraseEnd, d.address20);
    if (failed(r, kFirmwareEraseTitle)) return r;
    Enter(UpdateStep::Upload);
    s_.UploadPos = kUploadStart;
    view_.SetProgress(21);
    Status(kUploadingStatus);
    r = BSLSendFirmware(host, d.address20);
    if (failed(r, kFirmwareUploadTitle)) return r;
    Enter(UpdateStep::Vectors);
    Status(RestartingStatus(s_.InstrumentName));
    r = BSLSendVectors(host);
    if (failed(r, kFirmwareUploadTitle)) return r;

    Enter(UpdateStep::RestartWait);
    BSLDisconnect(host);
    // The unit is given the restart time from its device record before Reconnect tries to reach
    // it.
    VSDelay(d.restartWaitMs);
    view_.SetProgress(92);
    view_.Repaint();
    pump_.ProcessMessages();
    return 1;
}

StatusCode UpdateWorkflow::Reconnect() {
    Vorn_protocol* ops = s_.InstrumentOps;
    Enter(UpdateStep::Reconnect);
    StatusCode r = ERR_NOT_LISTENING;
    // Tries stop at the first positive result. A try that returns 0 is retried, and 0 after the
    // last try is not treated as a failure.
    for (int i = 0; i < kReconnectTries; ++i) {
        // VPConnect rewrites ConnectedDevice with the record the new firmware reports.
        r = VPConnect(ops, s_.CommPort.c_str(), kBaudIndex9600, kConnectRetries, &s_.ConnectedDevice);
        if (r > 0) break;
        VSDelay(static_cast<uint32_t>(i) * kReconnectPauseMs);
    }
    if (r < 0) {
        Error(kConnectionErrorTitle, LoaderStepErrorText(Names(), r));
        return r;
    }
    // From here on the record of the new firmware decides.
    view_.StepProgress(2);
    Enter(UpdateStep::CheckFirmware);
    Status(kCheckingFirmwareStatus);
    const StatusCode v = VPCheckFirmware(ops, static_cast<char>(s_.ConnectedDevice.postInit));
    if (v < 0) {
        Error(kFirmwareErrorTitle, CorruptFirmwareText(Names()));
        return v;
    }
    return 1;
}

void UpdateWorkflow::ResetRecords() {
    Enter(UpdateStep::ResetRecords);
    SOLQ5_Protocol* p = s_.InstrumentOps->protocol;
    // Both commands wait for the '>' prompt, and each failure shows its own dialog without
    // stopping the run.
    char reply[kResetReplySize];
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(p, "reset -eqn\r", '>', kResetEqnTimeoutMs, reply, &len, &elapsed);
    if (r < 0) Error(kResetRecordsTitle, ResetEquationsErrorText(r));
    // len is passed by pointer to the first command, so it is set back to the buffer size before
    // the second.
    len = sizeof reply;
    // Resetting the users waits twice the restart time, so a 1500 ms restart allows 3000 ms.
    r = DeviceCommand(p, "reset -users\r", '>', 2 * s_.ConnectedDevice.restartWaitMs, reply, &len, &elapsed);
    if (r < 0) Error(kResetRecordsTitle, ResetUsersErrorText(r));
}

void UpdateWorkflow::Restore() {
    Vorn_protocol* ops = s_.InstrumentOps;
    view_.StepProgress(2);
    Status(kRestoringSettingsStatus);
    // The serial field is read only when the serial is to be replaced; otherwise newSerial stays
    // empty and restore receives nullptr.
    const std::string newSerial = s_.ReplaceSerialNumber ? view_.SerialEditText() : std::string();
    // The settings are reset so that only the serial mask is set, and restore writes just the new
    // serial number.
    if (s_.SettingsNotSaved && s_.ReplaceSerialNumber && !newSerial.empty()) {
        // Nothing was read: the restore writes the new serial number alone,
        // and nothing left over from the failed capture goes with it.
        s_.SettingsNotSaved = 0;
        ops->settingsCaptured = 1;
        ops->instSettings = InstrumentSettings{};
        ops->instSettings.mask = INFO_SN;
        ops->loggerSettings.validMask = SETTING_SERIAL;
    }
    // Units that keep no settings, and failed captures with no new serial, skip the write-back.
    if (!s_.ConnectedDevice.saveSettings || s_.SettingsNotSaved) return;
    Enter(UpdateStep::Restore);
    // Nothing held in memory: the restore reads a file, and names what that
    // file could not give back.
    const bool fromFile = !ops->settingsCaptured;
    const StatusCode r = files_->restore(ops, newSerial.empty() ? nullptr : newSerial.c_str());
    // restoreRan_ is set even when the restore fails, so RestoreFailed then reports true.
    restoreRan_ = true;
    restoreResult_ = r;
    if (r < 0 && files_->lockError() != 0)
        Error(kSettingsErrorTitle,
              SettingsLockText(caption_, s_.InstrumentName, files_->lockPath(), files_->lockError(), true));
    else if (r < 0)
        Error(kSettingsErrorTitle,
              RestoreErrorText(Names(), r, fromFile ? ops->notKept : std::string(), files_->declined()));
}

StatusCode UpdateWorkflow::Finish() {
    Vorn_protocol* ops = s_.InstrumentOps;
    DeviceTypeRecord& d = s_.ConnectedDevice;
    if (d.setClock) {
        Enter(UpdateStep::SetClock);
        (void)VPSetTime(ops);
    }
    view_.StepProgress(2);
    // Stored data is erased only when the device record asks for it and the user has not opted
    // out. An erase failure returns before the logout.
    if (d.eraseStoredData && !s_.DontEraseData) {
        Enter(UpdateStep::EraseData);
        Status(kErasingDataStatus);
        const StatusCode e = VPEraseData(ops);
        if (e < 0) {
            Error(kDataEraseTitle, DataEraseErrorText(Names(), e));
            return e;
        }
    }
    const std::string adc = Bounded(ops->instSettings.adc);
    // d refers into s_.ConnectedDevice, so an adc text that is empty or contains "50.98" sets
    // calReminder in the shared record.
    if (adc.empty() || adc.find("50.98") != std::string::npos) d.calReminder = 1;
    Enter(UpdateStep::Logout);
    VPDisconnect(ops, 1);
    return 1;
}
