// The digital-sensor build's window logic headless: the controller with the
// run control, the real objects with the built-in sensor image, and the
// simulated communication device and sensor on a pty as the only port.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/main_controller.h"
#include "app/real_objects.h"
#include "app/sensor_rig.h"
#include "app/update_run.h"
#include "instrument/vorn_instrument.h"
#include "sim/sim_qcd.h"

namespace sensortest {

// The real objects with the pty as the only port.
struct PtyObjects : RealAppObjects {
    std::string path;
    StatusCode ListPorts(VornSerial*, CommPortEntry* table, uint32_t* count, char) override {
        if (*count == 0) return 0;
        std::snprintf(table[0].portName, sizeof table[0].portName, "%s", path.c_str());
        std::snprintf(table[0].displayName, sizeof table[0].displayName, "QCD on pty");
        *count = 1;
        return 1;
    }
};

class SensorProgram {
public:
    // `options`: the command line after the program's name ("-factory").
    explicit SensorProgram(sim::Profile device, std::vector<std::string> options = {})
        : qcd(std::make_shared<sim::CommDevice>(std::move(device))), sim(qcd) {
        objects.path = sim.path();
        AppEnvironment env;
        env.args = {"/opt/vornbsl/vornbsl-sdi"};
        env.args.insert(env.args.end(), options.begin(), options.end());
        env.configHome = home.Config();
        env.dataHome = home.Data();
        env.programFolder = home.Program();
        controller = std::make_unique<MainController>(state, view, dialogs, timers, pump, objects, env);
        run = std::make_unique<UpdateRunControl>(state, view, dialogs, pump, *controller);
        controller->SetUpdateRun(run.get());
        controller->FormShow();
    }
    ~SensorProgram() {
        if (state.InstrumentOps) VPDisconnect(state.InstrumentOps, 0);
    }
    StatusCode Update() {
        sim.clearLog();
        controller->btnStartClick();
        EXPECT_TRUE(timers.Enabled(TimerId::Start));
        controller->OnTimer(TimerId::Start);
        return run->LastResult();
    }
    std::string SettingsFile() const { return state.DataFolder + "/" + state.InstrumentName + ".settings.txt"; }

    TempHome home;
    std::shared_ptr<sim::CommDevice> qcd;
    sim::Sim sim;
    AppState state;
    sensortest::TraceView view;
    ScriptedDialogs dialogs;
    FakeTimers timers;
    FakePump pump;
    PtyObjects objects;
    std::unique_ptr<MainController> controller;
    std::unique_ptr<UpdateRunControl> run;
};

}  // namespace sensortest
