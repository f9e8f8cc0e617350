// Equation and user records read from and written to the simulated OS4.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instrument/vp_records_serial.h"
#include "instrument_fixture.h"
#include "protocol/device_command.h"

namespace {

using itest::Bench;
using sim::Step;

struct Records : ::testing::Test {
    void SetUp() override { b.connectQuiet(); }
    void scripts(const std::string& key, std::vector<Step> steps) {
        b.withInst([&](auto& i) {
            i.script(key, std::move(steps), true);
            return 0;
        });
    }
    Bench<> b;
};

TEST_F(Records, ReadsBothListsAsTheInstrumentHoldsThem) {
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 1);
    EXPECT_EQ(itest::RecordTexts(b.vp.eqnRecords), sim::Os4DefaultEquations());
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.userRecords, RECORD_USER), 1);
    EXPECT_EQ(itest::RecordTexts(b.vp.userRecords), sim::Os4DefaultUserTexts());
    EXPECT_EQ(b.sim.count("get -eqn"), 1u);
    EXPECT_EQ(b.sim.count("get -eqn 2"), 1u);
    EXPECT_EQ(b.sim.countPrefix("get -eqn 3"), 0u);
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetRecords_Serial instrument reports 3 \"eqn\" records"), std::string::npos);
    EXPECT_NE(log.find("GetRecords_Serial retrieved 3 of 3 \"user\" records"), std::string::npos);
}

TEST_F(Records, CountReplyTable) {
    struct Case {
        std::string countReply;
        StatusCode result;
        int32_t count;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"none", 0, 0},  // answered, but no number: none
        {"OK", 0, 0},
        {"-3", 0, 0},
        {"2", 1, 2},                      // fewer than it holds: only those asked for
        {"5", ERR_PARTIAL, 3},            // more than it delivers: a partial list
        {"5000", ERR_PARTIAL, 3},         // beyond any real list
        {"99999999999", ERR_PARTIAL, 3},  // a number too large to hold: unknown
        {"Error", ERR_PARTIAL, 3},        // refused: unknown, read as far as it goes
        {"ERROR", ERR_PARTIAL, 3},        // refused by the exchange
        {"?", ERR_PARTIAL, 3},
    };
    for (const auto& c : cases) {
        b.withInst([&](auto& i) { return i.eqnCountReply = c.countReply; });
        b.sim.clearLog();
        EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), c.result) << c.countReply;
        EXPECT_EQ(b.vp.eqnRecords.count, c.count) << c.countReply;
        EXPECT_EQ(b.vp.eqnRecords.records == nullptr, c.count == 0) << c.countReply;
        if (c.result == 0) {
            EXPECT_EQ(b.sim.countPrefix("get -eqn "), 0u) << c.countReply;
        }
    }
    EXPECT_NE(b.logText().find("GetRecords_Serial found no \"eqn\" records in instrument"), std::string::npos);
}

TEST_F(Records, RefusedCountQueryReadsTheAssumedCountButIsNeverComplete) {
    // The instrument refuses the count; 7 records are there, the 8th is not.
    // Whether that is all of them is unknown.
    b.withInst([](auto& i) {
        i.user.clear();
        for (int k = 0; k < 7; ++k) i.user.push_back(sim::Base64Encode("1\t0\t1\tU" + std::to_string(k)));
        return 0;
    });
    scripts("get -user", {Step::body("?")});
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.userRecords, RECORD_USER), ERR_PARTIAL);
    EXPECT_EQ(b.vp.userRecords.count, 7);
    EXPECT_NE(b.logText().find("GetRecords_Serial instrument reports 25 \"user\" records"), std::string::npos);
}

