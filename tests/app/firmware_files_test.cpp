// Open Firmware File and Dump Firmware Image with the real loader host and
// files in a temporary folder: what the window turns to after a file, what
// stays after a refused one, and that nothing can be opened while a run is
// armed or running.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/build_target.h"
#include "app/sensor_build.h"
#include "app/update_texts.h"
#include "loader/loader_test_util.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

struct Held {
    std::string name;
    uint32_t length;
    uint8_t kind;
    int32_t version;
};

// Address -> byte of the host's own text form: "@" address lines, then
// lines of four-digit words, low byte at the lower address.
std::map<uint32_t, uint8_t> DecodeDump(const std::string& text) {
    std::map<uint32_t, uint8_t> bytes;
    uint32_t address = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == '@') {
            address = static_cast<uint32_t>(std::stoul(line.substr(1), nullptr, 16));
            continue;
        }
        for (size_t i = 0; i + 4 <= line.size(); i += 4) {
            const unsigned word = static_cast<unsigned>(std::stoul(line.substr(i, 4), nullptr, 16));
            bytes[address++] = static_cast<uint8_t>(word & 0xFF);
            bytes[address++] = static_cast<uint8_t>(word >> 8);
        }
    }
    return bytes;
}

// The lines that opening `path` added to the log, at the default level.
std::vector<std::string> ErrorLinesNaming(UpdateRig& rig, const std::string& path, const std::function<void()>& open) {
    LogSetLevel(rig.state.AppLog, LOG_ERROR);
    const size_t before = rig.LogText().size();
    open();
    const std::string added = rig.LogText().substr(before);
    LogSetLevel(rig.state.AppLog, LOG_DETAIL);
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = added.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (added.substr(at, end - at).find(path) != std::string::npos) lines.push_back(added.substr(at, end - at));
    }
    return lines;
}

Held HeldImage(const UpdateRig& rig) {
    const VornBSLHost* h = rig.state.LoaderHost;
    return {h->firmwareName, h->imageLength, h->imageKind, h->imageVersion};
}

class FirmwareFile : public ::testing::Test {
protected:
    void SetUp() override {
        rig.objects.portPath = "/dev/null";  // a port is listed, so Start can be enabled
        rig.Start({"-rep"});
        rig.dialogs.beeps.clear();
    }
    // Opens `name` holding `text` and expects its refusal: the one error
    // dialog, nothing of the file held, the window as it was.
    void ExpectRefused(const std::string& name, const std::string& text, const std::string& title,
                       const std::string& message, const std::string& why) {
        const Held before = HeldImage(rig);
        const auto labels = rig.view.labels;
        const auto visible = rig.view.labelVisible;
        const std::string instrument = rig.state.InstrumentName;
        const int32_t version = rig.state.ImageVersion;
        rig.dialogs.shown.clear();
        rig.dialogs.beeps.clear();
        rig.dialogs.ExpectDialog(title);
        // The reader took the file, so the window's line is the one at the
        // error level.
        const std::vector<std::string> logged =
            ErrorLinesNaming(rig, rig.FileIn(name), [&] { rig.OpenFirmware(name, text); });
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("VornBSL frmMain: OpenFirmwareFile refused the firmware file " + rig.FileIn(name) +
                                 ": " + why),
                  std::string::npos)
            << logged[0];
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        EXPECT_EQ(rig.dialogs.shown[0].type, DLG_ERROR);
        EXPECT_EQ(rig.dialogs.shown[0].text, message);
        const Held after = HeldImage(rig);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.length, before.length);
        EXPECT_EQ(after.kind, before.kind);
        EXPECT_EQ(rig.state.LoaderHost->imageOwned, 0);
        EXPECT_EQ(rig.view.labels, labels);
        EXPECT_EQ(rig.view.labelVisible, visible);
        EXPECT_EQ(rig.state.InstrumentName, instrument);
        EXPECT_EQ(rig.state.ImageVersion, version);
        EXPECT_EQ(rig.dialogs.beeps, (std::vector<uint32_t>{BEEP_HAND}));  // the error dialog's only
    }
    UpdateRig rig;
};

