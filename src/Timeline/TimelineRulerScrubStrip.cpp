/*
 * Gives the timeline ruler a presence in Qt's accessibility tree without painting anything or
 * taking mouse input. Constructing the first strip registers a factory, through which Qt then
 * obtains a slider-role adapter when it asks for a strip's interface. The adapter keeps no state:
 * it reads the value text from the strip and passes increase and decrease to the strip's AppState,
 * so the size of a step is decided there.
 */
#include "Timeline/TimelineRulerScrubStrip.h"

#include "State/AppState.h"

#include <QAccessibleWidget>

namespace {

const QString hint = QStringLiteral("Adjust to move by one beat, bar, or second");

class StripAccessible : public QAccessibleWidget {
public:
    explicit StripAccessible(TimelineRulerScrubStrip* strip) : QAccessibleWidget(strip, QAccessible::Slider) {}

    QString text(QAccessible::Text type) const override
    {
        // The cast holds because factory() builds this adapter for a strip and for nothing else.
        auto* strip = static_cast<TimelineRulerScrubStrip*>(widget());
        switch (type) {
        case QAccessible::Name: return QStringLiteral("Playhead Position");
        case QAccessible::Value: return strip->playheadValue();
        case QAccessible::Description: return hint;
        default: return QAccessibleWidget::text(type);
        }
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        AppState& state = static_cast<TimelineRulerScrubStrip*>(widget())->state();
        if (action == increaseAction())
            state.stepPlayheadForward();
        else if (action == decreaseAction())
            state.stepPlayheadBackward();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // Qt asks each installed factory in turn, so null for another class leaves that object to the
    // next one.
    if (auto* strip = qobject_cast<TimelineRulerScrubStrip*>(object))
        return new StripAccessible(strip);
    return nullptr;
}

} // namespace

TimelineRulerScrubStrip::TimelineRulerScrubStrip(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    // The static initialiser runs on the first construction only, so later strips do not install
    // the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("timeline.playheadPosition");
    setAccessibleName(QStringLiteral("Playhead Position"));
    setAccessibleDescription(hint);
}

QString TimelineRulerScrubStrip::playheadValue() const
{
    if (state_.timelineDisplayMode() == AppState::TimelineDisplayMode::time)
        return QString::fromStdString(state_.smpteString(state_.playheadPosition()));
    return QStringLiteral("Bar %1, beat %2").arg(state_.currentBarNumber()).arg(state_.currentBeatNumber());
}
