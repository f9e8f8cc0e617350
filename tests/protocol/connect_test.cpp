/*
 * Tests connecting and disconnecting over a simulated serial link: ConnectDevice checks the
 * request, opens the port, identifies the device with "get -ver" and moves both ends to the speed
 * asked for; DisconnectDevice brings the device back to 9600 and closes or keeps the port.
 * linktest::Bench pairs a protocol object with a simulated instrument and counts port opens,
 * commands and speeds at each end. DeviceLogin's argument checks, SetBaudCommand's handling of
 * replies and what destroying the protocol object does are tested on their own.
 */
#include "protocol/connect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link_fixture.h"
#include "protocol/identification.h"
#include "protocol_fixture.h"
#include "sim/sim_baud.h"
#include "sim/sim_instrument_profiles.h"

namespace {

using linktest::Bench;
using sim::Step;

// Adds the simulator's "set -baud" handler; without it the logger refuses speed changes.
std::shared_ptr<sim::TextInstrument> WithBaud(sim::Profile profile) {
    auto inst = std::make_shared<sim::TextInstrument>(std::move(profile));
    sim::AddBaudCommand(*inst);
    return inst;
}

struct SpeedCase {
    const char* name;
    sim::Profile (*profile)();
    BaudIndex asked;
    BaudIndex given;
    uint32_t rate;
};

TEST(ConnectDevice, IdentifiesAndMovesBothEndsToTheRequestedSpeed) {
    // Index 0 ends at index 2 and 9600 with no speed command sent; index 5 gives 57600 and sends
    // device code 3 once.
    const SpeedCase cases[] = {
        {"logger, default speed", sim::Qr50Profile, 0, 2, 9600},
        {"logger, 57600", sim::Qr50Profile, 5, 5, 57600},
        {"instrument, default speed", sim::Os4Profile, 0, 2, 9600},
        {"instrument, 57600", sim::Os4Profile, 5, 5, 57600},
    };
    for (const SpeedCase& k : cases) {
        SCOPED_TRACE(k.name);
        Bench b(WithBaud(k.profile()));
        ASSERT_TRUE(b.sim.ok());
        ConnectParams req = b.request(k.asked);
        ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
        EXPECT_EQ(b.proto->settings.version, 202);
        EXPECT_EQ(req.baudIndex, k.given);
        EXPECT_EQ(b.proto->connection.linkKind, LINK_SERIAL);
        EXPECT_EQ(b.proto->baud, k.rate);
        EXPECT_EQ(b.sim.programBaud(), k.rate);
        EXPECT_EQ(b.sim.deviceBaud(), k.rate);
        EXPECT_EQ(b.sim.count("set -baud 3"), k.rate == 57600 ? 1u : 0u);
        EXPECT_EQ(b.sim.countPrefix("set -baud"), k.rate == 57600 ? 1u : 0u);

        // After a raised speed the disconnect sends code 0, the device returns to 9600, the port
        // closes and the link kind and version are cleared.
        ASSERT_EQ(DisconnectDevice(b.proto.get(), 0), 1);
        EXPECT_EQ(b.sim.count("set -baud 0"), k.rate == 57600 ? 1u : 0u);
        EXPECT_EQ(b.sim.deviceBaud(), 9600u);
        EXPECT_EQ(b.proto->handle, kClosedPort);
        EXPECT_EQ(b.proto->connection.linkKind, 0);
        EXPECT_EQ(b.proto->settings.version, 0);
        EXPECT_TRUE(b.portFree());
        EXPECT_NE(b.logText().find("DisconnectDevice successful"), std::string::npos);
    }
}

struct RefusalCase {
    const char* name;
    uint8_t kind;
    BaudIndex index;
    StatusCode result;
};

TEST(ConnectDevice, RefusesABadRequestWithoutOpeningThePort) {
    // Link kinds 20 and 120 are unsupported, 7 is a bad argument and 0 a bad value; indexes 9 and
    // -1 lie outside the table. None of them opens the port.
    const RefusalCase cases[] = {
        {"link kind 20", 20, 2, ERR_UNSUPPORTED},
        {"link kind 120", 120, 2, ERR_UNSUPPORTED},
        {"link kind 7", 7, 2, ERR_ARGUMENT},
        {"link kind 0", 0, 2, ERR_VALUE},
        {"baud index 9", LINK_SERIAL, 9, ERR_ARGUMENT},
        {"baud index -1", LINK_SERIAL, -1, ERR_ARGUMENT},
    };
    for (const RefusalCase& k : cases) {
        SCOPED_TRACE(k.name);
        Bench b(WithBaud(sim::Qr50Profile()));
        b.proto->settings.version = 77;  // the request clears the record before it checks the link kind
        ConnectParams req = b.request(k.index, k.kind);
        EXPECT_EQ(ConnectDevice(b.proto.get(), &req), k.result);
        EXPECT_EQ(b.proto->handle, kClosedPort);
        EXPECT_EQ(b.proto->connection.linkKind, 0);
        EXPECT_EQ(b.proto->settings.version, 0);
        EXPECT_EQ(b.opens(), 0u);
        EXPECT_TRUE(b.portFree());
    }
    Bench b(WithBaud(sim::Qr50Profile()));
    // A null request is refused as well.
    EXPECT_EQ(ConnectDevice(b.proto.get(), nullptr), ERR_ARGUMENT);
}

TEST(ConnectDevice, SilentDeviceIsNotListeningAndThePortIsClosed) {
    Bench b(WithBaud(sim::Qr50Profile()));
    b.sim.setSilent(true);
    ConnectParams req = b.request(5);
    EXPECT_EQ(ConnectDevice(b.proto.get(), &req), ERR_NOT_LISTENING);
    // One exchange of the serial link's three attempts, then the login gives up.
    EXPECT_EQ(b.sim.count("get -ver"), 3u);
    // With no identification no speed change is tried.
    EXPECT_EQ(b.sim.countPrefix("set -baud"), 0u);
    EXPECT_EQ(b.proto->handle, kClosedPort);
    EXPECT_EQ(b.proto->connection.linkKind, 0);
    EXPECT_TRUE(b.portFree());
    EXPECT_NE(b.logText().find("DeviceLogin: nothing is listening over the serial port"), std::string::npos);
}

TEST(ConnectDevice, DeviceThatRefusesTheSpeedStaysAt9600) {
    // No "set -baud" handler: the logger refuses it.
    Bench b(std::make_shared<sim::TextInstrument>(sim::Qr50Profile()));
    ProtocolOptions o{};
    // One serial retry, so the refused speed command costs a single attempt before the host stays
    // at 9600 and the index comes back as 2.
    o.serialRetries = 1;
    ASSERT_EQ(b.configure(o), 1);
    ConnectParams req = b.request(5);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    EXPECT_EQ(req.baudIndex, 2);
    EXPECT_EQ(b.proto->baud, 9600u);
    EXPECT_EQ(b.sim.programBaud(), 9600u);
    EXPECT_EQ(b.sim.count("set -baud 3"), 1u);
    EXPECT_NE(b.logText().find("DeviceLogin: device didn't change baud rate (error -34)"), std::string::npos);
}

TEST(ConnectDevice, Index1200IsNotAskedOfTheDevice) {
    // The devices have no code for 1200: asking would move the host alone.
    Bench b(WithBaud(sim::Qr50Profile()));
    ConnectParams req = b.request(1);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    // Index 1 comes back as 2, with the host left at 9600.
    EXPECT_EQ(req.baudIndex, 2);
    EXPECT_EQ(b.proto->baud, 9600u);
    EXPECT_EQ(b.sim.programBaud(), 9600u);
    EXPECT_EQ(b.sim.countPrefix("set -baud"), 0u);
}

TEST(ConnectDevice, LoaderAnswerPassesThroughAndClosesThePort) {
    Bench b(WithBaud(sim::Os4Profile()));
    // A loader reply to "get -ver" ends the connect with ERR_LOADER_ACTIVE and the port closed.
    b.sim.locked([&] { b.inst->script("get -ver", {Step::raw("+BSL\r")}, true); });
    ConnectParams req = b.request(2);
    EXPECT_EQ(ConnectDevice(b.proto.get(), &req), ERR_LOADER_ACTIVE);
    EXPECT_EQ(b.proto->handle, kClosedPort);
    EXPECT_EQ(b.proto->connection.linkKind, 0);
}

TEST(ConnectDevice, KeptOpenPortIsReusedOnlyForTheSamePort) {
    Bench b(WithBaud(sim::Qr50Profile()));
    ProtocolOptions o{};
    o.keepPortOpen = 1;
    ASSERT_EQ(b.configure(o), 1);
    ConnectParams req = b.request(5);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    ASSERT_EQ(b.sim.programBaud(), 57600u);

    // The disconnect brings both ends back and keeps the port open at 9600.
    ASSERT_EQ(DisconnectDevice(b.proto.get(), 0), 1);
    EXPECT_NE(b.proto->handle, kClosedPort);
    EXPECT_EQ(b.proto->connection.linkKind, LINK_SERIAL);
    EXPECT_EQ(b.proto->baud, 9600u);
    EXPECT_EQ(b.sim.programBaud(), 9600u);
    EXPECT_EQ(b.sim.deviceBaud(), 9600u);
    EXPECT_FALSE(b.portFree());

    // Reconnecting to the same port reuses the kept handle: still one open, and a second "get
    // -ver".
    req = b.request(2);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    EXPECT_EQ(b.opens(), 1u);
    EXPECT_EQ(b.sim.count("get -ver"), 2u);

    // Another port named: the kept one is released and the named one opened.
    Bench other(WithBaud(sim::Os4Profile()));
    ConnectParams elsewhere = other.request(2);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &elsewhere), 1);
    EXPECT_EQ(b.opens(), 2u);
    EXPECT_EQ(b.proto->settings.version, 202);
    EXPECT_EQ(other.sim.count("get -ver"), 1u);
    EXPECT_EQ(b.sim.count("get -ver"), 2u);
    EXPECT_TRUE(b.portFree());
    EXPECT_FALSE(other.portFree());

    // With keepPortOpen cleared the disconnect closes the other port.
    b.proto->options.keepPortOpen = 0;
    EXPECT_EQ(DisconnectDevice(b.proto.get(), 0), 1);
    EXPECT_TRUE(other.portFree());
}