TEST_F(FirmwareFile, AFileOfAnotherKindRetargetsTheWindow) {
    const std::string image = updatetest::SmallImage();
    rig.OpenFirmware("KSA 1-03.txt", image);
    EXPECT_TRUE(rig.dialogs.shown.empty());

    ASSERT_EQ(rig.files.openSpecs.size(), 1u);
    const FileDialogSpec& spec = rig.files.openSpecs[0];
    EXPECT_EQ(spec.title, "Please select a firmware file");
    EXPECT_EQ(spec.filter, "Firmware File (*.txt)|*.txt|Any File (*.*)|*.*");
    EXPECT_EQ(spec.defaultExt, ".txt");
    EXPECT_EQ(spec.initialDir, std::filesystem::current_path().string());
    EXPECT_TRUE(spec.mustExist);

    EXPECT_EQ(rig.state.LoaderHost->imageKind, KIND_KSA);
    EXPECT_EQ(rig.view.labels[LabelId::UserText2], "KSA 1.03");
    EXPECT_EQ(rig.view.labels[LabelId::UserText1], "This utility updates Ostrale KSA firmware to");
    EXPECT_EQ(rig.view.labels[LabelId::CommLabel], "Connect to Ostrale KSA with Comm Port");
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "Connect Ostrale KSA to computer comm port.");
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale KSA");
    EXPECT_EQ(rig.state.ImageVersion, 103);
    EXPECT_EQ(rig.state.SettingsFile, rig.home.DataFolder() + "/Ostrale KSA.settings.txt");
    EXPECT_EQ(rig.state.EraseStep, 1);
    EXPECT_FLOAT_EQ(rig.state.UploadScale, 35328.0f / static_cast<float>(rig.state.LoaderHost->imageLength));
    EXPECT_EQ(rig.dialogs.beeps, (std::vector<uint32_t>{BEEP_ASTERISK}));
    EXPECT_TRUE(rig.view.buttonEnabled[ButtonId::Start]);
    EXPECT_TRUE(rig.view.menuEnabled[MenuId::UpdateFirmware]);
    // The caption, the title and the log keep the build's kind.
    EXPECT_EQ(rig.view.caption, "Ostrale 4 Firmware Updater");
    EXPECT_EQ(rig.state.ErrorFile, rig.home.LogFile());
}

// A name that gives no kind takes the build's kind, says so, and the window
// names the new image and the kind it needs (also after another kind). The
// name says nothing of the version, so the version compared stays.
TEST_F(FirmwareFile, ANameWithoutAKindTakesTheBuildsKind) {
    rig.OpenFirmware("KSA 1-03.txt", updatetest::SmallImage());
    rig.dialogs.ExpectDialog("File Name Error");
    rig.OpenFirmware("Release.txt", updatetest::SmallImage(0x4000, 800));
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_WARNING);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The Ostrale 4 Firmware Updater could not detirmine the instrument type\nfrom the file name "
              "\"Release.txt\".\n\nInstrument type set to the default (for this build): \"Ostrale 4\".");
    const Held h = HeldImage(rig);
    EXPECT_EQ(h.kind, KIND_OS4);
    EXPECT_EQ(rig.view.labels[LabelId::UserText2], h.name);
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale 4");
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "Connect Ostrale 4 to computer comm port.");
    EXPECT_EQ(h.version, 0);
    EXPECT_EQ(rig.state.ImageVersion, 103);
    EXPECT_FLOAT_EQ(rig.state.UploadScale, 35328.0f / static_cast<float>(h.length));
}

