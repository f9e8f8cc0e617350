// The settings engine against loggers that stop answering, with the
// connection's default three attempts per exchange.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/logger_settings.h"
#include "sim/sim_logger_rig.h"

using ::testing::HasSubstr;

namespace {

// The logger never answers "get -report". After the name and device id are read, the run ends with
// ERR_NO_ANSWER. The counts expect three reconnects (one "get -ver" each) and four report sends
// per cycle, 4 × 3 = 12, with no later step such as "get -site".
TEST(DeviceSettingsSlow, LoggerThatNeverAnswersOneStep) {
    sim::LoggerRig rig("qr50");
    ASSERT_GT(rig.connect(3), 0);
    rig.clear();
    rig.withLogger([](sim::LoggerSim& l) { l.neverAnswer("get -report"); });
    SettingsRecord rec{};
    SettingsMask m = SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_SITE;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 0), ERR_NO_ANSWER);
    // Three reconnects, each followed by the step again; nothing after it.
    EXPECT_EQ(rig.sim.count("get -ver"), 3u);
    EXPECT_EQ(rig.sim.count("get -report"), 4u * 3u);
    EXPECT_EQ(rig.sim.count("get -site"), 0u);
    // Only what was read before the stuck step survives, plus SETTING_VERSION from the reconnects'
    // identification.
    EXPECT_EQ(m, SETTING_NAME | SETTING_DEVID | SETTING_VERSION);
    EXPECT_STREQ(rec.deviceId, "DEV00001");
}

// With the whole link silent, "get -i" goes out three times (the three attempts). The run stops at
// the first reconnect, which finds nothing listening, and the mask is left with SETTING_VERSION
// alone.
TEST(DeviceSettingsSlow, SilentLoggerEndsAtTheFirstReconnect) {
    sim::LoggerRig rig("qr50");
    ASSERT_GT(rig.connect(3), 0);
    rig.clear();
    rig.sim.setSilent(true);
    SettingsRecord rec{};
    SettingsMask m = SETTING_NAME | SETTING_SITE;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 0), ERR_NO_ANSWER);
    EXPECT_EQ(rig.sim.count("get -i"), 3u);
    EXPECT_EQ(rig.sim.count("get -site"), 0u);
    EXPECT_GE(rig.sim.count("get -ver"), 1u);
    EXPECT_EQ(m, SETTING_VERSION);
    EXPECT_THAT(rig.logText(), HasSubstr("DeviceLogin: nothing is listening over the serial port"));
}

// All three attempts lose their "get -depth" answer. One reconnect follows (one "get -ver"), the
// fourth send is answered, and the run returns 1 with the reconnect logged.
TEST(DeviceSettingsSlow, LostAnswerWithThreeAttempts) {
    sim::LoggerRig rig("qr50");
    ASSERT_GT(rig.connect(3), 0);
    rig.clear();
    rig.withLogger([](sim::LoggerSim& l) { l.loseAnswer("get -depth", 3); });
    SettingsRecord rec{};
    SettingsMask m = SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_DEPTHS | SETTING_SITE;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 0), 1);
    EXPECT_EQ(rig.sim.count("get -depth"), 4u);
    EXPECT_EQ(rig.sim.count("get -ver"), 1u);
    EXPECT_THAT(rig.logText(), HasSubstr("******: DeviceSettings re-connected to device"));
}

}  // namespace
