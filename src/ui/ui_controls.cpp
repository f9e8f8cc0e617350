/*
 * Wraps Qt widgets so the program handles them through plain callbacks: onClick, onChange,
 * onDropDown and onTimer. The program's own setters block signals, so the callbacks follow only
 * what the user does. UiMenuItem keeps its key working while its action is hidden by handing the
 * key to a separate window shortcut, which SyncShortcuts switches. UiTimer fires once each time it
 * is enabled.
 */
#include "ui/ui_controls.h"

#include <QMenu>
#include <QSignalBlocker>
#include <algorithm>

UiButton::UiButton(QWidget* parent, const std::string& caption) : QPushButton(QString::fromStdString(caption), parent) {
    // Keeps the button from becoming the dialog's default button when it gets focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick) onClick();
    });
}

UiComboBox::UiComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // activated() comes from the user only; currentIndexChanged() would also
    // follow the program's own SetItemIndex.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (onChange) onChange(index);
    });
}

void UiComboBox::Clear() {
    const QSignalBlocker block(this);
    clear();
}

void UiComboBox::Add(const std::string& text) {
    const QSignalBlocker block(this);
    addItem(QString::fromStdString(text));
    // Adding to an empty list would choose the entry; the program chooses.
    if (count() == 1) setCurrentIndex(-1);
}

void UiComboBox::SetItemIndex(int index) {
    const QSignalBlocker block(this);
    // An index out of range shows no selection.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

std::string UiComboBox::ItemText(int index) const { return itemText(index).toStdString(); }

void UiComboBox::showPopup() {
    // Runs before the list opens, so entries the handler adds show in this popup.
    if (onDropDown) onDropDown();
    QComboBox::showPopup();
}

UiProgressBar::UiProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void UiProgressBar::StepBy(int delta) { SetPosition(value() + delta); }

// Clamped to the range: 95 stepped by 10 gives 100.
void UiProgressBar::SetPosition(int pos) { setValue(std::clamp(pos, minimum(), maximum())); }

UiMenuItem::UiMenuItem(QWidget* window, QMenu* menu, const std::string& caption, const QKeySequence& shortcut,
                       bool checkItem)
    : action_(new QAction(QString::fromStdString(caption), window)), shortcut_(shortcut) {
    action_->setCheckable(checkItem);
    action_->setShortcut(shortcut);
    action_->setShortcutContext(Qt::WindowShortcut);
    // With no menu the action sits on the window, so its shortcut still works.
    if (menu)
        menu->addAction(action_);
    else
        window->addAction(action_);
    QObject::connect(action_, &QAction::triggered, action_, [this](bool checked) {
        // Undo Qt's own toggle: the handler decides the check mark.
        if (action_->isCheckable()) {
            const QSignalBlocker block(action_);
            // Restores the check state from before the trigger, with signals blocked; the handler
            // may then set it through SetChecked.
            action_->setChecked(!checked);
        }
        if (onClick) onClick();
    });
    if (!shortcut.isEmpty()) {
        hidden_ = new QShortcut(shortcut, window);
        hidden_->setContext(Qt::WindowShortcut);
        // Goes through Click, so a disabled item ignores the key.
        QObject::connect(hidden_, &QShortcut::activated, action_, [this] { Click(); });
    }
    SyncShortcuts();
}

void UiMenuItem::SetEnabled(bool on) {
    enabled_ = on;
    action_->setEnabled(on);
    SyncShortcuts();
}

void UiMenuItem::SetVisible(bool on) {
    action_->setVisible(on);
    SyncShortcuts();
}

void UiMenuItem::SetChecked(bool on) {
    const QSignalBlocker block(action_);
    action_->setChecked(on);
}

void UiMenuItem::SetCaption(const std::string& caption) { action_->setText(QString::fromStdString(caption)); }

std::string UiMenuItem::Caption() const { return action_->text().toStdString(); }

void UiMenuItem::Click() {
    // The check mark is not changed here.
    if (enabled_ && onClick) onClick();
}

void UiMenuItem::SyncShortcuts() {
    if (!hidden_) return;
    // Exactly one of the two carries the key at a time, or Qt would find the
    // key ambiguous and run neither.
    const bool hidden = !action_->isVisible();
    action_->setShortcut(hidden ? QKeySequence() : shortcut_);
    hidden_->setEnabled(hidden && enabled_);
}

UiTimer::UiTimer(uint32_t intervalMs) {
    // Each SetEnabled(true) starts the single interval again; one timeout follows unless it is
    // stopped first.
    timer_.setSingleShot(true);
    timer_.setInterval(static_cast<int>(intervalMs));
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTimer) onTimer();
    });
}

void UiTimer::SetEnabled(bool on) {
    if (on)
        timer_.start();
    else
        timer_.stop();
}
