// Capture a simulated logger's settings and restore them into a fresh one
// whose values all differ: the second logger must end up with the first's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "protocol/logger_settings.h"
#include "sim/sim_logger_rig.h"

namespace {

struct Row {
    const char* logger;
    SettingsMask capture;
    StatusCode restoreResult;
    SettingsMask restoreNotDone;  // bits of the saved record the restore cannot do
};

constexpr SettingsMask kEverything = kAllSettings & ~SETTING_VERSION;

TEST(LoggerRoundTrip, RestoreReproducesTheCapturedStore) {
    const Row rows[] = {
        // Radio version and identification are read only.
        {"qr50", kEverything, 1, SETTING_VERSION | SETTING_RVER},
        {"qr5b", SETTING_NAME | SETTING_SERIAL | SETTING_INTERVAL | SETTING_PADC | SETTING_PORTS | SETTING_BUILD, 1,
         SETTING_VERSION},
        {"kv", SETTING_NAME | SETTING_SERIAL | SETTING_BUILD | SETTING_ADC30 | SETTING_ADC15, 1, SETTING_VERSION},
        // The radio read adds the trait, which this firmware cannot take back.
        {"vs", SETTING_NAME | SETTING_SERIAL | SETTING_DATAPARAM | SETTING_RCH | SETTING_RSCH, ERR_PARTIAL,
         SETTING_VERSION | SETTING_TRAIT},
        {"qr5-old", SETTING_NAME | SETTING_SERIAL | SETTING_INTERVAL | SETTING_RMODE | SETTING_PADC, 1,
         SETTING_VERSION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logger);
        SettingsRecord saved{};
        std::map<std::string, std::string> before;
        {
            sim::LoggerRig source(row.logger);
            ASSERT_GT(source.connect(), 0);
            SettingsMask m = row.capture;
            ASSERT_EQ(DeviceSettings(&source.proto, &saved, &m, 0), 1);
            EXPECT_EQ(saved.validMask, m);
            before = source.withLogger([](sim::LoggerSim& l) { return l.snapshot(); });
        }
        sim::LoggerRig target(row.logger, sim::OtherLoggerStore());
        ASSERT_GT(target.connect(), 0);
        ASSERT_NE(target.withLogger([](sim::LoggerSim& l) { return l.snapshot(); }), before);
        SettingsMask m = saved.validMask;
        EXPECT_EQ(DeviceSettings(&target.proto, &saved, &m, 1), row.restoreResult);
        EXPECT_EQ(m, saved.validMask & ~row.restoreNotDone);
        EXPECT_EQ(target.withLogger([](sim::LoggerSim& l) { return l.snapshot(); }), before);
    }
}

}  // namespace
