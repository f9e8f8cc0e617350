/*
 * Tests the radio layer against a simulated logger with two radio modules, the computer's and the
 * logger's, driven through Bench. The tests cover the name rules, query and login over the air,
 * the AT dialogue with the computer's module, reading and setting the logger's radio values by
 * command, the wake-up, and the radio connect and disconnect. The Radio helper either connects
 * over the cable, so identification fills the settings record, or over the air through the
 * computer's module. Received waits up to a second for the far end's bytes before the assertions
 * compare them.
 */
#include "protocol/radio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "link_fixture.h"
#include "protocol/identification.h"
#include "sim/sim_instrument_profiles.h"
#include "sim/sim_radio.h"

namespace {

using linktest::Bench;
using sim::Step;

// What the far end received, once it holds `expected` (or after 1 s).
std::string Received(const sim::Sim& s, const std::string& expected) {
    // Polls every 10 ms, at most 100 times, and returns whatever has arrived even if it never
    // matches.
    for (int i = 0; i < 100 && s.received() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s.received();
}

// A Qr50 profile renamed to a new-firmware Qr5 with version "QR5 2.00". It is used where the Qr5's
// double confirmation of "set -rsch" matters.
sim::Profile Qr5NewProfile() {
    sim::Profile p = sim::Qr50Profile();
    p.name = "qr5";
    p.version = "QR5 2.00";
    return p;
}

// A logger with a radio and the program's object beside it.
struct Radio {
    // The logger named "LOGGER1" is shared with the Bench. overAir chooses whether it is reached
    // through the radio or by cable.
    explicit Radio(sim::Profile profile = sim::Qr50Profile(), bool overAir = false)
        : logger(std::make_shared<sim::RadioLogger>(std::move(profile), "LOGGER1")), b(logger) {
        logger->overAir = overAir;
    }
    // Connects over the cable (identification fills the settings record).
    StatusCode cable() {
        ConnectParams serial = b.request(2);
        StatusCode r = ConnectDevice(b.proto.get(), &serial);
        // The connect's traffic is cleared so each test compares only its own.
        b.sim.clearLog();
        return r;
    }
    // Connects over the air through the computer's module.
    StatusCode air(const char* name, uint32_t retries = 2, bool configure = false, int32_t rch = 0, int32_t rsch = 0) {
        // The radio retry count is configured before the connect so the connect uses it. The
        // request is kept in req so tests can read what the connect wrote back, such as a name
        // found by query.
        ProtocolOptions o{};
        o.radioRetries = retries;
        EXPECT_EQ(b.configure(o), 1);
        req = b.request(2, LINK_RADIO);
        std::strncpy(req.deviceName, name, sizeof req.deviceName - 1);
        req.configureRadio = configure;
        req.rch = rch;
        req.rsch = rsch;
        return ConnectDevice(b.proto.get(), &req);
    }
    template <class F>
    void with(F&& f) {
        // Runs f on the logger under the sim's lock, so the scripts and module fields are not
        // changed while the simulator is serving.
        b.sim.locked([&] { f(*logger); });
    }
    std::shared_ptr<sim::RadioLogger> logger;
    Bench b;
    ConnectParams req{};
};

// The cases fix the order of checks. A null or empty name comes first, then length over eight (so
// "Unsupported" fails on length), then reserved words compared by case ("Query" passes, "query"
// fails). Each character is then checked, and the first bad one decides between control (space,
// tab, DEL, 0xFF), forbidden punctuation and non-ASCII.
TEST(CheckDeviceName, RulesInOrder) {
    const struct {
        const char* name;
        StatusCode result;
    } cases[] = {
        {"LOGGER1", 1},
        {"Query", 1},
        {"A", 1},
        {"~!#$%&'(", 1},
        {"12345678", 1},
        {nullptr, ERR_NAME_EMPTY},
        {"", ERR_NAME_EMPTY},
        {"123456789", ERR_NAME_LENGTH},
        {"query", ERR_NAME_RESERVED},
        {"OK", ERR_NAME_RESERVED},
        {"teltst", ERR_NAME_RESERVED},
        {"Unsupported", ERR_NAME_LENGTH},  // too long before it is a reserved word
        {"LOG GER", ERR_NAME_CONTROL},
        {"LOG\tA", ERR_NAME_CONTROL},
        {"LOG\x7F", ERR_NAME_CONTROL},
        {"LOG\xFF", ERR_NAME_CONTROL},
        {"LOG:A", ERR_NAME_CHARACTER},
        {"A,B", ERR_NAME_CHARACTER},
        {"A\\B", ERR_NAME_CHARACTER},
        {"A\"B", ERR_NAME_CHARACTER},
        {"LOG\xE9", ERR_NAME_NON_ASCII},
        {"\xE9:", ERR_NAME_NON_ASCII},  // the first offending character decides
        {":\xE9", ERR_NAME_CHARACTER},
        {"\xE9 ", ERR_NAME_NON_ASCII},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name ? k.name : "(null)");
        EXPECT_EQ(CheckDeviceName(nullptr, k.name), k.result);
    }
}

// The first answer, "BAD:NAME", breaks the name rules, so a second attempt is made. "ABCDEFGHIJ"
// is kept as "ABCDEFGH". Prefilling the buffer with 'x' shows that the result is terminated, and
// activeRetries ends back at 3.
TEST(QueryCommand, KeepsTheFirstValidNameOfAtMostEightCharacters) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1"), 1);
    r.b.sim.clearLog();
    r.with([](sim::RadioLogger& l) { l.script("query", {Step::raw("BAD:NAME\r>"), Step::raw("ABCDEFGHIJ\r>")}); });
    r.b.proto->activeRetries = 3;
    char name[9];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(QueryCommand(r.b.proto.get(), name, 1), 1);
    EXPECT_STREQ(name, "ABCDEFGH");
    EXPECT_EQ(r.b.proto->activeRetries, 3u);  // restored
    EXPECT_EQ(Received(r.b.sim, "\rquery\r\rquery\r"), "\rquery\r\rquery\r");
}

