// Stands in for the window's message pump while it lives: counts the calls,
// the long pauses among them (VSDelay of 170 ms or more), and the longest
// stretch without a call, from the end of one call (or from the watch's
// start) to the start of the next: the time a window could not paint.
//
//   sim::PumpWatch watch;
//   VSWait(&rec, 1000, '>');
//   EXPECT_LE(watch.longestGapMs(), 200);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace sim {

class PumpWatch {
public:
    using Clock = std::chrono::steady_clock;

    PumpWatch() : previous_(plat::SetMessagePump({&PumpWatch::Hook, this})) {}
    ~PumpWatch() { plat::SetMessagePump(previous_); }
    PumpWatch(const PumpWatch&) = delete;
    PumpWatch& operator=(const PumpWatch&) = delete;

    // Runs at every call, as the window's handlers would (a quit request).
    std::function<void()> each;

    int calls() const { return calls_; }
    int pauses() const { return pauses_; }
    // The longest stretch so far, the one still open included.
    long longestGapMs() const {
        const long open = Ms(Clock::now() - lastEnd_);
        return open > longest_ ? open : longest_;
    }

private:
    static long Ms(Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    static void Hook(void* ctx, uint32_t maxWaitMs) {
        auto* w = static_cast<PumpWatch*>(ctx);
        const long gap = Ms(Clock::now() - w->lastEnd_);
        if (gap > w->longest_) w->longest_ = gap;
        ++w->calls_;
        if (maxWaitMs >= 170) ++w->pauses_;
        if (w->each) w->each();
        plat::SleepMs(maxWaitMs);
        w->lastEnd_ = Clock::now();
    }

    plat::MessagePump previous_;
    Clock::time_point lastEnd_ = Clock::now();
    long longest_ = 0;
    int calls_ = 0;
    int pauses_ = 0;
};

}  // namespace sim
