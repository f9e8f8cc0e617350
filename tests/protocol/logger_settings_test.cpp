// The settings engine over a simulated logger: order, gates, the old
// firmware's report, the reconnect after a lost answer and the results.
#include "protocol/logger_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_logger_rig.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A LoggerRig connected at construction with the given attempt count. ok records whether connect
// returned a positive result. clear() after the connect means received() and the command lists the
// tests check hold only the test's own traffic. read() runs DeviceSettings in read mode (last
// argument 0) into rec.
struct Connected : sim::LoggerRig {
    explicit Connected(const char* name, uint32_t retries = 3, sim::LoggerStore store = {},
                       uint32_t logLevel = LOG_DETAIL)
        : sim::LoggerRig(name, std::move(store), logLevel) {
        ok = connect(retries) > 0;
        clear();
    }
    StatusCode read(SettingsMask* mask) { return DeviceSettings(&proto, &rec, mask, 0); }
    bool ok = false;
    SettingsRecord rec{};
};

// Each null pointer gives ERR_ARGUMENT and mode 2 gives ERR_VALUE. Because the mask comes back as
// passed and nothing was sent, these checks must come before any traffic.
TEST(DeviceSettings, ArgumentsAreCheckedFirst) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    SettingsMask m = SETTING_SITE;
    EXPECT_EQ(DeviceSettings(&c.proto, &c.rec, nullptr, 0), ERR_ARGUMENT);
    EXPECT_EQ(DeviceSettings(&c.proto, nullptr, &m, 0), ERR_ARGUMENT);
    EXPECT_EQ(DeviceSettings(nullptr, &c.rec, &m, 0), ERR_ARGUMENT);
    EXPECT_EQ(DeviceSettings(&c.proto, &c.rec, &m, 2), ERR_VALUE);
    EXPECT_EQ(m, SETTING_SITE);
    EXPECT_EQ(c.received(), "");
}

// An empty read mask still returns 1 and reports SETTING_VERSION. The value comes from the
// identification the connect already stored in proto.settings, with no command sent.
TEST(DeviceSettings, ReadOfNothingGivesTheIdentification) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    SettingsMask m = 0;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_EQ(m, SETTING_VERSION);
    EXPECT_EQ(c.received(), "");
    EXPECT_STREQ(c.rec.versionText, "QR50 2.02");
    EXPECT_EQ(c.rec.version, 202);
    EXPECT_EQ(c.rec.validMask, SETTING_VERSION);
    EXPECT_EQ(c.proto.settings.validMask, SETTING_VERSION);

    // Not identified yet: the version is asked.
    c.proto.settings.version = 0;
    // With proto.settings.version zeroed the logger counts as not identified. The same empty read
    // then sends exactly one "get -ver" and refills version 202.
    SettingsRecord fresh{};
    c.rec = fresh;
    m = 0;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_EQ(m, SETTING_VERSION);
    EXPECT_EQ(c.sim.count("get -ver"), 1u);
    EXPECT_EQ(c.rec.version, 202);
}

// Three write masks that select nothing writable. A mask of 0 succeeds with 1, while an unknown
// bit 0x10000000 or SETTING_VERSION alone gives ERR_FAILED. In every row the mask comes back 0 and
// nothing reaches the logger.
TEST(DeviceSettings, WritesOfNothingSendNothing) {
    struct Row {
        SettingsMask mask;
        StatusCode result;
    } rows[] = {{0, 1}, {0x10000000, ERR_FAILED}, {SETTING_VERSION, ERR_FAILED}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mask);
        Connected c("qr50");
        ASSERT_TRUE(c.ok);
        SettingsRecord saved = c.proto.settings;
        SettingsMask m = row.mask;
        EXPECT_EQ(DeviceSettings(&c.proto, &saved, &m, 1), row.result);
        EXPECT_EQ(m, 0u);
        EXPECT_EQ(c.received(), "");
    }
}

// The bits are given in scrambled order, but the commands go out in the engine's fixed order,
// starting with "get -i". The returned mask adds SETTING_VERSION and equals rec.validMask.
TEST(DeviceSettings, ReadsInPriorityOrder) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    SettingsMask m = SETTING_IPPORT | SETTING_SITE | SETTING_NAME | SETTING_TRAIT | SETTING_ADC15 | SETTING_LATITUDE |
                     SETTING_SERIAL | SETTING_BUILD | SETTING_RSCH | SETTING_APN;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i", "get -lat", "get -site", "get -sn", "get -trait", "get -rsch",
                                              "get -build", "get -adc15", "get -apn", "get -ipport"));
    EXPECT_EQ(m, SETTING_IPPORT | SETTING_SITE | SETTING_NAME | SETTING_TRAIT | SETTING_ADC15 | SETTING_LATITUDE |
                     SETTING_SERIAL | SETTING_BUILD | SETTING_RSCH | SETTING_APN | SETTING_VERSION);
    EXPECT_STREQ(c.rec.site, "North Field");
    EXPECT_EQ(c.rec.rsch, 0x1A2B);
    EXPECT_EQ(c.rec.ipPort, 5000);
    EXPECT_EQ(c.rec.validMask, m);
}

