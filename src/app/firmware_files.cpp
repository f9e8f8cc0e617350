#include "app/firmware_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/app_paths.h"
#include "app/app_texts.h"
#include "app/build_target.h"
#include "app/main_controller.h"
#include "app/sensor_build.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "loader/vorn_bsl.h"
#include "protocol/kind_catalogue.h"
#include "ui/ui_dialogs.h"

namespace {

template <size_t N>
std::string Bounded(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

std::string WorkingFolder()
{
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

std::string KindName(unsigned kind)
{
    return kind < static_cast<unsigned>(kKindCount) ? InstrumentKindTable.name[kind] : InstrumentKindTable.name[0];
}

}  // namespace

FirmwareFiles::FirmwareFiles(AppState& state, MainView& view, Dialogs& dialogs, FileDialogs& files,
                             MainController& controller)
    : s_(state), view_(view), dialogs_(dialogs), files_(files), controller_(controller)
{
}

void FirmwareFiles::OpenFirmwareFile()
{
    VornBSLHost* host = s_.LoaderHost;
    // A load during an update would free the image being sent.
    if (!host || !s_.AllowFirmwareFile || controller_.RunArmedOrRunning())
        return;
    FileDialogSpec spec;
    spec.title = kOpenFirmwareTitle;
    spec.filter = kOpenFirmwareFilter;
    spec.defaultExt = kFirmwareFileExt;
    spec.initialDir = WorkingFolder();
    spec.mustExist = true;
    std::string path;
    if (!files_.OpenFile(spec, &path))
        return;

    // Nothing may replace the image once a run is on its way.
    if (controller_.RunArmedOrRunning())
        return;

    const std::string caption = controller_.Caption();
    const std::string fileName = FileNameOf(path);
    if (s_.DigitalSensorBuild) {
        // That build takes only a sensor image; any other is refused (and
        // discarded) by its name.
        const StatusCode r = SensorLoadFirmwareFile(s_, dialogs_, caption, path);
        if (r < 0)
            dialogs_.ShowDialog(FileErrorText(caption, fileName, r), kFileErrorTitle, DLG_ERROR);
        if (r <= 0)
            return;
        // The sensor's image keeps the build's names: the sensor type, the
        // communication device in the labels and the settings file after them.
        view_.SetLabel(LabelId::UserText2, Bounded(host->firmwareName));
        if (host->imageVersion > 0)
            s_.ImageVersion = host->imageVersion;
        s_.SettingsFile = SettingsFilePath(s_.DataFolder, s_.InstrumentName);
    } else {
        BSLImage candidate;
        const StatusCode r = BSLLoadTICandidate(host, path.c_str(), &candidate);
        if (r < 0) {
            dialogs_.ShowDialog(FileErrorText(caption, fileName, r), kFileErrorTitle, DLG_ERROR);
            return;
        }
        // A digital sensor's image is never sent to an instrument.
        if (candidate.kind == KIND_DIGITAL_SENSOR || candidate.sensorModel) {
            BSLDiscardImage(&candidate);
            dialogs_.ShowDialog(FileNameErrorText(caption, fileName), kFileNameErrorTitle, DLG_ERROR);
            return;
        }
        const bool named = candidate.kind != 0;
        BSLCommitImage(host, &candidate);
        if (!named) {
            host->imageKind = TargetKind;
            dialogs_.ShowDialog(FileNameDefaultedText(caption, fileName, KindName(TargetKind)), kFileNameWarningTitle,
                                DLG_WARNING);
        }
        // The window names the image an update would send and the kind it
        // needs, also when the kind came from the build.
        const std::string kindName = KindName(host->imageKind);
        view_.SetLabel(LabelId::UserText2, Bounded(host->firmwareName));
        view_.SetLabel(LabelId::UserText1, UserText1(kindName));
        view_.SetLabel(LabelId::CommLabel, CommLabelText(kindName));
        s_.InstrumentName = kindName;
        view_.SetLabel(LabelId::Connect, ConnectLabelText(s_.InstrumentName));
        // A name without a kind or a version says nothing of the image's
        // version: the newer-firmware question keeps the one it knew.
        if (named && host->imageVersion > 0)
            s_.ImageVersion = host->imageVersion;
        s_.SettingsFile = SettingsFilePath(s_.DataFolder, s_.InstrumentName);
    }

    s_.EraseStep = 1;
    s_.UploadScale = host->imageLength ? kUploadUnits / static_cast<float>(host->imageLength) : 0.0f;
    dialogs_.Beep(BEEP_ASTERISK);
    controller_.ImageReplaced();
}

void FirmwareFiles::DumpFirmwareImage()
{
    VornBSLHost* host = s_.LoaderHost;
    if (!host)
        return;
    FileDialogSpec spec;
    spec.title = kSaveFirmwareTitle;
    spec.defaultExt = kFirmwareFileExt;
    std::string path;
    if (!files_.SaveFile(spec, &path))
        return;
    const StatusCode r = BSLWriteTIFile(host, path.c_str());
    if (r < 0)
        dialogs_.ShowDialog(DumpErrorText(r), kDumpErrorTitle, DLG_WARNING);
}
