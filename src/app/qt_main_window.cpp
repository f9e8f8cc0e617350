/*
 * Builds the main window with fixed pixel geometry and provides the screen, dialog, file dialog,
 * timer and message loop calls of main_view.h by passing each one to the UiForm or one of its
 * controls. Build creates the labels, the port list, the serial number edit, the progress bar, the
 * two buttons, the menu items and the three timers. It then binds every widget event to the
 * controller through a lambda that does nothing while controller_ is unset. Labels, menu items and
 * timers sit in arrays indexed by their enum values, so the enums and the arrays must agree.
 */
#include "app/qt_main_window.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "app/main_controller.h"
#include "ui/ui_application.h"
#include "ui/ui_controls.h"
#include "ui/ui_dialogs.h"
#include "ui/ui_form.h"

namespace {

// Wider than the old 313 by 262 design: at that width the labels cut the
// longer names of the kind table and the digital-sensor build short (the
// bold "Do NOT disconnect ..." line, the success text). Every text a label
// can show fits on its one line at this width.
constexpr int kClientWidth = 392;
constexpr int kClientHeight = 262;
// The panel keeps 8 pixels of margin on each side of the client area, and its contents keep
// another 8 inside it: 392 - 16 = 376 for the panel and 376 - 16 = 360 for the contents.
constexpr int kPanelWidth = kClientWidth - 16;
constexpr int kPanelInner = kPanelWidth - 16;

// Each enum value is used directly as its array slot, so these overloads depend on the enumerators
// counting up from 0 in the order they are declared.
int Index(LabelId id) { return static_cast<int>(id); }
int Index(MenuId id) { return static_cast<int>(id); }
int Index(TimerId id) { return static_cast<int>(id); }

// Plain text format means any text the controller puts in a label is never read as rich text
// markup. A wrapping label is aligned to the top so its second line grows downward; a one-line
// label is centred vertically in its box.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int w, int h, bool bold, bool wrap = false) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(x, y, w, h);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// The window's picture: an instrument with a chip and an arrow into it.
QPixmap WindowPicture() {
    // The size matches the 48 by 48 image label placed at 8,8. The transparent fill lets the
    // background show through at the rounded corners.
    QPixmap pix(48, 48);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 110), 2));
    p.setBrush(QColor(70, 130, 200));
    p.drawRoundedRect(QRectF(4, 4, 40, 40), 6, 6);
    p.setBrush(QColor(30, 30, 30));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(16, 16, 16, 16));
    p.setPen(QPen(QColor(230, 230, 230), 2));
    // Draws four pins at x = 18, 22, 26 and 30, each 4 pixels long, above and below the chip,
    // ending on its edges at y 16 and y 32.
    for (int i = 0; i < 4; ++i) {
        const qreal c = 18 + i * 4;
        p.drawLine(QPointF(c, 12), QPointF(c, 16));
        p.drawLine(QPointF(c, 32), QPointF(c, 36));
    }
    p.setPen(QPen(QColor(255, 210, 0), 3));
    p.drawLine(QPointF(24, 6), QPointF(24, 14));
    return pix;
}

}  // namespace

// Build runs before any controller is attached, which is why every handler it installs checks
// controller_ first.
QtMainWindow::QtMainWindow() { Build(); }

QtMainWindow::~QtMainWindow() {
    // The timers are switched off before the form and its controls are deleted, so no timer fires
    // into a window that is being torn down.
    for (auto& timer : timers_)
        if (timer) timer->SetEnabled(false);
    delete form_;
}

