// The real window under the offscreen platform, driven by keys and the mouse
// path of the window system: menus and shortcuts, Enter and Escape, the
// drop-down, the close box and timers that fall due inside a modal dialog.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "app/qt_main_window.h"
#include "app_fixture.h"
#include "ui/qt_test_support.h"
#include "ui/ui_controls.h"
#include "ui/ui_form.h"
#include "window_texts.h"

VORN_QT_LEAK_SUPPRESSIONS

namespace {

// Two fake ports that differ in device name and display text; the tests compare the drop-down's
// currentText against the display member, and the saved preferences against the device name.
const Port kA{"ttyUSB0", "ttyUSB0 Velquor ZTA"};
const Port kB{"ttyUSB1", "ttyUSB1 USB Serial Port"};

// Counts each call to the file commands, so a test can tell whether a shortcut reached the
// controller through a disabled or hidden menu item.
struct Files : FirmwareFileCommands {
    int opens = 0, dumps = 0;
    void OpenFirmwareFile() override { ++opens; }
    void DumpFirmwareImage() override { ++dumps; }
};

class WindowTest : public windowtexts::RealWindowTest {
protected:
    // Hands the counters to the controller, so Open Firmware File and Dump Firmware Image only
    // count instead of opening anything.
    void Open(std::vector<std::string> args = {}) { RealWindowTest::Open(std::move(args), &files); }
    UiForm* Form() { return window->Form(); }
    // Waits for at least ms by polling an elapsed timer through WaitUntil; the timeout of ms+1000
    // leaves headroom, so the elapsed check, not the timeout, ends the wait.
    void Wait(int ms) {
        QElapsedTimer t;
        t.start();
        WaitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
    }

