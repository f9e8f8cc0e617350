#include "app/main_controller.h"

#include <algorithm>
#include <cstring>

#include "app/app_paths.h"
#include "app/app_texts.h"
#include "app/build_target.h"
#include "app/command_line.h"
#include "app/preferences.h"
#include "app/sensor_build.h"
#include "instrument/vorn_access.h"
#include "loader/vorn_bsl.h"
#include "ui/ui_dialogs.h"

static_assert(TargetKind > KIND_UNKNOWN && TargetKind < kKindCount, "the target must be a row of the kind table");

namespace {

const char* const kFrmTag = "VornBSL frmMain";

std::string TargetKindName() { return InstrumentKindTable.name[TargetKind]; }

bool TargetEraseWarning() { return InstrumentKindTable.eraseWarning[TargetKind] != 0; }

int Index(MenuId id) { return static_cast<int>(id); }

}  // namespace

MainController::MainController(AppState& state, MainView& view, Dialogs& dialogs, Timers& timers, Pump& pump,
                               AppObjects& objects, AppEnvironment env)
    : s_(state),
      view_(view),
      dialogs_(dialogs),
      timers_(timers),
      pump_(pump),
      objects_(objects),
      env_(std::move(env)) {}

std::string MainController::PrefsPathFor(const AppEnvironment& env) { return PreferencesPath(env.configHome); }

void MainController::FormShow() {
    if (shown_) return;
    shown_ = true;

    // Names. The digital-sensor build names its window after the sensor; its
    // start-up belongs to that build's own step.
    if (DigitalSensorBuild) {
        SensorBuildNames(s_, view_);
    } else {
        s_.DigitalSensorBuild = 0;
        s_.InstrumentName = TargetKindName();
    }
    caption_ = WindowCaption(s_.InstrumentName);
    view_.SetCaption(caption_);
    view_.SetApplicationTitle(ApplicationTitle(s_.InstrumentName));
    view_.SetMenuCaption(MenuId::About, AboutCaption(s_.InstrumentName));

    // Command line.
    const CommandLineOptions options = ParseCommandLine(env_.args);
    s_.FactoryMode = options.factoryMode ? 1 : 0;
    s_.AllowFirmwareFile = options.allowFirmwareFile ? 1 : 0;
    if (s_.AllowFirmwareFile) view_.SetMenuEnabled(MenuId::OpenFirmwareFile, true);
    if (s_.FactoryMode) {
        view_.SetMenuVisible(MenuId::ReplaceSerialNumber, true);
        view_.SetMenuVisible(MenuId::DontEraseData, true);
        if (s_.DigitalSensorBuild) {
            for (MenuId id : {MenuId::SensorSeparator, MenuId::SensorHeading, MenuId::Sensor8RA, MenuId::Sensor8RB,
                              MenuId::SensorQXRB})
                view_.SetMenuVisible(id, true);
        }
    }

    // Preferences.
    const Preferences prefs = LoadPreferences(PrefsPathFor(env_));
    s_.FindAllComms = prefs.findAllComms ? 1 : 0;
    checked_[Index(MenuId::ForceFindAllCommPorts)] = prefs.findAllComms;
    view_.SetMenuChecked(MenuId::ForceFindAllCommPorts, prefs.findAllComms);
    s_.VerboseLog = prefs.verboseLog ? 1 : 0;
    checked_[Index(MenuId::VerboseErrorFile)] = prefs.verboseLog;
    view_.SetMenuChecked(MenuId::VerboseErrorFile, prefs.verboseLog);
    const bool portKnown = prefs.commPort.has_value();
    s_.CommPort = portKnown ? *prefs.commPort : std::string();

    // Data folder and log file.
    s_.DataFolder = ResolveDataFolder(env_.dataHome, env_.programFolder);
    s_.ErrorFile = ErrorFilePath(s_.DataFolder, caption_);

    // The long-lived objects, in this order.
    log_ = std::make_unique<VornLog>(s_.ErrorFile.c_str(), s_.VerboseLog ? LOG_DETAIL : LOG_ERROR, 0);
    s_.AppLog = log_.get();
    ApplyDeviceSecrets(prefs);
    s_.InstrumentOps = objects_.CreateInstrumentOps(s_.AppLog);
    s_.LoaderHost = objects_.CreateLoaderHost(s_.AppLog);
    if (s_.DigitalSensorBuild) SensorBuildLoaderHost(s_);
    loaderStatus_ = objects_.LoaderStatus();
    s_.PortListSerial = VornSerial{};
    s_.PortListSerial.log = s_.AppLog;

    // Port list and the stored port.
    ListPorts();
    view_.ClearPorts();
    if (listFound_) {
        for (uint32_t i = 0; i < s_.PortRows; ++i) view_.AddPort(s_.PortTable[i].displayName);
        int row = 0;
        if (portKnown) {
            for (uint32_t i = 0; i < s_.PortRows; ++i) {
                if (s_.CommPort == s_.PortTable[i].portName) {
                    row = static_cast<int>(i);
                    break;
                }
            }
        }
        ChooseRow(row);
    } else {
        view_.AddPort(kNoPortsEntry);
        view_.SetPortIndex(-1);
        s_.CommPort.clear();
    }

    // Labels.
    view_.SetLabel(LabelId::UserText2, objects_.LoaderImageName());
    view_.SetLabel(LabelId::UserText1, UserText1(s_.InstrumentName));
    if (s_.DigitalSensorBuild) {
        SensorBuildLabels(view_);
    } else {
        view_.SetLabel(LabelId::CommLabel, CommLabelText(s_.InstrumentName));
        view_.SetLabel(LabelId::Connect, ConnectLabelText(s_.InstrumentName));
    }

    // Progress constants.
    s_.EraseStep = 1;
    const uint32_t length = objects_.LoaderImageLength();
    s_.UploadScale = length ? kUploadUnits / static_cast<float>(length) : 0.0f;
    s_.ImageVersion = BuiltInImageVersion;

    // A damaged image must not be loaded: Start and Update Firmware stay off
    // until the window closes after the error report.
    UpdateStartButton();

    // Start-up reports.
    if (TargetEraseWarning() && !s_.AllowFirmwareFile && !s_.FactoryMode) timers_.SetEnabled(TimerId::EraseWarn, true);
    if (loaderStatus_ < 0) timers_.SetEnabled(TimerId::ConstructorErrors, true);
}

