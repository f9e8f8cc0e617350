/*
 * Checks the reset vector of the image the loader host holds before a run sends it. A fault stops
 * the run: it is logged, the status line is hidden, and an error dialog names the file.
 */
#include "app/held_image_check.h"

#include <cstring>
#include <string>

#include "app/update_texts.h"
#include "loader/bsl_image_check.h"
#include "loader/vorn_bsl.h"
#include "serial/vorn_log.h"
#include "ui/ui_dialogs.h"

StatusCode RefuseUnstartableImage(const AppState& state, MainView& view, Dialogs& dialogs) {
    const VornBSLHost* host = state.LoaderHost;
    if (!host) return 1;  // nothing held: the workflow reports the missing objects itself
    const ResetVectorFault fault = HeldImageResetFault(host->imageText, host->imageLength, host->vectors);
    if (fault == ResetVectorFault::None) return 1;
    // The built-in image has no file of its own here; its name stands in.
    std::string file = state.FirmwareFileName;
    // The name is bounded by its array size, so a name that fills the array needs no terminator.
    if (file.empty()) file.assign(host->firmwareName, strnlen(host->firmwareName, sizeof host->firmwareName));
    // The last vector entry is the reset vector that the log and the dialog report.
    const uint32_t reset = host->vectors[kVectorCount - 1];
    if (state.AppLog)
        LogPrint(state.AppLog, LOG_ERROR, "VornBSL Host", "RefuseUnstartableImage refused the firmware file %s: %s",
                 file.c_str(), UnstartableImageReason(reset, fault).c_str());
    view.SetLabelVisible(LabelId::Status, false);
    dialogs.ShowDialog(UnstartableImageText(file, state.InstrumentName, reset, fault), kFileErrorTitle, DLG_ERROR);
    return ERR_FIRMWARE_FILE;
}
