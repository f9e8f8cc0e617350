// The whole program headless over the simulator: the controller with the
// run control and the firmware-file commands, the real instrument
// operations and loader host, a real log in a temporary home, fakes for the
// window (dialogs scripted by title, file dialogs scripted by path), and a
// simulated instrument with its loader on a pty offered as the only port.
//
//   UpdateRig rig;
//   rig.UseOs4();                       // OS4 2.02 firmware with its loader
//   rig.Start({"-rep"});                // the window is shown
//   rig.dialogs.ExpectBox("Newer Firmware", ID_CANCEL);
//   EXPECT_EQ(rig.Update(), ERR_CANCELLED);  // Start, then the timer fires
//   rig.Workflow().onStep = [&](UpdateStep s) { ... inject a fault ... };
//
// A fault campaign builds its table on this: each case configures the far
// end (rig.os4 / rig.loader / rig.sim) or hooks a step, runs Update(), and
// checks the dialog titles (rig.dialogs.shown), PortsClosed() and
// SettingsFileExists(); a second Update() on the same rig resumes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/firmware_files.h"
#include "app/main_controller.h"
#include "app/real_objects.h"
#include "app/update_run.h"
#include "app/update_texts.h"
#include "app_fakes.h"
#include "app_fixture.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "rig_common.h"
#include "sim/sim_core.h"
#include "sim/sim_kinds.h"
#include "sim/sim_loader.h"
#include "sim/sim_os4.h"

namespace updatetest {

using rigtest::DecodeTIText;
using rigtest::TraceView;

// The repository's stand-in for the built-in image.
inline std::string StandInFile() { return rigtest::FirmwareFile("OS4 2-02.txt"); }

// A small TI-TXT image below the loader's window (16-bit addresses), with
// its vectors, all leading to its first word.
inline std::string SmallImage(uint32_t address = 0x3000, size_t bytes = 1500) {
    char line[16];
    std::string t;
    std::snprintf(line, sizeof line, "@%04X\n", address);
    t += line;
    for (size_t i = 0; i < bytes; ++i) {
        std::snprintf(line, sizeof line, "%02X%c", static_cast<unsigned>((i * 7 + 3) & 0xFF),
                      (i % 16 == 15) ? '\n' : ' ');
        t += line;
    }
    t += "\n@FFE0\n";
    for (int i = 0; i < 32; ++i) {
        std::snprintf(line, sizeof line, "%02X%c", (i % 2) ? (address >> 8) & 0xFF : address & 0xFF,
                      (i % 16 == 15) ? '\n' : ' ');
        t += line;
    }
    t += "q\n";
    return t;
}

// A pump whose hook runs at every call, as nested handlers would.
struct HookPump : Pump {
    int processed = 0;
    bool waitCursor = false;
    std::function<void()> each;
    void ProcessMessages() override {
        ++processed;
        if (each) {
            auto f = each;  // the hook may replace itself
            f();
        }
    }
    void SetWaitCursor(bool busy) override { waitCursor = busy; }
};

// File dialogs answered from a queue of paths ("" cancels); a dialog that
// nobody expected fails the test.
struct ScriptedFiles : FileDialogs {
    std::deque<std::string> opens, saves;
    std::vector<FileDialogSpec> openSpecs, saveSpecs;
    static bool Take(std::deque<std::string>& q, std::string* path, const char* what) {
        if (q.empty()) {
            ADD_FAILURE() << "unexpected " << what << " dialog";
            return false;
        }
        const std::string p = q.front();
        q.pop_front();
        if (p.empty()) return false;
        *path = p;
        return true;
    }
    bool OpenFile(const FileDialogSpec& spec, std::string* path) override {
        openSpecs.push_back(spec);
        return Take(opens, path, "open");
    }
    bool SaveFile(const FileDialogSpec& spec, std::string* path) override {
        saveSpecs.push_back(spec);
        return Take(saves, path, "save");
    }
};

// The real lower objects with the simulator's pty as the only port.
struct SimObjects : RealAppObjects {
    std::string portPath;  // empty: no port at all
    std::string display = "Simulated Port";
    StatusCode ListPorts(VornSerial*, CommPortEntry* table, uint32_t* count, char) override {
        if (portPath.empty() || *count == 0) {
            *count = 0;
            return 0;
        }
        std::snprintf(table[0].portName, sizeof table[0].portName, "%s", portPath.c_str());
        std::snprintf(table[0].displayName, sizeof table[0].displayName, "%s", display.c_str());
        table[0].portNumber = 0;
        *count = 1;
        return 1;
    }
};

class UpdateRig {
public:
    UpdateRig() {
        controller = std::make_unique<MainController>(state, view, dialogs, timers, pump, objects, Environment({}));
        view.onClose = [this] { controller->FormClose(); };
    }
    ~UpdateRig() {
        // Ports first: the log the objects write to goes with the controller.
        if (state.LoaderHost) BSLDisconnect(state.LoaderHost);
        if (state.InstrumentOps) VPDisconnect(state.InstrumentOps, 0);
        EXPECT_TRUE(dialogs.expected.empty()) << "expected dialog not shown: " << dialogs.expected.front().title;
    }

