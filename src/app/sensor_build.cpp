/*
 * Carries the digital-sensor build's own steps around the update. A fixed table ties each
 * sensor-type menu item to a type code. Selecting a type clears every mark, checks the matching
 * item, and refreshes InstrumentName and the userText1 label from the SDI sensor name. Start-up
 * sets the default type and the build flag and names the communication device in two labels. After
 * a failed run, the closing character is written and the borrowed port handed back. Loading a
 * firmware file keeps only an image whose kind is a digital sensor.
 */
#include "app/sensor_build.h"

#include <cstring>
#include <string>

#include "app/app_texts.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "protocol/kind_catalogue.h"
#include "protocol/solq5_protocol.h"
#include "sdi12/vorn_sdi12.h"
#include "serial/vorn_log.h"
#include "ui/ui_dialogs.h"

namespace {

// Ties one sensor-type menu item to the type code it selects.
struct TypeItem {
    MenuId item;
    uint8_t code;
};

// In the order their marks are cleared.
constexpr TypeItem kTypeItems[] = {
    {MenuId::Sensor8RA, 'z'},
    {MenuId::SensorQXRB, '}'},
    {MenuId::Sensor8RB, 'x'},
    {MenuId::SensorGorvantis, 'w'},
};

std::string SensorName(uint8_t code) {
    char name[kSDINameSize] = {};
    // The buffer starts zeroed and strnlen stops one short of its end, so a name with no NUL gives
    // at most kSDINameSize-1 characters.
    SDISensorName(code, name);
    return std::string(name, strnlen(name, sizeof name - 1));
}

std::string BaseName(const std::string& path) {
    // Both separators count, e.g. "C:\fw\s.txt" gives "s.txt". A path with neither comes back
    // whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint8_t SensorTypeOfItem(MenuId id) {
    for (const TypeItem& t : kTypeItems) {
        if (t.item == id) return t.code;
    }
    // 0 tells the caller the item is not a sensor-type item.
    return 0;
}

void SetDigitalSensorType(AppState& state, MainView& view, uint8_t code) {
    // Clearing every mark first keeps at most one checked. A code no item carries, such as the
    // default 'y', leaves none checked.
    for (const TypeItem& t : kTypeItems) view.SetMenuChecked(t.item, false);
    state.SensorTypeCode = code;
    for (const TypeItem& t : kTypeItems) {
        if (t.code == code) view.SetMenuChecked(t.item, true);
    }
    state.InstrumentName = SensorName(state.SensorTypeCode);
    view.SetLabel(LabelId::UserText1, UserText1(state.InstrumentName));
}

void SensorBuildNames(AppState& state, MainView& view) {
    SetDigitalSensorType(state, view, DEFAULT_SENSOR_TYPE);
    state.DigitalSensorBuild = 1;
}

void SensorBuildLabels(MainView& view) {
    view.SetLabel(LabelId::CommLabel, CommLabelText(kSensorPortLabelName));
    view.SetLabel(LabelId::Connect, ConnectLabelText(kSensorConnectLabelName));
}

void SensorBuildLoaderHost(AppState& state) {
    if (state.LoaderHost) state.LoaderHost->digitalSensorBuild = 1;
}

void SensorRunFailed(AppState& state) {
    if (state.InstrumentOps && state.InstrumentOps->protocol) {
        const char grave = 0x60;
        uint32_t written = 0;
        (void)VSWrite(state.InstrumentOps->protocol, &grave, 1, &written);
    }
    if (state.LoaderHost) BSLHandBack(state.LoaderHost);
}

StatusCode SensorLoadFirmwareFile(AppState& state, Dialogs& dialogs, const std::string& caption,
                                  const std::string& path) {
    if (!state.LoaderHost) return ERR_ARGUMENT;
    BSLImage candidate;
    const StatusCode r = BSLLoadTICandidate(state.LoaderHost, path.c_str(), &candidate);
    // Load failures keep their negative code and show nothing.
    if (r < 0) return r;
    // Only a sensor image: an instrument's would erase and write the sensor
    // with that instrument's ranges and address width.
    if (candidate.kind != KIND_DIGITAL_SENSOR) {
        // The kind is copied before the candidate is discarded, because the log line and the
        // dialog still need it.
        const uint8_t kind = candidate.kind;
        BSLDiscardImage(&candidate);
        LogFirmwareFileRefused(state, path,
                               kind == KIND_UNKNOWN
                                   ? std::string("its name names no digital sensor")
                                   : "it holds " + std::string(InstrumentKindTable.name[kind]) + " firmware");
        if (kind == KIND_UNKNOWN)
            dialogs.ShowDialog(FileNameErrorText(caption, BaseName(path)), kFileNameErrorTitle, DLG_ERROR);
        else
            dialogs.ShowDialog(OtherDeviceFileText(caption, BaseName(path), InstrumentKindTable.name[kind]),
                               kFileErrorTitle, DLG_ERROR);
        return 0;
    }
    // The commit comes only after the kind check, so a refused file never replaces the held image.
    BSLCommitImage(state.LoaderHost, &candidate);
    return 1;
}

void LogFirmwareFileRefused(const AppState& state, const std::string& path, const std::string& why) {
    if (state.AppLog)
        LogPrint(state.AppLog, LOG_ERROR, "VornBSL frmMain", "OpenFirmwareFile refused the firmware file %s: %s",
                 path.c_str(), why.c_str());
}
