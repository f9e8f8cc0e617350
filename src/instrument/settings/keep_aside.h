// Moving an earlier file that is not this unit's out of the way of the
// unit's own files: logged, and noted in the user's choice, for the
// question and for taking the move back.
#pragma once

#include <string>

#include "instrument/settings/earlier.h"
#include "instrument/settings/folder.h"

// Moves a file that is not this unit's out of the way of the unit's own
// files, under the serial number it holds, within the folder dir holds.
// False when it could not be moved (it is then left as it is).
bool KeepAside(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, Earlier* e, const std::string& unit,
               SettingsFileChoice* choice);