    // The build's instrument: OS4 2.02 firmware, its loader behind "boot".
    void UseOs4(const std::string& version = "OS4 2.02") {
        os4 = std::make_shared<sim::Os4Instrument>();
        os4->profile.version = version;
        loader = std::make_shared<sim::LoaderFarEnd>(sim::LoaderConfig{});
        sim::AttachLoader(os4, loader);
        UseFarEnd(os4, 9600);
    }
    // An interrupted update: the OS4's firmware is gone and its loader
    // waits at 57600; after the vectors it restarts into the OS4.
    void UseWaitingLoader() {
        os4 = std::make_shared<sim::Os4Instrument>();
        os4->eqn.clear();
        os4->user.clear();
        os4->profile.values["sn"] = "";
        os4->profile.values["config"] = "0";
        os4->profile.values["tadj"] = "0";
        sim::LoaderConfig c;
        c.start = sim::LoaderState::Waiting;
        loader = std::make_shared<sim::LoaderFarEnd>(c);
        sim::AttachLoader(os4, loader);
        UseFarEnd(loader, c.loaderBaud);
    }
    // Another kind, with a loader of the given figures behind it.
    void UseKind(sim::Profile profile, sim::LoaderConfig config) {
        kind = std::make_shared<sim::KindInstrument>(std::move(profile));
        loader = std::make_shared<sim::LoaderFarEnd>(std::move(config));
        sim::AttachLoader(kind, loader);
        UseFarEnd(kind, 9600);
    }
    void UseFarEnd(std::shared_ptr<sim::FarEnd> far, uint32_t baud) {
        sim = std::make_unique<sim::Sim>(std::move(far), baud);
        ASSERT_TRUE(sim->ok());
        objects.portPath = sim->path();
        if (controller->Shown()) controller->cbCommPortDropDown();  // the port list follows
    }

    void Start(std::vector<std::string> args = {}, bool verbose = true) {
        if (verbose) home.WritePrefs("VerboseLog=1\n");
        controller = std::make_unique<MainController>(state, view, dialogs, timers, pump, objects, Environment(args));
        view.onClose = [this] { controller->FormClose(); };
        run = std::make_unique<UpdateRunControl>(state, view, dialogs, pump, *controller);
        fileCommands = std::make_unique<FirmwareFiles>(state, view, dialogs, files, *controller);
        controller->SetUpdateRun(run.get());
        controller->SetFirmwareFileCommands(fileCommands.get());
        controller->FormShow();
    }

    // Start, then the start timer fires: one whole run.
    StatusCode Update() {
        view.trace.clear();
        view.statuses.clear();
        if (startFromMenu)
            controller->OnMenu(MenuId::UpdateFirmware);
        else
            controller->btnStartClick();
        if (!timers.Enabled(TimerId::Start)) {
            ADD_FAILURE() << "Start did not arm the run";
            return ERR_FAILED;
        }
        controller->OnTimer(TimerId::Start);
        return run->LastResult();
    }

    // One run cut off after its erase: the instrument does not answer at the
    // restart, and the run ends with its "Connection Error".
    StatusCode UpdateSilentAtTheRestart() {
        Workflow().onStep = [this](UpdateStep s) {
            if (s == UpdateStep::Reconnect) sim->setSilent(true);
        };
        dialogs.ExpectDialog(kConnectionErrorTitle);
        const StatusCode r = Update();
        Workflow().onStep = nullptr;
        sim->setSilent(false);
        return r;
    }

    UpdateWorkflow& Workflow() { return run->Workflow(); }
    std::string SettingsFile() const { return home.DataFolder() + "/" + state.InstrumentName + ".settings.txt"; }
    bool SettingsFileExists() const { return std::filesystem::is_regular_file(SettingsFile()); }
    std::string LogText() const { return ReadFile(home.LogFile()); }
    bool PortsClosed() const {
        return state.InstrumentOps->protocol->handle == kClosedPort && state.LoaderHost->handle == kClosedPort &&
               state.LoaderHost->attached == 0;
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (const ShownDialog& d : dialogs.shown) out.push_back(d.title);
        return out;
    }
    std::string FileIn(const std::string& name) const { return home.Root() + "/" + name; }
    // Writes a firmware file and opens it through File > Open Firmware File.
    void OpenFirmware(const std::string& name, const std::string& text) {
        std::ofstream(FileIn(name), std::ios::binary) << text;
        files.opens.push_back(FileIn(name));
        controller->OnMenu(MenuId::OpenFirmwareFile);
    }
    // Every byte of the TI-TXT text (vectors included) is in the simulated flash.
    size_t FlashMismatches(const std::string& tiText) const {
        const auto bytes = DecodeTIText(tiText);
        size_t bad = 0;
        sim->locked([&] {
            for (const auto& [address, value] : bytes) bad += loader->flash[address] != value;
        });
        return bytes.empty() ? 1 : bad;
    }

    bool startFromMenu = false;  // File > Update Firmware in place of Start
    TempHome home;
    AppState state;
    TraceView view;
    ScriptedDialogs dialogs;
    ScriptedFiles files;
    FakeTimers timers;
    HookPump pump;
    SimObjects objects;
    std::unique_ptr<MainController> controller;
    std::unique_ptr<UpdateRunControl> run;
    std::unique_ptr<FirmwareFiles> fileCommands;

    std::shared_ptr<sim::Os4Instrument> os4;
    std::shared_ptr<sim::KindInstrument> kind;
    std::shared_ptr<sim::LoaderFarEnd> loader;
    std::unique_ptr<sim::Sim> sim;

private:
    AppEnvironment Environment(std::vector<std::string> args) const { return EnvironmentIn(home, args, "1.11.0.47"); }
};

}  // namespace updatetest
