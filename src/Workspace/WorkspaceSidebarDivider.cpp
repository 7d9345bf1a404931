/*
 * Draws and drives a draggable strip that resizes the navigator, and presents it to assistive
 * technology as a splitter with a numeric value. Pointer, arrow-key and accessibility input each
 * propose a width, which is clamped to the limits for the available width and handed to `changed`;
 * currentWidth moves once the preferred width has been set from outside. A drag lives between
 * EditingGesture::begin and EditingGesture::end, with startX_ marking it as running, and it is
 * either finished or cancelled back to the preference it started from. Resizing edits first ask
 * DocumentEditing::requestCommit and stop if that is refused.
 */
#include "Workspace/WorkspaceSidebarDivider.h"

#include "Controls/DS.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Workspace/WorkspaceLayout.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

// A splitter whose value is the navigator's width in whole points, within the current limits,
// settable and stepped by 16.
class DividerAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit DividerAccessible(WorkspaceSidebarDivider* divider) : QAccessibleWidget(divider, QAccessible::Splitter) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the value base comes before the conversion to void*: with two base classes
        // that part of the object has its own address, and the caller reads the pointer as exactly
        // that type.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Value: return QString::number(rounded()) + QStringLiteral(" points");
        case QAccessible::Help: return divider()->accessibleDescription();
        default: return QAccessibleWidget::text(kind);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !divider()->isEnabled();
        return s;
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        if (action == increaseAction())
            divider()->adjust(16);
        else if (action == decreaseAction())
            divider()->adjust(-16);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return rounded(); }
    void setCurrentValue(const QVariant& value) override
    {
        // A value that does not convert to a number is dropped here; infinities and NaN do
        // convert, and setAccessibleWidth turns those away.
        bool ok = false;
        const double width = value.toDouble(&ok);
        if (ok)
            divider()->setAccessibleWidth(width);
    }
    // Both limits are worked out again on each query, so they follow setAvailable without a stored
    // copy.
    QVariant maximumValue() const override { return WorkspaceLayout::navigatorWidthLimits(divider()->available()).maximum; }
    QVariant minimumValue() const override { return WorkspaceLayout::navigatorWidthLimits(divider()->available()).minimum; }
    QVariant minimumStepSize() const override { return 16.0; }

private:
    WorkspaceSidebarDivider* divider() const { return static_cast<WorkspaceSidebarDivider*>(widget()); }
    // Halves away from zero.
    long long rounded() const { return std::llround(divider()->currentWidth()); }
};

QAccessibleInterface* dividerFactory(const QString&, QObject* object)
{
    // Returning null for other classes leaves them to whichever factory Qt asks next.
    if (auto* divider = qobject_cast<WorkspaceSidebarDivider*>(object))
        return new DividerAccessible(divider);
    return nullptr;
}

} // namespace

WorkspaceSidebarDivider::WorkspaceSidebarDivider(QWidget* parent) : QWidget(parent)
{
    // A function-local static runs its initializer once, so later dividers do not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&dividerFactory);
        return true;
    }();
    (void)installed;
    setObjectName("workspace.sidebarDivider");
    setFixedWidth(stripWidth);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName("Sidebar Width");
    setAccessibleDescription("Use Left and Right Arrow to resize. Hold Shift for larger changes. Double-click to reset.");
}

double WorkspaceSidebarDivider::clamp(double width) const
{
    return WorkspaceLayout::navigatorWidth(width, available_);
}

double WorkspaceSidebarDivider::currentWidth() const
{
    return clamp(preferredWidth_);
}

void WorkspaceSidebarDivider::setAvailable(double available)
{
    // An unchanged value must return early, or a repeated layout pass would cancel a running drag.
    if (available == available_)
        return;
    available_ = available;
    if (isDragging()) {
        cancelDrag();
        giveUpFocus();
    }
}

void WorkspaceSidebarDivider::cancelDrag()
{
    // Reset before the callback runs, so isDragging() is already false if `changed` leads back
    // into setAvailable.
    startX_.reset();
    if (changed)
        changed(originalPreference_);
    EditingGesture::end(true);
}

void WorkspaceSidebarDivider::giveUpFocus()
{
    if (hasFocus())
        clearFocus();
    update();
}

bool WorkspaceSidebarDivider::adjust(double delta)
{
    if (!isEnabled() || !DocumentEditing::requestCommit())
        return false;
    // Steps from the clamped width, not the raw preference. If the preference lies beyond the
    // limit, the first step inward is therefore visible at once.
    const double next = currentWidth() + delta;
    if (std::isfinite(next) && changed)
        changed(clamp(next));
    return true;
}

