#include "app/held_image_check.h"

#include <cstring>
#include <string>

#include "app/update_texts.h"
#include "loader/bsl_image_check.h"
#include "loader/vorn_bsl.h"
#include "ui/ui_dialogs.h"

StatusCode RefuseUnstartableImage(const AppState& state, Dialogs& dialogs)
{
    const VornBSLHost* host = state.LoaderHost;
    if (!host)
        return 1;  // nothing held: the workflow reports the missing objects itself
    const ResetVectorFault fault = HeldImageResetFault(host->imageText, host->imageLength, host->vectors);
    if (fault == ResetVectorFault::None)
        return 1;
    // The built-in image has no file of its own here; its name stands in.
    std::string file = state.FirmwareFileName;
    if (file.empty())
        file.assign(host->firmwareName, strnlen(host->firmwareName, sizeof host->firmwareName));
    dialogs.ShowDialog(UnstartableImageText(file, state.InstrumentName, host->vectors[kVectorCount - 1], fault),
                       kFileErrorTitle, DLG_ERROR);
    return ERR_FIRMWARE_FILE;
}
