// A logger's clock and data erase for a simulated TextInstrument.
//
//   auto inst = std::make_shared<sim::TextInstrument>(sim::Qr50Profile());
//   auto clock = std::make_shared<sim::DeviceClock>();
//   sim::AddClock(*inst, clock);        // "set -sec", "get -sec", "set -t",
//                                       // "set -d", "get -t", "time"
//   sim::AddErase(*inst, clock);        // "yes"
//   sim::Sim s(inst);
//   ... DeviceTime(&proto, &v, 1) ...
//   s.locked([&] { EXPECT_LE(std::llabs(clock->skewAtSet), 2); });
//
// The device counts local wall-clock seconds since 2000-01-01 00:00 (no
// zone). Every set records the value the device ends up with and its skew
// from the computer's own local time at that moment, so tests check the
// program's time arithmetic against an independent one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/sim_instrument.h"

namespace sim {

// The computer's local time now, in seconds since 2000-01-01 00:00.
int64_t LocalSecondsSince2000();

// Broken-down device time (month 1..12).
struct ClockFields {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
ClockFields FieldsOfDeviceSeconds(int64_t value);
int64_t DeviceSecondsOf(const ClockFields& f);

struct DeviceClock {
    // The clock's reading at base, counted on from there with the sim's time.
    int64_t base = 741961230;  // 2023-07-06 12:20:30
    int64_t baseAtMs = 0;
    // After each set: the device value and its distance from the computer's local time.
    int sets = 0;
    int64_t lastSet = 0;
    int64_t skewAtSet = 0;
    std::string lastCommand;  // the last clock command received
    // Read reply of the date forms: "Date\Time: Y-M-D h:m:s" or without the prefix.
    bool datePrefix = true;
    // Erase: how many "yes" were answered OK, and the broken-chip switch.
    int erased = 0;
    bool dataFlashFail = false;

    int64_t now(int64_t linkMs) const { return base + (linkMs - baseAtMs) / 1000; }
};

void AddClock(TextInstrument& inst, std::shared_ptr<DeviceClock> clock);
// "yes": "OK" (old firmware: "OK!"), or "DataFlash FAIL" when switched on.
void AddErase(TextInstrument& inst, std::shared_ptr<DeviceClock> clock);

}  // namespace sim
