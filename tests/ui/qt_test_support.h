// The Qt side of the tests: one offscreen application per process, keys sent
// through the window system (so shortcuts and default buttons see them as a
// user's), and a watcher that answers modal dialogs as they open.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/ui_application.h"
#include "ui/ui_dialogs.h"
#include "ui/ui_message_dialog.h"

// Qt's own entry for synthetic key input into a window (what its test library
// uses): the event takes the window system's road, shortcuts included.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods, const QString& text,
                                    bool autorep, ushort count);

struct OffscreenPlatform {
    OffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};

inline UiApplication* TestApp() {
    static OffscreenPlatform platform;
    static int argc = 1;
    static char name[] = "vorn_gui_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's own statics go before ours, and a
    // QApplication that outlives them crashes in its destructor.
    static UiApplication* app = new UiApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    return app;
}

inline bool WaitUntil(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void ShowActive(QWidget* w) {
    w->show();
    w->activateWindow();
    w->raise();
    WaitUntil([w] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 1000);
}

// Press and release a key as the window system delivers it.
inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWindow* win = w->window()->windowHandle();
    qt_handleKeyEvent(win, QEvent::KeyPress, key, mods, text, false, 1);
    qt_handleKeyEvent(win, QEvent::KeyRelease, key, mods, text, false, 1);
    QCoreApplication::processEvents();
}

// Answers each modal dialog that opens: records its title and text, then
// runs the answer (default: accept it) after `delayMs`.
class ModalWatcher {
public:
    struct Seen {
        std::string title;
        std::string text;
        int openDialogs;  // dialogs open at that moment, this one included
    };
    explicit ModalWatcher(int delayMs = 0) : delay_(delayMs) {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Check(); });
        poll_.start();
    }
    std::function<void(QWidget*)> answer;  // called for each new dialog
    std::vector<Seen> seen;

private:
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("vornSeen").toBool()) return;
        modal->setProperty("vornSeen", true);
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) open += (w->isVisible() && w->isModal()) ? 1 : 0;
        Seen s{modal->windowTitle().toStdString(), {}, open};
        if (auto* box = qobject_cast<UiMessageDialog*>(modal)) s.text = box->Text().toStdString();
        seen.push_back(s);
        QTimer::singleShot(delay_, modal, [this, modal] {
            if (answer)
                answer(modal);
            else if (auto* box = qobject_cast<UiMessageDialog*>(modal))
                box->DefaultButton()->click();
            else
                modal->close();
        });
    }

    QTimer poll_;
    int delay_;
};

// fontconfig keeps a cache it never frees; that is not ours to find. Include
// VORN_QT_LEAK_SUPPRESSIONS in exactly one source of each test program.
#define VORN_QT_LEAK_SUPPRESSIONS                                                                       \
    extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() { \
        return "leak:libfontconfig.so\n";                                                               \
    }