// A record the restore could not send is left out and named; the records
// after it are still read, so nothing else is lost with it.
TEST_F(Records, RecordsHoldingAControlCharacterAreLeftOutAndNamed) {
    const auto eqn = sim::Os4DefaultEquations();
    b.withInst([](auto& i) {
        i.eqn[0] = "Soil_water\t0.5*x";
        i.eqn[1] = "Depth d=2*x\x7f";
        return 0;
    });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 1);
    EXPECT_EQ(itest::RecordTexts(b.vp.eqnRecords), std::vector<std::string>{eqn[2]});
    EXPECT_EQ(b.vp.notKept, "eqn");
    EXPECT_EQ(b.sim.count("get -eqn 2"), 1u);
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetRecords_Serial did not take \"eqn\" 0: control character"), std::string::npos);
    EXPECT_NE(log.find("GetRecords_Serial did not take \"eqn\" 1: control character"), std::string::npos);
    EXPECT_NE(log.find("GetRecords_Serial retrieved 1 of 3 \"eqn\" records"), std::string::npos);

    // Every record left out: an empty set, named all the same.
    b.vp.notKept.clear();
    b.withInst([](auto& i) {
        i.user = {"a\tb"};
        return 0;
    });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.userRecords, RECORD_USER), 1);
    EXPECT_EQ(b.vp.userRecords.count, 0);
    EXPECT_EQ(b.vp.userRecords.records, nullptr);
    EXPECT_EQ(b.vp.notKept, "user");
}

TEST_F(Records, EquationTextHoldingErrorMakesTheReadPartial) {
    b.withInst([](auto& i) { return i.eqn[1] = "Error in x"; });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), ERR_PARTIAL);
    EXPECT_EQ(itest::RecordTexts(b.vp.eqnRecords), std::vector<std::string>{sim::Os4DefaultEquations()[0]});
    EXPECT_NE(b.logText().find("GetRecords_Serial retrieved 1 of 3 \"eqn\" records"), std::string::npos);
}

TEST_F(Records, ReadReplacesAHeldSetAndRefusesOtherKinds) {
    itest::FillRecords(&b.vp.eqnRecords, {"old 1", "old 2", "old 3", "old 4"});
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, 3), ERR_VALUE);
    EXPECT_EQ(b.vp.eqnRecords.count, 4) << "a refused kind leaves the set alone";
    EXPECT_EQ(b.sim.commands().size(), 0u);
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 1);
    EXPECT_EQ(itest::RecordTexts(b.vp.eqnRecords), sim::Os4DefaultEquations());
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, 0), ERR_VALUE);
    const std::string log = b.logText();
    EXPECT_NE(log.find("GetRecords_Serial found a non-null \"eqn\" set"), std::string::npos);
    EXPECT_NE(log.find("GetRecords_Serial found an unexpected record type \"3\""), std::string::npos);
    EXPECT_NE(log.find("SetRecords_Serial found an unexpected record type \"0\""), std::string::npos);
}

TEST_F(Records, WriteSortsAndRenumbersFromZero) {
    b.withInst([](auto& i) {
        i.eqn.clear();
        i.user.clear();
        return 0;
    });
    itest::FillRecords(&b.vp.eqnRecords, {"pH 7.0", "Depth d", "Soil_water w", "depth2 e"});
    itest::FillRecords(&b.vp.userRecords, sim::Os4DefaultUserTexts());
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 1);
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.userRecords, RECORD_USER), 1);
    EXPECT_EQ(b.withInst([](auto& i) { return i.eqn; }),
              (std::vector<std::string>{"Depth d", "depth2 e", "pH 7.0", "Soil_water w"}));
    const auto users = sim::Os4DefaultUserTexts();  // ZetaProbe, AirSample01, beta
    EXPECT_EQ(b.withInst([](auto& i) { return i.user; }), (std::vector<std::string>{users[1], users[2], users[0]}));
    EXPECT_EQ(b.sim.count("set -eqn 0 Depth d"), 1u);
    EXPECT_EQ(b.sim.count("set -eqn 3 Soil_water w"), 1u);
    EXPECT_NE(b.logText().find("SetRecords_Serial set \"eqn\" 1 to \"depth2 e\" ("), std::string::npos);
}

