// The SDI-12 exchange over the simulated communication device: prefix,
// recovery, capacity, failures and what a late answer or bare line ends must
// not do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "sdi12/vorn_sdi12.h"
#include "sdi12_fixture.h"
#include "sim/sim_sensor.h"

namespace {

using sdi12test::RelayBench;

TEST(SDIExchange, FirstAttemptAnswered) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    char out[128];
    std::memset(out, 'x', sizeof out);
    uint32_t len = sizeof out;
    int32_t elapsed = -1;

    StatusCode rc = SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed);

    const std::string reply = "013VELQUOR 8RA   123\r\n";
    EXPECT_EQ(rc, static_cast<StatusCode>(reply.size()));
    EXPECT_EQ(std::string(out), reply);
    EXPECT_EQ(len, reply.size());
    for (size_t i = reply.size(); i < sizeof out; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_GE(elapsed, 175);  // the prefix pause
    EXPECT_EQ(bench.received(), "|?I!");
    EXPECT_TRUE(bench.logged("SDISendCommand sent \"?I!\""));
    EXPECT_TRUE(bench.logged("SDISendCommand recieved \"013VELQUOR 8RA   123"));
}

TEST(SDIExchange, ReplyLongerThanCapacity) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    char out[10];
    uint32_t len = sizeof out;
    int32_t elapsed = 0;

    StatusCode rc = SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed);

    EXPECT_EQ(rc, 22);  // the whole count received
    EXPECT_EQ(len, 9u);
    EXPECT_STREQ(out, "013VELQUO");
    EXPECT_STREQ(bench.link->reply, "013VELQUOR 8RA   123\r\n");
    EXPECT_TRUE(bench.logged("DeviceCommand got 13 more bytes than expected (?I!)"));
}

TEST(SDIExchange, NoOutputBuffer) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    EXPECT_EQ(SDISendCommand(bench.link.get(), "?X4!", nullptr, nullptr, nullptr), 18);
    EXPECT_STREQ(bench.link->reply, "0 1.0312,-0.0044\r\n");

    uint32_t zero = 0;
    EXPECT_EQ(SDISendCommand(bench.link.get(), "?post!", nullptr, &zero, nullptr), 12);
    EXPECT_EQ(zero, 0u);
}

// A failed write ends the exchange at once, with its code, and empties out.
TEST(SDIExchange, WriteFailurePassedThrough) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    ASSERT_EQ(VSClose(&bench.port), 1);
    char out[16] = "leftover";
    uint32_t len = sizeof out;
    int32_t elapsed = -1;

    EXPECT_EQ(SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed), ERR_NO_ANSWER);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(out, "");
    EXPECT_GE(elapsed, 0);
    EXPECT_TRUE(bench.logged("SDISendCommand got unexpected response (-21) from VCommWrite"));
}

TEST(SDIExchange, NullArgumentsRefused) {
    uint32_t len = 4;
    char out[4] = "abc";
    int32_t elapsed = -1;
    EXPECT_EQ(SDISendCommand(nullptr, "?I!", out, &len, &elapsed), ERR_ARGUMENT);
    EXPECT_EQ(len, 0u);
    EXPECT_GE(elapsed, 0);
    VornSDI12 portless(nullptr, nullptr);
    EXPECT_EQ(SDISendCommand(&portless, "?I!", nullptr, nullptr, nullptr), ERR_ARGUMENT);
    VornSerial rec{};
    VornSDI12 link(nullptr, &rec);
    EXPECT_EQ(SDISendCommand(&link, nullptr, nullptr, nullptr, nullptr), ERR_ARGUMENT);
    EXPECT_EQ(link.attempts, 5u);
    EXPECT_EQ(link.timeoutMs, 2000u);
}

// With one attempt the answer to the recovery query stands as the reply.
TEST(SDIExchange, SingleAttemptKeepsRecoveryAnswer) {
    RelayBench bench;
    bench.relay->sensor().silence("?I!");
    ASSERT_TRUE(bench.start());
    bench.link->attempts = 1;
    bench.link->timeoutMs = 100;
    char out[128];
    uint32_t len = sizeof out;
    int32_t elapsed = 0;

    EXPECT_EQ(SDISendCommand(bench.link.get(), "?I!", out, &len, &elapsed), 3);
    EXPECT_STREQ(out, "0\r\n");
    EXPECT_EQ(bench.received(), "|?I!|||?!");
}

