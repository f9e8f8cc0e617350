// Whole sensor updates over a pty: the communication device, the relayed
// sensor and its loader behind "]", through the real serial layer, the real
// instrument operations and loader host, with the window's fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/sensor_build.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "instrument/settings/file_format.h"
#include "sensor_rig.h"

namespace {

using sensortest::DecodeTIText;
using sensortest::Has;
using sensortest::SensorRig;
using sensortest::SensorStandInFile;
using sensortest::Switches;

// The sensor's flash holds exactly the stand-in's bytes and vectors.
void ExpectFlashHoldsStandIn(SensorRig& rig) {
    const auto expected = DecodeTIText(ReadFile(SensorStandInFile()));
    ASSERT_FALSE(expected.empty());
    rig.Device([&](sim::CommDevice& d) {
        const sim::LoaderFarEnd& l = d.sensorLoader();
        size_t wrong = 0;
        for (const auto& [address, byte] : expected) {
            if (l.flash[address] != byte) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // Nothing written outside the image.
        size_t extra = 0;
        for (uint32_t a = 0; a < l.written.size(); ++a) {
            if (l.written[a] && !expected.count(a)) ++extra;
        }
        EXPECT_EQ(extra, 0u);
        return 0;
    });
}

void SetUpSensor(SensorRig& rig, char type, char address, const std::string& x4, const std::string& xa) {
    rig.Device([&](sim::CommDevice& d) {
        d.sensor().type = static_cast<uint8_t>(type);
        d.sensor().address = address;
        d.sensor().x4 = x4;
        d.sensor().xa = xa;
        d.sensor().version = "240";
        return 0;
    });
}

// The program starts again (nothing held in memory) for the sensor type
// given; the sensor sits in its loader, its address and calibrations gone.
void RestartedWithTheSensorInItsLoader(SensorRig& rig, char type) {
    rig.StartProgram();
    rig.dialogs.shown.clear();
    SetDigitalSensorType(rig.state, rig.view, type);
    rig.Device([](sim::CommDevice& d) {
        d.sensor().address = '0';
        d.sensor().x4.clear();
        d.sensor().xa.clear();
        d.startInLoader(sim::LoaderState::Connected);
        return 0;
    });
}

// The names in folder that begin with prefix.
std::set<std::string> NamesIn(const std::string& folder, const std::string& prefix) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.insert(e.path().filename().string());
    return out;
}

TEST(SensorUpdate, WholeUpdateDrivesTheDeviceInTheOrderGiven) {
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
        for (uint32_t a = 0x8000; a < 0xFA00; a += 512) segments.insert(a);
        EXPECT_EQ(l.erasedSegments, segments);
        EXPECT_EQ(l.frames('X'), 3u + 61u);
        EXPECT_EQ(l.restarts, 1);
        // The new firmware got the address, both calibration texts and the type.
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:3", "X5:1.0312,-0.0044", "Xb:0.98,12", "X9:y"}));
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

// A file that names no kind is refused and discarded: the update that follows
// flashes the image the window names, through a Kolvento that qualifies.
TEST(SensorUpdate, RefusedKindZeroFileIsNeverFlashed) {
    SensorRig rig(sim::KolventoProfile("1.23", "B"));
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '0', "2.5", "");

    std::string other = ReadFile(SensorStandInFile());
    for (char& c : other) {
        if (c == 'A') c = 'B';  // other data at the same addresses
    }
    const std::string path = rig.home.Root() + "/Release.txt";
    std::ofstream(path, std::ios::binary) << other;
    rig.dialogs.ExpectDialog(kFileNameErrorTitle);
    ASSERT_EQ(SensorLoadFirmwareFile(rig.state, rig.dialogs, rig.view.Caption(), path), 0);

    ASSERT_EQ(rig.Run(), 1);
    EXPECT_TRUE(Has(rig.Commands(), "get -hver"));
    ExpectFlashHoldsStandIn(rig);
    rig.Device([](sim::CommDevice& d) {
        // Type 'y' gets its second text back even when it was empty.
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:0", "X5:2.5", "Xb:", "X9:y"}));
        return 0;
    });
}

// The sensor reports another type than the one chosen: Cancel ends the run
// before anything was erased, and the settings file stays.
TEST(SensorUpdate, WrongTypeQuestionWithCancelErasesNothing) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '3', "1.0312,-0.0044", "0.98,12");
    SetDigitalSensorType(rig.state, rig.view, SensorTypeOfItem(MenuId::Sensor8RA));
    rig.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_CANCEL);

    EXPECT_EQ(rig.Run(), ERR_CANCELLED);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The attached sensor is claiming to be a \"TWH-6 Sensor\"\n\nThis firmware updater is for a \"8RA "
              "Sensor\".\n\nAre you sure you want to load the firmware for a 8RA Sensor?\n");
    EXPECT_EQ(rig.dialogs.shown[0].flags, MB_OKCANCEL_EXCLAMATION);
    const std::vector<std::string> commands = rig.Commands();
    EXPECT_FALSE(Has(commands, "?B!"));
    EXPECT_EQ(Switches(commands), "][`");  // the last one from the run's clean-up
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensorLoader().frames(), 0u);
        EXPECT_TRUE(d.sensor().writes.empty());
        EXPECT_FALSE(d.sensor().inLoader);
        return 0;
    });
    EXPECT_TRUE(std::filesystem::exists(rig.SettingsFile()));
    EXPECT_EQ(rig.SettingsFile(), rig.home.Root() + "/8RA Sensor.settings.txt");
    rig.ExpectPortReleased();
}

