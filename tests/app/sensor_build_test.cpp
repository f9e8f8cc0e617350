// The digital-sensor build around the update: names and labels, the
// sensor-type menu, the clean-up of a failed run, the refusal of a firmware
// file whose name gives no kind, and the figures the sensor is erased with.
#include "app/sensor_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "app_fakes.h"
#include "app_fixture.h"
#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "protocol/kind_catalogue.h"
#include "sensor_rig.h"

namespace {

using sensortest::DecodeTIText;
using sensortest::SensorStandInFile;

const MenuId kTypeItems[] = {MenuId::Sensor8RA, MenuId::Sensor8RB, MenuId::SensorQXRB, MenuId::SensorGorvantis};

std::vector<MenuId> Marked(const FakeView& view) {
    std::vector<MenuId> out;
    for (MenuId id : kTypeItems) {
        auto it = view.menuChecked.find(id);
        if (it != view.menuChecked.end() && it->second) out.push_back(id);
    }
    return out;
}

TEST(SensorBuildStartup, NamesTheWindowAfterTheDefaultTypeAndTheDevice) {
    AppState state;
    FakeView view;
    SensorBuildNames(state, view);
    SensorBuildLabels(view);
    EXPECT_EQ(state.DigitalSensorBuild, 1);
    EXPECT_EQ(state.SensorTypeCode, 'y');
    EXPECT_EQ(state.InstrumentName, "TWH-6 Sensor");
    EXPECT_EQ(WindowCaption(state.InstrumentName), "TWH-6 Sensor Firmware Updater");
    EXPECT_TRUE(Marked(view).empty());
    EXPECT_EQ(view.labels[LabelId::CommLabel], "Connect to QCD and Digital Sensor with Comm Port");
    EXPECT_EQ(view.labels[LabelId::Connect], "Connect QCD to computer comm port.");
    EXPECT_EQ(view.labels[LabelId::UserText1], "This utility updates TWH-6 Sensor firmware to");
}

TEST(SensorTypeMenu, EachItemSelectsItsTypeAndOnlyItsMark) {
    struct Case {
        MenuId item;
        uint8_t code;
        const char* name;
    };
    const Case cases[] = {
        {MenuId::Sensor8RA, 'z', "8RA Sensor"},
        {MenuId::Sensor8RB, 'x', "8RB Sensor"},
        {MenuId::SensorQXRB, '}', "QX-RB Sensor"},
        {MenuId::SensorGorvantis, 'w', "JN5 Sensor"},
    };
    AppState state;
    FakeView view;
    view.caption = "TWH-6 Sensor Firmware Updater";
    SensorBuildNames(state, view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SensorTypeOfItem(c.item), c.code);
        // After another item was chosen, only this one stays marked.
        SetDigitalSensorType(state, view, SensorTypeOfItem(c.item));
        EXPECT_EQ(Marked(view), std::vector<MenuId>{c.item});
        EXPECT_EQ(state.SensorTypeCode, c.code);
        EXPECT_EQ(state.InstrumentName, c.name);
        EXPECT_EQ(view.labels[LabelId::UserText1], std::string("This utility updates ") + c.name + " firmware to");
    }
    EXPECT_EQ(view.caption, "TWH-6 Sensor Firmware Updater");
    EXPECT_EQ(SensorTypeOfItem(MenuId::SensorHeading), 0);
    EXPECT_EQ(SensorTypeOfItem(MenuId::Help), 0);

    // A code without an item marks none; an unknown code is named by number.
    SetDigitalSensorType(state, view, 'y');
    EXPECT_TRUE(Marked(view).empty());
    SetDigitalSensorType(state, view, '{');
    EXPECT_EQ(state.InstrumentName, "Unknown Sensor (type 123)");
}