// The access code and the guard word are settings with built-in defaults; a
// refused override keeps the default and says so without showing the value.
void MainController::ApplyDeviceSecrets(const Preferences& prefs) {
    if (prefs.accessCode && VPSetAccessCode(prefs.accessCode->c_str()) < 0 && s_.AppLog)
        LogPrint(s_.AppLog, LOG_ERROR, "VornBSL frmMain",
                 "FormShow ignored the AccessCode preference: not '*' and four digits");
    if (prefs.loaderGuardWord && BSLSetGuardWord(prefs.loaderGuardWord->c_str()) < 0 && s_.AppLog)
        LogPrint(s_.AppLog, LOG_ERROR, "VornBSL frmMain",
                 "FormShow ignored the LoaderGuardWord preference: not four upper-case letters");
}

void MainController::FormClose() {
    // Every close, changed or not; a failed write is not reported.
    SavePreferences(PrefsPathFor(env_), s_.FindAllComms != 0, s_.VerboseLog != 0, s_.CommPort);
}

void MainController::OnTimer(TimerId id) {
    timers_.SetEnabled(id, false);
    switch (id) {
        case TimerId::EraseWarn:
            dialogs_.ShowDialog(EraseWarningText(caption_, s_.InstrumentName), kEraseWarningTitle, DLG_WARNING);
            break;
        case TimerId::ConstructorErrors:
            dialogs_.ShowDialog(LaunchErrorText(caption_, loaderStatus_), kLaunchErrorTitle, DLG_ERROR);
            if (s_.AppLog)
                LogPrint(s_.AppLog, LOG_ERROR, kFrmTag, "HostBSL class got an constructor error (%d)",
                         static_cast<int>(loaderStatus_));
            view_.CloseWindow();
            break;
        case TimerId::Start:
            if (updateRun_)
                updateRun_->Run();
            else
                RestoreControlsAfterRun();
            break;
        case TimerId::Count: break;
    }
}

