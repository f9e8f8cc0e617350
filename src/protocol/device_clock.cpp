/*
 * Reads and sets a device's clock and erases its data. The device value plus kEpoch2000 is treated
 * as a Unix time, but it holds local wall-clock fields with no zone applied. DeviceTime picks
 * SetClock or ReadClock, and both talk through Exchange, which waits for the '>' prompt.
 * CAP_CLOCK_SECONDS devices send and take that seconds count directly; others take "set -t" and
 * "set -d" with calendar fields and answer a date-and-time text, converted through CalendarOf and
 * ValueOf. EraseData first checks that the device's name matches the one stored at login, then
 * sends "yes\r" and reads the outcome.
 */
#include "protocol/device_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/local_time.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/logger_commands.h"
#include "protocol/reply_text.h"

namespace {

constexpr uint32_t kClockSetTimeoutMs = 1000;
constexpr uint32_t kClockReadTimeoutMs = 2000;
constexpr uint32_t kClockReplySize = 48;
constexpr uint32_t kEraseTimeoutMs = 15000;
constexpr uint32_t kEraseReplySize = 32;
constexpr int64_t kSecondsPerDay = 86400;

struct Calendar {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year is shifted to start in March, so a leap day falls last; one 400-year era has 146097
    // days. Example: 2000-01-01 gives y 1999, era 4, yoe 399, doy 306, doe 146037, and 4 * 146097
    // + 146037 - 719468 = 10957.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A device value read as a calendar with no zone applied.
Calendar CalendarOf(int32_t value) {
    // Adds kEpoch2000 and breaks the sum down with gmtime_r, so no zone or daylight rule shifts
    // the fields.
    const time_t t = static_cast<time_t>(static_cast<int64_t>(value) + kEpoch2000);
    tm f{};
    gmtime_r(&t, &f);
    return Calendar{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
}

// The device value of a wall-clock reading. The device counts local time as
// if it had no zone, so the local fields convert without any offset; that is
// what taking them as local time and adding the current offset amounts to.
bool ValueOf(const Calendar& c, int32_t* value) {
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
        c.minute > 59 || c.second < 0 || c.second > 60)
        return false;
    const int64_t v =
        DaysFromCivil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second - kEpoch2000;
    // The 64-bit sum is bounded before narrowing, so a large year cannot wrap into a valid-looking
    // value.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool Holds(const char* text, const char* needle) { return std::strstr(text, needle) != nullptr; }

// scanf-like matching of "%d-%d-%d %d:%d:%d" within [p, end): each number
// after optional white space, the separators literally (the blank matches
// any white space, or none). Returns the count of numbers read.
int ScanDateTime(const char* p, const char* end, int out[6]) {
    // Separator i sits between number i and number i + 1. A reply that stops after the day gives
    // 3, which ReadClock refuses.
    static const char kSeparators[] = {'-', '-', ' ', ':', ':'};
    end = ReplyEnd(p, end);
    for (int i = 0; i < 6; ++i) {
        int64_t v = 0;
        const char* next = ReplyReadInt(p, end, INT32_MIN, INT32_MAX, &v);
        if (!next) return i;
        out[i] = static_cast<int>(v);
        p = next;
        if (i == 5) return 6;
        const char sep = kSeparators[i];
        if (sep == ' ') {
            p = ReplySkipSpace(p, end);
        } else {
            if (p >= end || *p != sep) return i + 1;
            ++p;
        }
    }
    return 6;
}

// One unsigned decimal number after white space; false when there is none
// or it is above INT32_MAX.
bool ReadSeconds(const char* p, const char* end, int32_t* value) {
    end = ReplyEnd(p, end);
    p = ReplySkipSpace(p, end);
    // The digit test rejects a leading sign, or any other character, before a number is read.
    if (p >= end || *p < '0' || *p > '9') return false;
    int64_t v = 0;
    if (!ReplyReadInt(p, end, 0, INT32_MAX, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

StatusCode Exchange(SOLQ5_Protocol* p, const char* command, uint32_t timeoutMs, char (&reply)[kClockReplySize],
                    int32_t* elapsed) {
    uint32_t len = sizeof reply;
    // The reply is emptied first, so an exchange that stores nothing leaves an empty string for
    // the Holds tests.
    reply[0] = 0;
    return DeviceCommand(p, command, '>', timeoutMs, reply, &len, elapsed);
}

// When value is 0 or NULL, the computer's time plus the current UTC offset, minus kEpoch2000, is
// sent and written back through value. A failure there sets *reported, so DeviceTime does not log
// it a second time.
StatusCode SetClock(SOLQ5_Protocol* p, int32_t* value, int32_t* elapsed, bool* reported) {
    const char* tag = p->portName;
    const SettingsRecord& s = p->settings;
    const bool seconds = (s.capabilities & CAP_CLOCK_SECONDS) != 0;
    int32_t v = value ? *value : 0;
    if (v == 0) {
        errno = 0;
        const time_t now = std::time(nullptr);
        const int64_t local = static_cast<int64_t>(now) + plat::UtcOffsetAt(now) - kEpoch2000;
        // local < 0 means a host time before the device epoch; above INT32_MAX the value cannot be
        // sent.
        if (now == static_cast<time_t>(-1) || local < 0 || local > INT32_MAX) {
            LogPrint(p->log, LOG_ERROR, tag, "DeviceTime failed to get system time with error %d",
                     now == static_cast<time_t>(-1) ? errno : EOVERFLOW);
            *reported = true;
            return ERR_UNEXPECTED_REPLY;
        }
        v = static_cast<int32_t>(local);
        if (value) *value = v;
    } else if (seconds && v < 0) {
        // The seconds form has no way to say a time before 2000.
        return ERR_ARGUMENT;
    }
    const Calendar c = CalendarOf(v);
    char reply[kClockReplySize];
    char command[64];

    StatusCode timeResult = 1;
    // Calendar devices take time and date as two commands, time first. New firmware must answer
    // the time with "OK", old firmware with the prompt "\r>".
    if (!seconds) {
        std::snprintf(command, sizeof command, "set -t %d:%d:%d\r", c.hour, c.minute, c.second);
        StatusCode r = Exchange(p, command, kClockSetTimeoutMs, reply, elapsed);
        if (r < 0) {
            timeResult = r;
        } else if (s.newFirmware ? Holds(reply, "OK") : Holds(reply, "\r>")) {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceTime set device time to %d:%02d:%02d (%d ms)", c.hour, c.minute,
                     c.second, *elapsed);
        } else {
            timeResult = ERR_UNEXPECTED_REPLY;
        }
    }

    if (seconds)
        std::snprintf(command, sizeof command, "set -sec %lu\r", static_cast<unsigned long>(v));
    else
        std::snprintf(command, sizeof command, "set -d %d-%d-%d\r", c.year, c.month, c.day);
    StatusCode r = Exchange(p, command, kClockSetTimeoutMs, reply, elapsed);
    if (r < 0) return r;
    // Old firmware may answer the date or seconds with a bare ">".
    if (!(Holds(reply, "OK") || (!s.newFirmware && Holds(reply, ">")))) return ERR_UNEXPECTED_REPLY;
    if (seconds)
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceTime set device vornseconds to %d (%d ms)", v, *elapsed);
    else
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceTime set device date to %d-%d-%d (%d ms)", c.year, c.month, c.day,
                 *elapsed);
    // A clock whose time was refused is not set, whatever the date did.
    return timeResult < 0 ? timeResult : 1;
}

StatusCode ReadClock(SOLQ5_Protocol* p, int32_t* value, int32_t* elapsed) {
    const char* tag = p->portName;
    const SettingsRecord& s = p->settings;
    const bool seconds = (s.capabilities & CAP_CLOCK_SECONDS) != 0;
    // Seconds devices use "get -sec"; calendar devices use "get -t" on new firmware and "time" on
    // old.
    const char* command = seconds ? "get -sec\r" : (s.newFirmware ? "get -t\r" : "time\r");
    char reply[kClockReplySize];
    StatusCode r = Exchange(p, command, kClockReadTimeoutMs, reply, elapsed);
    // Every transport failure is reported as an unexpected reply, not as its own code.
    if (r < 0) return ERR_UNEXPECTED_REPLY;
    const char* end = reply + std::strlen(reply);

    if (seconds) {
        int32_t v = 0;
        if (!ReadSeconds(reply, end, &v)) return ERR_UNEXPECTED_REPLY;
        *value = v;
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceTime found device date/timr %ld VornSeconds (%d ms)",
                 static_cast<long>(v), *elapsed);
        return 1;
    }
    // Scanning starts after "Date\Time:" (one backslash) when the reply has it, and from the start
    // of the reply otherwise.
    const char* from = ReplyFind(reply, end, "Date\\Time:");
    from = from ? from + std::strlen("Date\\Time:") : reply;
    int f[6] = {};
    if (ScanDateTime(from, end, f) < 6) return ERR_UNEXPECTED_REPLY;
    const Calendar c{f[0], f[1], f[2], f[3], f[4], f[5]};
    int32_t v = 0;
    // The fields convert without any zone, the same way SetClock produced them.
    if (!ValueOf(c, &v)) return ERR_UNEXPECTED_REPLY;
    *value = v;
    LogPrint(p->log, LOG_DETAIL, tag, "DeviceTime found device date/time %d-%d-%d %d:%02d:%02d or %ld (%d ms)", c.year,
             c.month, c.day, c.hour, c.minute, c.second, static_cast<long>(v), *elapsed);
    return 1;
}

}  // namespace

// set 1 writes the clock, with value optional; any other set reads the clock into value, which is
// then required. Without CAP_CLOCK the call returns -1 and stores -1. A failed read also stores
// -1.
StatusCode DeviceTime(SOLQ5_Protocol* p, int32_t* value, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!(p->settings.capabilities & CAP_CLOCK)) {
        if (value) *value = -1;
        return ERR_FAILED;
    }
    if (set != 1 && !value) return ERR_ARGUMENT;

