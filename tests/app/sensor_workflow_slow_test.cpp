// Whole sensor updates over a pty: the communication device, the relayed
// sensor and its loader behind "]", through the real serial layer, the real
// instrument operations and loader host, with the window's fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sensor_texts.h"
#include "sensor_rig.h"

namespace {

using sensortest::DecodeTIText;
using sensortest::Has;
using sensortest::SensorRig;
using sensortest::SensorStandInFile;
using sensortest::Switches;

// The sensor's flash holds exactly the stand-in's bytes and vectors.
void ExpectFlashHoldsStandIn(SensorRig& rig)
{
    const auto expected = DecodeTIText(ReadFile(SensorStandInFile()));
    ASSERT_FALSE(expected.empty());
    rig.Device([&](sim::CommDevice& d) {
        const sim::LoaderFarEnd& l = d.sensorLoader();
        size_t wrong = 0;
        for (const auto& [address, byte] : expected) {
            if (l.flash[address] != byte)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // Nothing written outside the image.
        size_t extra = 0;
        for (uint32_t a = 0; a < l.written.size(); ++a) {
            if (l.written[a] && !expected.count(a))
                ++extra;
        }
        EXPECT_EQ(extra, 0u);
        return 0;
    });
}

void SetUpSensor(SensorRig& rig, char type, char address, const std::string& x4, const std::string& xa)
{
    rig.Device([&](sim::CommDevice& d) {
        d.sensor().type = static_cast<uint8_t>(type);
        d.sensor().address = address;
        d.sensor().x4 = x4;
        d.sensor().xa = xa;
        d.sensor().version = "240";
        return 0;
    });
}

TEST(SensorUpdate, WholeUpdateDrivesTheDeviceInTheOrderGiven)
{
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '3', "1.0312,-0.0044", "0.98,12");
    rig.Device([](sim::CommDevice& d) {
        d.instrument().profile.values["batt"] = "10";  // the lowest level that passes
        return 0;
    });

    ASSERT_EQ(rig.Run(), 1);
    const std::vector<std::string> commands = rig.Commands();

    // "]" for the loader check, "[" for the save, "]" with the loader start,
    // "[" after the port came back, the grave accent at the end.
    EXPECT_EQ(Switches(commands), "][][`");
    EXPECT_FALSE(Has(commands, "get -hver"));  // a QCD is not asked
    ExpectFlashHoldsStandIn(rig);
    rig.Device([](sim::CommDevice& d) {
        const sim::LoaderFarEnd& l = d.sensorLoader();
        // Information memory 0x1000, 3 segments of 64; flash 0x8000-0xF9FF.
        std::set<uint32_t> segments{0x1000, 0x1040, 0x1080};
        for (uint32_t a = 0x8000; a < 0xFA00; a += 512)
            segments.insert(a);
        EXPECT_EQ(l.erasedSegments, segments);
        EXPECT_EQ(l.frames('X'), 3u + 61u);
        EXPECT_EQ(l.restarts, 1);
        // The new firmware got the address, both calibration texts and the type.
        EXPECT_EQ(d.sensor().writes,
                  (std::vector<std::string>{"A:3", "X5:1.0312,-0.0044", "Xb:0.98,12", "X9:y"}));
        EXPECT_EQ(d.sensor().version, "250");
        EXPECT_EQ(d.mode(), sim::SimRelay::Mode::Command);
        return 0;
    });

    // The bar as the steps leave it.
    const std::vector<int>& t = rig.view.trace;
    ASSERT_GE(t.size(), 10u);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 4), (std::vector<int>{2, 4, 6, 8}));
    auto at21 = std::find(t.begin(), t.end(), 21);
    ASSERT_NE(at21, t.end());
    EXPECT_EQ(std::vector<int>(t.end() - 4, t.end()), (std::vector<int>{92, 94, 96, 98}));
    EXPECT_GE(*(t.end() - 5), 80);  // the upload reports brought it near 90

    EXPECT_EQ(rig.view.statuses,
              (std::vector<std::string>{"Checking QCD battery power...", "Saving settings for this digital sensor...",
                                        "Starting the firmware loader...", "Erasing firmware memory...",
                                        "Uploading new firmware code...", "Restarting the TWH-6 Sensor, please wait...",
                                        "Checking new firmware...", "Restoring settings..."}));
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.SettingsFile()));
    rig.ExpectPortReleased();
    EXPECT_EQ(rig.state.ConnectedDevice.kind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(rig.state.ConnectedDevice.version, 240u);
}

}  // namespace