TEST(QueryCommand, NoValidNameIsNoAnswerAndAnEchoIsARelay) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1"), 1);
    r.b.proto->activeRetries = 2;
    char name[9] = "junk";

    // A bare "query" reply without a leading CR holds no valid name. The result is
    // ERR_UNEXPECTED_REPLY and the caller's buffer is emptied.
    r.with([](sim::RadioLogger& l) { l.script("query", {Step::raw("query\r>")}, true); });
    EXPECT_EQ(QueryCommand(r.b.proto.get(), name, 1), ERR_UNEXPECTED_REPLY);
    EXPECT_STREQ(name, "");

    // A reply that repeats the command after a CR is taken as a relay. The query gives ERR_RELAY
    // and stops after a single attempt.
    r.with([](sim::RadioLogger& l) { l.script("query", {Step::raw("\rquery\r>")}, true); });
    r.b.sim.clearLog();
    EXPECT_EQ(QueryCommand(r.b.proto.get(), name, 1), ERR_RELAY);
    EXPECT_EQ(Received(r.b.sim, "\rquery\r"), "\rquery\r");  // one attempt only

    // A size of 0 or a null buffer is refused with ERR_ARGUMENT.
    EXPECT_EQ(QueryCommand(r.b.proto.get(), name, 0), ERR_ARGUMENT);
    EXPECT_EQ(QueryCommand(r.b.proto.get(), nullptr, 1), ERR_ARGUMENT);
}

// A capacity of 6 keeps five characters of "LOGGER1" plus the terminator.
TEST(QueryCommand, OtherModesFillTheCallersBuffer) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1"), 1);
    char reply[6];
    EXPECT_EQ(QueryCommand(r.b.proto.get(), reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "LOGGE");  // cut to the capacity
}

// The table pairs each name with the login line expected on the wire. An empty or null name sends
// a bare "login". A "\r\r>" reply still succeeds and "\rNOPE" is an unexpected reply. Names that
// break the rules are refused with the name checker's code before anything is sent.
TEST(LoginCommand, CommandFormsAndReplies) {
    const struct {
        const char* name;
        const char* login;
        Step step;
        StatusCode result;
        const char* sent;
    } cases[] = {
        {"LOGGER1", "login LOGGER1", Step::normal(), 1, "login LOGGER1\r"},
        {"", "login", Step::normal(), 1, "login\r"},
        {nullptr, "login", Step::normal(), 1, "login\r"},
        {"LOGGER1", "login LOGGER1", Step::raw("\r\r>"), 1, "login LOGGER1\r"},
        {"LOGGER1", "login LOGGER1", Step::raw("\rNOPE"), ERR_UNEXPECTED_REPLY, "login LOGGER1\r"},
        {"LOGGER123", "", Step::normal(), ERR_NAME_LENGTH, ""},
        // A name is a name: a CR would end the login and send the rest as a
        // command of its own.
        {"AB\rset", "", Step::normal(), ERR_NAME_CONTROL, ""},
        {"LOG:1", "", Step::normal(), ERR_NAME_CHARACTER, ""},
        {"query", "", Step::normal(), ERR_NAME_RESERVED, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name ? k.name : "(null)");
        Radio r(sim::Qr50Profile(), true);
        ASSERT_EQ(r.air("LOGGER1", 1), 1);
        r.b.sim.clearLog();
        r.with([&](sim::RadioLogger& l) { l.script(k.login, {k.step}); });
        EXPECT_EQ(LoginCommand(r.b.proto.get(), k.name), k.result);
        EXPECT_EQ(Received(r.b.sim, k.sent), k.sent);
    }
}

