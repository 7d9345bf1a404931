/*
 * Builds the views through which the user works the overlay: the placement editor, a pair of menu
 * actions, and a warning bar. They hold no placement of their own; they call the controller and
 * redraw in refresh when it emits changed. In the editor the number fields carry limits that
 * depend on the display frame and the overlay width, so refresh compares a key of those inputs,
 * along with the controller's draft generation, and queues a rebuild of the fields when either
 * differs. Field errors travel the other way, from the fields' validation callback into the
 * controller and back into the error label.
 */
#include "Overlay/FloatingOverlayControls.h"

#include "Controls/DS.h"
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/InspectorRows.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WarningLine.h"
#include "Controls/WorkbenchButtons.h"
#include "Overlay/FloatingOverlayController.h"
#include "Platform/Icons.h"
#include "State/AppState.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* helpText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::textSecondary);
    label->setPalette(palette);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The display frame the fields measure from, as the controller sees it.
QRectF fieldFrame(const FloatingOverlayController& controller)
{
    const auto display = controller.display();
    // Has the same size as the controller's own fallback frame, so the field limits and the
    // controller's calculations agree when no display is connected.
    return display ? controller.frameOf(*display) : QRectF(0, 0, 1920, 1080);
}

} // namespace

FloatingOverlayControls::FloatingOverlayControls(FloatingOverlayController& controller, AppState& app, QWidget* parent)
    : QWidget(parent), controller_(&controller), app_(&app)
{
    setObjectName(QStringLiteral("overlay.controls.view"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::surfaceBase);
    palette.setColor(QPalette::WindowText, DS::textPrimary);
    palette.setColor(QPalette::Highlight, DS::accent);
    setPalette(palette);
    QFont font = this->font();
    font.setPointSizeF(13);
    setFont(font);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new SecondaryWindowHeader(QStringLiteral("Floating Overlay"), std::nullopt, this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new QWidget(scroll);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(24, 16, 24, 16);
    column_->setSpacing(14);

    show_ = new QCheckBox(QStringLiteral("Show Overlay"), body);
    // Uses clicked instead of toggled, because refresh calls setChecked, which emits toggled but
    // not clicked; the controller is therefore called only for the user's own clicks.
    connect(show_, &QCheckBox::clicked, this, [this](bool on) {
        if (!controller_)
            return;
        on ? controller_->show() : controller_->hide();
        // The controller may refuse to show the overlay without emitting changed, so the box is
        // set back to the real state here.
        refresh();
    });
    column_->addWidget(show_);

    lock_ = new QCheckBox(QStringLiteral("Lock Placement"), body);
    connect(lock_, &QCheckBox::clicked, this, [this](bool on) {
        if (controller_)
            controller_->setLocked(on);
        refresh();
    });
    column_->addWidget(lock_);
    column_->addWidget(helpText(
        QStringLiteral("Locked overlays pass clicks through to the video window. Reopen Floating Overlay to unlock."), body));

    // Called before the labels below are added, so the fields take their place in the column above
    // the error and the notice.
    buildFields();

    error_ = new QLabel(body);
    QFont errorFont = error_->font();
    errorFont.setPointSizeF(11);
    error_->setFont(errorFont);
    error_->setWordWrap(true);
    setTextColour(error_, DS::warning);
    column_->addWidget(error_);
    notice_ = new QLabel(body);
    notice_->setWordWrap(true);
    setTextColour(notice_, DS::warning);
    column_->addWidget(notice_);
    column_->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* footer = new SecondaryWindowFooter(this);
    footer->actionsLayout()->addStretch(1);
    close_ = footer->addButton(QStringLiteral("Close"));
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // Settles open entries before asking the window to close. The close event then passes
        // through the controller's event filter, which does the cleanup.
        if (controller_ && controller_->commitPlacement())
            if (QWidget* editor = window())
                editor->close();
    });
    outer->addWidget(footer);

    connect(&controller, &FloatingOverlayController::changed, this, &FloatingOverlayControls::refresh);
    refresh();
}

