// The digital-sensor build end to end through its window's logic: the
// controller with the run control, the real objects with the built-in sensor
// image, and the simulated communication device and sensor on a pty.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_sdi/sensor_program.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "sim/sim_qcd.h"

namespace {

using sensortest::DecodeTIText;
using sensortest::SensorProgram;
using sensortest::SensorStandInFile;
using sensortest::Switches;

// The sensor's x4 is left as the simulator has it; the restore still writes it back as
// "X5:1.0312,-0.0044", just as the carry-over test expects for the same setup.
TEST(SensorProgramRun, WholeUpdateThroughTheWindow) {
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        p.qcd->sensor().type = 'y';
        p.qcd->sensor().address = '4';
        p.qcd->sensor().xa = "0.5";
        return 0;
    });
    ASSERT_EQ(p.Update(), 1);
    EXPECT_EQ(Switches(p.sim.commands()), "][][`");
    EXPECT_TRUE(p.dialogs.shown.empty());
    EXPECT_EQ(p.view.progress, 100);
    EXPECT_EQ(p.view.labels[LabelId::Connect], "You may disconnect your TWH-6 Sensor now.");
    // A run that wrote every captured value back leaves no settings file behind.
    EXPECT_FALSE(std::filesystem::exists(p.SettingsFile()));
    EXPECT_NE(ReadFile(p.state.ErrorFile).find("Finished updating device in"), std::string::npos);

    // The built-in image went in whole.
    const auto expected = DecodeTIText(ReadFile(SensorStandInFile()));
    p.sim.locked([&] {
        size_t wrong = 0;
        // Counting the mismatched bytes reports a wrong image as one failure with a count, rather
        // than one failure per byte.
        for (const auto& [address, byte] : expected) wrong += p.qcd->sensorLoader().flash[address] != byte;
        EXPECT_EQ(wrong, 0u);
        // The restore writes the address first, then both calibration texts, and the type last.
        EXPECT_EQ(p.qcd->sensor().writes, (std::vector<std::string>{"A:4", "X5:1.0312,-0.0044", "Xb:0.5", "X9:y"}));
        return 0;
    });
    // Both the instrument's port and the loader's port end closed after a successful run.
    EXPECT_EQ(p.state.InstrumentOps->protocol->handle, kClosedPort);
    EXPECT_EQ(p.state.LoaderHost->handle, kClosedPort);
}

// Device version 1.22 is refused before any sensor work starts.
TEST(SensorProgramRun, RefusedDeviceIsCleanedUpByTheRun) {
    SensorProgram p(sim::KolventoProfile("1.22", "C"));
    ASSERT_TRUE(p.sim.ok());
    p.dialogs.ExpectDialog("Wrong Device Version");
    EXPECT_EQ(p.Update(), ERR_DEVICE_UNSUPPORTED);
    // Only one switch is made, where a whole update makes five.
    EXPECT_EQ(Switches(p.sim.commands()), "`");
    // The window falls back to its starting state: no progress, hidden status and the connect
    // prompt.
    EXPECT_EQ(p.view.progress, 0);
    EXPECT_FALSE(p.view.labelVisible[LabelId::Status]);
    EXPECT_EQ(p.view.labels[LabelId::Connect], "Connect TWH-6 Sensor to computer comm port.");
    EXPECT_EQ(p.state.InstrumentOps->protocol->handle, kClosedPort);
    EXPECT_EQ(p.state.LoaderHost->handle, kClosedPort);
}

}  // namespace