TEST(Qm7Config, SetsAndReadsThroughTheAtDialogue) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.b.sim.ok(), true);
    // The port is opened directly with no connect, so Qm7Config talks only to the computer's
    // module.
    ASSERT_EQ(VSOpen(r.b.proto.get(), r.b.sim.path().c_str(), 9600), 1);
    r.b.proto->activeRetries = 3;
    SOLQ5_Protocol* p = r.b.proto.get();

    int32_t rch = 3, rsch = 0x1A2B;
    SettingsMask mask = SETTING_RCH | SETTING_RSCH;
    EXPECT_EQ(Qm7Config(p, &rch, &rsch, nullptr, 1, &mask), 1);
    EXPECT_EQ(mask, SETTING_RCH | SETTING_RSCH);
    // Writing enters command mode with "+++", sends the channel as "ATHP3" and the subchannel
    // 0x1A2B as "ATDT1A2B", saves with "ATWR" and leaves with "ATCN". The module ends with one
    // save and out of command mode.
    const std::string set = "+++ATHP3\rATDT1A2B\rATWR\rATCN\r";
    EXPECT_EQ(Received(r.b.sim, set), set);
    r.with([](sim::RadioLogger& l) {
        EXPECT_EQ(l.computerModule.rch, 3);
        EXPECT_EQ(l.computerModule.rsch, 0x1A2B);
        EXPECT_EQ(l.computerModule.saves, 1);
        EXPECT_FALSE(l.computerModule.commandMode);
        l.computerModule.rch = 5;
        l.computerModule.rsch = 0xBEEF;
        l.computerModule.rver = "20A7";
    });

    r.b.sim.clearLog();
    char rver[9] = {};
    mask = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
    EXPECT_EQ(Qm7Config(p, &rch, &rsch, rver, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RCH | SETTING_RSCH | SETTING_RVER);
    EXPECT_EQ(rch, 5);
    EXPECT_EQ(rsch, 0xBEEF);
    EXPECT_STREQ(rver, "20A7");
    // Reading sends the same commands without values, plus "ATVR" for the version.
    const std::string read = "+++ATHP\rATDT\rATVR\rATCN\r";
    EXPECT_EQ(Received(r.b.sim, read), read);

    // A NULL pointer skips its value.
    r.b.sim.clearLog();
    mask = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
    EXPECT_EQ(Qm7Config(p, nullptr, &rsch, nullptr, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RSCH);
    EXPECT_EQ(Received(r.b.sim, "+++ATDT\rATCN\r"), "+++ATDT\rATCN\r");

    // A module that reports values outside the radios' range gives none:
    // they could not be set again.
    r.with([](sim::RadioLogger& l) {
        l.computerModule.rch = 7;
        l.computerModule.rsch = 0x10000;
    });
    rch = 1;
    rsch = 2;
    mask = SETTING_RCH | SETTING_RSCH;
    EXPECT_EQ(Qm7Config(p, &rch, &rsch, nullptr, 0, &mask), 1);
    // The out-of-range values are dropped, so the mask comes back 0 and the caller's 1 and 2 are
    // left as they were.
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(rch, 1);
    EXPECT_EQ(rsch, 2);
    VSClose(p);
}

TEST(Qm7Config, FailuresOfTheModule) {
    constexpr SettingsMask kBoth = SETTING_RCH | SETTING_RSCH;
    const std::string dialogue = "+++ATHP3\rATDT1A2B\rATWR\rATCN\r";
    const struct {
        const char* name;
        void (*arrange)(sim::Qm7Module&);
        StatusCode result;
        SettingsMask maskOut;
        std::string sent;
    } cases[] = {
        {"no command mode", [](sim::Qm7Module& m) { m.escapeReply = "NAK\r"; }, ERR_RADIO_MODULE, 0, "++++++"},
        {"one value refused",
         [](sim::Qm7Module& m) {
             m.refuseRsch = true;
             m.refusal = "NAK\r";
         },
         ERR_PARTIAL, SETTING_RCH, dialogue},
        // Documented: a confirmed save answers 1; only the mask tells.
        {"both refused, saved",
         [](sim::Qm7Module& m) {
             m.refuseRch = m.refuseRsch = true;
             m.refusal = "NAK\r";
         },
         1, 0, dialogue},
        {"exit not confirmed", [](sim::Qm7Module& m) { m.failExit = true; }, ERR_FAILED, kBoth | 0x10000, dialogue},
    };
    // Each case arranges the computer's module, then writes channel 3 and subchannel 0x1A2B with
    // an extra bit 0x10000 in the mask. A NAK to the escape ends after "++++++" with
    // ERR_RADIO_MODULE, and a refused value drops only its own bit. An exit that is not confirmed
    // gives ERR_FAILED and leaves the mask as passed, extra bit included.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Radio r(sim::Qr50Profile(), true);
        ASSERT_EQ(VSOpen(r.b.proto.get(), r.b.sim.path().c_str(), 9600), 1);
        r.b.proto->activeRetries = 3;
        r.with([&](sim::RadioLogger& l) { k.arrange(l.computerModule); });
        int32_t rch = 3, rsch = 0x1A2B;
        SettingsMask mask = kBoth | 0x10000;  // a bit the module never serves
        EXPECT_EQ(Qm7Config(r.b.proto.get(), &rch, &rsch, nullptr, 1, &mask), k.result);
        EXPECT_EQ(mask, k.maskOut);
        EXPECT_EQ(Received(r.b.sim, k.sent), k.sent);
        VSClose(r.b.proto.get());
    }
}

