// Fault campaign over the whole update: one fault of the simulator (silence,
// a refused command, a lost reply, a cut link) injected at the start of one
// step of the workflow, through the window's controller over a pty. Every
// case checks the first run's dialogs and both ports closed, and that the
// settings file stays whenever the instrument may have lost its settings;
// then the far end is power-cycled (or plugged in again) and a second run on
// the same simulator must finish the update:
// - fault before the reprogramming, or while the loader runs: the second run
//   ends with the settings the first run captured back in the instrument
//   (all but the serial number when it resumes from the file: the file
//   reader of kind 15 takes no "sn");
// - fault after the restart: the second run captures the instrument as it
//   is, and the first run's file survives as the ".prev" copy.
// The simulated firmware starts blank after the restart (no serial number,
// configuration or records), as after an erase, so only a restore brings the
// settings back. Each case is its own ctest test (label app_campaign); run
// the executable alone to see the whole table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/update_texts.h"
#include "app/update_workflow.h"
#include "instrument/settings/file_format.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

enum class Fault { Silence, Refused, LostReply, Cut };

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::Silence: return "silence";
        case Fault::Refused: return "refused";
        case Fault::LostReply: return "lost reply";
        case Fault::Cut: return "cut link";
    }
    return "?";
}

// Where the instrument stands after the first run.
enum class Phase {
    Intact,    // its firmware untouched (or only its loader started)
    Loader,    // its loader runs, the firmware may be gone
    Restarted  // the new firmware runs (after every success, too)
};

struct CampaignCase {
    UpdateStep step;
    Fault fault;
    Phase phase;
    StatusCode result;                // of the first run
    std::vector<std::string> titles;  // the first run's dialogs, in order
    bool secondRun = true;
};

void PrintTo(const CampaignCase& c, std::ostream* os) { *os << UpdateStepName(c.step) << " / " << FaultName(c.fault); }

std::string CaseName(const CampaignCase& c) {
    std::string out = std::string(UpdateStepName(c.step)) + "_" + FaultName(c.fault);
    for (char& ch : out)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return out;
}

std::string Name(const ::testing::TestParamInfo<CampaignCase>& info) { return CaseName(info.param); }

std::string Join(const std::vector<std::string>& titles) {
    if (titles.empty()) return "-";
    std::string out;
    for (const std::string& t : titles) out += (out.empty() ? "" : ", ") + t;
    return out;
}

// The instrument's settings as a comparable whole.
struct Os4Settings {
    std::map<std::string, std::string> values;
    std::vector<std::string> eqn, user;
    bool operator==(const Os4Settings&) const = default;
};

void PrintTo(const Os4Settings& s, std::ostream* os) {
    for (const auto& [k, v] : s.values) *os << k << "=\"" << v << "\" ";
    *os << "eqn{";
    for (const std::string& e : s.eqn) *os << e << ";";
    *os << "} user{";
    for (const std::string& u : s.user) *os << u << ";";
    *os << "}";
}

// The settings an update carries across; the clock ("sec") is set anew and
// the capture itself sets the sensor type to 0.
Os4Settings SettingsOf(UpdateRig& rig) {
    return rig.sim->locked([&] {
        Os4Settings s{{}, rig.os4->eqn, rig.os4->user};
        for (const char* key : {"sn", "config", "tadj"}) s.values[key] = rig.os4->profile.values[key];
        return s;
    });
}

// What a full update leaves: the captured values, the records in name order.
Os4Settings Restored(Os4Settings s) {
    s.eqn = {"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"};
    const auto u = sim::Os4DefaultUserTexts();
    s.user = {u[1], u[2], u[0]};
    return s;
}

// The same settings, records in any order.
Os4Settings Unordered(Os4Settings s) {
    std::sort(s.eqn.begin(), s.eqn.end());
    std::sort(s.user.begin(), s.user.end());
    return s;
}

// The new firmware boots with its settings and records gone.
void BlankAfterRestart(UpdateRig& rig) {
    rig.sim->locked([&] {
        auto restart = rig.loader->onRestart;
        std::weak_ptr<sim::Os4Instrument> weak = rig.os4;
        rig.loader->onRestart = [restart, weak](sim::Link& link, const std::string& version) {
            if (auto os4 = weak.lock()) {
                os4->eqn.clear();
                os4->user.clear();
                os4->profile.values["sn"] = "";
                os4->profile.values["config"] = "0";
                os4->profile.values["tadj"] = "0";
                os4->loggedIn = false;
            }
            restart(link, version);
        };
    });
}

