/*
 * Draws the family of workbench buttons and rows from one shared base. The base collects the
 * enabled, pressed, hovered and contrast state, and subclasses turn it into a look through
 * lookFor(), adding flags such as selected or prominent. Painting then lays down fill, accent bar,
 * border and label in that order. Container buttons differ: their children are the label, so the
 * look reaches them through the palette and a graphics effect, which are set again when the
 * enabled or selected state changes.
 */
#include "Controls/WorkbenchButtons.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/AnimatedProgress.h"
#include "Controls/DS.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// Mixes each channel linearly, alpha included: from 0.2 to 0.6 at progress 0.5 gives 0.4.
QColor blend(const QColor& from, const QColor& to, double progress)
{
    const auto mix = [progress](double a, double b) { return a + (b - a) * progress; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// Stands in for an absent colour with a fully transparent one, so that a fill present only while
// hovered can fade in from nothing.
QColor orClear(const std::optional<QColor>& colour)
{
    return colour.value_or(QColor(0, 0, 0, 0));
}

QFont labelFont()
{
    return DS::systemFont(13, QFont::Medium);
}

} // namespace

WorkbenchStyledButton::WorkbenchStyledButton(double cornerRadius, QWidget* parent)
    : QAbstractButton(parent),
      cornerRadius_(cornerRadius),
      hoverProgress_(new AnimatedProgress(DS::hoverAnimation(), [this] { update(); }, this))
{
    // Makes Qt send the HoverEnter and HoverLeave events that event() relies on.
    setAttribute(Qt::WA_Hover);
    setFont(labelFont());
    AccentFocusRing::attachOnFocus(this);
    // A changed preference, such as increased contrast, sends the button no event of its own, so
    // it repaints on this signal.
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
}

WorkbenchStyle::Interaction WorkbenchStyledButton::interaction() const
{
    WorkbenchStyle::Interaction state;
    state.enabled = isEnabled();
    state.pressed = isDown();
    state.hovered = hovered_;
    state.increasedContrast = AccessibilityPreferences::shared().increasedContrast();
    return state;
}

bool WorkbenchStyledButton::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter)
        setHovered(true);
    else if (event->type() == QEvent::HoverLeave)
        setHovered(false);
    return QAbstractButton::event(event);
}

void WorkbenchStyledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void WorkbenchStyledButton::setHovered(bool hovered)
{
    // A repeated report of the same state must not start the movement again.
    if (hovered_ == hovered)
        return;
    // The flag changes at once while the progress may still be under way, so interaction() already
    // reports the final state during the fade.
    hovered_ = hovered;
    hoverProgress_->moveTo(hovered ? 1.0 : 0.0, animatesHover_);
}

bool WorkbenchStyledButton::hitButton(const QPoint& position) const
{
    // With the rounded area, a click in a corner outside the curve does not count: at radius 6 the
    // point (0, 0) lies about 8.5 from the corner's centre at (6, 6) and misses.
    if (!roundedHitArea_)
        return rect().contains(position);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    return shape.contains(QPointF(position));
}

void WorkbenchStyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    WorkbenchStyle::Look look = this->look();
    const double progress = hoverProgress_->value();
    if (animatesHover_ && progress > 0 && progress < 1) {
        // Between the resting and the hovered look while the hover animates.
        auto state = interaction();
        state.hovered = false;
        const auto resting = lookFor(state);
        state.hovered = true;
        const auto hovered = lookFor(state);
        // Only fill and border are blended; label, accent bar and opacity keep the values of the
        // current look. Both optionals are set afterwards, so a colour missing at both ends is
        // drawn fully transparent.
        look.fill = blend(orClear(resting.fill), orClear(hovered.fill), progress);
        look.border = blend(orClear(resting.border), orClear(hovered.border), progress);
    }
    // Container buttons leave this to their graphics effect. Applying both would dim twice: 0.5
    // would end up as 0.25.
    if (drawsOwnOpacity_)
        painter.setOpacity(look.opacity);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    if (look.fill)
        painter.fillPath(shape, *look.fill);
    // The bar leaves 8 free above and below: at height 32 it is 16 tall. Under a height of 16 the
    // maximum keeps it at zero instead of negative.
    if (look.accentBar)
        painter.fillRect(QRectF(0, 8, 2, std::max(0, height() - 16)), DS::accentIndicator);
    if (look.border) {
        painter.setPen(QPen(*look.border, 1.0));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the half pixel inset keeps the whole stroke
        // inside the widget. The radius shrinks by the same half to stay parallel to the fill's
        // curve.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_ - 0.5, cornerRadius_ - 0.5);
    }
    paintLabel(painter, look);
}

