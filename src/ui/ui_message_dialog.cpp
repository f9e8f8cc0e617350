#include "ui/ui_message_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "ui/ui_dialogs.h"

namespace {

// Room left for the window frame and title bar, which the window system adds
// around the box and which is not known before it is shown.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 40;

// A button's caption without its mnemonic marker ("&Yes" -> "Yes").
QString Caption(const QAbstractButton* button) {
    QString text = button->text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') text.remove(i, 1);  // "&&" keeps one '&'
    }
    return text;
}

// The letter that answers for a button: its mnemonic, else its first letter
// (O for OK, C for Cancel).
QChar AnswerLetter(const QAbstractButton* button) {
    const QString text = button->text();
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') return text[i + 1].toUpper();
            ++i;
        }
    }
    const QString plain = Caption(button);
    for (const QChar c : plain) {
        if (c.isLetterOrNumber()) return c.toUpper();
    }
    return {};
}

bool DialogIcon(uint8_t type, QStyle::StandardPixmap* icon) {
    switch (type) {
        case DLG_WARNING: *icon = QStyle::SP_MessageBoxWarning; return true;
        case DLG_ERROR: *icon = QStyle::SP_MessageBoxCritical; return true;
        case DLG_INFORMATION: *icon = QStyle::SP_MessageBoxInformation; return true;
        case DLG_CONFIRMATION: *icon = QStyle::SP_MessageBoxQuestion; return true;
        default: return false;
    }
}

}  // namespace

UiMessageDialog::UiMessageDialog(QWidget* owner, const std::string& text, const std::string& title, uint8_t type,
                                 bool withCancel)
    : QDialog(owner), text_(new QLabel), area_(new QScrollArea(this)), ok_(nullptr) {
    // The texts were written for the window's font.
    if (owner) setFont(owner->font());
    setWindowTitle(QString::fromStdString(title));
    setModal(true);

    auto* grid = new QGridLayout(this);
    QStyle::StandardPixmap which{};
    if (DialogIcon(type, &which)) {
        auto* icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(which, nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(icon, 0, 0, Qt::AlignTop);
    }

    text_->setText(QString::fromStdString(text));
    text_->setTextFormat(Qt::PlainText);  // never markup
    text_->setWordWrap(false);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    area_->setWidget(text_);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setBackgroundRole(QPalette::Window);
    area_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    area_->setFocusPolicy(Qt::NoFocus);
    // The box is made as wide as the text, or the text wraps: never sideways.
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(area_, 0, 1);

    buttons_ = new QDialogButtonBox(this);
    auto* buttons = buttons_;
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    if (withCancel) cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    buttons->setCenterButtons(style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this) != 0);
    grid->addWidget(buttons, 1, 0, 1, 2);
    default_ = ok_;
    ok_->setDefault(true);
    ok_->setFocus(Qt::OtherFocusReason);
    connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* b) {
        clicked_ = static_cast<QPushButton*>(b);
        if (b == ok_)
            accept();
        else
            reject();
    });
}

QString UiMessageDialog::Text() const { return text_->text(); }

void UiMessageDialog::MakeCancelDefault() {
    if (!cancel_) return;
    ok_->setDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus(Qt::OtherFocusReason);
    default_ = cancel_;
}

void UiMessageDialog::FitTo(const QRect& available) {
    ensurePolished();
    const int maxWidth = available.width() - kFrameWidth;
    const int maxHeight = available.height() - kFrameHeight;

    // Unwrapped, every line of the text is whole; all else is the frame
    // around it (margins, icon, buttons).
    text_->setWordWrap(false);
    QSize text = text_->sizeHint();
    area_->setFixedSize(text);
    layout()->invalidate();
    const QSize whole = layout()->sizeHint();
    const int aroundWidth = whole.width() - text.width();
    const int aroundHeight = whole.height() - text.height();

    // Only a line wider than the screen is broken again.
    if (aroundWidth + text.width() > maxWidth) {
        text_->setWordWrap(true);
        text.setWidth(std::max(1, maxWidth - aroundWidth));
        text.setHeight(text_->heightForWidth(text.width()));
    }
    // A text taller than the screen scrolls; the buttons stay in view.
    QSize shown = text;
    const bool scroll = aroundHeight + text.height() > maxHeight;
    if (scroll) {
        shown.setHeight(std::max(1, maxHeight - aroundHeight));
        shown.setWidth(std::min(text.width() + area_->verticalScrollBar()->sizeHint().width(),
                                std::max(1, maxWidth - aroundWidth)));
    }
    area_->setVerticalScrollBarPolicy(scroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area_->setFocusPolicy(scroll ? Qt::StrongFocus : Qt::NoFocus);
    area_->setFixedSize(shown);

    // The title stays readable in the frame as well.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + 80;
    const int width = std::min(std::max(aroundWidth + shown.width(), titleWidth), std::max(maxWidth, 1));
    layout()->invalidate();
    setFixedSize(std::max(width, aroundWidth + shown.width()), aroundHeight + shown.height());
}

QString UiMessageDialog::CopyText() const {
    QStringList names;
    for (const QPushButton* b : {ok_, cancel_, third_}) {
        if (b) names << Caption(b);
    }
    return windowTitle() + "\n\n" + text_->text() + "\n" + names.join("   ") + "\n";
}

void UiMessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(CopyText());
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((mods == Qt::NoModifier || mods == Qt::AltModifier) && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_Z) {
        const QChar letter(event->key());
        for (QPushButton* b : {ok_, cancel_, third_}) {
            if (b && b->isVisible() && b->isEnabled() && AnswerLetter(b) == letter) {
                event->accept();
                b->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void UiMessageDialog::MakeYesNo() {
    if (!cancel_) return;
    ok_->setText(tr("&Yes"));
    cancel_->setText(tr("&No"));
}

void UiMessageDialog::AddThirdButton(const QString& caption) {
    if (!cancel_ || third_) return;
    // No's role, so it stands after No whatever the style's order; only a
    // click or its letter answers with it, never Escape.
    third_ = buttons_->addButton(caption, QDialogButtonBox::RejectRole);
    third_->setAutoDefault(false);
}
