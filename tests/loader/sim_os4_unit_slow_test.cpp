// vornsim's Ostrale 4 under the real loader host: what it holds for its
// next power-up as it is erased, programmed and restarted, and the restart
// that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loader/loader_rig.h"
#include "loader/vorn_bsl.h"
#include "protocol/device_command.h"
#include "protocol/solq5_protocol.h"
#include "sim/sim_core.h"
#include "sim/sim_faults.h"
#include "sim/sim_loader.h"
#include "sim/sim_os4.h"
#include "sim/sim_os4_unit.h"

namespace {

// The unit on a pty and a host holding the small image.
struct UnitOnPty {
    explicit UnitOnPty(const sim::Os4State& state) : unit(state), s(unit.powerUp(), unit.powerUpBaud()), host(nullptr) {
        EXPECT_TRUE(s.ok());
        loadertest::WriteFile(dir.file("small.txt"), loadertest::SmallImage());
        EXPECT_EQ(BSLLoadTIFile(&host, dir.file("small.txt").c_str()), 1);
    }
    ~UnitOnPty() { BSLDisconnect(&host); }

    // What the program's connect leaves before it starts the loader.
    void LoggedIn() {
        s.locked([&] { unit.os4->loggedIn = true; });
    }
    sim::Os4State Now() const {
        return s.locked([&] { return unit.state(s.farEnd()); });
    }
    // Erase, upload and vectors on a connected host, then the restart.
    void Program() {
        ASSERT_GT(BSLEraseINFO(&host, 0x1000, 3, 64, 1), 0);
        ASSERT_GT(BSLEraseFlash(&host, 0x2100, 0x1FF00, 1), 0);
        ASSERT_GT(BSLSendFirmware(&host, 1), 0);
        ASSERT_GT(BSLSendVectors(&host), 0);
        EXPECT_EQ(BSLDisconnect(&host), 1);
        for (int i = 0; i < 200 && s.farEnd() != unit.os4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(s.farEnd(), unit.os4) << "the restart hands back to the firmware";
    }
    // The firmware's answer to "get -ver" at 9600 ("" when none).
    std::string Version() {
        SOLQ5_Protocol proto(nullptr);
        proto.activeRetries = 1;
        if (VSOpen(&proto, s.path().c_str(), 9600) != 1) return "no port";
        char buf[64] = {};
        uint32_t len = sizeof buf;
        const StatusCode r = DeviceCommand(&proto, "get -ver\r", '>', 500, buf, &len, nullptr);
        VSClose(&proto);
        return r > 0 ? std::string(buf) : std::string();
    }

    loadertest::TempDir dir{"vorn-os4-unit"};
    sim::Os4Unit unit;
    sim::Sim s;
    VornBSLHost host;
};

// Left in its loader by an earlier run, the unit stays there until new
// firmware runs, which comes up with its own defaults; after that only an
// erase, not a bare "boot", leaves it to its loader again.
TEST(Os4Unit, OnlyAnEraseLeavesItToItsLoader) {
    sim::Os4State left = sim::NewOs4State();
    left.inLoader = true;
    left.values.clear();
    left.eqn.clear();
    left.user.clear();
    UnitOnPty u(left);
    EXPECT_EQ(u.unit.powerUpBaud(), 57600u);
    EXPECT_EQ(u.s.farEnd(), u.unit.loader);
    EXPECT_TRUE(u.Now().inLoader);

    ASSERT_EQ(BSLConnect(&u.host, u.s.path().c_str(), 57600, 0, 3), 14);
    EXPECT_TRUE(u.Now().inLoader) << "nothing erased in this run, but the firmware was gone already";
    u.Program();
    const sim::Os4State after = u.Now();
    EXPECT_FALSE(after.inLoader);
    EXPECT_EQ(after.version, "OS4 2.02");
    EXPECT_EQ(after.values.at("sn"), "");
    EXPECT_EQ(after.values.at("config"), "0");
    EXPECT_TRUE(after.eqn.empty());
    EXPECT_EQ(u.Version(), "\r\nOS4 2.02\r\n>");

    u.LoggedIn();
    ASSERT_EQ(BSLConnect(&u.host, u.s.path().c_str(), 57600, 0, 3), 14);
    EXPECT_EQ(u.s.farEnd(), u.unit.loader);
    EXPECT_FALSE(u.Now().inLoader) << "its firmware still starts at the next power-up";
    ASSERT_GT(BSLEraseINFO(&u.host, 0x1000, 3, 64, 1), 0);
    EXPECT_TRUE(u.Now().inLoader);
}

// restart-silent: the whole update goes through, then the new firmware
// hangs; what it holds still starts at the next power-up.
TEST(Os4Unit, ARestartThatNeverAnswers) {
    UnitOnPty u(sim::NewOs4State());
    sim::FaultSpec f;
    std::string why;
    ASSERT_TRUE(sim::ParseFault("restart-silent", &f, &why)) << why;
    ASSERT_TRUE(u.s.locked([&] { return sim::ArmFaults({f}, u.unit.os4, u.unit.loader.get(), &why); })) << why;
    EXPECT_EQ(u.Version(), "\r\nOS4 2.02\r\n>") << "the firmware before the update answers";

    u.LoggedIn();
    ASSERT_EQ(BSLConnect(&u.host, u.s.path().c_str(), 57600, 0, 3), 14);
    u.Program();
    EXPECT_EQ(u.Version(), "");
    EXPECT_TRUE(u.s.locked([&] { return u.unit.os4->hung; }));
    EXPECT_FALSE(u.Now().inLoader);
    EXPECT_EQ(u.s.locked([&] { return u.unit.loader->restarts; }), 1);
}

}  // namespace
