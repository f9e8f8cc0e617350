/*
 * Tests the VornSerial port record against a pseudo-terminal peer. It covers opening, closing,
 * writing, waiting for a character, reading, purging and changing speed, as well as VSDelay's
 * message pumping and the clock helpers. VSWait gathers bytes into the record's gReadBuffer until
 * the awaited character arrives or its time-out passes, and it sets replyComplete when the
 * character was found. VSRead then hands out that buffer: with the flag set, it hands out the
 * buffer alone; without it, it adds what the port holds. Most tests use the SerialLink fixture,
 * which opens the record in SetUp with a traffic-level log and closes it in TearDown. The tests
 * check both return codes and log lines.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "serial/vorn_serial.h"
#include "sim/pty_peer.h"
#include "sim/test_support.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Wall-clock milliseconds since a point, used to bound how long waits take.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// Process CPU time in milliseconds. Compared with wall time, it tells an idle wait from a spinning
// one.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

using sim::Slurp;
using sim::TempDir;

// An open record on its own pty, with a traffic-level log in its own folder.
class SerialLink : public ::testing::Test {
protected:
    // Baud 0 is passed so that every fixture test starts from the default speed.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 0), 1);
    }
    void TearDown() override { VSClose(&rec); }

    // On success, VSRead returns the byte count, so the return code must match got. The string is
    // shrunk to what was read.
    std::string Read(uint32_t len) {
        std::string buf(len, '\0');
        uint32_t got = 0;
        StatusCode rc = VSRead(&rec, buf.data(), len, &got);
        EXPECT_EQ(rc, static_cast<StatusCode>(got));
        buf.resize(got);
        return buf;
    }

    std::string logText() const { return Slurp(dir.file("log.txt")); }

    sim::PtyPeer peer;
    TempDir dir;
    // The traffic threshold lets per-transfer lines such as "VSWrite wrote 9 bytes" reach the
    // file. The 0 keeps any earlier file rather than erasing it.
    VornLog log{dir.file("log.txt").c_str(), LOG_TRAFFIC, 0};
    VornSerial rec{nullptr, kClosedPort, 0, {}, nullptr, 0, 0};

public:
    // The log is attached before SetUp opens the record, so the open itself is logged.
    SerialLink() { rec.log = &log; }
};

// A closed record with no buffer: VSRead reports ERR_NO_MEMORY and zeroes got, while writing and
// waiting report ERR_NO_ANSWER. VSClose returns 0 because nothing was open.
TEST(SerialRecord, ValueInitialisedRecordIsClosed) {
    VornSerial rec{};
    EXPECT_EQ(rec.handle, kClosedPort);
    EXPECT_EQ(rec.gReadBuffer, nullptr);
    EXPECT_EQ(VSClose(&rec), 0);
    char buf[4];
    uint32_t got = 7;
    EXPECT_EQ(VSRead(&rec, buf, 4, &got), ERR_NO_MEMORY);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(VSWrite(&rec, "x", 1, &got), ERR_NO_ANSWER);
    EXPECT_EQ(VSWait(&rec, 10, '>'), ERR_NO_ANSWER);
}

TEST_F(SerialLink, OpensAt9600ForBaudZeroAsTheMasterSeesIt) {
    EXPECT_EQ(rec.baud, 9600u);
    EXPECT_EQ(peer.slaveBaud(), 9600u);
    EXPECT_STREQ(rec.portName, peer.slavePath().c_str());
    EXPECT_NE(rec.gReadBuffer, nullptr);
    // The open allocated the buffer itself, so the close must free it.
    EXPECT_EQ(rec.ownsBuffer, 1);
    EXPECT_NE(logText().find(" - " + peer.slavePath() +
                             ": VSOpen successfully opened and configured comm port at 9600 baud\r\n"),
              std::string::npos);
}

TEST_F(SerialLink, OpensAtTheRequestedSpeed) {
    ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 115200), 1);
    EXPECT_EQ(peer.slaveBaud(), 115200u);
}

// Reopening an open record closes it first and then pauses at least 100 ms before opening again,
// logging both steps.
TEST_F(SerialLink, SecondOpenClosesFirstAndPauses) {
    auto start = Clock::now();
    EXPECT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 19200), 1);
    EXPECT_GE(ElapsedMs(start), 100);
    EXPECT_EQ(peer.slaveBaud(), 19200u);
    std::string text = logText();
    EXPECT_NE(text.find(" - VornSerial: VSOpen found port \""), std::string::npos);
    EXPECT_NE(text.find("\" already open\r\n"), std::string::npos);
    EXPECT_NE(text.find("VSClose closed comm port\r\n"), std::string::npos);
}

// The port is held locked, so a second record is refused until the first closes.
TEST_F(SerialLink, AnotherRecordGetsInUse) {
    VornSerial other{};
    EXPECT_EQ(VSOpen(&other, peer.slavePath().c_str(), 9600), ERR_IN_USE);
    EXPECT_EQ(other.handle, kClosedPort);
    EXPECT_EQ(VSClose(&rec), 1);
    EXPECT_EQ(VSOpen(&other, peer.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(VSClose(&other), 1);
}

// The errno and its text go into the log line. An empty name and a null name are refused the same
// way.
TEST(SerialOpen, MissingPortIsNotPresent) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 0);
    VornSerial rec{};
    rec.log = &log;
    EXPECT_EQ(VSOpen(&rec, "/dev/vorn-no-such-tty", 9600), ERR_NOT_PRESENT);
    EXPECT_EQ(rec.handle, kClosedPort);
    EXPECT_NE(Slurp(dir.file("log.txt"))
                  .find(" - /dev/vorn-no-such-tty: VSOpen failed to open comm port (error 2): "
                        "No such file or directory\r\n"),
              std::string::npos);
    EXPECT_EQ(VSOpen(&rec, "", 9600), ERR_NOT_PRESENT);
    EXPECT_EQ(VSOpen(&rec, nullptr, 9600), ERR_NOT_PRESENT);
}

// A bare name is looked up under VORN_DEV_ROOT, while the record keeps the name exactly as given.
TEST(SerialOpen, NameIsLookedUpUnderTheDevRoot) {
    sim::PtyPeer peer;
    TempDir dir;
    ASSERT_EQ(symlink(peer.slavePath().c_str(), dir.file("ttyUSB0").c_str()), 0);
    setenv("VORN_DEV_ROOT", dir.path().c_str(), 1);
    VornSerial rec{};
    EXPECT_EQ(VSOpen(&rec, "ttyUSB0", 9600), 1);
    EXPECT_STREQ(rec.portName, "ttyUSB0");
    EXPECT_EQ(VSOpen(&rec, "ttyUSB1", 9600), ERR_NOT_PRESENT);
    unsetenv("VORN_DEV_ROOT");
    VSClose(&rec);
}

// The peer flocks the slave, so the open fails with the errno in the log. Once the peer releases
// the slave, the same record opens.
TEST(SerialOpen, FlockedPortIsInUse) {
    sim::PtyPeer peer;
    ASSERT_TRUE(peer.holdSlave());
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 0);
    VornSerial rec{};
    rec.log = &log;
    EXPECT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), ERR_IN_USE);
    EXPECT_EQ(rec.handle, kClosedPort);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("VSOpen failed to open comm port (error 11): "), std::string::npos);
    peer.releaseSlave();
    EXPECT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
    VSClose(&rec);
}

// A configure step that fails gives the device back instead of keeping it locked.
TEST(SerialOpen, FailedConfigureLeavesThePortFree) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 0);
    { std::ofstream(dir.file("not-a-tty")) << "x"; }
    VornSerial rec{};
    rec.log = &log;
    // A regular file fails the settings read with ENOTTY, and the code is kSystemErrorBase minus
    // the errno.
    StatusCode rc = VSOpen(&rec, dir.file("not-a-tty").c_str(), 9600);
    EXPECT_EQ(rc, kSystemErrorBase - ENOTTY);
    EXPECT_EQ(rec.handle, kClosedPort);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("VSOpen failed to retreive DCB on comm port (error 25): "),
              std::string::npos);
    // Locking the file succeeds here only because the failed open gave up its own lock.
    int fd = open(dir.file("not-a-tty").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);

    sim::PtyPeer peer;
    // 12345 is no speed the device takes, so applying the settings fails with EINVAL. Afterwards,
    // the peer can still lock the port.
    rc = VSOpen(&rec, peer.slavePath().c_str(), 12345);
    EXPECT_EQ(rc, kSystemErrorBase - EINVAL);
    EXPECT_EQ(rec.handle, kClosedPort);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("VSOpen failed to apply DCB on comm port (error 22): "),
              std::string::npos);
    EXPECT_TRUE(peer.holdSlave());
    EXPECT_EQ(VSClose(&rec), 0);
}

// The program closes and reopens the port between its two owners; the far end
// must carry on across that.
TEST_F(SerialLink, PeerSurvivesCloseAndReopen) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(VSClose(&rec), 1);
        // Closing sends nothing to the far end.
        EXPECT_EQ(peer.read(30), "");
        ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
        uint32_t n = 0;
        ASSERT_EQ(VSWrite(&rec, "ping\r", 5, &n), 5);
        EXPECT_EQ(peer.readUntil('\r', 1000), "ping\r");
        ASSERT_TRUE(peer.write("pong>"));
        // Each round must carry a full exchange after the reopen.
        EXPECT_EQ(VSWait(&rec, 1000, '>'), '>');
        EXPECT_EQ(Read(64), "pong>");
    }
}

TEST_F(SerialLink, WriteReachesThePeerAndIsLogged) {
    uint32_t n = 0;
    EXPECT_EQ(VSWrite(&rec, "get -ver\r", 9, &n), 9);
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(peer.readUntil('\r', 1000), "get -ver\r");
    EXPECT_NE(logText().find("VSWrite wrote 9 bytes\r\n"), std::string::npos);
}

// "late" is queued in the driver before the first read. This proves that a set replyComplete makes
// VSRead hand out only the buffer, then clear the flag, so that the next read goes to the port.
TEST_F(SerialLink, WaitFindsCharacterInFirstChunkAndReadHandsOutOnlyTheBuffer) {
    ASSERT_TRUE(peer.write("OK\r>"));
    auto start = Clock::now();
    EXPECT_EQ(VSWait(&rec, 5000, '>'), '>');
    EXPECT_LT(ElapsedMs(start), 2000);  // on the character, long before the time-out
    EXPECT_EQ(rec.replyComplete, 1);
    ASSERT_TRUE(peer.write("late"));
    ASSERT_TRUE(peer.waitQueued(4, 2000));
    EXPECT_EQ(Read(64), "OK\r>");
    EXPECT_EQ(rec.replyComplete, 0);
    EXPECT_EQ(Read(64), "late");
    std::string text = logText();
    EXPECT_NE(text.find("VSWait found '>' in "), std::string::npos);
    EXPECT_NE(text.find("VSRead read 4 bytes from gReadBuffer\r\n"), std::string::npos);
    EXPECT_NE(text.find("VSRead read 4 btyes\r\n"), std::string::npos);
}

TEST_F(SerialLink, WaitCollectsUntilTheThirdChunk) {
    // The pieces arrive 40 ms apart, and the wait keeps appending until the third piece brings
    // '>'.
    peer.writeChunks({{"ab", 0}, {"cd", 40}, {"e>", 40}});
    EXPECT_EQ(VSWait(&rec, 2000, '>'), '>');
    EXPECT_STREQ(rec.gReadBuffer, "abcde>");
    EXPECT_EQ(Read(64), "abcde>");
}

// A reply without '>' makes the wait return 0 after at least its time-out. It leaves the partial
// text in the buffer with the flag clear, so the next read adds "t>" to it.
TEST_F(SerialLink, PartialReplyTimesOutThenReadAddsTheLateRest) {
    ASSERT_TRUE(peer.write("par"));
    auto start = Clock::now();
    EXPECT_EQ(VSWait(&rec, 150, '>'), 0);
    long took = ElapsedMs(start);
    EXPECT_GE(took, 150);
    EXPECT_LT(took, 150 + 1500);
    EXPECT_EQ(rec.replyComplete, 0);
    EXPECT_STREQ(rec.gReadBuffer, "par");
    EXPECT_NE(logText().find("VSWait read 3 bytes, but never found '>' in "), std::string::npos);
    ASSERT_TRUE(peer.write("t>"));
    ASSERT_TRUE(peer.waitQueued(2, 2000));
    EXPECT_EQ(Read(64), "part>");
}

// A read shorter than the buffer hands out the first bytes and empties the buffer. It skips the
// port in that call, so "LO>" is lost while "Z" waits for the next read.
TEST_F(SerialLink, ReadWithShortLengthCutsTheBufferAndSkipsThePort) {
    ASSERT_TRUE(peer.write("HELLO>"));
    ASSERT_EQ(VSWait(&rec, 2000, '>'), '>');
    ASSERT_TRUE(peer.write("Z"));
    ASSERT_TRUE(peer.waitQueued(1, 2000));
    EXPECT_EQ(Read(3), "HEL");
    EXPECT_EQ(rec.gReadBuffer[0], '\0');
    EXPECT_EQ(Read(64), "Z");  // "LO>" was dropped
}

// More than the buffer holds and no awaited character: the wait takes what
// fits, then idles out its time-out instead of spinning on a full buffer.
TEST_F(SerialLink, ThreeThousandBytesWithoutTheCharacter) {
    // 3001 bytes are more than the buffer holds, so the wait fills it to kReadBufferSize - 1
    // characters plus the terminator.
    ASSERT_TRUE(peer.write(std::string(3000, 'x') + ">"));
    double cpu0 = CpuMs();
    auto start = Clock::now();
    EXPECT_EQ(VSWait(&rec, 300, '>'), 0);
    long took = ElapsedMs(start);
    double cpu = CpuMs() - cpu0;
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 300 + 1500);
    // The process must use under a third of the elapsed time, which shows the wait idles on a full
    // buffer rather than looping.
    EXPECT_LT(cpu, took / 3.0);
    EXPECT_EQ(std::strlen(rec.gReadBuffer), kReadBufferSize - 1);
    std::string all = Read(4096);
    // The loop keeps reading until all 3001 bytes have come back, proving nothing beyond the
    // buffer was lost.
    while (all.size() < 3001) {
        std::string more = Read(4096);
        if (more.empty()) break;
        all += more;
    }
    EXPECT_EQ(all, std::string(3000, 'x') + ">");
}

TEST_F(SerialLink, PurgeModes) {
    // Mode 0 empties only the reply buffer: what waits in the driver stays.
    ASSERT_TRUE(peer.write("A>"));
    ASSERT_EQ(VSWait(&rec, 2000, '>'), '>');
    ASSERT_TRUE(peer.write("kept"));
    ASSERT_TRUE(peer.waitQueued(4, 2000));
    EXPECT_EQ(VSPurge(&rec, 0), 0);
    EXPECT_EQ(rec.gReadBuffer[0], '\0');
    EXPECT_EQ(rec.replyComplete, 1);  // purge leaves it alone
    EXPECT_EQ(Read(64), "");          // a set flag ends the read at the empty buffer
    EXPECT_EQ(Read(64), "kept");

    // Mode 1 also discards what the driver received.
    ASSERT_TRUE(peer.write("B>"));
    ASSERT_EQ(VSWait(&rec, 2000, '>'), '>');
    ASSERT_TRUE(peer.write("junk"));
    ASSERT_TRUE(peer.waitQueued(4, 2000));
    EXPECT_EQ(VSPurge(&rec, 1), 0);
    EXPECT_EQ(rec.gReadBuffer[0], '\0');
    // The flag is cleared by hand, so this read goes to the port, which mode 1 emptied.
    rec.replyComplete = 0;
    EXPECT_EQ(Read(64), "");
}

TEST_F(SerialLink, HostBaudAsTheMasterSeesIt) {
    // The same speed returns 0 and a changed speed returns 1, and the change is seen at the pty.
    EXPECT_EQ(VSHostBaud(&rec, 9600), 0);
    EXPECT_EQ(VSHostBaud(&rec, 38400), 1);
    EXPECT_EQ(rec.baud, 38400u);
    EXPECT_EQ(peer.slaveBaud(), 38400u);

    // A speed the device cannot take changes nothing.
    EXPECT_EQ(VSHostBaud(&rec, 12345), kSystemErrorBase - EINVAL);
    EXPECT_EQ(VSHostBaud(&rec, 0), kSystemErrorBase - EINVAL);  // 0 would hang up the line
    EXPECT_EQ(rec.baud, 38400u);
    EXPECT_EQ(peer.slaveBaud(), 38400u);
    EXPECT_NE(logText().find("VSHostBaud failed to apply new baud rate \"12345\" (error 22): "), std::string::npos);

    // No port name: -6 even with the port open.
    char saved[sizeof rec.portName];
    std::memcpy(saved, rec.portName, sizeof saved);
    rec.portName[0] = '\0';
    EXPECT_EQ(VSHostBaud(&rec, 9600), ERR_NO_PORT_NAME);
    std::memcpy(rec.portName, saved, sizeof saved);
    EXPECT_EQ(peer.slaveBaud(), 38400u);
}

// A closed record is refused without touching its baud. A pipe is open but has no line settings,
// so the call gives ENOTTY and keeps the old speed.
TEST(SerialHostBaud, RefusedWhenClosedOrSettingsUnreadable) {
    VornSerial rec{};
    std::strcpy(rec.portName, "ttyUSB0");
    rec.baud = 9600;
    EXPECT_EQ(VSHostBaud(&rec, 19200), ERR_NO_ANSWER);
    EXPECT_EQ(rec.baud, 9600u);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    rec.handle = fds[0];  // a device whose line settings cannot be read
    EXPECT_EQ(VSHostBaud(&rec, 19200), kSystemErrorBase - ENOTTY);
    EXPECT_EQ(rec.baud, 9600u);
    close(fds[0]);
    close(fds[1]);
}

TEST(SerialClose, FreesAnOwnedBufferButNeverALentOne) {
    sim::PtyPeer peer;
    VornSerial rec{};
    ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
    ASSERT_EQ(rec.ownsBuffer, 1);
    EXPECT_EQ(VSClose(&rec), 1);
    EXPECT_EQ(rec.gReadBuffer, nullptr);
    EXPECT_EQ(rec.ownsBuffer, 0);
    EXPECT_EQ(VSClose(&rec), 0);

    // Lent after an owned one: the close must leave it to its owner.
    static char lent[kReadBufferSize];
    std::memset(lent, 'q', sizeof lent);
    // A buffer lent after the record freed its own one is kept by the open, which marks it as not
    // owned and clears its first byte.
    rec.gReadBuffer = lent;
    ASSERT_EQ(VSOpen(&rec, peer.slavePath().c_str(), 9600), 1);
    EXPECT_EQ(rec.ownsBuffer, 0);
    EXPECT_EQ(lent[0], '\0');  // the open clears it
    EXPECT_EQ(VSClose(&rec), 1);
    EXPECT_EQ(rec.gReadBuffer, lent);
}

// With a buffer lent, a read on a closed port reports ERR_NO_ANSWER rather than ERR_NO_MEMORY. A
// purge returns 0.
TEST(SerialClosedPort, OperationsAreRefusedAndLogged) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 0);
    static char lent[kReadBufferSize] = {};
    VornSerial rec{};
    rec.log = &log;
    rec.gReadBuffer = lent;
    char buf[8];
    uint32_t n = 0;
    EXPECT_EQ(VSRead(&rec, buf, sizeof buf, &n), ERR_NO_ANSWER);
    EXPECT_EQ(VSWrite(&rec, "x", 1, &n), ERR_NO_ANSWER);
    EXPECT_EQ(VSWait(&rec, 10, '>'), ERR_NO_ANSWER);
    EXPECT_EQ(VSPurge(&rec, 1), 0);
    std::string text = Slurp(dir.file("log.txt"));
    EXPECT_NE(text.find(" - VornSerial: VSRead tried to read from a closed port\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - VornSerial: VSWrite tried to write to a closed port\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - VornSerial: VSWait tried to operate on a closed port\r\n"), std::string::npos);
}

// The far end going away is a read failure, not an endless stream of empty reads.
TEST(SerialHangUp, WaitReportsAGoneDevice) {
    auto* peer = new sim::PtyPeer;
    VornSerial rec{};
    ASSERT_EQ(VSOpen(&rec, peer->slavePath().c_str(), 9600), 1);
    // Destroying the peer hangs up the line under the open record.
    delete peer;
    auto start = Clock::now();
    EXPECT_EQ(VSWait(&rec, 5000, '>'), ERR_NO_ANSWER);
    EXPECT_LT(ElapsedMs(start), 2500);
    VSClose(&rec);
}

// A pump hook that counts its calls and sleeps the whole time it is allowed.
struct PumpCount {
    int calls = 0;
    static void Hook(void* ctx, uint32_t maxWaitMs) {
        static_cast<PumpCount*>(ctx)->calls++;
        plat::SleepMs(maxWaitMs);
    }
};

// 169 ms is slept without the pump, and from 170 ms on the pump is called.
TEST(SerialDelay, PumpsMessagesFrom170ms) {
    PumpCount count;
    plat::MessagePump previous = plat::SetMessagePump({&PumpCount::Hook, &count});
    auto start = Clock::now();
    VSDelay(169);
    EXPECT_GE(ElapsedMs(start), 169);
    EXPECT_EQ(count.calls, 0);
    start = Clock::now();
    VSDelay(170);
    EXPECT_GE(ElapsedMs(start), 170);
    EXPECT_GE(count.calls, 1);
    plat::SetMessagePump(previous);
}

// A pump that returns early (input arrived) is called again for the rest.
TEST(SerialDelay, KeepsPumpingUntilTheTimeIsUp) {
    // Sleeps at most 20 ms per call, so a 200 ms delay must call it again and again.
    struct Early {
        int calls = 0;
        static void Hook(void* ctx, uint32_t maxWaitMs) {
            static_cast<Early*>(ctx)->calls++;
            plat::SleepMs(maxWaitMs < 20 ? maxWaitMs : 20);
        }
    } early;
    plat::MessagePump previous = plat::SetMessagePump({&Early::Hook, &early});
    auto start = Clock::now();
    VSDelay(200);
    EXPECT_GE(ElapsedMs(start), 200);
    EXPECT_GE(early.calls, 2);
    plat::SetMessagePump(previous);
}

TEST(SerialClock, UtcOffsetOfAZoneOfUtcMinus7WithDaylightSaving) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    // The offset with daylight saving all year is UTC-7 plus one hour, that is -6 × 3600 = -21600
    // seconds.
    setenv("TZ", "MST7MDT,0/0,J365/25", 1);  // daylight saving all year
    EXPECT_EQ(VSUtcOffset(), -21600);
    EXPECT_EQ(VSUtcOffsetAt(1784116800), -21600);
    // Half-hour daylight shift: the true offset, not standard time + 3600.
    setenv("TZ", "LHST-10:30LHDT-11,M10.1.0,M4.1.0", 1);
    // Daylight time here is +11:00, that is 39600 seconds, while standard time plus 3600 would
    // give 41400.
    EXPECT_EQ(VSUtcOffsetAt(1768478400), 39600);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Restoring TZ alone is not enough: tzset reloads the zone for the tests that follow.
    tzset();
}

TEST(SerialClock, MillisecondsAreMonotonic) {
    uint32_t a = VSMilliseconds();
    plat::SleepMs(20);
    uint32_t b = VSMilliseconds();
    // Unsigned subtraction gives the right difference even if the counter wraps between the two
    // reads.
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 2000u);
}

}  // namespace