    Files files;
};

TEST_F(WindowTest, StartUpShowsTheWindowAsDesigned) {
    // Each listing answers one read of the port list in turn; with one listing the start-up read
    // sees both ports.
    objects.listings = {Ports({kA, kB})};
    // The preference names the second port, so the selection lands on row 1 rather than the
    // default first row.
    home.WritePrefs("CommPort=ttyUSB1\n");
    ModalWatcher watch;
    Open({"-rep"});
    EXPECT_EQ(Form()->Caption(), "Ostrale 4 Firmware Updater");
    EXPECT_EQ(window->ApplicationTitleText(), "Ostrale 4 Updater");
    EXPECT_EQ(TestApp()->Title(), "Ostrale 4 Updater");
    EXPECT_EQ(Form()->Client()->size(), QSize(392, 262));
    EXPECT_EQ(window->PortList()->count(), 2);
    EXPECT_EQ(window->PortList()->currentText().toStdString(), kB.display);
    EXPECT_EQ(window->Label(LabelId::UserText2)->text().toStdString(), "OS4 2.02");
    EXPECT_FALSE(window->Label(LabelId::Status)->isVisible());
    EXPECT_FALSE(window->SerialEdit()->isVisible());
    EXPECT_EQ(window->SerialEdit()->maxLength(), 15);
    EXPECT_TRUE(window->Button(ButtonId::Start)->isDefault());
    EXPECT_EQ(window->Menu(MenuId::About)->Caption(), "About Ostrale 4 Firmware Updater");

    // The menus, their order and their keys.
    const QList<QAction*> bar = Form()->menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&Settings");
    EXPECT_EQ(bar[2]->text(), "&Help");
    // Builds one "text|shortcut" entry per action and "-" per separator, so the joined string
    // checks the order, labels and keys at once; the Dump entry's action lists no shortcut, yet
    // the next lines show the item is hidden and still owns Ctrl+Alt+D.
    QStringList file;
    for (QAction* a : bar[0]->menu()->actions())
        file << (a->isSeparator() ? "-" : a->text() + "|" + a->shortcut().toString());
    EXPECT_EQ(file.join(" ").toStdString(),
              "&Open Firmware File...|Ctrl+O &Update Firmware|Ctrl+F &Dump Firmware Image...| - &Exit|Ctrl+Q");
    EXPECT_FALSE(window->Menu(MenuId::DumpFirmwareImage)->Visible());
    EXPECT_EQ(window->Menu(MenuId::DumpFirmwareImage)->Shortcut(), QKeySequence("Ctrl+Alt+D"));
    EXPECT_EQ(window->Menu(MenuId::Help)->Shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_FALSE(window->Menu(MenuId::SensorHeading)->Enabled());
    // Gives any start-up dialog time to open; with "-rep" none should have opened.
    Wait(600);
    EXPECT_TRUE(watch.seen.empty());  // "-rep": no erase warning
}

TEST_F(WindowTest, ShortcutsFollowTheItemsState) {
    objects.listings = {Ports({kA})};
    ModalWatcher watch;
    Open();                                                                // no options: Open Firmware File is disabled
    // The watcher records every modal dialog; without "-rep" exactly one appears at start-up.
    ASSERT_TRUE(WaitUntil([&] { return watch.seen.size() == 1; }, 2000));  // the erase warning
    EXPECT_EQ(watch.seen[0].title, "Data Erase Warning");
    // Focus must return to the form once the warning has closed, otherwise the key presses below
    // would go to the dialog.
    WaitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    ShowActive(Form());

    // Open Firmware File is disabled without options, so its shortcut must not reach the counter.
    PressKey(Form(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(files.opens, 0);
    // Dump is hidden but its shortcut still fires once.
    PressKey(Form(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(files.dumps, 1);

    PressKey(Form(), Qt::Key_F1);
    ASSERT_TRUE(WaitUntil([&] { return watch.seen.size() == 2; }));
    EXPECT_EQ(watch.seen[1].title, "Help");
    WaitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    ShowActive(Form());

    // Arming the Start timer also disables Start, Close and the menu item until the run ends.
    PressKey(Form(), Qt::Key_F, Qt::ControlModifier);  // Update Firmware
    EXPECT_TRUE(window->Enabled(TimerId::Start));
    EXPECT_FALSE(window->Button(ButtonId::Start)->isEnabled());
    EXPECT_FALSE(window->Button(ButtonId::Close)->isEnabled());
    EXPECT_FALSE(window->Menu(MenuId::UpdateFirmware)->Enabled());
    PressKey(Form(), Qt::Key_F, Qt::ControlModifier);  // disabled now: the same run stays armed
    // With no workflow set the run ends by itself, which re-enables Close and the menu item.
    ASSERT_TRUE(WaitUntil([&] { return window->Button(ButtonId::Close)->isEnabled(); }));
    EXPECT_TRUE(window->Menu(MenuId::UpdateFirmware)->Enabled());
    // Only the warning and Help opened dialogs; the second Ctrl+F and the run added none.
    EXPECT_EQ(watch.seen.size(), 2u);
}

// Update Firmware is Start's menu form: with no port neither is offered,
// and Ctrl+F then arms nothing (it used to start a run that could only end
// in "Comm Port "" isn't available.").
TEST_F(WindowTest, UpdateFirmwareFollowsStart) {
    // The three listings are read at open, at the first popup and at the second popup: no port,
    // then one, then none again.
    objects.listings = {Ports({}), Ports({kA}), Ports({})};
    Open({"-rep"});
    EXPECT_FALSE(window->Button(ButtonId::Start)->isEnabled());
    EXPECT_FALSE(window->Menu(MenuId::UpdateFirmware)->Enabled());
    PressKey(Form(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(window->Enabled(TimerId::Start));
    EXPECT_TRUE(window->Button(ButtonId::Close)->isEnabled());

    // Opening the popup reads the next listing, which is how plugging an adapter in is simulated.
    window->PortList()->showPopup();  // the adapter is plugged in
    window->PortList()->hidePopup();
    EXPECT_TRUE(window->Button(ButtonId::Start)->isEnabled());
    EXPECT_TRUE(window->Menu(MenuId::UpdateFirmware)->Enabled());
    window->PortList()->showPopup();  // and gone again
    window->PortList()->hidePopup();
    EXPECT_FALSE(window->Button(ButtonId::Start)->isEnabled());
    EXPECT_FALSE(window->Menu(MenuId::UpdateFirmware)->Enabled());
    PressKey(Form(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(window->Enabled(TimerId::Start));
}

TEST_F(WindowTest, EnterStartsThenClosesAndEscapeCloses) {
    objects.listings = {Ports({kA})};
    Open({"-rep"});
    // The key carries "\r" as its text, as a real Enter press does.
    PressKey(Form(), Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(window->Enabled(TimerId::Start));
    // Without a workflow the run ends at once; Close is the default button then.
    ASSERT_TRUE(WaitUntil([&] { return window->Button(ButtonId::Close)->isEnabled(); }));
    EXPECT_TRUE(window->Button(ButtonId::Close)->isDefault());
    EXPECT_TRUE(window->Button(ButtonId::Start)->isEnabled());
    // Focus on the form lets Enter reach the default button, which is now Close.
    Form()->setFocus();
    PressKey(Form(), Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(Form()->isVisible());
    // Closing writes the preferences: the chosen device name and both flags as 0.
    EXPECT_EQ(ReadFile(home.PrefsFile()), "CommPort=ttyUSB0\nFindAllComms=0\nVerboseLog=0\n");
}

// Escape acts as Close: the window hides and the preferences file appears.
TEST_F(WindowTest, EscapePressesClose) {
    objects.listings = {Ports({kA})};
    Open({"-rep"});
    PressKey(Form(), Qt::Key_Escape);
    EXPECT_FALSE(Form()->isVisible());
    EXPECT_TRUE(FileExists(home.PrefsFile()));
}

TEST_F(WindowTest, DropDownListsBeforeTheListOpens) {
    // Open sees only kB; the popup reads a second listing with kA ahead of kB.
    objects.listings = {Ports({kB}), Ports({kA, kB})};
    home.WritePrefs("CommPort=ttyUSB1\n");
    Open({"-rep"});
    ASSERT_EQ(window->PortList()->count(), 1);
    window->PortList()->showPopup();
    EXPECT_TRUE(window->PortList()->view()->isVisible());
    EXPECT_EQ(window->PortList()->view()->model()->rowCount(), 2);
    // One probe record per listing read: the one at open and the one at popup.
    EXPECT_EQ(objects.probeFlags.size(), 2u);
    // The chosen port stays shown where it moved.
    EXPECT_EQ(window->PortList()->currentText().toStdString(), kB.display);
    // The state keeps the chosen device although its row moved from 0 to 1.
    EXPECT_EQ(state.CommPort, "ttyUSB1");
    window->PortList()->hidePopup();
}

TEST_F(WindowTest, CloseBoxGoesToTheQuitConfirmation) {
    objects.listings = {Ports({kA})};
    Open({"-rep"});
    ModalWatcher watch;
    // Set directly, so the close box meets a run in progress without starting one.
    state.UpdateRunning = 1;
    Form()->close();
    ASSERT_TRUE(WaitUntil([&] { return watch.seen.size() == 1; }));
    EXPECT_EQ(watch.seen[0].title, "Don't Quit Now!");
    WaitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    // A short pause so that any deferred close would already have hidden the form.
    Wait(20);
    EXPECT_TRUE(Form()->isVisible());
    // The window stayed open, so no preferences were written.
    EXPECT_FALSE(FileExists(home.PrefsFile()));
    // Idle, the close box closes at once.
    state.UpdateRunning = 0;
    Form()->close();
    ASSERT_TRUE(WaitUntil([&] { return !Form()->isVisible(); }));
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(FileExists(home.PrefsFile()));
}

TEST_F(WindowTest, EraseWarningFallsDueInsideTheOpenLaunchError) {
    objects.listings = {Ports({kA})};
    // Makes the lower objects report a built-in image error at start-up, which produces the launch
    // error dialog.
    objects.status = ERR_BUILTIN_IMAGE;
    // Keeping each dialog open 700 ms lets the erase warning's timer fall due while the launch
    // error is still showing.
    ModalWatcher watch(700);  // each dialog stays open 700 ms
    Open();
    EXPECT_FALSE(window->Button(ButtonId::Start)->isEnabled());
    // Start is disabled after the launch error, so Enter arms no run.
    PressKey(Form(), Qt::Key_Return, Qt::NoModifier, "\r");  // Enter in the first 100 ms
    EXPECT_FALSE(window->Enabled(TimerId::Start));
    // After both dialogs are answered the window closes by itself.
    ASSERT_TRUE(WaitUntil([&] { return !Form()->isVisible(); }, 3000));
    ASSERT_EQ(watch.seen.size(), 2u);
    EXPECT_EQ(watch.seen[0].title, "Application Launch Error");
    EXPECT_EQ(watch.seen[1].title, "Data Erase Warning");
    EXPECT_EQ(watch.seen[1].openDialogs, 2);  // on top of the open error report
    // The log records the launch failure together with its status code.
    EXPECT_NE(ReadFile(home.LogFile()).find("VornBSL frmMain: HostBSL class got an constructor error (-101)"),
              std::string::npos);
    EXPECT_TRUE(FileExists(home.PrefsFile()));
}

// A run's questions as the workflow asks them, through the window's own
// message boxes: each button answers its letter without Alt.
TEST_F(WindowTest, QuestionsAnswerTheirButtonsLetters) {
    objects.listings = {Ports({kA})};
    Open({"-rep"});
    // Stands in for the controller's run: each MessageBox blocks until the watcher answers it, and
    // RestoreControlsAfterRun ends the run so that Start and Close come back.
    struct Asks : UpdateRun {
        QtMainWindow* window = nullptr;
        MainController* controller = nullptr;
        std::vector<int> answers;
        void Run() override {
            // MB_DEFBUTTON2 makes No the default, so a Y answering Yes shows that letters work
            // whatever the default is.
            answers.push_back(window->MessageBox("Load it?", "Newer Firmware", MB_YESNO_EXCLAMATION | MB_DEFBUTTON2));
            answers.push_back(window->MessageBox("Load it?", "Newer Firmware", MB_YESNO_EXCLAMATION));
            answers.push_back(window->MessageBox("Go on?", "Settings", MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2));
            answers.push_back(window->MessageBox("Go on?", "Settings", MB_OKCANCEL_EXCLAMATION));
            controller->RestoreControlsAfterRun();
        }
    } run;
    run.window = window.get();
    run.controller = controller.get();
    controller->SetUpdateRun(&run);
    // Indexed by dialog order: the watcher records each dialog before it calls answer, so
    // seen.size()-1 is the open dialog's index, e.g. 0 presses Y and 3 presses C.
    const std::vector<std::pair<int, QString>> keys = {
        {Qt::Key_Y, "y"}, {Qt::Key_N, "n"}, {Qt::Key_O, "o"}, {Qt::Key_C, "c"}};
    ModalWatcher watch;
    watch.answer = [&](QWidget* w) {
        const auto& [key, text] = keys[watch.seen.size() - 1];
        ShowActive(w);
        PressKey(w, key, Qt::NoModifier, text);
    };
    PressKey(Form(), Qt::Key_F, Qt::ControlModifier);  // Update Firmware
    ASSERT_TRUE(WaitUntil([&] { return run.answers.size() == 4; }, 4000));
    EXPECT_EQ(run.answers, (std::vector<int>{ID_YES, ID_NO, ID_OK, ID_CANCEL}));
}

// Ctrl+C in any of the window's dialogs copies it as plain text, for a
// report: the title, a blank line, the text and the buttons' names.
TEST_F(WindowTest, CtrlCCopiesADialogsTitleTextAndButtons) {
    objects.listings = {Ports({kA})};
    Open({"-rep"});
    // Clearing first means stale clipboard text cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();
    std::vector<QString> copied;
    ModalWatcher watch;
    // Copies, checks the box is still open, then Escape closes it; the results show Escape answers
    // No or Cancel.
    watch.answer = [&](QWidget* w) {
        ShowActive(w);
        PressKey(w, Qt::Key_C, Qt::ControlModifier);
        copied.push_back(QGuiApplication::clipboard()->text());
        EXPECT_TRUE(w->isVisible());  // copying answers nothing
        PressKey(w, Qt::Key_Escape);
    };
    PressKey(Form(), Qt::Key_F1);  // Help: one OK button
    ASSERT_TRUE(WaitUntil([&] { return copied.size() == 1; }));
    WaitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    ShowActive(Form());
    ASSERT_EQ(watch.seen.size(), 1u);
    // The copy is the title, a blank line, the text, then the buttons' names, ending in a newline.
    EXPECT_EQ(copied[0].toStdString(), "Help\n\n" + watch.seen[0].text + "\nOK\n");
    EXPECT_EQ(copied[0].toStdString().rfind("Help\n\nThe Ostrale 4 Firmware Updater replaces", 0), 0u);

    // Called directly, the watcher answers inside the call, and Escape yields ID_NO.
    EXPECT_EQ(window->MessageBox("Go on?\nReally?", "Newer Firmware", MB_YESNO_EXCLAMATION), ID_NO);
    ASSERT_EQ(copied.size(), 2u);
    // Several buttons are joined by three spaces.
    EXPECT_EQ(copied[1].toStdString(), "Newer Firmware\n\nGo on?\nReally?\nYes   No\n");
    EXPECT_EQ(window->MessageBox("Lose them?", "Question", MB_OKCANCEL_EXCLAMATION), ID_CANCEL);
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied[2].toStdString(), "Question\n\nLose them?\nOK   Cancel\n");
}

TEST_F(WindowTest, ReplaceSerialNumberShowsTheFocusedBox) {
    objects.listings = {Ports({kA})};
    // "-factory" makes the Replace Serial Number item visible.
    Open({"-factory"});
    ASSERT_TRUE(window->Menu(MenuId::ReplaceSerialNumber)->Visible());
    // Triggering the item checks it, shows the serial edit and its label, and focuses the edit.
    window->Menu(MenuId::ReplaceSerialNumber)->Action()->trigger();
    EXPECT_TRUE(window->Menu(MenuId::ReplaceSerialNumber)->Checked());
    EXPECT_TRUE(window->SerialEdit()->isVisible());
    EXPECT_TRUE(window->Label(LabelId::NewSN)->isVisible());
    EXPECT_TRUE(window->SerialEdit()->hasFocus());
    // Verbose Error File raises the application log to LOG_DETAIL.
    window->Menu(MenuId::VerboseErrorFile)->Action()->trigger();
    EXPECT_TRUE(window->Menu(MenuId::VerboseErrorFile)->Checked());
    EXPECT_EQ(state.AppLog->level, LOG_DETAIL);
}

}  // namespace
