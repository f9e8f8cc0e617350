/*
 * Maps dialog types to sounds and runs the modal message and file dialogs on Qt. UiShowDialog and
 * UiMessageBox each build a UiMessageDialog, size it with FitTo for the owner's screen as
 * AvailableFor finds it, sound the bell and run it with exec(); UiMessageBox then turns the
 * pressed button into an ID_ answer. Both file dialogs go through Prepare for title, filter
 * (converted by UiQtFilter), default suffix and start folder. Without a QApplication every entry
 * returns at once, with MB_FAILED or false.
 */
#include "ui/ui_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>

#include "ui/ui_message_dialog.h"

// DLG_WARNING, DLG_CUSTOM and any unknown type take the default branch and sound the exclamation.
uint32_t DialogBeep(uint8_t type) {
    switch (type) {
        case DLG_ERROR: return BEEP_HAND;
        case DLG_INFORMATION: return BEEP_ASTERISK;
        case DLG_CONFIRMATION: return BEEP_QUESTION;
        default: return BEEP_EXCLAMATION;
    }
}

// The sound value is ignored, so every type rings the same bell.
void UiMessageBeep(uint32_t /*sound*/) {
    // The desktop offers one bell; the sound values only matter on the old
    // platform.
    QApplication::beep();
}

namespace {

// Tries the owner's screen, then the primary screen, and with no screen at all falls back to a
// fixed 1024x768 area, so FitTo always gets a size.
QRect AvailableFor(const QWidget* owner) {
    const QScreen* screen = owner ? owner->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

void UiShowDialog(QWidget* owner, const std::string& text, const std::string& title, uint8_t type) {
    if (!qApp) return;
    UiMessageDialog box(owner, text, title, type, false);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.FitTo(AvailableFor(owner));
    UiMessageBeep(DialogBeep(type));
    box.exec();
}

int UiMessageBox(QWidget* owner, const std::string& text, const std::string& title, uint32_t flags) {
    if (!qApp) return MB_FAILED;
    // The low nibble picks the buttons: 0x30 gives 0 (OK only), 0x31 gives 1 (OK, Cancel), 0x34
    // gives 4 (Yes, No), 0x3A gives 0xA (Yes, No, Discard), 0x3B gives 0xB (Yes, No, No to All);
    // any other nibble falls through to OK only.
    const uint32_t buttons = flags & 0x0F;
    const bool third =
        buttons == (MB_YESNODISCARD_EXCLAMATION & 0x0F) || buttons == (MB_YESNONOTOALL_EXCLAMATION & 0x0F);
    const bool yesNo = buttons == 4 || third;
    const bool withCancel = buttons == 1 || yesNo;
    UiMessageDialog box(owner, text, title, DLG_WARNING, withCancel);
    if (yesNo) box.MakeYesNo();
    const bool discard = buttons == (MB_YESNODISCARD_EXCLAMATION & 0x0F);
    if (third) box.AddThirdButton(discard ? QObject::tr("&Discard") : QObject::tr("N&o to All"));
    // MB_DEFBUTTON2 is honoured only when a Cancel button exists; on an OK-only box it is ignored.
    if (withCancel && (flags & MB_DEFBUTTON2)) box.MakeCancelDefault();
    box.FitTo(AvailableFor(owner));
    UiMessageBeep(BEEP_EXCLAMATION);
    box.exec();
    // clicked_ stays null when Escape or the close box ends the box, so both checks fail and the
    // answer comes from the lines below.
    if (box.ClickedButton() && box.ClickedButton() == box.OkButton()) return yesNo ? ID_YES : ID_OK;
    if (box.ClickedButton() && box.ClickedButton() == box.ThirdButton()) return discard ? ID_DISCARD : ID_NOTOALL;
    // Cancel, Escape or the close box.
    if (yesNo) return ID_NO;
    // An OK-only box closed by Escape or the close box still answers ID_OK.
    return withCancel ? ID_CANCEL : ID_OK;
}

// Trace for "A (*.a)|*.a|B (*.*)|*.*": the parts alternate label and pattern, only labels are
// kept, giving "A (*.a);;B (*.*)". An empty filter returns an empty string.
std::string UiQtFilter(const std::string& filter) {
    // Pairs of "label|pattern"; the label already shows the pattern.
    std::string out;
    size_t pos = 0;
    bool label = true;
    while (pos <= filter.size() && !filter.empty()) {
        const size_t bar = filter.find('|', pos);
        const std::string part = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        if (label) {
            if (!out.empty()) out += ";;";
            out += part;
        }
        label = !label;
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return out;
}

// Sets everything both file dialogs share, before each of them chooses its accept mode and file
// mode.
static void Prepare(QFileDialog& dialog, const UiFileDialogOptions& options) {
    dialog.setWindowTitle(QString::fromStdString(options.title));
    if (!options.filter.empty()) dialog.setNameFilter(QString::fromStdString(UiQtFilter(options.filter)));
    std::string ext = options.defaultExt;
    // Qt's default suffix takes no dot, so ".txt" becomes "txt"; an empty extension sets no
    // suffix.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    dialog.setDefaultSuffix(QString::fromStdString(ext));
    if (!options.initialDir.empty()) dialog.setDirectory(QString::fromStdString(options.initialDir));
}

bool UiOpenFileDialog(QWidget* owner, const UiFileDialogOptions& options, std::string* path) {
    if (!qApp || !path) return false;
    QFileDialog dialog(owner);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // A dialog can be accepted with no selection, so the list is checked before first() is read.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = dialog.selectedFiles().first().toStdString();
    return true;
}

bool UiSaveFileDialog(QWidget* owner, const UiFileDialogOptions& options, std::string* path) {
    if (!qApp || !path) return false;
    QFileDialog dialog(owner);
    Prepare(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = dialog.selectedFiles().first().toStdString();
    return true;
}
