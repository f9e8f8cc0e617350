// How a failed sensor run ends, through the sensor build's window with the
// verbose log off: behind its dialog the status line says only what was
// done, and the log holds one error-level line naming the run's result and
// that dialog's title. A run that succeeds leaves no such line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/sensor_texts.h"
#include "app_sdi/sensor_program.h"
#include "sim/sim_qcd.h"
#include "ui/ui_dialogs.h"

namespace {

using sensortest::SensorProgram;

struct EndCase {
    const char* what;
    bool kolvento122;  // a device too old to pass the loader through
    std::function<void(sim::SimSensor&)> sensor;
    const char* title;
    int answer;
    StatusCode result;
    const char* status;  // behind the dialog
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.what; }

class SensorRunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SensorRunEnd, StatusAndLogSayWhatHappened) {
    const EndCase& c = GetParam();
    SensorProgram p(c.kolvento122 ? sim::KolventoProfile("1.22", "C") : sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    ASSERT_EQ(p.state.AppLog->level, LOG_ERROR) << "the verbose log is off";
    p.sim.locked([&] {
        p.qcd->sensor().type = 'y';
        if (c.sensor) c.sensor(p.qcd->sensor());
        return 0;
    });
    bool visible = false;
    std::string status;
    p.dialogs.ExpectBox(c.title, c.answer, [&] {
        visible = p.view.labelVisible[LabelId::Status];
        status = p.view.labels[LabelId::Status];
    });

    EXPECT_EQ(p.Update(), c.result);
    ASSERT_EQ(p.dialogs.shown.size(), 1u);
    EXPECT_TRUE(visible);
    EXPECT_EQ(status, c.status);
    const std::string log = ReadFile(p.state.ErrorFile);
    const std::string line =
        "VornBSL Host: UpdateDigitalSensor failed with error " + std::to_string(c.result) + ": \"" + c.title + "\"\r\n";
    EXPECT_EQ(Count(log, line), 1u) << log;
    EXPECT_EQ(Count(log, "UpdateDigitalSensor failed"), 1u) << log;
}

const EndCase kEnds[] = {
    {"DeviceTooOld", true, nullptr, kSensorWrongVersionTitle, ID_OK, ERR_DEVICE_UNSUPPORTED,
     "Connecting to TWH-6 Sensor..."},
    {"OtherTypeCancelled", false, [](sim::SimSensor& s) { s.type = 'z'; }, kSensorWrongTypeTitle, ID_CANCEL,
     ERR_CANCELLED, "Saving settings for this digital sensor..."},
    {"NoSensorLoader", false, [](sim::SimSensor& s) { s.hasLoader = false; }, kSensorLoaderErrorTitle, ID_OK,
     ERR_NO_SENSOR_LOADER, "Starting the firmware loader..."},
    // The new firmware does not answer its check.
    {"SilentAfterTheRestart", false, [](sim::SimSensor& s) { s.silence("?post!"); }, kSensorFirmwareErrorTitle, ID_OK,
     ERR_NOTHING_RECEIVED, "Checking new firmware..."},
};

INSTANTIATE_TEST_SUITE_P(Table, SensorRunEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.what); });

TEST(SensorRunEnd, SuccessLeavesNoFailureLine) {
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        p.qcd->sensor().type = 'y';
        return 0;
    });
    ASSERT_EQ(p.Update(), 1);
    const std::string log = ReadFile(p.state.ErrorFile);
    EXPECT_EQ(Count(log, "UpdateDigitalSensor failed"), 0u) << log;
    EXPECT_EQ(Count(log, "Finished updating device in "), 1u) << log;
}

}  // namespace
