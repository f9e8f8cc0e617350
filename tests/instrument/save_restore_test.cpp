// Capture and restore against the simulated instruments: what the
// instrument holds after a capture, a reset and a restore, from memory and
// from the settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "instrument/settings/fixture.h"
#include "sdi12/vorn_sdi12.h"
#include "sim/sim_logger.h"
#include "sim/sim_relay.h"

namespace {

using itest::Bench;
using itest::Slurp;
using sim::Step;

// The OS4 state a capture is meant to bring back: three values and both record lists, compared as
// a whole.
struct Os4State {
    std::map<std::string, std::string> values;
    std::vector<std::string> eqn;
    std::vector<std::string> user;
};

// Copies the state through withInst, the way each test here reaches the simulated unit; the
// lambda's return value becomes the result.
Os4State StateOf(Bench<sim::Os4Instrument>& b) {
    return b.withInst([](sim::Os4Instrument& i) {
        return Os4State{{{"sn", i.profile.values["sn"]},
                         {"config", i.profile.values["config"]},
                         {"tadj", i.profile.values["tadj"]}},
                        i.eqn,
                        i.user};
    });
}

// What the update leaves: new firmware without settings, lists reset.
void ResetInstrument(Bench<sim::Os4Instrument>& b) {
    // Serial empty, config and tadj "0", both lists empty. The lambda returns 0 only because
    // withInst hands back a value.
    b.withInst([](sim::Os4Instrument& i) {
        i.profile.values["sn"] = "";
        i.profile.values["config"] = "0";
        i.profile.values["tadj"] = "0";
        i.eqn.clear();
        i.user.clear();
        return 0;
    });
}

class Os4Update : public ::testing::Test {
protected:
    // Every test starts connected and with a capture-ready session.
    void SetUp() override { b.connectQuiet(); }
    // Disconnects, lets f change the instrument, connects again.
    template <class F>
    void reboot(F&& f) {
        // Disconnects first, so the change happens while no session is open. Clearing the log
        // after reconnecting leaves only the commands the test itself causes.
        VPDisconnect(&b.vp, 0);
        f();
        ASSERT_EQ(b.connect(), 1);
        b.sim.clearLog();
    }
    // Lists the "set -" commands in the order they were sent; rfind at position 0 is a prefix
    // test.
    std::vector<std::string> sets() const {
        std::vector<std::string> out;
        for (const std::string& c : b.sim.commands())
            if (c.rfind("set -", 0) == 0) out.push_back(c);
        return out;
    }

    Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string path = b.dir.file("Ostrale 4.settings.txt");
};

// Checks the capture flags and the first command, then resets the unit and restores from memory.
// The expected user order [1], [2], [0] is the name order of the unit's three user records.
TEST_F(Os4Update, CaptureResetRestoreGivesBackWhatWasCaptured) {
    const Os4State before = StateOf(b);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    EXPECT_EQ(b.vp.settingsCaptured, 1);
    EXPECT_EQ(b.vp.savedMask, INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ);
    // The capture sets the sensor type to 0 before it reads anything.
    EXPECT_EQ(b.sim.commands().front(), "set -sensor 0");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(b.logText().find("VPSaveInfo set OLS4 sensor type to '0'"), std::string::npos);

    reboot([&] { ResetInstrument(b); });
    ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), 1);
    const Os4State after = StateOf(b);
    EXPECT_EQ(after.values, before.values);
    // Renumbered from 0 in name order.
    EXPECT_EQ(after.eqn, (std::vector<std::string>{"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}));
    EXPECT_EQ(after.user, (std::vector<std::string>{before.user[1], before.user[2], before.user[0]}));
    EXPECT_NE(b.logText().find("VPRestoreInfo successfully restored device setting"), std::string::npos);
}

// The fresh object holds no capture, so the restore must read the file; that restore also marks it
// as captured. The serial number exists only in the file.
TEST_F(Os4Update, RestoreFromTheFileWithAFreshObject) {
    const Os4State before = StateOf(b);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    VPDisconnect(&b.vp, 0);
    ResetInstrument(b);

    Vorn_protocol fresh(&b.log);
    DeviceTypeRecord type{};
    ASSERT_EQ(VPConnect(&fresh, b.sim.path().c_str(), 2, 3, &type), 1);
    b.sim.clearLog();
    ASSERT_EQ(VPRestoreInfo(&fresh, path.c_str(), nullptr), 1);
    EXPECT_EQ(fresh.settingsCaptured, 1);
    const Os4State after = StateOf(b);
    EXPECT_EQ(after.values.at("config"), before.values.at("config"));
    EXPECT_EQ(after.values.at("tadj"), before.values.at("tadj"));
    EXPECT_EQ(after.values.at("sn"), before.values.at("sn")) << "the file is the only copy";
    EXPECT_EQ(after.eqn, (std::vector<std::string>{"Depth d=2*x", "pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}));
    EXPECT_EQ(after.user, (std::vector<std::string>{before.user[1], before.user[2], before.user[0]}));
    VPDisconnect(&fresh, 0);
}

// The unit answers "Error" to the second equation. The capture returns ERR_PARTIAL but keeps the
// first equation and every user record. It also marks eqn as not kept and logs -35, so the user
// can choose to go on.
TEST_F(Os4Update, AnEquationThatCannotBeReadFailsTheCaptureButWhatWasReadIsKept) {
    b.withInst([](sim::Os4Instrument& i) {
        i.script("get -eqn 1", {Step::body("Error")}, true);
        return 0;
    });
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), ERR_PARTIAL);
    EXPECT_EQ(b.vp.settingsCaptured, 1) << "for a restore after the user chose to go on";
    EXPECT_EQ(b.vp.savedMask, INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ);
    EXPECT_EQ(b.vp.eqnRecords.count, 1);
    EXPECT_EQ(b.vp.notKept, "eqn");
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("eqn00=\"Soil_water 0.5*x+1.2\""), std::string::npos);
    EXPECT_EQ(text.find("eqn01="), std::string::npos);
    EXPECT_NE(text.find("user02="), std::string::npos);
    EXPECT_NE(b.logText().find("VPSaveInfo received error -35 trying to collect device settings"), std::string::npos);
}

// A refused sensor type is logged with -30, yet the capture still returns 1.
TEST_F(Os4Update, ARefusedSensorTypeStillCountsButARefusedTadjFailsTheCapture) {
    b.withInst([](sim::Os4Instrument& i) {
        i.script("set -sensor 0", {Step::body("nope")}, true);
        return 0;
    });
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    EXPECT_EQ(b.vp.settingsCaptured, 1);
    EXPECT_EQ(b.vp.savedMask, INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ);
    const std::string log = b.logText();
    EXPECT_NE(log.find("VPSaveInfo received error -30 setting OLS4 sensor type to '0'"), std::string::npos);
    EXPECT_NE(log.find("VPSaveInfo successfully retreived and saved device settings to a temp file"),
              std::string::npos);

    // The last step failing alone is that step's code, as one engine call
    // over the kind's mask gives it: tadj would be lost, so no capture.
    std::filesystem::remove(path);
    // Removes both files and clears the in-memory capture, so the second capture starts with
    // nothing held.
    std::filesystem::remove(path + kPreviousSuffix);
    b.vp.settingsCaptured = 0;
    b.vp.instSettings = InstrumentSettings{};
    b.withInst([](sim::Os4Instrument& i) {
        i.script("get -tadj", {Step::body("Error")}, true);
        return 0;
    });
    // Only the tadj read fails here, and its own code comes back; nothing is captured and no file
    // is written.
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), ERR_UNEXPECTED_REPLY);
    EXPECT_EQ(b.vp.settingsCaptured, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The 18-character serial is cut to 15, "OS4-NEW-0000001". It is written before the configuration,
// which comes from the capture.
TEST_F(Os4Update, NewSerialNumberWritesSerialThenConfigurationAsHeld) {
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    reboot([&] { ResetInstrument(b); });
    ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), "OS4-NEW-0000001XYZ"), 1);
    const std::vector<std::string> s = sets();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0], "set -sn OS4-NEW-0000001");
    EXPECT_EQ(s[1], "set -config 1234");
    EXPECT_EQ(StateOf(b).values.at("sn"), "OS4-NEW-0000001");
}

