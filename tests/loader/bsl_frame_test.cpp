// Loader command frames: bytes on the wire, checksums, argument limits and
// the classification of the loader's replies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"
#include "sim/sim_core.h"

namespace {

// Answers every CR-terminated frame with one fixed reply (empty: silence).
class FixedReply : public sim::FarEnd {
public:
    explicit FixedReply(std::string r) : reply(std::move(r)) {}
    // Bytes can arrive in pieces, so the partial frame stays in line between calls; each CR ends
    // one frame, which is logged and answered once.
    void onBytes(sim::Link& link, std::string_view bytes) override {
        for (char c : bytes) {
            line += c;
            if (c != '\r') continue;
            link.logCommand(line);
            line.clear();
            if (!reply.empty()) link.send(reply);
        }
    }
    std::string reply;
    std::string line;
};

struct AttachedHost {
    // Opens the host's port on the simulated line and sets attached by hand, so commands run
    // without BSLConnect; tries 1 sends a failed command only once. far is declared before s
    // because s is built from it and members initialise in declaration order.
    explicit AttachedHost(const std::string& reply) : far(std::make_shared<FixedReply>(reply)), s(far, 57600) {
        EXPECT_TRUE(s.ok());
        EXPECT_EQ(VSOpen(&host, s.path().c_str(), 57600), 1);
        host.attached = 1;
        host.tries = 1;
    }
    std::shared_ptr<FixedReply> far;
    sim::Sim s;
    VornBSLHost host{nullptr};
};

std::string Frame(char letter, const char* payload) {
    char buf[kBSLBufferSize];
    const int32_t n = BSLBuildFrame(buf, sizeof buf, letter, payload, payload ? uint32_t(std::strlen(payload)) : 0);
    // A refused build, with a non-positive length, yields an empty string, which no expected frame
    // equals.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

TEST(BSLFrame, WorkedExamplesAndChecksumWrap) {
    // The checksum is 46 (the code of '.') plus the letter and payload bytes, as four hex digits:
    // 46 + 'g' (103) = 149 = 0x0095. "02400" adds 246 to 46 + '@' (64), giving 356 = 0x0164.
    EXPECT_EQ(Frame('g', nullptr), "g.0095\r");
    EXPECT_EQ(Frame('@', "02400"), "@02400.0164\r");
    EXPECT_EQ(Frame('@', "2400"), "@2400.0134\r");

    // The sum is taken modulo 65535: exactly 65535 reads "0000", 65536 "0001".
    // 46 + 'W' (87) + 654 x 'd' (100) + 2 = 65535.
    std::string payload(654, 'd');
    payload += char(2);
    EXPECT_EQ(BSLChecksum('W', payload.data(), uint32_t(payload.size())), 0u);
    // One more makes 65536, which wraps to 1.
    payload.back() = char(payload.back() + 1);
    EXPECT_EQ(BSLChecksum('W', payload.data(), uint32_t(payload.size())), 1u);
    // Bytes count as signed: 0xFF is -1.
    const char high[] = {char(0xFF)};
    // 46 + 103 - 1 = 148.
    EXPECT_EQ(BSLChecksum('g', high, 1), uint32_t(46 + 'g' - 1));
}

TEST(BSLFrame, ArgumentsRefusedWithoutTraffic) {
    VornBSLHost host(nullptr);
    char reply[kBSLReplyMax + 1];
    // 129 values and 513 digits, both refused below.
    std::vector<uint32_t> values(129, 0x1234);
    std::string digits(513, '0');

    // Not attached: every command is -21 and the port is never touched.
    EXPECT_EQ(BSLCommand(&host, 'g', nullptr, 0, '\r', reply, nullptr), ERR_NO_ANSWER);
    EXPECT_EQ(BSLCommand(&host, 'X', values.data(), 1, '\r', reply, nullptr, 1), ERR_NO_ANSWER);

    // Attached to a closed handle: the checks come before any port call.
    host.attached = 1;
    // A null payload with a nonzero count is an argument error, unlike a payload that is too long,
    // which gives ERR_VALUE.
    EXPECT_EQ(BSLCommand(&host, 'W', nullptr, 4, '\r', reply, nullptr), ERR_ARGUMENT);
    EXPECT_EQ(BSLCommand(&host, 'g', nullptr, 0, '\r', nullptr, nullptr), ERR_ARGUMENT);
    EXPECT_EQ(BSLCommand(&host, 'W', digits.data(), 513, '\r', reply, nullptr), ERR_VALUE);
    EXPECT_EQ(BSLCommand(&host, 'V', values.data(), 129, '+', reply, nullptr, 0), ERR_VALUE);
    // 108 five-digit values do not fit the 544-byte frame buffer.
    EXPECT_EQ(BSLCommand(&host, 'V', values.data(), 108, '+', reply, nullptr, 1), ERR_VALUE);
    // A value wider than its field would shift every later digit.
    const uint32_t wide16 = 0x10000;
    const uint32_t wide20 = 0x100000;
    // With width 0 a field holds four hex digits, so 0x10000 is refused; with width 1 it holds
    // five, so 0x100000 is refused.
    EXPECT_EQ(BSLCommand(&host, 'X', &wide16, 1, '\r', reply, nullptr, 0), ERR_VALUE);
    EXPECT_EQ(BSLCommand(&host, 'X', &wide20, 1, '\r', reply, nullptr, 1), ERR_VALUE);
    // Returns the host to the detached state it started in.
    host.attached = 0;
}

struct ReplyCase {
    const char* reply;
    StatusCode expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << '"' << c.reply << '"'; }

class BSLReplies : public ::testing::TestWithParam<ReplyCase> {};

// A '+' as the first or second character gives the count of characters received, so "+14+\r" gives
// 5. "xy+\r", "?", "-" and "ERROR" fail, and silence gives ERR_NO_ANSWER.
TEST_P(BSLReplies, Classified) {
    AttachedHost h(GetParam().reply);
    char reply[kBSLReplyMax + 1];
    // Seeded with -1 to show that the elapsed time is written for every reply, failures included.
    int32_t ms = -1;
    EXPECT_EQ(BSLCommand(&h.host, 'g', nullptr, 0, '\r', reply, &ms), GetParam().expected);
    EXPECT_GE(ms, 0);
    // Exactly one frame goes out because tries is 1.
    EXPECT_EQ(h.s.commands(), std::vector<std::string>{"g.0095\r"});
    EXPECT_EQ(h.host.attached, 1);  // the port stays open whatever the reply
}

INSTANTIATE_TEST_SUITE_P(Table, BSLReplies,
                         ::testing::Values(ReplyCase{"+\r", 2}, ReplyCase{"+", 1}, ReplyCase{"x+\r", 3},
                                           ReplyCase{"+14+\r", 5}, ReplyCase{"?\r", ERR_FAILED},
                                           ReplyCase{"-\r", ERR_FAILED}, ReplyCase{"ERROR\r", ERR_FAILED},
                                           ReplyCase{"xy+\r", ERR_FAILED}, ReplyCase{"", ERR_NO_ANSWER}),
                         [](const auto& tp) {
                             // The index prefix keeps each generated name unique, as gtest
                             // requires.
                             return std::to_string(tp.index) + "_" + loadertest::CaseName(tp.param.reply);
                         });

TEST(BSLFrame, ReplyCutAtTwentyCharacters) {
    AttachedHost h("+2345678901234567890123456789\r");
    char reply[kBSLReplyMax + 1];
    // The 'z' fill shows that a terminator is written after the twentieth character and that the
    // longer reply is cut there.
    std::memset(reply, 'z', sizeof reply);
    EXPECT_EQ(BSLCommand(&h.host, 'g', nullptr, 0, '\r', reply, nullptr), 20);
    EXPECT_EQ(std::strlen(reply), 20u);
}

TEST(BSLSendAddress, WidthsOnTheWireAndTooWideRefused) {
    AttachedHost h("+\r");
    // Width 1 sends five address digits, width 0 four.
    EXPECT_GT(BSLSendAddress(&h.host, 0x02400, 1), 0);
    EXPECT_GT(BSLSendAddress(&h.host, 0x2400, 0), 0);
    // Four digits of 0x12400 would be "1240", inside information memory.
    EXPECT_EQ(BSLSendAddress(&h.host, 0x12400, 0), ERR_VALUE);
    // 0x123456 needs six digits and is refused even at width 1.
    EXPECT_EQ(BSLSendAddress(&h.host, 0x123456, 1), ERR_VALUE);
    const uint32_t segment = 0x1FE00;
    char reply[kBSLReplyMax + 1];
    // 'X' (88) + "1FE00" (284) + 46 = 418 = 0x01A2.
    EXPECT_GT(BSLCommand(&h.host, 'X', &segment, 1, '\r', reply, nullptr, 1), 0);
    // The two refused addresses sent nothing: only three frames reached the line.
    EXPECT_EQ(h.s.commands(), (std::vector<std::string>{"@02400.0164\r", "@2400.0134\r", "X1FE00.01A2\r"}));
}

TEST(BSLSendAddress, RetriesUpToTriesThenFails) {
    AttachedHost h("-\r");
    h.host.tries = 3;
    // The loader's '-' makes every try fail, so the same frame goes out tries times before
    // ERR_FAILED.
    EXPECT_EQ(BSLSendAddress(&h.host, 0x10000, 1), ERR_FAILED);
    EXPECT_EQ(h.s.count("@10000.015F\r"), 3u);
}

}  // namespace
