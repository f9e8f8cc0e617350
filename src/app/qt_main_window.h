// The real window: the form, its controls, menus and timers built with the ui
// layer, bound to the controller's view, dialog, timer and pump interfaces.
#pragma once

#include <memory>
#include <string>

#include "app/main_view.h"

class MainController;
class UiForm;
class UiButton;
class UiComboBox;
class UiProgressBar;
class UiMenuItem;
class UiTimer;
class QAction;
class QLabel;
class QLineEdit;

// One object plays all five roles the controller talks to, so a single instance can be handed to
// it as view, dialogs, file dialogs, timers and message pump.
class QtMainWindow : public MainView, public Dialogs, public FileDialogs, public Timers, public Pump {
public:
    QtMainWindow();
    ~QtMainWindow() override;

    // Only stores the pointer. The window does not own the controller, and controller_ stays null
    // until this is called.
    void Attach(MainController* controller) { controller_ = controller; }
    void Show();

    // MainView
    void SetCaption(const std::string& caption) override;
    // Returns the caption by value, so the caller keeps its own string.
    std::string Caption() const override;
    void SetApplicationTitle(const std::string& title) override;
    void SetLabel(LabelId id, const std::string& text) override;
    void SetLabelVisible(LabelId id, bool visible) override;
    std::string LabelText(LabelId id) const override;
    bool LabelVisible(LabelId id) const override;
    void ClearPorts() override;
    void AddPort(const std::string& text) override;
    void SetPortIndex(int index) override;
    void SetPortListEnabled(bool enabled) override;
    void SetButtonEnabled(ButtonId id, bool enabled) override;
    void SetDefaultButton(ButtonId id) override;
    void SetMenuEnabled(MenuId id, bool enabled) override;
    void SetMenuVisible(MenuId id, bool visible) override;
    void SetMenuChecked(MenuId id, bool checked) override;
    void SetMenuCaption(MenuId id, const std::string& caption) override;
    void SetProgress(int position) override;
    void StepProgress(int delta) override;
    void SetSerialEditVisible(bool visible) override;
    void SetSerialEditText(const std::string& text) override;
    std::string SerialEditText() const override;
    void FocusSerialEdit() override;
    void CloseWindow() override;
    void Repaint() override;

    // Dialogs
    void ShowDialog(const std::string& text, const std::string& title, uint8_t type) override;
    int MessageBox(const std::string& text, const std::string& title, uint32_t flags) override;
    void Beep(uint32_t sound) override;

    // FileDialogs
    bool OpenFile(const FileDialogSpec& spec, std::string* path) override;
    bool SaveFile(const FileDialogSpec& spec, std::string* path) override;

    // Timers
    void SetEnabled(TimerId id, bool enabled) override;
    bool Enabled(TimerId id) const override;

    // Pump
    void ProcessMessages() override;
    void SetWaitCursor(bool busy) override;

    // The parts, for the window's tests and the screenshot.
    UiForm* Form() const { return form_; }
    UiButton* Button(ButtonId id) const;
    UiComboBox* PortList() const { return portList_; }
    UiProgressBar* ProgressBar() const { return statusBar_; }
    // Returns a pointer into menus_, which the window owns through unique_ptr. Callers must not
    // delete it or keep it after the window is destroyed.
    UiMenuItem* Menu(MenuId id) const;
    QAction* SensorSeparator() const { return sensorSeparator_; }
    QLabel* Label(LabelId id) const;
    QLineEdit* SerialEdit() const { return newSNstr_; }
    // The reference is to appTitle_ itself, valid only while the window lives.
    const std::string& ApplicationTitleText() const { return appTitle_; }

private:
    void Build();

    MainController* controller_ = nullptr;
    // These raw pointers start null, so the accessors return null until the parts are set.
    UiForm* form_ = nullptr;
    // Six label slots, set to null by the empty braces.
    QLabel* labels_[6] = {};
    UiComboBox* portList_ = nullptr;
    UiProgressBar* statusBar_ = nullptr;
    UiButton* btnStart_ = nullptr;
    UiButton* btnClose_ = nullptr;
    QLineEdit* newSNstr_ = nullptr;
    QAction* sensorSeparator_ = nullptr;
    // Sized by MenuId::Count, so adding a menu id before Count grows the array. The unique_ptrs
    // destroy every item along with the window.
    std::unique_ptr<UiMenuItem> menus_[static_cast<int>(MenuId::Count)];
    // One owned timer slot per TimerId before Count, freed with the window.
    std::unique_ptr<UiTimer> timers_[static_cast<int>(TimerId::Count)];
    std::string appTitle_;
};