// The mask holds only INFO_SN and the logger mask only SETTING_SERIAL. Exactly one set is sent,
// and the unit keeps its configuration of 1234.
TEST_F(Os4Update, SerialNumberAloneNeverWritesAConfiguration) {
    // The window's restore of the serial number alone: nothing captured.
    Vorn_protocol fresh(&b.log);
    VPDisconnect(&b.vp, 0);
    DeviceTypeRecord type{};
    ASSERT_EQ(VPConnect(&fresh, b.sim.path().c_str(), 2, 3, &type), 1);
    b.sim.clearLog();
    fresh.settingsCaptured = 1;
    fresh.instSettings.mask = INFO_SN;
    fresh.loggerSettings.validMask = SETTING_SERIAL;
    EXPECT_EQ(VPRestoreInfo(&fresh, path.c_str(), "OS4-777"), 1);
    EXPECT_EQ(sets(), std::vector<std::string>{"set -sn OS4-777"});
    EXPECT_EQ(StateOf(b).values.at("config"), "1234");
    VPDisconnect(&fresh, 0);
}

TEST_F(Os4Update, NewSerialNumberWithAControlCharacterIsNotSent) {
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    b.sim.clearLog();
    // The carriage return makes the serial unusable: the result is ERR_PARTIAL, and neither the
    // serial nor the embedded config command reaches the unit.
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), "X\rset -config 9"), ERR_PARTIAL);
    EXPECT_EQ(StateOf(b).values.at("sn"), "OS4-000042");
    EXPECT_EQ(StateOf(b).values.at("config"), "1234");
}

