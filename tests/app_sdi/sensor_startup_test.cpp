// The window of the digital-sensor build (vornbsl-sdi): start-up names and
// labels, the sensor-type menu in factory mode, and the built-in sensor
// image. Built only against the sensor build's libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/build_target.h"
#include "app/real_objects.h"
#include "app/window_texts.h"
#include "loader/vorn_bsl.h"
#include "protocol/kind_catalogue.h"

VORN_QT_LEAK_SUPPRESSIONS

namespace {

// The sensor-type menu items in the order Marked and Visible report them; the tests compare those
// results with vectors in this same order, so reordering this array changes what they expect.
const MenuId kSensorItems[] = {MenuId::SensorSeparator, MenuId::SensorHeading, MenuId::Sensor8RA,
                               MenuId::Sensor8RB,       MenuId::SensorQXRB,    MenuId::SensorGorvantis};

class SensorBuildWindow : public AppTest {
protected:
    // Sets what the fixture's objects report before Start runs: an image named "8RA 2.50", which
    // the start-up test expects in the UserText2 label, matching its ImageVersion of 250, and one
    // port listing with a single port.
    SensorBuildWindow() {
        objects.imageName = "8RA 2.50";
        objects.imageLength = 22572;
        objects.listings.push_back(Ports({{"ttyUSB0", "Velquor ZTA (ttyUSB0)"}}));
    }
    // An item counts as marked only if it has a menuChecked entry and that entry is true; find is
    // used because an item that was never checked may have no entry at all.
    std::vector<MenuId> Marked() const {
        std::vector<MenuId> out;
        for (MenuId id : kSensorItems) {
            auto it = view.menuChecked.find(id);
            if (it != view.menuChecked.end() && it->second) out.push_back(id);
        }
        return out;
    }
    // Uses at, so every item in kSensorItems must have a menuVisible entry once Start has run; a
    // missing entry throws and fails the test instead of counting as hidden.
    std::vector<MenuId> Visible() const {
        std::vector<MenuId> out;
        for (MenuId id : kSensorItems) {
            if (view.menuVisible.at(id)) out.push_back(id);
        }
        return out;
    }
};

// In the plain start, the state's instrument name, the window caption, the app title, the About
// item, the labels and the error-file path all carry the sensor build's name. The second user text
// shows the image name the fixture set.
TEST_F(SensorBuildWindow, StartupNamesTheSensorAndTheDevice) {
    Start();
    EXPECT_EQ(state.DigitalSensorBuild, 1);
    EXPECT_EQ(state.SensorTypeCode, 'y');
    EXPECT_EQ(state.InstrumentName, "TWH-6 Sensor");
    EXPECT_EQ(view.caption, "TWH-6 Sensor Firmware Updater");
    EXPECT_EQ(view.appTitle, "TWH-6 Sensor Updater");
    EXPECT_EQ(view.menuCaption[MenuId::About], "About TWH-6 Sensor Firmware Updater");
    EXPECT_EQ(view.labels[LabelId::CommLabel], "Connect to QCD and Digital Sensor with Comm Port");
    EXPECT_EQ(view.labels[LabelId::Connect], "Connect QCD to computer comm port.");
    EXPECT_EQ(view.labels[LabelId::UserText1], "This utility updates TWH-6 Sensor firmware to");
    EXPECT_EQ(view.labels[LabelId::UserText2], "8RA 2.50");
    EXPECT_EQ(state.ErrorFile, home.DataFolder() + "/TWH-6 Sensor Firmware Updater.errors.txt");
    EXPECT_EQ(state.ImageVersion, 250);
    // No sensor item without "-factory"; the sensor's row asks for no erase warning.
    EXPECT_TRUE(Visible().empty());
    EXPECT_TRUE(Marked().empty());
    EXPECT_FALSE(timers.Enabled(TimerId::EraseWarn));
}

// With -factory, five of the six items show and SensorGorvantis stays hidden. The heading is shown
// but disabled, so it only labels the group, and no type is marked until one is chosen.
TEST_F(SensorBuildWindow, FactoryModeOffersTheSensorTypes) {
    Start({"-factory"});
    EXPECT_EQ(Visible(), (std::vector<MenuId>{MenuId::SensorSeparator, MenuId::SensorHeading, MenuId::Sensor8RA,
                                              MenuId::Sensor8RB, MenuId::SensorQXRB}));
    EXPECT_FALSE(view.menuEnabled[MenuId::SensorHeading]);
    EXPECT_TRUE(Marked().empty());

    // Choosing QX-RB marks only that item and changes the type code, the instrument name and the
    // first user text. The window caption and the Connect label keep the build's own wording.
    controller->OnMenu(MenuId::SensorQXRB);
    EXPECT_EQ(Marked(), std::vector<MenuId>{MenuId::SensorQXRB});
    EXPECT_EQ(state.SensorTypeCode, '}');
    EXPECT_EQ(state.InstrumentName, "QX-RB Sensor");
    EXPECT_EQ(view.labels[LabelId::UserText1], "This utility updates QX-RB Sensor firmware to");
    EXPECT_EQ(view.caption, "TWH-6 Sensor Firmware Updater");
    EXPECT_EQ(view.labels[LabelId::Connect], "Connect QCD to computer comm port.");

    // Two choices in a row leave only the last one marked, so the sensor items act as a single
    // choice.
    controller->OnMenu(MenuId::Sensor8RA);
    controller->OnMenu(MenuId::Sensor8RB);
    EXPECT_EQ(Marked(), std::vector<MenuId>{MenuId::Sensor8RB});
    EXPECT_EQ(state.InstrumentName, "8RB Sensor");
}

// The image this build carries passes the start-up damage test and is a
// sensor image the host treats with the sensor's rules.
TEST(SensorBuildImage, BuiltInImageIsTheSensorStandIn) {
    // The build-time constants must agree with each other and with the facts recorded for the
    // built-in image before any loader host is built.
    EXPECT_TRUE(DigitalSensorBuild);
    EXPECT_EQ(TargetKind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(BuiltInImageVersion, kBuiltInImageFacts.version);
    EXPECT_EQ(kBuiltInImageFacts.kind, KIND_DIGITAL_SENSOR);

    // A temporary home and a detailed log give the real loader host a place to write.
    // CreateLoaderHost must return a host and leave the loader status at 0.
    TempHome home;
    VornLog log((home.Root() + "/log.txt").c_str(), LOG_DETAIL, 0);
    RealAppObjects objects;
    VornBSLHost* host = objects.CreateLoaderHost(&log);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(objects.LoaderStatus(), 0);
    EXPECT_EQ(objects.LoaderImageName(), "8RA 2.50");
    EXPECT_EQ(host->imageKind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(objects.LoaderImageLength(), kBuiltInImageFacts.length);
    // Entry 15 of host->vectors is expected to hold 0x8000, the same address the image text's
    // first record opens with.
    EXPECT_EQ(host->vectors[15], 0x8000u);
    EXPECT_EQ(std::string(host->imageText, 6), "@08000");
}

}  // namespace
