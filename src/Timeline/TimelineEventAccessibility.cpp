/*
 * Turns what the canvas currently shows into accessibility elements and carries a client's press
 * and delete requests back to the application state. Once `install` has run, Qt gets a canvas
 * interface from `factory`; asking it for its child count takes a new snapshot through `elements`
 * and, if that differs from the last one, wraps every entry in an interface of its own. Child
 * lookups read the list the last count left behind, so the count has to come first. Actions go
 * through `activate` and `remove` to the state, and their effect shows in the next snapshot.
 */
#include "Timeline/TimelineEventAccessibility.h"

#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Timeline/StreamerBlockView.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineEventMarkerGlyph.h"
#include "Timeline/TimelineMarkerLane.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace TimelineEventAccessibility {

// The empty name is a signal, not a gap: `doAction` tests for it before comparing names, so a kind
// without a delete action can't reach `remove` through an empty request.
QString deleteActionName(Kind kind)
{
    switch (kind) {
    case Kind::streamer:
        return QStringLiteral("Delete Streamer");
    case Kind::punch:
        return TimelineEventMarkerGlyph::deleteActionName(TimelineEventMarkerKind::punch);
    case Kind::flutter:
        return TimelineEventMarkerGlyph::deleteActionName(TimelineEventMarkerKind::flutter);
    case Kind::marker:
    case Kind::click:
    case Kind::clickGroup:
        return {};
    }
    return {};
}

// The snapshot is built from the same frame helpers and lane items for every query, and its order
// is the child order clients see. Elements hold copies of ids, texts and rectangles, so they stay
// readable after the state changes, but describe only the moment they were made.
std::vector<Element> elements(TimelineCanvas& canvas, AppState& state)
{
    std::vector<Element> result;
    const TimelinePaintContext c = canvas.context(0, canvas.width());
    // Frames come in content coordinates; this shift makes them widget coordinates. With a scroll
    // of 300, a frame at content x 500 lands at 200 plus the leading inset.
    const double offset = TimelineGeometry::leadingInset - canvas.scrollX();
    const QRect view = canvas.rect();
    auto add = [&](Kind kind, const Uuid& id, QString label, QString value, bool selected, const TimelineRect& frame) {
        // Rounds outwards to whole pixels so the reported area never cuts into the frame: x 10.4
        // with width 3.2 covers 10.4 to 13.6 and becomes 10 to 14.
        const QRect rect = QRectF(frame.x + offset, frame.y, frame.width, frame.height).toAlignedRect();
        // The final filter for every kind: whatever lies wholly outside the widget is dropped, so
        // children come and go with scrolling and resizing.
        if (rect.intersects(view))
            result.push_back({kind, id, std::move(label), std::move(value), selected, rect});
    };
    for (const StreamerConfig& streamer : state.activeStreamers()) {
        const bool selected = state.selectedStreamerLookup().contains(streamer.id);
        add(Kind::streamer, streamer.id, QStringLiteral("Streamer: ") + StreamerBlockView::name(streamer),
            StreamerBlockView::accessibilityValue(state, streamer, selected), selected,
            streamerBarFrame(c.mapping, c.layout, c.totalDuration, streamer));
    }
    for (const PunchConfig& punch : state.activePunches()) {
        const bool selected = state.selectedPunchLookup().contains(punch.id);
        add(Kind::punch, punch.id, TimelineEventMarkerGlyph::label(TimelineEventMarkerKind::punch),
            TimelineEventMarkerGlyph::accessibilityValue(state, punch.punchTime, selected), selected,
            eventMarkerFrame(c.mapping, c.layout, c.totalDuration, punch.punchTime));
    }
    for (const FlutterConfig& flutter : state.activeFlutters()) {
        const bool selected = state.selectedFlutterLookup().contains(flutter.id);
        add(Kind::flutter, flutter.id, TimelineEventMarkerGlyph::label(TimelineEventMarkerKind::flutter),
            TimelineEventMarkerGlyph::accessibilityValue(state, flutter.flutterTime, selected), selected,
            eventMarkerFrame(c.mapping, c.layout, c.totalDuration, flutter.flutterTime));
    }
    const auto& markers = state.embeddedMarkers();
    // An item's `index` is a place in `embeddedMarkers`, so both must be read from the same state
    // without a change in between.
    for (const TimelineMarkerLane::Item& item : TimelineMarkerLane::items(c, c.visibleMinX, c.visibleMaxX)) {
        const MIDIMarker& marker = markers[item.index];
        add(Kind::marker, marker.id, QStringLiteral("MIDI Marker: ") + QString::fromStdString(marker.text),
            QString::fromStdString(state.smpteString(marker.timeInSeconds)), false, item.tapArea);
    }
    // The click lane's markers and badges, gate row first.
    ClickEventLane& lane = canvas.clickLane();
    lane.hitTest(c, 0, 0); // brings the rows up to date
    const auto& selectedClicks = state.clickSelection().ids;
    for (bool gate : {true, false}) {
        const ClickEventLane::Row& row = lane.row(gate);
        const double centreY = c.layout.clickLaneTop() + (gate ? ClickEventLane::gateCenterY : ClickEventLane::pulseCenterY);
        for (const auto& cluster : row.clusters) {
            // A cluster gives only its centre and width, so the box is laid out half to each side,
            // and likewise around the row's centre line. Single markers and badges share it.
            const TimelineRect box{cluster.center - cluster.width / 2, centreY - ClickEventLane::markerHeight / 2,
                                   cluster.width, ClickEventLane::markerHeight};
            // A badge stands for several events but can carry only one id, so it takes that of its
            // first event. The kind, not the id, tells it apart from that event's own marker.
            if (cluster.ids.size() > 1) {
                add(Kind::clickGroup, cluster.ids.front(),
                    QString("%1 Overlapping %2 Events").arg(cluster.ids.size()).arg(gate ? "Click" : "Pulse"), {},
                    false, box);
                continue;
            }
            // The cluster holds ids only, so the event is looked up in the row for its title and
            // position. An id the row doesn't hold adds no element.
            for (const ClickEvent& event : row.events)
                if (event.id == cluster.ids.front()) {
                    const auto title = event.title();
                    add(Kind::click, event.id, QString::fromUtf8(title.data(), qsizetype(title.size())),
                        QString("Bar %1, Beat %2").arg(event.bar + state.startingBar() - 1).arg(event.beat),
                        selectedClicks.contains(event.id), box);
                    break;
                }
        }
    }
    return result;
}

