// A long run of short exchanges keeps the window alive: reading 100 records
// whose answers come within 50 ms never leaves the window more than 250 ms
// without a pump call (measured from the end of one call to the start of
// the next, which is the time the window cannot paint).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "instrument/vp_records_serial.h"
#include "instrument_fixture.h"
#include "sim/pump_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(RecordsPump, HundredRecordsNeverLeaveTheWindowWaiting) {
    auto os4 = std::make_shared<sim::Os4Instrument>();
    os4->profile.replyDelayMs = 50;
    os4->eqn.clear();
    for (int i = 0; i < 100; ++i) os4->eqn.push_back("EQN" + std::to_string(i) + "=A*" + std::to_string(i));
    itest::Bench<> b(os4, LOG_DETAIL);
    b.connectQuiet();

    const auto start = Clock::now();
    sim::PumpWatch watch;
    const StatusCode r = GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN);
    const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const long longestGap = watch.longestGapMs();

    EXPECT_EQ(r, 1);
    ASSERT_EQ(b.vp.eqnRecords.count, 100);
    EXPECT_STREQ(b.vp.eqnRecords.records[99].text, "EQN99=A*99");
    EXPECT_GE(took, 101 * 50) << "every answer took its 50 ms";
    EXPECT_GT(watch.calls(), took / 250);
    EXPECT_LE(longestGap, 250);
}

}  // namespace
