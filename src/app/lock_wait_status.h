// While a run waits for another window's hold on the data folder, the status
// line says so (shown also where the run had hidden it), and afterwards it
// shows again what it showed. Set up for a whole run, both builds.
#pragma once

#include <string>

#include "app/main_view.h"
#include "instrument/settings/store.h"

class LockWaitStatus {
public:
    LockWaitStatus(MainView& view, Pump& pump);
    ~LockWaitStatus();
    LockWaitStatus(const LockWaitStatus&) = delete;
    LockWaitStatus& operator=(const LockWaitStatus&) = delete;

private:
    static void Tell(void* context, bool waiting);

    MainView& view_;
    Pump& pump_;
    SettingsLockWaitHook previous_;
    bool waiting_ = false;
    std::string shown_;
    bool wasVisible_ = false;
};
