#include "app/sensor_workflow.h"

#include <cstring>

#include "app/held_image_check.h"
#include "app/sensor_build.h"
#include "app/sensor_texts.h"
#include "app/update_workflow.h"
#include "instrument/settings/questions.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "platform/ascii_text.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "sdi12/vorn_sdi12.h"
#include "ui/ui_dialogs.h"

namespace {

// The communication device's switch characters.
constexpr char kToLoader = ']';
constexpr char kToRelay = '[';
constexpr char kEndLoader = 0x60;

// Every update is erased and uploaded with the figures of the start-up
// type's code, whichever type is chosen.
constexpr int32_t kSensorSubtype = 121;

constexpr int32_t kKolventoMinVersion = 123;
constexpr char kKolventoMinRevision = 'B';
constexpr uint32_t kHardwareReplySize = 32;
constexpr int32_t kLowBatteryPercent = 10;

// The hardware revision: the reply's first character that is not white
// space, before the prompt; 0 when there is none.
char HardwareRevision(const char* reply, uint32_t length) {
    for (uint32_t i = 0; i < length && i < kHardwareReplySize - 1 && reply[i] != '\0'; ++i) {
        const char c = reply[i];
        if (c == '>') break;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return c;
    }
    return 0;
}

std::string SensorTypeName(uint8_t code) {
    char name[kSDINameSize] = {};
    SDISensorName(code, name);
    return std::string(name, strnlen(name, sizeof name - 1));
}

std::string TypeText(uint8_t code) { return code != 0 ? SensorTypeName(code) : "sensor type not known"; }

std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

SensorWorkflow::SensorWorkflow(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump)
    : s_(state), view_(view), dialogs_(dialogs), pump_(pump), files_(std::make_unique<RunSettingsFiles>()) {}

void SensorWorkflow::Status(const std::string& text) {
    view_.SetLabel(LabelId::Status, text);
    view_.Repaint();
    pump_.ProcessMessages();
}

StatusCode SensorWorkflow::Fail(const char* title, const std::string& text, StatusCode result) {
    dialogs_.ShowDialog(text, title, DLG_ERROR);
    return result;
}

bool SensorWorkflow::Cancelled(const char* title, const std::string& text, uint32_t flags) {
    // A question that could not be shown was not answered: it does not count
    // as consent to go on.
    return AnswerCancels(dialogs_.MessageBox(text, title, flags));
}

void SensorWorkflow::Switch(char c) {
    uint32_t written = 0;
    (void)VSWrite(s_.InstrumentOps->protocol, &c, 1, &written);
}

std::string SensorWorkflow::PortName() const {
    if (s_.SelectedPortIndex < 0 || s_.SelectedPortIndex >= static_cast<int32_t>(kPortTableRows)) return {};
    const CommPortEntry& row = s_.PortTable[s_.SelectedPortIndex];
    return Bounded(row.displayName, sizeof row.displayName);
}

StatusCode SensorWorkflow::UpdateDigitalSensor() {
    PrepareRun();
    Vorn_protocol* ops = s_.InstrumentOps;
    // Objects that could not be made at start-up: nothing can be reached,
    // and nothing was connected.
    if (!ops || !ops->protocol || !ops->sensorLink || !s_.LoaderHost) {
        view_.SetLabelVisible(LabelId::Status, false);
        return Fail(kSensorConnectionErrorTitle, SensorConnectionErrorText(ERR_NO_MEMORY, Caption(), PortName()),
                    ERR_NOT_LISTENING);
    }
    if (const StatusCode i = RefuseUnstartableImage(s_, view_, dialogs_); i < 0) return i;
    if (const StatusCode r = ConnectDevice(); r < 0) return r;
    if (const StatusCode r = CheckDeviceModel(); r < 0) return r;
    if (const StatusCode r = CheckBattery(); r < 0) return r;
    if (const StatusCode r = LendPortToLoader(); r < 0) return r;
    const bool loaderRunning = FindLoaderLeftRunning();
    CountAsSensor();
    // A loader still active: an earlier update stopped in it, so there is
    // nothing to save or ask; the settings come back from the file that run
    // left.
    if (!loaderRunning) {
        if (const StatusCode r = SaveSettings(); r < 0) return r;
        if (const StatusCode r = AskBeforeLoader(); r < 0) return r;
        if (const StatusCode r = StartSensorLoader(); r < 0) return r;
    }
    if (const StatusCode r = AttachLoader(); r < 0) return r;
    if (const StatusCode r = Erase(); r < 0) return r;
    if (const StatusCode r = Upload(); r < 0) return r;
    SendVectors();
    TakePortBack();
    if (const StatusCode r = CheckNewFirmware(); r < 0) return r;
    RestoreSettings();
    WriteSensorType();
    return Finish();
}

void SensorWorkflow::PrepareRun() {
    keepSettingsFile_ = false;
    loaderAsked_ = false;
    // The sensor captures no serial number: an earlier file that holds what
    // the sensor lacks is asked about. Nothing of the last run's files
    // carries over to this one.
    reportedSeen_ = false;
    files_ = std::make_unique<RunSettingsFiles>(
        s_.SettingsFile, [this](const EarlierSettingsFile& f) { return AskAboutEarlierFile(f); });
}

void SensorWorkflow::ReleaseLoaderPort() { SensorRunFailed(s_); }

EarlierAnswer SensorWorkflow::AskAboutEarlierFile(const EarlierSettingsFile& f) {
    // The link holds what the sensor itself reported until a file is taken,
    // which only a Yes here does.
    const VornSDI12* now = s_.InstrumentOps->sensorLink;
    if (!reportedSeen_) {
        reportedSeen_ = true;
        reportedType_ = now->sensorType;
    }
    // No is the default, as for the instruments; a sensor's file is told
    // apart by its address and type, named beside the sensor's own.
    const std::string text = SensorEarlierSettingsText(Caption(), s_.InstrumentName, f.address, TypeText(f.sensorType),
                                                       FormatSavedTime(f.savedNs), f.index, f.count, now->address,
                                                       TypeText(now->sensorType), f.offerNoToAll);
    return EarlierAnswerOf(dialogs_.MessageBox(text, kEarlierSettingsTitle, EarlierQuestionFlags(f)), f);
}

StatusCode SensorWorkflow::ConnectDevice() {
    // 1. The communication device's own protocol.
    const StatusCode r = VPConnect(s_.InstrumentOps, s_.CommPort.c_str(), 2, 3, &s_.ConnectedDevice);
    if (r < 0) {
        // No port chosen: say so, not that the cable is at fault.
        const StatusCode shown = s_.CommPort.empty() ? -2 : r;
        return Fail(kSensorConnectionErrorTitle, SensorConnectionErrorText(shown, Caption(), PortName()),
                    ERR_NOT_LISTENING);
    }
    return 1;
}

StatusCode SensorWorkflow::CheckDeviceModel() {
    // 2. Only a QCD, or a Kolvento new enough to pass the sensor's loader through.
    Vorn_protocol* ops = s_.InstrumentOps;
    const DeviceTypeRecord& device = s_.ConnectedDevice;
    const uint8_t model = ops->loggerSettings.modelCode;
    const std::string deviceName = Bounded(device.name, sizeof device.name);
    if (model == MODEL_KV) {
        char reply[kHardwareReplySize] = {};
        uint32_t length = sizeof reply;
        const StatusCode h = DeviceCommand(ops->protocol, "get -hver\r", '>', 1000, reply, &length, nullptr);
        const char revision = h > 0 ? HardwareRevision(reply, length) : 0;
        const int32_t version = ops->loggerSettings.version;
        if (h <= 0 || version < kKolventoMinVersion || static_cast<signed char>(revision) < kKolventoMinRevision)
            return Fail(kSensorWrongVersionTitle, SensorWrongVersionText(deviceName, version, revision),
                        ERR_DEVICE_UNSUPPORTED);
    } else if (model != MODEL_QCD) {
        return Fail(kSensorWrongDeviceTitle, SensorWrongDeviceText(Caption(), deviceName), ERR_WRONG_DEVICE);
    }
    return 1;
}

StatusCode SensorWorkflow::CheckBattery() {
    // 3. Battery; a reading that failed is passed over.
    view_.StepProgress(2);
    Status(kSensorBatteryStatus);
    int32_t percent = 0;
    if (VPCheckBattery(s_.InstrumentOps, &percent) > 0 && percent < kLowBatteryPercent)
        return Fail(kSensorBatteryTitle, SensorBatteryText(), ERR_BATTERY_LOW);
    return 1;
}

StatusCode SensorWorkflow::LendPortToLoader() {
    // 4. The loader host borrows the open port.
    view_.StepProgress(2);
    SOLQ5_Protocol* port = s_.InstrumentOps->protocol;
    const StatusCode r = BSLHandOff(s_.LoaderHost, port->handle, port->gReadBuffer, port->portName, 1, 5);
    if (r < 0) return Fail(kSensorLoaderErrorTitle, SensorHandOffErrorText(Caption()), r);
    return 1;
}

bool SensorWorkflow::FindLoaderLeftRunning() {
    // 5. A loader left running by an earlier update: one still waiting is
    // ended, one still active is used as it is.
    Switch(kToLoader);
    VSDelay(500);
    const StatusCode r = BSLCheck(s_.LoaderHost, s_.CommPort.c_str(), 9600);
    if (r == ERR_LOADER_WAITING) {
        Switch(kEndLoader);
        VSDelay(1000);
    }
    return r == ERR_LOADER_ACTIVE;
}

void SensorWorkflow::CountAsSensor() {
    // 6. From here the connection counts as one to a digital sensor.
    s_.InstrumentOps->kind = KIND_DIGITAL_SENSOR;
    FillDeviceType(s_.LoaderHost->imageKind, kSilentDeviceVersion, kSensorSubtype, &s_.ConnectedDevice);
}

StatusCode SensorWorkflow::SaveSettings() {
    // 7. Save: over the relay, into the settings file.
    Vorn_protocol* ops = s_.InstrumentOps;
    Status(kSensorSavingStatus);
    Switch(kToRelay);
    VSDelay(500);
    const StatusCode r = files_->capture(ops);
    TellSettingsKept(dialogs_, Caption(), s_.InstrumentName, *files_);
    // The data folder could not be used, so its files were not looked
    // at: the run ends whatever the options, with nothing changed.
    if (r < 0 && files_->lockError() != 0)
        return Fail(kSensorSettingsErrorTitle,
                    SettingsLockText(Caption(), s_.InstrumentName, files_->lockPath(), files_->lockError(), false), r);
    if (r < 0) {
        const bool unsaved = r == ERR_SETTINGS_FILE_WRITE && !files_->writeFailedPath().empty();
        const std::string at = unsaved ? plat::AsciiPrintable(files_->writeFailedPath()) : std::string();
        if (!s_.AllowFirmwareFile && !s_.FactoryMode)
            return Fail(kSensorSettingsErrorTitle,
                        unsaved ? SettingsUnsavedText(Caption(), s_.InstrumentName, at, files_->writeErrno())
                                : SensorSaveErrorText(Caption(), s_.InstrumentName),
                        r);
        if (Cancelled(kSensorRetrieveErrorTitle,
                      unsaved ? SettingsUnsavedQuestionText(Caption(), s_.InstrumentName, at, files_->writeErrno())
                              : SensorRetrieveQuestionText(Caption(), s_.InstrumentName)))
            return ERR_CANCELLED;
        // Settings read but not written to the file are still restored
        // from memory; only settings never read are skipped.
        s_.SettingsNotSaved = ops->settingsCaptured ? 0 : 1;
    } else if (!ops->notKept.empty() &&
               Cancelled(kSettingsNotKeptTitle,
                         SettingsNotKeptText(Caption(), s_.InstrumentName, ops->notKept, ops->notSealed),
                         MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2)) {
        return ERR_CANCELLED;
    }
    return 1;
}

StatusCode SensorWorkflow::AskBeforeLoader() {
    // 7. Questions: the firmware and type the sensor runs now.
    const VornSDI12* link = s_.InstrumentOps->sensorLink;
    DeviceTypeRecord& device = s_.ConnectedDevice;
    FillDeviceType(s_.LoaderHost->imageKind, link->sensorVersion, kSensorSubtype, &device);
    if (device.version > static_cast<uint32_t>(s_.ImageVersion) &&
        Cancelled(kSensorNewerFirmwareTitle, SensorNewerFirmwareText(s_.InstrumentName)))
        return ERR_CANCELLED;
    // The sensor's own claim, not the type of a file taken for it.
    const uint8_t reported = reportedSeen_ ? reportedType_ : link->sensorType;
    if (reported != s_.SensorTypeCode &&
        Cancelled(kSensorWrongTypeTitle, SensorWrongTypeText(SensorTypeName(reported), s_.InstrumentName)))
        return ERR_CANCELLED;
    return 1;
}

StatusCode SensorWorkflow::StartSensorLoader() {
    // 7. Loader start: the sensor is told to run its loader.
    view_.SetProgress(6);
    Status(kSensorLoaderStatus);
    loaderAsked_ = true;
    const StatusCode r = SDIInvokeVornBSL(s_.InstrumentOps->sensorLink);
    if (r == ERR_NO_SENSOR_LOADER) {
        // The sensor answered that it has none: it runs its own firmware.
        loaderAsked_ = false;
        return Fail(kSensorLoaderErrorTitle, SensorNoLoaderText(), ERR_NO_SENSOR_LOADER);
    }
    // "]" or "P" did not reach the device: the loader was never reached.
    if (r < 0) return Fail(kSensorLoaderErrorTitle, SensorLoaderConnectText(Caption(), s_.InstrumentName), r);
    return 1;
}

StatusCode SensorWorkflow::AttachLoader() {
    // 8. The sensor's loader.
    loaderAsked_ = true;
    if (BSLAttach(s_.LoaderHost) < 0)
        return Fail(kSensorLoaderErrorTitle, SensorLoaderConnectText(Caption(), s_.InstrumentName), ERR_LOADER_CONNECT);
    return 1;
}

StatusCode SensorWorkflow::Erase() {
    // 9. Erase.
    VornBSLHost* host = s_.LoaderHost;
    const DeviceTypeRecord& device = s_.ConnectedDevice;
    view_.StepProgress(2);
    Status(kSensorErasingStatus);
    StatusCode r = BSLEraseINFO(host, device.infoEraseStart, device.infoEraseCount, device.infoEraseStep,
                                static_cast<char>(device.address20));
    if (r < 0) return Fail(kSensorInfoEraseErrorTitle, SensorLoaderStepErrorText(Caption(), s_.InstrumentName, r), r);
    r = BSLEraseFlash(host, device.flashEraseStart, device.flashEraseEnd, static_cast<char>(device.address20));
    if (r < 0) return Fail(kSensorFlashEraseErrorTitle, SensorLoaderStepErrorText(Caption(), s_.InstrumentName, r), r);
    return 1;
}

StatusCode SensorWorkflow::Upload() {
    // 10. Upload.
    s_.UploadPos = 21.0f;
    view_.SetProgress(21);
    Status(kSensorUploadStatus);
    VSDelay(100);
    const StatusCode r = BSLSendFirmware(s_.LoaderHost, static_cast<char>(s_.ConnectedDevice.address20));
    if (r < 0) return Fail(kSensorUploadErrorTitle, SensorLoaderStepErrorText(Caption(), s_.InstrumentName, r), r);
    return 1;
}

void SensorWorkflow::SendVectors() {
    // 11. Vectors: the sensor restarts at once and may not acknowledge them.
    Status(SensorRestartStatus(s_.InstrumentName));
    (void)BSLSendVectors(s_.LoaderHost);
    view_.SetProgress(92);
    view_.Repaint();
    pump_.ProcessMessages();
}

void SensorWorkflow::TakePortBack() {
    // 12. The port comes back; the device relays SDI-12 again.
    BSLHandBack(s_.LoaderHost);
    Switch(kToRelay);
}

StatusCode SensorWorkflow::CheckNewFirmware() {
    // 13. The new firmware checks itself.
    view_.StepProgress(2);
    Status(kSensorCheckingStatus);
    VSDelay(1000);
    const StatusCode r = SDICheckBinary(s_.InstrumentOps->sensorLink);
    if (r == ERR_SENSOR_FIRMWARE)
        return Fail(kSensorFirmwareErrorTitle, SensorCorruptFirmwareText(s_.InstrumentName), ERR_SENSOR_FIRMWARE);
    if (r < 0) return Fail(kSensorFirmwareErrorTitle, SensorUnverifiedFirmwareText(Caption(), s_.InstrumentName, r), r);
    return 1;
}

void SensorWorkflow::RestoreSettings() {
    // 14. Address and calibration; a failure is reported and the update goes on.
    view_.StepProgress(2);
    Status(kSensorRestoringStatus);
    if (s_.SettingsNotSaved) return;
    const StatusCode r = files_->restore(s_.InstrumentOps, nullptr);
    if (r < 0 && files_->lockError() != 0) {
        keepSettingsFile_ = true;
        dialogs_.ShowDialog(
            SensorRestoreLockText(Caption(), s_.InstrumentName, files_->lockPath(), files_->lockError(), r),
            kSensorSettingsErrorTitle, DLG_ERROR);
    } else if (r < 0) {
        keepSettingsFile_ = true;
        // Every earlier file declined: nothing restored, and all kept.
        const std::string text = r == ERR_SETTINGS_FILE_MISSING && files_->declined() > 0
                                     ? SensorRestoreDeclinedText(Caption(), s_.InstrumentName, r)
                                     : SensorRestoreErrorText(Caption(), s_.InstrumentName, r);
        dialogs_.ShowDialog(text, kSensorSettingsErrorTitle, DLG_ERROR);
    }
}

void SensorWorkflow::WriteSensorType() {
    // 15. The type chosen at this moment.
    const StatusCode r = SDISetSensorType(s_.InstrumentOps->sensorLink, static_cast<char>(s_.SensorTypeCode));
    if (r < 0)
        dialogs_.ShowDialog(SensorTypeWriteErrorText(Caption(), s_.InstrumentName, r), kSensorSettingsErrorTitle,
                            DLG_ERROR);
}

StatusCode SensorWorkflow::Finish() {
    // 16. End of the loader phase; the port is closed.
    view_.StepProgress(2);
    Switch(kEndLoader);
    VPDisconnect(s_.InstrumentOps, 0);
    return 1;
}