void WorkbenchStyledButton::paintLabel(QPainter& painter, const WorkbenchStyle::Look& look)
{
    painter.setPen(look.label);
    painter.setFont(font());
    QRect area = rect();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        // Icon, gap and text are centred as one group, and the gap of 6 counts only when there is
        // text. At width 100 with an icon of 16 and text of 40, `left` is (100 - 16 - 46) / 2 = 19
        // and the text starts at 41.
        const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 6;
        const int left = (width() - size.width() - textWidth) / 2;
        icon().paint(&painter, QRect(QPoint(left, (height() - size.height()) / 2), size), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        area.setLeft(left + size.width() + 6);
        if (!text().isEmpty())
            painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    painter.drawText(area, Qt::AlignCenter, text());
}

// ---- Workbench button ----

WorkbenchButton::WorkbenchButton(const QString& text, bool prominent, bool compact, QWidget* parent)
    : WorkbenchStyledButton(6, parent), prominent_(prominent), compact_(compact)
{
    animatesHover_ = true;
    roundedHitArea_ = true;
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFixedHeight(compact ? 28 : 32);
}

void WorkbenchButton::setProminent(bool prominent)
{
    prominent_ = prominent;
    update();
}

void WorkbenchButton::setCompact(bool compact)
{
    compact_ = compact;
    setFixedHeight(compact ? 28 : 32);
    // The padding differs between the two sizes, so the layout has to ask for the width again as
    // well.
    updateGeometry();
}

WorkbenchStyle::Look WorkbenchButton::lookFor(const WorkbenchStyle::Interaction& state) const
{
    return WorkbenchStyle::button(prominent_, state);
}

QSize WorkbenchButton::sizeHint() const
{
    const int padding = compact_ ? 9 : 12;
    int width = fontMetrics().horizontalAdvance(text());
    if (!icon().isNull())
        width += iconSize().width() + (text().isEmpty() ? 0 : 6);
    // Text 50 wide with an icon of 16 makes 72; the padding brings it to 96 by 32, or 90 by 28
    // when compact.
    return QSize(width + 2 * padding, compact_ ? 28 : 32);
}

// ---- Inline button ----

WorkbenchInlineButton::WorkbenchInlineButton(const QString& text, bool selected, QWidget* parent)
    : WorkbenchStyledButton(4, parent), selected_(selected)
{
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(28);
}

void WorkbenchInlineButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

WorkbenchStyle::Look WorkbenchInlineButton::lookFor(const WorkbenchStyle::Interaction& state) const
{
    return WorkbenchStyle::inlineButton(selected_, state);
}

QSize WorkbenchInlineButton::sizeHint() const
{
    int width = fontMetrics().horizontalAdvance(text());
    if (!icon().isNull())
        width += iconSize().width() + (text().isEmpty() ? 0 : 6);
    // Adds 8 on each side; the height grows past 28 only when the font needs more.
    return QSize(width + 16, std::max(28, fontMetrics().height()));
}

// ---- Container buttons ----

WorkbenchContainerButton::WorkbenchContainerButton(double cornerRadius, QWidget* parent)
    : WorkbenchStyledButton(cornerRadius, parent), content_(new QHBoxLayout(this)), opacity_(new QGraphicsOpacityEffect(this))
{
    content_->setContentsMargins(0, 0, 0, 0);
    drawsOwnOpacity_ = false;
    setGraphicsEffect(opacity_);
}

QSize WorkbenchContainerButton::sizeHint() const
{
    // Text and icon of the button itself are not drawn here, so the children in the layout decide
    // the size.
    return content_->sizeHint();
}

QSize WorkbenchContainerButton::minimumSizeHint() const
{
    return content_->minimumSize();
}

void WorkbenchContainerButton::changeEvent(QEvent* event)
{
    // The enabled state is part of the look, so the children's colours and the opacity have to be
    // worked out again.
    if (event->type() == QEvent::EnabledChange)
        applyLabelLook();
    WorkbenchStyledButton::changeEvent(event);
}

void WorkbenchContainerButton::applyLabelLook()
{
    const auto current = look();
    QPalette colours = palette();
    // The look already reflects whether the button is enabled, so the three groups get the same
    // colour; otherwise disabled children would show the palette's own disabled colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::WindowText, current.label);
        colours.setColor(group, QPalette::ButtonText, current.label);
        colours.setColor(group, QPalette::Text, current.label);
    }
    // Children inherit these colours unless they set their own. The call raises a palette change,
    // not an enabled change, so changeEvent() does not come back here.
    setPalette(colours);
    // The look's opacity applies to the row as a whole, content included.
    opacity_->setEnabled(current.opacity < 1.0);
    opacity_->setOpacity(current.opacity);
}

void WorkbenchContainerButton::paintLabel(QPainter&, const WorkbenchStyle::Look&)
{
    // The children are the label; the opacity is the effect's, so the fill is drawn at full strength.
}

WorkbenchListRow::WorkbenchListRow(bool selected, QWidget* parent)
    : WorkbenchContainerButton(5, parent), selected_(selected)
{
    // Called here rather than in the base constructor, where virtual calls do not reach this class
    // yet; selected_ is already set at this point.
    applyLabelLook();
}

void WorkbenchListRow::setSelected(bool selected)
{
    // A long list sets every row on each change: only a row that changes is painted again.
    if (selected_ == selected)
        return;
    selected_ = selected;
    applyLabelLook();
    // Selection can alter the fill while the label colours stay equal, so the repaint is not left
    // to the palette change.
    update();
}

WorkbenchStyle::Look WorkbenchListRow::lookFor(const WorkbenchStyle::Interaction& state) const
{
    return WorkbenchStyle::listRow(selected_, state);
}

InspectorHeaderButton::InspectorHeaderButton(QWidget* parent)
    : WorkbenchContainerButton(4, parent)
{
    applyLabelLook();
}

WorkbenchStyle::Look InspectorHeaderButton::lookFor(const WorkbenchStyle::Interaction& state) const
{
    // No flag is added to the interaction state, so this look changes with the shared state alone.
    return WorkbenchStyle::inspectorHeader(state);
}