// The recovery: the attempt after it goes out without the prefix.
TEST(SDIExchange, RecoveredAttemptWithoutPrefix) {
    RelayBench bench;
    bench.relay->sensor().silence("?X4!", 1);
    ASSERT_TRUE(bench.start());
    bench.link->timeoutMs = 100;
    char out[128];
    uint32_t len = sizeof out;
    int32_t elapsed = 0;

    EXPECT_EQ(SDISendCommand(bench.link.get(), "?X4!", out, &len, &elapsed), 18);
    EXPECT_STREQ(out, "0 1.0312,-0.0044\r\n");
    EXPECT_EQ(bench.received(), "|?X4!|||?!?X4!");
}

// Line ends alone are no reply: the attempt goes on to the recovery as for
// silence, whether they are the whole answer or the LF of the recovery's
// answer trailing its CR. The first rows are the plain answer and the plain
// silence, which must come out as they always did.
struct LineEndCase {
    const char* name;
    std::function<void(sim::SimSensor&)> sensor;
    uint32_t attempts;
    StatusCode result;  // > 0: the length of the reply that out holds
    const char* reply;  // out without the line ends at its end
    std::string sent;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

const std::string kOdd = "|?X4!|||?!", kEven = "?X4!|||?!";
const std::string kAllAttempts = kOdd + kEven + kOdd + kEven + kOdd;
const std::string kSecondAnswered = kOdd + "?X4!";

const LineEndCase kLineEndCases[] = {
    {"Answered", [](sim::SimSensor&) {}, 5, 18, "0 1.0312,-0.0044", "|?X4!"},
    {"SilentSensor", [](sim::SimSensor& s) { s.silence("?X4!"); }, 5, ERR_NOTHING_RECEIVED, "", kAllAttempts},
    {"CrLfOnly", [](sim::SimSensor& s) { s.reply("?X4!", "\r\n"); }, 5, ERR_NOTHING_RECEIVED, "", kAllAttempts},
    {"CrLfTwiceThenAnswer", [](sim::SimSensor& s) { s.reply("?X4!", "\r\n\r\n", 1); }, 5, 18, "0 1.0312,-0.0044",
     kSecondAnswered},
    {"CrOnceThenAnswer", [](sim::SimSensor& s) { s.reply("?X4!", "\r", 1); }, 5, 18, "0 1.0312,-0.0044",
     kSecondAnswered},
    {"LfOnceThenAnswer", [](sim::SimSensor& s) { s.reply("?X4!", "\n", 1); }, 5, 18, "0 1.0312,-0.0044",
     kSecondAnswered},
    // the sensor stays silent; the LF of the recovery's "0\r\n" is all that comes
    {"LateLfSilentSensor",
     [](sim::SimSensor& s) {
         s.lfDelayMs = 40;
         s.silence("?X4!");
     },
     5, ERR_NOTHING_RECEIVED, "", kAllAttempts},
    // the late LF comes ahead of the answer: the reply starts at the address
    {"LateLfThenAnswer",
     [](sim::SimSensor& s) {
         s.lfDelayMs = 40;
         s.silence("?X4!", 1);
     },
     5, 17, "0 1.0312,-0.0044", kSecondAnswered},
    {"LineEndsThenSilentDevice",
     [](sim::SimSensor& s) {
         s.reply("?X4!", "\r\n");
         s.silence("?!");
     },
     5, ERR_NO_ANSWER, "", kOdd},
    {"DeviceMissesCommandAndRecovery", [](sim::SimSensor& s) { s.missNext(2); }, 5, ERR_NO_ANSWER, "", kOdd},
    // with one attempt the recovery's answer stands, as for silence
    {"SingleAttemptLineEnds", [](sim::SimSensor& s) { s.reply("?X4!", "\r\n"); }, 1, 3, "0", kOdd},
    // a sensor not yet calibrated answers with its address alone: a reply
    {"EmptyCalibration", [](sim::SimSensor& s) { s.x4.clear(); }, 5, 3, "0", "|?X4!"},
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, AreNoReply) {
    const LineEndCase& c = GetParam();
    RelayBench bench;
    c.sensor(bench.relay->sensor());
    ASSERT_TRUE(bench.start());
    bench.link->attempts = c.attempts;
    bench.link->timeoutMs = 200;
    char out[128];
    std::memset(out, 'x', sizeof out);
    uint32_t len = sizeof out;
    int32_t elapsed = -1;

    const StatusCode rc = SDISendCommand(bench.link.get(), "?X4!", out, &len, &elapsed);

    EXPECT_GE(elapsed, 0);
    EXPECT_EQ(bench.received(), c.sent);
    if (c.result < 0) {
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(len, 0u);
        EXPECT_STREQ(out, "");
        return;
    }
    // A late LF of the reply itself may or may not have come with it.
    const std::string got(out);
    const size_t end = got.find('\r');
    ASSERT_NE(end, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, end), c.reply);
    EXPECT_TRUE(got.substr(end) == "\r" || got.substr(end) == "\r\n") << got;
    EXPECT_EQ(rc, static_cast<StatusCode>(got.size()));
    EXPECT_GE(rc, c.result);
    EXPECT_LE(rc, c.result + 1);
    EXPECT_EQ(len, got.size());
}

