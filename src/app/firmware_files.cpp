#include "app/firmware_files.h"

#include <algorithm>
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
#include "sdi12/vorn_sdi12.h"
#include "ui/ui_dialogs.h"

namespace {

template <size_t N>
std::string Bounded(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

std::string WorkingFolder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

std::string KindName(unsigned kind) {
    return kind < static_cast<unsigned>(kKindCount) ? InstrumentKindTable.name[kind] : InstrumentKindTable.name[0];
}

// Lowest and highest byte address that the sections of a held text fill
// ("@" and five address digits, then four digits a word); false when they
// fill none.
bool DataSpan(const char* text, uint32_t* low, uint32_t* high) {
    bool any = false;
    for (const char* p = text ? text : ""; *p != '\0';) {
        if (*p != '@') {
            ++p;
            continue;
        }
        uint32_t address = 0;
        int n = 1;
        for (; n <= 5 && IsHexDigit(p[n]); ++n) address = address * 16 + HexValue(p[n]);
        p += n;
        uint32_t digits = 0;
        for (; *p != '\0' && *p != '@'; ++p) digits += IsHexDigit(*p) ? 1 : 0;
        if (digits < 2) continue;
        const uint32_t last = address + digits / 2 - 1;
        *low = any ? std::min(*low, address) : address;
        *high = any ? std::max(*high, last) : last;
        any = true;
    }
    return any;
}

// A sensor's image under an instrument's name (or none). Every instrument
// kind's flash begins below the sensors' (0x1100, 0x2100, 0x5C00 against
// 0x8000), and firmware is linked from the bottom of its part's flash. So an
// image that lies wholly in the sensors' flash, reset vector included, and
// leaves the named kind's lower flash empty was built for a sensor. An image
// of a sensor whose flash begins as low as an instrument's cannot be told by
// its layout and is left to its name.
bool SensorLayout(const BSLImage& image, uint8_t namedKind) {
    DeviceTypeRecord sensor;
    DeviceTypeRecord named;
    FillDeviceType(KIND_DIGITAL_SENSOR, 0, DEFAULT_SENSOR_TYPE, &sensor);
    FillDeviceType(namedKind, 0, 0, &named);
    if (named.kind == KIND_UNKNOWN || named.flashEraseStart >= sensor.flashEraseStart) return false;
    uint32_t low = 0;
    uint32_t high = 0;
    if (!DataSpan(image.text, &low, &high)) return false;
    const auto inSensorFlash = [&](uint32_t a) { return a >= sensor.flashEraseStart && a <= sensor.flashEraseEnd; };
    return inSensorFlash(low) && inSensorFlash(high) && inSensorFlash(image.vectors[kVectorCount - 1]);
}

// The sensor a refused image is for: the model its name gives, or the
// catalogue's name of the sensor kind when only its layout told it.
std::string SensorFirmwareName(const BSLImage& image) {
    char prefix[32] = {};
    (void)FirmwareKindPrefix(image.name, prefix);
    const uint8_t type = std::strcmp(prefix, "8RA") == 0 ? 'z' : std::strcmp(prefix, "8RB") == 0 ? 'x' : 0;
    if (type == 0) return KindName(KIND_DIGITAL_SENSOR);
    char name[kSDINameSize] = {};
    SDISensorName(type, name);
    return Bounded(name);
}

}  // namespace

FirmwareFiles::FirmwareFiles(AppState& state, MainView& view, Dialogs& dialogs, FileDialogs& files,
                             MainController& controller)
    : s_(state), view_(view), dialogs_(dialogs), files_(files), controller_(controller) {}

void FirmwareFiles::OpenFirmwareFile() {
    VornBSLHost* host = s_.LoaderHost;
    // A load during an update would free the image being sent.
    if (!host || !s_.AllowFirmwareFile || controller_.RunArmedOrRunning()) return;
    FileDialogSpec spec;
    spec.title = kOpenFirmwareTitle;
    spec.filter = kOpenFirmwareFilter;
    spec.defaultExt = kFirmwareFileExt;
    spec.initialDir = WorkingFolder();
    spec.mustExist = true;
    std::string path;
    if (!files_.OpenFile(spec, &path)) return;

    // Nothing may replace the image once a run is on its way.
    if (controller_.RunArmedOrRunning()) {
        LogFirmwareFileRefused(s_, path, "an update is on its way");
        return;
    }

    const std::string caption = controller_.Caption();
    const std::string fileName = FileNameOf(path);
    if (s_.DigitalSensorBuild) {
        // That build takes only a sensor image; any other is refused (and
        // discarded) by its name.
        const StatusCode r = SensorLoadFirmwareFile(s_, dialogs_, caption, path);
        if (r < 0) dialogs_.ShowDialog(FileErrorText(caption, fileName, r), kFileErrorTitle, DLG_ERROR);
        if (r <= 0) return;
        // The sensor's image keeps the build's names: the sensor type, the
        // communication device in the labels and the settings file after them.
        view_.SetLabel(LabelId::UserText2, Bounded(host->firmwareName));
        s_.ImageVersion = host->imageVersion;
        s_.SettingsFile = SettingsFilePath(s_.DataFolder, s_.InstrumentName);
    } else {
        BSLImage candidate;
        const StatusCode r = BSLLoadTICandidate(host, path.c_str(), &candidate);
        if (r < 0) {
            dialogs_.ShowDialog(FileErrorText(caption, fileName, r), kFileErrorTitle, DLG_ERROR);
            return;
        }
        // A digital sensor's image is never sent to an instrument, whether its
        // name or its layout tells it.
        const bool named = candidate.kind != 0;
        if (candidate.kind == KIND_DIGITAL_SENSOR || candidate.sensorModel ||
            SensorLayout(candidate, named ? candidate.kind : TargetKind)) {
            const std::string sensor = SensorFirmwareName(candidate);
            BSLDiscardImage(&candidate);
            LogFirmwareFileRefused(s_, path, "it holds " + sensor + " firmware, which this build does not update");
            dialogs_.ShowDialog(OtherDeviceFileText(caption, fileName, sensor), kFileErrorTitle, DLG_ERROR);
            return;
        }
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
        // A name without a kind keeps the version it knew; a kind without a
        // version is version 0, so "Newer Firmware" asks before any older
        // firmware goes in.
        if (named) s_.ImageVersion = host->imageVersion;
        s_.SettingsFile = SettingsFilePath(s_.DataFolder, s_.InstrumentName);
    }

    s_.FirmwareFileName = fileName;
    s_.EraseStep = 1;
    s_.UploadScale = host->imageLength ? kUploadUnits / static_cast<float>(host->imageLength) : 0.0f;
    dialogs_.Beep(BEEP_ASTERISK);
    controller_.ImageReplaced();
}

void FirmwareFiles::DumpFirmwareImage() {
    VornBSLHost* host = s_.LoaderHost;
    if (!host) return;
    FileDialogSpec spec;
    spec.title = kSaveFirmwareTitle;
    spec.defaultExt = kFirmwareFileExt;
    std::string path;
    if (!files_.SaveFile(spec, &path)) return;
    const StatusCode r = BSLWriteTIFile(host, path.c_str());
    if (r < 0) dialogs_.ShowDialog(DumpErrorText(r), kDumpErrorTitle, DLG_WARNING);
}
