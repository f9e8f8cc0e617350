#include <gtest/gtest.h>

#include "protocol/identification.h"
#include "protocol_fixture.h"
#include "sim/pump_watch.h"

namespace {

using ptest::Connected;
using sim::Step;

struct ScriptCase {
    const char* name;
    std::vector<Step> steps;
    bool repeatLast;
    uint32_t activeRetries;
    StatusCode result;
    size_t writes;
};

// Most of these pause 360 ms after every reply.
TEST(VerCommandScripted, EachReplyForm) {
    const ScriptCase cases[] = {
        {"loader active", {Step::raw("+BSL>")}, true, 3, ERR_LOADER_ACTIVE, 1},
        {"loader active after CRs", {Step::raw("\r\r+ok>")}, true, 3, ERR_LOADER_ACTIVE, 1},
        {"silence", {Step::silence()}, true, 3, ERR_NO_ANSWER, 3},
        {"silence, one attempt per exchange", {Step::silence()}, true, 1, ERR_NO_ANSWER, 4},
        {"three bare prompts", {Step::raw(">")}, true, 3, ERR_UNEXPECTED_REPLY, 3},
        {"bare prompts use no attempts",
         {Step::raw(">"), Step::body("hello"), Step::body("hello"), Step::raw("\r"), Step::body("hello"),
          Step::normal()},
         false,
         1,
         1,
         6},
        {"no CR after the version", {Step::raw("OS4 2.02>")}, true, 1, ERR_UNEXPECTED_REPLY, 4},
        {"version cut by the buffer",
         {Step::raw("\r\nOS4 2.02 " + std::string(40, '-') + "\r\n>")},
         true,
         1,
         ERR_UNEXPECTED_REPLY,
         4},
        {"echo-like prompt", {Step::raw("x>")}, true, 1, ERR_ECHO, 4},
        {"negative major", {Step::body("OS4 -1.00")}, true, 1, ERR_UNEXPECTED_REPLY, 4},
        {"garbled, then good", {Step::body("hello"), Step::normal()}, false, 3, 1, 2},
        {"refusal once, then good",
         {Step::body("?"), Step::body("?"), Step::body("?"), Step::normal()},
         false,
         3,
         1,
         4},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        Connected k(sim::Os4Profile());
        ASSERT_TRUE(k.open());
        k.proto.activeRetries = c.activeRetries;
        k.withInst([&](sim::TextInstrument& i) { i.script("get -ver", c.steps, c.repeatLast); });
        StatusCode r = VerCommand(&k.proto, 1);
        EXPECT_EQ(r, c.result);
        k.sim.flush();
        EXPECT_EQ(k.sim.count("get -ver"), c.writes);
        if (r < 0) {
            EXPECT_EQ(k.proto.settings.version, 0);
            EXPECT_STREQ(k.proto.settings.versionText, "");
            EXPECT_EQ(k.proto.settings.modelCode, 0);
            EXPECT_NE(k.logText().find("VerCommand failed with error " + std::to_string(r)), std::string::npos);
        }
    }
}

// A waiting bootstrap loader costs a 3000 ms pause before it is believed.
TEST(VerCommandLoader, DollarTwiceIsAWaitingLoader) {
    Connected k(sim::Os4Profile());
    ASSERT_TRUE(k.open());
    k.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::raw("\r$\r>")}, true); });
    const uint32_t start = VSMilliseconds();
    EXPECT_EQ(VerCommand(&k.proto, 1), ERR_LOADER_WAITING);
    const uint32_t took = VSMilliseconds() - start;
    EXPECT_EQ(k.sim.count("get -ver"), 2u);
    // The pause, and only one: the two exchanges themselves are quick.
    EXPECT_GE(took, 3000u);
    EXPECT_LT(took, 5500u);
}

TEST(VerCommandLoader, DollarThenSilenceIsNoAnswer) {
    Connected k(sim::Os4Profile());
    ASSERT_TRUE(k.open());
    k.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::raw("\r$\r>"), Step::silence()}, true); });
    EXPECT_EQ(VerCommand(&k.proto, 1), ERR_NO_ANSWER);
    k.sim.flush();
    EXPECT_EQ(k.sim.count("get -ver"), 4u) << "one '$', then one silent exchange of three attempts";
}

// A line that chatters every 5 ms without ever sending the prompt: each
// exchange ends at its time-out, so the identification gives up within the
// attempts' time-outs instead of listening for a minute, and the window is
// served all along.
TEST(VerCommandChatter, EndsWithinItsAttemptsAndKeepsTheWindowAlive) {
    Connected k(sim::Os4Profile());
    ASSERT_TRUE(k.open());
    k.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::silence()}, true); });
    k.sim.chatter("~", 5);
    const uint32_t start = VSMilliseconds();
    long longestGap = 0;
    StatusCode r = 0;
    {
        sim::PumpWatch watch;
        r = VerCommand(&k.proto, 1);
        longestGap = watch.longestGapMs();
    }
    const uint32_t took = VSMilliseconds() - start;
    k.sim.chatter("", 0);
    EXPECT_EQ(r, ERR_UNEXPECTED_REPLY);
    // activeRetries + 3 attempts, each one exchange of a 360 ms wait, the
    // read after it and the 360 ms pause of an unreadable reply, with room.
    const uint32_t attempts = kDefaultSerialRetries + 3;
    EXPECT_LE(took, attempts * (360u + 300u + 360u) + 1000u);
    EXPECT_EQ(k.sim.count("get -ver"), attempts);
    EXPECT_LE(longestGap, 250);
}

}  // namespace