// Trait byte 255 makes the logger report trait 0x4000, which has the 0x4000 bit but no radio bit.
// Asking for the radio channel therefore sends only "get -trait", skips the channel and ends
// ERR_PARTIAL with the trait and version bits.
TEST(DeviceSettings, RadioReadAsksTheTraitFirst) {
    sim::LoggerStore store;
    store.traitByte = 255;  // no radio, no modem
    Connected c("qr50", 3, store);
    ASSERT_TRUE(c.ok);
    SettingsMask m = SETTING_RCH;
    EXPECT_EQ(c.read(&m), ERR_PARTIAL);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -trait"));
    EXPECT_EQ(m, SETTING_TRAIT | SETTING_VERSION);
    EXPECT_EQ(c.rec.trait, 0x4000);
}

// An empty answer to "get -i" ends the whole run with ERR_NO_DEVICE_NAME. The serial number is
// never asked, and only SETTING_VERSION remains in the mask.
TEST(DeviceSettings, NamelessLoggerEndsTheRun) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    c.withLogger([](sim::LoggerSim& l) { l.script("get -i", {sim::Step::raw("\r\r>")}); });
    SettingsMask m = SETTING_NAME | SETTING_SERIAL;
    EXPECT_EQ(c.read(&m), ERR_NO_DEVICE_NAME);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i"));
    EXPECT_EQ(m, SETTING_VERSION);
}

// An unparseable latitude and longitude, a site of " >" and a serial reply with text before its
// first CR all fail, so the run is ERR_PARTIAL and only the name and version come back.
TEST(DeviceSettings, FailedGeoAndSiteReadsLoseTheirValidBit) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    // Presetting these valid bits lets the test see which failed reads clear their own bit and
    // which do not.
    c.proto.settings.validMask |= SETTING_LATITUDE | SETTING_LONGITUDE | SETTING_SITE | SETTING_SERIAL;
    c.withLogger([](sim::LoggerSim& l) {
        l.script("get -lat", {sim::Step::raw("\rabc\r>")});
        l.script("get -long", {sim::Step::raw("\rabc\r>")});
        l.script("get -site", {sim::Step::raw("\r >\r>")});
        l.script("get -sn", {sim::Step::raw("x\r\r>")});
    });
    SettingsMask m = SETTING_LATITUDE | SETTING_LONGITUDE | SETTING_SITE | SETTING_SERIAL | SETTING_NAME;
    EXPECT_EQ(c.read(&m), ERR_PARTIAL);
    EXPECT_EQ(m, SETTING_NAME | SETTING_VERSION);
    // Each of the three loses its bit on its own.
    EXPECT_EQ(c.rec.validMask & SETTING_LATITUDE, 0u);
    EXPECT_EQ(c.rec.validMask & SETTING_LONGITUDE, 0u);
    EXPECT_EQ(c.rec.validMask & SETTING_SITE, 0u);
    EXPECT_NE(c.rec.validMask & SETTING_SERIAL, 0u);  // other bits outlive a failed read
}

// Model "qr5b" does not offer site or latitude. They are dropped from the mask without any
// command, so the result is ERR_PARTIAL while only "get -i" and "get -ports" go out.
TEST(DeviceSettings, AskingForMoreThanOfferedIsPartial) {
    Connected c("qr5b");
    ASSERT_TRUE(c.ok);
    SettingsMask m = SETTING_NAME | SETTING_SITE | SETTING_LATITUDE | SETTING_PORTS;
    EXPECT_EQ(c.read(&m), ERR_PARTIAL);
    EXPECT_EQ(m, SETTING_NAME | SETTING_PORTS | SETTING_VERSION);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i", "get -ports"));  // gates cost no traffic
}