INSTANTIATE_TEST_SUITE_P(Table, LineEnds, ::testing::ValuesIn(kLineEndCases),
                         [](const ::testing::TestParamInfo<LineEndCase>& i) { return std::string(i.param.name); });

// Holds the program at a chosen point: the port's log is a FIFO read by a
// thread. Once `marker` has been read the thread lets go of the FIFO, so the
// program's next log line blocks in its open until `action` has run.
class LogGate {
public:
    LogGate(std::string path, std::string marker, std::function<bool()> action)
        : path_(std::move(path)), marker_(std::move(marker)), action_(std::move(action)) {
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~LogGate() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }
    bool fired() const { return fired_; }
    bool held() const { return held_; }

private:
    void run() {
        int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
        std::string text;
        while (!stop_ && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) text.append(buf, static_cast<size_t>(n));
            }
            if (!fired_ && text.find(marker_) != std::string::npos) {
                ::close(fd);
                fired_ = true;
                held_ = action_();
                fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
            }
        }
        if (fd >= 0) ::close(fd);
    }

    std::string path_, marker_;
    std::function<bool()> action_;
    bool ok_ = false;
    std::atomic<bool> stop_{false}, fired_{false}, held_{false};
    std::thread thread_;
};

// A second, late answer to the recovery query sits in the receive queue
// when the next attempt starts: it must be purged, not taken as the reply.
TEST(SDIExchange, LateRecoveryAnswerNotTakenAsReply) {
    std::signal(SIGPIPE, SIG_IGN);  // a log line racing the gate must not kill us
    RelayBench bench;
    bench.relay->sensor().silence("?X4!", 1);
    bench.relay->sensor().silence("?!", 1);  // the test answers the recovery itself
    bench.relay->sensor().x4 = "1.25";
    ASSERT_TRUE(bench.start());
    bench.link->timeoutMs = 200;

    // The recovery writes "?!" (the only 2-byte write); the gate closes then
    // and only then answers it, so the program's next log line, right after
    // its wait found the answer, cannot pass before the gate is shut. Then
    // the stray answer arrives while the program is held there.
    sim::Sim& s = *bench.sim;
    LogGate gate(bench.dir.file("port.fifo"), "VSWrite wrote 2 bytes", [&s] {
        s.inject("0\r\n");
        if (!s.flush(10000) || s.sent() != "0\r\n") return false;
        // Generous: the program only has to reach its next log line.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (s.count("?X4!") != 1) return false;  // not held there
        s.inject("0\r\n");
        if (!s.flush(10000)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    });
    ASSERT_TRUE(gate.ok());
    VornLog portLog(bench.dir.file("port.fifo").c_str(), LOG_TRAFFIC, 0);
    bench.port.log = &portLog;

    char out[128];
    uint32_t len = sizeof out;
    int32_t elapsed = 0;
    StatusCode rc = SDISendCommand(bench.link.get(), "?X4!", out, &len, &elapsed);
    bench.port.log = nullptr;

    ASSERT_TRUE(gate.fired());
    ASSERT_TRUE(gate.held()) << "the program was not held at the gate";
    EXPECT_EQ(rc, 8);
    EXPECT_STREQ(out, "0 1.25\r\n");
    EXPECT_EQ(bench.received(), "|?X4!|||?!?X4!");
}

}  // namespace
