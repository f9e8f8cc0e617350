/*
 * Drives DeviceCommand against a simulated OS4 instrument. Each test opens a fresh
 * ptest::Connected fixture, scripts the instrument's answers, and calls DeviceCommand through
 * Send. Send collects the status, the reply text, the copied length and the reported elapsed time.
 * A positive status is the number of bytes received, and a negative one is an error. The tests
 * cover which attempt decides the status, the timing of retries, how long replies are cut and
 * logged, and calls on a closed port or with a null buffer.
 */
#include "protocol/device_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol_fixture.h"

namespace {

using ptest::Connected;
using sim::Step;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// len goes in as the buffer capacity and comes back as the number of bytes copied.
struct Exchange {
    StatusCode result;
    std::string reply;
    uint32_t len;
    int32_t elapsed;
};

// capacity must stay within the 2100 bytes of buf; because buf is zeroed, the reply reads as empty
// when nothing is copied.
Exchange Send(Connected& c, const char* command, uint32_t capacity = 64, uint32_t timeoutMs = 360, char wait = '>') {
    char buf[2100] = {};
    Exchange e{};
    e.len = capacity;
    e.result = DeviceCommand(&c.proto, command, wait, timeoutMs, buf, &e.len, &e.elapsed);
    e.reply.assign(buf);
    return e;
}

struct ClassCase {
    const char* name;
    std::vector<Step> steps;
    bool repeatLast;
    StatusCode result;
    size_t writes;
    const char* reply;  // copy left in the caller's buffer
};

// Only the last attempt decides the status. For example, a refusal then a good answer gives 13,
// the length of "\r\nOS4 2.02\r\n>", after two writes. A refusal then silence gives
// ERR_NOTHING_RECEIVED, and an echoed command stops after one write.
TEST(DeviceCommand, ClassifiesTheLastAttempt) {
    const ClassCase cases[] = {
        {"good answer", {Step::normal()}, false, 13, 1, "\r\nOS4 2.02\r\n>"},
        {"question mark every time", {Step::body("?")}, true, ERR_REFUSED, 3, ""},
        {"ERROR every time", {Step::body("ERROR")}, true, ERR_REFUSED, 3, ""},
        {"Unsupported every time", {Step::body("Unsupported")}, true, ERR_REFUSED, 3, ""},
        {"case-sensitive refusal words", {Step::body("error unsupported")}, false, 22, 1, "\r\nerror unsupported\r\n>"},
        {"question mark once, then good", {Step::body("?"), Step::normal()}, false, 13, 2, "\r\nOS4 2.02\r\n>"},
        {"refusal then silence", {Step::body("?"), Step::silence()}, true, ERR_NOTHING_RECEIVED, 3, ""},
        {"silence then refusal", {Step::silence(), Step::silence(), Step::body("ERROR")}, false, ERR_REFUSED, 3, ""},
        {"empty answer", {Step::raw("\r\r>")}, false, ERR_EMPTY_ANSWER, 1, "\r\r>"},
        {"echo ends at once", {Step::raw("get -ver\r\r\nOS4 2.02\r\n>")}, true, ERR_ECHO, 1, ""},
        {"silence", {Step::silence()}, true, ERR_NO_ANSWER, 3, ""},
    };
    for (const ClassCase& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c(sim::Os4Profile());
        ASSERT_TRUE(c.open());
        c.withInst([&](sim::TextInstrument& i) { i.script("get -ver", k.steps, k.repeatLast); });
        Exchange e = Send(c, "get -ver\r", 64, 150);
        EXPECT_EQ(e.result, k.result);
        EXPECT_EQ(e.reply, k.reply);
        EXPECT_EQ(e.len, std::string(k.reply).size());
        c.sim.flush();
        EXPECT_EQ(c.sim.count("get -ver"), k.writes);
    }
}

// A silent line gets three attempts, each costing the full 200 ms wait plus at least a 50 ms
// pause, so the call takes at least 3 × 250 = 750 ms.
TEST(DeviceCommand, SilenceCostsTheFullWaitAndAPausePerAttempt) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.sim.setSilent(true);
    auto t = Clock::now();
    Exchange e = Send(c, "get -ver\r", 64, 200);
    long ms = MsSince(t);
    EXPECT_EQ(e.result, ERR_NO_ANSWER);
    EXPECT_EQ(c.sim.count("get -ver"), 3u);
    EXPECT_GE(ms, 3 * (200 + 50));
    EXPECT_GE(e.elapsed, 3 * (200 + 50));
    EXPECT_LE(e.elapsed, ms + 5);
}

// With one attempt, a reply at 1600 ms misses a 1000 ms wait. Setting extraWaitMs to 1000
// stretches the wait to 2000 ms, and the prompt ends it near 1600 ms.
TEST(DeviceCommand, ExtraWaitIsAddedToEveryTimeout) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::normal(1600)}); });
    EXPECT_LT(Send(c, "get -ver\r", 64, 1000).result, 0) << "1000 ms alone miss a reply at 1600 ms";
    c.sim.flush();

    c.proto.options.extraWaitMs = 1000;
    c.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::normal(1600)}); });
    Exchange e = Send(c, "get -ver\r", 64, 1000);
    EXPECT_EQ(e.result, 13);
    EXPECT_GE(e.elapsed, 1550);
    EXPECT_LT(e.elapsed, 2000) << "the wait ends with the prompt";
}