// Over the cable, reading all three values sends "get -rver", "get -rch" and "get -rsch" in that
// order and fills every pointer. The -7 starting values show the results come from the logger.
TEST(MSRadioCommand, ReadsTheLoggersRadioValues) {
    Radio r;
    ASSERT_EQ(r.cable(), 1);
    r.with([](sim::RadioLogger& l) {
        l.loggerModule.rch = 4;
        l.loggerModule.rsch = 0xC0DE;
        l.loggerModule.rver = "1046";
    });
    int32_t rch = -7, rsch = -7;
    char rver[9] = {};
    SettingsMask mask = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
    EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, &rsch, rver, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RCH | SETTING_RSCH | SETTING_RVER);
    EXPECT_EQ(rch, 4);
    EXPECT_EQ(rsch, 0xC0DE);
    EXPECT_STREQ(rver, "1046");
    const std::string all = "get -rver\rget -rch\rget -rsch\r";
    EXPECT_EQ(Received(r.b.sim, all), all);

    // Only the subchannel asked: only its command goes out.
    r.b.sim.clearLog();
    // With only SETTING_RSCH asked and null pointers for the rest, just "get -rsch" goes out.
    mask = SETTING_RSCH;
    rsch = 0;
    EXPECT_EQ(MSRadioCommand(r.b.proto.get(), nullptr, &rsch, nullptr, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RSCH);
    EXPECT_EQ(rsch, 0xC0DE);
    EXPECT_EQ(Received(r.b.sim, "get -rsch\r"), "get -rsch\r");

    // Values behind the module's "OK" are read after the 'K' and one character.
    r.with([](sim::RadioLogger& l) { l.valueAfterOk = true; });
    r.b.sim.clearLog();
    mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, nullptr, nullptr, 0, &mask), 1);
    EXPECT_EQ(rch, 4);
}

// RadioValueStart gives 0 when the reply has no "OK". Otherwise it returns the position after the
// character that follows the 'K', but never past end or a NUL. For example, in "\rOK 4" the 'K' is
// at 2 and the separator at 3, so the value starts at 4. In "OK" the result is 2, the end.
TEST(RadioValueStart, OneAfterTheOkNeverPastTheEnd) {
    const struct {
        std::string reply;
        size_t start;
    } cases[] = {
        {"\r4\r>", 0},
        {"OK\r4\r>", 3},
        {"\rOK 4", 4},
        {"OK", 2},    // 'K' at the very end: the end, not one past it
        {"OK\r", 3},  // the separator is the last character
        {std::string("OK\0"
                     "5",
                     4),
         2},  // the text ends at the NUL
        {"", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reply);
        // Exactly the reply's bytes: anything past them is not the reply's.
        std::unique_ptr<char[]> text(new char[k.reply.size() + 1]);
        // The copy holds the reply's bytes, embedded NUL included, and end marks their length, so
        // the NUL case tests the stop at the NUL rather than at end.
        std::memcpy(text.get(), k.reply.data(), k.reply.size());
        const char* end = text.get() + k.reply.size();
        EXPECT_EQ(RadioValueStart(text.get(), end) - text.get(), static_cast<ptrdiff_t>(k.start));
    }
}

