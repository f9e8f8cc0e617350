// Monotonic time, sleeping, and the hook through which long pauses keep the
// window responsive.
#pragma once

#include <cstdint>

namespace plat {

uint64_t MonotonicMs();
uint64_t MonotonicUs();
void SleepMs(uint32_t ms);

// Waits until window input arrives or maxWaitMs has passed, then dispatches
// what is pending. The GUI installs the real one; until then a plain sleep.
struct MessagePump {
    void (*waitAndDispatch)(void* context, uint32_t maxWaitMs) = nullptr;
    void* context = nullptr;
};

// Installs pump (an empty one restores the plain sleep); returns the previous.
MessagePump SetMessagePump(MessagePump pump);
void PumpMessages(uint32_t maxWaitMs);

// Dispatches what is pending (no wait) when no pump call has ended within
// the last intervalMs. The serial layer calls it on every read and write, so
// a run of short exchanges never leaves the window unpainted.
void PumpIfDue(uint32_t intervalMs);

}  // namespace plat