void QtMainWindow::Build() {
    form_ = new UiForm(kClientWidth, kClientHeight);
    form_->SetCaption("frmMain");
    QWidget* client = form_->Client();
    // The small dialog font the window was laid out for; the dialogs, owned
    // by the form, take it too.
    QFont font = form_->font();
    font.setPointSize(9);
    form_->setFont(font);

    auto* image = new QLabel(client);
    image->setGeometry(8, 8, 48, 48);
    image->setPixmap(WindowPicture());

    // x = 62 places the text just right of the picture (8 + 48 + 6), and a width of kClientWidth -
    // 70 = 322 ends 8 pixels short of the right edge.
    labels_[Index(LabelId::UserText1)] =
        MakeLabel(client, "This utility updates instrument firmware to", 62, 8, kClientWidth - 70, 17, false);
    // This is the only label that wraps; its height of 34 leaves room for two lines.
    labels_[Index(LabelId::UserText2)] =
        MakeLabel(client, "Instrument x.yy", 62, 26, kClientWidth - 70, 34, true, true);
    labels_[Index(LabelId::Connect)] =
        MakeLabel(client, "Connect instrument to computer comm port.", 8, 62, kPanelWidth, 20, true);

    auto* panel = new QFrame(client);
    // The panel starts at y 86 and is 168 high, so it ends at 254, 8 pixels above the bottom of
    // the 262-pixel client area.
    panel->setGeometry(8, 86, kPanelWidth, 168);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);

    labels_[Index(LabelId::CommLabel)] = MakeLabel(panel, "Use computer comm port:", 8, 6, kPanelInner, 17, false);
    portList_ = new UiComboBox(panel);
    portList_->setGeometry(8, 25, kPanelInner, 24);
    QFont bold = portList_->font();
    bold.setBold(true);
    portList_->setFont(bold);
    portList_->setToolTip("Pick your comm port from this list.");

    // The serial number label and edit start hidden; the controller shows them through
    // SetLabelVisible and SetSerialEditVisible. The 15-character limit matches the one stated for
    // the edit box in main_view.h.
    labels_[Index(LabelId::NewSN)] = MakeLabel(panel, "New Serial Number", 8, 56, 130, 22, false);
    newSNstr_ = new QLineEdit(panel);
    newSNstr_->setGeometry(140, 56, 149, 22);
    newSNstr_->setMaxLength(15);
    labels_[Index(LabelId::NewSN)]->hide();
    newSNstr_->hide();

    MakeLabel(panel, "Status:", 8, 84, 50, 17, true);
    // The status text starts at x 60 and is 308 wide (376 - 68), so it ends at 368, the panel's
    // inner right edge. It stays hidden until the controller shows it.
    labels_[Index(LabelId::Status)] = MakeLabel(panel, "", 60, 84, kPanelWidth - 68, 17, false);
    labels_[Index(LabelId::Status)]->hide();

    statusBar_ = new UiProgressBar(panel);
    statusBar_->setGeometry(8, 106, kPanelInner, 16);
    statusBar_->SetStep(2);

    btnStart_ = new UiButton(panel, "Start");
    // The two 90-pixel buttons sit 14 pixels either side of the panel's centre at 188: Start spans
    // 84 to 174 and Close spans 202 to 292.
    btnStart_->setGeometry(kPanelWidth / 2 - 14 - 90, 130, 90, 28);
    btnClose_ = new UiButton(panel, "Close");
    btnClose_->setGeometry(kPanelWidth / 2 + 14, 130, 90, 28);
    form_->SetDefaultButton(btnStart_);
    form_->SetCancelButton(btnClose_);

    // Menus.
    auto add = [this](MenuId id, QMenu* menu, const char* caption, const QKeySequence& key = {}, bool check = false) {
        menus_[Index(id)] = std::make_unique<UiMenuItem>(form_, menu, caption, key, check);
        menus_[Index(id)]->onClick = [this, id] {
            if (controller_) controller_->OnMenu(id);
        };
        return menus_[Index(id)].get();
    };
    QMenu* file = form_->AddMenu("&File");
    // Open Firmware File starts disabled, and Dump, Don't Erase Data, Replace Serial Number and
    // the sensor items start hidden; the controller changes them later through SetMenuEnabled and
    // SetMenuVisible.
    add(MenuId::OpenFirmwareFile, file, "&Open Firmware File...", QKeySequence("Ctrl+O"))->SetEnabled(false);
    add(MenuId::UpdateFirmware, file, "&Update Firmware", QKeySequence("Ctrl+F"));
    add(MenuId::DumpFirmwareImage, file, "&Dump Firmware Image...", QKeySequence("Ctrl+Alt+D"))->SetVisible(false);
    file->addSeparator();
    add(MenuId::Exit, file, "&Exit", QKeySequence("Ctrl+Q"));

    QMenu* settings = form_->AddMenu("&Settings");
    add(MenuId::VerboseErrorFile, settings, "&Verbose Error File", {}, true);
    add(MenuId::ForceFindAllCommPorts, settings, "Force Find All &Comm Ports", {}, true);
    add(MenuId::DontEraseData, settings, "&Don't Erase Data", {}, true)->SetVisible(false);
    add(MenuId::ReplaceSerialNumber, settings, "&Replace Serial Number", {}, true)->SetVisible(false);
    // The separator is a bare action, not a UiMenuItem, so it never gets a menus_ slot. That is
    // why Menu returns null for SensorSeparator and SetMenuVisible handles it on its own.
    sensorSeparator_ = settings->addSeparator();
    sensorSeparator_->setVisible(false);
    // The heading is disabled so it only labels the four sensor items below it and cannot be
    // clicked.
    UiMenuItem* heading = add(MenuId::SensorHeading, settings, "Set Digital Sensor to:");
    heading->SetEnabled(false);
    heading->SetVisible(false);
    add(MenuId::Sensor8RA, settings, "8RA", {}, true)->SetVisible(false);
    add(MenuId::Sensor8RB, settings, "8RB", {}, true)->SetVisible(false);
    add(MenuId::SensorQXRB, settings, "QX-RB", {}, true)->SetVisible(false);
    add(MenuId::SensorGorvantis, settings, "Gorvantis", {}, true)->SetVisible(false);

    QMenu* help = form_->AddMenu("&Help");
    add(MenuId::Help, help, "&Help", QKeySequence(Qt::Key_F1));
    help->addSeparator();
    add(MenuId::About, help, "&About...");

    // Events.
    form_->onShow = [this] {
        if (controller_) controller_->FormShow();
    };
    form_->onCloseRequest = [this] {
        if (controller_) controller_->CloseRequest();
    };
    form_->onClose = [this] {
        if (controller_) controller_->FormClose();
    };
    portList_->onDropDown = [this] {
        if (controller_) controller_->cbCommPortDropDown();
    };
    portList_->onChange = [this](int index) {
        if (controller_) controller_->cbCommPortChange(index);
    };
    btnStart_->onClick = [this] {
        if (controller_) controller_->btnStartClick();
    };
    btnClose_->onClick = [this] {
        if (controller_) controller_->btnCloseClick();
    };
    // One UiTimer is made per TimerId. By TimerIntervalMs, EraseWarn runs at 500 ms and the other
    // two at 100 ms.
    for (TimerId id : {TimerId::EraseWarn, TimerId::Start, TimerId::ConstructorErrors}) {
        timers_[Index(id)] = std::make_unique<UiTimer>(TimerIntervalMs(id));
        timers_[Index(id)]->onTimer = [this, id] {
            if (controller_) controller_->OnTimer(id);
        };
    }
}

