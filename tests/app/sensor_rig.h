// The digital-sensor build headless: the sensor workflow with the window's
// fakes, the real instrument operations and loader host (holding the sensor
// stand-in image) on a simulated communication device and sensor over a
// pty, a real log, and a run that prepares and ends the update as the
// window's run does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/sensor_build.h"
#include "app/sensor_workflow.h"
#include "app_fakes.h"
#include "app_fixture.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "rig_common.h"
#include "sdi12/vorn_sdi12.h"
#include "sim/sim_core.h"
#include "sim/sim_qcd.h"

namespace sensortest {

using rigtest::DecodeTIText;
using rigtest::TraceView;

// The repository's sensor stand-in.
inline std::string SensorStandInFile() { return rigtest::FirmwareFile("8RA 2-50.txt"); }

// The switch characters among the commands the device received, in order.
inline std::string Switches(const std::vector<std::string>& commands) {
    std::string out;
    for (const std::string& c : commands) {
        if (c == "[" || c == "]" || c == "`") out += c;
    }
    return out;
}

inline bool Has(const std::vector<std::string>& commands, const std::string& command) {
    for (const std::string& c : commands) {
        if (c == command) return true;
    }
    return false;
}

class SensorRig {
public:
    explicit SensorRig(sim::Profile device = sim::QcdProfile())
        : qcd(std::make_shared<sim::CommDevice>(std::move(device))), sim(qcd) {
        logPath = home.Root() + "/sensor.errors.txt";
        log = std::make_unique<VornLog>(logPath.c_str(), LOG_TRAFFIC, 0);
        StartProgram();
        state.CommPort = sim.path();
        std::snprintf(state.PortTable[0].portName, sizeof state.PortTable[0].portName, "%s", sim.path().c_str());
        std::snprintf(state.PortTable[0].displayName, sizeof state.PortTable[0].displayName, "QCD on pty");
        state.SelectedPortIndex = 0;
        state.DataFolder = home.Root();
        state.AppLog = log.get();
    }
    ~SensorRig() {
        EXPECT_TRUE(dialogs.expected.empty()) << "expected dialog not shown: " << dialogs.expected.front().title;
        if (ops) VPDisconnect(ops.get(), 0);
    }

    // The program's start: new objects (nothing held from an earlier run),
    // the stand-in image, the default type and the labels.
    void StartProgram() {
        if (ops) VPDisconnect(ops.get(), 0);
        ops = std::make_unique<Vorn_protocol>(log.get());
        host = std::make_unique<VornBSLHost>(log.get());
        state.InstrumentOps = ops.get();
        state.LoaderHost = host.get();
        SensorBuildNames(state, view);
        SensorBuildLoaderHost(state);
        ASSERT_EQ(BSLLoadTIFile(host.get(), SensorStandInFile().c_str()), 1);
        ASSERT_EQ(host->imageKind, KIND_DIGITAL_SENSOR);
        view.caption = WindowCaption(state.InstrumentName);
        state.ImageVersion = host->imageVersion;
        state.EraseStep = 1;
        state.UploadScale = kUploadUnitsForTest / static_cast<float>(host->imageLength);
        host->progress = &SensorRig::Progress;
        host->progressContext = this;
    }

    // One update as the window's run makes it: the run's preparation, the
    // workflow, then the failure clean-up or the settings file's deletion.
    StatusCode Run() {
        state.ContinueUpdate = 1;
        view.SetProgress(0);
        view.trace.clear();
        view.statuses.clear();
        state.SettingsFile = SettingsFile();
        VPForgetInstrument(ops.get());
        state.ConnectedDevice = DeviceTypeRecord{};
        state.SettingsNotSaved = 0;
        sim.clearLog();
        const StatusCode r = workflow.UpdateDigitalSensor();
        if (r < 0) {
            SensorRunFailed(state);
            VPDisconnect(ops.get(), 0);
        } else if (!workflow.RestoreFailed()) {
            std::filesystem::remove(state.SettingsFile);
        }
        return r;
    }

    std::string SettingsFile() const { return state.DataFolder + "/" + state.InstrumentName + ".settings.txt"; }
    std::vector<std::string> Commands() const { return sim.commands(); }
    template <class F>
    auto Device(F&& f) {
        return sim.locked([&] { return f(*qcd); });
    }
    sim::SimSensor& Sensor() { return qcd->sensor(); }  // only inside Device()
    std::string LogText() const { return ReadFile(logPath); }

    // Both owners have let go of the port.
    void ExpectPortReleased() {
        EXPECT_EQ(ops->protocol->handle, kClosedPort);
        EXPECT_EQ(host->handle, kClosedPort);
        EXPECT_EQ(host->attached, 0);
    }

    static constexpr float kUploadUnitsForTest = 35328.0f;

    TempHome home;
    std::shared_ptr<sim::CommDevice> qcd;
    sim::Sim sim;
    std::string logPath;
    std::unique_ptr<VornLog> log;
    std::unique_ptr<Vorn_protocol> ops;
    std::unique_ptr<VornBSLHost> host;
    AppState state;
    TraceView view;
    ScriptedDialogs dialogs;
    FakePump pump;
    SensorWorkflow workflow{state, view, dialogs, pump};

private:
    // The window's progress rule: 'X' steps the bar, 'W' advances the
    // upload position.
    static uint8_t Progress(void* context, uint32_t, uint32_t, uint32_t, char kind) {
        auto* rig = static_cast<SensorRig*>(context);
        if (kind == 'X') {
            rig->view.StepProgress(rig->state.EraseStep);
        } else if (kind == 'W') {
            rig->state.UploadPos = rig->state.UploadPos + rig->state.UploadScale;
            rig->view.SetProgress(static_cast<int>(rig->state.UploadPos + 0.5f));
        }
        return rig->state.ContinueUpdate;
    }
};

}  // namespace sensortest
