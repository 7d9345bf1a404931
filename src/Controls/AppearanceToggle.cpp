/*
 * Paints a switch and builds a row of title and control around a bound boolean. A click on either
 * part ends in write(), which sets the binding and then reads it back through refresh(), so the
 * control shows what the binding holds and not what was asked for. Changes made elsewhere reach
 * the control only when refresh() is called.
 */
#include "Controls/AppearanceToggle.h"

#include "Controls/DS.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    // The base class then flips the state on a click or the Space key and emits toggled(), so this
    // class only has to paint.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    return {32, 18}; // the small switch
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? DS::accent : DS::surfacePressed);
    painter.drawRoundedRect(track, radius, radius);
    // At 32 by 18 the track is 30 by 16 and the knob 12 wide, with its left edge at 3 while off
    // and at 17 while on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(DS::textPrimary);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(DS::accentIndicator, 1));
        painter.drawRoundedRect(track, radius, radius);
    }
}

AppearanceToggle::AppearanceToggle(const QString& title, Binding<bool> isOn, bool prominent, const QString& help,
                                   QWidget* parent)
    : QWidget(parent), isOn_(std::move(isOn)), prominent_(prominent)
{
    setMinimumHeight(32);
    if (!help.isEmpty())
        setToolTip(help);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // The title is a chrome-less button over the whole remaining width; screen readers use the control.
    title_ = new QPushButton(title, this);
    title_->setFlat(true);
    // The row is thus a single Tab stop, on the control.
    title_->setFocusPolicy(Qt::NoFocus);
    title_->setMinimumHeight(32);
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title_->setFont(DS::systemFont(13));
    title_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; text-align: left; "
                                         "padding: 0; color: %1; }")
                              .arg(DS::textTertiary.name()));
    title_->setAccessibleName(QString());
    title_->setAccessibleDescription(QString());
    // Flips the value the binding holds now, since the control's own state may be out of date
    // until the next refresh().
    connect(title_, &QPushButton::clicked, this, [this] {
        if (isEnabled())
            write(!isOn_.get());
    });
    row->addWidget(title_, 1);

    if (prominent) {
        control_ = new ToggleSwitch(this);
    } else {
        auto* box = new QCheckBox(this);
        control_ = box;
    }
    control_->setAccessibleName(title);
    // Serves the switch and the check box alike, as both are QAbstractButtons.
    connect(control_, &QAbstractButton::toggled, this, [this](bool on) { write(on); });
    row->addWidget(control_, 0, Qt::AlignVCenter);
    // Loads the initial value; as refresh() blocks signals, it is not written back to the binding.
    refresh();
}

void AppearanceToggle::write(bool on)
{
    isOn_.set(on);
    refresh(); // the binding may have refused or altered the value
}

void AppearanceToggle::refresh()
{
    const bool on = isOn_.get();
    if (control_->isChecked() != on) {
        // Without the block, setChecked() would emit toggled() and call write() again. If the
        // binding refuses true, the control is unchecked here silently, and no write of false
        // follows.
        const QSignalBlocker blocker(control_);
        control_->setChecked(on);
        control_->update();
    }
}
