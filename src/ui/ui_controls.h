// Controls of a form: push button, drop-down list, progress bar, menu item and
// timer. Each reports its events through a plain callback.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QWidget;

class UiButton : public QPushButton {
public:
    UiButton(QWidget* parent, const std::string& caption);
    std::function<void()> onClick;
};

// A list from which one entry is chosen (no typing). onDropDown runs before
// the list opens, so it can fill the list anew; onChange follows a choice by
// the user only, never an index set by the program.
class UiComboBox : public QComboBox {
public:
    explicit UiComboBox(QWidget* parent);
    void Clear();
    void Add(const std::string& text);
    void SetItemIndex(int index);  // -1: nothing chosen
    int ItemIndex() const { return currentIndex(); }
    int Count() const { return count(); }
    std::string ItemText(int index) const;
    void showPopup() override;

    std::function<void()> onDropDown;
    std::function<void(int)> onChange;
};

class UiProgressBar : public QProgressBar {
public:
    explicit UiProgressBar(QWidget* parent);
    void SetStep(int step) { step_ = step; }
    int Step() const { return step_; }
    void StepIt() { StepBy(step_); }
    void StepBy(int delta);  // kept inside the range
    void SetPosition(int pos);
    int Position() const { return value(); }

private:
    int step_ = 1;
};

// A menu item. A check item shows a check mark that only the program sets (a
// click does not toggle it by itself). An invisible item with a shortcut keeps
// the shortcut working: Qt switches off the shortcut of a hidden action, so a
// window-wide shortcut stands in for it while the item is hidden.
class UiMenuItem {
public:
    UiMenuItem(QWidget* window, QMenu* menu, const std::string& caption, const QKeySequence& shortcut = {},
               bool checkItem = false);
    UiMenuItem(const UiMenuItem&) = delete;
    UiMenuItem& operator=(const UiMenuItem&) = delete;

    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    void SetVisible(bool on);
    bool Visible() const { return action_->isVisible(); }
    void SetChecked(bool on);
    bool Checked() const { return action_->isChecked(); }
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    QAction* Action() const { return action_; }
    QKeySequence Shortcut() const { return shortcut_; }
    // Runs onClick when the item is enabled, as a click or its shortcut does.
    void Click();

    std::function<void()> onClick;

private:
    void SyncShortcuts();

    QAction* action_;
    QShortcut* hidden_ = nullptr;
    QKeySequence shortcut_;
    bool enabled_ = true;  // Qt reports a hidden action as disabled; the item keeps its own
};

// A one-shot timer: enabling it arms it; it fires once after its interval,
// also while a modal dialog runs its own loop; disabling it disarms it.
class UiTimer {
public:
    explicit UiTimer(uint32_t intervalMs);
    void SetEnabled(bool on);
    bool Enabled() const { return timer_.isActive(); }
    uint32_t Interval() const { return static_cast<uint32_t>(timer_.interval()); }

    std::function<void()> onTimer;

private:
    QTimer timer_;
};
