/*
 * Checks the platform's UTC offset and local broken-down time under fixed POSIX TZ rules, each set
 * for the span of one case by ZoneGuard.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // tzset makes the C library reread TZ; without it the zone in force before could still be
        // used.
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // Restores or removes TZ as it was found, so no case leaves its zone to the next test.
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

constexpr int64_t kJan15_2026 = 1768478400;  // 12:00 UTC
constexpr int64_t kJul15_2026 = 1784116800;

TEST(UtcOffset, TrueOffsetInEveryZone) {
    const struct {
        const char* tz;
        int64_t t;
        int32_t offset;
    } cases[] = {
        {"UTC0", kJan15_2026, 0},
        {"UTC0", kJul15_2026, 0},
        {"MST7MDT,0/0,J365/25", kJan15_2026, -21600},  // UTC-7 with daylight saving all year
        {"MST7MDT,0/0,J365/25", kJul15_2026, -21600},
        {"MST7", kJul15_2026, -25200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kJan15_2026, 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kJul15_2026, 7200},
        // A daylight shift of 30 minutes: standard +10:30, summer +11.
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", kJan15_2026, 39600},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", kJul15_2026, 37800},
        {"IST-5:30", kJan15_2026, 19800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.t));
        ZoneGuard zone(c.tz);
        // The southern half-hour rule puts daylight time in the first constant, giving +11 h
        // (39600), and standard +10:30 (37800) in the other.
        EXPECT_EQ(plat::UtcOffsetAt(c.t), c.offset);
    }
}

TEST(LocalStamp, BrokenDownInTheLocalZone) {
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 12:00 UTC minus 12 h plus 7:05:03 gives 07:05:03 UTC; summer time adds 7200 s, so the local
    // hour is 9.
    plat::LocalStamp s = plat::LocalTimeAt(kJul15_2026 - 12 * 3600 + 7 * 3600 + 5 * 60 + 3);  // 07:05:03 UTC
    EXPECT_EQ(s.year, 2026);
    // Months count from 0, so the constant's month comes back as 6.
    EXPECT_EQ(s.month, 6);
    EXPECT_EQ(s.day, 15);
    EXPECT_EQ(s.hour, 9);
    EXPECT_EQ(s.minute, 5);
    EXPECT_EQ(s.second, 3);
}

}  // namespace