// Creates the display menu, the number fields and the two buttons anew, with limits taken from the
// current placement and display. It runs once from the constructor and later only through the call
// queued in refresh.
void FloatingOverlayControls::buildFields()
{
    // Cleared first, so that a later refresh can queue another rebuild.
    rebuildPending_ = false;
    if (!controller_)
        return;
    // A rebuild reuses the old position in the column; the first build appends at the end.
    const int index = fields_ ? column_->indexOf(fields_) : column_->count();
    if (fields_) {
        // The old fields may be the ones whose commit led here: they go once the event is done.
        column_->removeWidget(fields_);
        // Out of the layout, the old widget would still be a visible child until its deletion, so
        // it is hidden right away.
        fields_->hide();
        fields_->deleteLater();
    }
    fields_ = new QWidget(column_->parentWidget());
    // Together with the range key this marks what the fields were built for; refresh compares both
    // with the current state.
    fieldsGeneration_ = QString::fromStdString(controller_->draftGeneration().toString());
    fieldsRange_ = rangeKey();
    auto* rows = new QVBoxLayout(fields_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    displayMenu_ = new InspectorMenu(QStringLiteral("Overlay Display"), fields_);
    displayMenu_->setFixedSize(194, 28);
    rows->addWidget(new SetupFormRow(QStringLiteral("Display"), displayMenu_, fields_));

    const QRectF frame = fieldFrame(*controller_);
    const double w = controller_->placement().width;
    const double h = w * 9.0 / 16.0;
    // Makes a two-way binding for one member of the placement. Reading goes straight to the
    // controller, and writing changes that member in a copy and sends the resulting frame through
    // setFrame, which fits, applies and saves it. The guarded pointer is captured by value, so a
    // binding that outlives the controller reads 0 and ignores writes.
    auto number = [this](double FloatingOverlayPlacement::*member) {
        QPointer<FloatingOverlayController> controller = controller_;
        return Binding<double>{[controller, member] { return controller ? controller->placement().*member : 0.0; },
                               [controller, member](double value) {
                                   // Repeats the check at the time of writing, because a commit
                                   // can arrive after the overlay was locked or became
                                   // unavailable.
                                   if (!controller || !controller->available() || controller->isLocked())
                                       return;
                                   FloatingOverlayPlacement changed = controller->placement();
                                   changed.*member = value;
                                   const QRectF f = fieldFrame(*controller);
                                   const auto r = changed.frame({f.x(), f.y(), f.width(), f.height()});
                                   controller->setFrame(QRectF(r.x, r.y, r.width, r.height), std::nullopt, true);
                               }};
    };
    auto options = [](double upper, QString suffix, int width, bool stepper, double lower = 0) {
        InspectorNumberField::Options o;
        o.lower = lower;
        o.upper = upper;
        o.step = 1;
        o.precision = 1;
        o.suffix = std::move(suffix);
        o.reserveSuffixSpace = true;
        o.fieldWidth = width;
        o.showsStepper = stepper;
        return o;
    };
    // The upper limit is the room left beside the overlay: on a 1920 × 1080 display a 640 wide
    // overlay allows X up to 1280 and Y up to 1080 - 360 = 720. An overlay larger than the display
    // gives 0, not a negative limit.
    x_ = new InspectorNumberField(QStringLiteral("Overlay X"), number(&FloatingOverlayPlacement::x),
                                  options(std::max(frame.width() - w, 0.0), QStringLiteral("X"), 64, false), fields_);
    y_ = new InspectorNumberField(QStringLiteral("Overlay Y"), number(&FloatingOverlayPlacement::y),
                                  options(std::max(frame.height() - h, 0.0), QStringLiteral("Y"), 64, false), fields_);
    // The same width that Fit to Display uses, so a 2560 × 1080 display allows 1080 × 16 / 9 =
    // 1920. On a very small display the minimum width takes over, which keeps the upper limit from
    // falling below the lower one.
    const double widest = std::max(std::min(frame.height() * 16.0 / 9.0, frame.width()), FloatingOverlayPlacement::minimumWidth);
    width_ = new InspectorNumberField(QStringLiteral("Overlay Width"), number(&FloatingOverlayPlacement::width),
                                      options(widest, QStringLiteral("px"), 76, true, FloatingOverlayPlacement::minimumWidth),
                                      fields_);
    // These keys must match the ones errorText looks up, or a message would block the commit
    // without being shown.
    const std::pair<InspectorNumberField*, std::string> keyed[] = {{x_, "X"}, {y_, "Y"}, {width_, "Width"}};
    for (const auto& [field, key] : keyed) {
        field->onValidationChange = [this, key = key](std::optional<QString> message) {
            if (controller_)
                controller_->setPlacementError(key, message ? std::optional<std::string>(message->toStdString()) : std::nullopt);
        };
    }

    auto* position = new QWidget(fields_);
    auto* positionRow = new QHBoxLayout(position);
    positionRow->setContentsMargins(0, 0, 0, 0);
    positionRow->setSpacing(8);
    positionRow->addWidget(x_);
    positionRow->addWidget(y_);
    positionRow->addStretch(1);
    rows->addWidget(new SetupFormRow(QStringLiteral("Position"), position, fields_));
    rows->addWidget(helpText(QStringLiteral("Pixels from the display\u2019s top-left. With no field focused, arrow keys "
                                            "nudge placement; Shift moves ten pixels."),
                             fields_));
    rows->addWidget(new SetupFormRow(QStringLiteral("Width"), width_, fields_));
    rows->addWidget(helpText(
        QStringLiteral("Keeps the same 16:9 canvas as the preview. Drag the lower-right corner to resize."), fields_));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    center_ = new WorkbenchInlineButton(QStringLiteral("Center"), false, fields_);
    fit_ = new WorkbenchInlineButton(QStringLiteral("Fit to Display"), false, fields_);
    connect(center_, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->center();
    });
    connect(fit_, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->fitDisplay();
    });
    buttons->addWidget(center_);
    buttons->addWidget(fit_);
    rows->addLayout(buttons);
    column_->insertWidget(index, fields_);
}