bool LoaderStep(UpdateStep s) {
    return s == UpdateStep::EraseInfo || s == UpdateStep::EraseFlash || s == UpdateStep::Upload ||
           s == UpdateStep::Vectors;
}

char FrameOf(UpdateStep s) {
    switch (s) {
        case UpdateStep::EraseInfo:
        case UpdateStep::EraseFlash: return 'X';
        case UpdateStep::Upload: return 'W';
        default: return 'V';
    }
}

// The commands a refusal hits, by step (text protocol steps).
std::vector<std::string> RefusedCommands(UpdateStep s) {
    switch (s) {
        case UpdateStep::Connect: return {"login *"};
        case UpdateStep::SaveSettings: return {"get -eqn"};
        case UpdateStep::StartLoader: return {"boot*"};
        case UpdateStep::CheckFirmware: return {"post*"};
        case UpdateStep::ResetRecords: return {"reset -eqn", "reset -users"};
        case UpdateStep::Restore: return {"set -config *"};
        case UpdateStep::SetClock: return {"set -sec *"};
        case UpdateStep::EraseData: return {"yes"};
        case UpdateStep::Logout: return {"logout"};
        default: return {};
    }
}

// Runs on the program's thread at the start of the step, before its first
// exchange with the instrument.
void Inject(UpdateRig& rig, UpdateStep step, Fault fault) {
    switch (fault) {
        case Fault::Silence:
            if (LoaderStep(step)) {
                // The loader hangs: from its next frame of the step nothing is
                // executed or answered.
                rig.sim->locked([&] {
                    const char f = FrameOf(step);
                    rig.loader->config.silentFrom = sim::FrameFault{f, static_cast<int>(rig.loader->frames(f)) + 1};
                });
            } else {
                rig.sim->setSilent(true);
            }
            break;
        case Fault::Refused:
            rig.sim->locked([&] {
                if (LoaderStep(step)) {
                    const char f = FrameOf(step);
                    rig.loader->config.refuse = sim::FrameFault{f, static_cast<int>(rig.loader->frames(f)) + 1, 1000};
                }
                for (const std::string& c : RefusedCommands(step)) rig.os4->script(c, {sim::Step::body("ERROR")}, true);
                if (step == UpdateStep::Reconnect) {
                    // Every log-in of the first try; the next try gets in.
                    const auto no = sim::Step::body("ERROR");
                    rig.os4->script("login *", {no, no, no});
                }
            });
            break;
        case Fault::LostReply: rig.sim->loseReplies(1); break;
        case Fault::Cut:
            rig.sim->cut();
            // The port is gone with its adapter; a pty that takes the old
            // number belongs to somebody else.
            ::unlink(rig.objects.portPath.c_str());
            break;
    }
}

// The port the program sees: a stable name for the simulator's pty, as the
// adapter's node would be.
void PlugIn(UpdateRig& rig, const std::string& port) {
    ::unlink(port.c_str());
    ASSERT_EQ(::symlink(rig.sim->path().c_str(), port.c_str()), 0);
    rig.objects.portPath = port;
}

// A silence injected at a step lasts to its end; the steps without traffic
// of their own pass it on to the next one.
UpdateStep SilentThrough(UpdateStep s) {
    if (s == UpdateStep::CheckDevice) return UpdateStep::SaveSettings;
    if (s == UpdateStep::RestartWait) return UpdateStep::Reconnect;
    return s;
}