// The version "Newer Firmware" compares with follows a file that names its
// kind, also when the name gives no version (0: the question is asked); a
// name without a kind keeps the version the window knew.
TEST_F(FirmwareFile, TheVersionComparedFollowsANamedKind) {
    ASSERT_EQ(rig.state.ImageVersion, BuiltInImageVersion);
    rig.dialogs.ExpectDialog("File Name Error");
    rig.OpenFirmware("custom.txt", ReadFile(loadertest::StandInFile()));
    EXPECT_EQ(HeldImage(rig).kind, KIND_OS4);
    EXPECT_EQ(rig.state.ImageVersion, BuiltInImageVersion);
    rig.OpenFirmware("OS4.txt", ReadFile(loadertest::StandInFile()));
    EXPECT_EQ(rig.state.ImageVersion, 0);
    rig.OpenFirmware("OS4 2-05.txt", ReadFile(loadertest::StandInFile()));
    EXPECT_EQ(rig.state.ImageVersion, 205);
    rig.OpenFirmware("KSA.txt", updatetest::SmallImage());
    EXPECT_EQ(rig.state.ImageVersion, 0);
}

// An instrument at 2.01 and a file that names the kind but no version: the
// update asks before it loads what may be older firmware.
TEST(FirmwareFileRun, AKindWithoutAVersionAsksBeforeLoading) {
    UpdateRig rig;
    rig.UseOs4("OS4 2.01");
    rig.Start({"-rep"});
    rig.OpenFirmware("OS4.txt", ReadFile(loadertest::StandInFile()));
    ASSERT_TRUE(rig.dialogs.shown.empty());
    rig.dialogs.ExpectBox("Newer Firmware", ID_CANCEL);
    EXPECT_EQ(rig.Update(), ERR_CANCELLED);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The firmware in your Ostrale 4\nis newer than the version in this updater.\n\n"
              "Are you sure you want to load older firmware.");
}

std::string SensorFirmwareText(const std::string& name, const std::string& sensor) {
    return "The file \"" + name + "\" holds " + sensor +
           " firmware,\nwhich the Ostrale 4 Firmware Updater does not update.\n\n"
           "Please choose a new firmware file to open.";
}

// The repository's sensor image, with one piece of its text replaced.
std::string SensorImage(const std::string& from = "", const std::string& to = "") {
    std::string text = ReadFile(rigtest::FirmwareFile("8RA 2-50.txt"));
    if (!from.empty()) text.replace(text.find(from), from.size(), to);
    return text;
}

struct SensorFile {
    const char* what;
    const char* name;
    std::string text;
    const char* sensor;  // the name the message gives the firmware
};

void PrintTo(const SensorFile& c, std::ostream* os) { *os << c.what; }

class SensorImageFile : public FirmwareFile, public ::testing::WithParamInterface<SensorFile> {};

// A digital sensor's image is never held by an instrument build, told by its
// name or, under an instrument's name or none, by its layout. The message
// names the firmware and asks for another file, not another name.
TEST_P(SensorImageFile, IsNamedAndNeverHeld) {
    const SensorFile& c = GetParam();
    ExpectRefused(c.name, c.text, "File Error", SensorFirmwareText(c.name, c.sensor),
                  std::string("it holds ") + c.sensor + " firmware, which this build does not update");
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale 4");
    EXPECT_EQ(rig.state.ImageVersion, BuiltInImageVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SensorImageFile,
    ::testing::Values(SensorFile{"a sensor's name", "8RA 2-50.txt", updatetest::SmallImage(), "8RA Sensor"},
                      SensorFile{"a sensor's name in lower case", "8rb 1-00.txt", updatetest::SmallImage(),
                                 "8RB Sensor"},
                      SensorFile{"renamed to the build's kind", "OS4 2-50.txt", SensorImage(), "Digital Sensor"},
                      SensorFile{"renamed to a 16-bit kind", "QZ 1-05.txt", SensorImage(), "Digital Sensor"},
                      SensorFile{"renamed to no kind", "Release.txt", SensorImage(), "Digital Sensor"}));

struct InstrumentFile {
    const char* what;
    std::string text;
};

void PrintTo(const InstrumentFile& c, std::ostream* os) { *os << c.what; }

class InstrumentLayout : public FirmwareFile, public ::testing::WithParamInterface<InstrumentFile> {};

// Only an image that lies wholly in the sensors' flash, reset vector
// included, is refused by its layout: one that uses memory outside it, or
// starts outside it, is the named instrument's.
TEST_P(InstrumentLayout, IsTakenAsTheNamedKind) {
    rig.OpenFirmware("OS4 2-50.txt", GetParam().text);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.state.LoaderHost->imageOwned, 1);
    EXPECT_EQ(HeldImage(rig).name, "OS4 2.50");
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale 4");
    EXPECT_EQ(rig.state.ImageVersion, 250);
}