// Joins the inputs of the field limits into one string for comparison, for example "0 0 1920 1080
// 640". The width belongs to it because the X and Y limits shrink as the overlay grows. The
// controller must still exist; both callers check that first.
QString FloatingOverlayControls::rangeKey() const
{
    const QRectF frame = fieldFrame(*controller_);
    return QStringLiteral("%1 %2 %3 %4 %5").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()).arg(
        controller_->placement().width);
}

// Shows one error at a time, in the order X, Y, Width, with its key in front. With errors on both
// Y and Width, only the one for Y appears until it is resolved.
std::optional<QString> FloatingOverlayControls::errorText(const FloatingOverlayController& controller)
{
    for (const char* key : {"X", "Y", "Width"})
        if (auto found = controller.placementErrors().find(key); found != controller.placementErrors().end())
            return QString::fromLatin1(key) + QStringLiteral(": ") + QString::fromStdString(found->second);
    return std::nullopt;
}

// Copies the controller's state into the widgets. It runs on each changed signal, so it must not
// call back into the controller's commands directly.
void FloatingOverlayControls::refresh()
{
    if (!controller_)
        return;
    FloatingOverlayController& controller = *controller_;
    // A new identity drops the fields' entries; ranges that no longer match the display and width
    // are remade once no field is being typed in.
    const bool editing = fields_->isAncestorOf(QApplication::focusWidget());
    // A discard rebuilds the fields even while one has the focus, whereas a mere change of range
    // waits until the focus has left them.
    const bool discarded = fieldsGeneration_ != QString::fromStdString(controller.draftGeneration().toString());
    if (!rebuildPending_ && (discarded || (!editing && fieldsRange_ != rangeKey()))) {
        // Keeps further refreshes from queuing a second rebuild before the first has run.
        rebuildPending_ = true;
        // Queued because this refresh may have been triggered from inside a field that the rebuild
        // removes. The refresh that follows fills the new menu and fields.
        QMetaObject::invokeMethod(this, [this] { buildFields(); refresh(); }, Qt::QueuedConnection);
    }
    for (InspectorNumberField* field : {x_, y_, width_})
        field->boundValueChanged();

    show_->setChecked(controller.isVisible());
    lock_->setChecked(controller.isLocked());
    // The display menu and the buttons are children of this widget too, so the lock disables them
    // together with the number fields.
    fields_->setEnabled(!controller.isLocked());

    std::vector<std::pair<QString, std::string>> options;
    for (const LiveDisplay& display : controller.displays())
        options.emplace_back(QString::fromStdString(display.name), display.id);
    QPointer<FloatingOverlayController> weak = controller_;
    // Set up again on each refresh, so that the menu follows displays being connected and removed.
    // The list pairs the name to show with the ID that selectDisplay expects.
    displayMenu_->configure(Binding<std::string>{[weak] { return weak ? weak->placement().displayID : std::string(); },
                                                 [weak](std::string id) {
                                                     if (weak)
                                                         weak->selectDisplay(id);
                                                 }},
                            std::move(options));

    const auto error = errorText(controller);
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
    notice_->setText(QString::fromStdString(controller.notice().value_or(std::string())));
    notice_->setVisible(controller.notice().has_value());
}

