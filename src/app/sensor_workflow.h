// The digital-sensor update: over the one port that the instrument
// operations open to the communication device, it checks the device, reads
// and saves the sensor's settings over the SDI-12 relay, lends the port to
// the loader host for the sensor's bootstrap loader (erase, upload,
// vectors), takes it back, has the new firmware checked and writes the
// address, calibration and type back. Runs on the window's thread and blocks
// until it ends; messages are processed at each status line, in the host's
// progress calls and in the long pauses.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "app/main_view.h"
#include "app/run_workflow.h"
#include "instrument/run_settings_files.h"
#include "ui/ui_dialogs.h"

class SensorWorkflow : public RunWorkflow {
public:
    SensorWorkflow(AppState& state, MainView& view, Dialogs& dialogs, Pump& pump);

    // 1 the firmware was replaced (a failed restore or type write is shown
    // and still gives 1); otherwise the negative code after its dialog. The
    // run has prepared the state as for an instrument update; after a failure
    // it calls ReleaseLoaderPort and VPDisconnect.
    StatusCode UpdateDigitalSensor();

    // The run's face (the caption is read afresh for every message).
    StatusCode Update(const std::string&) override { return UpdateDigitalSensor(); }
    const char* Name() const override { return "UpdateDigitalSensor"; }
    // The host only borrowed the port (SensorRunFailed).
    void ReleaseLoaderPort() override;
    // The last run stopped before the sensor was told to start its loader
    // (or the sensor said it has none): it still holds its settings.
    bool UnitUntouched() const override { return !loaderAsked_; }
    // The last run's restore failed: the settings file is the only copy of
    // the sensor's address and calibration and must not be deleted.
    bool RestoreFailed() const override { return keepSettingsFile_; }
    // Which files hold the last run's settings (the sensor has no serial
    // number: the files the capture wrote or took, or the restore read).
    RunSettingsFiles& SettingsFiles() override { return *files_; }

private:
    void Status(const std::string& text);
    StatusCode Fail(const char* title, const std::string& text, StatusCode result);
    bool Cancelled(const char* title, const std::string& text, uint32_t flags = MB_OKCANCEL_EXCLAMATION);
    void Switch(char c);
    std::string Caption() const { return view_.Caption(); }
    std::string PortName() const;

    // The store's question about an earlier settings file.
    EarlierAnswer AskAboutEarlierFile(const EarlierSettingsFile& f);

    // The run's steps, in their order. A step's negative result ends the
    // run with that code, its dialog shown.
    void PrepareRun();
    StatusCode ConnectDevice();
    StatusCode CheckDeviceModel();
    StatusCode CheckBattery();
    StatusCode LendPortToLoader();
    // True when a loader an earlier update left is still active.
    bool FindLoaderLeftRunning();
    void CountAsSensor();
    StatusCode SaveSettings();
    StatusCode AskBeforeLoader();
    StatusCode StartSensorLoader();
    StatusCode AttachLoader();
    StatusCode Erase();
    StatusCode Upload();
    void SendVectors();
    void TakePortBack();
    StatusCode CheckNewFirmware();
    void RestoreSettings();
    void WriteSensorType();
    StatusCode Finish();

    AppState& s_;
    MainView& view_;
    Dialogs& dialogs_;
    Pump& pump_;
    bool keepSettingsFile_ = false;
    bool loaderAsked_ = false;
    // The type the sensor reported, as it stood at the first earlier-file
    // question of the run (a Yes puts the file's values in the link).
    bool reportedSeen_ = false;
    uint8_t reportedType_ = 0;
    std::unique_ptr<RunSettingsFiles> files_;
};
