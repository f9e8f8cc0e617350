/*
 * Tests the serial device layer against a pseudo-terminal peer: how names become /dev paths, how
 * long reads and writes wait, purging input, setting line speeds, refusing a second open, and
 * probing names through a fixture /dev tree. The Device fixture opens the pty slave, sets it to
 * raw 8N1 at 9600 and closes it in TearDown only if the open gave a handle. Timing checks measure
 * steady_clock time, which wall-clock changes don't move, and this thread's CPU time, so a wait
 * that spins shows up as CPU time close to the wall time.
 */
#include "platform/serial_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/sys_error.h"
#include "platform/sysfs_fixture.h"
#include "sim/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// CPU time of the calling thread only, in milliseconds, so work done by other threads doesn't
// count.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST(DevicePaths, NamesLiveUnderTheDevRootPathsStayAsGiven) {
    // With VORN_DEV_ROOT unset a bare name goes under /dev; when it is set, bare names go under
    // it, and paths starting with '/' are kept as given either way.
    unsetenv("VORN_DEV_ROOT");
    EXPECT_EQ(plat::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(plat::DevicePath("/dev/pts/3"), "/dev/pts/3");
    setenv("VORN_DEV_ROOT", "/tmp/fake-dev", 1);
    EXPECT_EQ(plat::DevicePath("ttyACM1"), "/tmp/fake-dev/ttyACM1");
    EXPECT_EQ(plat::DevicePath("/dev/ttyS0"), "/dev/ttyS0");
    unsetenv("VORN_DEV_ROOT");
}

class Device : public ::testing::Test {
protected:
    // Settings are read, made raw and given a speed before one SerialSetLine applies them all.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(plat::SerialOpen(peer.slavePath().c_str(), &h), 0);
        plat::LineSettings line;
        ASSERT_EQ(plat::SerialGetLine(h, &line), 0);
        plat::LineMakeRaw8N1(&line);
        ASSERT_EQ(plat::LineSetSpeed(&line, 9600), 0);
        ASSERT_EQ(plat::SerialSetLine(h, line), 0);
    }
    void TearDown() override {
        if (h != plat::kNoDevice) plat::SerialClose(h);
    }
    sim::PtyPeer peer;
    plat::DeviceHandle h = plat::kNoDevice;
};

TEST_F(Device, ReadReturnsAtOnceWithWhatIsWaiting) {
    ASSERT_TRUE(peer.write("abc"));
    // Waiting until the three bytes are queued means the read cannot return early just because
    // nothing had arrived yet.
    ASSERT_TRUE(peer.waitQueued(3, 2000));
    char buf[16];
    uint32_t got = 0;
    // With a long wait offered, returning well inside it shows it was not taken.
    auto start = Clock::now();
    ASSERT_EQ(plat::SerialRead(h, buf, sizeof buf, &got, 5000), 0);
    EXPECT_LT(ElapsedMs(start), 2500);
    EXPECT_EQ(std::string(buf, got), "abc");
}

TEST_F(Device, ReadWaitsUpTo100msForTheFirstByteWithoutSpinning) {
    char buf[16];
    uint32_t got = 99;
    double cpu0 = ThreadCpuMs();
    auto start = Clock::now();
    // With no wait given, the read must take its 100 ms default: at least 99 ms of wall time,
    // under one second, and under 10 ms of CPU.
    ASSERT_EQ(plat::SerialRead(h, buf, sizeof buf, &got), 0);
    long took = ElapsedMs(start);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(took, 99);
    EXPECT_LT(took, 1000);
    EXPECT_LT(ThreadCpuMs() - cpu0, 10.0);

    // A byte that comes during the wait ends it.
    peer.writeChunks({{"x", 30}});
    start = Clock::now();
    ASSERT_EQ(plat::SerialRead(h, buf, sizeof buf, &got, 5000), 0);
    EXPECT_EQ(got, 1u);
    EXPECT_LT(ElapsedMs(start), 4000);
}