// Power off and on again, the cable plugged back in: every fault ends, the
// instrument keeps what the first run left in it.
void PowerCycle(UpdateRig& rig) {
    rig.sim->setSilent(false);
    rig.sim->loseReplies(0);
    rig.sim->locked([&] {
        rig.os4->clearScripts();
        rig.loader->clearFaults();
    });
    if (rig.sim->isCut()) {
        ASSERT_TRUE(rig.sim->replug());
        PlugIn(rig, rig.objects.portPath);
    }
    // The simulator's clock stood still while the link was cut; a restart
    // due in that time happens now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

struct Row {
    std::string step, fault, dialogs, result, reached, kept, second;
};

class FaultCampaign : public ::testing::TestWithParam<CampaignCase> {
protected:
    static std::vector<Row>& Rows() {
        static std::vector<Row> rows;
        return rows;
    }
    static void TearDownTestSuite() {
        std::printf("\n%-14s %-10s %-58s %-6s %-14s %-5s %s\n", "step", "fault", "dialogs", "result", "ended at",
                    "file", "second run");
        for (const Row& r : Rows())
            std::printf("%-14s %-10s %-58s %-6s %-14s %-5s %s\n", r.step.c_str(), r.fault.c_str(), r.dialogs.c_str(),
                        r.result.c_str(), r.reached.c_str(), r.kept.c_str(), r.second.c_str());
        std::fflush(stdout);
    }
};

TEST_P(FaultCampaign, EndsWithItsDialogAndASecondRunFinishes) {
    const CampaignCase& c = GetParam();
    UpdateRig rig;
    rig.UseOs4();
    PlugIn(rig, rig.home.Root() + "/usb0");  // short: port names hold 24 characters
    BlankAfterRestart(rig);
    const Os4Settings before = SettingsOf(rig);
    rig.Start();
    ASSERT_EQ(rig.state.CommPort, rig.objects.portPath);

    bool injected = false;
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == c.step && !injected) {
            injected = true;
            Inject(rig, s, c.fault);
        } else if (injected && c.fault == Fault::Silence && s > SilentThrough(c.step)) {
            rig.sim->setSilent(false);
        }
    };
    for (const std::string& t : c.titles) rig.dialogs.ExpectDialog(t);

    // First run.
    const StatusCode first = rig.Update();
    rig.Workflow().onStep = nullptr;
    const std::vector<std::string> titles = rig.Titles();
    const bool kept = rig.SettingsFileExists();
    const bool restored = rig.Workflow().RestoreRan() && rig.Workflow().RestoreResult() >= 0;
    EXPECT_TRUE(injected) << "the step was never reached";
    EXPECT_EQ(first, c.result);
    EXPECT_EQ(titles, c.titles);
    EXPECT_TRUE(rig.PortsClosed()) << "after the first run";
    const UpdateStep reached = rig.Workflow().LastStep();
    if (first >= 0) {
        // Reported as updated: it is.
        EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
        if (restored) {
            EXPECT_EQ(SettingsOf(rig), Restored(before));
        }
    }
    // From the first erase until a restore went through, the file may be
    // the only copy of the settings.
    const bool mayHaveLost = c.step >= UpdateStep::EraseInfo && !restored;
    if (mayHaveLost) {
        EXPECT_TRUE(kept) << "the instrument may have lost its settings, and their file is gone";
        if (c.phase == Phase::Restarted) {
            EXPECT_FALSE(titles.empty()) << "the settings were not restored, and no dialog said so";
        }
    }

    if (!c.secondRun) {
        Rows().push_back({UpdateStepName(c.step), FaultName(c.fault), Join(titles), std::to_string(first),
                          UpdateStepName(reached), kept ? "kept" : "gone", "not run"});
        return;
    }
    // Second run on the same simulator, after a power cycle.
    PowerCycle(rig);
    if (HasFatalFailure()) return;
    const Os4Settings asItIs = SettingsOf(rig);
    rig.dialogs.shown.clear();
    // New firmware that came up blank cannot say who it is, and one that
    // reports values other than its kept file holds must not lose them
    // unasked: the first run's file is asked about before anything of it
    // goes over the unit's.
    auto differs = [&] {
        for (const auto& [key, value] : asItIs.values)
            if (!value.empty() && !before.values.at(key).empty() && value != before.values.at(key)) return true;
        const Os4Settings now = Unordered(asItIs), then = Unordered(before);
        return (!now.eqn.empty() && !then.eqn.empty() && now.eqn != then.eqn) ||
               (!now.user.empty() && !then.user.empty() && now.user != then.user);
    };
    const bool asked = c.phase == Phase::Restarted && kept && (asItIs.values.at("sn").empty() || differs());
    if (asked) rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    const StatusCode second = rig.Update();
    const auto& st = rig.view.statuses;
    const bool resumed = std::find(st.begin(), st.end(), SavingSettingsStatus("Ostrale 4")) == st.end();
    EXPECT_EQ(second, 1);
    EXPECT_EQ(rig.Titles(), asked ? std::vector<std::string>{kEarlierSettingsTitle} : std::vector<std::string>{})
        << "second run: " << Join(rig.Titles());
    EXPECT_TRUE(rig.PortsClosed()) << "after the second run";
    EXPECT_EQ(rig.FlashMismatches(ReadFile(updatetest::StandInFile())), 0u);
    EXPECT_FALSE(rig.SettingsFileExists()) << "a success deletes the file";
    const std::string prev = rig.SettingsFile() + kPreviousSuffix;
    EXPECT_FALSE(FileExists(prev)) << "and its earlier copy";
    if (c.phase == Phase::Restarted) {
        EXPECT_FALSE(resumed) << "the new firmware answers: the second run captures it";
        // The first run's file holds the unit's settings from before its
        // erase: every value it holds comes back over what the new firmware
        // reports; only what the file lacks stays as the second run read it.
        Os4Settings expected = asItIs;
        if (kept) {
            for (auto& [key, value] : expected.values)
                if (!before.values.at(key).empty()) value = before.values.at(key);
            const Os4Settings good = Restored(before);
            if (!good.eqn.empty()) expected.eqn = good.eqn;
            if (!good.user.empty()) expected.user = good.user;
        }
        EXPECT_EQ(Unordered(SettingsOf(rig)), Unordered(expected));
        if (restored) {
            EXPECT_EQ(SettingsOf(rig), Restored(before));
        }
    } else {
        if (c.phase == Phase::Loader) {
            EXPECT_TRUE(resumed) << "only the loader answers: the second run resumes from the file";
        }
        // The settings of the first capture are back in the instrument, from
        // memory or from the file alike.
        EXPECT_EQ(SettingsOf(rig), Restored(before));
    }

    Rows().push_back(
        {UpdateStepName(c.step), FaultName(c.fault), Join(titles), std::to_string(first), UpdateStepName(reached),
         kept ? "kept" : "gone",
         std::to_string(second) + (resumed ? " resumed" : " captured") + (FileExists(prev) ? ", .prev kept" : "")});
}