void WorkspaceSidebarDivider::setAccessibleWidth(double width)
{
    // The commit request comes last, so a disabled divider or a non-finite value does not disturb
    // an open editor.
    if (!isEnabled() || !std::isfinite(width) || !DocumentEditing::requestCommit())
        return;
    if (changed)
        changed(clamp(width));
}

void WorkspaceSidebarDivider::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton || !DocumentEditing::requestCommit())
        return;
    setFocus(Qt::MouseFocusReason);
    // The gesture keeps the callback outside this widget, so the guarded pointer turns it into a
    // no-op once the divider is destroyed.
    QPointer<WorkspaceSidebarDivider> self(this);
    const bool started = EditingGesture::begin([self] {
        if (!self)
            return;
        self->startX_.reset();
        if (self->changed)
            self->changed(self->originalPreference_);
        self->giveUpFocus();
    });
    // startX_ is still empty here, so later moves are ignored; only the focus taken above has to
    // be given back.
    if (!started) {
        giveUpFocus();
        return;
    }
    // Scene coordinates stay put while the strip itself moves with the width; local ones would
    // shift under the pointer.
    startX_ = event->scenePosition().x();
    // The drag is measured from the width on screen, but a cancel restores the unclamped
    // preference, so the two are kept apart.
    startWidth_ = currentWidth();
    originalPreference_ = preferredWidth_;
}

void WorkspaceSidebarDivider::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton || !DocumentEditing::requestCommit())
        return;
    // The first press of the double click began a drag; the reset replaces it.
    if (isDragging()) {
        startX_.reset();
        EditingGesture::end(false);
    }
    if (changed)
        changed(clamp(220));
    giveUpFocus();
}

void WorkspaceSidebarDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!isEnabled() || !isDragging())
        return;
    // Pressed at x 300 with width 220, a move to 340 gives 340 + 220 - 300 = 260. Measuring from
    // the start, not the last move, keeps the strip in step with the pointer after it overshoots a
    // limit.
    const double width = event->scenePosition().x() + startWidth_ - *startX_;
    if (std::isfinite(width) && changed)
        changed(clamp(width));
}

void WorkspaceSidebarDivider::mouseReleaseEvent(QMouseEvent* event)
{
    if (isDragging()) {
        // The release counts as a last move, so the final pointer position is applied before the
        // drag ends.
        mouseMoveEvent(event);
        startX_.reset();
        EditingGesture::end(false);
    }
    giveUpFocus();
}

void WorkspaceSidebarDivider::keyPressEvent(QKeyEvent* event)
{
    if (!isEnabled())
        return;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (event->key()) {
    // Returning without ignoring the event leaves it accepted, so these keys do not travel on to
    // the parent.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return;
    case Qt::Key_Tab:
        // The override in the header returns false while the divider is visible and enabled, which
        // is why Tab arrives here; the qualified call gets past it to move the focus.
        QWidget::focusNextPrevChild(true);
        return;
    case Qt::Key_Backtab:
        QWidget::focusNextPrevChild(false);
        return;
    case Qt::Key_Escape:
        if (isDragging())
            cancelDrag();
        giveUpFocus();
        return;
    case Qt::Key_Left:
        adjust(shift ? -64 : -16);
        return;
    case Qt::Key_Right:
        adjust(shift ? 64 : 16);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void WorkspaceSidebarDivider::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void WorkspaceSidebarDivider::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void WorkspaceSidebarDivider::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // Disabling in the middle of a drag restores the starting preference instead of keeping a
    // half-made change.
    if (!isEnabled()) {
        if (isDragging())
            cancelDrag();
        giveUpFocus();
    }
    setCursor(isEnabled() ? Qt::SplitHCursor : Qt::ArrowCursor);
    update();
}

void WorkspaceSidebarDivider::paintEvent(QPaintEvent*)
{
    if (!isEnabled())
        return;
    QColor color;
    if (hasFocus())
        color = DS::accentIndicator;
    else if (hovered_)
        color = DS::borderHover;
    else
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // A bar 2 wide and 48 high, centred: in the 8-wide strip it covers x 3 to 5, and at height 400
    // it covers y 176 to 224.
    painter.drawRoundedRect(QRectF(width() / 2.0 - 1, height() / 2.0 - 24, 2, 48), 1, 1);
}
