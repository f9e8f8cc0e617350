// A sensor that comes back blank from an update cut off after its restart
// is asked about the file that update kept; answered Yes, the file gives back
// the address and the calibrations. Its type is not the file's to give: the
// type check weighs what the sensor itself reports against the window's, and
// the type written is the window's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "app_sdi/sensor_program.h"

namespace {

using sensortest::SensorProgram;

struct TypeCase {
    const char* what;
    uint8_t before;  // the type the sensor reported when its file was kept
    uint8_t now;     // the type it reports at the next update
    std::vector<std::string> titles;
    std::string fileSays;    // in the question: the file's address and type
    std::string sensorSays;  // the sensor's own, beside them
    std::vector<std::string> writes;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.what; }

class EarlierFileType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EarlierFileType, TheCheckWeighsWhatTheSensorReports) {
    const TypeCase& c = GetParam();
    SensorProgram p(sim::QcdProfile());
    ASSERT_TRUE(p.sim.ok());
    ASSERT_EQ(p.state.SensorTypeCode, 'y');
    p.sim.locked([&] {
        sim::SimSensor& s = p.qcd->sensor();
        s.type = c.before;
        s.address = '4';
        s.x4 = "4.4";
        s.xa = "4.5";
        s.silence("?post!", 5);  // the new firmware's check goes unanswered
        return 0;
    });
    if (c.before != 'y') p.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_OK);
    p.dialogs.ExpectDialog(kSensorFirmwareErrorTitle);
    ASSERT_LT(p.Update(), 0);
    ASSERT_TRUE(std::filesystem::exists(p.SettingsFile()));

    // Its new firmware's own values.
    p.sim.locked([&] {
        sim::SimSensor& s = p.qcd->sensor();
        s.type = c.now;
        s.address = '0';
        s.x4.clear();
        s.xa.clear();
        s.writes.clear();
        return 0;
    });
    p.dialogs.shown.clear();
    p.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    if (c.now != 'y') p.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_OK);
    EXPECT_EQ(p.Update(), 1);
    std::vector<std::string> titles;
    for (const ShownDialog& d : p.dialogs.shown) titles.push_back(d.title);
    EXPECT_EQ(titles, c.titles);
    ASSERT_FALSE(p.dialogs.shown.empty());
    const std::string& q = p.dialogs.shown[0].text;
    EXPECT_NE(q.find(c.fileSays + ", saved "), std::string::npos) << q;
    EXPECT_NE(q.find("\nThe sensor now: " + c.sensorSays + "\n"), std::string::npos) << q;
    if (p.dialogs.shown.size() > 1) {
        EXPECT_EQ(p.dialogs.shown[1].text, SensorWrongTypeText("8RA Sensor", "TWH-6 Sensor"));
    }
    p.sim.locked([&] {
        EXPECT_EQ(p.qcd->sensor().writes, c.writes);
        EXPECT_EQ(p.qcd->sensor().type, 'y') << "the window's type";
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(p.SettingsFile())) << "every value of the file written: it goes";
}

const TypeCase kTypes[] = {
    // The file's type is another: no question about the sensor's claim, for
    // it claims the window's type.
    {"file_of_another_type",
     'z',
     'y',
     {kEarlierSettingsTitle},
     "address 4, 8RA Sensor",
     "address 0, TWH-6 Sensor",
     {"A:4", "X5:4.4", "X9:y"}},
    // The file's type is the window's, the sensor claims another: asked.
    {"sensor_of_another_type",
     'y',
     'z',
     {kEarlierSettingsTitle, kSensorWrongTypeTitle},
     "address 4, TWH-6 Sensor",
     "address 0, 8RA Sensor",
     {"A:4", "X5:4.4", "Xb:4.5", "X9:y"}},
};

INSTANTIATE_TEST_SUITE_P(Table, EarlierFileType, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.what); });

}  // namespace