using S = UpdateStep;
using F = Fault;
using P = Phase;

const std::string kConn = kConnectionErrorTitle, kSet = kSettingsErrorTitle, kLdr = kFirmwareLoaderTitle,
                  kInfo = kInfoEraseTitle, kErase = kFirmwareEraseTitle, kUp = kFirmwareUploadTitle,
                  kFw = kFirmwareErrorTitle, kReset = kResetRecordsTitle, kData = kDataEraseTitle;

const CampaignCase kCases[] = {
    {S::Connect, F::Silence, P::Intact, ERR_NOT_LISTENING, {kConn}},
    {S::Connect, F::Refused, P::Intact, ERR_NOT_LISTENING, {kConn}},
    {S::Connect, F::LostReply, P::Restarted, 1, {}},
    {S::Connect, F::Cut, P::Intact, ERR_NOT_LISTENING, {kConn}},
    {S::CheckDevice, F::Silence, P::Intact, ERR_NO_ANSWER, {kSet}},
    {S::CheckDevice, F::LostReply, P::Restarted, 1, {}},
    {S::CheckDevice, F::Cut, P::Intact, ERR_NO_ANSWER, {kSet}},
    {S::SaveSettings, F::Silence, P::Intact, ERR_NO_ANSWER, {kSet}},
    // A refused record count: how many there are is unknown, so nothing is
    // erased.
    {S::SaveSettings, F::Refused, P::Intact, ERR_PARTIAL, {kSet}},
    {S::SaveSettings, F::LostReply, P::Restarted, 1, {}},
    {S::SaveSettings, F::Cut, P::Intact, ERR_NO_ANSWER, {kSet}},
    // "boot" was taken, its answer lost: the loader waits with the firmware intact.
    {S::StartLoader, F::Silence, P::Intact, ERR_NO_LOADER, {kLdr}},
    {S::StartLoader, F::Refused, P::Intact, ERR_LOADER_CONNECT, {kLdr}},
    {S::StartLoader, F::LostReply, P::Restarted, 1, {}},
    {S::StartLoader, F::Cut, P::Intact, ERR_LOADER_CONNECT, {kLdr}},
    {S::EraseInfo, F::Silence, P::Loader, ERR_NO_ANSWER, {kInfo}},
    {S::EraseInfo, F::Refused, P::Loader, ERR_FAILED, {kInfo}},
    {S::EraseInfo, F::LostReply, P::Restarted, 1, {}},
    {S::EraseInfo, F::Cut, P::Loader, ERR_NO_ANSWER, {kInfo}},
    {S::EraseFlash, F::Silence, P::Loader, ERR_NO_ANSWER, {kErase}},
    {S::EraseFlash, F::Refused, P::Loader, ERR_FAILED, {kErase}},
    {S::EraseFlash, F::LostReply, P::Restarted, 1, {}},
    {S::EraseFlash, F::Cut, P::Loader, ERR_NO_ANSWER, {kErase}},
    {S::Upload, F::Silence, P::Loader, ERR_NO_ANSWER, {kUp}},
    {S::Upload, F::Refused, P::Loader, ERR_FAILED, {kUp}},
    {S::Upload, F::LostReply, P::Restarted, 1, {}},
    {S::Upload, F::Cut, P::Loader, ERR_NO_ANSWER, {kUp}},
    {S::Vectors, F::Silence, P::Loader, ERR_NO_ANSWER, {kUp}},
    {S::Vectors, F::Refused, P::Loader, ERR_FAILED, {kUp}},
    // The vectors were written and the instrument restarted; only the answer was lost.
    {S::Vectors, F::LostReply, P::Restarted, ERR_NO_ANSWER, {kUp}},
    {S::Vectors, F::Cut, P::Loader, ERR_NO_ANSWER, {kUp}},
    {S::RestartWait, F::Silence, P::Restarted, ERR_NOT_LISTENING, {kConn}},
    {S::RestartWait, F::LostReply, P::Restarted, 1, {}},
    {S::RestartWait, F::Cut, P::Restarted, ERR_NOT_PRESENT, {kConn}},
    {S::Reconnect, F::Silence, P::Restarted, ERR_NOT_LISTENING, {kConn}},
    // The first try's log-ins refused, the second try gets in.
    {S::Reconnect, F::Refused, P::Restarted, 1, {}},
    {S::Reconnect, F::LostReply, P::Restarted, 1, {}},
    {S::Reconnect, F::Cut, P::Restarted, ERR_NOT_PRESENT, {kConn}},
    {S::CheckFirmware, F::Silence, P::Restarted, ERR_NO_ANSWER, {kFw}},
    {S::CheckFirmware, F::Refused, P::Restarted, ERR_REFUSED, {kFw}},
    {S::CheckFirmware, F::LostReply, P::Restarted, 1, {}},
    {S::CheckFirmware, F::Cut, P::Restarted, ERR_NO_ANSWER, {kFw}},
    // The silences of the resets (3 x 2 s, 3 x 8 s) and of the clock (3 x 10 s)
    // leave room for one run only; the update ends in both.
    {S::ResetRecords, F::Silence, P::Restarted, 1, {kReset, kReset}, false},
    {S::ResetRecords, F::Refused, P::Restarted, 1, {kReset, kReset}},
    {S::ResetRecords, F::LostReply, P::Restarted, 1, {}},
    {S::ResetRecords, F::Cut, P::Restarted, ERR_NO_ANSWER, {kReset, kReset, kSet, kData}},
    {S::Restore, F::Silence, P::Restarted, 1, {kSet}},
    {S::Restore, F::Refused, P::Restarted, 1, {kSet}},
    {S::Restore, F::LostReply, P::Restarted, 1, {}},
    {S::Restore, F::Cut, P::Restarted, ERR_NO_ANSWER, {kSet, kData}},
    {S::SetClock, F::Silence, P::Restarted, 1, {}, false},
    {S::SetClock, F::Refused, P::Restarted, 1, {}},
    {S::SetClock, F::LostReply, P::Restarted, 1, {}},
    {S::SetClock, F::Cut, P::Restarted, ERR_NO_ANSWER, {kData}},
    // No silence here: the erase waits 3 x 15 s for an answer and then ends
    // as the cut link does.
    {S::EraseData, F::Refused, P::Restarted, ERR_REFUSED, {kData}},
    {S::EraseData, F::LostReply, P::Restarted, 1, {}},
    {S::EraseData, F::Cut, P::Restarted, ERR_NO_ANSWER, {kData}},
    {S::Logout, F::Silence, P::Restarted, 1, {}},
    {S::Logout, F::Refused, P::Restarted, 1, {}},
    {S::Logout, F::LostReply, P::Restarted, 1, {}},
    {S::Logout, F::Cut, P::Restarted, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Steps, FaultCampaign, ::testing::ValuesIn(kCases), Name);

}  // namespace
