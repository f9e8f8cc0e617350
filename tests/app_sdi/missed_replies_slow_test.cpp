// A sensor that misses replies on a line whose LF trails each CR, through the
// sensor build's window: what it did not answer is never captured as empty,
// and a sensor that answers on the second try is read and updated whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/sensor_texts.h"
#include "app_sdi/sensor_program.h"
#include "sim/sim_qcd.h"

namespace {

using sensortest::Has;
using sensortest::SensorProgram;
using sensortest::Switches;

constexpr int kLateLfMs = 40;

// A TWH-6 sensor, the build's default type, with both calibration texts.
void SetUpSensor(sim::SimSensor& s) {
    s.type = 'y';
    s.address = '4';
    s.x4 = "1.0312,-0.0044";
    s.xa = "0.5";
    s.version = "250";  // the image's own: no question about it
    s.lfDelayMs = kLateLfMs;
}

struct UnreadCase {
    const char* what;
    const char* silent;  // the calibration command the sensor never answers
    std::vector<std::string> options;
    const char* title;
    int answer;  // -1: an error dialog, not a question
    StatusCode result;
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.what; }

class UnreadCalibration : public ::testing::TestWithParam<UnreadCase> {};

// The run stops before the loader starts; the sensor keeps everything.
TEST_P(UnreadCalibration, StopsTheRunBeforeTheErase) {
    const UnreadCase& c = GetParam();
    SensorProgram p(sim::QcdProfile(), c.options);
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        SetUpSensor(p.qcd->sensor());
        p.qcd->sensor().silence(c.silent);
        return 0;
    });
    if (c.answer < 0)
        p.dialogs.ExpectDialog(c.title);
    else
        p.dialogs.ExpectBox(c.title, c.answer);

    EXPECT_EQ(p.Update(), c.result);
    ASSERT_EQ(p.dialogs.shown.size(), 1u);
    EXPECT_TRUE(p.dialogs.expected.empty());
    EXPECT_NE(ReadFile(p.state.ErrorFile).find("VPSaveInfo received error -22 trying to collect device settings"),
              std::string::npos);
    const std::vector<std::string> commands = p.sim.commands();
    EXPECT_FALSE(Has(commands, "?B!"));
    EXPECT_EQ(Switches(commands), "][`");
    p.sim.locked([&] {
        const sim::SimSensor& s = p.qcd->sensor();
        EXPECT_EQ(p.qcd->sensorLoader().frames(), 0u);
        EXPECT_FALSE(s.inLoader);
        EXPECT_TRUE(s.writes.empty());
        EXPECT_EQ(s.address, '4');
        EXPECT_EQ(s.x4, "1.0312,-0.0044");
        EXPECT_EQ(s.xa, "0.5");
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(p.SettingsFile())) << "nothing captured, nothing filed";
}

const UnreadCase kUnread[] = {
    {"x4_plain", "?X4!", {}, kSensorSettingsErrorTitle, -1, ERR_NOTHING_RECEIVED},
    {"xa_factory_cancel", "?Xa!", {"-factory"}, kSensorRetrieveErrorTitle, ID_CANCEL, ERR_CANCELLED},
};

INSTANTIATE_TEST_SUITE_P(Table, UnreadCalibration, ::testing::ValuesIn(kUnread),
                         [](const ::testing::TestParamInfo<UnreadCase>& i) { return std::string(i.param.what); });

// Every read of the capture and the address change of the restore miss one
// reply each: the update still gets them all whole.
TEST(MissedReply, AnsweredOnTheSecondTryIsReadWholeAndUpdated) {
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        sim::SimSensor& s = p.qcd->sensor();
        SetUpSensor(s);
        for (const char* command : {"?I!", "?X8!", "?X4!", "?Xa!", "0A4!"}) s.silence(command, 1);
        return 0;
    });

    ASSERT_EQ(p.Update(), 1);
    EXPECT_TRUE(p.dialogs.shown.empty()) << p.dialogs.shown.front().title << ": " << p.dialogs.shown.front().text;
    EXPECT_EQ(Switches(p.sim.commands()), "][][`");
    EXPECT_EQ(p.state.ConnectedDevice.version, 250u);
    p.sim.locked([&] {
        const sim::SimSensor& s = p.qcd->sensor();
        EXPECT_EQ(s.writes, (std::vector<std::string>{"A:4", "X5:1.0312,-0.0044", "Xb:0.5", "X9:y"}));
        EXPECT_EQ(s.address, '4');
        EXPECT_GT(p.qcd->sensorLoader().frames(), 0u);
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(p.SettingsFile()));
}

// A sensor not yet calibrated answers "?X4!" with its address alone: that is
// its calibration, and the capture takes it as such. The type question comes
// only after a capture; Cancel there stops the run before the erase.
TEST(MissedReply, EmptyCalibrationIsCapturedAsReported) {
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    p.sim.locked([&] {
        sim::SimSensor& s = p.qcd->sensor();
        SetUpSensor(s);
        s.type = 'z';
        s.x4.clear();
        return 0;
    });
    p.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_CANCEL);

    EXPECT_EQ(p.Update(), ERR_CANCELLED);
    ASSERT_EQ(p.dialogs.shown.size(), 1u);
    const VornSDI12& link = *p.state.InstrumentOps->sensorLink;
    EXPECT_EQ(p.state.InstrumentOps->settingsCaptured, 1);
    EXPECT_EQ(link.address, '4');
    EXPECT_STREQ(link.x4Calibration, "");
    EXPECT_EQ(link.sensorType, 'z');
    EXPECT_FALSE(Has(p.sim.commands(), "?B!"));
}

}  // namespace