TEST(SensorRunFailure, ClosingCharacterAndHandBackWithoutClosingTwice) {
    TempHome home;
    VornLog log((home.Root() + "/log.txt").c_str(), LOG_DETAIL, 0);
    Vorn_protocol ops(&log);
    VornBSLHost host(&log);
    AppState state;
    state.InstrumentOps = &ops;
    state.LoaderHost = &host;

    // Nothing was ever opened: the write fails quietly, nothing is closed.
    SensorRunFailed(state);
    EXPECT_EQ(host.handle, kClosedPort);

    // The host borrowed the open port: it lets go, the port stays open for
    // the instrument operations, which close it once.
    auto device = std::make_shared<sim::CommDevice>();
    sim::Sim s(device);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(VSOpen(ops.protocol, s.path().c_str(), 9600), 1);
    ASSERT_EQ(BSLHandOff(&host, ops.protocol->handle, ops.protocol->gReadBuffer, ops.protocol->portName, 1, 5), 1);
    SensorRunFailed(state);
    EXPECT_EQ(host.handle, kClosedPort);
    EXPECT_EQ(host.attached, 0);
    EXPECT_NE(ops.protocol->handle, kClosedPort);
    ASSERT_TRUE(s.waitForCommands(1, 1000));
    EXPECT_EQ(s.commands(), std::vector<std::string>{"`"});
    VSClose(ops.protocol);
}

