// The two value queries over the link: what goes out, how often, and what
// comes back for each kind of reply.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "instrument_fixture.h"

namespace {

using itest::Bench;
using sim::Step;

// Each test gets a KindInstrument with the KSA kind profile, connected in SetUp; answer() swaps
// every script for one that answers "get -foo" with the given steps, then clears the command log
// so sends counts only the query under test.
struct Queries : ::testing::Test {
    Queries() : b(std::make_shared<sim::KindInstrument>(sim::KsaKindProfile())) {}
    void SetUp() override { b.connectQuiet(); }
    void answer(std::vector<Step> steps) {
        b.withInst([&](auto& i) {
            // Clearing first keeps a script from an earlier table case from answering this one.
            i.clearScripts();
            i.script("get -foo", steps, true);
            return 0;
        });
        b.sim.clearLog();
    }
    Bench<sim::KindInstrument> b;
};

TEST_F(Queries, GetValueStringReplyTable) {
    struct Case {
        std::vector<Step> steps;
        int32_t capacity;
        StatusCode result;
        const char* value;  // nullptr: not checked
        size_t sends;
    };
    // Traced cases: capacity 3 cuts "12345" to "123" yet succeeds; an "Error" line, an empty line
    // or a line led by ">" fails after 3 sends; "?" fails after 9; "Error" then "4711" succeeds on
    // the second send.
    const Case cases[] = {
        {{Step::raw("\r\n12345\r\n>")}, 15, 1, "12345", 1},
        {{Step::raw("\r\n12345\r\n>")}, 3, 1, "123", 1},
        {{Step::raw("\r\nsn with blanks\r\n>")}, 64, 1, "sn with blanks", 1},
        {{Step::raw("\r\nError\r\n>")}, 15, ERR_UNEXPECTED_REPLY, nullptr, 3},
        {{Step::raw("\r\n\r\n>")}, 15, ERR_UNEXPECTED_REPLY, "", 3},
        {{Step::raw("\r\n>x\r\n>")}, 15, ERR_UNEXPECTED_REPLY, nullptr, 3},
        // Each query retries every kind of failure: 3 attempts of 3 exchanges.
        {{Step::body("?")}, 15, ERR_REFUSED, nullptr, 9},
        {{Step::raw("\r\r>")}, 15, ERR_EMPTY_ANSWER, nullptr, 3},
        {{Step::body("Error"), Step::body("4711")}, 15, 1, "4711", 2},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        answer(c.steps);
        char value[80];
        // Seeding "old" shows that the empty-line case clears the buffer even though it fails.
        std::strcpy(value, "old");
        EXPECT_EQ(GetValueString(&b.vp, "get -foo", 1000, value, c.capacity), c.result) << "case " << k;
        if (c.value) {
            EXPECT_STREQ(value, c.value) << "case " << k;
        }
        EXPECT_EQ(b.sim.count("get -foo"), c.sends) << "case " << k;
    }
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetValueString found get -foo \"12345\""), std::string::npos);
    // A reply line starting with ">" is logged as a leading prompt character rather than taken as
    // a value.
    EXPECT_NE(log.find("GetValueString found a leading prompt character executing command \"get -foo\""),
              std::string::npos);
    EXPECT_NE(log.find("GetValueString received error -30 executing command \"get -foo\""), std::string::npos);
}

// A reply holding a terminal's escape sequence and a bell: the caller gets
// it as the unit sent it, the log (traffic level, every line of the
// exchange) only masked, so reading the log in a terminal runs nothing.
TEST_F(Queries, AReplysControlCharactersAreLoggedMasked) {
    answer({Step::raw("\r\nU\x1b[2J\a\r\n>")});
    char value[32] = {};
    ASSERT_EQ(GetValueString(&b.vp, "get -foo", 1000, value, sizeof value - 1), 1);
    EXPECT_STREQ(value, "U\x1b[2J\a");
    const std::string log = b.logText();
    // Each masked byte shows as "?", so the escape logs as "?[2J" and the bell as the trailing
    // "?".
    EXPECT_NE(log.find("GetValueString found get -foo \"U?[2J?\" ("), std::string::npos) << log;
    // Every byte except a CR LF pair must be printable: at least 0x20 and not DEL.
    for (size_t i = 0; i < log.size(); ++i) {
        if (log.compare(i, 2, "\r\n") == 0) {
            ++i;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(log[i]);
        EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control character " << int(c) << " at " << i;
    }
}

TEST_F(Queries, GetValueLongReplyTable) {
    struct Case {
        std::vector<Step> steps;
        StatusCode result;
        int32_t value;
        size_t sends;
    };
    // Leading blanks and trailing text are skipped, so "  17 units" gives 17; "abc" and
    // 2147483648, one past INT32_MAX, fail after 3 sends, while INT32_MIN still fits.
    const Case cases[] = {
        {{Step::raw("\r\n-42\r\n>")}, 1, -42, 1},
        {{Step::raw("\r\n  17 units\r\n>")}, 1, 17, 1},
        {{Step::raw("77 >")}, 1, 77, 1},  // no CR: read from the start
        {{Step::raw("\r\nabc\r\n>")}, ERR_UNEXPECTED_REPLY, 5, 3},
        {{Step::raw("\r\n2147483648\r\n>")}, ERR_UNEXPECTED_REPLY, 5, 3},  // wider than the field
        {{Step::raw("\r\n-2147483648\r\n>")}, 1, INT32_MIN, 1},
        {{Step::body("?")}, ERR_REFUSED, 5, 9},
        {{Step::body("x"), Step::body("8")}, 1, 8, 2},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        answer(c.steps);
        // Seeded with 5 so each failing case shows the output is left untouched.
        int32_t value = 5;
        EXPECT_EQ(GetValueLong(&b.vp, "get -foo", 1000, &value), c.result) << "case " << k;
        EXPECT_EQ(value, c.value) << "case " << k;
        EXPECT_EQ(b.sim.count("get -foo"), c.sends) << "case " << k;
    }
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetValueLong found get -foo \"-42\""), std::string::npos);
    EXPECT_NE(log.find("GetValueLong received error -34 executing command \"get -foo\""), std::string::npos);
}

// A null command, buffer, output pointer or protocol is refused before anything reaches the link,
// so no command is logged.
TEST_F(Queries, RefuseMissingArguments) {
    char value[8];
    int32_t n = 0;
    EXPECT_EQ(GetValueString(&b.vp, nullptr, 1000, value, 7), ERR_ARGUMENT);
    EXPECT_EQ(GetValueString(&b.vp, "get -sn", 1000, nullptr, 7), ERR_ARGUMENT);
    EXPECT_EQ(GetValueLong(&b.vp, "get -sn", 1000, nullptr), ERR_ARGUMENT);
    EXPECT_EQ(GetValueLong(nullptr, "get -sn", 1000, &n), ERR_ARGUMENT);
    EXPECT_EQ(b.sim.commands().size(), 0u);
}

}  // namespace