// 40 bytes arrive but only 31 are copied, leaving one byte of the 32 for the terminator. The log
// counts 40 − 31 = 9 extra bytes and shows the trailing '\r' as '?'.
TEST(DeviceCommand, CutsALongReplyAndLogsTheDifference) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    const std::string forty = "\r\n" + std::string(35, 'x') + "\r\n>";
    ASSERT_EQ(forty.size(), 40u);
    c.withInst([&](sim::TextInstrument& i) { i.script("get -ver", {Step::raw(forty)}); });
    Exchange e = Send(c, "get -ver\r", 32);
    EXPECT_EQ(e.result, 40);
    EXPECT_EQ(e.len, 31u);
    EXPECT_EQ(e.reply, forty.substr(0, 31));
    EXPECT_NE(c.logText().find("DeviceCommand got 9 more bytes than expected (get -ver?)"), std::string::npos)
        << c.logText();
}

// Any command gets a 60-byte answer, which overruns the 16-byte capacity so the long-reply line is
// logged; the command's argument must appear there only as asterisks.
TEST(DeviceCommand, LongReplyToASecretCommandLogsNoSecret) {
    const char* commands[] = {"set -passwd hunter2secret\r", "set -authkey 00112233445566778899AABBCCDDEEFF\r",
                              "login *7392\r"};
    const char* secrets[] = {"hunter2secret", "00112233445566778899AABBCCDDEEFF", "*7392"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(commands[n]);
        Connected c(sim::Os4Profile());
        ASSERT_TRUE(c.open());
        c.withInst([&](sim::TextInstrument& i) {
            i.on("*", [](sim::TextInstrument& self, sim::Link& l, const std::string&) {
                self.reply(l, std::string(60, 'o'));
            });
        });
        Exchange e = Send(c, commands[n], 16);
        EXPECT_GT(e.result, 16);
        std::string log = c.logText();
        EXPECT_NE(log.find("more bytes than expected"), std::string::npos);
        EXPECT_NE(log.find("********"), std::string::npos);
        EXPECT_EQ(log.find(secrets[n]), std::string::npos) << log;
    }
}

// The command is written byte by byte, then DeviceCommand sends only "\n\r". The reply's leading
// "\r\n\r\n" contains "\n\r" but must not be taken for an echo.
TEST(DeviceCommand, LoginTerminatorIsNoEchoOfABlankLine) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.withInst([](sim::TextInstrument& i) { i.script("login *7392", {Step::raw("\r\n\r\nOK\r\n>")}); });
    uint32_t w = 0;
    for (char ch : std::string("login *7392")) ASSERT_EQ(VSWrite(&c.proto, &ch, 1, &w), 1);
    Exchange e = Send(c, "\n\r", 32, 3000);
    EXPECT_GT(e.result, 0) << "the reply holds \"\\n\\r\" but that is no echo";
    EXPECT_NE(e.reply.find("OK"), std::string::npos);
    EXPECT_EQ(c.sim.count("login *7392"), 1u);
}

// With no attempts the call returns ERR_NO_ANSWER; the zero write count checked at the end covers
// this call too.
TEST(DeviceCommand, NoAttemptsAndClosedPort) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 0;
    EXPECT_EQ(Send(c, "get -ver\r").result, ERR_NO_ANSWER);
    c.proto.activeRetries = 3;
    // A closed port ends the exchange at the first write, not after three 2000 ms waits.
    VSClose(&c.proto);
    auto t = Clock::now();
    // Three attempts of 2000 ms would take over 6 s.
    Exchange e = Send(c, "get -ver\r", 64, 2000);
    EXPECT_EQ(e.result, ERR_NO_ANSWER);
    EXPECT_LT(MsSince(t), 1500) << "a closed port ends at the first write";
    EXPECT_EQ(e.len, 0u);
    EXPECT_EQ(c.sim.count("get -ver"), 0u);
}

// With no reply buffer and no elapsed pointer the call still returns 13, sets len to 0, and leaves
// the answer in proto.replyBuffer.
TEST(DeviceCommand, NullReplyBufferStillCountsBytes) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    uint32_t len = 0;
    EXPECT_EQ(DeviceCommand(&c.proto, "get -ver\r", '>', 360, nullptr, &len, nullptr), 13);
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(c.proto.replyBuffer, "\r\nOS4 2.02\r\n>");
}

}  // namespace

namespace {

// A device that trickles its answer a byte every 20 ms: the exchange takes
// what came by the time-out and ends, rather than listening for as long as
// bytes keep coming; and the whole answer comes when it fits the time-out.
TEST(DeviceCommand, TricklingDeviceEndsAtTheTimeOut) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.sim.trickle(20);
    const std::string body(100, 'v');  // about 2 s of trickle
    c.withInst([&](sim::TextInstrument& i) { i.script("get -ver", {Step::body(body)}, true); });
    auto start = Clock::now();
    // Capacity 200 holds the whole body, so only the 300 ms wait can cut it short; the upper bound
    // allows 300 + 300 + 100 = 700 ms.
    Exchange e = Send(c, "get -ver\r", 200, 300);
    const long took = MsSince(start);
    EXPECT_GT(e.result, 0);
    EXPECT_LT(e.reply.size(), body.size()) << "cut short at the time-out";
    EXPECT_EQ(e.reply.find('>'), std::string::npos);
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 300 + 300 + 100) << "the wait, its overrun, and the read after it";

    c.sim.trickle(0);
    // Drain the rest of the first answer, for up to 4000 ms, before installing the next script.
    c.sim.flush(4000);
    c.withInst([&](sim::TextInstrument& i) { i.script("get -ver", {Step::normal()}, true); });
    // At 5 ms a byte, the 13-byte answer takes about 65 ms, well inside the 1000 ms wait.
    c.sim.trickle(5);
    e = Send(c, "get -ver\r", 64, 1000);
    EXPECT_GT(e.result, 0);
    EXPECT_NE(e.reply.find("OS4 2.02"), std::string::npos);
    EXPECT_NE(e.reply.find('>'), std::string::npos);
}

}  // namespace
