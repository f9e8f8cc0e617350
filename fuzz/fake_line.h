// A fake serial line and clock for the far-end fuzz target, linked in place
// of the platform's serial device and clock (fake_line.cpp defines every
// function of platform/serial_device.h and platform/clock.h, so the linker
// never takes the real ones from vorn_platform). Time is virtual: a read
// that finds nothing and every sleep move the clock instead of waiting, so
// a 15 s time-out costs microseconds and every run is the same.
//
// Each write to the line takes the next scripted reply, which then arrives
// after its delay, whole or one byte at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Reply {
    std::string bytes;
    uint32_t delayMs = 0;      // after the write that takes it
    uint32_t byteEveryMs = 0;  // 0: the reply arrives whole
};

// Starts a run: the replies in order, the clock at a fixed point, the line
// plugged in. `unplugAfterWrites` > 0: every write and read after that many
// writes fails, as on an adapter pulled out.
void Reset(std::vector<Reply> replies, uint32_t unplugAfterWrites = 0);
// Bytes written to the line so far.
const std::string& Written();
uint64_t NowMs();

}  // namespace fake