TEST(MSRadioCommand, ReadOutcomes) {
    const struct {
        const char* name;
        const char* key;
        std::vector<Step> steps;
        SettingsMask ask;
        StatusCode result;
        SettingsMask done;
        const char* sent;
    } cases[] = {
        {"no radio ends the reads",
         "get -rver",
         {Step::body("No Radio")},
         SETTING_RVER | SETTING_RCH | SETTING_RSCH,
         ERR_NO_RADIO,
         0,
         "get -rver\r"},
        {"version 00.. is no radio",
         "get -rver",
         {Step::body("0000")},
         SETTING_RVER | SETTING_RCH,
         ERR_NO_RADIO,
         0,
         "get -rver\r"},
        {"odd version asked again",
         "get -rver",
         {Step::body("12"), Step::normal()},
         SETTING_RVER,
         1,
         SETTING_RVER,
         "get -rver\rget -rver\r"},
        {"empty answers find nothing",
         "get -rver",
         {Step::raw("\r\r>")},
         SETTING_RVER,
         0,
         0,
         "get -rver\rget -rver\rget -rver\r"},
        {"channel above 6 asked again",
         "get -rch",
         {Step::body("7"), Step::normal()},
         SETTING_RCH,
         1,
         SETTING_RCH,
         "get -rch\rget -rch\r"},
        {"unreadable channel", "get -rch", {Step::body("zz")}, SETTING_RCH, ERR_UNEXPECTED_REPLY, 0, "get -rch\r"},
        {"'K' at the very end reads nothing",
         "get -rch",
         {Step::raw("OK")},
         SETTING_RCH,
         ERR_UNEXPECTED_REPLY,
         0,
         "get -rch\r"},
        {"one of two read",
         "get -rsch",
         {Step::body("zz")},
         SETTING_RCH | SETTING_RSCH,
         ERR_PARTIAL,
         SETTING_RCH,
         "get -rch\rget -rsch\r"},
    };
    // "No Radio" or a version of "0000" ends every read with ERR_NO_RADIO and an empty mask. A
    // two-character version or a channel of 7 is asked again and the next normal answer is kept.
    // Three empty answers give 0 with nothing read, "zz" is an unexpected reply at once, and one
    // failure out of two values keeps the other with ERR_PARTIAL.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Radio r;
        ASSERT_EQ(r.cable(), 1);
        r.with([&](sim::RadioLogger& l) { l.script(k.key, k.steps, true); });
        int32_t rch = 0, rsch = 0;
        char rver[9] = "keep";
        SettingsMask mask = k.ask;
        EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, &rsch, rver, 0, &mask), k.result);
        EXPECT_EQ(mask, k.done);
        EXPECT_EQ(Received(r.b.sim, k.sent), k.sent);
    }
}

// The channel is sent once as "set -rch 3" and the subchannel at least once as "set -rsch 1A2B". A
// new Qr5 confirms the subchannel twice, so a single "OK" leaves it unconfirmed and gives
// ERR_PARTIAL, as does "No Radio". The logger's module takes channel 3 in every case.
TEST(MSRadioCommand, SetsTheLoggersChannel) {
    const struct {
        const char* name;
        sim::Profile (*profile)();
        const char* confirm;  // scripted reply of "set -rsch", empty: the normal one
        StatusCode result;
        SettingsMask done;
    } cases[] = {
        {"logger", sim::Qr50Profile, "", 1, SETTING_RCH | SETTING_RSCH},
        {"Qr5 confirms twice", Qr5NewProfile, "", 1, SETTING_RCH | SETTING_RSCH},
        {"Qr5 with a single OK", Qr5NewProfile, "OK", ERR_PARTIAL, SETTING_RCH},
        {"no radio", nullptr, "No Radio", ERR_PARTIAL, SETTING_RCH},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Radio r(k.profile ? k.profile() : sim::Qr50Profile());
        ASSERT_EQ(r.cable(), 1);
        r.b.proto->activeRetries = 2;
        // A script is installed only when the case names a reply. An empty confirm keeps the
        // logger's normal answer.
        if (*k.confirm) r.with([&](sim::RadioLogger& l) { l.script("set -rsch *", {Step::body(k.confirm)}, true); });
        int32_t rch = 3, rsch = 0x1A2B;
        SettingsMask mask = SETTING_RCH | SETTING_RSCH;
        EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, &rsch, nullptr, 1, &mask), k.result);
        EXPECT_EQ(mask, k.done);
        EXPECT_EQ(r.b.sim.count("set -rch 3"), 1u);
        EXPECT_GE(r.b.sim.count("set -rsch 1A2B"), 1u);
        r.with([&](sim::RadioLogger& l) { EXPECT_EQ(l.loggerModule.rch, 3); });
    }

    // Nothing confirmed at all is no success.
    Radio r;
    ASSERT_EQ(r.cable(), 1);
    r.b.proto->activeRetries = 2;
    // With two attempts, "HUH" to each "set -rch" means both sends go out, the mask is emptied and
    // the result is ERR_UNEXPECTED_REPLY.
    r.with([](sim::RadioLogger& l) { l.script("set -rch *", {Step::body("HUH")}, true); });
    int32_t rch = 3;
    SettingsMask mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, nullptr, nullptr, 1, &mask), ERR_UNEXPECTED_REPLY);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(r.b.sim.count("set -rch 3"), 2u);
}

