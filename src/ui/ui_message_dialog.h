// The modal message box behind UiShowDialog and UiMessageBox, for the
// places that must see its parts (its tests).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QDialogButtonBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;

// The modal message box behind UiShowDialog and UiMessageBox: an icon, the
// text and OK (and Cancel). The text breaks only where it has its own line
// breaks: the box is as wide as its longest line, and taller texts scroll,
// both within the screen. It takes its owner's font.
class UiMessageDialog : public QDialog {
    Q_OBJECT
public:
    UiMessageDialog(QWidget* owner, const std::string& text, const std::string& title, uint8_t type, bool withCancel);

    QString Text() const;
    QLabel* TextLabel() const { return text_; }
    QScrollArea* TextArea() const { return area_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }  // nullptr without one
    QPushButton* ClickedButton() const { return clicked_; }
    // Enter presses it; OK unless Cancel was made the default.
    QPushButton* DefaultButton() const { return default_; }
    void MakeCancelDefault();
    // The two buttons read Yes and No (a question with Cancel only).
    void MakeYesNo();
    // A third answer after the two (a question with Cancel only); it ends
    // the box as Cancel does, and ClickedButton() tells which was pressed.
    void AddThirdButton(const QString& caption);
    QPushButton* ThirdButton() const { return third_; }  // nullptr without one
    // What Ctrl+C puts on the clipboard, as the platform's message boxes do:
    // the title, a blank line, the text, then the buttons' names.
    QString CopyText() const;

    // Sizes the box for a screen area (its frame included). UiShowDialog and
    // UiMessageBox do it for the owner's screen before the box is shown.
    void FitTo(const QRect& available);

protected:
    // A button's letter presses it, with or without Alt; Ctrl+C copies the box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* text_;
    QScrollArea* area_;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* ok_;
    QPushButton* cancel_ = nullptr;
    QPushButton* third_ = nullptr;
    QPushButton* clicked_ = nullptr;
    QPushButton* default_ = nullptr;
};