// An update cut after the loader started: the next program run finds the
// loader running, skips the save and the questions, and gives the sensor its
// settings back from the file, both calibration texts of type 'y' included.
TEST(SensorUpdate, LoaderAlreadyRunningResumesFromTheSettingsFile) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '3', "1.0312,-0.0044", "0.98,12");
    SetDigitalSensorType(rig.state, rig.view, 'z');
    rig.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_CANCEL);
    ASSERT_EQ(rig.Run(), ERR_CANCELLED);  // leaves the settings file
    ASSERT_TRUE(std::filesystem::exists(rig.SettingsFile()));

    // The program starts again with the sensor in its loader; the
    // communication device's battery is unreadable.
    RestartedWithTheSensorInItsLoader(rig, 'z');
    rig.Device([](sim::CommDevice& d) {
        d.instrument().profile.values.erase("batt");
        return 0;
    });

    ASSERT_EQ(rig.Run(), 1);
    const std::vector<std::string> commands = rig.Commands();
    EXPECT_EQ(Switches(commands), "][`");
    EXPECT_FALSE(Has(commands, "?I!"));
    EXPECT_FALSE(Has(commands, "?B!"));
    EXPECT_TRUE(rig.dialogs.shown.empty());
    ExpectFlashHoldsStandIn(rig);
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:3", "X5:1.0312,-0.0044", "Xb:0.98,12", "X9:z"}));
        return 0;
    });
    const std::vector<int>& t = rig.view.trace;
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 3), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(rig.state.ConnectedDevice.version, kSilentDeviceVersion);
    EXPECT_FALSE(std::filesystem::exists(rig.SettingsFile()));
    rig.ExpectPortReleased();
}

// A loader waiting for a connection is ended with the grave accent; the
// update then takes the normal road with the settings read.
TEST(SensorUpdate, WaitingLoaderIsEndedAndTheSettingsAreRead) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '5', "3.1", "4.2");
    rig.Device([](sim::CommDevice& d) {
        d.startInLoader(sim::LoaderState::Waiting);
        return 0;
    });

    ASSERT_EQ(rig.Run(), 1);
    const std::vector<std::string> commands = rig.Commands();
    EXPECT_EQ(Switches(commands), "]`[][`");
    EXPECT_TRUE(Has(commands, "?I!"));
    ExpectFlashHoldsStandIn(rig);
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:5", "X5:3.1", "Xb:4.2", "X9:y"}));
        return 0;
    });
}

