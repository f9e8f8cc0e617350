// The Qt layer under the offscreen platform: form keys and close, the drop-down
// event, menu shortcuts (also of a hidden item), timers inside modal loops,
// dialogs, the message pump and the exception display.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <stdexcept>

#include "qt_test_support.h"
#include "serial/vorn_serial.h"
#include "ui/ui_controls.h"
#include "ui/ui_dialogs.h"
#include "ui/ui_form.h"
#include "ui/ui_pump.h"

// Defines the leak sanitizer's suppression list once for this test program, as the macro requires.
VORN_QT_LEAK_SUPPRESSIONS

namespace {

class UiTest : public ::testing::Test {
protected:
    // TestApp builds the one offscreen application on its first call and returns that same
    // application on every later call.
    void SetUp() override { TestApp(); }
};

// A form with a default button Start, a cancel button Close and an edit field, counting each
// button's clicks so a test can tell which button a key reached.
struct TestForm {
    UiForm form{313, 262};
    UiButton* ok = new UiButton(form.Client(), "Start");
    UiButton* cancel = new UiButton(form.Client(), "Close");
    QLineEdit* edit = new QLineEdit(form.Client());
    int oks = 0, cancels = 0;
    TestForm() {
        ok->setGeometry(10, 10, 80, 26);
        cancel->setGeometry(100, 10, 80, 26);
        edit->setGeometry(10, 50, 100, 22);
        ok->onClick = [this] { ++oks; };
        cancel->onClick = [this] { ++cancels; };
        form.SetDefaultButton(ok);
        form.SetCancelButton(cancel);
    }
};

TEST_F(UiTest, FormIsFixedCentredAndHasNoMaximiseBox) {
    TestForm t;
    t.form.AddMenu("&File")->addAction("x");
    int shows = 0;
    t.form.onShow = [&] { ++shows; };
    ShowActive(&t.form);
    // Hiding and showing again must not run onShow a second time, so the count stays at 1.
    t.form.hide();
    t.form.show();
    EXPECT_EQ(shows, 1);
    // The client area keeps the size given to the constructor even with a menu bar added. Equal
    // minimum and maximum sizes make the frame fixed.
    EXPECT_EQ(t.form.Client()->size(), QSize(313, 262));
    EXPECT_EQ(t.form.minimumSize(), t.form.maximumSize());
    EXPECT_FALSE(t.form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(t.form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(t.form.windowFlags() & Qt::WindowCloseButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred within a pixel of the available screen area; only the horizontal centre is checked.
    EXPECT_LE(std::abs(t.form.frameGeometry().center().x() - screen.center().x()), 1);
}

TEST_F(UiTest, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
    TestForm t;
    ShowActive(&t.form);
    t.edit->setFocus();
    // Focus sits in the edit field, so Return has to reach the default button through the form.
    // Return and keypad Enter both carry "\r", as the window system sends them.
    PressKey(&t.form, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(t.oks, 1);
    PressKey(&t.form, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_EQ(t.oks, 2);
    PressKey(&t.form, Qt::Key_Escape);
    EXPECT_EQ(t.cancels, 1);
    // Disabled buttons take no key.
    t.ok->setEnabled(false);
    t.cancel->setEnabled(false);
    // Once both buttons are disabled, neither key may add to the counts.
    PressKey(&t.form, Qt::Key_Return, Qt::NoModifier, "\r");
    PressKey(&t.form, Qt::Key_Escape);
    EXPECT_EQ(t.oks, 2);
    EXPECT_EQ(t.cancels, 1);
    // A new default button takes Enter from then on.
    t.cancel->setEnabled(true);
    t.form.SetDefaultButton(t.cancel);
    t.edit->setFocus();
    PressKey(&t.form, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(t.cancels, 2);
    // Making a new default button also takes the default mark off the old one.
    EXPECT_TRUE(t.cancel->isDefault());
    EXPECT_FALSE(t.ok->isDefault());
}

TEST_F(UiTest, CloseBoxGoesToTheRequestAndCloseRunsOnClose) {
    TestForm t;
    int requests = 0, closes = 0;
    t.form.onCloseRequest = [&] { ++requests; };
    t.form.onClose = [&] { ++closes; };
    ShowActive(&t.form);
    t.form.close();  // as the close box or Alt+F4
    // The request may arrive after close returns, hence the wait. The form stays shown because
    // this request does nothing.
    WaitUntil([&] { return requests == 1; }, 500);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(t.form.isVisible());
    // The request may answer by closing.
    t.form.onCloseRequest = [&] {
        ++requests;
        // Close runs onClose and hides the form, which the close box alone does not do.
        t.form.Close();
    };
    t.form.close();
    WaitUntil([&] { return !t.form.isVisible(); }, 500);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(t.form.isVisible());
}

TEST_F(UiTest, DropDownRunsBeforeTheListOpensAndOnlyUserChoicesReport) {
    UiForm form(313, 262);
    auto* combo = new UiComboBox(form.Client());
    combo->setGeometry(10, 10, 200, 24);
    combo->Add("first");
    // Starts with no selection, so the selection before the popup opens is the program's own
    // choice.
    combo->SetItemIndex(-1);
    std::vector<int> changes;
    bool popupOpenDuringDropDown = true;
    combo->onChange = [&](int i) { changes.push_back(i); };
    combo->onDropDown = [&] {
        // Records whether the list was already visible. The test expects it was not, so the items
        // are replaced before anything is shown.
        popupOpenDuringDropDown = combo->view()->isVisible();
        combo->Clear();
        combo->Add("ttyUSB0");
        combo->Add("ttyUSB1");
        combo->SetItemIndex(1);
    };
    ShowActive(&form);
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->SetItemIndex(0);  // the program's own choice: no change event
    EXPECT_TRUE(changes.empty());
    // showPopup runs onDropDown first, which swaps in two ports and selects index 1.
    combo->showPopup();
    EXPECT_FALSE(popupOpenDuringDropDown);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_EQ(combo->view()->model()->rowCount(), 2);
    EXPECT_EQ(combo->ItemText(1), "ttyUSB1");
    combo->hidePopup();
    // Neither the program's SetItemIndex inside onDropDown nor closing the popup reports a change.
    EXPECT_TRUE(changes.empty());
    // A choice by the user.
    combo->setFocus();
    // Up moves from index 1 to index 0, the one change a user made, so it is the only one
    // reported.
    PressKey(&form, Qt::Key_Up);
    EXPECT_EQ(changes, std::vector<int>{0});
}

// A File menu with four items. Update has Ctrl+F; Dump is hidden, with Ctrl+Alt+D; Open is
// disabled, with Ctrl+O. Verbose is a checked item with no shortcut.
struct MenuForm {
    UiForm form{313, 262};
    QMenu* file = form.AddMenu("&File");
    UiMenuItem update{&form, file, "&Update Firmware", QKeySequence("Ctrl+F")};
    UiMenuItem dump{&form, file, "&Dump Firmware Image...", QKeySequence("Ctrl+Alt+D")};
    UiMenuItem open{&form, file, "&Open Firmware File...", QKeySequence("Ctrl+O")};
    UiMenuItem verbose{&form, file, "&Verbose Error File", {}, true};
    int updates = 0, dumps = 0, opens = 0, verboses = 0;
    MenuForm() {
        update.onClick = [this] { ++updates; };
        dump.onClick = [this] { ++dumps; };
        open.onClick = [this] { ++opens; };
        verbose.onClick = [this] { ++verboses; };
        dump.SetVisible(false);
        open.SetEnabled(false);
    }
};

TEST_F(UiTest, MenuShortcutsFireWhenEnabledAlsoForAHiddenItem) {
    MenuForm m;
    ShowActive(&m.form);
    PressKey(&m.form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(m.updates, 1);
    PressKey(&m.form, Qt::Key_O, Qt::ControlModifier);  // disabled: nothing
    EXPECT_EQ(m.opens, 0);
    PressKey(&m.form, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);  // hidden
    EXPECT_EQ(m.dumps, 1);
    // Hidden and disabled: nothing.
    m.dump.SetEnabled(false);
    PressKey(&m.form, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(m.dumps, 1);
    // Shown again: once per press, not twice and not ambiguous.
    m.dump.SetEnabled(true);
    m.dump.SetVisible(true);
    PressKey(&m.form, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(m.dumps, 2);
    m.open.SetEnabled(true);
    PressKey(&m.form, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m.opens, 1);
    // Disabling Update turns its shortcut off, so the count stays at 1.
    m.update.SetEnabled(false);
    PressKey(&m.form, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(m.updates, 1);
}

TEST_F(UiTest, CheckItemMarkIsSetByTheProgramOnly) {
    MenuForm m;
    // Triggering the check item runs onClick but leaves the mark as it was. A mark set by
    // SetChecked survives the next trigger.
    m.verbose.Action()->trigger();
    EXPECT_EQ(m.verboses, 1);
    EXPECT_FALSE(m.verbose.Checked());
    m.verbose.SetChecked(true);
    m.verbose.Action()->trigger();
    EXPECT_EQ(m.verboses, 2);
    EXPECT_TRUE(m.verbose.Checked());
}

TEST_F(UiTest, OneShotTimerFiresOnceInsideAModalDialog) {
    UiForm form(313, 262);
    ShowActive(&form);
    // A 50 ms timer that the test expects to fire once and then report itself disabled.
    UiTimer timer(50);
    int fired = 0;
    bool inModal = false;
    timer.onTimer = [&] {
        ++fired;
        // Records that a modal loop was running when the timer fired. The dialog closes 100 ms
        // later, so UiShowDialog returns.
        inModal = QApplication::activeModalWidget() != nullptr;
        if (QWidget* modal = QApplication::activeModalWidget())
            QTimer::singleShot(100, modal, [modal] { modal->close(); });
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    UiShowDialog(&form, "text", "Title", DLG_INFORMATION);  // returns when the timer closed it
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(inModal);
    EXPECT_FALSE(timer.Enabled());
    QElapsedTimer t;
    t.start();
    // Waits until more than 120 ms have passed, beyond two more periods, to show the timer does
    // not fire again.
    WaitUntil([&] { return t.elapsed() > 120; });
    EXPECT_EQ(fired, 1);
    // Disabling before it falls due disarms it.
    timer.SetEnabled(true);
    timer.SetEnabled(false);
    WaitUntil([&] { return t.elapsed() > 200; });
    EXPECT_EQ(fired, 1);
}

TEST_F(UiTest, DialogsShowPlainTextAndAnswer) {
    UiForm form(313, 262);
    ShowActive(&form);
    ModalWatcher watch;
    // The watcher has no answer set yet, so it clicks the default button. The text must come back
    // exactly as given, markup included.
    UiShowDialog(&form, "<b>not bold</b>", "Caption", DLG_ERROR);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, "Caption");
    EXPECT_EQ(watch.seen[0].text, "<b>not bold</b>");

    // With no answer set, the watcher clicks the default button, which is OK here.
    EXPECT_EQ(UiMessageBox(&form, "Go on?", "Question", MB_OKCANCEL_EXCLAMATION), ID_OK);
    watch.answer = [](QWidget* w) { qobject_cast<UiMessageDialog*>(w)->CancelButton()->click(); };
    EXPECT_EQ(UiMessageBox(&form, "Go on?", "Question", MB_OKCANCEL_EXCLAMATION), ID_CANCEL);
    // Enter takes the default button: Cancel where the flags ask for it.
    watch.answer = [](QWidget* w) { qobject_cast<UiMessageDialog*>(w)->DefaultButton()->click(); };
    EXPECT_EQ(UiMessageBox(&form, "Lose them?", "Question", MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2), ID_CANCEL);
    EXPECT_EQ(UiMessageBox(&form, "Go on?", "Question", MB_OKCANCEL_EXCLAMATION), ID_OK);
    watch.answer = [](QWidget* w) { w->close(); };  // the close box of a box with one button
    // Closing a box that has only OK answers as OK.
    EXPECT_EQ(UiMessageBox(&form, "Stop", "Don't Quit Now!", MB_OK_EXCLAMATION), ID_OK);
    watch.answer = [](QWidget* w) {
        auto* box = qobject_cast<UiMessageDialog*>(w);
        // These checks run while the box is open: plain text, no Cancel button, OK as default, and
        // kept on top.
        EXPECT_EQ(box->TextLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->CancelButton(), nullptr);
        EXPECT_TRUE(box->OkButton()->isDefault());
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->OkButton()->click();
    };
    UiShowDialog(&form, "x", "y", DLG_WARNING);
}

TEST_F(UiTest, MessageBoxKeysAnswerAsTheirButtons) {
    UiForm form(313, 262);
    ShowActive(&form);
    ModalWatcher watch;
    // One key press per case: the key, the box's flags, the expected answer, and the modifiers and
    // text the window system would send with the key.
    struct Case {
        int key;
        uint32_t flags;
        int answer;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        const char* text = "";
    };
    // A key that answers nothing leaves the box open; Escape then ends it.
    for (const Case& c :
         {Case{Qt::Key_Return, MB_OKCANCEL_EXCLAMATION, ID_OK, {}, "\r"},
          Case{Qt::Key_Return, MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2, ID_CANCEL, {}, "\r"},
          Case{Qt::Key_Escape, MB_OKCANCEL_EXCLAMATION, ID_CANCEL}, Case{Qt::Key_Escape, MB_OK_EXCLAMATION, ID_OK},
          Case{Qt::Key_Return, MB_YESNO_EXCLAMATION, ID_YES, {}, "\r"},
          Case{Qt::Key_Return, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2, ID_NO, {}, "\r"},
          Case{Qt::Key_Escape, MB_YESNO_EXCLAMATION, ID_NO},
          // The buttons' letters, with or without Alt or Shift, whatever the default.
          Case{Qt::Key_Y, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2, ID_YES, {}, "y"},
          Case{Qt::Key_Y, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2, ID_YES, Qt::ShiftModifier, "Y"},
          Case{Qt::Key_Y, MB_YESNO_EXCLAMATION | MB_DEFBUTTON2, ID_YES, Qt::AltModifier, "y"},
          Case{Qt::Key_N, MB_YESNO_EXCLAMATION, ID_NO, {}, "n"},
          Case{Qt::Key_O, MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2, ID_OK, {}, "o"},
          Case{Qt::Key_O, MB_OKCANCEL_EXCLAMATION | MB_DEFBUTTON2, ID_OK, Qt::AltModifier, "o"},
          Case{Qt::Key_C, MB_OKCANCEL_EXCLAMATION, ID_CANCEL, {}, "c"},
          // A third answer: its own letter only; Enter and Escape stay No.
          Case{Qt::Key_D, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2, ID_DISCARD, {}, "d"},
          Case{Qt::Key_D, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2, ID_DISCARD, Qt::AltModifier, "d"},
          Case{Qt::Key_Return, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2, ID_NO, {}, "\r"},
          Case{Qt::Key_Escape, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2, ID_NO},
          Case{Qt::Key_Y, MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2, ID_YES, {}, "y"},
          Case{Qt::Key_O, MB_YESNONOTOALL_EXCLAMATION | MB_DEFBUTTON2, ID_NOTOALL, {}, "o"},
          Case{Qt::Key_N, MB_YESNONOTOALL_EXCLAMATION | MB_DEFBUTTON2, ID_NO, {}, "n"},
          Case{Qt::Key_Return, MB_YESNONOTOALL_EXCLAMATION | MB_DEFBUTTON2, ID_NO, {}, "\r"},
          Case{Qt::Key_D, MB_YESNONOTOALL_EXCLAMATION, ID_NO, {}, "d"},
          Case{Qt::Key_D, MB_YESNO_EXCLAMATION, ID_NO, {}, "d"},
          // Not a button's letter, or with Ctrl: nothing.
          Case{Qt::Key_Y, MB_OKCANCEL_EXCLAMATION, ID_CANCEL, {}, "y"},
          Case{Qt::Key_O, MB_YESNO_EXCLAMATION, ID_NO, {}, "o"},
          Case{Qt::Key_Y, MB_YESNO_EXCLAMATION, ID_NO, Qt::ControlModifier, "\x19"}}) {
        // The answer is replaced each round before the next box opens, so the reference always
        // points at the current case.
        watch.answer = [&c](QWidget* w) {
            // The box is made active so the key goes to it and not to the form behind.
            ShowActive(w);
            PressKey(w, c.key, c.mods, c.text);
            // A mnemonic (Alt) clicks its button after a short animation.
            if (!WaitUntil([w] { return !w->isVisible(); }, 400)) PressKey(w, Qt::Key_Escape);
        };
        // On failure, the key, the modifiers and the flags identify the case.
        EXPECT_EQ(UiMessageBox(&form, "Go on?", "Question", c.flags), c.answer)
            << c.key << " " << c.mods.toInt() << " flags " << c.flags;
    }
}

// Lines break where the text breaks them; only a line wider than the screen
// is broken again, and then within the screen.
// An exception that ends the program is shown in the program's own message
// box, whose text can be copied like any other.
TEST_F(UiTest, ExceptionDisplayIsAMessageBoxThatCopies) {
    // The application title is shared by every test, so it is saved here and restored after the
    // box closes.
    const std::string title = TestApp()->Title();
    TestApp()->SetTitle("Ostrale 4 Updater");
    ModalWatcher watch;
    QString copied;
    watch.answer = [&](QWidget* w) {
        ShowActive(w);
        // Ctrl+C copies the title, a blank line, the text and the button caption, as the expected
        // string shows; "o" then answers OK.
        PressKey(w, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        PressKey(w, Qt::Key_O, Qt::NoModifier, "o");
    };
    TestApp()->ShowException("bad_alloc");
    TestApp()->SetTitle(title);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, "Ostrale 4 Updater");
    EXPECT_EQ(copied.toStdString(), "Ostrale 4 Updater\n\nbad_alloc\nOK\n");
}

TEST_F(UiTest, MessageDialogWrapsOnlyWhatTheScreenCannotHold) {
    UiForm form(313, 262);
    // Twelve lines of 92 characters each (30 + 1 + 30 + 1 + 30), then a last line "end".
    const std::string line(30, 'x');
    std::string text;
    for (int i = 0; i < 12; ++i) text += line + " " + line + " " + line + "\n";
    text += "end";
    UiMessageDialog wide(&form, text, "Wide", DLG_ERROR, false);
    // A 1024 by 768 screen holds every line, so the label does not wrap and the text area is at
    // least as wide as the label wants.
    wide.FitTo(QRect(0, 0, 1024, 768));
    EXPECT_FALSE(wide.TextLabel()->wordWrap());
    EXPECT_GE(wide.TextArea()->width(), wide.TextLabel()->sizeHint().width());

    UiMessageDialog narrow(&form, text, "Narrow", DLG_ERROR, false);
    // A 300 by 200 screen cannot hold the lines. The label wraps, the dialog fits inside the
    // screen, and the vertical scroll bar stays on.
    narrow.FitTo(QRect(0, 0, 300, 200));
    EXPECT_TRUE(narrow.TextLabel()->wordWrap());
    EXPECT_LE(narrow.width(), 300);
    EXPECT_LE(narrow.height(), 200);
    EXPECT_EQ(narrow.TextArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(UiDialogs, BeepsAndFilters) {
    // Each dialog type has its own beep value; the custom type and the unknown type 9 get the
    // warning's value.
    EXPECT_EQ(DialogBeep(DLG_WARNING), 0x30u);
    EXPECT_EQ(DialogBeep(DLG_ERROR), 0x10u);
    EXPECT_EQ(DialogBeep(DLG_INFORMATION), 0x40u);
    EXPECT_EQ(DialogBeep(DLG_CONFIRMATION), 0x20u);
    EXPECT_EQ(DialogBeep(DLG_CUSTOM), 0x30u);
    EXPECT_EQ(DialogBeep(9), 0x30u);
    // Each name|pattern pair becomes its name, and the names are joined with ";;". Text without
    // '|' passes through unchanged.
    EXPECT_EQ(UiQtFilter("Firmware File (*.txt)|*.txt|Any File (*.*)|*.*"), "Firmware File (*.txt);;Any File (*.*)");
    EXPECT_EQ(UiQtFilter(""), "");
    EXPECT_EQ(UiQtFilter("Only (*.a)"), "Only (*.a)");
}

TEST_F(UiTest, FileDialogsTakeTheirSettings) {
    UiForm form(313, 262);
    ShowActive(&form);
    ModalWatcher watch;
    std::string title, filter, suffix;
    int mode = -1;
    // The watcher reads the dialog's settings and then rejects it, so the open call returns false
    // and leaves path as it was.
    watch.answer = [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        title = d->windowTitle().toStdString();
        filter = d->nameFilters().join(";;").toStdString();
        suffix = d->defaultSuffix().toStdString();
        mode = d->fileMode();
        d->reject();
    };
    std::string path = "unchanged";
    UiFileDialogOptions o{"Please select a firmware file", "Firmware File (*.txt)|*.txt|Any File (*.*)|*.*", ".txt",
                          "/tmp", true};
    EXPECT_FALSE(UiOpenFileDialog(&form, o, &path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(title, "Please select a firmware file");
    EXPECT_EQ(filter, "Firmware File (*.txt);;Any File (*.*)");
    // The default suffix loses its leading dot.
    EXPECT_EQ(suffix, "txt");
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_FALSE(UiSaveFileDialog(&form, {"Save Firmware Image", "", ".txt", "", false}, &path));
    EXPECT_EQ(title, "Save Firmware Image");
}

TEST_F(UiTest, LongPausesKeepTheWindowResponsive) {
    // With the pump installed, a 169 ms delay still only sleeps, while a 200 ms delay dispatches
    // events. Once the pump is removed, 200 ms dispatches nothing.
    ASSERT_TRUE(UiInstallMessagePump());
    int fired = 0;
    QTimer::singleShot(30, [&] { ++fired; });
    VSDelay(169);  // a plain sleep: nothing dispatched
    EXPECT_EQ(fired, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(30, [&] { ++fired; });
    VSDelay(200);  // dispatches while it waits, and still waits the whole time
    EXPECT_EQ(fired, 2);
    EXPECT_GE(t.elapsed(), 195);
    UiRemoveMessagePump();
    QTimer::singleShot(30, [&] { ++fired; });
    VSDelay(200);
    EXPECT_EQ(fired, 2);
    // Fires the pending timer now, so its lambda, which holds a reference to fired, does not run
    // after the test returns.
    QCoreApplication::processEvents();
}

TEST_F(UiTest, ProgressBarStaysInItsRange) {
    // Position 2 after one step of 2. A step past the top clamps to 100, and a negative position
    // clamps to 0.
    UiProgressBar bar(nullptr);
    bar.SetStep(2);
    bar.StepIt();
    EXPECT_EQ(bar.Position(), 2);
    bar.StepBy(200);
    EXPECT_EQ(bar.Position(), 100);
    bar.SetPosition(-4);
    EXPECT_EQ(bar.Position(), 0);
}

TEST_F(UiTest, AnEscapedExceptionIsShownAndEndsTheLoop) {
    UiApplication* app = TestApp();
    std::vector<std::string> shown;
    app->SetExceptionDisplay([&](const std::string& what) { shown.push_back(what); });
    // Throws inside the event loop. Run must catch the exception, hand its text to the display and
    // return 0.
    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    QTimer guard;
    guard.setSingleShot(true);
    // If the exception did not end the loop, the guard exits with 5 after two seconds, and the
    // check on Run's result fails.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(5); });
    guard.start(2000);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"boom"});
    // Removes the test's display so it does not outlive the vector it writes to.
    app->SetExceptionDisplay(nullptr);
    app->SetTitle("VornBSL");
    EXPECT_EQ(app->Title(), "VornBSL");
}

TEST_F(UiTest, WaitCursor) {
    UiSetWaitCursor(true);
    // A second call before clearing must not stack, because a single clear leaves no override
    // cursor.
    UiSetWaitCursor(true);
    EXPECT_TRUE(UiWaitCursorShown());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    UiSetWaitCursor(false);
    EXPECT_FALSE(UiWaitCursorShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
