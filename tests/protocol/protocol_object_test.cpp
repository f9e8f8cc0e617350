/*
 * Checks the state of a freshly constructed SOLQ5_Protocol and the small helpers around it. These
 * cover ConfigureProtocol's limits and what it writes back into the caller's options, HasRadio and
 * HasCellModem on trait values, and BaudFromIndex's table. Each case builds its own object with a
 * null log pointer and never opens a port.
 */
#include <gtest/gtest.h>

#include "protocol/solq5_protocol.h"

namespace {

// A new object has status 1, three serial and five radio retries, and activeRetries of 0. The port
// is closed, and gReadBuffer points at the object's own receive buffer, which it does not mark as
// owned.
TEST(ProtocolObject, NewObjectHasDefaultsAndNoPort) {
    SOLQ5_Protocol p(nullptr);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.options.serialRetries, 3u);
    EXPECT_EQ(p.options.radioRetries, 5u);
    EXPECT_EQ(p.options.keepPortOpen, 0);
    EXPECT_EQ(p.options.progressHook, 0);
    EXPECT_EQ(p.options.echoLevel, 0);
    EXPECT_EQ(p.options.extraWaitMs, 0u);
    EXPECT_EQ(p.activeRetries, 0u);
    EXPECT_EQ(p.resetCount, 0u);
    EXPECT_EQ(p.connection.linkKind, 0);
    EXPECT_EQ(p.handle, kClosedPort);
    EXPECT_EQ(p.baud, 0u);
    EXPECT_STREQ(p.portName, "");
    ASSERT_NE(p.replyBuffer, nullptr);
    EXPECT_STREQ(p.replyBuffer, "");
    ASSERT_NE(p.receiveBuffer, nullptr);
    EXPECT_EQ(p.gReadBuffer, p.receiveBuffer);
    EXPECT_EQ(p.ownsBuffer, 0);
    EXPECT_EQ(p.settings.trait, 0);
}

// ProtocolOptions is filled positionally. The assertions tie the second and third fields to serial
// and radio retries, the fifth to echo level and the sixth to the extra wait. serialAfter and
// radioAfter are what the caller's copy holds after the call.
struct OptionCase {
    const char* name;
    ProtocolOptions in;
    StatusCode result;
    uint32_t serialAfter;  // in the caller's record after the call
    uint32_t radioAfter;
};

// The cases show the limits: retries up to 12, echo level 0 to 3 and extra wait up to 30000 ms.
// Zero retries become 3 and 5 in the caller's copy even when another field is refused, as the last
// case shows. On a refusal the object's options and activeRetries stay unchanged.
TEST(ProtocolObject, ConfigureProtocolChecksEachLimit) {
    const OptionCase cases[] = {
        {"serial 13", {0, 13, 5, 0, 0, 0}, ERR_VALUE, 13, 5},
        {"radio 13", {0, 3, 13, 0, 0, 0}, ERR_VALUE, 3, 13},
        {"serial 12 radio 12", {0, 12, 12, 0, 0, 0}, 1, 12, 12},
        {"zeros take defaults", {0, 0, 0, 0, 0, 0}, 1, 3, 5},
        {"echo -1", {0, 3, 5, 0, -1, 0}, ERR_VALUE, 3, 5},
        {"echo 4", {0, 3, 5, 0, 4, 0}, ERR_VALUE, 3, 5},
        {"echo 3", {0, 3, 5, 0, 3, 0}, 1, 3, 5},
        {"extra wait 30001", {0, 3, 5, 0, 0, 30001}, ERR_VALUE, 3, 5},
        {"extra wait 30000", {0, 3, 5, 0, 0, 30000}, 1, 3, 5},
        {"zero retries written back before a refusal", {0, 0, 0, 0, 9, 0}, ERR_VALUE, 3, 5},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        SOLQ5_Protocol p(nullptr);
        ProtocolOptions before = p.options;
        ProtocolOptions opts = c.in;
        EXPECT_EQ(ConfigureProtocol(&p, &opts, 1), c.result);
        EXPECT_EQ(opts.serialRetries, c.serialAfter);
        EXPECT_EQ(opts.radioRetries, c.radioAfter);
        if (c.result == 1) {
            EXPECT_EQ(p.options.serialRetries, c.serialAfter);
            EXPECT_EQ(p.options.extraWaitMs, c.in.extraWaitMs);
            EXPECT_EQ(p.activeRetries, c.serialAfter);
        } else {
            EXPECT_EQ(p.options.serialRetries, before.serialRetries);
            EXPECT_EQ(p.options.echoLevel, before.echoLevel);
            EXPECT_EQ(p.options.extraWaitMs, before.extraWaitMs);
            EXPECT_EQ(p.activeRetries, 0u);
        }
    }
}

// activeRetries takes 7 from the first successful configure but keeps it through a later one. A
// read (mode 0) copies the stored options out, with the zero radio count already turned into 5.
TEST(ProtocolObject, ConfigureProtocolCopiesOutAndKeepsActiveRetries) {
    SOLQ5_Protocol p(nullptr);
    ProtocolOptions opts{1, 7, 9, 0, 2, 500};
    ASSERT_EQ(ConfigureProtocol(&p, &opts, 1), 1);
    EXPECT_EQ(p.activeRetries, 7u);
    ProtocolOptions again{0, 4, 0, 0, 0, 0};
    ASSERT_EQ(ConfigureProtocol(&p, &again, 1), 1);
    EXPECT_EQ(p.activeRetries, 7u) << "rewritten by the next connect, not here";
    ProtocolOptions out{};
    ASSERT_EQ(ConfigureProtocol(&p, &out, 0), 1);
    EXPECT_EQ(out.serialRetries, 4u);
    EXPECT_EQ(out.radioRetries, 5u);
    EXPECT_EQ(ConfigureProtocol(&p, nullptr, 1), ERR_ARGUMENT);
    EXPECT_EQ(ConfigureProtocol(nullptr, &out, 0), ERR_ARGUMENT);
}

// Without bit 0x4000 both tests give -1. With it, bit 0x0001 means a radio and bit 0x0008 a cell
// modem; for example 0x4009 has both.
TEST(ProtocolObject, TraitTests) {
    struct Case {
        int32_t trait;
        int radio;
        int modem;
    };
    const Case cases[] = {
        {0x4001, 1, 0}, {0x4000, 0, 0}, {0x0001, -1, -1}, {0x4008, 0, 1}, {0x4009, 1, 1}, {0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trait);
        SOLQ5_Protocol p(nullptr);
        p.settings.trait = c.trait;
        EXPECT_EQ(HasRadio(&p), c.radio);
        EXPECT_EQ(HasCellModem(&p), c.modem);
    }
}

// Indices 0 to 8 map to the table, with index 0 giving 0. Any index outside that range also gives
// 0.
TEST(ProtocolObject, BaudTable) {
    const uint32_t want[] = {0, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(BaudFromIndex(i), want[i]);
    EXPECT_EQ(BaudFromIndex(-1), 0u);
    EXPECT_EQ(BaudFromIndex(9), 0u);
}

}  // namespace