INSTANTIATE_TEST_SUITE_P(
    Files, InstrumentLayout,
    ::testing::Values(InstrumentFile{"data below the sensors' flash", SensorImage("@8000\n", "@7FFE\n00 00\n")},
                      InstrumentFile{"a word above it", SensorImage("@FFE0\n", "@FE00\n98 0B\n@FFE0\n")},
                      InstrumentFile{"data past 64K", SensorImage("@FFE0\n", "@10000\n98 0B\n@FFE0\n")},
                      InstrumentFile{"reset outside it", SensorImage("00 80\nq", "00 30\nq")},
                      InstrumentFile{"a small image low in flash", updatetest::SmallImage()}));

// After a run, the status line tells how it went; a new image makes that
// text go (a refused file leaves it, the image did not change).
TEST_F(FirmwareFile, ANewImageTakesTheLastRunsStatus) {
    rig.view.SetLabel(LabelId::Status, SuccessStatus(8));
    rig.view.SetLabelVisible(LabelId::Status, true);
    rig.dialogs.ExpectDialog("File Error");
    rig.OpenFirmware("OS4 2-50.txt", SensorImage());
    EXPECT_TRUE(rig.view.labelVisible[LabelId::Status]);
    rig.OpenFirmware("OS4 2-50.txt", updatetest::SmallImage());
    EXPECT_FALSE(rig.view.labelVisible[LabelId::Status]);
}

// The digital-sensor build (its start-up names on the same window): a file
// named for an instrument is refused as that instrument's firmware, one named
// for no kind as the name's fault, and the sensor's own keeps the build's
// names, labels and settings file.
TEST_F(FirmwareFile, TheSensorBuildTakesOnlyASensorImageAndKeepsItsNames) {
    SensorBuildNames(rig.state, rig.view);
    SensorBuildLabels(rig.view);
    SensorBuildLoaderHost(rig.state);
    rig.state.SettingsFile = SettingsFilePath(rig.state.DataFolder, rig.state.InstrumentName);
    auto labels = rig.view.labels;
    const std::string settings = rig.state.SettingsFile;

    const std::string caption = rig.controller->Caption();
    for (const auto& [name, kind] :
         {std::pair{"OS4 2-02.txt", "Ostrale 4"}, std::pair{"QZ 1-00.txt", "Reri Vaporix"}}) {
        SCOPED_TRACE(name);
        ExpectRefused(name, updatetest::SmallImage(), "File Error",
                      "The file \"" + std::string(name) + "\" holds " + kind + " firmware,\nwhich the " + caption +
                          " does not update.\n\nPlease choose a new firmware file to open.",
                      std::string("it holds ") + kind + " firmware");
    }
    ExpectRefused("Release.txt", SensorImage(), "File Name Error",
                  "The " + caption +
                      " could not detirmine the instrument type\nfrom the file name \"Release.txt\".\n\n"
                      "Please edit the file name and try again.",
                  "its name names no digital sensor");

    rig.dialogs.shown.clear();
    rig.dialogs.beeps.clear();
    rig.OpenFirmware("8RB 2-60.txt", updatetest::SmallImage());
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.state.LoaderHost->imageKind, KIND_DIGITAL_SENSOR);
    EXPECT_EQ(rig.state.ImageVersion, 260);
    labels[LabelId::UserText2] = "8RB 2.60";
    EXPECT_EQ(rig.view.labels, labels);
    EXPECT_EQ(rig.view.labels[LabelId::CommLabel], "Connect to QCD and Digital Sensor with Comm Port");
    EXPECT_EQ(rig.view.labels[LabelId::Connect], "Connect QCD to computer comm port.");
    EXPECT_EQ(rig.state.InstrumentName, "TWH-6 Sensor");
    EXPECT_EQ(rig.state.SettingsFile, settings);
    EXPECT_EQ(rig.state.SettingsFile, rig.home.DataFolder() + "/TWH-6 Sensor.settings.txt");
    EXPECT_EQ(rig.dialogs.beeps, (std::vector<uint32_t>{BEEP_ASTERISK}));
}

