#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "protocol/device_clock.h"
#include "protocol/identification.h"
#include "protocol_fixture.h"
#include "sim/sim_clock.h"
#include "sim/sim_instrument_profiles.h"

namespace {

using sim::Step;

// The erase waits 15 s for its answer; a device that stays silent counts as a
// broken data memory, not as a plain time-out.
TEST(EraseData, SilenceAtTheEraseIsABrokenDataMemory) {
    ptest::Connected c(sim::Qr50Profile());
    ASSERT_TRUE(c.open());
    c.proto.activeRetries = 1;
    c.proto.settings.newFirmware = 1;
    c.proto.settings.modelCode = MODEL_QR50;
    std::strcpy(c.proto.settings.deviceName, "QR50SIM");
    c.withInst([](sim::TextInstrument& i) { i.script("yes", {Step::silence()}, true); });
    EXPECT_EQ(EraseData(&c.proto), ERR_DATA_MEMORY);
    EXPECT_EQ(c.sim.count("yes"), 1u);
    EXPECT_NE(c.logText().find("EraseData failed due to a broken DataFlash"), std::string::npos);
}

}  // namespace
