// The simulated far ends that the protocol tests rely on, checked through
// the real serial layer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "protocol/device_command.h"
#include "protocol_fixture.h"

namespace {

using ptest::Connected;
using sim::Step;

// DeviceCommand waits for '>' and gets the 256-byte buffer's size through len. The buffer starts
// zeroed, so the returned string stops at the first NUL. The status goes out only when result is
// given, and the wait defaults to 400 ms.
std::string Ask(Connected& c, const char* command, StatusCode* result = nullptr, uint32_t timeoutMs = 400) {
    char buf[256] = {};
    uint32_t len = sizeof buf;
    StatusCode r = DeviceCommand(&c.proto, command, '>', timeoutMs, buf, &len, nullptr);
    if (result) *result = r;
    return buf;
}

// Writes raw bytes without waiting for any answer. The assertion needs VSWrite's result to equal
// the byte count, so a short or failed write ends the calling test at once.
void WriteBytes(Connected& c, const std::string& bytes) {
    uint32_t w = 0;
    ASSERT_EQ(VSWrite(&c.proto, bytes.data(), static_cast<uint32_t>(bytes.size()), &w),
              static_cast<StatusCode>(bytes.size()));
}

// Each profile's line-end framing is checked on a version query and on a set command: os4 and ksa
// end lines with CR LF, qr50 with CR alone, WithOtherFraming turns qr50 to CR LF, and the old
// logger answers the version query with "?".
TEST(Simulator, FramingPerProfile) {
    struct Case {
        sim::Profile profile;
        const char* ver;
        const char* setReply;
    };
    sim::Profile oldLogger = sim::OldQr5Profile();
    // Setting w to "15" makes "set -w 30" a change to a key the logger already holds, which it
    // answers with a bare "\r>".
    oldLogger.values["w"] = "15";
    sim::Profile qr50 = sim::Qr50Profile();
    const Case cases[] = {
        {sim::Os4Profile(), "\r\nOS4 2.02\r\n>", "\r\n?\r\n>"},
        {sim::KsaProfile(), "\r\nKSA 1.00\r\n>", "\r\n?\r\n>"},
        {qr50, "\rQR50 2.02\r>", "\rOK\r>"},
        {sim::WithOtherFraming(qr50), "\r\nQR50 2.02\r\n>", "\r\nOK\r\n>"},
        {oldLogger, "\r?\r>", "\r>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile.name);
        Connected c(k.profile);
        ASSERT_TRUE(c.open());
        // Only one attempt per Ask, so an answer of "?" is not repeated and sent() holds the reply
        // to a single command.
        c.proto.activeRetries = 1;
        // The bytes sent while opening are cleared, so sent() compares only this command's reply.
        c.sim.clearLog();
        Ask(c, "get -ver\r");
        // flush is called before sent() is read, so the reply queued by the simulator is in the
        // log when it is compared.
        c.sim.flush();
        EXPECT_EQ(c.sim.sent(), k.ver);
        c.sim.clearLog();
        // os4 and ksa get a key they refuse with "?"; new firmware gets a rename; every other
        // profile gets a change of w.
        Ask(c, k.profile.name == "os4" || k.profile.name == "ksa"
                   ? "set -nothing 1\r"
                   : (k.profile.newFirmware ? "set -i NEWNAME\r" : "set -w 30\r"));
        c.sim.flush();
        EXPECT_EQ(c.sim.sent(), k.setReply);
    }
}

// The login text arrives one byte at a time with 5 ms gaps and then "\n\r". The simulator has to
// join the bytes into a single command and take LF then CR as one line end, not as a second, empty
// command.
TEST(Simulator, LoginByteByByteThenLfCrIsOneCommand) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    for (char ch : std::string("login *7392")) {
        WriteBytes(c, std::string(1, ch));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    StatusCode r = 0;
    std::string reply = Ask(c, "\n\r", &r, 3000);
    EXPECT_GT(r, 0);
    EXPECT_EQ(reply, "\r\nOK\r\n>");
    EXPECT_EQ(c.sim.commands(), std::vector<std::string>{"login *7392"});
    // loggedIn is read inside c.sim.locked, so the test never reads it while the simulator is
    // changing the instrument.
    EXPECT_TRUE(c.sim.locked([&] { return c.inst->loggedIn; }));

    // A login with another code is refused with ERR_REFUSED.
    Ask(c, "login *0000\r", &r);
    EXPECT_EQ(r, ERR_REFUSED);
}

// A CR in front of "query" must not give an empty command, and "+++" must be seen as a command
// although no CR follows it.
TEST(Simulator, SplittingLeadingCrAndEscape) {
    Connected c(sim::Qr50Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.withInst([](sim::TextInstrument& i) {
        i.on("query", [](sim::TextInstrument& self, sim::Link& l, const std::string&) { self.reply(l, "QR50SIM"); });
        i.on("+++", [](sim::TextInstrument&, sim::Link& l, const std::string&) { l.send("OK"); });
    });
    StatusCode r = 0;
    EXPECT_EQ(Ask(c, "\rquery\r", &r), "\rQR50SIM\r>");
    char buf[32] = {};
    uint32_t len = sizeof buf;
    // l.send("OK") adds no prompt, so the call waits for 'K'. The result 2 is the length of "OK".
    EXPECT_EQ(DeviceCommand(&c.proto, "+++", 'K', 1500, buf, &len, nullptr), 2);
    EXPECT_STREQ(buf, "OK");
    EXPECT_EQ(c.sim.commands(), (std::vector<std::string>{"query", "+++"}));
}

// A script's steps are used once each, in order: the first "get -sn" gets "?" and the second gets
// "SN1". The third falls back on the profile. Passing true keeps the "get -batt*" step for every
// call.
TEST(Simulator, ScriptsCountAndRepeat) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.withInst([](sim::TextInstrument& i) {
        i.script("get -sn", {Step::body("?"), Step::body("SN1")});
        i.script("get -batt*", {Step::raw("\r\n77\r\n>")}, true);
    });
    StatusCode r = 0;
    Ask(c, "get -sn\r", &r);
    EXPECT_EQ(r, ERR_REFUSED);
    EXPECT_EQ(Ask(c, "get -sn\r"), "\r\nSN1\r\n>");
    Ask(c, "get -sn\r", &r);
    EXPECT_EQ(r, ERR_REFUSED) << "script used up: the profile refuses the unknown key";
    for (int n = 0; n < 3; ++n) EXPECT_EQ(Ask(c, "get -batt\r"), "\r\n77\r\n>");
    // received counts matches of the pattern, 3 here. count takes exact commands, 3 for "get -sn".
    // countPrefix adds the three "get -batt" to give 6.
    EXPECT_EQ(c.sim.locked([&] { return c.inst->received("get -batt*"); }), 3u);
    EXPECT_EQ(c.sim.count("get -sn"), 3u);
    EXPECT_EQ(c.sim.countPrefix("get -"), 6u);
}

TEST(Simulator, SpeedMismatchDropsBytesAndAnswersNothing) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    // With the host at 57600 and the device still at 9600, the simulator logs no command and keeps
    // the bytes in dropped().
    ASSERT_EQ(VSHostBaud(&c.proto, 57600), 1);
    EXPECT_EQ(c.sim.programBaud(), 57600u);
    StatusCode r = 0;
    Ask(c, "get -ver\r", &r, 200);
    EXPECT_EQ(r, ERR_NO_ANSWER);
    EXPECT_EQ(c.sim.count("get -ver"), 0u);
    EXPECT_EQ(c.sim.dropped(), "get -ver\r");

    c.sim.setDeviceBaud(57600);
    Ask(c, "get -ver\r", &r, 200);
    // 13 is the length of "\r\nOS4 2.02\r\n>": 2 + 8 + 2 + 1.
    EXPECT_EQ(r, 13);

    // A reply queued at one speed is lost when the program has moved on.
    c.withInst([](sim::TextInstrument& i) { i.script("get -ver", {Step::normal(300)}); });
    // waitForCommands(2, ...) returns once this second heard "get -ver" is logged. The host then
    // moves to 9600 before the scripted answer leaves.
    WriteBytes(c, "get -ver\r");
    ASSERT_TRUE(c.sim.waitForCommands(2, 1000));
    ASSERT_EQ(VSHostBaud(&c.proto, 9600), 1);
    c.sim.flush();
    EXPECT_EQ(c.sim.sent(), "\r\nOS4 2.02\r\n>") << "only the first answer went out";
}

TEST(Simulator, DeviceSpeedChangeAfterTheReply) {
    Connected c(sim::Qr50Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.withInst([](sim::TextInstrument& i) {
        i.on("set -baud 3", [](sim::TextInstrument& self, sim::Link& l, const std::string&) {
            self.replyOk(l);
            l.setDeviceBaud(57600);  // the OK still goes out at 9600
        });
    });
    char buf[32] = {};
    uint32_t len = sizeof buf;
    // The device switches to 57600 only after replyOk has queued the OK. The buffer holds the
    // whole "\rOK\r>" including the prompt.
    EXPECT_GT(DeviceCommand(&c.proto, "set -baud 3\r", 'K', 1000, buf, &len, nullptr), 0);
    EXPECT_STREQ(buf, "\rOK\r>");
    EXPECT_EQ(c.sim.deviceBaud(), 57600u);
}

TEST(Simulator, Faults) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    StatusCode r = 0;

    // When silent, the command is still logged but gets no reply.
    c.sim.setSilent(true);
    Ask(c, "get -ver\r", &r, 150);
    EXPECT_EQ(r, ERR_NO_ANSWER);
    EXPECT_EQ(c.sim.count("get -ver"), 1u) << "heard, not answered";
    c.sim.setSilent(false);

    // loseReplies(1) drops just the next reply, so the second attempt gets its 13 bytes.
    c.sim.loseReplies(1);
    Ask(c, "get -ver\r", &r, 150);
    EXPECT_EQ(r, ERR_NO_ANSWER);
    Ask(c, "get -ver\r", &r, 150);
    EXPECT_EQ(r, 13);

    // A garbage reply keeps the length of 13 bytes but has no CR, LF or '>'.
    c.sim.setGarbage(true);
    std::string g = Ask(c, "get -ver\r", &r, 150);
    EXPECT_EQ(r, 13);
    EXPECT_EQ(g.find_first_of("\r\n>"), std::string::npos);
    c.sim.setGarbage(false);

    // After cut, either the read or the write may be the first call to report the loss, so the
    // test accepts a failure from either.
    c.sim.cut();
    EXPECT_TRUE(c.sim.isCut());
    uint32_t got = 0;
    char buf[16];
    StatusCode rr = VSRead(&c.proto, buf, sizeof buf, &got);
    StatusCode rw = VSWrite(&c.proto, "x\r", 2, &got);
    EXPECT_TRUE(rr < 0 || rw < 0) << "the peer went away: " << rr << " " << rw;
}

// A far end that hands over to another after a keyword.
class Loaderish : public sim::FarEnd {
public:
    // On attach the device moves to 57600 and attached is set. Tests read attached through the
    // simulator's locked call.
    void onAttach(sim::Link& l) override {
        l.setDeviceBaud(57600);
        attached = true;
    }
    // Each chunk of bytes is logged with a "loader:" prefix and answered with one byte.
    void onBytes(sim::Link& l, std::string_view b) override {
        l.logCommand("loader:" + std::string(b));
        l.send("\x90");
    }
    bool attached = false;
};

TEST(Simulator, HandOverToAnotherFarEnd) {
    Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    auto loader = std::make_shared<Loaderish>();
    c.withInst([&](sim::TextInstrument& i) {
        // The OK is queued before handOver, so it still comes from the instrument. The loader
        // takes every byte after that.
        i.on("boot*", [loader](sim::TextInstrument& self, sim::Link& l, const std::string&) {
            self.replyOk(l);
            l.handOver(loader);
        });
    });
    StatusCode r = 0;
    Ask(c, "boot ABCD\r", &r);
    EXPECT_GT(r, 0);
    EXPECT_TRUE(c.sim.locked([&] { return loader->attached; }));
    EXPECT_EQ(c.sim.farEndAs<Loaderish>(), loader);
    // The host must follow the loader to 57600 before its byte can be heard.
    ASSERT_EQ(VSHostBaud(&c.proto, 57600), 1);
    WriteBytes(c, "\x80");
    ASSERT_TRUE(c.sim.waitForCommands(2, 1000));
    EXPECT_EQ(c.sim.commands().back(), "loader:\x80");
}

// The stand-alone executable: prints the pty's path, answers until killed.
TEST(SimulatorExecutable, PrintsThePathAndAnswers) {
    // The executable is looked for next to this test binary through /proc/self/exe. The test is
    // skipped when it is missing or cannot be run.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vornsim";
    if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "vornsim not built";
    for (const char* profile : {"os4", "qr50"}) {
        SCOPED_TRACE(profile);
        // The pipe's write end becomes the child's stdout, and the child closes the read end. The
        // parent closes its copy of the write end so that fgets gets EOF if the child exits
        // without printing a line.
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string a0 = exe, a1 = "--profile", a2 = profile;
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[256] = {};
        // The first line of output is the pty path. Trailing newlines are removed before it is
        // opened.
        ASSERT_NE(fgets(line, sizeof line, f), nullptr);
        fclose(f);
        std::string path(line);
        while (!path.empty() && path.back() == '\n') path.pop_back();

        SOLQ5_Protocol proto(nullptr);
        proto.activeRetries = 3;
        ASSERT_EQ(VSOpen(&proto, path.c_str(), 9600), 1) << path;
        char buf[64] = {};
        uint32_t len = sizeof buf;
        EXPECT_GT(DeviceCommand(&proto, "get -ver\r", '>', 1000, buf, &len, nullptr), 0);
        EXPECT_NE(std::string(buf).find(std::string(profile) == "os4" ? "OS4 2.02" : "QR50 2.02"), std::string::npos);
        VSClose(&proto);

        // The test needs the simulator to exit normally with status 0 on SIGTERM, not to be killed
        // by the signal.
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