struct BadFile {
    const char* what;
    const char* name;
    const char* text;  // nullptr: the file is not there
    std::string expected;
    const char* logged;  // the one error-level line naming the file holds it
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }

class RefusedFile : public FirmwareFile, public ::testing::WithParamInterface<BadFile> {};

// A file that cannot be taken leaves the held image, the labels and the
// names as they were; the default log names the file and why, once.
TEST_P(RefusedFile, KeepsTheHeldImage) {
    const BadFile& c = GetParam();
    rig.OpenFirmware("KSA 1-03.txt", updatetest::SmallImage());
    const Held before = HeldImage(rig);
    const auto labels = rig.view.labels;
    const float scale = rig.state.UploadScale;
    rig.dialogs.beeps.clear();

    rig.dialogs.ExpectDialog("File Error");
    const std::vector<std::string> logged = ErrorLinesNaming(rig, rig.FileIn(c.name), [&] {
        if (c.text) {
            rig.OpenFirmware(c.name, c.text);
        } else {
            rig.files.opens.push_back(rig.FileIn(c.name));
            rig.controller->OnMenu(MenuId::OpenFirmwareFile);
        }
    });
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text, c.expected);
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_ERROR);
    const Held after = HeldImage(rig);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.length, before.length);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(rig.view.labels, labels);
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale KSA");
    EXPECT_EQ(rig.state.UploadScale, scale);
    EXPECT_EQ(rig.dialogs.beeps, (std::vector<uint32_t>{BEEP_HAND}));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile,
                         ::testing::Values(BadFile{"not TI-TXT", "OS4 2-05.txt", "hello\n",
                                                   "The file \"OS4 2-05.txt\" is not a valid firmware file.\n"
                                                   "Please choose a new firmware file to open.",
                                                   "refused: does not begin with \"@\""},
                                           BadFile{"vectors only", "OS4 2-05.txt", "@FFE0\n00 24 00 24\nq\n",
                                                   "The file \"OS4 2-05.txt\" is not a valid firmware file.\n"
                                                   "Please choose a new firmware file to open.",
                                                   "refused: no reset vector at 0xFFFE"},
                                           // One byte turned into "Z9": every later byte would move by half a byte.
                                           BadFile{"a damaged data line", "OS4 2-05.txt",
                                                   "@2400\n01 02 03 04\n05 Z9 07 08\n@FFFE\n00 24\nq\n",
                                                   "The file \"OS4 2-05.txt\" is not a valid firmware file.\n"
                                                   "Please choose a new firmware file to open.",
                                                   "refused: damaged section data: character 'Z' on line 3"},
                                           BadFile{
                                               "missing", "OS4 9-99.txt", nullptr,
                                               "The Ostrale 4 Firmware Updater could not opening \"OS4 9-99.txt\".\n"
                                               "Please try again.\nError -2",
                                               "BSLLoadTIFile got error 2 trying to open datafile"}));