TEST_F(Records, UnconfirmedOrUnsentWritesArePartial) {
    // A write without "OK" does not end the list.
    b.withInst([](auto& i) {
        i.eqn.clear();
        return 0;
    });
    scripts("set -eqn 1 *", {Step::body("Error")});
    itest::FillRecords(&b.vp.eqnRecords, {"a 1", "b 2", "c 3"});
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), ERR_PARTIAL);
    EXPECT_EQ(b.sim.countPrefix("set -eqn 2 "), 1u);

    // A text with a line end is never sent: it would run as further commands.
    b.sim.clearLog();
    b.withInst([](auto& i) {
        i.clearScripts();
        i.eqn.clear();
        return 0;
    });
    itest::FillRecords(&b.vp.eqnRecords, {"a 1", "b 2\rreset -eqn", "c 3"});
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), ERR_PARTIAL);
    EXPECT_EQ(b.sim.countPrefix("set -eqn 1"), 0u);
    EXPECT_EQ(b.sim.count("reset -eqn"), 0u);
    EXPECT_EQ(b.sim.count("set -eqn 2 c 3"), 1u);

    // Writing stops at the first empty text, which sorts first: nothing is
    // written, and the records behind it count as missed.
    b.sim.clearLog();
    itest::FillRecords(&b.vp.eqnRecords, {"b 1", "", "a 2"});
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), ERR_PARTIAL);
    EXPECT_EQ(b.sim.countPrefix("set -eqn"), 0u);

    RecordSetClear(&b.vp.eqnRecords);
    EXPECT_EQ(SetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 0);
    EXPECT_NE(b.logText().find("SetRecords_Serial found an empty \"eqn\" set"), std::string::npos);
}

// The road of an update for kind 15, without the loader: capture, the two
// resets, restore. The instrument ends with what it had, records in name order.
TEST_F(Records, CaptureResetRestoreRoundTrip) {
    const InstInfoMask kOs4Capture = INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;
    ASSERT_EQ(GetInstInfo(&b.vp, kOs4Capture), 1);
    EXPECT_EQ(b.vp.instSettings.mask, kOs4Capture);
    const auto before = b.withInst([](auto& i) { return i.profile.values; });

    uint32_t len = 0;
    ASSERT_GT(DeviceCommand(b.vp.protocol, "reset -eqn\r", '>', 2000, nullptr, &len, nullptr), 0);
    ASSERT_GT(DeviceCommand(b.vp.protocol, "reset -users\r", '>', 8000, nullptr, &len, nullptr), 0);
    b.withInst([](auto& i) {
        i.profile.values["sn"] = "";
        i.profile.values["config"] = "";
        i.profile.values["tadj"] = "";
        return 0;
    });
    EXPECT_TRUE(b.withInst([](auto& i) { return i.eqn.empty() && i.user.empty(); }));

    ASSERT_EQ(SetInstInfo(&b.vp, b.vp.instSettings.mask), 1);
    const auto after = b.withInst([](auto& i) { return i.profile.values; });
    EXPECT_EQ(after, before);
    const auto eqn = sim::Os4DefaultEquations();    // Soil_water, Depth, pH
    const auto users = sim::Os4DefaultUserTexts();  // ZetaProbe, AirSample01, beta
    EXPECT_EQ(b.withInst([](auto& i) { return i.eqn; }), (std::vector<std::string>{eqn[1], eqn[2], eqn[0]}));
    EXPECT_EQ(b.withInst([](auto& i) { return i.user; }), (std::vector<std::string>{users[1], users[2], users[0]}));
}

}  // namespace

namespace {

// A record longer than a record holds is cut, kept, and named as not kept
// whole; the list itself is complete.
TEST(RecordsCut, ALongRecordIsCutAndNamed) {
    itest::Bench<> b;
    b.connectQuiet();
    const std::string longText = "Long " + std::string(110, 'q');
    b.withInst([&](auto& i) { return i.eqn[1] = longText; });
    EXPECT_EQ(GetRecords_Serial(&b.vp, &b.vp.eqnRecords, RECORD_EQN), 1);
    ASSERT_EQ(b.vp.eqnRecords.count, 3);
    EXPECT_EQ(std::string(b.vp.eqnRecords.records[1].text), longText.substr(0, kRecordTextMax));
    EXPECT_EQ(b.vp.notKept, "eqn");
}

}  // namespace
