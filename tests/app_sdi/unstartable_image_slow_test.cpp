// The digital-sensor build through its window: a sensor image whose reset
// vector could not start the sensor loads, and the run that would send it
// stops before anything reaches the communication device, on the normal path
// before the settings are read and on the loader path (a sensor left in its
// loader) before the loader is attached. The sensor, its settings and the
// data folder stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/firmware_files.h"
#include "app/update_texts.h"
#include "app_sdi/sensor_program.h"
#include "instrument/settings/file_format.h"
#include "loader/vorn_bsl.h"
#include "ui/ui_dialogs.h"

namespace {

using sensortest::SensorProgram;

// File dialogs that answer Open with one path.
struct OneFile : FileDialogs {
    std::string path;
    bool OpenFile(const FileDialogSpec&, std::string* chosen) override {
        *chosen = path;
        return !path.empty();
    }
    bool SaveFile(const FileDialogSpec&, std::string*) override { return false; }
};

std::map<std::string, std::string> DataFolder(const SensorProgram& p) {
    return rigtest::FolderFiles(p.state.DataFolder, p.state.ErrorFile);
}

class SensorUnstartableImage : public ::testing::TestWithParam<bool> {};

TEST_P(SensorUnstartableImage, StopsTheRunBeforeItTouchesTheSensor) {
    const bool loaderPath = GetParam();
    SensorProgram p(sim::QcdProfile(), {"-factory"});
    ASSERT_TRUE(p.sim.ok());
    if (loaderPath) {
        p.sim.locked([&] {
            p.qcd->startInLoader(sim::LoaderState::Connected);
            return 0;
        });
    }
    // What an earlier run left for this sensor.
    std::ofstream(p.SettingsFile(), std::ios::binary)
        << kSettingsFileHeader << "\r\n\r\n"
        << "type=\"SOLQ5-RA\"\r\nidentity=\"13VELQUOR 8RA   123\"\r\ncalibration=\"2.2,0.3\"\r\nsensorCode=\"121\"\r\n";

    // The reader takes the file; nothing is said about its reset vector yet.
    OneFile files;
    FirmwareFiles commands(p.state, p.view, p.dialogs, files, *p.controller);
    p.controller->SetFirmwareFileCommands(&commands);
    files.path = p.home.Root() + "/8RA 2-60.txt";
    std::ofstream(files.path, std::ios::binary) << "@8000\n01 02 03 04 05 06\n@FFFE\n00 90\nq\n";
    p.controller->OnMenu(MenuId::OpenFirmwareFile);
    ASSERT_TRUE(p.dialogs.shown.empty()) << p.dialogs.shown.front().title;
    ASSERT_EQ(p.state.LoaderHost->imageOwned, 1);

    const auto folder = DataFolder(p);
    std::vector<uint8_t> flash;
    p.sim.locked([&] {
        flash = p.qcd->sensorLoader().flash;
        return 0;
    });

    // Nothing was connected: no status stands behind the refusal.
    bool statusShown = true;
    p.dialogs.ExpectDialog(kFileErrorTitle, [&] { statusShown = p.view.labelVisible[LabelId::Status]; });
    EXPECT_EQ(p.Update(), ERR_FIRMWARE_FILE);
    EXPECT_FALSE(statusShown);
    ASSERT_EQ(p.dialogs.shown.size(), 1u);
    EXPECT_EQ(p.dialogs.shown[0].type, DLG_ERROR);
    EXPECT_EQ(p.dialogs.shown[0].text,
              "The firmware file \"8RA 2-60.txt\" cannot start your TWH-6 Sensor:\n"
              "its reset vector 0x9000 points at no data of the file.\n\n"
              "Nothing has been changed in your TWH-6 Sensor.\n"
              "Please choose a new firmware file to open.");

    // Not a byte reached the device: no settings read, no loader, no erase.
    EXPECT_EQ(p.sim.received(), "");
    p.sim.locked([&] {
        EXPECT_TRUE(p.qcd->sensor().writes.empty());
        EXPECT_EQ(p.qcd->sensorLoader().frames(), 0u);
        EXPECT_TRUE(p.qcd->sensorLoader().erasedSegments.empty());
        EXPECT_TRUE(p.qcd->sensorLoader().flash == flash);
        return 0;
    });
    const std::string log = ReadFile(p.state.ErrorFile);
    EXPECT_NE(log.find("VornBSL Host: RefuseUnstartableImage refused the firmware file 8RA 2-60.txt: "
                       "its reset vector 0x9000 points at no data of the file\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("VornBSL Host: UpdateDigitalSensor failed with error -100: \"File Error\"\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(DataFolder(p), folder);
    EXPECT_EQ(p.state.InstrumentOps->protocol->handle, kClosedPort);
    EXPECT_EQ(p.state.LoaderHost->handle, kClosedPort);
    EXPECT_EQ(p.view.progress, 0);
    EXPECT_EQ(p.view.labels[LabelId::Connect], "Connect TWH-6 Sensor to computer comm port.");
    p.controller->SetFirmwareFileCommands(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, SensorUnstartableImage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "LoaderPath" : "NormalPath");
                         });

}  // namespace