TEST_F(FirmwareFile, NothingIsOpenedWhileARunIsArmedOrRunning) {
    const Held before = HeldImage(rig);
    rig.controller->btnStartClick();  // armed: the timer has not fired yet
    EXPECT_FALSE(rig.view.menuEnabled[MenuId::OpenFirmwareFile]);
    rig.controller->OnMenu(MenuId::OpenFirmwareFile);
    rig.timers.SetEnabled(TimerId::Start, false);
    rig.state.UpdateRunning = 1;  // running
    rig.controller->OnMenu(MenuId::OpenFirmwareFile);
    EXPECT_TRUE(rig.files.openSpecs.empty());
    EXPECT_EQ(HeldImage(rig).length, before.length);

    // A run that starts while the file dialog is open does not get the file.
    rig.state.UpdateRunning = 0;
    rig.files.opens.push_back(rig.FileIn("KSA 1-03.txt"));
    std::ofstream(rig.FileIn("KSA 1-03.txt"), std::ios::binary) << updatetest::SmallImage();
    struct Arming : FileDialogs {
        FileDialogs* inner;
        AppState* state;
        bool OpenFile(const FileDialogSpec& s, std::string* p) override {
            state->UpdateRunning = 1;
            return inner->OpenFile(s, p);
        }
        bool SaveFile(const FileDialogSpec& s, std::string* p) override { return inner->SaveFile(s, p); }
    } arming;
    arming.inner = &rig.files;
    arming.state = &rig.state;
    FirmwareFiles files(rig.state, rig.view, rig.dialogs, arming, *rig.controller);
    const std::vector<std::string> logged =
        ErrorLinesNaming(rig, rig.FileIn("KSA 1-03.txt"), [&] { files.OpenFirmwareFile(); });
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("OpenFirmwareFile refused the firmware file " + rig.FileIn("KSA 1-03.txt") +
                             ": an update is on its way"),
              std::string::npos)
        << logged[0];
    EXPECT_EQ(HeldImage(rig).kind, before.kind);
    EXPECT_EQ(rig.state.InstrumentName, "Ostrale 4");
    EXPECT_TRUE(rig.dialogs.shown.empty());
    rig.state.UpdateRunning = 0;
}

TEST_F(FirmwareFile, CancelChangesNothing) {
    const auto labels = rig.view.labels;
    rig.files.opens.push_back("");
    rig.controller->OnMenu(MenuId::OpenFirmwareFile);
    rig.files.saves.push_back("");
    rig.controller->OnMenu(MenuId::DumpFirmwareImage);
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(rig.view.labels, labels);
    EXPECT_TRUE(rig.dialogs.beeps.empty());
}

TEST(FirmwareFileOptions, WithoutAnOptionTheCommandIsOff) {
    UpdateRig rig;
    rig.Start();
    EXPECT_FALSE(rig.view.menuEnabled[MenuId::OpenFirmwareFile]);
    rig.controller->OnMenu(MenuId::OpenFirmwareFile);
    EXPECT_TRUE(rig.files.openSpecs.empty());
}

// The held image written out reads back as the same image.
TEST_F(FirmwareFile, DumpWritesTheHeldImage) {
    rig.OpenFirmware("KSA 1-03.txt", updatetest::SmallImage());
    const std::string out = rig.FileIn("dump.txt");
    rig.files.saves.push_back(out);
    rig.controller->OnMenu(MenuId::DumpFirmwareImage);
    ASSERT_EQ(rig.files.saveSpecs.size(), 1u);
    EXPECT_EQ(rig.files.saveSpecs[0].title, "Save Firmware Image");
    EXPECT_EQ(rig.files.saveSpecs[0].defaultExt, ".txt");
    EXPECT_TRUE(rig.files.saveSpecs[0].filter.empty());
    EXPECT_TRUE(rig.files.saveSpecs[0].initialDir.empty());
    EXPECT_TRUE(rig.dialogs.shown.empty());
    EXPECT_EQ(DecodeDump(ReadFile(out)), updatetest::DecodeTIText(updatetest::SmallImage()));

    rig.dialogs.ExpectDialog("Error");
    rig.files.saves.push_back(rig.FileIn("no-such-folder/dump.txt"));
    rig.controller->OnMenu(MenuId::DumpFirmwareImage);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text, "Error saving firmware image: -2");
    EXPECT_EQ(rig.dialogs.shown[0].type, DLG_WARNING);
}

}  // namespace