TEST(ConnectDevice, FailedConnectWithKeepPortOpenLeavesItOpenAt9600) {
    Bench b(WithBaud(sim::Qr50Profile()));
    ProtocolOptions o{};
    o.keepPortOpen = 1;
    ASSERT_EQ(b.configure(o), 1);
    b.sim.setSilent(true);
    ConnectParams req = b.request(5);
    EXPECT_EQ(ConnectDevice(b.proto.get(), &req), ERR_NOT_LISTENING);
    // Even after a failed login the kept port stays open at 9600 with the serial link kind, and
    // the next connect reuses it without a second open.
    EXPECT_NE(b.proto->handle, kClosedPort);
    EXPECT_EQ(b.proto->baud, 9600u);
    EXPECT_EQ(b.proto->connection.linkKind, LINK_SERIAL);

    b.sim.setSilent(false);
    req = b.request(2);
    EXPECT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    EXPECT_EQ(b.opens(), 1u);
}

TEST(DisconnectDevice, NotConnectedAnswers0AndSendsNothing) {
    Bench b(WithBaud(sim::Qr50Profile()));
    // With no connection the call returns 0 for either second argument, sends nothing and opens
    // nothing.
    EXPECT_EQ(DisconnectDevice(b.proto.get(), 0), 0);
    EXPECT_EQ(DisconnectDevice(b.proto.get(), 1), 0);
    b.sim.flush();
    EXPECT_EQ(b.sim.received(), "");
    EXPECT_EQ(b.opens(), 0u);
}

