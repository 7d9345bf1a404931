/*
 * Builds the shared parts of sheets and secondary windows: header, footer, bounded message text,
 * brand block and keyboard handling. setUpSecondarySheet() starts a dialog's column with the
 * header, and the caller adds the rest below it. setSheetButtons() is a separate step that keeps
 * one event filter object per sheet. That filter gives a button the keyboard when the sheet is
 * shown, moves it on when the default becomes pressable, and turns a Return nobody used into a
 * click.
 */
#include "Controls/SecondaryWindowChrome.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/DividerLine.h"
#include "Controls/WorkbenchButtons.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

SecondaryWindowHeader::SecondaryWindowHeader(const QString& title, const std::optional<QString>& scope, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this))
{
    auto* column = new QVBoxLayout(this);
    // The extra pixel at the bottom is the row where paintEvent() draws the rule, so the full 20
    // stay clear above it.
    column->setContentsMargins(24, 20, 24, 20 + 1);
    column->setSpacing(6);
    title_->setFont(DS::Typography::windowTitle());
    ControlLabels::setTextColour(title_, DS::textPrimary);
    column->addWidget(title_);
    // An absent and an empty scope both leave scope_ null, so callers of scopeLabel() must expect
    // null.
    if (scope && !scope->isEmpty()) {
        scope_ = new QLabel(*scope, this);
        scope_->setFont(DS::systemFont(13));
        ControlLabels::setTextColour(scope_, DS::textSecondary);
        scope_->setWordWrap(true);
        scope_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        scope_->setMaximumHeight(2 * scope_->fontMetrics().lineSpacing()); // two lines at most
        // The height limit hides whatever wraps past the second line, so the tooltip carries the
        // whole text.
        scope_->setToolTip(*scope);
        column->addWidget(scope_);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SecondaryWindowHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), DS::divider);
}

SecondaryWindowFooter::SecondaryWindowFooter(QWidget* parent)
    : QWidget(parent), actions_(new QHBoxLayout(this))
{
    // Here the extra pixel is at the top, where the footer draws its rule.
    actions_->setContentsMargins(24, 14 + 1, 24, 14);
    actions_->setSpacing(10);
    setFont(DS::systemFont(13));
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

WorkbenchButton* SecondaryWindowFooter::addButton(const QString& text, bool prominent)
{
    auto* button = new WorkbenchButton(text, prominent, false, this);
    actions_->addWidget(button);
    return button;
}

void SecondaryWindowFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
    // Drawn after the fill, which covers the whole bar and would otherwise hide the rule.
    painter.fillRect(QRect(0, 0, width(), 1), DS::divider);
}

BoundedDiagnosticText::BoundedDiagnosticText(const QString& message, int maximumHeight, QWidget* parent)
    : QScrollArea(parent), label_(new QLabel(message)), maximumHeight_(maximumHeight)
{
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label was created without a parent; the scroll area takes ownership of it here.
    setWidget(label_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Exactly as tall as the message needs at the offered width, up to the maximum.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumHeight(maximumHeight);
}

int BoundedDiagnosticText::heightForWidth(int width) const
{
    // With a maximum of 120, a message needing 80 gets 80, and one needing 300 gets 120 and
    // scrolls.
    return std::min(label_->heightForWidth(width), maximumHeight_);
}

QSize BoundedDiagnosticText::sizeHint() const
{
    // A viewport that is narrow or not laid out yet is measured as 200 wide, so the hint does not
    // come from needless wrapping.
    const int width = std::max(viewport()->width(), 200);
    return QSize(width, heightForWidth(width));
}

AppBrandHeader::AppBrandHeader(QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    const QString resource = QStringLiteral(VELMORA_RESOURCE_DIR "/AppIcon.png");
    QIcon icon = QFile::exists(resource) ? QIcon(resource) : QApplication::windowIcon();
    const qreal ratio = devicePixelRatioF();
    QPixmap image = icon.pixmap(QSize(96, 96), ratio);
    if (!image.isNull()) {
        // Clipped to a rounded square of radius 21.
        QPixmap rounded(image.size());
        // Set before the painter opens, so that painting uses logical units: at ratio 2 an image
        // of 192 pixels still fills the 96 by 96 square. The source rectangle passed to
        // drawPixmap() is in the image's own pixels.
        rounded.setDevicePixelRatio(image.devicePixelRatio());
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 96, 96), 21, 21);
        painter.setClipPath(clip);
        painter.drawPixmap(QRectF(0, 0, 96, 96), image, QRectF(image.rect()));
        // Painting has to end before the pixmap is handed on, because a pixmap should not be
        // copied while a painter is active on it.
        painter.end();
        icon_->setPixmap(rounded);
    }
    // The size is fixed even when no image was found, so the name below keeps its place.
    icon_->setFixedSize(96, 96);
    icon_->setAccessibleName(QString()); // decoration only
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Velmora"), this);
    name->setFont(DS::Typography::brandTitle());
    ControlLabels::setTextColour(name, DS::textPrimary);
    column->addWidget(name, 0, Qt::AlignHCenter);
}

void paintBaseSurface(QWidget* widget, const QColor& text)
{
    fillBackground(widget, DS::surfaceBase);
    ControlLabels::setTextColour(widget, text);
}

