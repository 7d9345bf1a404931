/*
 * Draws the narrow strip at a side panel's inner edge and the chevron button on it. The button
 * keeps its own copy of the panel's visibility: a click only runs the `toggle` callback, and the
 * chevron and its texts turn over once setPanelVisible brings the new state. The strip paints its
 * rule and keeps a divider, if it has one, centred over that rule on every resize.
 */
#include "Workspace/WorkspacePanelEdge.h"

#include "Controls/ChevronSymbol.h"
#include "Controls/DS.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The rule and the divider both start at this height, so neither runs behind the button.
constexpr int toggleRowHeight = 42;

} // namespace

WorkspacePanelToggle::WorkspacePanelToggle(WorkspacePanelSide side, QString title, const QString& identifier, QWidget* parent)
    : QToolButton(parent), side_(side), title_(std::move(title))
{
    setObjectName(identifier);
    setAutoRaise(true); // the border shows only under the pointer
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(10, 10));
    setFixedSize(24, 28);
    // The keyboard reaches it by Tab only; a click never leaves it focused.
    setFocusPolicy(Qt::TabFocus);
    // WorkspacePresentation::togglePanel looks for this property on the focused widget and leaves
    // the focus alone when it finds it.
    setProperty("workspacePanelToggle", true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, DS::textSecondary);
    setPalette(palette);
    connect(this, &QToolButton::clicked, this, [this] { activatePanel(); });
    // Needed here because setPanelVisible(true) returns early on a new button, which would
    // otherwise stay without icon and tooltip.
    follow();
}

void WorkspacePanelToggle::setPanelVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    follow();
}

QString WorkspacePanelToggle::label() const
{
    return (visible_ ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + title_;
}

// For example, leading and shown gives false != true, so left; trailing and shown gives true !=
// true, so right.
QString WorkspacePanelToggle::symbolName() const
{
    // A shown navigator and a hidden inspector point left; the other two right.
    return ((side_ == WorkspacePanelSide::trailing) != visible_) ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

void WorkspacePanelToggle::follow()
{
    // Drawn by the controls kit, so the toggle reads the same with or without an icon theme.
    const bool pointsLeft = symbolName() == QLatin1String("chevron.left");
    setIcon(ChevronSymbol::icon(pointsLeft ? ChevronSymbol::Direction::left : ChevronSymbol::Direction::right,
                                DS::textSecondary, DS::textDisabled));
    setText(QString());
    setToolTip(label());
    setAccessibleName(label());
    setAccessibleDescription(visible_ ? QStringLiteral("Shown") : QStringLiteral("Hidden"));
}

void WorkspacePanelToggle::activatePanel()
{
    // The window's toggle asks editors to commit itself.
    if (isEnabled() && toggle)
        toggle();
}

void WorkspacePanelToggle::mouseReleaseEvent(QMouseEvent* event)
{
    // The base call emits clicked, so the panel toggles before the focus is dropped.
    QToolButton::mouseReleaseEvent(event);
    if (hasFocus())
        clearFocus();
}

WorkspacePanelEdge::WorkspacePanelEdge(WorkspacePanelSide side, const QString& title, const QString& identifier, QWidget* parent)
    : QWidget(parent), toggle_(new WorkspacePanelToggle(side, title, identifier, this))
{
    setObjectName(identifier + ".edge");
    setFixedWidth(stripWidth);
    // Centres the 28-high button in the 42-high row, at y = 7.
    toggle_->move(0, (toggleRowHeight - toggle_->height()) / 2);
}

void WorkspacePanelEdge::setDivider(QWidget* divider)
{
    if (divider_ == divider)
        return;
    // A divider that has since moved to another parent is no longer this strip's to hide.
    if (divider_ && divider_->parentWidget() == this)
        divider_->hide();
    divider_ = divider;
    if (divider_) {
        divider_->setParent(this);
        // setParent hides a widget, so it must be shown again.
        divider_->show();
    }
    placeDivider();
}

// A minimum width, when set, wins over the size hint. A divider 8 wide lands at x = (24 - 8) / 2 =
// 8; a strip shorter than the toggle row gives height 0, not a negative one.
void WorkspacePanelEdge::placeDivider()
{
    if (!divider_)
        return;
    const int dividerWidth = divider_->minimumWidth() > 0 ? divider_->minimumWidth() : divider_->sizeHint().width();
    divider_->setGeometry((stripWidth - dividerWidth) / 2, toggleRowHeight, dividerWidth, std::max(height() - toggleRowHeight, 0));
}

void WorkspacePanelEdge::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeDivider();
}

void WorkspacePanelEdge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
    painter.fillRect(QRect(stripWidth / 2, toggleRowHeight, 1, std::max(height() - toggleRowHeight, 0)), DS::divider);
}
