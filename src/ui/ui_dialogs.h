// Modal dialogs: the titled message dialog with one OK button, the OK/Cancel
// message box, the system sounds, and the file open and save dialogs.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

// Dialog types: the icon and the sound of a message dialog.
enum : uint8_t {
    DLG_WARNING = 0,
    DLG_ERROR = 1,
    DLG_INFORMATION = 2,
    DLG_CONFIRMATION = 3,
    DLG_CUSTOM = 4,  // no icon
};

// Sound values, as the message-beep call of the old program took them.
enum : uint32_t {
    BEEP_HAND = 0x10,
    BEEP_QUESTION = 0x20,
    BEEP_EXCLAMATION = 0x30,
    BEEP_ASTERISK = 0x40,
};

// Message-box flags and answers.
enum : uint32_t {
    MB_OK_EXCLAMATION = 0x30,
    MB_OKCANCEL_EXCLAMATION = 0x31,
    MB_YESNO_EXCLAMATION = 0x34,
    // Yes and No with a third answer of this program's own after them:
    // Discard (its letter D) or No to All (its letter O).
    MB_YESNODISCARD_EXCLAMATION = 0x3A,
    MB_YESNONOTOALL_EXCLAMATION = 0x3B,
    MB_DEFBUTTON2 = 0x100,  // the second button (Cancel, No) is the default
};
enum : int {
    MB_FAILED = 0,
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_YES = 6,
    ID_NO = 7,
    ID_DISCARD = 12,
    ID_NOTOALL = 13,
};

uint32_t DialogBeep(uint8_t type);  // a type outside the table sounds like a warning

void UiMessageBeep(uint32_t sound);

// Shows text (plain, never markup) with the title, the type's icon and one OK
// button, centred on owner and above other windows; plays the type's sound and
// returns when the user closed it.
void UiShowDialog(QWidget* owner, const std::string& text, const std::string& title, uint8_t type);

// OK only (0x30), OK and Cancel (0x31), Yes and No (0x34), or Yes, No and
// Discard or No to All (0x3A, 0x3B), exclamation icon. Returns ID_OK,
// ID_CANCEL, ID_YES, ID_NO, ID_DISCARD, ID_NOTOALL (Escape and the close box
// answer Cancel or No), or MB_FAILED when no box can be shown.
int UiMessageBox(QWidget* owner, const std::string& text, const std::string& title, uint32_t flags);

struct UiFileDialogOptions {
    std::string title;
    std::string filter;      // "Text (*.txt)|*.txt|Any File (*.*)|*.*"
    std::string defaultExt;  // ".txt"
    std::string initialDir;  // empty: the dialog's own choice
    bool mustExist = false;  // the path and the file must exist
};

// Returns false when the user cancels; path receives the chosen file.
bool UiOpenFileDialog(QWidget* owner, const UiFileDialogOptions& options, std::string* path);
bool UiSaveFileDialog(QWidget* owner, const UiFileDialogOptions& options, std::string* path);

// "A (*.a)|*.a|B (*.*)|*.*" -> "A (*.a);;B (*.*)"; the patterns are Qt's.
std::string UiQtFilter(const std::string& filter);
