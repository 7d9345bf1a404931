/*
 * Lays out the inspector's building blocks: a framed control strip, an object header and two kinds
 * of labelled row. InspectorField does the most: it moves its title beside or above the content as
 * the compact state changes, and lends the title as a drag handle for a number inside the content.
 * For that it listens to the content's scrub publishers and collects their targets again whenever
 * one changes. Both labelled rows use the content's alignment guide to centre the title on the
 * control.
 */
#include "Controls/InspectorRows.h"

#include "Controls/ControlLabels.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"
#include "Controls/InspectorControlAlignment.h"
#include "Controls/InspectorTextField.h"
#include "Controls/NumericScrubSurface.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// ---- Control group ----

InspectorControlGroup::InspectorControlGroup(QWidget* parent)
    : QWidget(parent), content_(new QHBoxLayout(this))
{
    content_->setContentsMargins(2, 2, 2, 2);
    content_->setSpacing(1);
}

void InspectorControlGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, DS::surfaceDeep);
    painter.setPen(QPen(DS::border, 1.0));
    // Insetting by half the pen width keeps the whole 1-point stroke inside the widget, and the
    // radius shrinks with it from 6 to 5.5 to follow the filled edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
}

// ---- Object header ----

InspectorObjectHeader::InspectorObjectHeader(const QString& label, Binding<QString> name,
                                             const std::optional<QString>& context, QWidget* parent)
    : QWidget(parent), name_(new InspectorTextField(label, std::move(name), {.allowsEmpty = false, .heading = true}, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(4);
    column->addWidget(name_);
    // An empty context counts as none: no label is made and contextLabel() stays null.
    if (context && !context->isEmpty()) {
        context_ = new QLabel(*context, this);
        context_->setFont(DS::systemFont(12));
        ControlLabels::setTextColour(context_, DS::textTertiary);
        context_->setWordWrap(true);
        // Wrapped text gets room for two lines at most; anything beyond that is cut off.
        context_->setMaximumHeight(2 * context_->fontMetrics().lineSpacing());
        // The name's text sits 8 points inside its box; the context line lines up with it.
        context_->setContentsMargins(8, 0, 0, 0);
        column->addWidget(context_);
    }
}

// ---- Field row ----

InspectorField::InspectorField(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(title)),
      surface_(nullptr),
      titleCell_(new QWidget(this)),
      content_(content),
      grid_(new QGridLayout(this))
{
    // Members initialise in declaration order, with label_ and surface_ ahead of titleCell_, so
    // the label gets its parent only here and the surface is created in the body. Coming after the
    // label, the surface also lies above it in their shared cell and takes the mouse.
    label_->setParent(titleCell_);
    ControlLabels::setTextColour(label_, DS::textTertiary);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    surface_ = new NumericScrubSurface(titleCell_);
    surface_->setAccessibleName(title);
    auto* stack = new QGridLayout(titleCell_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(label_, 0, 0);
    stack->addWidget(surface_, 0, 0);
    grid_->setContentsMargins(0, 0, 0, 0);
    // The row takes over the content as its child, so the content is deleted with it.
    if (content_)
        content_->setParent(this);
    applyCompact();
    refreshScrubTargets();
}

InspectorField::~InspectorField()
{
    // A drag from the title ends while the content is still whole, and the content's going says nothing.
    surface_->finish(true);
    for (auto* publisher : NumericScrubPreference::publishers(content_))
        disconnect(publisher, nullptr, surface_, nullptr);
}

// Runs again on each targetChanged, which is how a value or range republished by a number field
// reaches the title.
void InspectorField::refreshScrubTargets()
{
    for (auto* publisher : NumericScrubPreference::publishers(content_)) {
        // Old links are cut first because this method runs repeatedly. Qt::UniqueConnection does
        // not work for lambdas, so the destroyed handler below would otherwise be added once more
        // on each run.
        disconnect(publisher, nullptr, this, nullptr);
        disconnect(publisher, nullptr, surface_, nullptr);
        connect(publisher, &NumericScrubPublisher::targetChanged, this, &InspectorField::refreshScrubTargets,
                Qt::UniqueConnection);
        connect(publisher, &QObject::destroyed, surface_, [surface = surface_] { surface->setTarget(std::nullopt); });
    }
    const auto targets = NumericScrubPreference::collect(content_);
    // Only one number makes the title draggable; with none or several it stays inert.
    if (targets.size() == 1)
        surface_->setTarget(targets.front());
    else
        surface_->setTarget(std::nullopt);
    // Hidden, the surface no longer covers the label or takes mouse events.
    surface_->setVisible(targets.size() == 1);
}

bool InspectorField::event(QEvent* event)
{
    if (event->type() == CompactWorkspaceInspector::changeEventType())
        applyCompact();
    return QWidget::event(event);
}

// Can run any number of times: it sets each property that differs between the two layouts, so
// nothing of the previous one remains.
void InspectorField::applyCompact()
{
    const bool compact = CompactWorkspaceInspector::of(this);
    label_->setFont(DS::systemFont(13, compact ? QFont::Normal : QFont::Medium));
    if (compact) {
        titleCell_->setFixedWidth(106);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be released or the
        // title would stay 106 wide.
        titleCell_->setMinimumWidth(0);
        titleCell_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    const int labelHeight = compact ? 28 : 22;
    titleCell_->setMinimumHeight(labelHeight);
    // The widgets are taken out before they are added at their new cells; removeWidget() neither
    // deletes nor reparents them.
    grid_->removeWidget(titleCell_);
    if (content_)
        grid_->removeWidget(content_);
    if (compact) {
        // The label's centre lies on the control's alignment line.
        const int guide = content_ ? InspectorControlAlignment::guide(content_) : labelHeight / 2;
        // With a guide of 30 and a label height of 28 the top margin is 16, which puts the label's
        // centre at 16 + 14 = 30. A guide above the label's own middle gives a margin of 0, not a
        // negative one.
        titleCell_->setContentsMargins(0, std::max(0, guide - labelHeight / 2), 0, 0);
        grid_->setHorizontalSpacing(12);
        grid_->setVerticalSpacing(0);
        grid_->addWidget(titleCell_, 0, 0, Qt::AlignTop);
        if (content_)
            grid_->addWidget(content_, 0, 1, Qt::AlignTop);
        grid_->setColumnStretch(0, 0);
        grid_->setColumnStretch(1, 1);
    } else {
        titleCell_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(0);
        grid_->setVerticalSpacing(7);
        grid_->addWidget(titleCell_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        if (content_)
            grid_->addWidget(content_, 1, 0, Qt::AlignLeft | Qt::AlignTop);
        // Stretch belongs to the grid and outlasts its widgets, so column 1 has to be reset
        // although it is empty in this layout.
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 0);
    }
}

// ---- Form row ----

SetupFormRow::SetupFormRow(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), label_(new QLabel(title, this))
{
    ControlLabels::setTextColour(label_, DS::textSecondary);
    label_->setFixedSize(130, 28);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // 14 is half the label's height of 28. A guide of 20 therefore puts 6 points above the label,
    // and a row without content gets none.
    const int guide = content ? InspectorControlAlignment::guide(content) : 14;
    auto* labelColumn = new QVBoxLayout;
    labelColumn->setContentsMargins(0, std::max(0, guide - 14), 0, 0);
    labelColumn->addWidget(label_);
    // Keeps the label at the top when the content is taller.
    labelColumn->addStretch(1);
    row->addLayout(labelColumn);
    if (content)
        row->addWidget(content, 1, Qt::AlignTop);
    setMinimumHeight(28);
}
