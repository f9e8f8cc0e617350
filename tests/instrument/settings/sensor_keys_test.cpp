// What the settings file carries for a digital sensor beyond its address and
// first calibration text: its type and the second text of type 'y', so that
// an update resumed from the file writes both texts back; and a restore whose
// address write failed counts as failed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "instrument/settings/file_format.h"
#include "instrument/settings/fixture.h"
#include "sdi12/vorn_sdi12.h"
#include "sim/sim_core.h"
#include "sim/sim_relay.h"

namespace {

using itest::FileOf;
using itest::Line;
using itest::Slurp;
using itest::TempDir;
using itest::WriteText;

template <size_t N>
void Set(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

class SensorKeys : public ::testing::Test {
protected:
    SensorKeys() : log(dir.file("log.txt").c_str(), LOG_DETAIL, 1), vp(&log), back(&log) {
        vp.kind = KIND_DIGITAL_SENSOR;
        back.kind = KIND_DIGITAL_SENSOR;
        path = dir.file("TWH-6 Sensor.settings.txt");
    }
    StatusCode read(const std::string& text) {
        WriteText(path, text);
        return ReadInfoFile(&back, path.c_str());
    }

    TempDir dir;
    itest::SealSandbox seal{dir};
    VornLog log;
    Vorn_protocol vp;
    Vorn_protocol back;
    std::string path;
};

TEST_F(SensorKeys, TypeAndSecondTextComeBackFromTheFile) {
    VornSDI12& link = *vp.sensorLink;
    Set(link.identification, "VELQUOR TWH6  240");
    link.address = '3';
    link.sensorType = 'y';
    Set(link.x4Calibration, "1.0312,-0.0044");
    Set(link.xaCalibration, "0.98,12");
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    EXPECT_EQ(Slurp(path),
              FileOf(Line("type", "SOLQ5-RA") + Line("identity", "VELQUOR TWH6  240") + Line("address", "3") +
                     Line("addressInt", "51") + Line("calibration", "1.0312,-0.0044") + Line("sensorCode", "121") +
                     Line("calXa", "0.98,12")));

    ASSERT_EQ(ReadInfoFile(&back, path.c_str()), 1);
    EXPECT_EQ(back.sensorLink->sensorType, 'y');
    EXPECT_STREQ(back.sensorLink->xaCalibration, "0.98,12");
    EXPECT_STREQ(back.sensorLink->x4Calibration, "1.0312,-0.0044");
    EXPECT_EQ(back.sensorLink->address, '3');
}

// A file written before the two keys existed still reads; the type is then
// unknown, whatever an earlier sensor of this run was.
TEST_F(SensorKeys, FileWithoutThemStillReads) {
    back.sensorLink->sensorType = 'y';
    Set(back.sensorLink->xaCalibration, "left from before");
    ASSERT_EQ(read(FileOf(Line("type", "SOLQ5-RA") + Line("addressInt", "51") + Line("calibration", "2.5"))), 1);
    EXPECT_EQ(back.sensorLink->sensorType, 0);
    EXPECT_STREQ(back.sensorLink->xaCalibration, "");
    EXPECT_STREQ(back.sensorLink->x4Calibration, "2.5");

    // Nothing is written for a type never determined or an empty second text.
    vp.sensorLink->address = '0';
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    EXPECT_EQ(Slurp(path).find("sensorCode"), std::string::npos);
    EXPECT_EQ(Slurp(path).find("calXa"), std::string::npos);
}

// The new keys are taken for neither "type" nor "calibration", in any order.
TEST_F(SensorKeys, NewKeysAreNotConfusedWithTheOldOnes) {
    ASSERT_EQ(read(FileOf(Line("sensorCode", "122") + Line("calXa", "xa text") + Line("type", "SOLQ5-RA") +
                          Line("calibration", "x4 text"))),
              1);
    EXPECT_EQ(back.sensorLink->sensorType, 'z');
    EXPECT_STREQ(back.sensorLink->x4Calibration, "x4 text");
    EXPECT_STREQ(back.sensorLink->xaCalibration, "xa text");

    // A file with only the new keys is no sensor file.
    EXPECT_EQ(read(FileOf(Line("sensorCode", "121") + Line("calXa", "SOLQ5-RA"))), ERR_UNEXPECTED_REPLY);

    // Out-of-range codes give no type.
    for (const char* bad : {"0", "256", "-121", "y"}) {
        SCOPED_TRACE(bad);
        back.sensorLink->sensorType = 'x';
        ASSERT_EQ(read(FileOf(Line("type", "SOLQ5-RA") + Line("sensorCode", bad))), 1);
        EXPECT_EQ(back.sensorLink->sensorType, 0);
    }
}

// A sensor that did not take its address back is not restored, even when
// its calibration was.
TEST(SensorRestore, FailedAddressFailsTheRestore) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    auto relay = std::make_shared<sim::SimRelay>();
    sim::Sim s(relay);
    ASSERT_TRUE(s.ok());
    Vorn_protocol vp(&log);
    ASSERT_EQ(VSOpen(vp.protocol, s.path().c_str(), 9600), 1);
    vp.kind = KIND_DIGITAL_SENSOR;
    vp.settingsCaptured = 1;
    vp.sensorLink->address = '3';
    Set(vp.sensorLink->x4Calibration, "1.25");

    s.locked([&] {
        relay->sensor().reply("0A3!", "0\r\n", 1);  // stays at address 0
        return 0;
    });
    EXPECT_EQ(VPRestoreInfo(&vp, dir.file("none.txt").c_str(), nullptr), ERR_UNEXPECTED_REPLY);
    EXPECT_EQ(s.locked([&] { return relay->sensor().x4; }), "1.25");

    // Both taken: success.
    EXPECT_EQ(VPRestoreInfo(&vp, dir.file("none.txt").c_str(), nullptr), 1);
    EXPECT_EQ(s.locked([&] { return relay->sensor().address; }), '3');
    VSClose(vp.protocol);
}

}  // namespace
