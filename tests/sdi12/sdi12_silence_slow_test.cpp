// Silent sensors and a silent device with the real waits, and the loader
// start, whose sensor stops answering SDI-12.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdi12/vorn_sdi12.h"
#include "sdi12_fixture.h"

namespace {

using sdi12test::RelayBench;

// Five transmissions, each followed by the recovery; the prefix before
// attempts 1, 3 and 5 only; -22 and an empty reply.
TEST(SDISilence, SilentSensorUsesAllAttempts) {
    RelayBench bench;
    bench.relay->sensor().silence("?I!");
    ASSERT_TRUE(bench.start());
    char out[128] = "leftover";
    uint32_t len = sizeof out;
    int32_t elapsed = 0;

    EXPECT_EQ(SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed), ERR_NOTHING_RECEIVED);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(out, "");
    EXPECT_GE(elapsed, 5 * 2000);
    const std::string odd = "|?I!|||?!", even = "?I!|||?!";
    EXPECT_EQ(bench.received(), odd + even + odd + even + odd);
}

TEST(SDISilence, SilentDeviceEndsAfterFirstRecovery) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    bench.sim->setSilent(true);
    char out[128];
    uint32_t len = sizeof out;
    int32_t elapsed = 0;

    EXPECT_EQ(SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed), ERR_NO_ANSWER);
    EXPECT_EQ(len, 0u);
    EXPECT_GE(elapsed, 2000 + 500);
    EXPECT_EQ(bench.received(), "|?I!|||?!");
}

// "?X8!" unanswered: logged, and the model field decides.
TEST(SDISilence, UnansweredTypeFallsBackOnModel) {
    RelayBench bench;
    bench.relay->sensor().silence("?X8!");
    bench.relay->sensor().model = "QX-RB ";
    ASSERT_TRUE(bench.start());
    bench.link->timeoutMs = 100;

    EXPECT_EQ(SDIGetSensorType(bench.link.get()), 1);
    EXPECT_EQ(bench.link->sensorType, '}');
    EXPECT_TRUE(bench.logged("SDIGetSensorType recieved error -22"));
    EXPECT_EQ(bench.sim->count("?I!"), 1u);
}

// A failed attention sequence is logged and passed over.
TEST(SDISilence, AttentionFailureIgnored) {
    RelayBench bench;
    bench.relay->sensor().silence("?!", 3 * 5 * 2);  // the commands and their recoveries
    ASSERT_TRUE(bench.start());
    bench.link->timeoutMs = 50;
    bench.link->attempts = 1;

    EXPECT_EQ(SDIGetSensorCalibration(bench.link.get()), 1);
    EXPECT_STREQ(bench.link->x4Calibration, "1.0312,-0.0044");
    EXPECT_TRUE(bench.logged("SDIGetSensorCalibration \"attention sequence\" recieved error -21"));
}

// The read stops at a failed identification: nothing else is asked.
TEST(SDISilence, ReadSensorStopsAtIdentification) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    bench.sim->setSilent(true);
    std::strcpy(bench.link->x4Calibration, "stale");

    EXPECT_EQ(SDIReadSensor(bench.link.get()), ERR_NO_ANSWER);
    EXPECT_EQ(bench.link->address, '0');
    EXPECT_STREQ(bench.link->x4Calibration, "");
    EXPECT_EQ(bench.link->sensorType, 0);
    EXPECT_EQ(bench.received(), "|?I!|||?!");
    EXPECT_TRUE(bench.logged("SDIGetSensorVersion recieved error -21"));
}

// The sensor jumps into its loader and stops answering; "]" and "P" follow
// the unanswered recovery, and the device passes the loader's traffic on.
TEST(SDISilence, LoaderStarted) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    bench.link->attempts = 2;
    bench.link->timeoutMs = 300;

    EXPECT_EQ(SDIInvokeVornBSL(bench.link.get()), 1);
    EXPECT_EQ(bench.received(), "|?B!|||?!]P");
    EXPECT_EQ(bench.link->attempts, 5u);
    EXPECT_EQ(bench.link->timeoutMs, 2000u);
    bench.sim->locked([&] {
        EXPECT_TRUE(bench.relay->sensor().inLoader);
        EXPECT_EQ(bench.relay->mode(), sim::SimRelay::Mode::PassThrough);
    });
    EXPECT_EQ(bench.sim->commands(), (std::vector<std::string>{"?B!", "?!", "]"}));
}

// After the loader phase the sensor answers again once relaying resumes.
TEST(SDISilence, SensorAnswersAfterLoaderPhase) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    ASSERT_EQ(SDIInvokeVornBSL(bench.link.get()), 1);
    uint32_t written = 0;
    VSWrite(&bench.port, "`", 1, &written);
    VSDelay(50);
    VSWrite(&bench.port, "[", 1, &written);
    VSDelay(50);

    EXPECT_EQ(SDICheckBinary(bench.link.get()), 1);
    bench.sim->locked([&] { EXPECT_FALSE(bench.relay->sensor().inLoader); });
}

}  // namespace
