// Local time as the program needs it: the offset from UTC and a broken-down
// stamp for the log.
#pragma once

#include <cstdint>

namespace plat {

// Seconds of local time minus UTC at calendar time t (seconds since 1970),
// daylight saving included, in the zone TZ names.
int32_t UtcOffsetAt(int64_t t);
int64_t CalendarNow();

struct LocalStamp {
    int day = 1;    // 1..31
    int month = 0;  // 0..11
    int year = 1970;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
LocalStamp LocalTimeAt(int64_t t);

}  // namespace plat