TEST_F(Os4Update, AFileThatCannotBeWrittenKeepsTheCaptureForTheRestore) {
    // A directory in the file's place: the folder can be locked, the file
    // cannot be written.
    const std::string blocked = b.dir.file("Ostrale 4.settings.txt");
    // A directory at the file's path makes the write fail with -1021. The capture stays held, so
    // the later restore works from memory.
    std::filesystem::create_directories(blocked);
    const Os4State before = StateOf(b);
    EXPECT_EQ(VPSaveInfo(&b.vp, blocked.c_str()), ERR_SETTINGS_FILE_WRITE);
    EXPECT_EQ(b.vp.settingsCaptured, 1);
    EXPECT_NE(b.logText().find("VPSaveInfo received error -1021 trying to save device settings to a temp file"),
              std::string::npos);
    reboot([&] { ResetInstrument(b); });
    EXPECT_EQ(VPRestoreInfo(&b.vp, blocked.c_str(), nullptr), 1);
    EXPECT_EQ(StateOf(b).values, before.values);
    EXPECT_EQ(StateOf(b).eqn.size(), 3u);
}

// Without a file name there is nowhere to write: the write fails as a write
// does, and the settings stay held for the restore.
TEST_F(Os4Update, NoFileNameFailsTheWriteAndKeepsTheCapture) {
    const Os4State before = StateOf(b);
    // nullptr and "" fail the same way. settingsCaptured is reset before each call, so each call
    // proves it sets the flag itself.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        b.vp.settingsCaptured = 0;
        EXPECT_EQ(VPSaveInfo(&b.vp, none), ERR_SETTINGS_FILE_WRITE);
        EXPECT_EQ(b.vp.settingsCaptured, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    reboot([&] { ResetInstrument(b); });
    // A null path is accepted when a capture is held in memory.
    EXPECT_EQ(VPRestoreInfo(&b.vp, nullptr, nullptr), 1);
    EXPECT_EQ(StateOf(b).values, before.values);
}

TEST_F(Os4Update, AnEarlierFileIsKeptBeforeANewCapture) {
    // It holds an equation the instrument lost, so the question is asked.
    const std::string earlier =
        std::string(kSettingsFileHeader) + "\r\n\r\ntype=\"OS4\"\r\nconfig=\"5555\"\r\neqn00=\"Depth d=2*x\"\r\n";
    // The earlier file holds a config of 5555 and one equation the reset unit no longer has.
    itest::WriteText(path, earlier);
    ResetInstrument(b);  // a second run finds an instrument that lost its settings
    SettingsFileChoice itsOwn;
    itsOwn.ask = [](const EarlierSettingsFile&) { return true; };  // the user knows it for this one's
    // The ask callback answers true, so the earlier file moves unchanged to path + ".prev" and a
    // new capture replaces it.
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str(), &itsOwn), 1);
    EXPECT_EQ(Slurp(path + ".prev"), earlier);
    EXPECT_NE(Slurp(path), earlier);
}

