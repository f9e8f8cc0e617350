#include "ui/ui_application.h"

#include <exception>

#include "ui/ui_dialogs.h"

UiApplication::UiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void UiApplication::SetTitle(const std::string& title) { title_ = title; }

int UiApplication::Run() {
    exec();
    return 0;
}

void UiApplication::SetExceptionDisplay(std::function<void(const std::string&)> display) {
    exceptionDisplay_ = std::move(display);
}

void UiApplication::ShowException(const std::string& what) {
    if (exceptionDisplay_) {
        exceptionDisplay_(what);
        return;
    }
    // The program's own message box, so its text can be copied for a report.
    UiShowDialog(nullptr, what, title_, DLG_ERROR);
}

bool UiApplication::notify(QObject* receiver, QEvent* event) {
    // Qt cannot carry an exception through its own frames: catch it here, at
    // the last frame that is ours, show it and leave the loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("Unknown exception");
    }
    exit(0);
    return true;
}

void UiProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::string UiProgramPath() {
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationFilePath().toStdString();
}

namespace {
bool g_waitCursor = false;
}

void UiSetWaitCursor(bool busy) {
    if (busy == g_waitCursor || !qApp) return;
    g_waitCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool UiWaitCursorShown() { return g_waitCursor; }