    int32_t elapsed = 0;
    bool reported = false;  // the computer's clock failed: its own line says so
    StatusCode r = set == 1 ? SetClock(p, value, &elapsed, &reported) : ReadClock(p, value, &elapsed);
    if (r < 0 && !reported) {
        if (set != 1) *value = -1;
        LogPrint(p->log, LOG_ERROR, p->portName, "DeviceTime failed with error %d (%d ms)", r, elapsed);
    }
    return r;
}

StatusCode EraseData(SOLQ5_Protocol* p) {
    if (!p) return ERR_ARGUMENT;
    const char* tag = p->portName;
    const bool newFirmware = p->settings.newFirmware != 0;
    // New firmware ends its answer with '>' and old firmware with '!'.
    const char wait = newFirmware ? '>' : '!';

    // Zero-filled, so a read that stores nothing compares as no name.
    char name[sizeof p->settings.deviceName] = {};
    StatusCode r = newFirmware ? NameCommand(p, name, 0) : ParseShowCommand(p, name);
    if (r < 0) {
        LogPrint(p->log, LOG_ERROR, tag, "EraseData failed checking the identity of device (error %d)", r);
        return ERR_IDENTITY;
    }
    name[sizeof name - 1] = 0;
    char reference[sizeof p->settings.deviceName];
    CopyBounded(reference, sizeof reference, p->settings.deviceName);
    // Fail closed: no name on either side is no proof of identity.
    if (reference[0] == 0 || name[0] == 0 || std::strncmp(reference, name, 8) != 0) {
        LogPrint(p->log, LOG_ERROR, tag, "EraseData: Identity mismatch. Class: %s, Device: %s", reference, name);
        return ERR_IDENTITY;
    }

    char reply[kEraseReplySize] = {};
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    r = DeviceCommand(p, "yes\r", wait, kEraseTimeoutMs, reply, &len, &elapsed);
    if (r > 0) {
        if (Holds(reply, "OK")) {
            LogPrint(p->log, LOG_DETAIL, tag, "InitializeDevice erased device data (%d ms)", elapsed);
            return 1;
        }
        // "OK" means erased. "DataFlash FAIL" is mapped to ERR_DATA_MEMORY and any other text to
        // an unexpected reply.
        r = Holds(reply, "DataFlash FAIL") ? ERR_DATA_MEMORY : ERR_UNEXPECTED_REPLY;
    } else if (r == ERR_REFUSED || r == ERR_NOTHING_RECEIVED || r == ERR_NO_ANSWER) {
        // A device that cannot answer the erase is taken for a broken data memory.
        r = ERR_DATA_MEMORY;
    }
    if (r == ERR_DATA_MEMORY)
        LogPrint(p->log, LOG_ERROR, tag, "EraseData failed due to a broken DataFlash (%d ms)", elapsed);
    else
        LogPrint(p->log, LOG_ERROR, tag, "EraseData failed with error %d (%d ms)", r, elapsed);
    return r;
}