// A channel or subchannel out of the radios' range (a settings file can hold
// any number) is refused before anything goes out, on every path that sets.
TEST(RadioValues, OutOfRangeIsRefusedAndNothingIsSent) {
    const struct {
        int32_t rch;
        int32_t rsch;
        SettingsMask mask;
        StatusCode result;
    } cases[] = {
        {-1, 0, SETTING_RCH, ERR_VALUE},
        {7, 0, SETTING_RCH, ERR_VALUE},
        {99, 0, SETTING_RCH | SETTING_RSCH, ERR_VALUE},
        {0, -1, SETTING_RSCH, ERR_VALUE},
        {0, 0x10000, SETTING_RCH | SETTING_RSCH, ERR_VALUE},
        {3, 0x10000, SETTING_RCH | SETTING_RSCH, ERR_VALUE},  // nothing of a half-bad pair
        {6, 0xFFFF, SETTING_RCH | SETTING_RSCH, 1},
        {0, 0, SETTING_RCH | SETTING_RSCH, 1},
        {99, 0, SETTING_RSCH, 1},  // only what the mask asks for is checked and sent
    };
    // The valid range is 0 to 6 for the channel and 0 to 0xFFFF for the subchannel. A refusal
    // clears the mask and sends nothing, even when only one value of the pair is bad. The last
    // case shows a bad channel is ignored when only the subchannel is asked. Qm7Config refuses the
    // same values the same way.
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.rch) + " / " + std::to_string(k.rsch));
        Radio r;
        ASSERT_EQ(r.cable(), 1);
        int32_t rch = k.rch, rsch = k.rsch;
        SettingsMask mask = k.mask;
        EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, &rsch, nullptr, 1, &mask), k.result);
        if (k.result == 1) {
            EXPECT_EQ(mask, k.mask);
            EXPECT_GE(r.b.sim.countPrefix("set -r"), 1u);
        } else {
            EXPECT_EQ(mask, 0u);
            EXPECT_EQ(Received(r.b.sim, ""), "");
        }
        // The computer's module takes the same values (the good ones are
        // sent to it in Qm7Config.SetsAndReadsThroughTheAtDialogue).
        if (k.result == ERR_VALUE) {
            mask = k.mask;
            EXPECT_EQ(Qm7Config(r.b.proto.get(), &rch, &rsch, nullptr, 1, &mask), ERR_VALUE);
            EXPECT_EQ(mask, 0u);
            EXPECT_EQ(Received(r.b.sim, ""), "");
        }
    }
}

// An unplugged adapter fails the first write: the wake-up stops there with
// the port's code instead of writing into nothing for 50 s and reporting
// success.
TEST(SendWake, StopsAtTheFirstFailedWrite) {
    // Cutting the sim makes the first write fail. SendWake returns ERR_NO_ANSWER in under two
    // seconds, logs "0 of 909 packets" with no "sent" line, and has attempted exactly one write.
    Radio r;
    ASSERT_EQ(r.cable(), 1);
    r.b.sim.cut();
    const uint32_t start = VSMilliseconds();
    EXPECT_EQ(SendWake(r.b.proto.get()), ERR_NO_ANSWER);
    EXPECT_LT(VSMilliseconds() - start, 2000u);
    EXPECT_NE(r.b.logText().find("SendWake failed with error -21 after 0 of 909 packets"), std::string::npos);
    EXPECT_EQ(r.b.logText().find("SendWake sent"), std::string::npos);
    EXPECT_EQ(linktest::CountOf(r.b.logText(), "VSWrite WriteFile failed"), 1u);
}

TEST(MSRadioCommand, GatesSendNothing) {
    Radio r;
    ASSERT_EQ(r.cable(), 1);
    SOLQ5_Protocol* p = r.b.proto.get();
    int32_t rch = 0, rsch = 0;
    char rver[9] = {};
    SettingsMask mask = SETTING_RCH;

    // A null mask is ERR_ARGUMENT. Without CAP_RADIO the result is ERR_FAILED with the mask
    // emptied.
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 0, nullptr), ERR_ARGUMENT);

    p->settings.capabilities &= ~CAP_RADIO;
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 0, &mask), ERR_FAILED);
    EXPECT_EQ(mask, 0u);
    // The capability is put back so the next call reaches the firmware check instead of stopping
    // at the capability.
    p->settings.capabilities |= CAP_RADIO;

    // Old firmware that is not a Qr5 has no way to its radio: its own code,
    // not the lost answer that would make the settings engine reconnect.
    p->settings.newFirmware = 0;
    mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 0, &mask), ERR_UNSUPPORTED);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(Received(r.b.sim, ""), "");
}

// An old Qr5 is read through "term". The AT commands inside it reach the logger's module, and a
// second "term" closes the pass-through, leaving termOpen false.
TEST(MSRadioCommand, OldQr5GoesThroughTheTerminalPassThrough) {
    Radio r(sim::OldQr5Profile());
    ASSERT_EQ(r.cable(), 1);
    ASSERT_EQ(r.b.proto->settings.newFirmware, 0);
    ASSERT_EQ(r.b.proto->settings.modelCode, MODEL_QR5);
    r.with([](sim::RadioLogger& l) { l.loggerModule.rch = 6; });
    int32_t rch = 0;
    SettingsMask mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(r.b.proto.get(), &rch, nullptr, nullptr, 0, &mask), 1);
    EXPECT_EQ(rch, 6);
    EXPECT_EQ(mask, SETTING_RCH);
    const std::string sent = "term\r+++ATHP\rATCN\rterm\r";
    EXPECT_EQ(Received(r.b.sim, sent), sent);
    r.with([](sim::RadioLogger& l) { EXPECT_FALSE(l.termOpen); });
}