// A sensor without a loader: one dialog, nothing erased, the saved settings
// stay for the next run.
TEST(SensorUpdate, NoBslEndsBeforeAnythingIsErased) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '0', "1.5", "");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().hasLoader = false;
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorLoaderErrorTitle);
    EXPECT_EQ(rig.Run(), ERR_NO_SENSOR_LOADER);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "This digital sensor does not have a working firmware loader.\n\nPlease contact Velquor for help.");
    EXPECT_EQ(Switches(rig.Commands()), "][`");
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensorLoader().frames(), 0u);
        return 0;
    });
    EXPECT_TRUE(std::filesystem::exists(rig.SettingsFile()));
    rig.ExpectPortReleased();
}

// A restore or type write that fails is reported and the update still
// succeeds, but the settings file is the only copy left and is kept.
TEST(SensorUpdate, FailedRestoreKeepsTheSettingsFile) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '2', "7.5", "");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().reply("0A2!", "0\r\n");         // the new firmware keeps address 0
        d.sensor().reply("?X9 y!", "0ERROR\r\n");  // and refuses the type
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    EXPECT_EQ(rig.Run(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 2u);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The TWH-6 Sensor Firmware Updater failed to restore the calibration and address\nfor your TWH-6 "
              "Sensor.\n\nPlease calibrate this sensor and check the address.\n\n[Error -30]");
    EXPECT_EQ(rig.dialogs.shown[1].text,
              "The TWH-6 Sensor Firmware Updater failed to set the sensor type for your TWH-6 Sensor.\n\nThe sensor "
              "type will be auto-determined by the firmware.\n\n[Error -30]");
    EXPECT_TRUE(rig.workflow.RestoreFailed());
    EXPECT_TRUE(std::filesystem::exists(rig.SettingsFile()));
    rig.Device([](sim::CommDevice& d) {
        // The calibration went back; the refused type changed nothing.
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"X5:7.5", "Xb:"}));
        return 0;
    });
}

// In factory mode a sensor whose settings cannot be read may still be
// updated: the restore is skipped and the type is still written, the one
// chosen from the menu while the update runs.
TEST(SensorUpdate, FactoryModeGoesOnWithoutSettings) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    rig.state.FactoryMode = 1;
    rig.state.AllowFirmwareFile = 1;
    rig.Device([](sim::CommDevice& d) {
        d.sensor().silence("?I!", 1);
        d.sensor().silence("?!", 1);  // the relay's recovery query too
        return 0;
    });
    // The user picks "8RB" from the menu while the run is at its first status.
    rig.pump.hook = [&rig] { SetDigitalSensorType(rig.state, rig.view, SensorTypeOfItem(MenuId::Sensor8RB)); };
    rig.dialogs.ExpectBox(kSensorRetrieveErrorTitle, ID_OK);
    rig.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_OK);  // no type was read
    ASSERT_EQ(rig.Run(), 1);
    EXPECT_EQ(rig.state.SettingsNotSaved, 1);
    EXPECT_EQ(rig.dialogs.shown[1].text,
              "The attached sensor is claiming to be a \"Unknown Sensor (type 0)\"\n\nThis firmware updater is for a "
              "\"8RB Sensor\".\n\nAre you sure you want to load the firmware for a 8RB Sensor?\n");
    EXPECT_TRUE(std::find(rig.view.statuses.begin(), rig.view.statuses.end(),
                          "Restarting the 8RB Sensor, please wait...") != rig.view.statuses.end());
    ExpectFlashHoldsStandIn(rig);
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, std::vector<std::string>{"X9:x"});
        return 0;
    });
    rig.ExpectPortReleased();
}

