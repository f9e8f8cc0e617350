// A main window of fixed size: a client area of the given size below its menu
// bar, centred on the screen when first shown, with a close box and no
// minimise or maximise box. Controls sit at fixed positions in Client().
#pragma once

#include <QMainWindow>
#include <functional>
#include <string>

class UiButton;
class QMenu;

class UiForm : public QMainWindow {
public:
    UiForm(int clientWidth, int clientHeight);

    QWidget* Client() const { return client_; }
    QMenu* AddMenu(const std::string& caption);
    void SetCaption(const std::string& caption);
    std::string Caption() const;

    // Enter presses the default button (or the focused button), Escape the
    // cancel button, each only while it is enabled.
    void SetDefaultButton(UiButton* button);
    UiButton* DefaultButton() const { return default_; }
    void SetCancelButton(UiButton* button) { cancel_ = button; }

    // Closes the window at once: onClose runs, then the window goes.
    void Close();
    // Paints the window now, not at the next pass of the loop.
    void Repaint();

    std::function<void()> onShow;          // the first show only
    std::function<void()> onCloseRequest;  // the close box or Alt+F4; it may call Close()
    std::function<void()> onClose;         // the window is closing

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* client_;
    UiButton* default_ = nullptr;
    UiButton* cancel_ = nullptr;
    bool shown_ = false;
    bool closing_ = false;
};
