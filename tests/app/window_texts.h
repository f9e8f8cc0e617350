// Every text of the window, measured in the window's own font on the
// offscreen platform: each label shows whole every text it can carry, and
// each dialog keeps the lines of its text as the text breaks them. Included
// by one test source of each build, so both builds run it with their own
// start-up; the texts come from where they are defined, and a text function
// that the tables below do not call fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_texts.h"
#include "app/build_target.h"
#include "app/main_controller.h"
#include "app/qt_main_window.h"
#include "app/sensor_build.h"
#include "app/sensor_texts.h"
#include "app/update_texts.h"
#include "app_fixture.h"
#include "instrument/settings/lock.h"
#include "loader/bsl_image_check.h"
#include "protocol/kind_catalogue.h"
#include "sdi12/vorn_sdi12.h"
#include "ui/qt_test_support.h"
#include "ui/ui_dialogs.h"
#include "ui/ui_form.h"
#include "ui/ui_message_dialog.h"

namespace windowtexts {

// Fills a fixed buffer and measures it with strnlen bounded by sizeof-1, so the result stays
// within the buffer and trailing zero bytes are dropped.
inline std::string SensorName(uint8_t code) {
    char name[kSDINameSize] = {};
    SDISensorName(code, name);
    return std::string(name, strnlen(name, sizeof name - 1));
}

// Every name InstrumentName can take in either build: each row of the kind
// table a firmware file can name, and the types of the sensor menu.
inline std::vector<std::string> AllNames() {
    std::vector<std::string> names;
    for (int kind = 1; kind < kKindCount; ++kind) names.push_back(InstrumentKindTable.name[kind]);
    for (uint8_t code : {DEFAULT_SENSOR_TYPE, uint8_t('z'), uint8_t('x'), uint8_t('}'), uint8_t('w')})
        names.push_back(SensorName(code));
    return names;
}

// A text function of the tables below, by the name it is declared with.
struct Text {
    std::string function;
    std::string text;
};
// Stringizes the function, so the record holds exactly the identifier that DeclaredTexts reads
// from the headers; VORN_TEXT(UserText1, n) gives {"UserText1", UserText1(n)}.
#define VORN_TEXT(fn, ...) \
    Text { #fn, fn(__VA_ARGS__) }
// The same for a constant: its own name and its value.
#define VORN_CONSTANT(k) \
    Text { #k, k }

// What each label can show, by label.
inline std::vector<std::pair<LabelId, Text>> LabelTexts() {
    // A label may appear many times, once for each text it can carry; each name adds nine entries.
    std::vector<std::pair<LabelId, Text>> out;
    auto add = [&](LabelId id, Text t) { out.emplace_back(id, std::move(t)); };
    for (const std::string& n : AllNames()) {
        add(LabelId::UserText1, VORN_TEXT(UserText1, n));
        add(LabelId::CommLabel, VORN_TEXT(CommLabelText, n));
        add(LabelId::Connect, VORN_TEXT(ConnectLabelText, n));
        add(LabelId::Connect, VORN_TEXT(DoNotDisconnectText, n));
        add(LabelId::Connect, VORN_TEXT(MayDisconnectText, n));
        add(LabelId::Status, VORN_TEXT(ConnectingStatus, n));
        add(LabelId::Status, VORN_TEXT(SavingSettingsStatus, n));
        add(LabelId::Status, VORN_TEXT(RestartingStatus, n));
        add(LabelId::Status, VORN_TEXT(SensorRestartStatus, n));
    }
    // The sensor build's own names for the port and connect labels.
    add(LabelId::CommLabel, VORN_TEXT(CommLabelText, kSensorPortLabelName));
    add(LabelId::Connect, VORN_TEXT(ConnectLabelText, kSensorConnectLabelName));
    // Durations of one, one, three and five digits, so the widest SuccessStatus text is measured.
    for (unsigned seconds : {0u, 9u, 599u, 99999u}) add(LabelId::Status, VORN_TEXT(SuccessStatus, seconds));
    for (Text status :
         {VORN_CONSTANT(kCheckingBatteryStatus), VORN_CONSTANT(kStartingLoaderStatus),
          VORN_CONSTANT(kErasingFirmwareStatus), VORN_CONSTANT(kUploadingStatus),
          VORN_CONSTANT(kCheckingFirmwareStatus), VORN_CONSTANT(kRestoringSettingsStatus),
          VORN_CONSTANT(kWaitingForFolderStatus), VORN_CONSTANT(kErasingDataStatus),
          VORN_CONSTANT(kSensorBatteryStatus), VORN_CONSTANT(kSensorSavingStatus), VORN_CONSTANT(kSensorLoaderStatus),
          VORN_CONSTANT(kSensorErasingStatus), VORN_CONSTANT(kSensorUploadStatus), VORN_CONSTANT(kSensorCheckingStatus),
          VORN_CONSTANT(kSensorRestoringStatus)})
        add(LabelId::Status, status);
    // Image names: the built-in ones and one a firmware file gives.
    for (const char* image : {"Instrument x.yy", "OS4 2.02", "8RA 2.50", "KSA 10.25"})
        add(LabelId::UserText2, Text{"", image});
    // Empty name for the same reason; this label text is not made by a declared function.
    add(LabelId::NewSN, Text{"", "New Serial Number"});
    return out;
}

// Every dialog text of both builds. Names and captions: the two builds' own
// and the widest name of all.
inline std::vector<Text> DialogTexts(const std::string& caption, const std::string& name) {
    // A long port display, so texts that name the port are measured at their widest.
    const UpdateTextNames n{caption, name, "ttyUSB0 Velquor ZTA (USB Serial Port)"};
    std::vector<Text> out;
    for (StatusCode r : {-5, -2, -20, -120, -25})
        out.push_back(VORN_TEXT(ConnectionErrorText, n, r, 7u, 112u, "TQ4 Pro"));
    out.push_back(VORN_TEXT(ConnectionErrorText, n, -120, 0u, 0u, ""));
    out.push_back(VORN_TEXT(WrongDeviceText, n, "Ostrale Series 3"));
    out.push_back(VORN_TEXT(NewerFirmwareText, n));
    out.push_back(VORN_TEXT(BatteriesTooLowText));
    out.push_back(VORN_TEXT(SettingsErrorNoOptionsText, n));
    out.push_back(VORN_TEXT(SettingsRetrieveText, n));
    // A long temporary-file path, so file names stress the dialog width.
    const std::string file = "/home/technician/.local/share/Velquor/VornBSL/" + name + ".settings.txt.tmp";
    out.push_back(VORN_TEXT(SettingsUnsavedText, caption, name, file, EISDIR));
    out.push_back(VORN_TEXT(SettingsUnsavedText, caption, name, file, 0));
    out.push_back(VORN_TEXT(SettingsUnsavedQuestionText, caption, name, file, ENOSPC));
    out.push_back(
        VORN_TEXT(SettingsNotKeptText, caption, name, "sn, config, tadj, eqn, user, autosec, wtoffset, p1offset"));
    out.push_back(VORN_TEXT(SettingsNotKeptText, caption, name, "passwd, authkey", "passwd, authkey"));
    out.push_back(VORN_TEXT(SettingsNotKeptText, caption, name, "site, passwd, authkey", "passwd, authkey"));
    out.push_back(VORN_TEXT(SettingsDeclinedText, caption, name, 1));
    out.push_back(VORN_TEXT(SettingsDeclinedText, caption, name, 65));
    out.push_back(VORN_TEXT(SettingsKeptText, caption, name, {"OS4-000042ABCDE"}));
    out.push_back(VORN_TEXT(SettingsKeptText, caption, name, {"OS4-000042ABCDE", "50555", "40217"}));
    out.push_back(VORN_TEXT(EarlierSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20"));
    out.push_back(VORN_TEXT(EarlierSettingsText, caption, name, "", "2026-12-16 03:20"));
    out.push_back(VORN_TEXT(EarlierSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20", 65, 66));
    out.push_back(VORN_TEXT(EarlierSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20", 2, 66, true));
    {
        // Few, many and alike cover short lists, long or extreme values, and values that share a
        // long prefix.
        std::vector<SettingDifference> few = {{"config", "8888", "7001"}, {"eqn", "", "", 2, 3}};
        std::vector<SettingDifference> many = {
            {"site", std::string(25, 'W'), std::string(25, 'M')},
            {"host", std::string(63, 'W'), std::string(63, 'M')},
            {"passwd", "", "", -1, -1, true},
            {"ADC15", "255 255 255 255 255 / 255 255 255 255 255", "1 2 3 4 5 / 6 7 8 9 10"},
            {"lat", "-123.45678", "+123.45678"},
            {"cal", "", "", 20, 1},
            {"user", "", "", 100, 99},
            {"timezone", "-2147483648", "2147483647"},
            {"apn", "a", "b"}};
        // Long values of one start, cut around where they part; lists of one
        // count by their first differing entry.
        std::vector<SettingDifference> alike = {
            {"ADC15", "120 121 122 123 124 / 60 61 62 63 70", "120 121 122 123 124 / 60 61 62 63 64"},
            {"host", std::string(60, 'W') + "A", std::string(60, 'W') + "B"},
            {"user", "", "", 100, 100, false, 37, std::string(32, 'N')},
            {"eqn", "", "", 3, 3, false, 1, "Soil water"},
            {"cal", "", "", 20, 20, false, 2, "cal19"}};
        out.push_back(VORN_TEXT(OwnSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20", alike));
        out.push_back(VORN_TEXT(OwnSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20", few));
        out.push_back(VORN_TEXT(OwnSettingsText, caption, name, "OS4-000042ABCDE", "2026-12-16 03:20", many));
        const std::string data = "/home/field-technician/.local/share/Velquor/VornBSL/";
        const std::string usual = data + name + ".settings.txt";
        // Two lock errors, each with the lock entry flagged true.
        for (int error : {EWOULDBLOCK, ELOOP})
            out.push_back(
                VORN_TEXT(SettingsNotRemovedText, caption, name, usual, {{data + ".settings.lock", error, true}}));
        out.push_back(
            VORN_TEXT(SettingsNotRemovedText, caption, name, usual,
                      {{usual, EPERM, false}, {data + name + " SN OS4-000042ABCDE (2).settings.txt", EACCES, false}}));
        const std::string keptAs = data + name + " SN OS4-000042ABCDE (12).settings.txt";
        using Why = SettingsNotWrittenBack;
        out.push_back(VORN_TEXT(SettingsNotWrittenBackText, caption, name, {{"OS4-000042ABCDE", keptAs, Why::Kept}}));
        out.push_back(VORN_TEXT(SettingsNotWrittenBackText, caption, name,
                                {{"OS4-000042ABCDE", keptAs + ".discarded", Why::Discarded}}));
        std::vector<SettingsNotWrittenBack> declined;
        // Twelve declined entries alternate: even i gives "5055"+i (i=0 gives "50550", i=10 gives
        // "505510") and odd i gives an empty string.
        for (int i = 0; i < 12; ++i)
            declined.push_back({i % 2 ? "" : "5055" + std::to_string(i), keptAs, Why::Declined});
        out.push_back(VORN_TEXT(SettingsNotWrittenBackText, caption, name, declined));
    }
    out.push_back(VORN_TEXT(NoLoaderText, n));
    out.push_back(VORN_TEXT(LoaderConnectText, n));
    out.push_back(VORN_TEXT(LoaderStepErrorText, n, -2147483647));
    out.push_back(VORN_TEXT(CorruptFirmwareText, n));
    out.push_back(VORN_TEXT(ResetEquationsErrorText, -21));
    out.push_back(VORN_TEXT(ResetUsersErrorText, -21));
    for (StatusCode s : {-102, -105, -106, -35, -21}) out.push_back(VORN_TEXT(RestoreErrorText, n, s));
    out.push_back(VORN_TEXT(RestoreErrorText, n, -35, "passwd, authkey"));
    for (int declined : {1, 66}) out.push_back(VORN_TEXT(RestoreErrorText, n, -102, "", declined));
    for (StatusCode e : {-65, -21}) out.push_back(VORN_TEXT(DataEraseErrorText, n, e));
    // CalibrationReminder must return true for kinds 7 to 9; only its text is measured, under the
    // reminder's own name.
    for (unsigned kind : {7u, 8u, 9u}) {
        std::string title, text;
        EXPECT_TRUE(CalibrationReminder(kind, &title, &text));
        out.push_back(Text{"CalibrationReminder", text});
    }
    for (StatusCode r : {-100, -60, -2})
        out.push_back(VORN_TEXT(FileErrorText, caption, "OS4 2-02 with a rather long name.txt", r));
    out.push_back(VORN_TEXT(FileNameDefaultedText, caption, "custom firmware.txt", "Ostrale 4"));
    for (const std::string& device : {std::string(InstrumentKindTable.name[KIND_DIGITAL_SENSOR]), name})
        out.push_back(VORN_TEXT(OtherDeviceFileText, caption, "OS4 2-02 with a rather long name.txt", device));
    for (ResetVectorFault fault : {ResetVectorFault::Erased, ResetVectorFault::OddAddress, ResetVectorFault::NoData})
        out.push_back(VORN_TEXT(UnstartableImageText, "OS4 2-02 with a rather long name.txt", name, 0xFFFFu, fault));
    out.push_back(VORN_TEXT(DumpErrorText, -13));
    out.push_back(VORN_TEXT(EraseWarningText, caption, name));
    for (StatusCode status : {ERR_NO_MEMORY, ERR_BUILTIN_IMAGE, ERR_FAILED})
        out.push_back(VORN_TEXT(LaunchErrorText, caption, status));
    out.push_back(VORN_TEXT(QuitWarningText, caption, name));
    for (bool erase : {true, false}) out.push_back(VORN_TEXT(HelpText, caption, name, erase));
    out.push_back(VORN_TEXT(AboutText, caption, "1.11.0.47"));
    // ProgramVersionText is measured inside the About text, under its own name, so the coverage
    // check counts it.
    out.push_back(Text{"ProgramVersionText", AboutText(caption, ProgramVersionText())});
    out.push_back(VORN_TEXT(FileNameErrorText, caption, "custom firmware.txt"));
    for (StatusCode code : {-5, -2, -20, -21})
        out.push_back(VORN_TEXT(SensorConnectionErrorText, code, caption, n.port));
    out.push_back(VORN_TEXT(SensorWrongDeviceText, caption, "Ostrale Series 3"));
    out.push_back(VORN_TEXT(SensorWrongVersionText, "Kolvento", 122, 'A'));
    out.push_back(VORN_TEXT(SensorBatteryText));
    out.push_back(VORN_TEXT(SensorHandOffErrorText, caption));
    out.push_back(VORN_TEXT(SensorSaveErrorText, caption, name));
    out.push_back(VORN_TEXT(SensorRetrieveQuestionText, caption, name));
    out.push_back(VORN_TEXT(SensorNewerFirmwareText, name));
    for (uint8_t claimed : {uint8_t('|'), uint8_t('u'), uint8_t(255)})
        out.push_back(VORN_TEXT(SensorWrongTypeText, SensorName(claimed), name));
    out.push_back(VORN_TEXT(SensorNoLoaderText));
    out.push_back(VORN_TEXT(SensorLoaderConnectText, caption, name));
    out.push_back(VORN_TEXT(SensorLoaderStepErrorText, caption, name, -2147483647));
    out.push_back(VORN_TEXT(SensorCorruptFirmwareText, name));
    out.push_back(VORN_TEXT(SensorUnverifiedFirmwareText, caption, name, -21));
    out.push_back(VORN_TEXT(SensorRestoreErrorText, caption, name, -21));
    out.push_back(VORN_TEXT(SensorRestoreDeclinedText, caption, name, -102));
    out.push_back(VORN_TEXT(SensorEarlierSettingsText, caption, name, 'z', SensorName('y'), "2026-12-16 03:20", 65, 66,
                            '0', SensorName('x')));
    out.push_back(VORN_TEXT(SensorEarlierSettingsText, caption, name, 0, "sensor type not known", "2026-12-16 03:20", 1,
                            1, 0, "sensor type not known"));
    out.push_back(VORN_TEXT(SensorEarlierSettingsText, caption, name, 'z', SensorName('y'), "2026-12-16 03:20", 2, 66,
                            0, "sensor type not known", true));
    out.push_back(VORN_TEXT(SensorTypeWriteErrorText, caption, name, -21));
    const std::string lock = "/home/field-technician/.local/share/VornBSL/.settings.lock";
    // Each lock error, including the custom kLockNotAFile, is tried with restore both off and on.
    for (int error : {EWOULDBLOCK, EISDIR, EACCES, ENOENT, kLockNotAFile})
        for (bool restore : {false, true})
            out.push_back(VORN_TEXT(SettingsLockText, caption, name, lock, error, restore));
    for (int error : {EWOULDBLOCK, ELOOP})
        out.push_back(VORN_TEXT(SensorRestoreLockText, caption, name, lock, error, ERR_SETTINGS_FILE_ACCESS));
    return out;
}

// The size check comes first, so compare is never given a start past the string.
inline bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The text functions and status constants the program's text headers
// declare: "std::string NameText(", "bool NameReminder(", and
// "extern const char* const kNameStatus".
inline std::set<std::string> DeclaredTexts() {
    // Collects the names that every text header declares; the test fails on any name here that no
    // table produced.
    std::set<std::string> out;
    // Climbs from this header to the repository root and down into src/app, so the headers are
    // read from the source tree at run time.
    const std::filesystem::path app =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "src" / "app";
    // Reads letters, digits and underscores from position from, giving the identifier that starts
    // there.
    auto word = [](const std::string& line, size_t from) {
        size_t end = from;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        return line.substr(from, end - from);
    };
    for (const auto& entry : std::filesystem::directory_iterator(app)) {
        if (!EndsWith(entry.path().filename().string(), "_texts.h")) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            for (const std::string& type : {std::string("std::string "), std::string("bool ")}) {
                // A declaration must start at column 0 with the type, and the name must be
                // followed directly by "(": "std::string HelpText(" gives HelpText.
                if (line.rfind(type, 0) != 0) continue;
                const std::string name = word(line, type.size());
                if ((EndsWith(name, "Text") || EndsWith(name, "Status") || EndsWith(name, "Reminder")) &&
                    line.compare(type.size() + name.size(), 1, "(") == 0)
                    out.insert(name);
            }
            // Constants count only if their name ends in Status.
            const std::string constant = "extern const char* const ";
            if (line.rfind(constant, 0) == 0) {
                const std::string name = word(line, constant.size());
                if (EndsWith(name, "Status")) out.insert(name);
            }
        }
    }
    return out;
}

// The real window on the offscreen platform with the controller, fakes for
// the lower objects and a temporary home.
class RealWindowTest : public ::testing::Test {
protected:
    // Makes sure the application object exists before any widget is built.
    void SetUp() override { TestApp(); }
    void TearDown() override {
        // The controller is destroyed before the window, since members are destroyed in reverse
        // order, so the window drops its pointer to it first.
        if (window) window->Attach(nullptr);
    }
    void Open(std::vector<std::string> args = {}, FirmwareFileCommands* files = nullptr) {
        // The window serves as all four of the controller's window interfaces; the controller sees
        // the given arguments and version "1.0.0".
        window = std::make_unique<QtMainWindow>();
        controller = std::make_unique<MainController>(state, *window, *window, *window, *window, objects,
                                                      EnvironmentIn(home, args, "1.0.0"));
        // Optional, so the text tests run without file-command counters.
        if (files) controller->SetFirmwareFileCommands(files);
        window->Attach(controller.get());
        ShowActive(window->Form());
    }

    TempHome home;
    AppState state;
    FakeObjects objects;
    std::unique_ptr<QtMainWindow> window;
    std::unique_ptr<MainController> controller;
};

class WindowTexts : public RealWindowTest {
protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        // One port, so Open leaves the window idle and "-rep" skips the start-up warning.
        objects.listings = {Ports({{"ttyUSB0", "ttyUSB0 Velquor ZTA"}})};
        Open({"-rep"});
    }
};

TEST_F(WindowTexts, EveryTextFitsItsLabel) {
    // The checks below only mean something once the controller has shown the window.
    ASSERT_TRUE(controller->Shown());
    for (const auto& [id, t] : LabelTexts()) {
        window->SetLabel(id, t.text);
        QLabel* label = window->Label(id);
        const QSize hint = label->sizeHint();
        // A wrapping label must fit its narrowest layout in its width and its wrapped height in
        // its height; any other label must fit its size hint whole.
        if (label->wordWrap()) {
            EXPECT_LE(label->minimumSizeHint().width(), label->width()) << t.text;
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << t.text;
        } else {
            EXPECT_LE(hint.width(), label->width()) << "cut: \"" << t.text << "\"";
            EXPECT_LE(hint.height(), label->height()) << t.text;
        }
        // And the label itself lies inside what holds it.
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << t.text;
    }
    // The status label's container must lie inside the form's client area.
    EXPECT_TRUE(window->Form()->Client()->rect().contains(window->Label(LabelId::Status)->parentWidget()->geometry()));
}

// Lines the label's text takes at the width the box gives it.
inline int LaidOutLines(const UiMessageDialog& box) {
    const QLabel* label = box.TextLabel();
    // Uses the narrower of the label's contents and the visible viewport, so lines are counted at
    // the width the reader sees.
    const int width = std::min(label->contentsRect().width(), box.TextArea()->viewport()->width());
    int lines = 0;
    // Each paragraph is split at '\n', so every extra QTextLine is a wrap: three paragraphs with
    // one of them wrapping give 4 lines against an expected 3.
    for (const QString& paragraph : label->text().split('\n')) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

// Shows the box, lets its layout settle, then checks for no wraps, no horizontal scroll, a fit on
// screen, the OK button inside the box and the form's font.
inline void ExpectWholeLines(UiMessageDialog& box, const QRect& screen, const QFont& font, const std::string& what) {
    box.show();
    WaitUntil([&] { return box.isVisible(); }, 500);
    QCoreApplication::processEvents();  // the layout settles
    const QString text = box.Text();
    EXPECT_EQ(LaidOutLines(box), text.count('\n') + 1) << what << ":\n" << text.toStdString();
    EXPECT_LE(box.TextLabel()->sizeHint().width(), box.TextArea()->viewport()->width()) << what;
    EXPECT_EQ(box.TextArea()->horizontalScrollBar()->isVisible(), false) << what;
    EXPECT_LE(box.width(), screen.width()) << what;
    EXPECT_LE(box.height(), screen.height()) << what;
    // The button is on the box, not cut off below it.
    QPushButton* ok = box.OkButton();
    // Maps the button to box coordinates, so a button cut off below the box fails.
    EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size()))) << what;
    EXPECT_EQ(box.TextLabel()->font(), font) << what;
    box.hide();
}

// On the smallest screen the program is made for; a line wider than the
// screen would have to break (the offscreen screen is 800 wide).
TEST_F(WindowTexts, DialogsBreakLinesOnlyWhereTheirTextsDo) {
    // The screen the box is fitted to, not the offscreen one.
    const QRect screen(0, 0, 1024, 768);
    const QFontMetrics fm(window->Form()->font());
    // Starts empty, so the first name wins and each wider one replaces it, measured in the form's
    // font.
    std::string widest;
    for (const std::string& n : AllNames())
        if (fm.horizontalAdvance(QString::fromStdString(n)) > fm.horizontalAdvance(QString::fromStdString(widest)))
            widest = n;
    std::set<std::string> called;
    // Two captions times three names, every dialog text each time, all recorded as called.
    for (const std::string& caption : {WindowCaption("Ostrale 4"), WindowCaption(SensorName(DEFAULT_SENSOR_TYPE))}) {
        for (const std::string& name : {std::string("Ostrale 4"), SensorName(DEFAULT_SENSOR_TYPE), widest}) {
            for (const Text& t : DialogTexts(caption, name)) {
                called.insert(t.function);
                // The title is fixed; only the text's line breaks are under test.
                UiMessageDialog box(window->Form(), t.text, "Settings Retrieve Error", DLG_ERROR, true);
                box.FitTo(screen);
                ExpectWholeLines(box, screen, window->Form()->font(), t.function);
            }
        }
    }
    // Label texts count too, so a function used only on labels is still covered.
    for (const auto& [id, t] : LabelTexts()) called.insert(t.function);
    const std::set<std::string> declared = DeclaredTexts();
    // Guards against a vacuous pass when the headers were not found or read.
    EXPECT_GT(declared.size(), 60u) << "the text headers were not read";
    for (const std::string& function : declared)
        EXPECT_TRUE(called.count(function)) << function << " is declared but no table here shows its text";
}

// The real road: the window's dialog, answered as it opens. The start-up
// warning read "...all measurment" / "data" / " stored in your Ostrale 4."
TEST_F(WindowTexts, TheEraseWarningReadsAsWritten) {
    ModalWatcher watch;
    int lines = -1, expected = 0;
    watch.answer = [&](QWidget* w) {
        // Anything but the program's box is closed, so the watcher cannot hang on it.
        auto* box = qobject_cast<UiMessageDialog*>(w);
        if (!box) {
            ADD_FAILURE() << "not the program's message box";
            w->close();
            return;
        }
        lines = LaidOutLines(*box);
        expected = box->Text().count('\n') + 1;
        box->OkButton()->click();
    };
    // Returns after the watcher clicks OK, so the recorded counts are ready below.
    window->ShowDialog(EraseWarningText(controller->Caption(), state.InstrumentName), kEraseWarningTitle, DLG_WARNING);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, "Data Erase Warning");
    EXPECT_EQ(lines, expected);
    // The warning text has three newlines, so four lines means none of its lines wrapped.
    EXPECT_EQ(expected, 4);
}

// The Help box: whole on a 1024x768 screen; on a smaller one its text
// scrolls and OK stays in view.
TEST_F(WindowTexts, HelpFitsTheScreenWithItsButton) {
    const std::string text = HelpText(controller->Caption(), "Ostrale Series 3", true);
    for (const QRect& screen : {QRect(0, 0, 1024, 768), QRect(0, 0, 800, 480)}) {
        UiMessageDialog box(window->Form(), text, kHelpTitle, DLG_CUSTOM, false);
        box.FitTo(screen);
        ExpectWholeLines(box, screen, window->Form()->font(), "Help");
        box.show();
        WaitUntil([&] { return box.isVisible(); }, 500);
        QCoreApplication::processEvents();
        // The vertical scroll bar shows only on the screen shorter than 768.
        EXPECT_EQ(box.TextArea()->verticalScrollBar()->isVisible(), screen.height() < 768);
        box.hide();
    }
}

}  // namespace windowtexts
