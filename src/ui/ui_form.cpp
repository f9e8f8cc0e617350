/*
 * Implements UiForm, a window whose central client widget has a fixed size that the layout's size
 * constraint passes on to the window. The window is centred on its first show. Close requests from
 * outside go to onCloseRequest, and Enter and Escape press the focused or default button and the
 * cancel button. The closing_ flag, shared by Close and closeEvent, tells the program's own close
 * apart from an outside one.
 */
#include "ui/ui_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include "ui/ui_controls.h"

UiForm::UiForm(int clientWidth, int clientHeight)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowCloseButtonHint),
      client_(new QWidget(this)) {
    client_->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(client_);
    // SetFixedSize makes the window take the size its contents ask for (client plus menu bar), so
    // it cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QMenu* UiForm::AddMenu(const std::string& caption) { return menuBar()->addMenu(QString::fromStdString(caption)); }

void UiForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

std::string UiForm::Caption() const { return windowTitle().toStdString(); }

void UiForm::SetDefaultButton(UiButton* button) {
    // The old default is cleared first, so at most one button is drawn as the default.
    if (default_) default_->setDefault(false);
    default_ = button;
    if (default_) default_->setDefault(true);
}

void UiForm::Close() {
    closing_ = true;
    // close() returns false when the close event was ignored, and the flag is reset so a later
    // close-box click still reaches onCloseRequest.
    if (!close()) closing_ = false;
}

void UiForm::Repaint() { repaint(); }

void UiForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Later shows, for example after a hide, keep the current position and do not run onShow
    // again.
    if (shown_) return;
    shown_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (onShow) onShow();
}

void UiForm::closeEvent(QCloseEvent* event) {
    // The program's own Close(), or a window with no onCloseRequest handler, closes at once.
    if (closing_ || !onCloseRequest) {
        closing_ = false;
        if (onClose) onClose();
        event->accept();
        return;
    }
    // A close request from outside (close box, Alt+F4) goes to the program,
    // which may answer with Close(). Qt ignores a close() that arrives while
    // this close is being handled, so the answer runs after this event.
    event->ignore();
    QTimer::singleShot(0, this, [this] {
        if (onCloseRequest) onCloseRequest();
    });
}

void UiForm::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad modifier is masked out, so keypad Enter counts as a plain Enter.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
        // A focused UiButton takes precedence over the default button.
        UiButton* target = dynamic_cast<UiButton*>(focusWidget());
        if (!target) target = default_;
        if (target && target->isEnabled() && target->isVisible()) {
            target->click();
            return;
        }
    } else if (key == Qt::Key_Escape && plain) {
        if (cancel_ && cancel_->isEnabled() && cancel_->isVisible()) {
            cancel_->click();
            return;
        }
    }
    // Keys not handled above, and Enter or Escape with no usable button, go to the base class.
    QMainWindow::keyPressEvent(event);
}
