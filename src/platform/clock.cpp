/*
 * Wraps CLOCK_MONOTONIC as millisecond and microsecond counters, sleeps through signal
 * interruptions, and holds one installed pump that PumpMessages calls instead of sleeping. Each
 * pump call stamps g_lastPumpEndMs, which PumpIfDue compares against its interval before
 * dispatching without waiting.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace plat {
namespace {

MessagePump g_pump;
// Written by every pump call, from whichever thread pauses.
std::atomic<uint64_t> g_lastPumpEndMs{0};

}  // namespace

uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SleepMs(uint32_t ms) {
    // nanosleep writes the unslept remainder back into left, so after EINTR the loop sleeps only
    // what is left.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

MessagePump SetMessagePump(MessagePump pump) {
    MessagePump previous = g_pump;
    // A pump without a callback is stored as empty, so later checks test waitAndDispatch alone.
    g_pump = pump.waitAndDispatch ? pump : MessagePump{};
    return previous;
}

void PumpMessages(uint32_t maxWaitMs) {
    if (g_pump.waitAndDispatch)
        g_pump.waitAndDispatch(g_pump.context, maxWaitMs);
    else
        SleepMs(maxWaitMs);
    g_lastPumpEndMs = MonotonicMs();
}

void PumpIfDue(uint32_t intervalMs) {
    if (!g_pump.waitAndDispatch) return;
    if (MonotonicMs() - g_lastPumpEndMs >= intervalMs) PumpMessages(0);
}

}  // namespace plat