// Every stop between the save and the loader start: one dialog, nothing
// erased, the sensor still runs its firmware. A question box that could not
// be shown counts as Cancel: nobody agreed to go on.
TEST(SensorUpdate, StopsBeforeTheLoaderEraseNothing) {
    struct Case {
        const char* what;
        std::function<void(sim::SimSensor&)> setUp;
        const char* title;
        int answer;  // -1: an error dialog, not a question
        StatusCode result;
        const char* text;
    };
    const Case cases[] = {
        {"newer firmware, Cancel", [](sim::SimSensor& s) { s.version = "251"; }, kSensorNewerFirmwareTitle, ID_CANCEL,
         ERR_CANCELLED,
         "The firmware in your TWH-6 Sensor\nis newer than the version in this updater.\n\nAre you sure you want to "
         "load older firmware."},
        {"wrong type, box failed", [](sim::SimSensor& s) { s.type = 'x'; }, kSensorWrongTypeTitle, MB_FAILED,
         ERR_CANCELLED,
         "The attached sensor is claiming to be a \"8RB Sensor\"\n\nThis firmware updater is for a \"TWH-6 "
         "Sensor\".\n\nAre you sure you want to load the firmware for a TWH-6 Sensor?\n"},
        {"settings unreadable without options",
         [](sim::SimSensor& s) {
             s.silence("?I!", 1);
             s.silence("?!", 1);
         },
         kSensorSettingsErrorTitle, -1, ERR_NO_ANSWER,
         "This TWH-6 Sensor Firmware Updater could not retrieve the settings from your TWH-6 Sensor.\nPlease try "
         "again or contact Velquor for help."},
    };
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each stop on its own: no file of the case before to ask about.
        std::filesystem::remove(rig.SettingsFile());
        SetUpSensor(rig, 'y', '0', "1.1", "2.2");
        rig.Device([&](sim::CommDevice& d) {
            d.sensor().version = "250";  // the image's own version: no question
            c.setUp(d.sensor());
            return 0;
        });
        rig.dialogs.shown.clear();
        if (c.answer < 0)
            rig.dialogs.ExpectDialog(c.title);
        else
            rig.dialogs.ExpectBox(c.title, c.answer);
        EXPECT_EQ(rig.Run(), c.result);
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        EXPECT_EQ(rig.dialogs.shown[0].text, c.text);
        const std::vector<std::string> commands = rig.Commands();
        EXPECT_FALSE(Has(commands, "?B!"));
        EXPECT_EQ(Switches(commands), "][`");
        rig.Device([](sim::CommDevice& d) {
            EXPECT_EQ(d.sensorLoader().frames(), 0u);
            EXPECT_FALSE(d.sensor().inLoader);
            return 0;
        });
        rig.ExpectPortReleased();
    }
}

// Settings that were read but could not be filed are still in memory: in
// factory mode, after OK, they are written back rather than skipped.
TEST(SensorUpdate, SettingsReadButNotFiledAreRestoredFromMemory) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '6', "8.8", "9.9");
    std::filesystem::create_directories(rig.SettingsFile());  // the file cannot be written
    rig.state.FactoryMode = 1;
    rig.state.AllowFirmwareFile = 1;
    rig.dialogs.ExpectBox(kSensorRetrieveErrorTitle, ID_OK);
    ASSERT_EQ(rig.Run(), 1);
    EXPECT_EQ(rig.state.SettingsNotSaved, 0);
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:6", "X5:8.8", "Xb:9.9", "X9:y"}));
        return 0;
    });
}

// The new firmware reports itself corrupt: the run fails after the upload and
// keeps the settings file for the next attempt.
TEST(SensorUpdate, CorruptFirmwareFailsTheRun) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetUpSensor(rig, 'y', '1', "1.1", "2.2");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().post = "Code Corrupt";
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorFirmwareErrorTitle);
    EXPECT_EQ(rig.Run(), ERR_SENSOR_FIRMWARE);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The new firmware for your TWH-6 Sensor is corrupt!\n\nPlease try again or contact Velquor.");
    EXPECT_EQ(Switches(rig.Commands()), "][][`");
    EXPECT_TRUE(std::filesystem::exists(rig.SettingsFile()));
    rig.ExpectPortReleased();
}

// The sensor captures no serial number, so a file left by an earlier run
// may be another sensor's: a sensor whose capture is whole is never asked
// and the file is kept aside; a blank one is asked (No the default), and No
// goes on with the sensor's own settings and keeps the file.
struct EarlierSensorCase {
    const char* what;
    std::string x4;  // the second sensor's calibration ("" blank)
    bool asked;
    std::vector<std::string> writes;
};

