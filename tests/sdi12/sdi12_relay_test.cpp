// The simulated communication device's modes, as the sensor workflow drives
// them: its own protocol, the SDI-12 relay and the pass-through to the
// sensor's loader, each reached through the real serial layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdi12/vorn_sdi12.h"
#include "sdi12_fixture.h"
#include "sim/sim_core.h"
#include "sim/sim_relay.h"

namespace {

using sdi12test::RelayBench;
using Mode = sim::SimRelay::Mode;

// Keeps what reaches it and answers each chunk with a marker of its own.
class Recorder : public sim::FarEnd {
public:
    explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
    void onBytes(sim::Link& link, std::string_view bytes) override {
        got += bytes;
        link.send(tag_ + "\r");
    }
    std::string got;

private:
    std::string tag_;
};

void Write(VornSerial* port, const std::string& bytes) {
    uint32_t written = 0;
    VSWrite(port, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
}

// Writes to an inner far end and waits for its marker, so that every write
// reaches the device as a chunk of its own.
std::string Exchange(RelayBench& bench, const std::string& bytes) {
    VSPurge(&bench.port, 1);
    Write(&bench.port, bytes);
    VSWait(&bench.port, 1000, '\r');
    char reply[16] = {};
    uint32_t got = 0;
    VSRead(&bench.port, reply, sizeof reply - 1, &got);
    return std::string(reply, got);
}

// Writes a switch character and waits until the device has taken it.
bool Switch(RelayBench& bench, char c, Mode to) {
    Write(&bench.port, std::string(1, c));
    for (int i = 0; i < 200; ++i) {
        if (bench.sim->locked([&] { return bench.relay->mode() == to; })) return true;
        VSDelay(5);
    }
    return false;
}

TEST(SimRelayModes, SwitchCharactersRouteTheTraffic) {
    RelayBench bench;
    auto device = std::make_shared<Recorder>("dev");
    auto loader = std::make_shared<Recorder>("bsl");
    bench.relay->setMode(Mode::Command);
    bench.relay->setDevice(device);
    bench.relay->setLoader(loader);
    ASSERT_TRUE(bench.start());

    EXPECT_EQ(Exchange(bench, "get -hver\r"), "dev\r");
    ASSERT_TRUE(Switch(bench, '[', Mode::Relay));
    EXPECT_EQ(SDICheckBinary(bench.link.get()), 1);
    ASSERT_TRUE(Switch(bench, ']', Mode::PassThrough));
    EXPECT_EQ(Exchange(bench, "P"), "bsl\r");
    EXPECT_EQ(Exchange(bench, std::string("\x80[`\x10", 4)), "bsl\r");  // a frame holding switch bytes
    ASSERT_TRUE(Switch(bench, '`', Mode::Command));
    EXPECT_EQ(Exchange(bench, "get -bat\r"), "dev\r");

    bench.sim->locked([&] {
        EXPECT_EQ(device->got, "get -hver\rget -bat\r");
        EXPECT_EQ(loader->got, std::string("P\x80[`\x10", 5));
    });
    EXPECT_EQ(bench.sim->commands(), (std::vector<std::string>{"[", "?post!", "]", "`"}));
}

// While relaying, "|" is ignored and a switch byte inside a command is text.
TEST(SimRelayModes, RelayIgnoresPrefixAndKeepsCommandsWhole) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    Write(&bench.port, "||?I");
    VSDelay(60);
    Write(&bench.port, "!");
    Write(&bench.port, "?X5a]b!");
    ASSERT_TRUE(bench.sim->waitForCommands(2, 1000));
    bench.sim->locked([&] {
        EXPECT_EQ(bench.relay->mode(), Mode::Relay);
        EXPECT_EQ(bench.relay->sensor().x4, "a]b");
    });
    EXPECT_EQ(bench.sim->commands(), (std::vector<std::string>{"?I!", "?X5a]b!"}));
}

}  // namespace