void QtMainWindow::Show() { form_->show(); }

void QtMainWindow::SetCaption(const std::string& caption) { form_->SetCaption(caption); }

std::string QtMainWindow::Caption() const { return form_->Caption(); }

void QtMainWindow::SetApplicationTitle(const std::string& title) {
    appTitle_ = title;
    // The title is kept in appTitle_ in every case. It reaches the application only when the
    // running application object is a UiApplication; otherwise the cast gives null and only the
    // stored copy changes.
    if (auto* app = dynamic_cast<UiApplication*>(QCoreApplication::instance())) app->SetTitle(title);
}

void QtMainWindow::SetLabel(LabelId id, const std::string& text) {
    labels_[Index(id)]->setText(QString::fromStdString(text));
}

void QtMainWindow::SetLabelVisible(LabelId id, bool visible) { labels_[Index(id)]->setVisible(visible); }

std::string QtMainWindow::LabelText(LabelId id) const { return labels_[Index(id)]->text().toStdString(); }

// isHidden reflects only the label's own flag, unlike isVisible, which is also false while the
// window is hidden. This matches the interface's rule that the window itself may be hidden.
bool QtMainWindow::LabelVisible(LabelId id) const { return !labels_[Index(id)]->isHidden(); }

void QtMainWindow::ClearPorts() { portList_->Clear(); }

void QtMainWindow::AddPort(const std::string& text) { portList_->Add(text); }