TEST(DeviceLogin, RefusesAMissingNameBufferAndAnIndexOutsideTheTable) {
    ptest::Connected c(sim::Os4Profile());
    ASSERT_TRUE(c.open());
    char name[9] = {};
    BaudIndex index = 2;
    EXPECT_EQ(DeviceLogin(&c.proto, nullptr, &index), ERR_ARGUMENT);
    EXPECT_EQ(DeviceLogin(&c.proto, name, nullptr), ERR_ARGUMENT);
    // Indexes 9, -3 and 127 are outside the table; no "get -ver" goes out for any refused call,
    // while index 0 is turned into 2.
    for (BaudIndex bad : {BaudIndex{9}, BaudIndex{-3}, BaudIndex{127}}) {
        index = bad;
        EXPECT_EQ(DeviceLogin(&c.proto, name, &index), ERR_ARGUMENT) << int(bad);
    }
    EXPECT_EQ(c.sim.count("get -ver"), 0u);
    index = 0;
    EXPECT_EQ(DeviceLogin(&c.proto, name, &index), 1);
    EXPECT_EQ(index, 2);
}

struct BaudCase {
    const char* name;
    uint32_t rate;
    std::vector<Step> steps;
    bool newFirmware;
    uint32_t retries;
    StatusCode result;
    size_t sends;
    const char* command;
    uint32_t deviceAfter;
};