TEST_F(Os4Update, NothingCapturedAndNoFile) {
    // With no capture and no file, the result is -102, the path is named in the log, and nothing
    // is written to the unit.
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), ERR_SETTINGS_FILE_MISSING);
    EXPECT_NE(b.logText().find("VPRestoreInfo received error -102 trying to read device settings from " + path),
              std::string::npos);
    EXPECT_TRUE(sets().empty());
}

// Masks depend on kind and firmware version: QZ40 at 199 and at 200 differ. Kinds without
// settings, including the undefined 18, give 0.
TEST(CaptureMask, KindTable) {
    struct Case {
        uint8_t kind;
        uint32_t version;
        uint32_t mask;
    };
    const Case cases[] = {
        {KIND_QR5B, 204, 0x8000077},
        {KIND_QR50, 202, 0x7FFEFFF},
        {KIND_VS, 109, 0xD07},
        {KIND_OLITE, 120, 0x4000007A},
        {KIND_QT, 100, 0x100192},
        {KIND_QZ40, 199, 0x7000400},
        {KIND_QZ40, 200, 0x7000C12},
        {KIND_QZ, 100, 0xB2},
        {KIND_DIGITAL_SENSOR, 123, 0},
        {KIND_KRIG, 100, 0x80027402},
        {KIND_R7K, 351, 0xC00},
        {KIND_QCD, 100, 0x3},
        {KIND_KV, 100, 0xAC0013},
        {KIND_OS4, 202, 0x38000802},
        {KIND_KSA, 100, 0x802},
        {KIND_VT6C, 100, 0x802},
        {KIND_UNKNOWN, 0, 0},
        {KIND_QR5, 170, 0},
        {KIND_CV, 100, 0},
        {18, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(VPCaptureMask(c.kind, c.version), c.mask);
    }
}

TEST(SaveRestoreKinds, KindsWithoutSettingsAreRefused) {
    itest::TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    const std::string path = dir.file("x.settings.txt");
    itest::WriteText(path, std::string(kSettingsFileHeader) + "\r\n\r\ntype=\"UNKNOWN\"\r\n");
    // The object is never connected; its kind is set by hand. Save and restore both refuse with
    // ERR_UNSUPPORTED, even with a capture flagged as held, and the save logs -13.
    for (uint8_t kind : {KIND_UNKNOWN, KIND_QR5, KIND_CV}) {
        SCOPED_TRACE(int(kind));
        Vorn_protocol vp(&log);
        vp.kind = kind;
        EXPECT_EQ(VPSaveInfo(&vp, path.c_str()), ERR_UNSUPPORTED);
        EXPECT_EQ(VPRestoreInfo(&vp, path.c_str(), nullptr), ERR_UNSUPPORTED);
        vp.settingsCaptured = 1;
        EXPECT_EQ(VPRestoreInfo(&vp, path.c_str(), nullptr), ERR_UNSUPPORTED);
    }
    EXPECT_NE(Slurp(dir.file("log.txt")).find("VPSaveInfo received error -13 trying to collect device settings"),
              std::string::npos);
}

// A data logger: its settings engine captures and restores, the file keeps
// the secrets sealed.
class LoggerUpdate : public ::testing::Test {
protected:
    void SetUp() override { b.connectQuiet(); }
    // Returns a copy of the store, so comparisons are unaffected by later changes to the unit.
    sim::LoggerStore store() {
        return b.withInst([](sim::LoggerSim& l) { return l.store; });
    }
    // Replaces the store while disconnected and does not reconnect; callers connect as they need.
    void reboot() {
        VPDisconnect(&b.vp, 0);
        b.withInst([](sim::LoggerSim& l) {
            l.store = sim::OtherLoggerStore();
            return 0;
        });
    }
    static void ExpectRestored(const sim::LoggerStore& a, const sim::LoggerStore& e) {
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.sn, e.sn);
        EXPECT_EQ(a.devid, e.devid);
        EXPECT_EQ(a.site, e.site);
        EXPECT_EQ(a.lat, e.lat);
        EXPECT_EQ(a.lon, e.lon);
        EXPECT_EQ(a.interval, e.interval);
        EXPECT_EQ(a.ports, e.ports);
        EXPECT_EQ(a.depths, e.depths);
        EXPECT_EQ(a.traitByte, e.traitByte);
        EXPECT_EQ(a.adc30, e.adc30);
        EXPECT_EQ(a.apn, e.apn);
        EXPECT_EQ(a.passwd, e.passwd);
        EXPECT_EQ(a.authkey, e.authkey);
        EXPECT_EQ(a.host, e.host);
        EXPECT_EQ(a.ipport, e.ipport);
    }

    Bench<sim::LoggerSim> b{sim::MakeLogger("qr50")};
    itest::SealSandbox seal{b.dir};
    std::string path = b.dir.file("Qr50.settings.txt");
};

