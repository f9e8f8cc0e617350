#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"
#include "serial/vorn_serial.h"
#include "sim/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PumpCount {
    int calls = 0;
    static void Hook(void* ctx, uint32_t maxWaitMs)
    {
        static_cast<PumpCount*>(ctx)->calls++;
        plat::SleepMs(maxWaitMs);
    }
};

double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A silent line: long waits pause through VSDelay (so the window keeps
// working) from the sixth empty read on; waits of 400 ms or less never do.
TEST(SerialWaitSilence, LongWaitsPauseThroughThePump)
{
    const struct {
        uint32_t timeout;
        bool pumps;
    } cases[] = {{400, false}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        sim::PtyPeer peer;
        VornSerial rec{};
        ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
        PumpCount count;
        plat::MessagePump previous = plat::SetMessagePump({&PumpCount::Hook, &count});
        double cpu0 = CpuMs();
        auto start = Clock::now();
        EXPECT_EQ(VSWait(&rec, c.timeout, '>'), 0);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        plat::SetMessagePump(previous);
        EXPECT_GE(took, static_cast<long>(c.timeout));
        EXPECT_LE(took, static_cast<long>(c.timeout) + 1500);
        EXPECT_EQ(count.calls > 0, c.pumps);
        EXPECT_LT(CpuMs() - cpu0, took / 4.0);  // idle, not spinning
        VSClose(&rec);
    }
}

// An answer that arrives during one of the long pauses is still collected.
TEST(SerialWaitSilence, LateAnswerAfterThePausesBegan)
{
    sim::PtyPeer peer;
    VornSerial rec{};
    ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
    peer.writeChunks({{"late>", 900}});
    EXPECT_EQ(VSWait(&rec, 3000, '>'), '>');
    EXPECT_STREQ(rec.gReadBuffer, "late>");
    VSClose(&rec);
}

}  // namespace
