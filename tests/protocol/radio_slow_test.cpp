/*
 * Runs the radio wake-up for real against a sleeping simulated logger reached through the Bench
 * from link_fixture.h, so these tests take close to a minute each. They time the connect and
 * compare the bytes the far end received. The far end's record of bytes may lag behind the call,
 * so every comparison goes through Received first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "protocol/radio.h"
#include "sim/sim_instrument_profiles.h"
#include "sim/sim_radio.h"

namespace {

using linktest::Bench;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms, at most 100 times (about one second), and returns whatever has arrived by
// then, matching or not, so a mismatch shows the real traffic in the failure message.
std::string Received(const sim::Sim& s, const std::string& expected) {
    for (int i = 0; i < 100 && s.received() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s.received();
}

// A radio logger heard over the air that sleeps until it has seen wakeCRs carriage returns. One
// radio retry is configured, so each login is sent once on each side of the wake-up.
struct Asleep {
    explicit Asleep(int wakeCRs)
        : logger(std::make_shared<sim::RadioLogger>(sim::Qr50Profile(), "LOGGER1")), b(logger) {
        logger->overAir = true;
        logger->asleep = true;
        logger->wakeCRs = wakeCRs;
        ProtocolOptions o{};
        o.radioRetries = 1;
        EXPECT_EQ(b.configure(o), 1);
    }
    StatusCode connect(const char* name) {
        ConnectParams req = b.request(2, LINK_RADIO);
        std::strncpy(req.deviceName, name, sizeof req.deviceName - 1);
        return ConnectDevice(b.proto.get(), &req);
    }
    std::shared_ptr<sim::RadioLogger> logger;
    Bench b;
};

// The wake-up is 909 CRs, 55 ms apart: the login tries once more after it,
// and only once.
TEST(RadioLogin, WakesASleepingLoggerOnceThenLogsIn) {
    {
        // 909 CRs 55 ms apart take at least 909 × 55 = 49995 ms, which the timing check asserts.
        // Thirty CRs are enough to wake this logger, so the second login succeeds.
        SCOPED_TRACE("wakes up");
        Asleep a(30);
        const auto start = Clock::now();
        ASSERT_EQ(a.connect("LOGGER1"), 1);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(ms, 909 * 55);
        const std::string sent = "login LOGGER1\r" + std::string(909, '\r') + "login LOGGER1\r";
        EXPECT_EQ(Received(a.b.sim, sent), sent);
        EXPECT_STREQ(a.b.proto->settings.deviceName, "LOGGER1");
        EXPECT_NE(a.b.logText().find("SendWake sent 909 packets"), std::string::npos);
    }
    {
        SCOPED_TRACE("sleeps on");
        // Needing 100000 CRs, the logger sleeps through all 909. The second login also goes
        // unanswered, the connect returns ERR_NOT_LISTENING and the port is left closed.
        Asleep a(100000);
        EXPECT_EQ(a.connect("LOGGER1"), ERR_NOT_LISTENING);
        const std::string sent = "login LOGGER1\r" + std::string(909, '\r') + "login LOGGER1\r";
        EXPECT_EQ(Received(a.b.sim, sent), sent);
        EXPECT_EQ(a.b.proto->handle, kClosedPort);
        EXPECT_NE(a.b.logText().find("DeviceLogin: nothing is listening over the radio"), std::string::npos);
    }
}

// With two attempts and a logger that never wakes, "\rquery\r" goes out twice and the result is
// ERR_NOTHING_RECEIVED. activeRetries ends at 2, as it was before the call.
TEST(QueryCommand, NoAnswerInAnyAttemptIsNothingReceived) {
    auto logger = std::make_shared<sim::RadioLogger>(sim::Qr50Profile(), "LOGGER1");
    logger->overAir = true;
    logger->asleep = true;
    logger->wakeCRs = 100000;
    Bench b(logger);
    ASSERT_EQ(VSOpen(b.proto.get(), b.sim.path().c_str(), 9600), 1);
    b.proto->activeRetries = 2;
    char name[9] = {};
    EXPECT_EQ(QueryCommand(b.proto.get(), name, 1), ERR_NOTHING_RECEIVED);
    EXPECT_EQ(Received(b.sim, "\rquery\r\rquery\r"), "\rquery\r\rquery\r");
    EXPECT_EQ(b.proto->activeRetries, 2u);
    VSClose(b.proto.get());
}

}  // namespace
