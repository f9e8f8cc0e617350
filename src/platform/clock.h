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

}  // namespace plat
