// The operations object, connect with login, disconnect with logout, over a
// simulated instrument on a pty.
#include <gtest/gtest.h>

#include <cstring>

#include "instrument/vorn_access.h"
#include "instrument_fixture.h"
#include "sdi12/vorn_sdi12.h"
#include "sim/sim_instrument_profiles.h"

namespace {

using itest::Bench;

// Restores the default code whatever a test set.
struct AccessCodeGuard {
    // Runs on scope exit, so the default code comes back even when an assertion leaves the test
    // early.
    ~AccessCodeGuard() { VPSetAccessCode(kDefaultAccessCode); }
};

// Wraps a profile in a shared KindInstrument so a Bench can drive that kind.
std::shared_ptr<sim::KindInstrument> Kind(sim::Profile p) {
    return std::make_shared<sim::KindInstrument>(std::move(p));
}

// A new object keeps the log it was given. Its protocol port starts closed, and its sensor link
// uses that same protocol object as its port. All masks and counts start at zero and both record
// sets are empty.
TEST(VornProtocolObject, FreshObjectHoldsNothingAndFreesRecords) {
    itest::TempDir dir;
    const std::string path = dir.file("log.txt");
    VornLog log(path.c_str(), LOG_TRAFFIC, 1);
    auto* vp = new Vorn_protocol(&log);
    EXPECT_EQ(vp->log, &log);
    ASSERT_NE(vp->protocol, nullptr);
    ASSERT_NE(vp->sensorLink, nullptr);
    EXPECT_EQ(vp->protocol->handle, kClosedPort);
    EXPECT_EQ(vp->sensorLink->port, static_cast<VornSerial*>(vp->protocol));
    EXPECT_EQ(vp->instSettings.mask, 0u);
    EXPECT_EQ(vp->loggerSettings.validMask, 0u);
    EXPECT_EQ(vp->savedMask, 0u);
    EXPECT_EQ(vp->settingsCaptured, 0);
    EXPECT_EQ(vp->eqnRecords.count, 0);
    EXPECT_EQ(vp->eqnRecords.records, nullptr);
    EXPECT_EQ(vp->userRecords.count, 0);
    EXPECT_EQ(vp->userRecords.records, nullptr);
    // Held records are freed with the object (the sanitizer build checks).
    ASSERT_EQ(RecordSetAllocate(&vp->eqnRecords, 4), 1);
    ASSERT_EQ(RecordSetAllocate(&vp->userRecords, 2), 1);
    delete vp;
}

// The default Bench instrument reports "OS4 2.02". That text gives kind KIND_OS4, version 202 in
// both the device type and the logger settings, and a kind that needs a login, so exactly one
// login with the default code is sent.
TEST(VPConnect, Os4ConnectsWithKind15AndLogsIn) {
    Bench<> b;
    ASSERT_TRUE(b.sim.ok());
    ASSERT_EQ(b.connect(), 1);
    EXPECT_EQ(b.vp.kind, KIND_OS4);
    EXPECT_EQ(b.type.kind, KIND_OS4);
    EXPECT_STREQ(b.type.name, "Ostrale 4");
    EXPECT_EQ(b.vp.deviceType.version, 202u);
    EXPECT_EQ(b.vp.deviceType.loginRequired, 1);
    EXPECT_EQ(b.vp.loggerSettings.newFirmware, 1);
    EXPECT_EQ(b.vp.loggerSettings.version, 202);
    EXPECT_STREQ(b.vp.loggerSettings.versionText, "OS4 2.02");
    EXPECT_EQ(b.sim.count("login *7392"), 1u);
    EXPECT_TRUE(b.withInst([](auto& i) { return i.loggedIn; }));
    const std::string log = b.logText();
    EXPECT_NE(log.find("Vorn_protocol: VPConnect successfully loged into the device"), std::string::npos);
    EXPECT_NE(log.find("Vorn_protocol: VPConnect successfully connected to device"), std::string::npos);
    // The code goes over the wire but must not appear anywhere in the log.
    EXPECT_EQ(log.find("7392"), std::string::npos) << "the access code reached the log";
}

// The profile's accessCode is set to the same value so the simulated instrument accepts the
// configured code.
TEST(VPConnect, ConfiguredAccessCodeIsSentAndNeverLogged) {
    AccessCodeGuard guard;
    ASSERT_EQ(VPSetAccessCode("*4821"), 1);
    sim::Profile p = sim::Os4FullProfile();
    p.accessCode = "*4821";
    Bench<> b(std::make_shared<sim::Os4Instrument>(p));
    ASSERT_EQ(b.connect(), 1);
    EXPECT_EQ(b.sim.count("login *4821"), 1u);
    EXPECT_EQ(b.logText().find("4821"), std::string::npos);
}

// The default instrument expects the default code, so "*1111" is refused three times and the
// result is ERR_LOGIN. Neither the tried code nor the default may reach the log.
TEST(VPConnect, WrongAccessCodeGivesThreeLoginsThenLoginError) {
    AccessCodeGuard guard;
    ASSERT_EQ(VPSetAccessCode("*1111"), 1);
    Bench<> b;
    // One attempt per exchange keeps this fast; the login's own three
    // attempts are what is counted.
    EXPECT_EQ(b.connect(1), ERR_LOGIN);
    EXPECT_EQ(b.sim.countPrefix("login "), 3u);
    EXPECT_EQ(b.sim.count("login *1111"), 3u);
    const std::string log = b.logText();
    EXPECT_NE(log.find("VPConnect couldn't log into the device"), std::string::npos);
    EXPECT_EQ(log.find("1111"), std::string::npos);
    EXPECT_EQ(log.find("7392"), std::string::npos);
}

// A code is taken only as five characters: an asterisk, then four digits. Every rejected form
// leaves the current code unchanged, and "*0000" shows that any four digits pass.
TEST(VPSetAccessCode, TakesOnlyAnAsteriskAndFourDigits) {
    AccessCodeGuard guard;
    EXPECT_STREQ(VPAccessCode(), "*7392");
    for (const char* bad : {"7392", "*739", "*73921", "*73a2", "", "**392", "*7 92"}) {
        EXPECT_EQ(VPSetAccessCode(bad), ERR_VALUE) << bad;
        EXPECT_STREQ(VPAccessCode(), "*7392");
    }
    EXPECT_EQ(VPSetAccessCode(nullptr), ERR_VALUE);
    EXPECT_EQ(VPSetAccessCode("*0000"), 1);
    EXPECT_STREQ(VPAccessCode(), "*0000");
}

// A KSA kind connects without any login command.
TEST(VPConnect, KindWithoutLoginSendsNoLogin) {
    Bench<sim::KindInstrument> b(Kind(sim::KsaKindProfile()));
    ASSERT_EQ(b.connect(), 1);
    EXPECT_EQ(b.vp.kind, KIND_KSA);
    EXPECT_EQ(b.sim.countPrefix("login"), 0u);
}

// An unknown version prefix gives ERR_DEVICE_UNSUPPORTED but leaves linkKind set, so the caller
// still has to disconnect. Disconnecting then clears it and sends no logout even though logout is
// asked.
TEST(VPConnect, UnknownKindIsRefusedAndTheLinkStaysOpen) {
    sim::Profile p = sim::KsaKindProfile();
    p.version = "ABC 1.00";
    Bench<sim::KindInstrument> b(Kind(p));
    EXPECT_EQ(b.connect(), ERR_DEVICE_UNSUPPORTED);
    EXPECT_NE(b.logText().find("VPConnect this device must not be supported"), std::string::npos);
    EXPECT_NE(b.vp.protocol->connection.linkKind, 0);
    EXPECT_EQ(VPDisconnect(&b.vp, 1), 1);
    EXPECT_EQ(b.vp.protocol->connection.linkKind, 0);
    EXPECT_EQ(b.sim.count("logout"), 0u);
}

// The kind is recognised, but version 3.50 is refused, and the refusal comes before any login is
// sent.
TEST(VPConnect, VersionThatMayNotBeUpdatedIsRefusedBeforeLogin) {
    sim::Profile p = sim::R7kProfile();
    p.version = "R7K 3.50";
    Bench<sim::KindInstrument> b(Kind(p));
    EXPECT_EQ(b.connect(), ERR_DEVICE_UNSUPPORTED);
    EXPECT_NE(b.logText().find("VPConnect this firmware version is not supported"), std::string::npos);
    EXPECT_EQ(b.sim.countPrefix("login"), 0u);
}

// A "+BSL" answer to the version query means the loader is running, which gives ERR_LOADER_ACTIVE.
TEST(VPConnect, RunningLoaderAnswersInsteadOfTheFirmware) {
    Bench<> b;
    b.withInst([](auto& i) {
        i.script("get -ver", {sim::Step::raw("+BSL")}, true);
        return 0;
    });
    EXPECT_EQ(b.connect(), ERR_LOADER_ACTIVE);
    EXPECT_NE(b.logText().find("VPConnect found the VornBSL listening (-80)"), std::string::npos);
}

// With no answer the result is ERR_NOT_LISTENING and the port is left closed.
TEST(VPConnect, NothingAnsweringGivesNotListening) {
    Bench<> b;
    b.sim.setSilent(true);
    EXPECT_EQ(b.connect(), ERR_NOT_LISTENING);
    EXPECT_NE(b.logText().find("VPConnect couldn't connect."), std::string::npos);
    EXPECT_EQ(b.vp.protocol->handle, kClosedPort);
}

TEST(VPConnect, RefusesBadArgumentsAndNeverCutsThePortName) {
    Bench<> b;
    EXPECT_EQ(VPConnect(&b.vp, nullptr, 2, 3, &b.type), ERR_ARGUMENT);
    EXPECT_EQ(VPConnect(&b.vp, "", 2, 3, &b.type), ERR_ARGUMENT);
    EXPECT_EQ(VPConnect(&b.vp, b.sim.path().c_str(), 2, 3, nullptr), ERR_ARGUMENT);
    // Cut to 12 characters "/dev/ttyUSB10" would open "/dev/ttyUSB1".
    const std::string tooLong(sizeof(ConnectParams{}.portName), 'x');
    // portName's size counts the terminator. With a size of N, "/" plus N x's is N+1 characters
    // and is refused before the port is touched, while the name built below has N-1 characters and
    // leaves room for the terminator.
    EXPECT_EQ(VPConnect(&b.vp, ("/" + tooLong).c_str(), 2, 3, &b.type), ERR_ARGUMENT);
    EXPECT_EQ(b.vp.protocol->handle, kClosedPort);
    // A name that fits goes to the port: a missing port is the serial layer's code.
    const std::string fits = "/" + std::string(sizeof(ConnectParams{}.portName) - 2, 'x');
    const StatusCode r = VPConnect(&b.vp, fits.c_str(), 2, 3, &b.type);
    EXPECT_NE(r, ERR_ARGUMENT);
    EXPECT_LT(r, 0);
    // Retry counts the protocol refuses are passed on.
    EXPECT_EQ(VPConnect(&b.vp, b.sim.path().c_str(), 2, 13, &b.type), ERR_VALUE);
    EXPECT_NE(b.logText().find("VPConnect received error -11 trying to configure SOLQ5_Prototcol"), std::string::npos);
}

// Only an OS4 with logout asked sends "logout"; the KSA kind never does. Each row builds its own
// Bench, and a second disconnect returns 0 because the port is already closed.
TEST(VPDisconnect, LogsOutOnlyWhenAskedAndTheKindLogsIn) {
    struct Case {
        bool os4;
        char logout;
        size_t logouts;
    };
    const Case cases[] = {{true, 1, 1}, {true, 0, 0}, {false, 1, 0}, {false, 0, 0}};
    for (const auto& c : cases) {
        std::unique_ptr<Bench<sim::KindInstrument>> b;
        if (c.os4)
            b = std::make_unique<Bench<sim::KindInstrument>>(std::make_shared<sim::Os4Instrument>());
        else
            b = std::make_unique<Bench<sim::KindInstrument>>(Kind(sim::KsaKindProfile()));
        ASSERT_EQ(b->connect(), 1);
        EXPECT_EQ(VPDisconnect(&b->vp, c.logout), 1);
        EXPECT_EQ(b->sim.count("logout"), c.logouts) << "os4 " << c.os4 << " logout " << int(c.logout);
        EXPECT_EQ(b->vp.protocol->handle, kClosedPort);
        EXPECT_EQ(VPDisconnect(&b->vp, c.logout), 0) << "nothing connected any more";
    }
}

}  // namespace
