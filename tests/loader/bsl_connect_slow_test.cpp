// Loader connection against the simulated instrument (the loader's pauses
// make each connect take seconds), the full-size update end to end, and the
// faults that end a step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader_rig.h"
#include "sim/sim_instrument.h"
#include "sim/sim_instrument_profiles.h"

using loadertest::LoaderRig;
using loadertest::ProgressCall;
using loadertest::Slurp;

namespace {

// The port is free again: another record can open it.
void ExpectPortReleased(VornBSLHost& host, const std::string& path) {
    EXPECT_EQ(host.attached, 0);
    EXPECT_EQ(host.handle, kClosedPort);
    VornSerial other;
    EXPECT_EQ(VSOpen(&other, path.c_str(), 9600), 1);
    VSClose(&other);
}

struct ConnectCase {
    const char* what;
    sim::LoaderState start;
    bool bootRefused, noLoader;
    uint32_t tries;
    StatusCode result;
    size_t boots;  // "boot" requests the firmware heard
};

void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.what; }

class BSLConnectStart : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(BSLConnectStart, Result) {
    const ConnectCase& c = GetParam();
    sim::LoaderConfig config;
    config.start = c.start;
    config.bootRefused = c.bootRefused;
    config.noLoader = c.noLoader;
    LoaderRig rig(config);
    EXPECT_EQ(BSLConnect(&rig.host, rig.s.path().c_str(), 57600, 1, c.tries), c.result);
    EXPECT_EQ(rig.s.countPrefix("boot "), c.boots);
    if (c.result > 0) {
        EXPECT_EQ(rig.host.attached, 1);
        EXPECT_EQ(rig.host.loaderVersion, 14u);
        EXPECT_EQ(rig.host.tries, 3u);
        EXPECT_EQ(rig.s.programBaud(), 57600u);
        EXPECT_EQ(rig.s.count("g.0095"), 1u);
        EXPECT_EQ(BSLDisconnect(&rig.host), 1);
    } else {
        // A failed connect closes its port.
        EXPECT_EQ(rig.s.count("g.0095"), 0u);
    }
    ExpectPortReleased(rig.host, rig.s.path());
}

