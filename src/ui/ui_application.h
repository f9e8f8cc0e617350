// The application object: title, the message loop, process-messages, the wait
// cursor, the program path, and the display of an exception that escapes.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class UiApplication : public QApplication {
public:
    UiApplication(int& argc, char** argv);

    // The application title ("VornBSL", later "<name> Updater"). Kept apart from
    // Qt's display name, which the window system would append to every caption.
    void SetTitle(const std::string& title);
    const std::string& Title() const { return title_; }

    // Runs the message loop. An exception that escapes an event handler is
    // shown and ends the loop; the result is then 0 as well.
    int Run();

    // Shows an exception's text (a modal error box unless a test replaced it).
    void ShowException(const std::string& what);
    void SetExceptionDisplay(std::function<void(const std::string&)> display);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::string title_;
    std::function<void(const std::string&)> exceptionDisplay_;
};

// Dispatches every pending window message, then returns.
void UiProcessMessages();

// Full path of the running program; empty when it cannot be told.
std::string UiProgramPath();

// The screen cursor: the hourglass while the program is busy, else the default.
void UiSetWaitCursor(bool busy);
bool UiWaitCursorShown();
