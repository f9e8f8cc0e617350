#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "serial/vorn_serial.h"
#include "sim/pty_peer.h"
#include "sim/pump_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A wait that times out, under a pump watch: the window must hear from the
// pump at least every 200 ms meanwhile.
long TimedWait(VornSerial* rec, uint32_t timeout, const sim::PumpWatch& watch) {
    auto start = Clock::now();
    EXPECT_EQ(VSWait(rec, timeout, '>'), 0);
    long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GT(watch.calls(), 0);
    EXPECT_LE(watch.longestGapMs(), 200);
    return took;
}

// A silent line: long waits pause through VSDelay from the sixth empty read
// on; waits of 400 ms or less never do. Either way the window hears from the
// pump throughout, and nothing spins.
TEST(SerialWaitSilence, LongWaitsPauseThroughThePump) {
    const struct {
        uint32_t timeout;
        bool pauses;
    } cases[] = {{400, false}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        sim::PtyPeer peer;
        VornSerial rec{};
        ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
        double cpu0 = CpuMs();
        sim::PumpWatch watch;
        long took = TimedWait(&rec, c.timeout, watch);
        EXPECT_GE(took, static_cast<long>(c.timeout));
        EXPECT_LE(took, static_cast<long>(c.timeout) + 1500);
        EXPECT_EQ(watch.pauses() > 0, c.pauses);
        EXPECT_LT(CpuMs() - cpu0, took / 4.0);  // idle, not spinning
        VSClose(&rec);
    }
}

// A peer that trickles bytes without ever sending the awaited character: the
// wait still ends at its time-out (each read is followed by the clock test),
// and the window is served meanwhile.
TEST(SerialWaitTrickle, EndsAtTheTimeOutWhileBytesKeepComing) {
    const struct {
        int byteEveryMs;
        uint32_t timeout;
    } cases[] = {{20, 300}, {90, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byteEveryMs);
        sim::PtyPeer peer;
        VornSerial rec{};
        ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
        // Enough bytes to outlast the wait several times over.
        std::vector<std::pair<std::string, int>> chunks;
        const int count = static_cast<int>(4 * (c.timeout + 1000) / static_cast<uint32_t>(c.byteEveryMs));
        for (int i = 0; i < count; ++i) chunks.emplace_back("x", c.byteEveryMs);
        peer.writeChunks(chunks);
        sim::PumpWatch watch;
        long took = TimedWait(&rec, c.timeout, watch);
        EXPECT_GE(took, static_cast<long>(c.timeout));
        EXPECT_LE(took, static_cast<long>(c.timeout) + 300);
        // What came is kept for the read that follows.
        EXPECT_GT(std::strlen(rec.gReadBuffer), 0u);
        EXPECT_EQ(std::string(rec.gReadBuffer).find_first_not_of('x'), std::string::npos);
        VSClose(&rec);
    }
}

// An answer that arrives during one of the long pauses is still collected.
TEST(SerialWaitSilence, LateAnswerAfterThePausesBegan) {
    sim::PtyPeer peer;
    VornSerial rec{};
    ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
    peer.writeChunks({{"late>", 900}});
    EXPECT_EQ(VSWait(&rec, 3000, '>'), '>');
    EXPECT_STREQ(rec.gReadBuffer, "late>");
    VSClose(&rec);
}

}  // namespace
