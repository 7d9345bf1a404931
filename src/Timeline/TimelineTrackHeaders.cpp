/*
 * Draws the header column by hand and lays one real button over it for the click row. relayout
 * measures the click lane, stores its height and places the button; paintEvent computes the layout
 * again from that stored height and paints the rows. Resizes and changes to the clicks, the
 * markers, the MIDI parser or the display mode go through relayout, which also asks for a repaint.
 */
#include "Timeline/TimelineTrackHeaders.h"

#include "Click/ClickEventLane.h"
#include "Controls/DS.h"
#include "State/AppState.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelinePaintContext.h"

#include <QPainter>
#include "Controls/WorkbenchButtons.h"


namespace {

QFont headerFont() { return DS::systemFont(13, QFont::Medium); }

// The "Click" header: the inline button look, its title at the leading edge in the header colour.
class ClickHeaderButton final : public WorkbenchStyledButton {
public:
    explicit ClickHeaderButton(QWidget* parent) : WorkbenchStyledButton(4, parent)
    {
        setText(QStringLiteral("Click"));
        setFont(headerFont());
    }
    // The first argument is fixed at false: the button opens settings and has no on state to show.
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override
    {
        return WorkbenchStyle::inlineButton(false, state);
    }

protected:
    // Ignores the given look, so the title keeps its colour on hover and press. It starts 12
    // points in, in line with the lane names.
    void paintLabel(QPainter& painter, const WorkbenchStyle::Look&) override
    {
        painter.setPen(DS::textSecondary);
        painter.setFont(font());
        painter.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

TimelineTrackHeaders::TimelineTrackHeaders(AppState& state, std::function<double()> trackHeight, QWidget* parent)
    : QWidget(parent), state_(state), trackHeight_(std::move(trackHeight)),
      clickButton_(new ClickHeaderButton(this))
{
    // With this attribute Qt no longer clears the background, so paintEvent has to cover the whole
    // rectangle, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(int(TimelineGeometry::headerWidth));
    clickButton_->setObjectName("clickButton");
    clickButton_->setAccessibleName("Edit Click");
    connect(clickButton_, &QAbstractButton::clicked, this, [this] { state_.revealClickSettings(); });
    connect(&state, &AppState::clickEventsChanged, this, [this] { relayout(); });
    connect(&state, &AppState::embeddedMarkersChanged, this, [this] { relayout(); });
    connect(&state, &AppState::midiParserChanged, this, [this] { relayout(); });
    connect(&state, &AppState::timelineDisplayModeChanged, this, [this] { relayout(); });
    relayout();
}

QSize TimelineTrackHeaders::sizeHint() const
{
    return QSize(int(TimelineGeometry::headerWidth), 300);
}

void TimelineTrackHeaders::relayout()
{
    clickLaneHeight_ = ClickEventLane::height(state_);
    const auto layout = timelineLayout(state_, 0, height(), clickLaneHeight_);
    const TimelineRect row = trackHeaderRows(layout).clickHeader;
    // One point short, so the row's bottom rule stays visible below the button: a row 32 high gets
    // a button of 31.
    clickButton_->setGeometry(QRectF(row.x, row.y, row.width, row.height - 1).toRect());
    update();
}

void TimelineTrackHeaders::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TimelineTrackHeaders::paintEvent(QPaintEvent*)
{
    TimelineLayout layout = timelineLayout(state_, 0, height(), clickLaneHeight_);
    // Read at each paint and not stored, so a changed height shows only after another repaint of
    // this column. With no function given, the height from timelineLayout stands.
    if (trackHeight_)
        layout.trackHeight = trackHeight_();
    const TrackHeaderRows rows = trackHeaderRows(layout);
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
    // The rule lies inside its row: a row from 0 to 32 is ruled from 31 to 32.
    auto bottomRule = [&](const TimelineRect& r, const QColor& color) {
        painter.fillRect(QRectF(r.x, r.maxY() - 1, r.width, 1), color);
    };
    painter.fillRect(QRectF(rows.rulerCorner.x, rows.rulerCorner.y, rows.rulerCorner.width, rows.rulerCorner.height),
                     DS::rulerBG);
    bottomRule(rows.rulerCorner, DS::border);
    if (rows.markerHeader.height > 0) {
        painter.fillRect(QRectF(rows.markerHeader.x, rows.markerHeader.y, rows.markerHeader.width,
                                rows.markerHeader.height),
                         DS::rulerBG);
        bottomRule(rows.markerHeader, DS::border);
    }
    bottomRule(rows.clickHeader, DS::border);
    painter.setFont(headerFont());
    painter.setPen(DS::textSecondary);
    for (const auto& [row, name] : {std::pair{rows.streamers, QStringLiteral("Streamers")},
                                    std::pair{rows.punchesAndFlutters, QStringLiteral("Punches / Flutters")}}) {
        if (row.height <= 0)
            continue;
        painter.drawText(QRectF(row.x + 12, row.y, row.width - 24, row.height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
        bottomRule(row, DS::borderSubtle);
    }
    // Drawn last, so the right border runs unbroken over the row rules.
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), DS::border);
}
