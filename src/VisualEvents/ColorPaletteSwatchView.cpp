/*
 * Builds a clickable palette tile, a list-row button with a colour circle and a name laid over it,
 * and highlights it from the streamer selection. Clicks and the menu item leave through the two
 * callbacks given at construction; nothing here writes to the state. The highlight is worked out
 * only when refresh() runs, at the end of construction and then on request, since nothing here
 * subscribes to state changes. The state is held by reference and must outlive the tile.
 */
#include "VisualEvents/ColorPaletteSwatchView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/PaletteColorQt.h"
#include "State/AppState.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

ColorSwatchCircle::ColorSwatchCircle(const QColor& color, int diameter, QWidget* parent) : QWidget(parent), color_(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColorSwatchCircle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = Qt::white;
    outline.setAlphaF(0.18f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(color_);
    // The half-pixel inset keeps the 1-pixel outline inside the widget: at diameter 28 the ellipse
    // spans 0.5 to 27.5.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ColorPaletteSwatchView::ColorPaletteSwatchView(PaletteColor paletteColor, AppState& state, std::function<void()> onSelect,
                                               std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), paletteColor_(std::move(paletteColor)), state_(state), onRemove_(std::move(onRemove))
{
    const QString name = QString::fromStdString(paletteColor_.name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    button_ = new WorkbenchListRow(false, this);
    button_->setObjectName("palette.swatch");
    button_->setAccessibleName(name);
    button_->setToolTip(name);
    outer->addWidget(button_);

    auto* column = new QWidget(button_);
    // The column covers the button, so clicks on the circle or name must fall through to it.
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(4, 8, 4, 8);
    stack->setSpacing(6);
    stack->addWidget(new ColorSwatchCircle(toQColor(paletteColor_), 28, column), 0, Qt::AlignHCenter);
    name_ = new QLabel(column);
    name_->setFont(DS::systemFont(13, QFont::Medium));
    name_->setAlignment(Qt::AlignHCenter);
    name_->setText(name);
    name_->setMinimumWidth(0);
    // The name's width is ignored in layout, so a long name cannot widen the tile.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(name_);
    button_->contentLayout()->addWidget(column);

    connect(button_, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] {
        // Calling an empty std::function would throw.
        if (onSelect)
            onSelect();
    });
    button_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction("Remove Color", this, [this] { remove(); });
        menu.exec(button_->mapToGlobal(at));
    });
    refresh();
}

bool ColorPaletteSwatchView::isApplied(const AppState& state, const PaletteColor& entry)
{
    const auto& streamers = state.activeStreamers();
    const auto& places = state.selectedStreamerPlaces();
    // Places are indices into the active streamers. One match is enough, so selected streamers of
    // two colours mark two swatches; an empty selection marks none.
    return std::any_of(places.begin(), places.end(),
                       [&](std::size_t place) { return streamers[place].color.id == entry.id; });
}

void ColorPaletteSwatchView::refresh()
{
    const bool applied = isApplied();
    button_->setSelected(applied);
    ControlLabels::setTextColour(name_, applied ? DS::textPrimary : DS::textTertiary);
}

void ColorPaletteSwatchView::remove()
{
    if (onRemove_)
        onRemove_();
}
