// Firmware self-check, data erase, battery and clock over the link.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <string>
#include <vector>

#include "instrument_fixture.h"

namespace {

using itest::Bench;
using sim::Step;

// Wraps a profile in a shared KindInstrument so a Bench can drive a simulated instrument of that
// kind.
std::shared_ptr<sim::KindInstrument> Kind(sim::Profile p) {
    return std::make_shared<sim::KindInstrument>(std::move(p));
}

// Feeds each reply in turn over one connection. The init flag picks between "post" and "post
// -init", and each call must send exactly that one command and nothing more.
TEST(VPCheckFirmware, ReplyTable) {
    struct Case {
        char init;
        const char* reply;
        StatusCode result;
        const char* command;
    };
    // In the last row "Code Good!" fills characters 30 to 39, so the examined part holds only
    // "Co". The row therefore falls to the unexpected-reply result like any unknown text.
    const Case cases[] = {
        {0, "Code Good!", 1, "post"},
        {1, "Code Good!", 1, "post -init"},
        {0, "Code Corrupt!", ERR_FAILED, "post"},
        {0, "POST: all sorts", ERR_UNEXPECTED_REPLY, "post"},
        // Only the first 31 characters of a reply are examined.
        {0, "0123456789012345678901234567 Code Good!", ERR_UNEXPECTED_REPLY, "post"},
    };
    Bench<> b;
    b.connectQuiet();
    for (const auto& c : cases) {
        b.withInst([&](auto& i) { return i.postReply = c.reply; });
        // Clearing the log before each call makes count and commands() see only that call's
        // traffic.
        b.sim.clearLog();
        EXPECT_EQ(VPCheckFirmware(&b.vp, c.init), c.result) << c.reply;
        EXPECT_EQ(b.sim.count(c.command), 1u) << c.reply;
        EXPECT_EQ(b.sim.commands().size(), 1u) << c.reply;
    }
    // The log is read once, after all rows, and must hold the line for each of the three outcomes:
    // good, corrupt and undetermined.
    const std::string log = b.logText();
    EXPECT_NE(log.find("VPCheckFirmware: Device reports good firmware code!"), std::string::npos);
    EXPECT_NE(log.find("VPCheckFirmware: Device reports corrupt firmware code!"), std::string::npos);
    EXPECT_NE(log.find("VPCheckFirmware can't determine firmware code status"), std::string::npos);
}

// Each reply comes after one "yes" per call, and the reply alone chooses both the result and the
// log line.
TEST(VPEraseData, ReplyTableOnOs4) {
    struct Case {
        const char* reply;
        StatusCode result;
        const char* logText;
    };
    const Case cases[] = {
        {"OK", 1, "VPEraseData erased device data ("},
        {"DataFlash FAIL", ERR_DATA_MEMORY, "VPEraseData failed due to a broken DataFlash ("},
        {"maybe", ERR_UNEXPECTED_REPLY, "VPEraseData failed with error -30 ("},
    };
    Bench<> b;
    b.connectQuiet();
    for (const auto& c : cases) {
        b.withInst([&](auto& i) { return i.eraseReply = c.reply; });
        b.sim.clearLog();
        EXPECT_EQ(VPEraseData(&b.vp), c.result) << c.reply;
        EXPECT_EQ(b.sim.count("yes"), 1u);
        EXPECT_NE(b.logText().find(c.logText), std::string::npos) << c.logText;
    }
}

// The log is not cleared between the two loops. The first list returns ERR_UNSUPPORTED without
// sending anything, so the seven "yes" counted afterwards are exactly one for each kind in the
// second list.
TEST(VPEraseData, KindsWithoutStoredDataSendNothing) {
    Bench<> b;
    b.connectQuiet();
    for (uint8_t kind : {0, 1, 5, 6, 10, 12, 13, 17, 18, 200}) {
        b.vp.kind = kind;
        EXPECT_EQ(VPEraseData(&b.vp), ERR_UNSUPPORTED) << int(kind);
    }
    // The instrument kinds send the erase request themselves.
    for (uint8_t kind : {7, 8, 9, 11, 14, 15, 16}) {
        b.vp.kind = kind;
        EXPECT_EQ(VPEraseData(&b.vp), 1) << int(kind);
    }
    EXPECT_EQ(b.sim.count("yes"), 7u);
    // A logger kind goes through the logger erase, whose identity check finds
    // no name to compare with here and erases nothing.
    b.sim.clearLog();
    b.vp.kind = KIND_QR50;
    EXPECT_EQ(VPEraseData(&b.vp), ERR_IDENTITY);
    EXPECT_EQ(b.sim.count("yes"), 0u);
}

// percent starts at 7 before every call, so the rows show which outcomes write it. A parsed number
// is stored, including one after a leading blank line. Text, or an 11-digit number wider than
// int32_t, leaves 7 and gives ERR_UNEXPECTED_REPLY. A "?" refusal writes -1.
TEST(VPCheckBattery, ReplyTable) {
    struct Case {
        std::vector<Step> steps;
        StatusCode result;
        int32_t percent;
    };
    const Case cases[] = {
        {{Step::raw("85\r\n>")}, 1, 85},
        {{Step::raw("\r\n 42\r\n>")}, 1, 42},
        {{Step::raw("\r\nLow\r\n>")}, ERR_UNEXPECTED_REPLY, 7},  // percent unchanged
        {{Step::raw("\r\n99999999999\r\n>")}, ERR_UNEXPECTED_REPLY, 7},
        {{Step::body("?")}, ERR_REFUSED, -1},
    };
    Bench<sim::KindInstrument> b(Kind(sim::QzProfile()));
    b.connectQuiet(1);
    for (size_t k = 0; k < std::size(cases); ++k) {
        // Each row replaces all scripts, so only its own "get -batt" reply is served.
        b.withInst([&](auto& i) {
            i.clearScripts();
            i.script("get -batt", cases[k].steps, true);
            return 0;
        });
        int32_t percent = 7;
        EXPECT_EQ(VPCheckBattery(&b.vp, &percent), cases[k].result) << "case " << k;
        EXPECT_EQ(percent, cases[k].percent) << "case " << k;
    }
    EXPECT_EQ(VPCheckBattery(&b.vp, nullptr), ERR_ARGUMENT);
    const std::string log = b.logText();
    EXPECT_NE(log.find("VPCheckBattery: 85% battery ("), std::string::npos);
    EXPECT_NE(log.find("VPCheckBattery failed to parse battery power ("), std::string::npos);
}

// When nothing answers, the exchange's own code is returned, and percent is overwritten with -1
// exactly as on a refusal.
TEST(VPCheckBattery, SilenceGivesTheExchangeCodeAndMinusOne) {
    Bench<sim::KindInstrument> b(Kind(sim::QzProfile()));
    b.connectQuiet(1);
    b.sim.setSilent(true);
    int32_t percent = 50;
    EXPECT_EQ(VPCheckBattery(&b.vp, &percent), ERR_NO_ANSWER);
    EXPECT_EQ(percent, -1);
}

// The clock is read through a replaceable source so a chosen instant can be
// checked in chosen zones.
int64_t g_injectedNow = 0;
// Returned by InjectedClock as the clock source's result. Any nonzero value makes VPSetTime report
// a failed time read, and ZoneGuard resets it to 0.
int g_clockError = 0;
// Has the signature VPSetClockSource takes. It writes the injected instant even when it also
// returns an error.
int InjectedClock(int64_t* now) {
    *now = g_injectedNow;
    return g_clockError;
}

// Saves TZ on construction and restores or unsets it on destruction, calling tzset each time. The
// destructor also removes the injected clock source and clears g_clockError, so a test that stops
// early does not pass them on to later tests.
struct ZoneGuard {
    std::string saved;
    bool had;
    ZoneGuard() {
        const char* tz = getenv("TZ");
        had = tz != nullptr;
        if (tz) saved = tz;
    }
    // tzset makes the new TZ take effect for the C library's local-time conversions.
    void set(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        VPSetClockSource(nullptr);
        g_clockError = 0;
    }
};

// 946684800 is 2000-01-01 00:00:00 UTC in Unix seconds, so in UTC0 the instant 946684810 sends 10.
// XST-2 is two hours east, so the same local instant is 7200 seconds earlier in UTC. The summer
// and winter rows add 7200 and 3600, the zone's offset with and without its daylight hour.
TEST(VPSetTime, Os4TakesLocalSecondsSince2000AtTheInjectedTime) {
    struct Case {
        const char* tz;
        int64_t utcNow;
        int64_t value;
    };
    const Case cases[] = {
        {"UTC0", 946684810, 10},                                                   // 2000-01-01 00:00:10 local
        {"XST-2", 946684810 - 7200, 10},                                           // two hours east
        {"XST+7", 946684810 + 25200, 10},                                          // seven hours west
        {"XST-1XDT,M3.5.0,M10.5.0/3", 1593604800, 1593604800 + 7200 - 946684800},  // summer time
        {"XST-1XDT,M3.5.0,M10.5.0/3", 1577880000, 1577880000 + 3600 - 946684800},  // winter
    };
    ZoneGuard zone;
    VPSetClockSource(InjectedClock);
    Bench<> b;
    b.connectQuiet();
    for (const auto& c : cases) {
        zone.set(c.tz);
        g_injectedNow = c.utcNow;
        b.sim.clearLog();
        // The simulated clockSeconds must equal the sent value, which shows the command was taken
        // and not only sent.
        EXPECT_GT(VPSetTime(&b.vp), 0) << c.tz;
        EXPECT_EQ(b.sim.count("set -sec " + std::to_string(c.value)), 1u) << c.tz;
        EXPECT_EQ(b.withInst([](auto& i) { return i.clockSeconds; }), c.value) << c.tz;
    }
    EXPECT_NE(b.logText().find("VPSetTime set the time to: 10"), std::string::npos);
}

TEST(VPSetTime, FailuresAndOtherBranches) {
    ZoneGuard zone;
    zone.set("UTC0");
    VPSetClockSource(InjectedClock);
    // One day after 2000 began, in UTC0, so a successful set would send 86400.
    g_injectedNow = 946684800 + 86400;
    Bench<> b;
    b.connectQuiet();

    // The computer's time cannot be read: nothing is sent.
    g_clockError = EIO;
    EXPECT_EQ(VPSetTime(&b.vp), ERR_UNEXPECTED_REPLY);
    EXPECT_EQ(b.sim.commands().size(), 0u);
    EXPECT_NE(b.logText().find("VPSetTime failed to get system time with error 5"), std::string::npos);
    g_clockError = 0;

    // A reply without "OK" is logged as an error but returned as the exchange's result.
    b.withInst([](auto& i) {
        // The script key ends in *, so this reply answers the set-seconds command whatever value
        // is sent.
        i.script("set -sec *", {Step::raw("\r\nhm\r\n>")});
        return 0;
    });
    EXPECT_GT(VPSetTime(&b.vp), 0);
    EXPECT_NE(b.logText().find("VPSetTime got error -30"), std::string::npos);

    // No clock to set.
    b.sim.clearLog();
    // With the device type's setClock flag cleared, VPSetTime refuses before sending any command.
    b.vp.deviceType.setClock = 0;
    EXPECT_EQ(VPSetTime(&b.vp), ERR_UNSUPPORTED);
    EXPECT_EQ(b.sim.commands().size(), 0u);
}

TEST(VPSetTime, OtherKindsGoThroughTheProtocolClock) {
    ZoneGuard zone;
    zone.set("UTC0");
    // Kind 7 answers no seconds form: the time and the date commands.
    Bench<sim::KindInstrument> qt(Kind(sim::QtProfile()));
    qt.connectQuiet();
    EXPECT_EQ(VPSetTime(&qt.vp), 1);
    EXPECT_EQ(qt.sim.countPrefix("set -t "), 1u);
    EXPECT_EQ(qt.sim.countPrefix("set -d "), 1u);
    // Kind 14 has the seconds capability, served by the protocol clock too.
    Bench<sim::KindInstrument> kv(Kind(sim::KvProfile()));
    kv.connectQuiet();
    // No clock source is injected in this test, so the real clock is used. The value set must lie
    // between the seconds since 2000 read just before the call and five seconds after that.
    const int64_t before = static_cast<int64_t>(time(nullptr)) - 946684800;
    EXPECT_EQ(VPSetTime(&kv.vp), 1);
    const int64_t set = kv.withInst([](auto& i) { return i.clockSeconds; });
    EXPECT_GE(set, before);
    EXPECT_LE(set, before + 5);
}

}  // namespace
