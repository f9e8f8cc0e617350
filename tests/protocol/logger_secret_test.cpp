// No access-point password or authentication key reaches the log, whatever
// the replies look like.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "protocol/logger_commands.h"
#include "protocol/logger_settings.h"
#include "sim/sim_logger_rig.h"

using ::testing::HasSubstr;

namespace {

// No run of 6 characters of the secret appears in the text.
::testing::AssertionResult Hidden(const std::string& log, const std::string& secret) {
    for (size_t i = 0; i + 6 <= secret.size(); ++i)
        if (log.find(secret.substr(i, 6)) != std::string::npos)
            return ::testing::AssertionFailure() << "\"" << secret.substr(i, 6) << "\" is in the log";
    return ::testing::AssertionSuccess();
}

TEST(LoggerSecrets, NeverInAVerboseLog) {
    const std::string password = "Pw7-very-secret-access-point-passphrase-long";  // longer than its field
    const std::string key = "0123456789ABCDEF0123456789ABCDEF0123456789";         // longer than 32
    sim::LoggerStore store;
    store.passwd = password;
    store.authkey = key;
    sim::LoggerRig rig("qr50", store, LOG_TRAFFIC);
    ASSERT_GT(rig.connect(), 0);
    // Over-long replies: more than the reply buffer holds.
    rig.withLogger([&](sim::LoggerSim& l) {
        l.script("get -passwd", {sim::Step::raw("\r" + password + password + "\r>")});
        l.script("get -authkey", {sim::Step::raw("\r" + key + key + "\r>")});
        l.script("set -passwd*", {sim::Step::raw("\rOK" + std::string(100, '.') + "\r>")});
    });

    SettingsRecord rec{};
    SettingsMask m = SETTING_TRAIT | SETTING_APNPASSWD | SETTING_AUTHKEY;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 0), ERR_PARTIAL);  // both kept cut
    EXPECT_EQ(std::string(rec.apnPassword), password.substr(0, 35));
    EXPECT_EQ(std::string(rec.authKey), key.substr(0, 32));

    // Written back, including a refused and a failing attempt.
    m = rec.validMask;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 1), 1);
    rig.withLogger([](sim::LoggerSim& l) { l.script("set -authkey*", {sim::Step::body("ERROR")}, true); });
    EXPECT_EQ(AuthKeyCommand(&rig.proto, rec.authKey, 1), ERR_REFUSED);
    char bad[36] = {};
    std::snprintf(bad, sizeof bad, "%s", password.c_str());
    bad[3] = '\r';
    EXPECT_EQ(APNPasswdCommand(&rig.proto, bad, 1), ERR_VALUE);
    char badKey[33] = {};
    std::snprintf(badKey, sizeof badKey, "%s", key.c_str());
    badKey[31] = 'x';
    EXPECT_EQ(AuthKeyCommand(&rig.proto, badKey, 1), ERR_VALUE);

    const std::string log = rig.logText();
    EXPECT_THAT(log, HasSubstr("APNPasswdCommand found APN password \"********\""));
    EXPECT_THAT(log, HasSubstr("APNPasswdCommand set APN password to \"********\""));
    EXPECT_THAT(log, HasSubstr("AuthKeyCommand found authkey \"********\""));
    EXPECT_THAT(log, HasSubstr("AuthKeyCommand set authkey to \"********\""));
    EXPECT_THAT(log, HasSubstr("more bytes than expected"));
    EXPECT_THAT(log, HasSubstr("APNPasswdCommand kept only the first 35 characters of a longer value \"********\""));
    EXPECT_TRUE(Hidden(log, password));
    EXPECT_TRUE(Hidden(log, key));
    // The key's value did go out on the wire, whole.
    EXPECT_EQ(rig.sim.count("set -authkey " + key.substr(0, 32)), 4u);
}

}  // namespace
