// A long run of short exchanges keeps the window alive: reading 100 records
// whose answers come within 50 ms never leaves the window more than 250 ms
// without a pump call (measured from the end of one call to the start of
// the next, which is the time the window cannot paint).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instrument_fixture.h"
#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PumpWatch {
    int calls = 0;
    long longestGapMs = 0;
    Clock::time_point lastEnd = Clock::now();
    static void Hook(void* ctx, uint32_t maxWaitMs) {
        auto* w = static_cast<PumpWatch*>(ctx);
        const long gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - w->lastEnd).count();
        if (gap > w->longestGapMs) w->longestGapMs = gap;
        ++w->calls;
        plat::SleepMs(maxWaitMs);
        w->lastEnd = Clock::now();
    }
};

TEST(RecordsPump, HundredRecordsNeverLeaveTheWindowWaiting) {
    auto os4 = std::make_shared<sim::Os4Instrument>();
    os4->profile.replyDelayMs = 50;
    os4->eqn.clear();
    for (int i = 0; i < 100; ++i) os4->eqn.push_back("EQN" + std::to_string(i) + "=A*" + std::to_string(i));
    itest::Bench<> b(os4, LOG_DETAIL);
    b.connectQuiet();

    PumpWatch watch;
    plat::MessagePump previous = plat::SetMessagePump({&PumpWatch::Hook, &watch});
    const auto start = Clock::now();
    watch.lastEnd = start;
    const StatusCode r = GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN);
    const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    plat::SetMessagePump(previous);

    EXPECT_EQ(r, 1);
    ASSERT_EQ(b.vp.eqnRecords.count, 100);
    EXPECT_STREQ(b.vp.eqnRecords.records[99].text, "EQN99=A*99");
    EXPECT_GE(took, 101 * 50) << "every answer took its 50 ms";
    EXPECT_GT(watch.calls, took / 250);
    EXPECT_LE(watch.longestGapMs, 250);
}

}  // namespace
