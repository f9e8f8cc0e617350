// The faults vornsim takes on its command line: the grammar, the checks of
// a set of faults before any is armed, and armed faults as the program
// meets them through the real serial layer.
#include "sim/sim_faults.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "protocol/device_command.h"
#include "protocol_fixture.h"
#include "sim/sim_loader.h"
#include "sim/sim_os4.h"

namespace {

using sim::FaultKind;
using sim::FaultSpec;

// Records a test failure, with the parser's reason, for any text that is refused. A refused text
// leaves the spec untouched, so it comes back as a default FaultSpec.
FaultSpec Parsed(const std::string& text) {
    FaultSpec f;
    std::string why;
    EXPECT_TRUE(sim::ParseFault(text, &f, &why)) << text << ": " << why;
    return f;
}

// Keeps the texts' order, putting a default spec in place of any refused text.
std::vector<FaultSpec> AllParsed(const std::vector<std::string>& texts) {
    std::vector<FaultSpec> out;
    for (const std::string& t : texts) out.push_back(Parsed(t));
    return out;
}

// Specs are written kind@step[#n][+]. nth defaults to 1, and frame is set only when the whole step
// is one of the loader letters X, W or V, so "cut@*#7" leaves it 0. '+' sets onward, meaning every
// time from the n-th on, and leading zeros are dropped on writing, so "#007" comes back as "#7".
TEST(FaultSpecs, GoodSpecsAndTheirText) {
    struct Case {
        const char* text;
        FaultKind kind;
        const char* step;
        char frame;
        int nth;
        bool onward;
        const char* written;  // FaultText
    };
    const Case cases[] = {
        {"silent@get -ver#2", FaultKind::Silent, "get -ver", 0, 2, false, "silent@get -ver#2"},
        {"silent@get -ver", FaultKind::Silent, "get -ver", 0, 1, false, "silent@get -ver"},
        {"refuse@boot*#1+", FaultKind::Refuse, "boot*", 0, 1, true, "refuse@boot*#1+"},
        {"refuse@set -sn OS4-000042", FaultKind::Refuse, "set -sn OS4-000042", 0, 1, false,
         "refuse@set -sn OS4-000042"},
        {"drop@W#3", FaultKind::Drop, "W", 'W', 3, false, "drop@W#3"},
        {"drop@get -eqn 1#10000+", FaultKind::Drop, "get -eqn 1", 0, 10000, true, "drop@get -eqn 1#10000+"},
        {"cut@X#240", FaultKind::Cut, "X", 'X', 240, false, "cut@X#240"},
        {"cut@V", FaultKind::Cut, "V", 'V', 1, false, "cut@V"},
        {"cut@*#7", FaultKind::Cut, "*", 0, 7, false, "cut@*#7"},
        // The last '#' starts the count; a step that holds one keeps it.
        {"refuse@set -name a#b#1", FaultKind::Refuse, "set -name a#b", 0, 1, false, "refuse@set -name a#b#1"},
        {"drop@login *7392", FaultKind::Drop, "login *7392", 0, 1, false, "drop@login *7392"},
        {"silent@get -ver#007", FaultKind::Silent, "get -ver", 0, 7, false, "silent@get -ver#7"},
        {"restart-silent", FaultKind::RestartSilent, "", 0, 1, false, "restart-silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FaultSpec f;
        std::string why;
        ASSERT_TRUE(sim::ParseFault(c.text, &f, &why)) << why;
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.step, c.step);
        EXPECT_EQ(f.frame, c.frame);
        EXPECT_EQ(f.nth, c.nth);
        EXPECT_EQ(f.onward, c.onward);
        EXPECT_EQ(sim::FaultText(f), c.written);
        FaultSpec again;
        // Parsing FaultText's output again must give the same text, so a printed set can be passed
        // back on the command line unchanged.
        ASSERT_TRUE(sim::ParseFault(sim::FaultText(f), &again, &why)) << why;
        EXPECT_EQ(sim::FaultText(again), c.written);
    }
}

// A refused text must give a message holding the expected words and must leave the spec as it was;
// the "untouched" step catches any partial write. Kinds are lower case only, and restart-silent
// takes no step or count. Counts run from 1 to 10000, with '+' taken by refuse and drop but not by
// silent or cut. A step holding '#' needs an explicit count. The step must be printable ASCII with
// no space at either end.
TEST(FaultSpecs, BadSpecsAreRefusedWithTheReason) {
    struct Case {
        std::string text;
        const char* reason;  // a part of the message
    };
    const Case cases[] = {
        {"", "no '@'"},
        {"silent", "no '@'"},
        {"get -ver#2", "no '@'"},
        {"mute@get -ver", "silent, refuse, drop or cut"},
        {"@get -ver", "silent, refuse, drop or cut"},
        {"Silent@get -ver", "silent, refuse, drop or cut"},
        {"restart-silent#2", "restart-silent takes no step"},
        {"restart-silent@V", "restart-silent takes no step"},
        {"silent@", "no step after '@'"},
        {"silent@#2", "no step after '@'"},
        {"silent@get -ver#", "a whole number from 1 to 10000"},
        {"silent@get -ver#0", "counts start at 1"},
        {"silent@get -ver#-1", "a whole number from 1 to 10000"},
        {"silent@get -ver#+", "a whole number from 1 to 10000"},
        {"silent@get -ver#2x", "a whole number from 1 to 10000"},
        {"silent@get -ver#10001", "a whole number from 1 to 10000"},
        {"silent@get -ver#99999999999999999999999", "a whole number from 1 to 10000"},
        {"refuse@set -name a#b", "needs its count"},
        {"silent@get -ver#2+", "no '+'"},
        {"cut@W#5+", "no '+'"},
        {"refuse@get -ver#2++", "a whole number"},
        {"drop@ get -ver", "visible character"},
        {"drop@get -ver ", "visible character"},
        {"drop@get\t-ver", "printable ASCII"},
        {std::string("drop@get -v\0er", 14), "printable ASCII"},
        {"drop@get -v\xC3\xA9r", "printable ASCII"},
        {"drop@get -ver\r", "printable ASCII"},
        {"cut@w", "X (erase), W (upload) or V (vectors)"},
        {"cut@P", "X (erase), W (upload) or V (vectors)"},
        {"drop@" + std::string(sim::kMaxFaultStep + 1, 'a'), "at most 128 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FaultSpec f;
        f.step = "untouched";
        std::string why;
        EXPECT_FALSE(sim::ParseFault(c.text, &f, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(f.step, "untouched") << "nothing is written out for a bad spec";
    }
    // A step of exactly kMaxFaultStep characters is accepted, so the bound is inclusive; a null
    // message pointer is allowed and a bad text still returns false.
    FaultSpec f;
    EXPECT_TRUE(sim::ParseFault("drop@" + std::string(sim::kMaxFaultStep, 'a'), &f, nullptr));
    EXPECT_FALSE(sim::ParseFault("drop@", &f, nullptr)) << "no message asked for";
}

// Each set opens with a good fault, so the test shows that a refused set arms none of its faults,
// not even those before the bad one. A set is refused when two faults fall on the same time of one
// step, or a fault follows a '+' refuse or a silent on its step and is never reached. It is also
// refused when the loader gets more than one refuse or one cut, restart-silent is given twice, or
// a loader fault is given no loader.
TEST(FaultSpecs, ASetThatCannotHoldIsRefusedAndNothingIsArmed) {
    struct Case {
        std::vector<std::string> faults;
        bool withLoader;
        const char* reason;
    };
    const Case cases[] = {
        {{"drop@get -ver#2", "refuse@get -ver#2"}, true, "fall on one time of \"get -ver\""},
        {{"refuse@get -sn#1+", "drop@get -sn#3"}, true, "drop@get -sn#3 is never reached"},
        {{"silent@get -sn#2", "drop@get -sn#3"}, true, "drop@get -sn#3 is never reached"},
        {{"refuse@X#2", "refuse@W#5"}, true, "the loader takes one refuse fault, and refuse@X#2 is one"},
        {{"cut@W#100", "cut@V"}, true, "one cut fault"},
        {{"restart-silent", "restart-silent"}, true, "given twice"},
        {{"cut@W#100"}, false, "needs the instrument's loader"},
        {{"restart-silent"}, false, "needs the instrument's loader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults.front() + " ...");
        auto inst = std::make_shared<sim::TextInstrument>(sim::Os4FullProfile());
        auto loader = std::make_shared<sim::LoaderFarEnd>();
        // A good fault first: a refused set arms none of them.
        std::vector<FaultSpec> faults = AllParsed({"refuse@get -ver"});
        for (const FaultSpec& f : AllParsed(c.faults)) faults.push_back(f);
        std::string why;
        // The last two cases pass no loader, so faults that need one must be refused.
        EXPECT_FALSE(sim::ArmFaults(faults, inst, c.withLoader ? loader.get() : nullptr, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // The loader's switches stay at their zero defaults and no restart hook is set.
        EXPECT_EQ(loader->config.refuse.nth, 0);
        EXPECT_EQ(loader->config.cutAt.nth, 0);
        EXPECT_FALSE(loader->onRestart);

        // A live simulator on the same instrument shows it was left unarmed: the first get -ver,
        // which refuse@get -ver would hit, is answered normally.
        sim::Sim s(inst);
        ASSERT_TRUE(s.ok());
        SOLQ5_Protocol proto(nullptr);
        proto.activeRetries = 1;
        ASSERT_EQ(VSOpen(&proto, s.path().c_str(), 9600), 1);
        char buf[64] = {};
        uint32_t len = sizeof buf;
        EXPECT_GT(DeviceCommand(&proto, "get -ver\r", '>', 400, buf, &len, nullptr), 0);
        EXPECT_STREQ(buf, "\r\nOS4 2.02\r\n>");
        VSClose(&proto);
    }
}

// Each fault on a loader frame goes to its own switch in the loader's config: silent to
// silentFrom, refuse to refuse, drop to lose and cut to cutAt, each keeping its letter and n.
// count is 1 for one time and INT_MAX for a '+' spec, and error is left unset.
TEST(FaultSpecs, LoaderFramesTakeTheLoadersOwnSwitches) {
    auto inst = std::make_shared<sim::TextInstrument>(sim::Os4FullProfile());
    auto loader = std::make_shared<sim::LoaderFarEnd>();
    std::string why;
    ASSERT_TRUE(
        sim::ArmFaults(AllParsed({"silent@W#60", "refuse@X#2+", "drop@V", "cut@W#100"}), inst, loader.get(), &why))
        << why;
    const auto expect = [](const sim::FrameFault& f, char letter, int nth, int count) {
        EXPECT_EQ(f.letter, letter);
        EXPECT_EQ(f.nth, nth);
        EXPECT_EQ(f.count, count);
    };
    expect(loader->config.silentFrom, 'W', 60, 1);
    expect(loader->config.refuse, 'X', 2, INT_MAX);
    expect(loader->config.lose, 'V', 1, 1);
    expect(loader->config.cutAt, 'W', 100, 1);
    EXPECT_EQ(loader->config.error.nth, 0);
}

// What the program meets: each command's n-th time, counted per step, the
// hang that follows a silent step, and a cut link.
TEST(FaultSpecs, ArmedCommandFaultsThroughTheSerialLayer) {
    // The faults are armed after the port is open and before any command is sent, so every count
    // below starts at the first command.
    ptest::Connected c(sim::Os4FullProfile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    std::string why;
    c.withInst([&](sim::TextInstrument&) {
        ASSERT_TRUE(
            sim::ArmFaults(AllParsed({"refuse@get -ver#2", "drop@set -sn*", "refuse@get -sn#2+", "silent@get -ver#4"}),
                           c.inst, nullptr, &why))
            << why;
    });
    // Returns the reply text and puts the status in *r. len is reset on every call because
    // DeviceCommand also writes to it.
    const auto ask = [&](const char* command, StatusCode* r) {
        char buf[64] = {};
        uint32_t len = sizeof buf;
        *r = DeviceCommand(&c.proto, command, '>', 300, buf, &len, nullptr);
        return std::string(buf);
    };
    StatusCode r = 0;
    // The first get -ver is answered, the second is refused by refuse@get -ver#2, and the third is
    // answered again because that fault has no '+'.
    EXPECT_EQ(ask("get -ver\r", &r), "\r\nOS4 2.02\r\n>");
    ask("get -ver\r", &r);
    EXPECT_EQ(r, ERR_REFUSED) << "its second time";
    EXPECT_EQ(ask("get -ver\r", &r), "\r\nOS4 2.02\r\n>");

    // The trailing '*' lets drop@set -sn* match any command starting with "set -sn". The
    // instrument carries the set out and stores NEW-1, but its answer is lost.
    ask("set -sn NEW-1\r", &r);
    EXPECT_EQ(r, ERR_NO_ANSWER) << "carried out, its answer lost";
    EXPECT_EQ(c.sim.locked([&] { return c.inst->profile.values["sn"]; }), "NEW-1");
    ask("set -sn NEW-2\r", &r);
    EXPECT_GT(r, 0) << "only its first time";

    // The first get -sn is answered with NEW-2; refuse@get -sn#2+ then refuses every later one.
    EXPECT_EQ(ask("get -sn\r", &r), "\r\nNEW-2\r\n>");
    for (int i = 0; i < 3; ++i) {
        ask("get -sn\r", &r);
        EXPECT_EQ(r, ERR_REFUSED) << "every time from the second on";
    }

    // This is get -ver's fourth time, which meets silent@get -ver#4. After it the instrument stays
    // hung: the next set is heard, as the simulator's count shows, but it is neither answered nor
    // carried out, so sn stays NEW-2.
    ask("get -ver\r", &r);
    EXPECT_EQ(r, ERR_NO_ANSWER);
    ask("set -sn NEW-3\r", &r);
    EXPECT_EQ(r, ERR_NO_ANSWER) << "hung: nothing is answered";
    EXPECT_EQ(c.sim.locked([&] { return c.inst->profile.values["sn"]; }), "NEW-2") << "nor carried out";
    EXPECT_EQ(c.sim.count("set -sn NEW-3"), 1u) << "still heard";
}

// cut@login*#2 lets the first login through and takes the link away at the second. That command
// fails, and a later read fails at the port.
TEST(FaultSpecs, ACutAtACommandTakesTheLinkAway) {
    ptest::Connected c(sim::Os4FullProfile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    std::string why;
    c.withInst([&](sim::TextInstrument&) {
        ASSERT_TRUE(sim::ArmFaults(AllParsed({"cut@login*#2"}), c.inst, nullptr, &why)) << why;
    });
    char buf[64] = {};
    uint32_t len = sizeof buf;
    EXPECT_GT(DeviceCommand(&c.proto, "login *7392\r", '>', 400, buf, &len, nullptr), 0);
    EXPECT_FALSE(c.sim.isCut());
    // len is reset because the first call changed it.
    len = sizeof buf;
    EXPECT_LT(DeviceCommand(&c.proto, "login *7392\r", '>', 400, buf, &len, nullptr), 0);
    // The cut may come after the failed reply, so it is polled for up to 100 × 10 ms, about one
    // second.
    for (int i = 0; i < 100 && !c.sim.isCut(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(c.sim.isCut());
    uint32_t got = 0;
    EXPECT_LT(VSRead(&c.proto, buf, sizeof buf, &got), 0) << "the port fails, as with an unplugged adapter";
}

}  // namespace
