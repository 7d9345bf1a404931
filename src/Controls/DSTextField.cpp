/*
 * Composes a text field from a painted surface, QLineEdit's own text above it and an opacity
 * effect over both. Hover, compact-flag and accessibility changes merely request a repaint, and
 * each paint resolves the surface from the state at that moment.
 */
#include "Controls/DSTextField.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"
#include "Controls/InspectorInputSurface.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

DSTextField::DSTextField(const QFont& font, QWidget* parent)
    : QLineEdit(parent), opacity_(new QGraphicsOpacityEffect(this))
{
    setFont(font);
    InspectorInputSurface::prepare(*this);
    setGraphicsEffect(opacity_);
    applyEnabledLook();
    ensureRing();
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
}

double DSTextField::drawnOpacity() const
{
    return opacity_->isEnabled() ? opacity_->opacity() : 1.0;
}

void DSTextField::ensureRing()
{
    // The ring stays null when attach yields none; event then tries again once the field's parent
    // changes.
    if (!ring_)
        ring_ = AccentFocusRing::attach(this);
}

void DSTextField::applyEnabledLook()
{
    opacity_->setOpacity(0.45);
    // The effect keeps 0.45 throughout and is switched on only while the field is disabled, which
    // is why drawnOpacity checks the switch first.
    opacity_->setEnabled(!isEnabled());
}

bool DSTextField::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && !ring_)
        ensureRing();
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave ||
        event->type() == CompactWorkspaceInspector::changeEventType())
        update();
    return QLineEdit::event(event);
}

void DSTextField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        applyEnabledLook();
    QLineEdit::changeEvent(event);
}

void DSTextField::paintEvent(QPaintEvent* event)
{
    {
        // The surface never shows focus here: the ring does.
        QPainter painter(this);
        InspectorInputSurface::resolve(InspectorInputSurface::stateOf(*this, false, false, false)).paint(painter, rect());
    }
    // The painter above must be closed by now, since QLineEdit opens its own and a widget takes
    // one at a time.
    QLineEdit::paintEvent(event);
}