void PrintTo(const EarlierSensorCase& c, std::ostream* os) { *os << c.what; }

class EarlierSensorFile : public ::testing::TestWithParam<EarlierSensorCase> {};

TEST_P(EarlierSensorFile, IsAskedAboutOnlyWhenTheSensorLacksWhatItHolds) {
    const EarlierSensorCase& c = GetParam();
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetDigitalSensorType(rig.state, rig.view, 'y');
    // The first sensor's restore fails after its erase: its file stays.
    SetUpSensor(rig, 'y', '4', "4.4", "4.5");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().reply("0A4!", "0\r\n", 1);
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    ASSERT_EQ(rig.Run(), 1);
    const std::string earlier = ReadFile(rig.SettingsFile());
    ASSERT_NE(earlier.find("addressInt=\"52\""), std::string::npos);

    // Another sensor on the same device.
    SetUpSensor(rig, 'y', '7', c.x4, "7.8");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().writes.clear();
        return 0;
    });
    rig.dialogs.shown.clear();
    if (c.asked) {
        rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
        rig.dialogs.ExpectDialog(kSettingsKeptTitle);  // nothing of it written, the file kept
    }
    if (c.x4.empty()) rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);  // its second text cannot go without a first
    ASSERT_EQ(rig.Run(), 1);
    if (c.asked) {
        ASSERT_FALSE(rig.dialogs.shown.empty());
        const ShownDialog& q = rig.dialogs.shown[0];
        EXPECT_EQ(q.flags, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2) << "No is the default";
        EXPECT_EQ(q.text.find("serial number "), std::string::npos) << "the file names none";
        EXPECT_NE(q.text.find("(file 1 of 1)"), std::string::npos) << q.text;
        EXPECT_NE(q.text.find("Your TWH-6 Sensor cannot tell whether they are its own"), std::string::npos) << q.text;
    }
    rig.Device([&](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, c.writes);
        return 0;
    });
    EXPECT_EQ(ReadFile(KeptSettingsFilePath(rig.SettingsFile().c_str(), "")), earlier) << "the first sensor's file";
}

const EarlierSensorCase kEarlierSensor[] = {
    {"whole", "7.7", false, {"A:7", "X5:7.7", "Xb:7.8", "X9:y"}},
    {"blank", "", true, {"A:7", "X9:y"}},
};

INSTANTIATE_TEST_SUITE_P(Table, EarlierSensorFile, ::testing::ValuesIn(kEarlierSensor),
                         [](const ::testing::TestParamInfo<EarlierSensorCase>& i) {
                             return std::string(i.param.what);
                         });

// A sensor cut off after its restart (its new firmware check went
// unanswered) comes back with the new firmware's own values: address 0, no
// calibration, a type read from its model (8RA). Answered Yes, its file gives
// back the address and both calibrations; the type it claims is still its
// own, so it is asked about, and the type written is the window's.
TEST(SensorUpdate, CutOffAfterTheRestartGetsItsWholeFileBack) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetDigitalSensorType(rig.state, rig.view, 'y');
    SetUpSensor(rig, 'y', '4', "4.4", "4.5");
    rig.Device([](sim::CommDevice& d) {
        d.sensor().silence("?post!", 5);  // every attempt of the check
        return 0;
    });
    rig.dialogs.ExpectDialog(kSensorFirmwareErrorTitle);
    ASSERT_LT(rig.Run(), 0);
    ASSERT_TRUE(std::filesystem::exists(rig.SettingsFile()));
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().address, '0');
        EXPECT_EQ(d.sensor().x4, "");
        d.sensor().writes.clear();
        return 0;
    });

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_YES);
    rig.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_OK);
    ASSERT_EQ(rig.Run(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 2u) << "no other dialog";
    const std::string& q = rig.dialogs.shown[0].text;
    EXPECT_NE(q.find("address 4, TWH-6 Sensor, saved "), std::string::npos) << "the file told apart: " << q;
    EXPECT_NE(q.find("\nThe sensor now: address 0, 8RA Sensor\n"), std::string::npos) << q;
    EXPECT_EQ(rig.dialogs.shown[1].text, SensorWrongTypeText("8RA Sensor", "TWH-6 Sensor"));
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{"A:4", "X5:4.4", "Xb:4.5", "X9:y"}));
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(rig.SettingsFile())) << "every value written: the file goes";
}

