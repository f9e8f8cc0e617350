// Open Firmware File and the hidden Dump Firmware Image command: the window's
// side of loading a TI-TXT file into the loader host and of writing the held
// image out.
#pragma once

#include "app/app_state.h"
#include "app/main_view.h"

class MainController;

class FirmwareFiles : public FirmwareFileCommands {
public:
    FirmwareFiles(AppState& state, MainView& view, Dialogs& dialogs, FileDialogs& files, MainController& controller);

    void OpenFirmwareFile() override;
    void DumpFirmwareImage() override;

private:
    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    FileDialogs& files_;
    MainController& controller_;
};
