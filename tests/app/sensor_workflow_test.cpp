// The sensor update's checks of the communication device, end to end over a
// pty: each refusal shows its one dialog, the run's clean-up still writes the
// closing character, and both owners let go of the port.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/sensor_texts.h"
#include "sensor_rig.h"

namespace {

using sensortest::Has;
using sensortest::SensorRig;

struct DeviceCase {
    const char* what;
    sim::Profile device;
    const char* battery;
    StatusCode result;
    const char* title;
    const char* textPart;
    bool asksRevision;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.what; }

class DeviceChecks : public ::testing::TestWithParam<DeviceCase> {};

sim::Profile Other(const char* version) {
    sim::Profile p = sim::QcdProfile();
    p.version = version;
    return p;
}

// A battery below 10 percent is the first refusal after the device was
// accepted, so it shows where the device checks let an update through.
const DeviceCase kDeviceCases[] = {
    {"qcd_low_battery", sim::QcdProfile("1.00"), "9", ERR_BATTERY_LOW, "Batteries Too Low",
     "The battery power in the QCD is too low!\n\nPlease replace the batteries before running this updater.", false},
    {"kolvento_123_B_accepted", sim::KolventoProfile("1.23", "B"), "9", ERR_BATTERY_LOW, "Batteries Too Low", "too low",
     true},
    {"kolvento_130_C_accepted", sim::KolventoProfile("1.30", "C"), "0", ERR_BATTERY_LOW, "Batteries Too Low", "too low",
     true},
    {"kolvento_122", sim::KolventoProfile("1.22", "B"), "80", ERR_DEVICE_UNSUPPORTED, "Wrong Device Version",
     "Your Kolvento version 1.22 with hardware revision 'B' doesn't\nsupport bootstrapping digital sensors.\n\n"
     "Please use a supported SOLQ5 Comm Device (QCD or Kolvento)",
     true},
    {"kolvento_revision_A", sim::KolventoProfile("1.23", "A"), "80", ERR_DEVICE_UNSUPPORTED, "Wrong Device Version",
     "version 1.23 with hardware revision 'A' doesn't", true},
    {"kolvento_revision_lowercase", sim::KolventoProfile("1.23", " a"), "9", ERR_BATTERY_LOW, "Batteries Too Low",
     "too low", true},
    {"kolvento_revision_high_bit", sim::KolventoProfile("1.23", "\xC1"), "80", ERR_DEVICE_UNSUPPORTED,
     "Wrong Device Version", "with hardware revision '?' doesn't", true},
    {"kolvento_empty_revision", sim::KolventoProfile("1.23", ""), "80", ERR_DEVICE_UNSUPPORTED, "Wrong Device Version",
     "with hardware revision '?' doesn't", true},
    {"kolvento_refuses_query", sim::KolventoProfile("1.23", "?"), "80", ERR_DEVICE_UNSUPPORTED, "Wrong Device Version",
     "with hardware revision '?' doesn't", true},
    {"tq4_pro", Other("QT 1.50"), "80", ERR_WRONG_DEVICE, "Wrong Device",
     "The TWH-6 Sensor Firmware Updater expected to find an SOLQ5 Comm Device (QCD or Kolvento);\nhowever, it "
     "found a TQ4 Pro.\n\nThis updater can not work with a TQ4 Pro.",
     false},
};

TEST_P(DeviceChecks, RefusedWithItsDialog) {
    const DeviceCase& c = GetParam();
    SensorRig rig(c.device);
    ASSERT_TRUE(rig.sim.ok());
    rig.Device([&](sim::CommDevice& d) {
        d.instrument().profile.values["batt"] = c.battery;
        return 0;
    });
    rig.dialogs.ExpectDialog(c.title);
    EXPECT_EQ(rig.Run(), c.result);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_NE(rig.dialogs.shown[0].text.find(c.textPart), std::string::npos) << rig.dialogs.shown[0].text;
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_ERROR);

    const std::vector<std::string> commands = rig.Commands();
    EXPECT_EQ(Has(commands, "get -hver"), c.asksRevision);
    // Refused before the sensor was touched; the clean-up's closing character
    // is the only switch.
    EXPECT_EQ(sensortest::Switches(commands), "`");
    EXPECT_FALSE(Has(commands, "?I!"));
    rig.ExpectPortReleased();
    EXPECT_FALSE(std::filesystem::exists(rig.SettingsFile()));
}

INSTANTIATE_TEST_SUITE_P(CommDevice, DeviceChecks, ::testing::ValuesIn(kDeviceCases),
                         [](const ::testing::TestParamInfo<DeviceCase>& i) { return std::string(i.param.what); });

TEST(SensorConnection, NoPortAndNoAnswer) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    // No port chosen: the missing port, not the cable.
    rig.state.CommPort.clear();
    rig.dialogs.ExpectDialog("Connection Error");
    EXPECT_EQ(rig.Run(), ERR_NOT_LISTENING);
    EXPECT_EQ(rig.dialogs.shown.back().text,
              "Comm Port \"QCD on pty\" isn't available.\nPlease choose a new Comm Port to use.");

    // A device that does not answer.
    rig.state.CommPort = rig.sim.path();
    rig.sim.setSilent(true);
    rig.dialogs.ExpectDialog("Connection Error");
    EXPECT_EQ(rig.Run(), ERR_NOT_LISTENING);
    EXPECT_EQ(rig.dialogs.shown.back().text,
              "The TWH-6 Sensor Firmware Updater is unable to connect to your communication device\n on Comm Port "
              "\"QCD on pty\".\n\nPlease check your serial cable and Comm Port choice.");
    rig.ExpectPortReleased();
}

}  // namespace