// The order of the checks matters: click markers and MIDI markers are handled and left before the
// playing, exporting and commit checks, which therefore apply only to streamers, punches and
// flutters.
void activate(AppState& state, Kind kind, const Uuid& id)
{
    if (kind == Kind::clickGroup)
        return; // a badge opens its menu under the pointer
    if (kind == Kind::click) {
        state.selectClickEvent(id, Qt::NoModifier, false);
        return;
    }
    if (kind == Kind::marker) {
        for (const MIDIMarker& marker : state.embeddedMarkers())
            if (marker.id == id) {
                state.addNewStreamer(marker.timeInSeconds);
                return;
            }
        return;
    }
    if (state.isPlaying() || state.isExporting())
        return;
    // Asked before the selection moves, so an edit still open is settled first; a refusal leaves
    // the selection as it was.
    if (!DocumentEditing::requestCommit())
        return;
    switch (kind) {
    case Kind::streamer:
        state.selectStreamer(id, Qt::NoModifier, false);
        break;
    case Kind::punch:
        state.selectPunch(id, Qt::NoModifier, false);
        break;
    case Kind::flutter:
        state.selectFlutter(id, Qt::NoModifier, false);
        break;
    // These kinds have already returned above; they are listed so that the switch names every
    // kind.
    case Kind::marker:
    case Kind::click:
    case Kind::clickGroup:
        break;
    }
}

// One call serves all three kinds: the id goes into the set of its own kind and the other two stay
// empty, so an equal id of another kind isn't touched.
void remove(AppState& state, Kind kind, const Uuid& id)
{
    if (kind == Kind::marker || kind == Kind::click || kind == Kind::clickGroup)
        return;
    state.deleteTimelineEvents(kind == Kind::streamer ? AppState::IDSet{id} : AppState::IDSet{},
                               kind == Kind::punch ? AppState::IDSet{id} : AppState::IDSet{},
                               kind == Kind::flutter ? AppState::IDSet{id} : AppState::IDSet{});
}

