// The main window's logic: start-up and close, the start-up reports, the port
// choice, the option items, Help and About, starting a run and the quit
// request. It sees the window only through the interfaces of main_view.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_view.h"
#include "app/preferences.h"

// What the program was started with and where its files go.
struct AppEnvironment {
    std::vector<std::string> args;  // args[0]: the program's own path
    std::string configHome;         // XDG configuration folder ("" none)
    std::string dataHome;           // XDG data folder ("" none)
    std::string programFolder;      // folder of the program file
    std::string versionText;        // the program's version for About
};

class MainController {
public:
    MainController(AppState& state, MainView& view, Dialogs& dialogs, Timers& timers, Pump& pump, AppObjects& objects,
                   AppEnvironment env);

    // Plugs in what later steps provide; without them Start ends the run at
    // once and the file commands do nothing.
    void SetUpdateRun(UpdateRun* run) { updateRun_ = run; }
    void SetFirmwareFileCommands(FirmwareFileCommands* commands) { fileCommands_ = commands; }

    // Window events.
    void FormShow();
    void FormClose();
    void OnTimer(TimerId id);
    void CloseRequest();  // the close box, Alt+F4
    void cbCommPortDropDown();
    void cbCommPortChange(int index);
    void OnMenu(MenuId id);
    void btnStartClick();
    void btnCloseClick();

    // Single handlers, for the update step and for tests.
    void UpdateFirmware1Click();
    void Exit1Click();
    void ConfirmQuit();
    void VerboseErrorFile1Click();
    void ForceFindAllCommPorts1Click();
    void PromptforSerialNumber1Click();
    void DontEraseData1Click();
    void Help2Click();
    void About1Click();

    // Puts the window back to idle after a run (the run's last step).
    void RestoreControlsAfterRun();
    // From the Start click until the run has ended.
    bool RunArmedOrRunning() const;
    // A firmware file replaced the held image: the last run's status goes,
    // Start and Update Firmware become available again.
    void ImageReplaced();

    const std::string& Caption() const { return caption_; }
    bool Shown() const { return shown_; }

    static std::string PrefsPathFor(const AppEnvironment& env);

private:
    void ApplyDeviceSecrets(const Preferences& prefs);
    void ListPorts();
    void ShowPortRows();
    void ChooseRow(int row);
    bool ImageUsable() const;
    bool CanStart() const;
    void UpdateStartButton();
    void StartRun();
    void ToggleItem(MenuId id, uint8_t* flag);

    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    Timers& timers_;
    Pump& pump_;
    AppObjects& objects_;
    AppEnvironment env_;
    std::unique_ptr<VornLog> log_;  // lives as long as the window
    UpdateRun* updateRun_ = nullptr;
    FirmwareFileCommands* fileCommands_ = nullptr;
    std::string caption_;
    StatusCode loaderStatus_ = 0;
    bool shown_ = false;
    bool listFound_ = false;
    // Check marks of the menu items, which the program alone sets.
    bool checked_[static_cast<int>(MenuId::Count)] = {};
};