// Sensors never calibrated report an empty calibration: that is theirs.
// Each of two in a row is updated with its address back, no dialog, and no
// file left behind for the next one to be asked about.
TEST(SensorUpdate, EmptyCalibrationsInARowEndWithoutAFile) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetDigitalSensorType(rig.state, rig.view, 'z');
    for (const char address : {'3', '5'}) {
        SCOPED_TRACE(address);
        SetUpSensor(rig, 'z', address, "", "");
        rig.Device([](sim::CommDevice& d) {
            d.sensor().writes.clear();
            return 0;
        });
        rig.dialogs.shown.clear();
        ASSERT_EQ(rig.Run(), 1);
        EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
        rig.Device([&](sim::CommDevice& d) {
            EXPECT_EQ(d.sensor().writes, (std::vector<std::string>{std::string("A:") + address, "X9:z"}));
            return 0;
        });
        EXPECT_TRUE(NamesIn(rig.home.Root(), "8RA Sensor").empty()) << "no settings file left";
    }
}

}  // namespace

namespace {

// A sensor found in its loader, with two earlier files beside each other:
// both are asked about, and declining both gives the sensor build's own
// restore text, with its advice, and says that the files are kept.
TEST(SensorUpdate, DecliningEveryEarlierFileOnTheResumeKeepsThem) {
    SensorRig rig;
    ASSERT_TRUE(rig.sim.ok());
    SetDigitalSensorType(rig.state, rig.view, 'z');
    SetUpSensor(rig, 'z', '3', "1.0312,-0.0044", "");
    rig.dialogs.ExpectBox(kSensorWrongTypeTitle, ID_CANCEL);
    rig.Device([](sim::CommDevice& d) {
        d.sensor().type = 'y';  // claims another type: Cancel leaves the file
        return 0;
    });
    ASSERT_EQ(rig.Run(), ERR_CANCELLED);
    const std::string usual = rig.SettingsFile();
    const std::string other = KeptSettingsFilePath(usual.c_str(), "");
    std::string text = ReadFile(usual);
    const size_t at = text.find("1.0312,-0.0044");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, "2.0000,-0.0001");
    std::ofstream(other, std::ios::binary) << text;

    RestartedWithTheSensorInItsLoader(rig, 'z');
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
    rig.dialogs.ExpectBox(kEarlierSettingsTitle, ID_NO);
    rig.dialogs.ExpectDialog(kSensorSettingsErrorTitle);
    ASSERT_EQ(rig.Run(), 1);
    ASSERT_EQ(rig.dialogs.shown.size(), 3u);
    EXPECT_NE(rig.dialogs.shown[0].text.find("address 3, TWH-6 Sensor, saved "), std::string::npos)
        << rig.dialogs.shown[0].text;
    // Its loader answered, not the sensor: nothing of its own is known.
    EXPECT_NE(rig.dialogs.shown[0].text.find("\nThe sensor now: not read in this update\n"), std::string::npos)
        << rig.dialogs.shown[0].text;
    EXPECT_EQ(rig.dialogs.shown[2].text,
              SensorRestoreDeclinedText(rig.view.caption, "8RA Sensor", ERR_SETTINGS_FILE_MISSING));
    EXPECT_NE(rig.dialogs.shown[2].text.find("Please calibrate this sensor and check the address."), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(usual));
    EXPECT_TRUE(std::filesystem::exists(other));
    rig.Device([](sim::CommDevice& d) {
        EXPECT_EQ(std::count_if(d.sensor().writes.begin(), d.sensor().writes.end(),
                                [](const std::string& w) { return w.rfind("X5:", 0) == 0; }),
                  0)
            << "nothing of the declined files written";
        return 0;
    });
}

}  // namespace