// The menu becomes the parent of this object, so the handler goes away together with the menu it
// serves.
FloatingOverlayActions::FloatingOverlayActions(FloatingOverlayController& controller, QMenu& menu, const QString& idPrefix)
    : QObject(&menu), controller_(&controller)
{
    toggle_ = menu.addAction(QStringLiteral("Show Floating Overlay"));
    toggle_->setObjectName(idPrefix + QStringLiteral(".toggleFloatingOverlay"));
    toggle_->setShortcut(QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_O));
    edit_ = menu.addAction(QStringLiteral("Edit Overlay Placement\u2026"));
    edit_->setObjectName(idPrefix + QStringLiteral(".editOverlayPlacement"));
    edit_->setShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::CTRL | Qt::Key_O));
    if (idPrefix != QLatin1String(windowMenu)) {
        // A copy shows the Window menu's keys, which stay the Window menu's: here they act only
        // while this menu itself has the keyboard.
        toggle_->setShortcutContext(Qt::WidgetShortcut);
        edit_->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(toggle_, &QAction::triggered, this, [this] {
        if (controller_)
            controller_->toggleVisibility();
        refresh();
    });
    connect(edit_, &QAction::triggered, this, [this] {
        // Checked up front, so that an entry that cannot be committed leaves both the editor and
        // the lock as they are.
        if (!controller_ || !controller_->available() || !controller_->commitPlacement())
            return;
        controller_->showControls();
        // Comes after the editor is opened, so that a notice about a missing display has a window
        // to appear in. An overlay that is already showing stays as it is and is merely unlocked
        // below.
        controller_->show();
        if (controller_->isVisible())
            controller_->setLocked(false); // shown unlocked for editing
        refresh();
    });
    connect(&menu, &QMenu::aboutToShow, this, &FloatingOverlayActions::refresh);
    connect(&controller, &FloatingOverlayController::changed, this, &FloatingOverlayActions::refresh);
    refresh();
}

void FloatingOverlayActions::refresh()
{
    if (!controller_)
        return;
    const bool visible = controller_->isVisible();
    const bool available = controller_->available();
    toggle_->setText(visible ? QStringLiteral("Hide Floating Overlay") : QStringLiteral("Show Floating Overlay"));
    // Stays enabled for a visible overlay even when nothing is available any more, so that it can
    // still be hidden.
    toggle_->setEnabled(visible || available);
    edit_->setEnabled(available);
}

FloatingOverlayRecoveryBar::FloatingOverlayRecoveryBar(FloatingOverlayController& controller, QWidget* parent)
    : QWidget(parent), controller_(&controller)
{
    setObjectName(QStringLiteral("overlay.recoveryBar"));
    QFont font = this->font();
    font.setPointSizeF(13);
    setFont(font);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    // The warning triangle and the notice, in the warning colour.
    auto* warning = new WarningLine(QString(), this);
    message_ = warning->label();
    row->addWidget(warning, 1, Qt::AlignVCenter);
    choose_ = new WorkbenchInlineButton(QStringLiteral("Choose Display\u2026"), false, this);
    connect(choose_, &QAbstractButton::clicked, this, [this] {
        // Opening the editor emits changed, which hides this bar; the notice itself is kept and
        // appears in the editor instead.
        if (controller_)
            controller_->showControls();
    });
    row->addWidget(choose_);
    dismiss_ = new WorkbenchInlineButton(QString(), false, this);
    dismiss_->setIcon(Icons::symbol(QStringLiteral("xmark")));
    dismiss_->setIconSize(QSize(12, 12));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss Overlay Warning"));
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        if (controller_)
            controller_->setNotice(std::nullopt);
    });
    row->addWidget(dismiss_);
    connect(&controller, &FloatingOverlayController::changed, this, &FloatingOverlayRecoveryBar::refresh);
    refresh();
}

void FloatingOverlayRecoveryBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DS::surfaceDeep);
}

void FloatingOverlayRecoveryBar::refresh()
{
    // The editor shows the notice itself, so the bar gives way while it is open. If the notice
    // still stands when the editor closes, the changed signal brings the bar back.
    const bool shown = controller_ && controller_->notice() && !controller_->controlsWindow();
    if (shown)
        message_->setText(QString::fromStdString(*controller_->notice()));
    setVisible(shown);
}