void MainController::ListPorts() {
    std::memset(s_.PortTable, 0, sizeof s_.PortTable);
    uint32_t count = kPortTableRows;
    const StatusCode r = objects_.ListPorts(&s_.PortListSerial, s_.PortTable, &count, s_.FindAllComms);
    // The rows decide: the listing's result can be 1 with no row filled.
    if (r < 0) count = 0;
    s_.PortRows = std::min<uint32_t>(count, kPortTableRows);
    for (CommPortEntry& row : s_.PortTable) {
        row.portName[sizeof row.portName - 1] = '\0';
        row.displayName[sizeof row.displayName - 1] = '\0';
    }
    listFound_ = s_.PortRows > 0;
}

void MainController::ChooseRow(int row) {
    s_.SelectedPortIndex = row;
    view_.SetPortIndex(row);
    s_.CommPort = s_.PortTable[row].portName;
}

bool MainController::ImageUsable() const { return loaderStatus_ >= 0; }

bool MainController::RunArmedOrRunning() const { return s_.UpdateRunning || timers_.Enabled(TimerId::Start); }

bool MainController::CanStart() const { return ImageUsable() && !s_.CommPort.empty() && !RunArmedOrRunning(); }

// Update Firmware is the menu form of Start: without a port it could only
// end in a "Comm Port isn't available" run, so both follow one rule.
void MainController::UpdateStartButton() {
    const bool on = CanStart();
    view_.SetButtonEnabled(ButtonId::Start, on);
    view_.SetMenuEnabled(MenuId::UpdateFirmware, on);
}

void MainController::ImageReplaced() {
    // The last run's result spoke of the image held then; it goes as after
    // a failed run.
    view_.SetLabelVisible(LabelId::Status, false);
    UpdateStartButton();
}

void MainController::cbCommPortDropDown() {
    view_.ClearPorts();
    ListPorts();
    if (!listFound_) {
        view_.AddPort(kNoPortsEntry);
        view_.SetPortIndex(-1);
        // Nothing is shown, so nothing may be opened or named either.
        s_.CommPort.clear();
        UpdateStartButton();
        return;
    }
    for (uint32_t i = 0; i < s_.PortRows; ++i) view_.AddPort(s_.PortTable[i].displayName);
    // Show the port that CommPort names, wherever it moved in the new list;
    // when it is gone, the old rule picks the row and CommPort follows it, so
    // the port shown, opened and named in messages is one port.
    int row = -1;
    for (uint32_t i = 0; i < s_.PortRows; ++i) {
        if (!s_.CommPort.empty() && s_.CommPort == s_.PortTable[i].portName) {
            row = static_cast<int>(i);
            break;
        }
    }
    if (row < 0)
        row = (s_.SelectedPortIndex >= 0 && static_cast<uint32_t>(s_.SelectedPortIndex) < s_.PortRows)
                  ? s_.SelectedPortIndex
                  : 0;
    ChooseRow(row);
    UpdateStartButton();
}

void MainController::cbCommPortChange(int index) {
    if (index < 0 || index >= static_cast<int>(kPortTableRows)) return;
    s_.SelectedPortIndex = index;
    s_.CommPort = static_cast<uint32_t>(index) < s_.PortRows ? s_.PortTable[index].portName : "";
    // An empty name ("No Comm Ports Found") leaves nothing to start on.
    UpdateStartButton();
}

void MainController::OnMenu(MenuId id) {
    switch (id) {
        case MenuId::OpenFirmwareFile:
            if (fileCommands_) fileCommands_->OpenFirmwareFile();
            break;
        case MenuId::UpdateFirmware: UpdateFirmware1Click(); break;
        case MenuId::DumpFirmwareImage:
            if (fileCommands_) fileCommands_->DumpFirmwareImage();
            break;
        case MenuId::Exit: Exit1Click(); break;
        case MenuId::VerboseErrorFile: VerboseErrorFile1Click(); break;
        case MenuId::ForceFindAllCommPorts: ForceFindAllCommPorts1Click(); break;
        case MenuId::DontEraseData: DontEraseData1Click(); break;
        case MenuId::ReplaceSerialNumber: PromptforSerialNumber1Click(); break;
        case MenuId::Help: Help2Click(); break;
        case MenuId::About: About1Click(); break;
        case MenuId::Sensor8RA:
        case MenuId::Sensor8RB:
        case MenuId::SensorQXRB:
        case MenuId::SensorGorvantis:
            if (s_.DigitalSensorBuild) SetDigitalSensorType(s_, view_, SensorTypeOfItem(id));
            break;
        default: break;
    }
}