// The settings file and the log must not contain the password or auth key in plain text. The
// restore may report 1 or ERR_PARTIAL.
TEST_F(LoggerUpdate, CaptureAndRestoreFromMemoryAndFromTheFile) {
    const sim::LoggerStore before = store();
    ASSERT_EQ(b.vp.kind, KIND_QR50);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("type=\"Qr50\""), std::string::npos);
    EXPECT_EQ(text.find(before.passwd), std::string::npos);
    EXPECT_EQ(text.find(before.authkey), std::string::npos);

    reboot();
    ASSERT_EQ(b.connect(), 1);
    const StatusCode fromMemory = VPRestoreInfo(&b.vp, path.c_str(), nullptr);
    EXPECT_TRUE(fromMemory == 1 || fromMemory == ERR_PARTIAL) << fromMemory;
    // A logger with a device id keeps the serial number it has.
    sim::LoggerStore expected = before;
    // The unit keeps its current serial, so "SN-NEW-1" passed below does not show in the expected
    // store either.
    expected.sn = sim::OtherLoggerStore().sn;
    ExpectRestored(store(), expected);

    reboot();
    Vorn_protocol fresh(&b.log);
    DeviceTypeRecord type{};
    ASSERT_EQ(VPConnect(&fresh, b.sim.path().c_str(), 2, 3, &type), 1);
    const StatusCode fromFile = VPRestoreInfo(&fresh, path.c_str(), "SN-NEW-1");
    EXPECT_TRUE(fromFile == 1 || fromFile == ERR_PARTIAL) << fromFile;
    ExpectRestored(store(), expected);
    VPDisconnect(&fresh, 0);

    const std::string log = b.logText();
    EXPECT_EQ(log.find(before.passwd), std::string::npos);
    EXPECT_EQ(log.find(before.authkey), std::string::npos);
}

// Flags from an earlier capture are set first to show that a nameless logger clears them as well
// as refusing with ERR_NO_DEVICE_NAME.
TEST_F(LoggerUpdate, LoggerWithoutANameIsNotCaptured) {
    b.withInst([](sim::LoggerSim& l) {
        l.store.name = "";
        return 0;
    });
    b.vp.settingsCaptured = 1;
    b.vp.savedMask = 0x55;
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), ERR_NO_DEVICE_NAME);
    EXPECT_EQ(b.vp.settingsCaptured, 0);
    EXPECT_EQ(b.vp.savedMask, 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(b.logText().find("VPSaveInfo does not save data for an uninitialized device"), std::string::npos);
}

// A file that restores nothing is no restore: a failure, so the workflow
// keeps the file and says so.
TEST_F(LoggerUpdate, ARestoreThatWritesNothingFails) {
    // The file holds only the type line, so nothing is written and the result is -1.
    itest::WriteText(path, itest::FileOf(itest::Line("type", "Qr50")));
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), ERR_FAILED);
    EXPECT_NE(b.logText().find("VPRestoreInfo received error -1 trying to upload device settings"), std::string::npos);
}

