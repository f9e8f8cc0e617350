// The window's own texts, joined from fixed pieces and the names of the
// moment. Kept apart from the window so tests can compare them whole.
#pragma once

#include <string>

#include "platform/vorn_status.h"

std::string WindowCaption(const std::string& instrumentName);     // "<name> Firmware Updater"
std::string ApplicationTitle(const std::string& instrumentName);  // "<name> Updater"
std::string AboutCaption(const std::string& instrumentName);      // "About <name> Firmware Updater"
std::string UserText1(const std::string& instrumentName);
std::string CommLabelText(const std::string& instrumentName);
std::string ConnectLabelText(const std::string& instrumentName);

extern const char* const kNoPortsEntry;  // "No Comm Ports Found"

std::string EraseWarningText(const std::string& caption, const std::string& instrumentName);
extern const char* const kEraseWarningTitle;

// The start-up error report for a negative construction status of the host.
std::string LaunchErrorText(const std::string& caption, StatusCode status);
extern const char* const kLaunchErrorTitle;

std::string QuitWarningText(const std::string& caption, const std::string& instrumentName);
extern const char* const kQuitWarningTitle;

// eraseWarning: the flag of the target kind's row, whatever file is loaded.
std::string HelpText(const std::string& caption, const std::string& instrumentName, bool eraseWarning);
extern const char* const kHelpTitle;

// version: the program's version text ("" when it has none).
std::string AboutText(const std::string& caption, const std::string& version);

// The program's own version, from the build.
std::string ProgramVersionText();