// On firmware with version 0 and newFirmware 0, a single "show" report answers the request. The
// returned mask holds the name, the version and the interval and rmode the report also carried.
// The serial bit is absent.
TEST(DeviceSettings, OldFirmwareIsReadFromItsShowReport) {
    Connected c("qr5-old");
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.proto.settings.newFirmware, 0);
    ASSERT_EQ(c.proto.settings.version, 0);
    SettingsMask m = SETTING_NAME | SETTING_SERIAL;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_THAT(c.sim.commands(), ElementsAre("show"));
    EXPECT_EQ(m, SETTING_NAME | SETTING_VERSION | SETTING_INTERVAL | SETTING_RMODE);
    EXPECT_STREQ(c.rec.deviceName, "LOGGER1");
    EXPECT_EQ(c.rec.version, 170);
    EXPECT_EQ(c.rec.interval, 900);
    EXPECT_EQ(c.rec.rmode, 1u);

    // Known by now: the next read of the same settings uses the show step.
    c.clear();
    // The version is now known from the first read, yet a read of just the interval still goes
    // through one "show".
    m = SETTING_INTERVAL;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_THAT(c.sim.commands(), ElementsAre("show"));
}

// Setting the show report's version to "1.09" puts the model below 1.10. DeviceSettings returns
// ERR_UNSUPPORTED and leaves both the mask and the caller's record as they were, which the
// "untouched" site proves.
TEST(DeviceSettings, OldModelBelow110IsUnsupported) {
    sim::LoggerRig rig("qr5-old");
    rig.withLogger([](sim::LoggerSim& l) { l.features.showVersion = "1.09"; });
    ASSERT_GT(rig.connect(), 0);
    SettingsRecord rec{};
    std::strcpy(rec.site, "untouched");
    SettingsMask m = SETTING_NAME;
    EXPECT_EQ(DeviceSettings(&rig.proto, &rec, &m, 0), ERR_UNSUPPORTED);
    EXPECT_EQ(m, SETTING_NAME);
    EXPECT_STREQ(rec.site, "untouched");
    EXPECT_THAT(rig.logText(), HasSubstr("DeviceSettings: old Keepwell model 007 not supported"));
}

// A 17-character serial number is cut to its first 15 characters. The value and its bit are kept,
// but the run reports ERR_PARTIAL, and the cut is logged even at LOG_ERROR.
TEST(DeviceSettings, CutValueIsKeptButThePartIsPartial) {
    sim::LoggerStore store;
    store.sn = "ABCDEFGHIJKLMNOPQ";
    Connected c("qr50", 3, store, LOG_ERROR);
    ASSERT_TRUE(c.ok);
    SettingsMask m = SETTING_SERIAL | SETTING_NAME;
    EXPECT_EQ(c.read(&m), ERR_PARTIAL);
    EXPECT_EQ(m, SETTING_SERIAL | SETTING_NAME | SETTING_VERSION);  // kept, so it can be restored
    EXPECT_STREQ(c.rec.serialNumber, "ABCDEFGHIJKLMNO");
    EXPECT_THAT(c.logText(), HasSubstr("SNCommand kept only the first 15 characters of a longer value"));
}

// With one attempt, the lost "get -depth" answer triggers a reconnect ("get -ver"). The same step
// is then sent again and the run continues with "get -site". The lost answer is logged with error
// -21, and depth index 4 reads 50 afterwards.
TEST(DeviceSettings, LostAnswerReconnectsAndRepeatsTheStep) {
    Connected c("qr50", 1);
    ASSERT_TRUE(c.ok);
    c.withLogger([](sim::LoggerSim& l) { l.loseAnswer("get -depth", 1); });
    SettingsMask m = SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_DEPTHS | SETTING_SITE;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i", "get -devid", "get -report", "get -depth", "get -ver",
                                              "get -depth", "get -site"));
    EXPECT_EQ(m, SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_DEPTHS | SETTING_SITE | SETTING_VERSION);
    EXPECT_THAT(c.logText(), HasSubstr(" - ******: DeviceSettings re-connected to device"));
    EXPECT_THAT(c.logText(), HasSubstr("DepthCommand failed with error -21 ("));
    EXPECT_EQ(c.rec.depths[4], 50);
}

// The reconnects are counted in a row: with one attempt, two answers lost at
// two different steps each get their reconnect, and the run succeeds.
TEST(DeviceSettings, SeparateLostAnswersEachGetAReconnect) {
    Connected c("qr50", 1);
    ASSERT_TRUE(c.ok);
    c.withLogger([](sim::LoggerSim& l) {
        l.loseAnswer("get -devid", 1);
        l.loseAnswer("get -site", 1);
    });
    SettingsMask m = SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_SITE;
    EXPECT_EQ(c.read(&m), 1);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i", "get -devid", "get -ver", "get -devid", "get -report",
                                              "get -site", "get -ver", "get -site"));
    EXPECT_EQ(m, SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_SITE | SETTING_VERSION);
}