// Over the radio, writing is ERR_SETTING_REFUSED with an empty mask, and a null rsch pointer is
// ERR_ARGUMENT. A read then asks the computer's module through "+++", "ATHP", "ATDT" and "ATCN".
// It returns channel 2 and subchannel 0x77, an empty version and a mask of channel and subchannel
// instead of the version bit.
TEST(MSRadioCommand, OverTheRadioLink) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1"), 1);
    SOLQ5_Protocol* p = r.b.proto.get();
    p->settings.capabilities |= CAP_RADIO;
    int32_t rch = 0, rsch = 0;
    char rver[9] = "old";
    SettingsMask mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 1, &mask), ERR_SETTING_REFUSED);
    EXPECT_EQ(mask, 0u);
    mask = SETTING_RCH;
    EXPECT_EQ(MSRadioCommand(p, &rch, nullptr, rver, 0, &mask), ERR_ARGUMENT);

    r.b.sim.clearLog();
    r.with([](sim::RadioLogger& l) {
        l.computerModule.rch = 2;
        l.computerModule.rsch = 0x77;
    });
    mask = SETTING_RVER;
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RCH | SETTING_RSCH);
    EXPECT_EQ(rch, 2);
    EXPECT_EQ(rsch, 0x77);
    EXPECT_STREQ(rver, "");
    EXPECT_EQ(Received(r.b.sim, "+++ATHP\rATDT\rATCN\r"), "+++ATHP\rATDT\rATCN\r");

    // A module the connect programmed is not asked again.
    p->connection.configureRadio = 1;
    p->connection.rch = 5;
    p->connection.rsch = 0x1234;
    r.b.sim.clearLog();
    mask = 0;
    // With configureRadio set, the values come straight from the connection's rch and rsch and
    // nothing is sent, even with an empty mask.
    EXPECT_EQ(MSRadioCommand(p, &rch, &rsch, rver, 0, &mask), 1);
    EXPECT_EQ(mask, SETTING_RCH | SETTING_RSCH);
    EXPECT_EQ(rch, 5);
    EXPECT_EQ(rsch, 0x1234);
    EXPECT_EQ(Received(r.b.sim, ""), "");
}

TEST(RadioConnect, ProgramsTheModuleThenLogsInByName) {
    Radio r(sim::Qr50Profile(), true);
    // The connect programs the computer's module with the full AT write dialogue before logging
    // in. activeRetries becomes the radio count 2, and the request's baud index stays 2.
    ASSERT_EQ(r.air("LOGGER1", 2, true, 3, 0x1A2B), 1);
    EXPECT_EQ(r.req.baudIndex, 2);
    EXPECT_STREQ(r.b.proto->settings.deviceName, "LOGGER1");
    EXPECT_EQ(r.b.proto->activeRetries, 2u);
    r.with([](sim::RadioLogger& l) {
        EXPECT_EQ(l.computerModule.rch, 3);
        EXPECT_EQ(l.computerModule.rsch, 0x1A2B);
        EXPECT_TRUE(l.loggedIn);
    });
    const std::string in = "+++ATHP3\rATDT1A2B\rATWR\rATCN\rlogin LOGGER1\r";
    EXPECT_EQ(Received(r.b.sim, in), in);

    // Logging out puts the logger to sleep: the check login goes unanswered.
    EXPECT_EQ(DisconnectDevice(r.b.proto.get(), 0), 1);
    // After "logout" a check login is sent. The sleeping logger leaves it unanswered, so the
    // disconnect returns 1, closes the port and clears the link kind.
    const std::string out = in + "logout\rlogin LOGGER1\r";
    EXPECT_EQ(Received(r.b.sim, out), out);
    EXPECT_EQ(r.b.proto->handle, kClosedPort);
    EXPECT_EQ(r.b.proto->connection.linkKind, 0);
}

TEST(RadioConnect, AsksWhichDeviceAnswersWhenNoNameIsGiven) {
    Radio r(sim::Qr50Profile(), true);
    // With an empty name, the connect first sends "\rquery" and logs in with the name that
    // answers. That name is written back into the request.
    ASSERT_EQ(r.air(""), 1);
    EXPECT_STREQ(r.req.deviceName, "LOGGER1");
    EXPECT_STREQ(r.b.proto->settings.deviceName, "LOGGER1");
    const std::string in = "\rquery\rlogin LOGGER1\r";
    EXPECT_EQ(Received(r.b.sim, in), in);
}

