// Sensors one after another in one run of the program: what the sensor link
// held for the first one is never written onto the next.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app_sdi/sensor_program.h"
#include "instrument/settings/file_format.h"

namespace {

using sensortest::SensorProgram;

// The second sensor was left in its loader by an update cut earlier (in
// another run); the file that update left holds its calibration texts and
// type but no address, which could not be read back then. The first sensor's
// address must not stand in for it.
TEST(SecondSensor, GetsNothingOfTheFirst) {
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        p.qcd->sensor().type = 'y';
        p.qcd->sensor().address = '4';
        p.qcd->sensor().xa = "0.5";
        return 0;
    });
    ASSERT_EQ(p.Update(), 1);
    p.sim.locked([&] {
        EXPECT_EQ(p.qcd->sensor().writes, (std::vector<std::string>{"A:4", "X5:1.0312,-0.0044", "Xb:0.5", "X9:y"}));
        return 0;
    });

    p.sim.locked([&] {
        sim::SimSensor& s = p.qcd->sensor();
        s.address = '0';
        s.x4.clear();
        s.xa.clear();
        s.type = 0;
        s.writes.clear();
        p.qcd->startInLoader(sim::LoaderState::Connected);
        return 0;
    });
    std::ofstream(p.SettingsFile(), std::ios::binary)
        << kSettingsFileHeader << "\r\n\r\n"
        << "type=\"SOLQ5-RA\"\r\nidentity=\"13VELQUOR 8RA   123\"\r\ncalibration=\"2.2,0.3\"\r\nsensorCode=\"121\"\r\ncalXa=\"0.77\"\r\n";
    ASSERT_EQ(p.Update(), 1);
    EXPECT_TRUE(p.dialogs.shown.empty()) << p.dialogs.shown.front().title;
    p.sim.locked([&] {
        EXPECT_EQ(p.qcd->sensor().writes, (std::vector<std::string>{"X5:2.2,0.3", "Xb:0.77", "X9:y"}));
        EXPECT_EQ(p.qcd->sensor().address, '0') << "left where its new firmware put it";
        return 0;
    });
    EXPECT_NE(ReadFile(p.state.ErrorFile).find("VPRestoreInfo holds no sensor address; the address is not set"),
              std::string::npos);
}

}  // namespace
