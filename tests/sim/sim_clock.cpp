/*
 * Gives a simulated TextInstrument a clock and an erase command by registering text handlers that
 * read and update a shared DeviceClock. Device time counts seconds from 2000-01-01, and its
 * broken-down fields are computed as UTC, so no zone or DST rule applies. LocalSecondsSince2000
 * reads the host's local fields the same way. Each accepted set goes through Record, which rebases
 * the clock on link time and stores its skew against host local time. Malformed or out-of-range
 * arguments are refused and leave the clock untouched.
 */
#include "sim/sim_clock.h"

#include <cstdio>
#include <ctime>

namespace sim {
namespace {

// Seconds between the time_t epoch and 2000-01-01 00:00 UTC; subtracting it turns a timegm result
// into device seconds.
constexpr int64_t kTo2000 = 946684800;

bool AllDigits(const std::string& s) {
    // The 12-digit cap keeps stoll and stoi from overflowing; an empty string is refused, so a set
    // with no number is rejected.
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Three numbers separated by sep, each all digits (a leading '-' refused).
bool ParseTriple(const std::string& s, char sep, int out[3]) {
    size_t a = s.find(sep);
    // b stays npos when the first separator is missing, so both cases fail together. Anything
    // after the second separator, further separators included, lands in the third part and fails
    // AllDigits.
    size_t b = a == std::string::npos ? a : s.find(sep, a + 1);
    if (b == std::string::npos) return false;
    std::string parts[3] = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
    for (int i = 0; i < 3; ++i) {
        // At most four digits per part; range checks are left to callers. Example: "12:5:07" gives
        // 12, 5, 7.
        if (!AllDigits(parts[i]) || parts[i].size() > 4) return false;
        out[i] = std::stoi(parts[i]);
    }
    return true;
}

void Record(DeviceClock& c, Link& link, int64_t value, const std::string& command) {
    // base and baseAtMs change together, so now() counts on from the new value: set to 100 at link
    // time 5000 ms, now(8500) gives 103.
    c.base = value;
    c.baseAtMs = link.nowMs();
    c.sets += 1;
    c.lastSet = value;
    // The skew is measured against the host clock read at this moment, independent of what the
    // command carried.
    c.skewAtSet = value - LocalSecondsSince2000();
    c.lastCommand = command;
}

std::string DateBody(const DeviceClock& c, int64_t value) {
    ClockFields f = FieldsOfDeviceSeconds(value);
    char text[64];
    std::snprintf(text, sizeof text, "%s%d-%02d-%02d %02d:%02d:%02d", c.datePrefix ? "Date\\Time: " : "", f.year,
                  f.month, f.day, f.hour, f.minute, f.second);
    return text;
}

}  // namespace

int64_t LocalSecondsSince2000() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The local fields counted as if they were UTC: the device's own count.
    return static_cast<int64_t>(timegm(&local)) - kTo2000;
}

ClockFields FieldsOfDeviceSeconds(int64_t value) {
    const time_t t = static_cast<time_t>(value + kTo2000);
    tm f{};
    gmtime_r(&t, &f);
    // tm_year counts from 1900 and tm_mon from 0; both are shifted to the calendar values
    // ClockFields uses.
    return ClockFields{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
}

int64_t DeviceSecondsOf(const ClockFields& f) {
    tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    // timegm normalises out-of-range fields, so day 31 of a 30-day month rolls into the next month
    // instead of failing.
    return static_cast<int64_t>(timegm(&t)) - kTo2000;
}

void AddClock(TextInstrument& inst, std::shared_ptr<DeviceClock> clock) {
    inst.on("set -sec *", [clock](TextInstrument& self, Link& link, const std::string& cmd) {
        const std::string arg = cmd.substr(sizeof "set -sec " - 1);
        // Values above INT32_MAX are refused even though the clock stores 64 bits.
        if (!AllDigits(arg) || std::stoll(arg) > INT32_MAX) {
            self.refuse(link);
            return;
        }
        Record(*clock, link, std::stoll(arg), cmd);
        self.replyOk(link);
    });
    inst.on("get -sec", [clock](TextInstrument& self, Link& link, const std::string&) {
        self.reply(link, std::to_string(clock->now(link.nowMs())));
    });
    inst.on("set -t *", [clock](TextInstrument& self, Link& link, const std::string& cmd) {
        int v[3];
        // Only upper bounds are tested because ParseTriple already refuses a leading minus.
        if (!ParseTriple(cmd.substr(sizeof "set -t " - 1), ':', v) || v[0] > 23 || v[1] > 59 || v[2] > 59) {
            self.refuse(link);
            return;
        }
        // The date comes from the clock's current reading, so setting the time keeps the device's
        // current date.
        ClockFields f = FieldsOfDeviceSeconds(clock->now(link.nowMs()));
        f.hour = v[0];
        f.minute = v[1];
        f.second = v[2];
        Record(*clock, link, DeviceSecondsOf(f), cmd);
        self.replyOk(link);
    });
    inst.on("set -d *", [clock](TextInstrument& self, Link& link, const std::string& cmd) {
        int v[3];
        // The year is not range-checked, and day 31 passes for every month, left to
        // DeviceSecondsOf to normalise.
        if (!ParseTriple(cmd.substr(sizeof "set -d " - 1), '-', v) || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) {
            self.refuse(link);
            return;
        }
        ClockFields f = FieldsOfDeviceSeconds(clock->now(link.nowMs()));
        f.year = v[0];
        f.month = v[1];
        f.day = v[2];
        Record(*clock, link, DeviceSecondsOf(f), cmd);
        self.replyOk(link);
    });
    // One handler serves both read commands, so their replies are identical.
    auto readDate = [clock](TextInstrument& self, Link& link, const std::string&) {
        self.reply(link, DateBody(*clock, clock->now(link.nowMs())));
    };
    inst.on("get -t", readDate);
    inst.on("time", readDate);
}

void AddErase(TextInstrument& inst, std::shared_ptr<DeviceClock> clock) {
    inst.on("yes", [clock](TextInstrument& self, Link& link, const std::string&) {
        // With the failure switch on, the erase is not counted.
        if (clock->dataFlashFail) {
            self.reply(link, "DataFlash FAIL");
            return;
        }
        clock->erased += 1;
        self.reply(link, self.profile.newFirmware ? "OK" : "Erase OK!");
    });
}

}  // namespace sim
