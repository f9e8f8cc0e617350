#include "platform/local_time.h"

#include <ctime>

namespace plat {

int32_t UtcOffsetAt(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    tm local{};
    tzset();
    if (!localtime_r(&tt, &local)) return 0;
    // tm_gmtoff is the true offset, so half-hour daylight shifts come out right.
    return static_cast<int32_t>(local.tm_gmtoff);
}

int64_t CalendarNow() { return static_cast<int64_t>(time(nullptr)); }

LocalStamp LocalTimeAt(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    tm local{};
    LocalStamp s;
    if (!localtime_r(&tt, &local)) return s;
    s.day = local.tm_mday;
    s.month = local.tm_mon;
    s.year = local.tm_year + 1900;
    s.hour = local.tm_hour;
    s.minute = local.tm_min;
    s.second = local.tm_sec;
    return s;
}

}  // namespace plat
