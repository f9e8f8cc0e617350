// The small interfaces through which the window's logic reaches the screen,
// the dialogs, the timers, the message loop and the lower objects. The Qt
// window binds them for real; tests bind fakes and run headless.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vorn_status.h"

struct CommPortEntry;
struct VornSerial;
class VornLog;
class Vorn_protocol;
class VornBSLHost;

enum class LabelId { UserText1, UserText2, Connect, CommLabel, Status, NewSN };
enum class ButtonId { Start, Close };
enum class MenuId {
    OpenFirmwareFile,
    UpdateFirmware,
    DumpFirmwareImage,
    Exit,
    VerboseErrorFile,
    ForceFindAllCommPorts,
    DontEraseData,
    ReplaceSerialNumber,
    SensorSeparator,
    SensorHeading,
    Sensor8RA,
    Sensor8RB,
    SensorQXRB,
    SensorGorvantis,
    Help,
    About,
    Count
};
enum class TimerId { EraseWarn, Start, ConstructorErrors, Count };

// Intervals of the three one-shot timers.
constexpr uint32_t TimerIntervalMs(TimerId id) { return id == TimerId::EraseWarn ? 500u : 100u; }

class MainView {
public:
    virtual ~MainView() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;
    virtual void SetApplicationTitle(const std::string& title) = 0;
    virtual void SetLabel(LabelId id, const std::string& text) = 0;
    virtual void SetLabelVisible(LabelId id, bool visible) = 0;
    virtual std::string LabelText(LabelId id) const = 0;
    virtual bool LabelVisible(LabelId id) const = 0;  // not hidden (the window itself may be)
    // The port list.
    virtual void ClearPorts() = 0;
    virtual void AddPort(const std::string& text) = 0;
    virtual void SetPortIndex(int index) = 0;  // -1: nothing chosen
    virtual void SetPortListEnabled(bool enabled) = 0;
    virtual void SetButtonEnabled(ButtonId id, bool enabled) = 0;
    virtual void SetDefaultButton(ButtonId id) = 0;
    virtual void SetMenuEnabled(MenuId id, bool enabled) = 0;
    virtual void SetMenuVisible(MenuId id, bool visible) = 0;
    virtual void SetMenuChecked(MenuId id, bool checked) = 0;
    virtual void SetMenuCaption(MenuId id, const std::string& caption) = 0;
    // The progress bar (0 to 100).
    virtual void SetProgress(int position) = 0;
    virtual void StepProgress(int delta) = 0;
    // The edit box for the new serial number (at most 15 characters).
    virtual void SetSerialEditVisible(bool visible) = 0;
    virtual void SetSerialEditText(const std::string& text) = 0;
    virtual std::string SerialEditText() const = 0;
    virtual void FocusSerialEdit() = 0;
    // Closes the window; the close runs the controller's FormClose.
    virtual void CloseWindow() = 0;
    virtual void Repaint() = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal message with one OK button and the type's icon and sound.
    virtual void ShowDialog(const std::string& text, const std::string& title, uint8_t type) = 0;
    // Returns ID_OK, ID_CANCEL, ID_YES, ID_NO or MB_FAILED (ui/ui_dialogs.h).
    virtual int MessageBox(const std::string& text, const std::string& title, uint32_t flags) = 0;
    virtual void Beep(uint32_t sound) = 0;
};

// The file open and save dialogs. filter: "Text (*.txt)|*.txt|Any (*.*)|*.*".
struct FileDialogSpec {
    std::string title;
    std::string filter;
    std::string defaultExt;
    std::string initialDir;  // empty: the dialog's own choice
    bool mustExist = false;  // the path and the file must exist
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // False when the user cancels; path receives the chosen file.
    virtual bool OpenFile(const FileDialogSpec& spec, std::string* path) = 0;
    virtual bool SaveFile(const FileDialogSpec& spec, std::string* path) = 0;
};

class Timers {
public:
    virtual ~Timers() = default;
    virtual void SetEnabled(TimerId id, bool enabled) = 0;
    virtual bool Enabled(TimerId id) const = 0;
};

class Pump {
public:
    virtual ~Pump() = default;
    virtual void ProcessMessages() = 0;
    virtual void SetWaitCursor(bool busy) = 0;
};

// The long-lived lower objects and the port listing. The real binding builds
// the instrument operations, the loader host and calls CommPortEnum; tests give
// a damaged image or a scripted port list.
class AppObjects {
public:
    virtual ~AppObjects() = default;
    virtual Vorn_protocol* CreateInstrumentOps(VornLog* log) = 0;
    virtual VornBSLHost* CreateLoaderHost(VornLog* log) = 0;
    // The host's construction result (0, ERR_NO_MEMORY or ERR_BUILTIN_IMAGE)
    // and the name of the image it holds.
    virtual StatusCode LoaderStatus() const = 0;
    virtual std::string LoaderImageName() const = 0;
    virtual uint32_t LoaderImageLength() const = 0;  // characters of the held image text
    virtual StatusCode ListPorts(VornSerial* forLog, CommPortEntry* table, uint32_t* count, char probeAll) = 0;
};

// The body of an update run (the workflow and its end), plugged in by the
// update step; the controller arms and fires the timer around it.
class UpdateRun {
public:
    virtual ~UpdateRun() = default;
    virtual void Run() = 0;
};

// The firmware-file commands of the File menu, plugged in the same way.
class FirmwareFileCommands {
public:
    virtual ~FirmwareFileCommands() = default;
    virtual void OpenFirmwareFile() = 0;
    virtual void DumpFirmwareImage() = 0;
};