void MainController::StartRun() {
    if (!CanStart()) return;
    view_.SetButtonEnabled(ButtonId::Start, false);
    view_.SetButtonEnabled(ButtonId::Close, false);
    view_.SetMenuEnabled(MenuId::UpdateFirmware, false);
    // A file opened now would replace the image the run is about to send.
    view_.SetMenuEnabled(MenuId::OpenFirmwareFile, false);
    timers_.SetEnabled(TimerId::Start, true);
}

void MainController::btnStartClick() { StartRun(); }

void MainController::UpdateFirmware1Click() { StartRun(); }

void MainController::btnCloseClick() { view_.CloseWindow(); }

void MainController::Exit1Click() { ConfirmQuit(); }

void MainController::CloseRequest() { ConfirmQuit(); }

void MainController::ConfirmQuit() {
    if (s_.UpdateRunning) {
        // Whatever the box answers (also when it cannot be shown), a running
        // update is never torn down: that could leave the instrument dead.
        (void)dialogs_.MessageBox(QuitWarningText(caption_, s_.InstrumentName), kQuitWarningTitle, MB_OK_EXCLAMATION);
        return;
    }
    s_.ContinueUpdate = 0;
    view_.CloseWindow();
}

void MainController::ToggleItem(MenuId id, uint8_t* flag) {
    const bool on = !checked_[Index(id)];
    checked_[Index(id)] = on;
    view_.SetMenuChecked(id, on);
    *flag = on ? 1 : 0;
}

void MainController::VerboseErrorFile1Click() {
    ToggleItem(MenuId::VerboseErrorFile, &s_.VerboseLog);
    if (s_.AppLog) LogSetLevel(s_.AppLog, s_.VerboseLog ? LOG_DETAIL : LOG_ERROR);
}

void MainController::ForceFindAllCommPorts1Click() { ToggleItem(MenuId::ForceFindAllCommPorts, &s_.FindAllComms); }

void MainController::PromptforSerialNumber1Click() {
    ToggleItem(MenuId::ReplaceSerialNumber, &s_.ReplaceSerialNumber);
    const bool on = s_.ReplaceSerialNumber != 0;
    view_.SetSerialEditVisible(on);
    view_.SetLabelVisible(LabelId::NewSN, on);
    if (on) view_.FocusSerialEdit();
}

void MainController::DontEraseData1Click() { ToggleItem(MenuId::DontEraseData, &s_.DontEraseData); }

void MainController::Help2Click() {
    dialogs_.ShowDialog(HelpText(caption_, s_.InstrumentName, TargetEraseWarning()), kHelpTitle, DLG_CUSTOM);
}

void MainController::About1Click() {
    dialogs_.ShowDialog(AboutText(caption_, env_.versionText), AboutCaption(s_.InstrumentName), DLG_INFORMATION);
}

void MainController::RestoreControlsAfterRun() {
    s_.UpdateRunning = 0;
    UpdateStartButton();
    view_.SetButtonEnabled(ButtonId::Close, true);
    view_.SetDefaultButton(ButtonId::Close);
    checked_[Index(MenuId::ReplaceSerialNumber)] = false;
    view_.SetMenuChecked(MenuId::ReplaceSerialNumber, false);
    s_.ReplaceSerialNumber = 0;
    view_.SetSerialEditVisible(false);
    view_.SetLabelVisible(LabelId::NewSN, false);
    view_.SetSerialEditText("");
    view_.SetPortListEnabled(true);
    view_.SetMenuEnabled(MenuId::OpenFirmwareFile, s_.AllowFirmwareFile != 0);
    pump_.SetWaitCursor(false);
}