TEST(RadioConnect, FailuresOfTheModuleAndTheLogin) {
    {
        SCOPED_TRACE("module refuses the channel but saves");
        Radio r(sim::Qr50Profile(), true);
        r.with([](sim::RadioLogger& l) {
            l.computerModule.refuseRch = true;
            l.computerModule.refuseRsch = true;
            l.computerModule.refusal = "NAK\r";
        });
        // Although the module confirms the save, the refused values fail the connect with
        // ERR_RADIO_MODULE. No login is sent and the port is closed.
        EXPECT_EQ(r.air("LOGGER1", 2, true, 3, 0x1A2B), ERR_RADIO_MODULE);
        EXPECT_EQ(r.b.proto->handle, kClosedPort);
        EXPECT_EQ(r.b.proto->connection.linkKind, 0);
        EXPECT_EQ(r.b.sim.countPrefix("login"), 0u);
    }
    {
        SCOPED_TRACE("module without command mode, port kept");
        Radio r(sim::Qr50Profile(), true);
        r.with([](sim::RadioLogger& l) { l.computerModule.escapeReply = "NAK\r"; });
        ProtocolOptions o{};
        o.keepPortOpen = 1;
        ASSERT_EQ(r.b.configure(o), 1);
        ConnectParams req = r.b.request(2, LINK_RADIO);
        std::strcpy(req.deviceName, "LOGGER1");
        req.configureRadio = 1;
        // With keepPortOpen set, a module that refuses command mode fails the connect. The port
        // stays open and the link kind stays radio.
        EXPECT_EQ(ConnectDevice(r.b.proto.get(), &req), ERR_RADIO_MODULE);
        EXPECT_NE(r.b.proto->handle, kClosedPort);
        EXPECT_EQ(r.b.proto->connection.linkKind, LINK_RADIO);
    }
    {
        SCOPED_TRACE("a relay repeats the login");
        Radio r(sim::Qr50Profile(), true);
        r.with([](sim::RadioLogger& l) { l.script("login LOGGER1", {Step::raw("login LOGGER1\r>")}, true); });
        // A login echoed back is read as a relay. The result is ERR_RELAY with the port closed and
        // the relay noted in the log.
        EXPECT_EQ(r.air("LOGGER1"), ERR_RELAY);
        EXPECT_EQ(r.b.proto->handle, kClosedPort);
        EXPECT_NE(r.b.logText().find("DeviceLogin thinks a relay must be active"), std::string::npos);
    }
}

TEST(RadioDisconnect, ALoggerThatKeepsAnsweringOrQuiet) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1", 2), 1);
    r.with([](sim::RadioLogger& l) { l.ignoresLogout = true; });
    r.b.sim.clearLog();
    // Each check login is answered, so "logout" is tried twice with the two radio retries and a
    // retry line logged each time. The result is ERR_NOTHING_RECEIVED, with the port still closed.
    EXPECT_EQ(DisconnectDevice(r.b.proto.get(), 0), ERR_NOTHING_RECEIVED);
    const std::string twice = "logout\rlogin LOGGER1\rlogout\rlogin LOGGER1\r";
    EXPECT_EQ(Received(r.b.sim, twice), twice);
    EXPECT_EQ(r.b.proto->handle, kClosedPort);
    EXPECT_EQ(linktest::CountOf(r.b.logText(), "DisconnectDevice: Device didn't disconnect, retrying"), 2u);

    Radio q(sim::Qr50Profile(), true);
    ASSERT_EQ(q.air("LOGGER1", 2), 1);
    q.b.sim.clearLog();
    // With 1 as the second argument nothing is sent at all. The result is still
    // ERR_NOTHING_RECEIVED and the port is closed.
    EXPECT_EQ(DisconnectDevice(q.b.proto.get(), 1), ERR_NOTHING_RECEIVED);
    EXPECT_EQ(Received(q.b.sim, ""), "");
    EXPECT_EQ(q.b.proto->handle, kClosedPort);
}

// A settings record written over the radio may carry any name: the logout's
// check login never sends one that breaks the name rules (the CR would start
// a command of its own).
TEST(RadioDisconnect, NoCheckLoginWithABrokenName) {
    Radio r(sim::Qr50Profile(), true);
    ASSERT_EQ(r.air("LOGGER1", 2), 1);
    std::strcpy(r.b.proto->settings.deviceName, "AB\rset");
    r.b.sim.clearLog();
    // Only "logout" goes out, the check login is skipped, and the disconnect still closes the
    // port.
    EXPECT_EQ(DisconnectDevice(r.b.proto.get(), 0), ERR_NOTHING_RECEIVED);
    EXPECT_EQ(Received(r.b.sim, "logout\r"), "logout\r");
    EXPECT_EQ(r.b.sim.countPrefix("login"), 0u);
    EXPECT_EQ(r.b.proto->handle, kClosedPort);
}

}  // namespace
