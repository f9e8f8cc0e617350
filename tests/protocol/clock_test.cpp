/*
 * Tests DeviceTime, which sets a logger's clock when its last argument is 1 and reads it when it
 * is 0, against a simulated clock. ClockBench opens a simulated logger and sets its capability
 * word and firmware flag to give one of three clock forms, and each test reads the commands sent
 * and the simulated clock's state. The zone-parameterised tests run under four TZ settings to show
 * that the device's count of seconds does not move with the computer's zone. Other tests cover
 * refused or garbled replies, missing capabilities and bad arguments, each giving a negative
 * status.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "protocol/device_clock.h"
#include "protocol/identification.h"
#include "protocol_fixture.h"
#include "sim/sim_clock.h"
#include "sim/sim_instrument_profiles.h"

namespace {

using ptest::Connected;
using sim::Step;

constexpr int32_t kJuly2023 = 741961230;  // 2023-07-06 12:20:30 on the device's count

// Seconds sends the count itself; NewDate and OldDate send a time and a date, OldDate on the older
// firmware profile.
enum class Form { Seconds, NewDate, OldDate };

const char* FormName(Form f) { return f == Form::Seconds ? "seconds" : f == Form::NewDate ? "new date" : "old date"; }

// A logger with a clock, its capability word and firmware generation as the form asks.
struct ClockBench {
    // OldDate takes the older profile; Seconds alone adds CAP_CLOCK_SECONDS, and newFirmware is
    // false only for OldDate.
    explicit ClockBench(Form form)
        : c(form == Form::OldDate ? sim::OldQr5Profile() : sim::Qr50Profile()),
          clock(std::make_shared<sim::DeviceClock>()) {
        sim::AddClock(*c.inst, clock);
        EXPECT_TRUE(c.open());
        c.proto.settings.capabilities = CAP_CLOCK | (form == Form::Seconds ? CAP_CLOCK_SECONDS : 0u);
        c.proto.settings.newFirmware = form != Form::OldDate;
    }
    template <class F>
    auto withClock(F&& f) {
        // The clock is shared with the simulator, so f runs under the simulator's lock, and
        // whatever f returns is passed back.
        return c.sim.locked([&] { return f(*clock); });
    }
    Connected c;
    std::shared_ptr<sim::DeviceClock> clock;
};

// Every case runs under each zone: the device's count must not depend on it.
class DeviceTimeInZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // tzset makes the C library load the new TZ before the test runs.
        setenv("TZ", GetParam(), 1);
        tzset();
    }
};

struct SetCase {
    Form form;
    int32_t value;
    std::vector<std::string> commands;
};

TEST_P(DeviceTimeInZone, SetsTheGivenTimeInTheFormOfTheFirmware) {
    // A value of 1 gives 00:00:01 on 2000-1-1, so the count starts at midnight on 1 January 2000;
    // date fields carry no leading zeros. In the last case 60 days go past January's 31 and
    // leap-year February's 29, landing on 2000-3-1 at 23:59:59.
    const SetCase cases[] = {
        {Form::Seconds, 1, {"set -sec 1"}},
        {Form::NewDate, 1, {"set -t 0:0:1", "set -d 2000-1-1"}},
        {Form::OldDate, 1, {"set -t 0:0:1", "set -d 2000-1-1"}},
        {Form::Seconds, kJuly2023, {"set -sec 741961230"}},
        {Form::NewDate, kJuly2023, {"set -t 12:20:30", "set -d 2023-7-6"}},
        {Form::OldDate, kJuly2023, {"set -t 12:20:30", "set -d 2023-7-6"}},
        {Form::NewDate, 60 * 86400 + 23 * 3600 + 59 * 60 + 59, {"set -t 23:59:59", "set -d 2000-3-1"}},
    };
    for (const SetCase& k : cases) {
        SCOPED_TRACE(std::string(FormName(k.form)) + " " + std::to_string(k.value));
        ClockBench b(k.form);
        int32_t v = k.value;
        // A set with a value leaves v as it was, and the simulated clock must hold exactly that
        // value.
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), 1);
        EXPECT_EQ(v, k.value);
        EXPECT_EQ(b.c.sim.commands(), k.commands);
        b.withClock([&](sim::DeviceClock& d) { EXPECT_EQ(d.lastSet, k.value); });
    }
}

TEST_P(DeviceTimeInZone, SetsTheComputersLocalTimeWhenGivenNone) {
    for (Form form : {Form::Seconds, Form::NewDate, Form::OldDate}) {
        for (bool pointer : {true, false}) {
            SCOPED_TRACE(std::string(FormName(form)) + (pointer ? " value 0" : " NULL"));
            ClockBench b(form);
            int32_t v = 0;
            // Passing 0 or null asks for the computer's local time: the device must then be within
            // 2 s of it, and only the pointer form gets back what was sent.
            ASSERT_EQ(DeviceTime(&b.c.proto, pointer ? &v : nullptr, 1), 1);
            b.withClock([&](sim::DeviceClock& d) {
                EXPECT_LE(std::llabs(d.skewAtSet), 2) << "device set to " << d.lastSet;
                if (pointer) {
                    EXPECT_EQ(d.lastSet, v);
                }
            });
            if (pointer) {
                // v is checked against local time since 2000, not UTC, so the zone's offset is
                // part of the expected value.
                EXPECT_LE(std::llabs(v - sim::LocalSecondsSince2000()), 2);
            } else {
                EXPECT_EQ(v, 0);
            }
        }
    }
}

struct ReadCase {
    Form form;
    bool prefix;
    const char* command;
};

TEST_P(DeviceTimeInZone, ReadsTheDeviceClock) {
    const ReadCase cases[] = {
        {Form::Seconds, true, "get -sec"},
        {Form::NewDate, true, "get -t"},
        {Form::NewDate, false, "get -t"},
        {Form::OldDate, true, "time"},
    };
    for (const ReadCase& k : cases) {
        // The new date form is read both with and without the "Date\Time:" label before the
        // fields.
        SCOPED_TRACE(std::string(FormName(k.form)) + (k.prefix ? "" : " without Date\\Time:"));
        ClockBench b(k.form);
        b.withClock([&](sim::DeviceClock& d) {
            d.base = kJuly2023;
            d.baseAtMs = 0;
            d.datePrefix = k.prefix;
        });
        int32_t v = 0;
        ASSERT_EQ(DeviceTime(&b.c.proto, &v, 0), 1);
        // The simulator has been counting since it started.
        const int64_t expected = b.withClock([](sim::DeviceClock& d) { return d.base; });
        EXPECT_GE(v, expected);
        EXPECT_LE(v, expected + 5);
        EXPECT_EQ(b.c.sim.commands(), std::vector<std::string>{k.command});
    }
}

struct FailCase {
    const char* name;
    Form form;
    const char* key;
    std::vector<Step> steps;
    StatusCode result;
};

TEST_P(DeviceTimeInZone, UnreadableClockGivesMinusOne) {
    // Each reply is unusable: out of the 31-bit range, negative, not a number, five fields instead
    // of six, month 13, a refusal, or nothing. Every one fails with v set to -1 and a logged
    // failure.
    const FailCase cases[] = {
        {"seconds beyond 31 bits", Form::Seconds, "get -sec", {Step::body("4294967295")}, ERR_UNEXPECTED_REPLY},
        {"negative seconds", Form::Seconds, "get -sec", {Step::body("-5")}, ERR_UNEXPECTED_REPLY},
        {"no number", Form::Seconds, "get -sec", {Step::body("soon")}, ERR_UNEXPECTED_REPLY},
        {"five date fields",
         Form::NewDate,
         "get -t",
         {Step::body("Date\\Time: 2023-07-06 12:20")},
         ERR_UNEXPECTED_REPLY},
        {"month 13", Form::NewDate, "get -t", {Step::body("2023-13-06 12:20:30")}, ERR_UNEXPECTED_REPLY},
        {"refused", Form::OldDate, "time", {Step::body("?")}, ERR_UNEXPECTED_REPLY},
        {"silence", Form::NewDate, "get -t", {Step::silence()}, ERR_UNEXPECTED_REPLY},
    };
    for (const FailCase& k : cases) {
        SCOPED_TRACE(k.name);
        ClockBench b(k.form);
        // One attempt only, so the silent case fails without retrying.
        b.c.proto.activeRetries = 1;
        b.c.withInst([&](sim::TextInstrument& i) { i.script(k.key, k.steps, true); });
        int32_t v = 123;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 0), k.result);
        EXPECT_EQ(v, -1);
        EXPECT_NE(b.c.logText().find("DeviceTime failed with error"), std::string::npos);
    }
}

// Names are picked by parameter index, so they must stay in the same order as the values below.
std::string ZoneName(const ::testing::TestParamInfo<const char*>& param) {
    static const char* const kNames[] = {"Utc", "Pacific", "LordHowe", "Nepal"};
    return kNames[param.index];
}

// Besides UTC these zones have daylight saving, a half-hour offset with a half-hour shift, and a
// quarter-hour offset, so any zone arithmetic in the count would show.
INSTANTIATE_TEST_SUITE_P(Zones, DeviceTimeInZone,
                         ::testing::Values("UTC0", "PST8PDT,M3.2.0,M11.1.0", "LHST-10:30LHDT-11,M10.1.0,M4.1.0",
                                           "NPT-5:45"),
                         ZoneName);

TEST(DeviceTime, ARefusedTimeIsNeverASuccess) {
    const struct {
        const char* name;
        Step step;
        StatusCode result;
    } cases[] = {
        {"time refused", Step::body("?"), ERR_REFUSED},
        {"time not confirmed", Step::body("LATER"), ERR_UNEXPECTED_REPLY},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ClockBench b(Form::NewDate);
        b.c.withInst([&](sim::TextInstrument& i) { i.script("set -t *", {k.step}, true); });
        int32_t v = kJuly2023;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), k.result);
        // The date still goes out, as the firmware expects the pair.
        EXPECT_EQ(b.c.sim.count("set -d 2023-7-6"), 1u);
        EXPECT_NE(b.c.logText().find("DeviceTime failed with error"), std::string::npos);
    }
}

TEST(DeviceTime, SetFailuresAndGates) {
    {
        SCOPED_TRACE("date refused");
        ClockBench b(Form::NewDate);
        b.c.withInst([](sim::TextInstrument& i) { i.script("set -d *", {Step::body("?")}, true); });
        int32_t v = kJuly2023;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), ERR_REFUSED);
    }
    {
        SCOPED_TRACE("seconds not confirmed");
        ClockBench b(Form::Seconds);
        b.c.withInst([](sim::TextInstrument& i) { i.script("set -sec *", {Step::body("LATER")}, true); });
        int32_t v = kJuly2023;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), ERR_UNEXPECTED_REPLY);
    }
    {
        // A count below zero cannot be sent as seconds, so the call is refused before anything is
        // sent.
        SCOPED_TRACE("a time before 2000 has no seconds form");
        ClockBench b(Form::Seconds);
        int32_t v = -5;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), ERR_ARGUMENT);
        EXPECT_TRUE(b.c.sim.commands().empty());
    }
    {
        SCOPED_TRACE("no clock");
        ClockBench b(Form::NewDate);
        // CAP_CLOCK_SECONDS without CAP_CLOCK counts as no clock: both set and read fail with v
        // set to -1, nothing is sent and nothing is logged.
        b.c.proto.settings.capabilities = CAP_CLOCK_SECONDS;
        int32_t v = 77;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 1), ERR_FAILED);
        EXPECT_EQ(v, -1);
        v = 77;
        EXPECT_EQ(DeviceTime(&b.c.proto, &v, 0), ERR_FAILED);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(DeviceTime(&b.c.proto, nullptr, 0), ERR_FAILED);
        EXPECT_TRUE(b.c.sim.commands().empty());
        EXPECT_EQ(b.c.logText().find("DeviceTime"), std::string::npos);
    }
    {
        SCOPED_TRACE("read without a value");
        ClockBench b(Form::NewDate);
        // A read with no place for the value is refused before anything is sent.
        EXPECT_EQ(DeviceTime(&b.c.proto, nullptr, 0), ERR_ARGUMENT);
        EXPECT_TRUE(b.c.sim.commands().empty());
    }
}

}  // namespace
