/*
 * Builds a row with a follow toggle, zoom buttons and a zoom slider, and passes user input on to
 * the callbacks in `actions_`. The widget decides no zoom itself: its owner calls `show()` with
 * the current values, which sets the controls without reporting them back as input.
 */
#include "Timeline/TimelineNavigationControls.h"

#include "Controls/DS.h"
#include "Controls/DividerLine.h"
#include "Controls/WorkbenchButtons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// `QSlider` holds integers, so a zoom of 0 to 1 is spread over this many steps.
constexpr int sliderSteps = 1000;

WorkbenchInlineButton* iconButton(const QString& glyph, const QString& name, const QString& help, QWidget* parent)
{
    auto* button = new WorkbenchInlineButton(glyph, false, parent);
    button->setAccessibleName(name);
    button->setToolTip(help);
    button->setMinimumSize(16, 28);
    // Clicking a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TimelineNavigationControls::TimelineNavigationControls(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    follow_ = iconButton(QStringLiteral("\u21E5"), QStringLiteral("Follow Playhead"),
                         QStringLiteral("Follow Playhead \u2014 Scrolling Manually Turns This Off"), this);
    follow_->setObjectName("timeline.follow");
    follow_->setCheckable(true);
    row->addWidget(follow_);

    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 16);
    fillBackground(divider, DS::divider);
    row->addSpacing(4);
    row->addWidget(divider);
    row->addSpacing(4);

    zoomOut_ = iconButton(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"), QStringLiteral("Zoom Out"), this);
    zoomOut_->setObjectName("timeline.zoomOut");
    row->addWidget(zoomOut_);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("timeline.zoom");
    slider_->setAccessibleName(QStringLiteral("Timeline Zoom"));
    slider_->setRange(0, sliderSteps);
    slider_->setFixedWidth(80);
    slider_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(slider_);

    zoomIn_ = iconButton(QStringLiteral("+"), QStringLiteral("Zoom In"), QStringLiteral("Zoom In"), this);
    zoomIn_->setObjectName("timeline.zoomIn");
    row->addWidget(zoomIn_);
    selection_ = iconButton(QStringLiteral("[\u00B7]"), QStringLiteral("Zoom to Selection"),
                            QStringLiteral("Zoom to Selection"), this);
    selection_->setObjectName("timeline.selection");
    row->addWidget(selection_);
    fit_ = iconButton(QStringLiteral("\u2194"), QStringLiteral("Zoom to Fit"), QStringLiteral("Zoom to Fit"), this);
    fit_->setObjectName("timeline.fit");
    row->addWidget(fit_);

    // The returned lambda keeps a reference to the callback, not a copy. That holds only because
    // the callbacks passed below are members of `actions_`, which lives as long as this widget; a
    // temporary would dangle. An empty callback makes the click do nothing.
    auto call = [](const std::function<void()>& action) {
        return [&action] {
            if (action)
                action();
        };
    };
    connect(follow_, &QAbstractButton::clicked, this, call(actions_.toggleFollow));
    connect(zoomOut_, &QAbstractButton::clicked, this, call(actions_.zoomOut));
    connect(zoomIn_, &QAbstractButton::clicked, this, call(actions_.zoomIn));
    connect(selection_, &QAbstractButton::clicked, this, call(actions_.focusSelection));
    connect(fit_, &QAbstractButton::clicked, this, call(actions_.fit));
    // A value of 250 reports a zoom of 0.25. `valueChanged` is also emitted when code sets the
    // value, so `show()` has to block it.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (actions_.setZoom)
            actions_.setZoom(double(value) / sliderSteps);
    });
}

void TimelineNavigationControls::show(const Shown& shown)
{
    {
        const QSignalBlocker blocker(follow_);
        // A click has already flipped the checked state by the time its callback runs; this sets
        // it to what the owner reports.
        follow_->setChecked(shown.follow);
    }
    follow_->setSelected(shown.follow);
    follow_->setAccessibleDescription(shown.follow ? QStringLiteral("On") : QStringLiteral("Off"));
    // Each button is disabled at its own end of the range; the negated tests leave both enabled
    // for an undefined zoom.
    zoomOut_->setEnabled(!(shown.zoom <= 0));
    zoomIn_->setEnabled(!(shown.zoom >= 1));
    selection_->setEnabled(shown.canFocusSelection);
    slider_->setVisible(shown.showsSlider);
    {
        // Unblocked, the rounded value would come back through `setZoom`: a zoom of 0.3337 becomes
        // step 334 and would return as 0.334, shifting the zoom just shown.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(int(std::lround(std::clamp(shown.zoom, 0.0, 1.0) * sliderSteps)));
    }
    slider_->setAccessibleDescription(shown.zoomValue);
}