// The reconnect's "get -ver" is answered by "+BSL", so the run returns ERR_LOADER_ACTIVE. Nothing
// after that is sent, only the name and version bits remain, and no successful reconnect is
// logged.
TEST(DeviceSettings, FailedReconnectEndsTheRun) {
    Connected c("qr50", 1);
    ASSERT_TRUE(c.ok);
    c.withLogger([](sim::LoggerSim& l) {
        l.loseAnswer("get -devid", 1);
        l.script("get -ver", {sim::Step::raw("\r+BSL\r>")}, true);  // a loader answers now
    });
    SettingsMask m = SETTING_NAME | SETTING_DEVID | SETTING_REPORT | SETTING_SITE;
    EXPECT_EQ(c.read(&m), ERR_LOADER_ACTIVE);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -i", "get -devid", "get -ver"));
    EXPECT_EQ(m, SETTING_NAME | SETTING_VERSION);
    EXPECT_THAT(c.logText(), Not(HasSubstr("re-connected")));
}

// On a radio link a lost answer leads to no reconnect: the run ends with ERR_NO_ANSWER after the
// single "get -devid". The link kind is set back to serial afterwards.
TEST(DeviceSettings, RadioLinkDoesNotReconnect) {
    Connected c("qr50", 1);
    ASSERT_TRUE(c.ok);
    c.proto.connection.linkKind = LINK_RADIO;
    c.withLogger([](sim::LoggerSim& l) { l.loseAnswer("get -devid", 1); });
    SettingsMask m = SETTING_DEVID | SETTING_SITE;
    EXPECT_EQ(c.read(&m), ERR_NO_ANSWER);
    EXPECT_THAT(c.sim.commands(), ElementsAre("get -devid"));
    c.proto.connection.linkKind = LINK_SERIAL;
}

// In write mode the saved record is copied into proto.settings, capabilities included, and the
// write gates follow it. Without CAP_EXTENDED the site is not written: only "set -i RESTORED" goes
// out and the result is ERR_PARTIAL. The live validMask drops the site bit, while the caller's
// record keeps its own.
TEST(DeviceSettings, WriteCopiesTheSavedRecordInAndGatesOnIt) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    // A record saved from firmware without the extended set.
    SettingsRecord saved = c.proto.settings;
    saved.capabilities &= ~CAP_EXTENDED;
    std::strcpy(saved.deviceName, "RESTORED");
    std::strcpy(saved.site, "Hill");
    saved.validMask = SETTING_NAME | SETTING_SITE | SETTING_VERSION;
    SettingsMask m = saved.validMask;
    EXPECT_EQ(DeviceSettings(&c.proto, &saved, &m, 1), ERR_PARTIAL);
    EXPECT_EQ(m, SETTING_NAME);
    EXPECT_THAT(c.sim.commands(), ElementsAre("set -i RESTORED"));
    EXPECT_EQ(c.proto.settings.capabilities, saved.capabilities);
    EXPECT_STREQ(c.proto.settings.deviceName, "RESTORED");
    EXPECT_EQ(c.proto.settings.validMask, SETTING_NAME | SETTING_VERSION);  // the failed site bit is dropped
    EXPECT_EQ(saved.validMask, SETTING_NAME | SETTING_SITE | SETTING_VERSION);
    EXPECT_EQ(c.withLogger([](sim::LoggerSim& l) { return l.store.name; }), "RESTORED");
}

// The record's own validMask can serve as the mask. Both writes succeed, so both bits stay, and
// the time zone is set before the interval.
TEST(DeviceSettings, RestoreWithTheRecordsOwnMask) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    SettingsRecord saved = c.proto.settings;
    saved.validMask = SETTING_INTERVAL | SETTING_TIMEZONE;
    saved.interval = 300;
    saved.timeZone = -8;
    EXPECT_EQ(DeviceSettings(&c.proto, &saved, &saved.validMask, 1), 1);
    EXPECT_EQ(saved.validMask, SETTING_INTERVAL | SETTING_TIMEZONE);
    EXPECT_THAT(c.sim.commands(), ElementsAre("set -tz -8", "set -w 300"));
}

// A serial number holding a CR is refused and no part of it is sent. The site is still written,
// giving ERR_PARTIAL with only SETTING_SITE.
TEST(DeviceSettings, ControlCharacterInASavedValueIsRefused) {
    Connected c("qr50");
    ASSERT_TRUE(c.ok);
    SettingsRecord saved = c.proto.settings;
    std::strcpy(saved.serialNumber, "SN1\rset -i X");
    std::strcpy(saved.site, "Hill");
    saved.validMask = SETTING_SERIAL | SETTING_SITE;
    SettingsMask m = saved.validMask;
    EXPECT_EQ(DeviceSettings(&c.proto, &saved, &m, 1), ERR_PARTIAL);
    EXPECT_EQ(m, SETTING_SITE);
    EXPECT_THAT(c.sim.commands(), ElementsAre("set -site Hill"));
}

}  // namespace
