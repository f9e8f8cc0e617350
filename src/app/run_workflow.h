// What the update run needs of its build's workflow: the instrument
// workflow and the digital-sensor one show it the same face, so the run
// holds no branch of its own for what the two share.
#pragma once

#include <string>

#include "instrument/run_settings_files.h"
#include "platform/vorn_status.h"

class RunWorkflow {
public:
    virtual ~RunWorkflow() = default;

    // The update: 1 updated, else the negative code of the failure, whose
    // dialog has been shown. caption: the window caption.
    virtual StatusCode Update(const std::string& caption) = 0;
    // The update's name, for the run's log line.
    virtual const char* Name() const = 0;
    // After a failure: the loader host lets go of the port (the run then
    // closes the instrument connection).
    virtual void ReleaseLoaderPort() = 0;
    // The last run stopped before the unit was touched: it still runs its
    // own firmware and holds its settings.
    virtual bool UnitUntouched() const = 0;
    // The last run's restore failed: the settings file may be the only copy
    // of what the unit held, so it stays.
    virtual bool RestoreFailed() const = 0;
    // The last run's settings files.
    virtual RunSettingsFiles& SettingsFiles() = 0;
};