INSTANTIATE_TEST_SUITE_P(
    Starts, BSLConnectStart,
    ::testing::Values(ConnectCase{"firmware running", sim::LoaderState::Firmware, false, false, 3, 14, 1},
                      // Silent to "boot" at 9600; found at the loader's rate, '?' goes on with 'g'.
                      ConnectCase{"loader already connected", sim::LoaderState::Connected, false, false, 3, 14, 0},
                      // Left waiting by a cut update: reached through '$' and "P" in the same attempt.
                      ConnectCase{"loader waiting", sim::LoaderState::Waiting, false, false, 3, 14, 0},
                      ConnectCase{"boot refused", sim::LoaderState::Firmware, true, false, 3, ERR_LOADER_CONNECT, 3},
                      ConnectCase{"no loader", sim::LoaderState::Firmware, false, true, 3, ERR_NO_LOADER, 1},
                      // tries 0 is clamped to 3, never a success without traffic.
                      ConnectCase{"tries 0", sim::LoaderState::Firmware, true, false, 0, ERR_LOADER_CONNECT, 3}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

TEST(BSLConnect, GuardWordIsASettingAndNeverLogged) {
    loadertest::TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_TRAFFIC, 1);
    EXPECT_STREQ(BSLGuardWord(), "KRVQ");
    for (const char* bad : {"abcd", "ABC", "ABCDE", "AB1D", ""}) EXPECT_EQ(BSLSetGuardWord(bad), ERR_VALUE) << bad;
    EXPECT_EQ(BSLSetGuardWord(nullptr), ERR_VALUE);
    ASSERT_EQ(BSLSetGuardWord("MQTZ"), 1);
    {
        // The firmware still expects the default: refused.
        LoaderRig rig({}, &log);
        EXPECT_EQ(BSLConnect(&rig.host, rig.s.path().c_str(), 57600, 1, 1), ERR_LOADER_CONNECT);
        EXPECT_EQ(rig.s.count("boot MQTZ"), 1u);
    }
    {
        sim::LoaderConfig c;
        c.guard = "MQTZ";
        LoaderRig rig(c, &log);
        EXPECT_EQ(BSLConnect(&rig.host, rig.s.path().c_str(), 57600, 1, 3), 14);
    }
    ASSERT_EQ(BSLSetGuardWord("KRVQ"), 1);
    const std::string text = Slurp(dir.file("log.txt"));
    EXPECT_NE(text.find("BSLConnect connected to device running VornBSL version 14"), std::string::npos);
    EXPECT_EQ(text.find("MQTZ"), std::string::npos);
    EXPECT_EQ(text.find("KRVQ"), std::string::npos);
}

// 'g' answered "ERROR" on every attempt: no version, a failed connect.
TEST(BSLConnect, VersionRequestAnsweredErrorEveryTime) {
    sim::LoaderConfig c;
    c.error = {'g', 1, 3};
    LoaderRig rig(c);
    EXPECT_EQ(BSLConnect(&rig.host, rig.s.path().c_str(), 57600, 1, 3), ERR_LOADER_CONNECT);
    EXPECT_EQ(rig.s.count("g.0095"), 3u);
    rig.s.locked([&] { EXPECT_EQ(rig.loader->frames('g'), 3u); });
    ExpectPortReleased(rig.host, rig.s.path());
}

TEST(BSLConnect, GarbledBootAnswerStillReachesTheLoaderPrompt) {
    sim::LoaderConfig c;
    c.bootReply = "\r\n%~&\r\n>";
    LoaderRig rig(c);
    EXPECT_EQ(BSLConnect(&rig.host, rig.s.path().c_str(), 57600, 1, 3), 14);
    EXPECT_EQ(rig.s.countPrefix("boot "), 1u);
    EXPECT_EQ(rig.s.count("P"), 1u);
}

TEST(BSLConnect, ArgumentsAndOpenFailures) {
    VornBSLHost host(nullptr);
    EXPECT_EQ(BSLConnect(&host, nullptr, 57600, 1, 3), ERR_ARGUMENT);
    EXPECT_EQ(BSLConnect(&host, "", 57600, 1, 3), ERR_ARGUMENT);
    EXPECT_LT(BSLConnect(&host, "/dev/no-such-port", 57600, 1, 3), 0);
    EXPECT_EQ(host.attached, 0);
    EXPECT_EQ(host.handle, kClosedPort);
}

TEST(BSLCheck, OpensWhenDetachedAndOnlyRetunesWhenAttached) {
    sim::LoaderConfig c;
    c.start = sim::LoaderState::Waiting;
    LoaderRig rig(c);
    EXPECT_EQ(BSLCheck(&rig.host, rig.s.path().c_str(), 57600), ERR_LOADER_WAITING);
    EXPECT_EQ(rig.host.attached, 1);
    const PortHandle opened = rig.host.handle;
    rig.s.locked([&] { rig.loader->state = sim::LoaderState::Connected; });
    EXPECT_EQ(BSLCheck(&rig.host, "ignored", 57600), ERR_LOADER_ACTIVE);
    EXPECT_EQ(rig.host.handle, opened);
    rig.s.locked([&] { rig.loader->state = sim::LoaderState::Firmware; });
    EXPECT_EQ(BSLCheck(&rig.host, "ignored", 57600), ERR_NO_ANSWER);
    EXPECT_EQ(BSLDisconnect(&rig.host), 1);
    ExpectPortReleased(rig.host, rig.s.path());
}

TEST(BSLDisconnect, ClosesAPortHeldWithoutAttached) {
    LoaderRig rig;
    // What a failed configure leaves: the device open, the host not attached.
    // (This serial layer gives such a port back itself; the host must not rely on it.)
    ASSERT_EQ(VSOpen(&rig.host, rig.s.path().c_str(), 9600), 1);
    rig.host.attached = 0;
    EXPECT_EQ(BSLDisconnect(&rig.host), 1);
    ExpectPortReleased(rig.host, rig.s.path());
    // A configure that fails leaves no port behind either.
    EXPECT_LT(BSLCheck(&rig.host, rig.s.path().c_str(), 12345), 0);
    BSLDisconnect(&rig.host);
    ExpectPortReleased(rig.host, rig.s.path());
}

// The whole road: the instrument's firmware starts its loader, INFO and
// flash are erased, the full-size image and its vectors go up, and the
// instrument restarts into the new firmware.
TEST(BSLUpdate, FullImageEndToEnd) {
    auto inst = std::make_shared<sim::TextInstrument>(sim::Os4Profile());
    inst->profile.version = "OS4 2.01";
    sim::LoaderConfig c;
    c.start = sim::LoaderState::Waiting;
    c.versionAfterUpload = "OS4 2.02";
    auto loader = std::make_shared<sim::LoaderFarEnd>(c);
    sim::AttachLoader(inst, loader);
    sim::Sim s(inst, 9600);
    ASSERT_TRUE(s.ok());
    VornBSLHost host(nullptr);
    loadertest::ProgressLog progress;
    host.progress = &loadertest::ProgressLog::Record;
    host.progressContext = &progress;

    ASSERT_EQ(BSLConnect(&host, s.path().c_str(), 57600, 1, 3), 14);
    ASSERT_GT(BSLEraseINFO(&host, 0x1000, 3, 64, 1), 0);
    ASSERT_GT(BSLEraseFlash(&host, 0x2100, 0x1FF00, 1), 0);
    ASSERT_GT(BSLSendFirmware(&host, 1), 0);
    ASSERT_GT(BSLSendVectors(&host), 0);
    EXPECT_EQ(BSLDisconnect(&host), 1);

    s.locked([&] {
        EXPECT_EQ(loader->frames('W'), 214u + 256 + 1);
        EXPECT_EQ(loader->frames('X'), 240u);
        EXPECT_EQ(loader->badFrames(), 0u);
        for (uint32_t seg : {0x1000u, 0x1040u, 0x1080u}) EXPECT_EQ(loader->erasedSegments.count(seg), 1u);
    });
    const auto bytes = loadertest::DecodeHeld(host.imageText);
    EXPECT_EQ(bytes.size(), 2u * (27350 + 32686 + 1));
    s.locked([&] {
        size_t bad = 0;
        for (const auto& [a, v] : bytes) bad += loader->flash[a] != v;
        EXPECT_EQ(bad, 0u);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(uint32_t(loader->flash[0xFFE0 + 2 * i] | loader->flash[0xFFE1 + 2 * i] << 8), host.vectors[i]);
        for (uint32_t a = 0; a < loader->written.size(); ++a) {
            if (!loader->written[a] || sim::LoaderFarEnd::InLoaderWindow(a)) continue;
            ASSERT_EQ(loader->erasedSegments.count(a & ~511u), 1u) << std::hex << a;
        }
    });

    // Flash erase: 24 calls while it runs and the end; upload: every 512 characters.
    ASSERT_GE(progress.calls.size(), 26u);
    EXPECT_EQ(progress.calls[0], (ProgressCall{239, 0, 1, 'X'}));
    EXPECT_EQ(progress.calls[11], (ProgressCall{239, 112, 1, 'X'}));
    EXPECT_EQ(progress.calls[24], (ProgressCall{239, 239, 2, 'X'}));
    EXPECT_EQ(progress.calls[25], (ProgressCall{240166, 0, 1, 'W'}));
    EXPECT_EQ(progress.calls.back(), (ProgressCall{240166, 240166, 2, 'W'}));
    EXPECT_EQ(progress.calls.size(), 25u + 470 + 1);  // 0, 512, ... 240128, then the end

    // The restart hands back to the firmware, which now reports the new version.
    for (int i = 0; i < 100 && s.locked([&] { return loader->restarts; }) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.locked([&] {
        EXPECT_EQ(loader->restarts, 1);
        EXPECT_EQ(inst->profile.version, "OS4 2.02");
    });
    EXPECT_EQ(s.farEnd(), inst);
}

struct StopCase {
    const char* what;
    sim::FrameFault silentFrom;
    sim::FrameFault cutAt;  // the far end cuts the link at this frame
    int step;               // 0 erase, 1 upload, 2 vectors
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class BSLStepFault : public ::testing::TestWithParam<StopCase> {};

// A loader that stops answering, or a cut link, ends the step with -21 after
// its attempts; the step's final progress call still comes, and the
// workflow's disconnect leaves no port open.
TEST_P(BSLStepFault, EndsWithNoAnswer) {
    const StopCase& f = GetParam();
    sim::LoaderConfig c;
    c.start = sim::LoaderState::Connected;
    c.silentFrom = f.silentFrom;
    c.cutAt = f.cutAt;
    const bool cut = f.cutAt.nth > 0;
    LoaderRig rig(c);
    rig.hold(loadertest::SmallImage());
    rig.attach();
    if (f.step > 0) {
        ASSERT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    }
    if (f.step > 1) {
        ASSERT_GT(BSLSendFirmware(&rig.host, 1), 0);
    }
    rig.progress.calls.clear();
    StatusCode r = 0;
    if (f.step == 0) r = BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1);
    if (f.step == 1) r = BSLSendFirmware(&rig.host, 1);
    if (f.step == 2) r = BSLSendVectors(&rig.host);
    EXPECT_EQ(r, ERR_NO_ANSWER);
    if (f.step < 2) {
        ASSERT_FALSE(rig.progress.calls.empty());
        EXPECT_EQ(rig.progress.calls.back().phase, 2u);
    }
    EXPECT_EQ(rig.host.attached, 1);  // the step leaves the connection to the caller
    BSLDisconnect(&rig.host);
    EXPECT_EQ(rig.host.handle, kClosedPort);
    if (!cut) ExpectPortReleased(rig.host, rig.s.path());
}

INSTANTIATE_TEST_SUITE_P(Faults, BSLStepFault,
                         ::testing::Values(StopCase{"erase silent from the fifth X", {'X', 5}, {}, 0},
                                           StopCase{"upload silent from the third W", {'W', 3}, {}, 1},
                                           StopCase{"vectors silent", {'V', 1}, {}, 2},
                                           // The cut alone, at the second block: no silence behind it.
                                           StopCase{"link cut during the upload", {}, {'W', 2}, 1}),
                         [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

}  // namespace