TEST(SetBaudCommand, AnswersByWhatTheDeviceSays) {
    // 14400 has no device code and is sent as code 0; silence after a 9600 request still succeeds;
    // old firmware fails without sending; a bare prompt uses up one attempt before the
    // confirmation; any other reply ends at once, whatever the retries.
    const BaudCase cases[] = {
        {"confirmed", 115200, {Step::normal()}, true, 1, 1, 1, "set -baud 4", 115200},
        {"unsupported rate sent as 9600", 14400, {Step::normal()}, true, 1, 1, 1, "set -baud 0", 9600},
        {"9600 and silence", 9600, {Step::silence()}, true, 1, 1, 1, "set -baud 0", 9600},
        {"old firmware cannot", 57600, {Step::normal()}, false, 1, ERR_FAILED, 0, "set -baud 3", 9600},
        {"prompt, then confirmed", 57600, {Step::raw("\r>"), Step::normal()}, true, 2, 1, 2, "set -baud 3", 57600},
        {"other reply ends it",
         57600,
         {Step::raw("\rBAUD LOCKED")},
         true,
         3,
         ERR_UNEXPECTED_REPLY,
         1,
         "set -baud 3",
         9600},
    };
    for (const BaudCase& k : cases) {
        SCOPED_TRACE(k.name);
        ptest::Connected c(sim::Qr50Profile());
        sim::AddBaudCommand(*c.inst);
        ASSERT_TRUE(c.open());
        c.proto.activeRetries = k.retries;
        c.proto.settings.newFirmware = k.newFirmware;
        c.withInst([&](sim::TextInstrument& i) { i.script(k.command, k.steps, true); });
        EXPECT_EQ(SetBaudCommand(&c.proto, k.rate), k.result);
        EXPECT_EQ(c.sim.count(k.command), k.sends);
        EXPECT_EQ(c.sim.countPrefix("set -baud"), k.sends);
        EXPECT_EQ(c.sim.deviceBaud(), k.deviceAfter);
        EXPECT_EQ(c.proto.baud, 9600u);  // the host follows only in the login
    }
}

TEST(SOLQ5_Protocol, DestructionReturnsTheDeviceTo9600AndReleasesThePort) {
    Bench b(WithBaud(sim::Qr50Profile()));
    ProtocolOptions o{};
    o.keepPortOpen = 1;  // cleared by the destructor, so the port is closed all the same
    ASSERT_EQ(b.configure(o), 1);
    // Index 6 puts the device at 115200 before the protocol object is destroyed.
    ConnectParams req = b.request(6);
    ASSERT_EQ(ConnectDevice(b.proto.get(), &req), 1);
    ASSERT_EQ(b.sim.deviceBaud(), 115200u);
    EXPECT_FALSE(b.portFree());
    // Destroying the object sends code 0 once, returning the device to 9600, and frees the port.
    b.proto.reset();
    EXPECT_EQ(b.sim.count("set -baud 0"), 1u);
    EXPECT_EQ(b.sim.deviceBaud(), 9600u);
    EXPECT_TRUE(b.portFree());
}

}  // namespace