void QtMainWindow::SetPortIndex(int index) { portList_->SetItemIndex(index); }

void QtMainWindow::SetPortListEnabled(bool enabled) { portList_->setEnabled(enabled); }

// Every id other than Start maps to the Close button.
UiButton* QtMainWindow::Button(ButtonId id) const { return id == ButtonId::Start ? btnStart_ : btnClose_; }

void QtMainWindow::SetButtonEnabled(ButtonId id, bool enabled) { Button(id)->setEnabled(enabled); }

void QtMainWindow::SetDefaultButton(ButtonId id) { form_->SetDefaultButton(Button(id)); }

UiMenuItem* QtMainWindow::Menu(MenuId id) const {
    // SensorSeparator and Count have no item, so they give null here, and the enable, check and
    // caption setters ignore them.
    return id == MenuId::SensorSeparator || id == MenuId::Count ? nullptr : menus_[Index(id)].get();
}

void QtMainWindow::SetMenuEnabled(MenuId id, bool enabled) {
    if (UiMenuItem* item = Menu(id)) item->SetEnabled(enabled);
}

void QtMainWindow::SetMenuVisible(MenuId id, bool visible) {
    if (id == MenuId::SensorSeparator)
        sensorSeparator_->setVisible(visible);
    else if (UiMenuItem* item = Menu(id))
        item->SetVisible(visible);
}

void QtMainWindow::SetMenuChecked(MenuId id, bool checked) {
    if (UiMenuItem* item = Menu(id)) item->SetChecked(checked);
}

void QtMainWindow::SetMenuCaption(MenuId id, const std::string& caption) {
    if (UiMenuItem* item = Menu(id)) item->SetCaption(caption);
}

void QtMainWindow::SetProgress(int position) { statusBar_->SetPosition(position); }

void QtMainWindow::StepProgress(int delta) { statusBar_->StepBy(delta); }

void QtMainWindow::SetSerialEditVisible(bool visible) { newSNstr_->setVisible(visible); }

void QtMainWindow::SetSerialEditText(const std::string& text) { newSNstr_->setText(QString::fromStdString(text)); }

std::string QtMainWindow::SerialEditText() const { return newSNstr_->text().toStdString(); }

void QtMainWindow::FocusSerialEdit() { newSNstr_->setFocus(Qt::OtherFocusReason); }

// Closing the form fires onClose, which is how the controller's FormClose runs.
void QtMainWindow::CloseWindow() { form_->Close(); }

void QtMainWindow::Repaint() { form_->Repaint(); }

void QtMainWindow::ShowDialog(const std::string& text, const std::string& title, uint8_t type) {
    UiShowDialog(form_, text, title, type);
}

int QtMainWindow::MessageBox(const std::string& text, const std::string& title, uint32_t flags) {
    return UiMessageBox(form_, text, title, flags);
}

void QtMainWindow::Beep(uint32_t sound) { UiMessageBeep(sound); }

namespace {

// Copies the interface's dialog spec field by field into the UI library's own options type.
UiFileDialogOptions OptionsOf(const FileDialogSpec& spec) {
    UiFileDialogOptions o;
    o.title = spec.title;
    o.filter = spec.filter;
    o.defaultExt = spec.defaultExt;
    o.initialDir = spec.initialDir;
    o.mustExist = spec.mustExist;
    return o;
}

}  // namespace

bool QtMainWindow::OpenFile(const FileDialogSpec& spec, std::string* path) {
    return UiOpenFileDialog(form_, OptionsOf(spec), path);
}

bool QtMainWindow::SaveFile(const FileDialogSpec& spec, std::string* path) {
    return UiSaveFileDialog(form_, OptionsOf(spec), path);
}

void QtMainWindow::SetEnabled(TimerId id, bool enabled) { timers_[Index(id)]->SetEnabled(enabled); }

bool QtMainWindow::Enabled(TimerId id) const { return timers_[Index(id)]->Enabled(); }

void QtMainWindow::ProcessMessages() { UiProcessMessages(); }

void QtMainWindow::SetWaitCursor(bool busy) { UiSetWaitCursor(busy); }

QLabel* QtMainWindow::Label(LabelId id) const { return labels_[Index(id)]; }
