/*
 * Builds the window's message texts by joining fixed pieces with the caption and instrument name
 * given on each call, so nothing is kept between calls. The texts are built here, apart from the
 * window, so they can be compared whole. The program's version text comes from a build definition
 * and is empty when the build sets none.
 */
#include "app/app_texts.h"

#include <string_view>

#include "app/build_target.h"

#ifndef VORN_VERSION_TEXT
// Without this definition from the build, ProgramVersionText returns an empty string, and the
// About text then ends its engine line with nothing after the word "version".
#define VORN_VERSION_TEXT ""
#endif

const char* const kNoPortsEntry = "No Comm Ports Found";
const char* const kEraseWarningTitle = "Data Erase Warning";
const char* const kLaunchErrorTitle = "Application Launch Error";
const char* const kQuitWarningTitle = "Don't Quit Now!";
const char* const kHelpTitle = "Help";

// For example, the name "X" gives "X Firmware Updater", "X Updater" below and "About X Firmware
// Updater".
std::string WindowCaption(const std::string& name) { return name + " Firmware Updater"; }

std::string ApplicationTitle(const std::string& name) { return name + " Updater"; }

std::string AboutCaption(const std::string& name) { return "About " + name + " Firmware Updater"; }

std::string UserText1(const std::string& name) { return "This utility updates " + name + " firmware to"; }

std::string CommLabelText(const std::string& name) { return "Connect to " + name + " with Comm Port"; }

std::string ConnectLabelText(const std::string& name) { return "Connect " + name + " to computer comm port."; }

// The caption names the program in the sentence and the name names the instrument, so both are
// passed in on each call.
std::string EraseWarningText(const std::string& caption, const std::string& name) {
    return "WARNING: The " + caption + " will erase all measurment data\n stored in your " + name +
           ".\n\n Please download any data you want to save before continuing.";
}

std::string LaunchErrorText(const std::string& caption, StatusCode status) {
    // Two statuses get their own sentence. Any other status is shown as its number, for example
    // "[Error: -3]". Every form ends with the same request to restart.
    std::string text;
    if (status == ERR_NO_MEMORY)
        text = "The " + caption + " ran out of memory while allocating internal buffers.\n\n";
    else if (status == ERR_BUILTIN_IMAGE)
        text = "The internal firware file for this " + caption + " is corrupt.\n\n";
    else
        text = "The " + caption + " got an unexpected error starting up.\n" + "[Error: " + std::to_string(status) +
               "]\n\n";
    return text + "Please restart this application and try again.";
}

// The text stays fixed apart from the two names. It is shown whatever the box answers, because a
// running update is not stopped.
std::string QuitWarningText(const std::string& caption, const std::string& name) {
    return "The " + caption + " is updating your " + name + "!\nThis process should NOT be interrupted.\n\n" + "Your " +
           name + " may be unusable or have missing settings\n" +
           "until you complete the firmware update process.\n\n" + "Click OK to continue updating your" + " " + name +
           ".\n";
}

// The steps always appear in the same order. Only the two lines of the erase warning depend on the
// flag, and they go before the power-on line.
std::string HelpText(const std::string& caption, const std::string& name, bool eraseWarning) {
    std::string t;
    t += "The " + caption + " replaces the firmware that operates your " + name + ".\n";
    t += "Following the simple steps will help ensure a successful update.\n\n";
    // The flag comes from the target kind's row, so a loaded file does not change whether this
    // warning appears.
    if (eraseWarning) {
        t += "WARNING: Updating the firmware in your " + name + " will erase any stored measurement data.\n";
        t += "Please download any measurement data stored in your " + name + " that you want to save.\n\n";
    }
    t += "Before beginning these steps, please make sure your instrument is powered on.\n\n";
    t += "Step 1. Connect your " + name + " to an available serial communication port on your computer.\n\n";
    t += "Step 2. Select the correct serial port from the Comm Port control.\n\n";
    t += "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n";
    t += "WARNING: Do not disconnect your " + name + " from the computer while the updater is running.\n";
    t += "An incomplete firmware update could leave your " + name + " unusable.\n\n";
    t += "WARNING: Do not quit the " + name + " Firmware Updater while the updater is running.\n";
    t += "An incomplete firmware update could leave your " + name + " unusable.\n\n";
    t += "Step 4. Once the update is complete, you can disconnect your " + name + " from the computer.\n";
    t += "Please verify your " + name + " configuration is correct. ";
    t += "Enjoy using the updated firmware version.\n\n";
    t += "If you have trouble with this " + name + " Firmware Updater, Please contact Velquor or\n";
    t += "an authorized Velquor Distributor for help:\n\n";
    // The contact block closes the text and has no trailing newline.
    t += "Velquor Devices, Inc.\n"
         "1200 Harbor Road\n"
         "Springfield, ST 00000 USA\n"
         "Phone: +1 555 0100\n"
         "Phone: +1 555 0101\n"
         "Fax: +1 555 0102\n"
         "E-mail: support@velquor.example\n"
         "Web: www.velquor.example";
    return t;
}

// The caption comes first, then the engine version as given and the protocol version from the
// build target, each on its own line.
std::string AboutText(const std::string& caption, const std::string& version) {
    std::string t = caption + "\n\n";
    t += "VornBSL Engine version " + version;
    t += "\nCommunication Protocol version " + std::string(kProtocolVersion);
    // The copyright sign in UTF-8, which the window shows as it is.
    t += "\n\n\u00A9 2024 Velquor Devices, Inc. All rights reserved.";
    return t;
}

// The value is fixed when the program is built, and the same text goes into the About box.
std::string ProgramVersionText() { return VORN_VERSION_TEXT; }