QVBoxLayout* setUpSecondarySheet(QDialog& sheet, const QString& objectName, const QString& title, int width,
                                 const std::optional<QString>& scope)
{
    sheet.setObjectName(objectName);
    sheet.setWindowTitle(title);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedWidth(width);
    sheet.setFont(DS::systemFont(13));
    paintBaseSurface(&sheet, DS::textPrimary);

    auto* layout = new QVBoxLayout(&sheet);
    // Without margins the header's rule reaches both edges of the sheet; whatever is added below
    // has to bring its own insets.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SecondaryWindowHeader(title, scope));
    return layout;
}

namespace {

// Watches one sheet for its showing and for the Return key that reaches it unused.
class SheetKeys final : public QObject {
public:
    // setSheetButtons() finds an existing filter by this name and casts it without a check, so no
    // other direct child of a sheet may use the name.
    static constexpr const char* name = "sheetKeys";

    // The sheet is the parent and deletes this object, so the reference held here does not outlive
    // the sheet.
    explicit SheetKeys(QWidget& sheet) : QObject(&sheet), sheet_(sheet)
    {
        setObjectName(name);
        sheet.installEventFilter(this);
    }

    void setButtons(QAbstractButton* dismiss, QAbstractButton* confirm)
    {
        // The replaced button must stop reporting its changes before the pointer to it is
        // overwritten.
        if (confirm_)
            confirm_->removeEventFilter(this);
        dismiss_ = dismiss;
        confirm_ = confirm;
        // The wait belonged to the old pair. New buttons get the keyboard at the next Show event;
        // replacing them on a sheet already on screen moves no focus.
        waitingForConfirm_ = false;
        if (confirm_)
            confirm_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is looked at before the button is asked for: a button being destroyed is no longer one.
        if (watched != &sheet_) {
            // Being enabled and being shown can each be the last condition the default was
            // missing, so both events are followed.
            if ((event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) && watched == confirm_.data())
                followConfirm();
            return false;
        }
        if (event->type() == QEvent::Show) {
            // When neither button can be pressed, the focus stays where it is.
            if (QAbstractButton* first = pressable(confirm_) ? confirm_.data() : dismiss_.data(); pressable(first))
                first->setFocus(Qt::OtherFocusReason);
            // A default that cannot be pressed yet (the sheet still checks or loads) takes the
            // keyboard once it can, unless the user has moved the keyboard meanwhile.
            waitingForConfirm_ = confirm_ && !pressable(confirm_) && focusOn(dismiss_);
            // The connection is made once and serves later showings too.
            if (waitingForConfirm_ && !focusWatch_)
                focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
                    // Only `dismiss` losing the keyboard ends the wait. When it first receives the
                    // keyboard, `old` is another widget or null.
                    if (old && old == dismiss_.data())
                        waitingForConfirm_ = false;
                });
            return false;
        }
        if (event->type() == QEvent::Hide) {
            // A default enabled while the sheet is hidden must not move the focus; the next Show
            // event decides anew.
            waitingForConfirm_ = false;
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries the keypad modifier, so that one is masked out. Return with
        // Shift, Control or Alt is passed on untouched.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // A default that is shown but disabled still consumes Return. Otherwise the key would go
        // on to press `dismiss`, or reach the dialog's own handling of Return.
        if (confirm_ && confirm_->isVisibleTo(&sheet_)) {
            if (confirm_->isEnabled())
                confirm_->click();
            return true;
        }
        if (typing() || !pressable(dismiss_))
            return false;
        dismiss_->click();
        return true;
    }

private:
    bool pressable(const QAbstractButton* button) const
    {
        // isVisibleTo() asks whether the button would be visible if the sheet were, so the answer
        // does not depend on the sheet being on screen.
        return button && button->isVisibleTo(&sheet_) && button->isEnabled();
    }

    bool focusOn(const QAbstractButton* button) const
    {
        // The window remembers its focus widget even while it is inactive, when hasFocus() on the
        // button would be false.
        return button && sheet_.window()->focusWidget() == button;
    }

    // The enabled or shown state of the default changed while the keyboard waits on `dismiss`.
    void followConfirm()
    {
        if (!waitingForConfirm_ || !pressable(confirm_))
            return;
        // The wait ends at the first chance, whether or not the keyboard moves.
        waitingForConfirm_ = false;
        if (focusOn(dismiss_))
            confirm_->setFocus(Qt::OtherFocusReason);
    }

    // A text field ends its entry with Return; that alone closes no sheet.
    bool typing() const
    {
        QWidget* focus = sheet_.window()->focusWidget();
        // With no focus widget each cast yields null, which counts as not typing.
        return qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)
            || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    }

    QWidget& sheet_;
    // Both pointers turn null when their button is deleted, so the checks above also cover a
    // button that is gone.
    QPointer<QAbstractButton> dismiss_;
    QPointer<QAbstractButton> confirm_;
    bool waitingForConfirm_ = false;
    QMetaObject::Connection focusWatch_;
};

} // namespace

void setSheetButtons(QWidget& sheet, QAbstractButton* dismiss, QAbstractButton* confirm)
{
    // Only direct children are searched, so the filter of a sheet nested inside this one is not
    // mistaken for its own.
    auto* keys = static_cast<SheetKeys*>(sheet.findChild<QObject*>(SheetKeys::name, Qt::FindDirectChildrenOnly));
    if (!keys)
        keys = new SheetKeys(sheet);
    keys->setButtons(dismiss, confirm);
}