class SensorFirmwareFile : public ::testing::Test {
protected:
    SensorFirmwareFile() : log((home.Root() + "/log.txt").c_str(), LOG_DETAIL, 0), host(&log) {
        state.LoaderHost = &host;
        SensorBuildLoaderHost(state);
    }
    std::string Copy(const std::string& name, const std::string& text) {
        const std::string path = home.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    TempHome home;
    VornLog log;
    VornBSLHost host;
    AppState state;
    ScriptedDialogs dialogs;
};

// A file whose name names no kind never becomes the held image.
TEST_F(SensorFirmwareFile, NameWithoutKindIsRefusedAndDiscarded) {
    ASSERT_EQ(SensorLoadFirmwareFile(state, dialogs, "X", SensorStandInFile()), 1);
    const std::string held(host.imageText);
    const std::string stand = ReadFile(SensorStandInFile());

    // Same data, another layout, a name without a kind.
    std::string other = stand;
    other.replace(other.find("@F000"), 5, "@F200");
    dialogs.ExpectDialog(kFileNameErrorTitle);
    EXPECT_EQ(SensorLoadFirmwareFile(state, dialogs, "TWH-6 Sensor Firmware Updater", Copy("Release.txt", other)), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "The TWH-6 Sensor Firmware Updater could not detirmine the instrument type\nfrom the file name "
              "\"Release.txt\".\n\nPlease edit the file name and try again.");
    EXPECT_EQ(dialogs.shown[0].type, DLG_ERROR);
    EXPECT_EQ(std::string(host.imageText), held);
    EXPECT_STREQ(host.firmwareName, "8RA 2.50");
    EXPECT_EQ(host.imageKind, KIND_DIGITAL_SENSOR);

    // An instrument kind's name is refused too, as that instrument's
    // firmware: this build updates sensors only, and an instrument's ranges
    // would be the sensor's end.
    for (const auto& [name, kind] :
         {std::pair{"QZ 1-00.txt", "Reri Vaporix"}, std::pair{"OS4 2-02.txt", "Ostrale 4"}}) {
        dialogs.ExpectDialog(kFileErrorTitle);
        EXPECT_EQ(SensorLoadFirmwareFile(state, dialogs, "X", Copy(name, stand)), 0) << name;
        EXPECT_EQ(dialogs.shown.back().text, "The file \"" + std::string(name) + "\" holds " + kind +
                                                 " firmware,\nwhich the X does not update.\n\n"
                                                 "Please choose a new firmware file to open.");
        EXPECT_EQ(dialogs.shown.back().type, DLG_ERROR);
        EXPECT_EQ(std::string(host.imageText), held);
        EXPECT_EQ(host.imageKind, KIND_DIGITAL_SENSOR);
    }
    ASSERT_EQ(dialogs.shown.size(), 3u);

    // A sensor name is taken.
    EXPECT_EQ(SensorLoadFirmwareFile(state, dialogs, "X", Copy("8RB 2-60.txt", other)), 1);
    EXPECT_EQ(host.imageKind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(host.imageVersion, 260);
    EXPECT_NE(std::string(host.imageText), held);

    // A file that does not load is the caller's to report; nothing is shown.
    EXPECT_EQ(SensorLoadFirmwareFile(state, dialogs, "X", Copy("8RA 9-99.txt", "not TI-TXT")), ERR_FIRMWARE_FILE);
    EXPECT_EQ(host.imageVersion, 260);
    EXPECT_EQ(dialogs.shown.size(), 3u);
}

// The stand-in is a sensor image, and the sensor is erased and written with
// the figures of the start-up type's row.
TEST_F(SensorFirmwareFile, StandInAndTheSensorFigures) {
    ASSERT_EQ(SensorLoadFirmwareFile(state, dialogs, "X", SensorStandInFile()), 1);
    EXPECT_STREQ(host.firmwareName, "8RA 2.50");
    EXPECT_EQ(host.imageVersion, 250);
    EXPECT_EQ(host.imageKind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(host.vectors[15], 0x8000u);  // reset into the image

    DeviceTypeRecord d;
    FillDeviceType(host.imageKind, kSilentDeviceVersion, 121, &d);
    EXPECT_EQ(d.flashEraseStart, 0x8000u);
    EXPECT_EQ(d.flashEraseEnd, 0xF9FFu);
    EXPECT_EQ(d.infoEraseStart, 0x1000u);
    EXPECT_EQ(d.infoEraseCount, 3u);
    EXPECT_EQ(d.infoEraseStep, 64u);
    EXPECT_EQ(d.address20, 0);
    EXPECT_EQ(d.loaderBaud, 9600u);

    // Every data byte lies inside the sensor's flash; 16-bit addresses.
    const auto bytes = DecodeTIText(ReadFile(SensorStandInFile()));
    size_t outside = 0;
    for (const auto& [address, byte] : bytes) {
        (void)byte;
        const bool vector = address >= 0xFFE0 && address <= 0xFFFF;
        if (!vector && (address < d.flashEraseStart || address > d.flashEraseEnd)) ++outside;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(bytes.size(), 10000u);
}

TEST(SensorTexts, WrongDeviceVersionShowsVersionAndAVisibleRevision) {
    EXPECT_EQ(SensorWrongVersionText("Kolvento", 122, 'B'),
              "Your Kolvento version 1.22 with hardware revision 'B' doesn't\nsupport bootstrapping digital "
              "sensors.\n\nPlease use a supported SOLQ5 Comm Device (QCD or Kolvento)");
    const std::string none = SensorWrongVersionText("Kolvento", 123, 0);
    EXPECT_EQ(none.size(), std::string(none.c_str()).size());
    EXPECT_NE(none.find("version 1.23 with hardware revision '?' doesn't"), std::string::npos);
    EXPECT_NE(SensorWrongVersionText("Kolvento", 5, 'A').find("version 0.05 "), std::string::npos);
}

TEST(SensorTexts, ConnectionErrorByCode) {
    const std::string caption = "TWH-6 Sensor Firmware Updater";
    EXPECT_EQ(SensorConnectionErrorText(-5, caption, "ttyUSB0"),
              "Comm Port \"ttyUSB0\" is already in use by another application.\nPlease choose a new Comm Port to use "
              "or quit the application using this port.");
    EXPECT_EQ(SensorConnectionErrorText(-2, caption, "ttyUSB0"),
              "Comm Port \"ttyUSB0\" isn't available.\nPlease choose a new Comm Port to use.");
    EXPECT_EQ(SensorConnectionErrorText(-20, caption, "ttyUSB0"),
              "The TWH-6 Sensor Firmware Updater is unable to connect to your communication device\n on Comm Port "
              "\"ttyUSB0\".\n\nPlease check your serial cable and Comm Port choice.");
    EXPECT_EQ(SensorConnectionErrorText(-25, caption, "ttyUSB0"),
              "The TWH-6 Sensor Firmware Updater is unable to connect to your communication device\n on Comm Port "
              "\"ttyUSB0\".\n\nPlease check your serial cable and Comm Port choice.\nError -25");
}

}  // namespace
