// The first step of a run in both builds: a held image whose reset vector
// could not start the unit is never sent, so the run ends before it touches
// the unit (nothing captured, erased or written, no settings file).
#pragma once

#include "app/app_state.h"
#include "app/main_view.h"

// 1 when the held image can start the unit; otherwise ERR_FIRMWARE_FILE
// after the "File Error" dialog that names the firmware file and its reset
// vector. The refusal is logged with the file's name and why, and the status
// line goes before the dialog: nothing was connected.
StatusCode RefuseUnstartableImage(const AppState& state, MainView& view, Dialogs& dialogs);