// The digital sensor behind the communication device.
TEST(SensorUpdate, AddressAndCalibrationComeBack) {
    itest::TempDir dir;
    itest::SealSandbox seal(dir);
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    auto relay = std::make_shared<sim::SimRelay>();
    // Address '3' is stored in the file as its character code, addressInt "51".
    relay->sensor().address = '3';
    sim::Sim s(relay);
    ASSERT_TRUE(s.ok());
    Vorn_protocol vp(&log);
    // The sensor is opened directly at 9600 baud with its kind set by hand; VPConnect is not used.
    ASSERT_EQ(VSOpen(vp.protocol, s.path().c_str(), 9600), 1);
    vp.kind = KIND_DIGITAL_SENSOR;
    const std::string path = dir.file("sensor.settings.txt");

    ASSERT_EQ(VPSaveInfo(&vp, path.c_str()), 1);
    EXPECT_NE(Slurp(path).find("addressInt=\"51\""), std::string::npos);
    // Keeps the calibration the sensor held at capture, to check the X5 write that restores it.
    const std::string x4 = s.locked([&] { return relay->sensor().x4; });

    // A sensor fresh from its loader: address 0, no calibration.
    s.locked([&] {
        relay->sensor().address = '0';
        relay->sensor().x4.clear();
        relay->sensor().writes.clear();
    });
    VSClose(vp.protocol);
    Vorn_protocol fresh(&log);
    ASSERT_EQ(VSOpen(fresh.protocol, s.path().c_str(), 9600), 1);
    fresh.kind = KIND_DIGITAL_SENSOR;
    // The serial argument is not used for this kind. The restore writes the address, then the
    // captured calibration through X5.
    EXPECT_EQ(VPRestoreInfo(&fresh, path.c_str(), "ignored"), 1);
    const auto writes = s.locked([&] { return relay->sensor().writes; });
    EXPECT_EQ(writes, (std::vector<std::string>{"A:3", "X5:" + x4}));
    VSClose(fresh.protocol);

    // A calibration left out of the file: the address is still set, but the
    // restore fails instead of passing (and the file being deleted).
    itest::WriteText(path, itest::FileOf(itest::Line("type", "SOLQ5-RA") + itest::Line("addressInt", "51")));
    s.locked([&] {
        relay->sensor().address = '0';
        relay->sensor().writes.clear();
    });
    Vorn_protocol third(&log);
    ASSERT_EQ(VSOpen(third.protocol, s.path().c_str(), 9600), 1);
    third.kind = KIND_DIGITAL_SENSOR;
    // The address is still written, but the missing calibration makes the result ERR_VALUE.
    EXPECT_EQ(VPRestoreInfo(&third, path.c_str(), nullptr), ERR_VALUE);
    EXPECT_EQ(s.locked([&] { return relay->sensor().writes; }), std::vector<std::string>{"A:3"});
    VSClose(third.protocol);
}

}  // namespace

namespace {

// A Survane restored from its own file: the reader marks a trait, which this
// kind has no setting for; only its own settings are written, and the
// restore is whole, not "partly done".
TEST(SurvaneRestore, FromItsOwnFileWritesOnlyItsSettings) {
    // Captures and then restores with a fresh object, so the restore reads the file. No "set
    // -trait" is sent and no write failure is logged.
    Bench<sim::LoggerSim> b{sim::MakeLogger("vs")};
    itest::SealSandbox seal{b.dir};
    const std::string path = b.dir.file("Survane.settings.txt");
    ASSERT_EQ(b.connect(), 1);
    ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    VPDisconnect(&b.vp, 0);
    Vorn_protocol fresh(&b.log);
    DeviceTypeRecord type{};
    ASSERT_EQ(VPConnect(&fresh, b.sim.path().c_str(), 2, 3, &type), 1);
    b.sim.clearLog();
    EXPECT_EQ(VPRestoreInfo(&fresh, path.c_str(), nullptr), 1);
    EXPECT_EQ(b.sim.countPrefix("set -trait"), 0u);
    EXPECT_EQ(b.logText().find("VPRestoreInfo could not write"), std::string::npos);
    VPDisconnect(&fresh, 0);
}

}  // namespace
