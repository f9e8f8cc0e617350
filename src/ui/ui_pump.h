// The message pump that long pauses of the serial layer call, so the window
// stays responsive (and its timers fire) while a device exchange waits.
#pragma once

#include <cstdint>

// Installs the Qt pump into the platform hook; returns false when there is no
// application object yet. UiRemoveMessagePump restores the plain sleep.
bool UiInstallMessagePump();
void UiRemoveMessagePump();

// Waits until window input arrives or maxWaitMs has passed, then dispatches
// everything pending. A plain sleep when there is no application object.
void UiWaitAndDispatch(uint32_t maxWaitMs);