TEST_F(Device, WriteIsBoundedWhenNobodyReads) {
    // Fill the pty in small writes until the kernel stops taking bytes; then a
    // write gives up after its 10 ms per byte + 100 ms, reporting what went out.
    char block[16] = {};
    // written starts at the block size so the loop runs at least once; it stops at the first short
    // write, or after 100000 writes.
    uint32_t written = sizeof block;
    uint64_t total = 0;
    for (int i = 0; i < 100000 && written == sizeof block; ++i) {
        ASSERT_EQ(plat::SerialWrite(h, block, sizeof block, &written), 0);
        total += written;
    }
    ASSERT_LT(written, sizeof block);
    EXPECT_GT(total, 0u);
    auto start = Clock::now();
    // Ten bytes at 10 ms each plus 100 ms gives 200 ms; the 195 ms floor leaves room for timer
    // rounding.
    ASSERT_EQ(plat::SerialWrite(h, block, 10, &written), 0);
    long took = ElapsedMs(start);
    EXPECT_EQ(written, 0u);
    EXPECT_GE(took, 195);
    EXPECT_LT(took, 1500);
}

TEST_F(Device, PurgeDropsWhatArrived) {
    ASSERT_TRUE(peer.write("junk"));
    ASSERT_TRUE(peer.waitQueued(4, 2000));
    ASSERT_EQ(plat::SerialPurgeInput(h), 0);
    char buf[8];
    uint32_t got = 0;
    // A 20 ms read that finds nothing shows the purge dropped "junk".
    ASSERT_EQ(plat::SerialRead(h, buf, sizeof buf, &got, 20), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(Device, LineSpeedsAndTheirRefusals) {
    plat::LineSettings line;
    ASSERT_EQ(plat::SerialGetLine(h, &line), 0);
    for (uint32_t baud : {1200u, 19200u, 57600u, 115200u, 230400u, 460800u}) {
        ASSERT_EQ(plat::LineSetSpeed(&line, baud), 0) << baud;
        ASSERT_EQ(plat::SerialSetLine(h, line), 0);
        EXPECT_EQ(peer.slaveBaud(), baud);
        EXPECT_EQ(plat::LineSpeed(line), baud);
    }
    // Zero and 14400 are not accepted speeds; the error is EINVAL passed through kSystemErrorBase.
    EXPECT_EQ(plat::LineSetSpeed(&line, 0), kSystemErrorBase - EINVAL);
    EXPECT_EQ(plat::LineSetSpeed(&line, 14400), kSystemErrorBase - EINVAL);
}

TEST_F(Device, SecondOpenIsRefusedAsInUse) {
    plat::DeviceHandle other = plat::kNoDevice;
    // A refused open leaves the handle as kNoDevice and keeps the raw errno, EWOULDBLOCK, in
    // LastError.
    EXPECT_EQ(plat::SerialOpen(peer.slavePath().c_str(), &other), ERR_IN_USE);
    EXPECT_EQ(other, plat::kNoDevice);
    EXPECT_EQ(plat::LastError().number, EWOULDBLOCK);
}

// ttyS4 is a free pty, ttyS5 one held open elsewhere, ttyS6 a link to no device, ttyS7 has no node
// and the empty name none at all; only the first two count as present.
TEST(Probing, PresentWhenOpenableOrInUse) {
    fixture::SysfsTree tree;
    sim::PtyPeer free, held;
    ASSERT_TRUE(held.holdSlave());
    tree.devNode("ttyS4", free.slavePath());
    tree.devNode("ttyS5", held.slavePath());
    tree.devNode("ttyS6", "/dev/vorn-no-such-device");
    EXPECT_TRUE(plat::ProbeDevice("ttyS4"));
    EXPECT_TRUE(plat::ProbeDevice("ttyS5"));
    EXPECT_FALSE(plat::ProbeDevice("ttyS6"));
    EXPECT_FALSE(plat::ProbeDevice("ttyS7"));
    EXPECT_FALSE(plat::ProbeDevice(""));
    // The probe must not leave the port locked.
    plat::DeviceHandle h = plat::kNoDevice;
    EXPECT_EQ(plat::SerialOpen("ttyS4", &h), 0);
    plat::SerialClose(h);
}

}  // namespace
