// An instrument that falls silent, and the login with full exchange
// retries: these wait out real time-outs.
#include <gtest/gtest.h>

#include "instrument/vorn_access.h"
#include "instrument/vp_records_serial.h"
#include "instrument_fixture.h"

namespace {

using itest::Bench;
using sim::Step;

// Silence on the config query ends the whole settings run: that query goes out three times, the
// tadj query after it is never sent, and the mask keeps only INFO_SN.
TEST(LinkFaults, SilenceInTheMiddleEndsTheSettingsRun) {
    Bench<> b;
    // One connect retry; connectQuiet also clears the command log, so the counts below hold only
    // this test's commands.
    b.connectQuiet(1);
    b.withInst([](auto& i) {
        i.script("get -config", {Step::silence()}, true);
        return 0;
    });
    EXPECT_EQ(GetInstInfo(&b.vp, INFO_LANG | INFO_SN | INFO_CONFIG | INFO_TADJ), ERR_NO_ANSWER);
    EXPECT_EQ(b.sim.count("get -config"), 3u);
    EXPECT_EQ(b.sim.countPrefix("get -tadj"), 0u);
    EXPECT_EQ(b.vp.instSettings.mask, INFO_SN);
}

TEST(LinkFaults, RecordsCutOffBySilenceAreNeverComplete) {
    // No count and no records: with the count assumed, an instrument that
    // stopped answering is no empty list.
    Bench<> b;
    b.connectQuiet(1);
    b.withInst([](auto& i) {
        i.script("get -eqn", {Step::silence()}, true);
        i.script("get -eqn *", {Step::silence()}, true);
        return 0;
    });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), ERR_PARTIAL);
    EXPECT_EQ(b.vp.eqnRecords.count, 0);
    // The log names a count of 100 even though the count query got no answer.
    EXPECT_NE(b.logText().find("GetRecords_Serial instrument reports 100 \"eqn\" records"), std::string::npos);
}

// Silence on the user count query alone does not fail the read: the list is still read to its end,
// giving the instrument's three records and a complete result.
TEST(LinkFaults, SilentCountQueryThenTheListsEnd) {
    Bench<> b;
    b.connectQuiet(1);
    b.withInst([](auto& i) {
        i.script("get -user", {Step::silence()}, true);
        return 0;
    });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.userRecords, RECORD_USER), 1);
    EXPECT_EQ(b.vp.userRecords.count, 3);
}

TEST(LinkFaults, WrongAccessCodeWithFullExchangeRetries) {
    struct Guard {
        // Restores the default code even when an assertion below returns early, so later tests log
        // in with it.
        ~Guard() { VPSetAccessCode(kDefaultAccessCode); }
    } guard;
    ASSERT_EQ(VPSetAccessCode("*2222"), 1);
    Bench<> b;
    EXPECT_EQ(b.connect(3), ERR_LOGIN);
    EXPECT_EQ(b.sim.count("login *2222"), 3u);
    // The code sent at login never appears in the traffic-level log.
    EXPECT_EQ(b.logText().find("2222"), std::string::npos);
}

}  // namespace