namespace {

// One event: a button-like element with the press action (select) and the delete action.
class EventAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The element is kept by value and never updated; a changed event gets a new interface from
    // `refresh` instead. The canvas is held through a `QPointer`, which turns null when the canvas
    // is destroyed, and the state pointer is used only after that check.
    EventAccessible(TimelineCanvas* canvas, AppState* state, Element element)
        : canvas_(canvas), state_(state), element_(std::move(element))
    {
    }

    bool isValid() const override { return !canvas_.isNull(); }
    // No `QObject` stands behind an event, so Qt can't find this interface by object; it is
    // reached by the id it was registered under, and its parent through the canvas.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return canvas_ ? canvas_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(canvas_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return element_.label;
        case QAccessible::Value:
            return element_.value;
        case QAccessible::Help:
            return element_.kind == Kind::marker       ? markerHint
                   : element_.kind == Kind::clickGroup ? clickGroupHint
                   : element_.kind == Kind::click      ? QString()
                                                       : hint;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // The position is mapped to the screen at each query, so moving the window needs no new
        // snapshot.
        return canvas_ ? QRect(canvas_->mapToGlobal(element_.rect.topLeft()), element_.rect.size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.selected = element_.selected;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions only through this cast; without it `actionNames` and `doAction`
        // would not be offered to clients.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (element_.kind == Kind::clickGroup)
            return {};
        if (element_.kind == Kind::marker || element_.kind == Kind::click)
            return {pressAction()};
        return {pressAction(), deleteActionName(element_.kind)};
    }
    QString localizedActionDescription(const QString& name) const override { return name; }
    // Acts only on names that `actionNames` lists for the kind; anything else, including a press
    // on a badge, is passed over silently.
    void doAction(const QString& name) override
    {
        if (!canvas_)
            return;
        if (name == pressAction() && element_.kind != Kind::clickGroup)
            activate(*state_, element_.kind, element_.id);
        else if (!deleteActionName(element_.kind).isEmpty() && name == deleteActionName(element_.kind))
            remove(*state_, element_.kind, element_.id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TimelineCanvas> canvas_;
    AppState* state_;
    Element element_;
};

// The canvas, whose children are the events in view, made afresh at each query.
class CanvasAccessible final : public QAccessibleWidget {
public:
    explicit CanvasAccessible(TimelineCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::Client) {}
    // Children live in Qt's registry rather than in this object, so they have to be taken out here
    // or they would outlast their parent.
    ~CanvasAccessible() override { release(); }

    int childCount() const override
    {
        // The only place that refreshes. `child` and `indexOfChild` leave the list alone, so
        // indexes stay matched to the count just given while a client walks them.
        refresh();
        return int(children_.size());
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= int(children_.size()))
            return nullptr;
        return QAccessible::accessibleInterface(children_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i);
        return -1;
    }

private:
    void release() const
    {
        // Deleting by id also destroys the interface. The ids are cleared straight after, so a
        // second release finds nothing to delete again.
        for (QAccessible::Id id : children_)
            QAccessible::deleteAccessibleInterface(id);
        children_.clear();
    }
    // Children are made again only when what they say changed, so held ones stay valid meanwhile.
    void refresh() const
    {
        auto* canvas = static_cast<TimelineCanvas*>(widget());
        std::vector<Element> now = elements(*canvas, canvas->state());
        if (now == shown_ && children_.size() == now.size())
            return;
        // All children are replaced together: selecting one punch among 40 elements changes its
        // value text and flag, and all 40 interfaces are made anew. Pointers taken from the
        // earlier list must not be used after this.
        release();
        for (const Element& element : now)
            children_.push_back(
                QAccessible::registerAccessibleInterface(new EventAccessible(canvas, &canvas->state(), element)));
        shown_ = std::move(now);
    }
    mutable std::vector<QAccessible::Id> children_;
    mutable std::vector<Element> shown_;
};

// Qt offers every object it needs an interface for; null for anything but a canvas lets it go on
// to other factories.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (auto* canvas = qobject_cast<TimelineCanvas*>(object))
        return new CanvasAccessible(canvas);
    return nullptr;
}

} // namespace

void install()
{
    // The static's initialiser runs once, so calling `install` again adds no second registration.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

} // namespace TimelineEventAccessibility
