// The keyboard in the real main window while the inspector's pages are rebuilt under it: it stays
// with what the user was editing, or goes to the workspace, never to a toolbar button; Space then
// plays; the click list keeps its keys after every kind of row click.
#include "Click/ClickEventsSettingsView.h"
#include "Click/ClickInspectorView.h"
#include "Controls/InspectorNumberField.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "Workspace/InspectorWindowFixture.h"
#include "Support/WaitLimit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace velmora::test {
namespace {

using Kind = ClickEvent::Kind;

class InspectorKeyboard : public InspectorWindowTest {
public:
    void SetUp() override
    {
        InspectorWindowTest::SetUp();
        app.contentView()->setFocus();
        settle();
    }

    QWidget* keyboard() { return app.mainWindow()->focusWidget(); }
    // A key as a person presses it: to whatever has the keyboard.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    }
    // The box of the visible number field of the panel with this name.
    NumericTextInput* box(const QString& name)
    {
        auto* field = find<InspectorNumberField>(name);
        return field ? field->box() : nullptr;
    }
    // Space plays and stops again, and no button took it (no show made of the cue).
    void spacePlays()
    {
        ASSERT_FALSE(qobject_cast<QAbstractButton*>(keyboard())) << keyboard()->accessibleName().toStdString();
        press(Qt::Key_Space);
        EXPECT_TRUE(state().isPlaying());
        press(Qt::Key_Space);
        EXPECT_FALSE(state().isPlaying());
        EXPECT_FALSE(state().show().has_value());
    }
    void clickButton(const QString& objectName)
    {
        auto* button = panel()->findChild<QAbstractButton*>(objectName);
        ASSERT_NE(button, nullptr) << objectName.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QAbstractButton* clickRow(const Uuid& id)
    {
        return panel()->findChild<QAbstractButton*>("click-event-" + QString::fromStdString(id.toString()));
    }
    ListKeyboardFocus::KeyView* clickListKeys()
    {
        auto* click = qobject_cast<ClickInspectorView*>(panel()->pageWidget());
        return click && click->eventList() ? click->eventList()->listFocus()->view() : nullptr;
    }
    // Opens the click page of every event from the project settings' "Click…".
    void openClickPage()
    {
        presentation().showDocumentInspector(true, true);
        settle();
        ASSERT_EQ(panel()->page(), InspectorPanel::Page::projectSettings);
        clickButton("inspector.click");
        settle();
        ASSERT_EQ(panel()->page(), InspectorPanel::Page::click);
    }
    QScrollBar* inspectorScroll() { return panel()->findChild<QScrollArea*>("inspector.scroll")->verticalScrollBar(); }
    // Scrolls the inspector to its end and back, so every row of a long list has come into view.
    void scrollThrough()
    {
        inspectorScroll()->setValue(inspectorScroll()->maximum());
        settle();
        inspectorScroll()->setValue(0);
        settle();
    }
    PunchConfig punchAt(double time)
    {
        PunchConfig punch;
        punch.id = Uuid::random();
        punch.punchTime = time;
        return punch;
    }
};

// Where the keyboard must be after an edit that rebuilds the page: a field named so, the control
// Tab moved it to, or the workspace.
struct Expected {
    QString field; // empty: the workspace
};
const QString tabbed = "(the control Tab reached)";

struct RebuildCase {
    const char* name;
    std::function<void(InspectorKeyboard&)> arrange; // the page, and the keyboard inside it
    std::function<void(InspectorKeyboard&)> edit;    // the edit that rebuilds it
    Expected expected;
};

} // namespace

TEST_F(InspectorKeyboard, ARebuiltPageKeepsTheKeyboardWithTheEditedControlOrTheWorkspaceAndSpacePlays)
{
    // At 120 bpm the count-in bar starts the timeline at -2 s.
    const std::vector<RebuildCase> cases{
        {"\"+ Click In\" narrows the list to the new event: its bar field",
         [](InspectorKeyboard& t) { t.openClickPage(); },
         [](InspectorKeyboard& t) { t.clickButton("click.add.clickIn"); }, {"Click In Bar"}},
        {"\"+ Click Out\" beside a click-in: the new row's bar field",
         [](InspectorKeyboard& t) {
             t.state().setPlayheadPosition(4);
             t.state().addClickEvent(Kind::clickIn, 4, std::nullopt);
             t.state().setPlayheadPosition(8);
             t.openClickPage();
         },
         [](InspectorKeyboard& t) { t.clickButton("click.add.clickOut"); }, {"Click Out Bar"}},
        {"the click event whose bar field is edited selected (the list narrows): the field",
         [](InspectorKeyboard& t) {
             t.state().addClickEvent(Kind::clickIn, 4, std::nullopt);
             t.state().addClickEvent(Kind::clickOut, 8, std::nullopt);
             t.state().setSelectedClickEventID(std::nullopt);
             t.openClickPage();
             t.box("Click Out Bar")->setFocus();
         },
         [](InspectorKeyboard& t) {
             t.state().selectClickEvent(t.state().resolvedClickEvents().at(1).id, Qt::NoModifier, false);
         },
         {"Click Out Bar"}},
        {"the earliest punch moved later, then Shift+Tab: the field before",
         [](InspectorKeyboard& t) {
             const PunchConfig punch = t.punchAt(-3.5);
             t.state().setActivePunches({punch});
             t.state().setSelectedPunchIDs({punch.id});
             t.settle();
             ASSERT_EQ(t.state().timelineStartTime(), -4);
             t.box("Punch Time")->setFocus();
             QTest::keyClick(t.box("Punch Time"), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(t.box("Punch Time"), "1");
         },
         [](InspectorKeyboard&) { press(Qt::Key_Backtab, Qt::ShiftModifier); }, {tabbed}},
        {"the earliest flutter moved later, then Tab: the next field",
         [](InspectorKeyboard& t) {
             FlutterConfig flutter;
             flutter.id = Uuid::random();
             flutter.flutterTime = -3.5;
             flutter.numFlashes = 4;
             flutter.interval = 0.08;
             t.state().setActiveFlutters({flutter});
             t.state().setSelectedFlutterIDs({flutter.id});
             t.settle();
             ASSERT_EQ(t.state().timelineStartTime(), -4);
             t.box("Flutter Time")->setFocus();
             QTest::keyClick(t.box("Flutter Time"), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(t.box("Flutter Time"), "1");
         },
         [](InspectorKeyboard&) { press(Qt::Key_Tab); }, {tabbed}},
        {"a streamer's travel lengthened past the count-in, then Tab: the next field",
         [](InspectorKeyboard& t) {
             StreamerConfig streamer;
             streamer.id = Uuid::random();
             streamer.punchTime = 1;
             streamer.duration = 2;
             streamer.widthProportion = 0.1;
             streamer.color = defaultApplePalette().at(0);
             t.state().setActiveStreamers({streamer});
             t.state().setSelectedStreamerIDs({streamer.id});
             t.settle();
             ASSERT_EQ(t.state().timelineStartTime(), -1);
             t.box("Streamer Travel Length")->setFocus();
             QTest::keyClick(t.box("Streamer Travel Length"), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(t.box("Streamer Travel Length"), "5");
         },
         [](InspectorKeyboard&) { press(Qt::Key_Tab); }, {tabbed}},
        {"the punch deselected while its label is typed in: the workspace",
         [](InspectorKeyboard& t) {
             const PunchConfig punch = t.punchAt(3);
             t.state().setActivePunches({punch});
             t.state().setSelectedPunchIDs({punch.id});
             t.settle();
             auto* label = t.find<QWidget>("Punch Label");
             ASSERT_NE(label, nullptr);
             (label->focusProxy() ? label->focusProxy() : label)->setFocus();
             if (auto* entry = label->findChild<QLineEdit*>())
                 entry->setFocus();
         },
         [](InspectorKeyboard& t) { t.state().setSelectedPunchIDs({}); }, {}},
    };

    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        state().setActivePunches({});
        state().setActiveFlutters({});
        state().setActiveStreamers({});
        state().removeClickEvents([this] {
            AppState::IDSet all;
            for (const auto& event : state().resolvedClickEvents())
                all.insert(event.id);
            return all;
        }());
        state().clearTimelineSelection();
        presentation().showDocumentInspector(true, true);
        app.contentView()->setFocus();
        settle();
        const auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
        const int before = failures();
        c.arrange(*this);
        if (failures() != before)
            continue; // the case could not be set up; said above
        c.edit(*this);
        const QString reached = keyboard() ? keyboard()->accessibleName() : QString();
        const char* reachedKind = keyboard() ? keyboard()->metaObject()->className() : "";
        settle();
        QWidget* now = keyboard();
        if (!now) {
            ADD_FAILURE() << "nothing holds the keyboard";
            continue;
        }
        if (c.expected.field == tabbed) {
            EXPECT_TRUE(now->isVisible());
            EXPECT_EQ(now->accessibleName(), reached);
            EXPECT_STREQ(now->metaObject()->className(), reachedKind);
        } else if (c.expected.field.isEmpty()) {
            EXPECT_EQ(now, app.contentView()) << now->accessibleName().toStdString();
        } else {
            EXPECT_TRUE(now->isVisible());
            EXPECT_TRUE(panel()->isAncestorOf(now));
            EXPECT_EQ(now->accessibleName(), c.expected.field);
        }
        // A field keeps the keys it types; Return ends the entry and the window's keys come back.
        if (qobject_cast<QLineEdit*>(now))
            press(Qt::Key_Return);
        EXPECT_NO_FATAL_FAILURE(spacePlays());
    }
}

TEST_F(InspectorKeyboard, AClickAddedAtThePlayheadTakesTheBarTypedAndReturn)
{
    state().setPlayheadPosition(2); // bar 2
    openClickPage();
    clickButton("click.add.clickOut");
    settle();
    press(Qt::Key_7);
    press(Qt::Key_Return);
    settle();
    ASSERT_EQ(state().resolvedClickEvents().size(), 1u);
    EXPECT_EQ(state().resolvedClickEvents().at(0).bar, 7);
    ASSERT_NO_FATAL_FAILURE(spacePlays());

    // The request was used: a later rebuild of the list (another event added from the keyboard
    // elsewhere) leaves the keyboard where it is.
    app.contentView()->setFocus();
    state().setPlayheadPosition(6);
    state().addClickEvent(Kind::clickIn, 6, std::nullopt);
    settle();
    EXPECT_EQ(keyboard(), app.contentView());
}

TEST_F(InspectorKeyboard, TheClickListKeepsItsKeysAfterEveryKindOfRowClick)
{
    std::vector<Uuid> ids;
    for (double at : {2.0, 4.0, 6.0})
        ids.push_back(*state().addClickEvent(Kind::clickIn, at, std::nullopt));
    state().setSelectedClickEventID(std::nullopt);
    openClickPage();
    ASSERT_FALSE(qobject_cast<ClickInspectorView*>(panel()->pageWidget())->selectedOnly());

    struct RowClick {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<RowClick> clicks{
        {"a row of the list of every event", [&] { state().setSelectedClickEventID(std::nullopt); }},
        {"a row of the list of the selected events", [&] { state().setSelectedClickEventID(ids.at(1)); }},
    };
    for (const RowClick& c : clicks) {
        SCOPED_TRACE(c.name);
        c.arrange();
        settle();
        QAbstractButton* row = clickRow(ids.at(1));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(4, row->height() / 2));
        settle();
        EXPECT_EQ(panel()->page(), InspectorPanel::Page::click);
        EXPECT_EQ(keyboard(), clickListKeys());
        EXPECT_EQ(state().selectedClickEventID(), ids.at(1));

        press(Qt::Key_Down);
        settle();
        EXPECT_EQ(state().selectedClickEventID(), ids.at(2));
        press(Qt::Key_Up);
        settle();
        EXPECT_EQ(state().selectedClickEventID(), ids.at(1));
        press(Qt::Key_A, Qt::ControlModifier);
        settle();
        EXPECT_EQ(state().clickSelection().ids.size(), 3u);
        press(Qt::Key_Escape);
        settle();
        EXPECT_TRUE(state().clickSelection().ids.empty());
        EXPECT_EQ(keyboard(), clickListKeys());
        ASSERT_NO_FATAL_FAILURE(spacePlays());
    }

    // Delete, after a click on the last row.
    QAbstractButton* last = clickRow(ids.at(2));
    ASSERT_NE(last, nullptr);
    QTest::mouseClick(last, Qt::LeftButton, Qt::NoModifier, QPoint(4, last->height() / 2));
    settle();
    press(Qt::Key_Delete);
    settle();
    EXPECT_EQ(state().resolvedClickEvents().size(), 2u);
}

TEST_F(InspectorKeyboard, TheClickListKeepsTheKeyboardsRowAndEveryRowThroughNarrowAndWiden)
{
    // More events than a block of rows holds, so whole blocks go out of view and come back.
    std::vector<Uuid> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(*state().addClickEvent(Kind::clickIn, 1 + 0.5 * i, std::nullopt));
    state().setSelectedClickEventID(std::nullopt);
    openClickPage();
    // A row is built when it comes near the view and stays built.
    scrollThrough();
    auto* list = qobject_cast<ClickInspectorView*>(panel()->pageWidget())->eventList();
    std::vector<QPointer<QAbstractButton>> rows;
    for (const Uuid& id : ids)
        rows.emplace_back(clickRow(id));
    const auto expectRows = [&](const std::vector<std::size_t>& inView) {
        std::vector<Uuid> listed;
        for (const auto& event : list->events())
            listed.push_back(event.id);
        std::vector<Uuid> expected;
        for (std::size_t i : inView)
            expected.push_back(ids[i]);
        EXPECT_EQ(listed, expected);
        int above = -1;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ASSERT_TRUE(rows[i]) << "the row of event " << i << " was built again";
            EXPECT_EQ(clickRow(ids[i]), rows[i].data()) << i;
            const bool shown = std::find(inView.begin(), inView.end(), i) != inView.end();
            EXPECT_EQ(rows[i]->isVisible(), shown) << i;
            if (shown) {
                const int y = rows[i]->mapTo(list, QPoint()).y();
                EXPECT_GT(y, above) << i;
                above = y;
            }
        }
    };
    std::vector<std::size_t> every(ids.size());
    std::iota(every.begin(), every.end(), 0);
    expectRows(every);

    struct Step {
        const char* name;
        std::function<void()> gesture;
        std::vector<std::size_t> inView;
        std::size_t selected;   // none when past the last event
        bool listKeys = true;   // the list keeps the keyboard, else the workspace takes it
    };
    const std::vector<Step> steps{
        {"a click on a row of the second block narrows the list to it",
         [&] { QTest::mouseClick(rows[35], Qt::LeftButton, Qt::NoModifier, QPoint(4, rows[35]->height() / 2)); }, {35}, 35},
        {"Down goes to the next event, the list narrowed to it", [] { press(Qt::Key_Down); }, {36}, 36},
        {"Up back", [] { press(Qt::Key_Up); }, {35}, 35},
        {"Ctrl+A selects every event", [] { press(Qt::Key_A, Qt::ControlModifier); }, every, 35},
        {"Escape clears the selection and the list widens", [] { press(Qt::Key_Escape); }, every, ids.size()},
        {"a click on a row of the first block", [&] { QTest::mouseClick(rows[3], Qt::LeftButton, Qt::NoModifier, QPoint(4, rows[3]->height() / 2)); }, {3}, 3},
        {"\"All Events\" ends the narrowing and its editing", [&] { clickButton("click.allEvents"); }, every, ids.size(), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.gesture();
        settle();
        ASSERT_NO_FATAL_FAILURE(expectRows(step.inView));
        if (step.selected < ids.size()) {
            EXPECT_EQ(state().selectedClickEventID(), ids[step.selected]);
        } else {
            EXPECT_TRUE(state().clickSelection().ids.empty());
        }
        // The list keeps the keyboard, so the arrows go on from the row it is on.
        EXPECT_EQ(keyboard(), step.listKeys ? static_cast<QWidget*>(clickListKeys()) : app.contentView());
    }
}


TEST_F(InspectorKeyboard, AClickRowGrowsToShowItsFieldsMessageAndTheRowsBelowMakeRoom)
{
    std::vector<Uuid> ids;
    for (double at : {2.0, 4.0, 6.0})
        ids.push_back(*state().addClickEvent(Kind::clickIn, at, std::nullopt));
    state().setSelectedClickEventID(std::nullopt);
    openClickPage();
    QAbstractButton* row = clickRow(ids[0]);
    QAbstractButton* below = clickRow(ids[1]);
    ASSERT_TRUE(row && below);
    const int height = row->height();
    const int gap = below->y() - row->geometry().bottom();
    NumericTextInput* bar = nullptr;
    for (auto* box : row->findChildren<NumericTextInput*>())
        if (box->accessibleName() == "Click In Bar")
            bar = box;
    ASSERT_NE(bar, nullptr);
    const auto message = [&]() -> QLabel* {
        for (auto* label : row->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith("Bar: "))
                return label;
        return nullptr;
    };
    type(bar, "999");
    settle();
    ASSERT_NE(message(), nullptr) << "the bar's message is not shown";
    EXPECT_GE(row->mapTo(row->parentWidget(), message()->geometry().bottomLeft()).y(), row->y());
    EXPECT_LE(message()->mapTo(row, QPoint(0, message()->height())).y(), row->height()) << "the message is cut off";
    EXPECT_GT(row->height(), height);
    EXPECT_EQ(below->y() - row->geometry().bottom(), gap);
    // Its own bar again: the message goes and the row shrinks back.
    type(bar, "2");
    settle();
    ASSERT_EQ(clickRow(ids[0]), row);
    EXPECT_EQ(message(), nullptr);
    EXPECT_EQ(row->height(), height);
    EXPECT_EQ(below->y() - row->geometry().bottom(), gap);
}

TEST_F(InspectorKeyboard, ALongClickListBuildsOnlyTheRowsNearItsViewAndKeepsTheKeyboardsRowThroughNarrowAndWiden)
{
    // A cue of a thousand bars and more, a click event at the start of every bar after the first.
    MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 4016).write(dir.file("Long.mid"));
    ASSERT_TRUE(state().loadMIDI(dir.file("Long.mid"), false));
    std::vector<ClickEvent> events;
    for (int i = 0; i < 1000; ++i)
        events.emplace_back(i + 2, 1, i % 2 ? Kind::clickIn : Kind::clickOut);
    state().setClickEvents(events);
    state().setSelectedClickEventID(std::nullopt);
    openClickPage();
    auto* list = qobject_cast<ClickInspectorView*>(panel()->pageWidget())->eventList();
    std::vector<Uuid> ids;
    for (const auto& event : list->events())
        ids.push_back(event.id);
    ASSERT_EQ(ids.size(), 1000u);
    const auto built = [&] {
        std::size_t count = 0;
        for (auto* row : list->findChildren<QAbstractButton*>())
            count += row->objectName().startsWith("click-event-");
        return count;
    };
    constexpr std::size_t fewRows = 150;
    EXPECT_LT(built(), fewRows) << "rows far out of view were built";

    // Every row's place is known from the start: the rows are evenly spaced, and the list, and the
    // range of the scroll, take them all.
    QAbstractButton* first = clickRow(ids[0]);
    QAbstractButton* second = clickRow(ids[1]);
    ASSERT_TRUE(first && second);
    const int top = first->mapTo(list, QPoint()).y();
    const int pitch = second->mapTo(list, QPoint()).y() - top;
    ASSERT_GT(pitch, first->height() - 1);
    const auto placeOf = [&](std::size_t index) { return top + static_cast<int>(index) * pitch; };
    QWidget* page = panel()->findChild<QScrollArea*>("inspector.scroll")->widget();
    const int listTop = list->mapTo(page, QPoint()).y();
    EXPECT_GE(list->height(), placeOf(999) + first->height());
    const int viewHeight = panel()->findChild<QScrollArea*>("inspector.scroll")->viewport()->height();
    EXPECT_GE(inspectorScroll()->maximum() + viewHeight, listTop + placeOf(999) + first->height());

    struct Scroll {
        std::size_t index; // the row scrolled to
    };
    for (const Scroll scroll : {Scroll{600}, Scroll{999}, Scroll{300}}) {
        SCOPED_TRACE(scroll.index);
        inspectorScroll()->setValue(listTop + placeOf(scroll.index) - 100);
        settle();
        QAbstractButton* row = clickRow(ids[scroll.index]);
        ASSERT_NE(row, nullptr) << "the row scrolled to was not built";
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(row->mapTo(list, QPoint()).y(), placeOf(scroll.index));
        EXPECT_LT(built(), 4 * fewRows);
    }

    // Tab goes through the rows in the list's order, though they were built out of it: the stop after
    // the last one of a built row is in the next built row.
    std::vector<std::size_t> builtRows;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (clickRow(ids[i]))
            builtRows.push_back(i);
    ASSERT_GT(builtRows.size(), 2u);
    for (std::size_t k = 0; k + 1 < builtRows.size(); ++k) {
        SCOPED_TRACE(builtRows[k]);
        QAbstractButton* current = clickRow(ids[builtRows[k]]);
        QWidget* last = nullptr;
        for (QWidget* stop = current; stop && (stop == current || current->isAncestorOf(stop)); stop = stop->nextInFocusChain())
            if (stop->focusPolicy() & Qt::TabFocus)
                last = stop;
        ASSERT_NE(last, nullptr);
        QWidget* next = last->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QAbstractButton* following = clickRow(ids[builtRows[k + 1]]);
        ASSERT_NE(next, nullptr);
        ASSERT_TRUE(next == following || following->isAncestorOf(next)) << next->metaObject()->className();
    }

    // The keyboard in the bar field of a row, and its event selected as the timeline selects it: the
    // list narrows to the event and widens back around it when the selection is cleared.
    QPointer<QAbstractButton> row = clickRow(ids[300]);
    ASSERT_TRUE(row);
    QLineEdit* bar = nullptr;
    for (auto* box : row->findChildren<QLineEdit*>())
        if (box->accessibleName() == "Click Out Bar")
            bar = box;
    ASSERT_NE(bar, nullptr);
    const std::size_t before = built();
    bar->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(keyboard(), bar);
    state().selectClickEvent(ids[300], Qt::NoModifier, false);
    settle();
    ASSERT_EQ(list->events().size(), 1u) << "the list did not narrow to the selected event";
    EXPECT_EQ(clickRow(ids[300]), row.data());
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(keyboard(), bar);
    state().setSelectedClickEventID(std::nullopt);
    settle();
    ASSERT_EQ(list->events().size(), 1000u);
    ASSERT_TRUE(row) << "the keyboard's row was built again";
    EXPECT_EQ(clickRow(ids[300]), row.data());
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->mapTo(list, QPoint()).y(), placeOf(300));
    EXPECT_EQ(keyboard(), bar);
    EXPECT_LT(built(), before + fewRows);
}
TEST_F(InspectorKeyboard, TheStreamerEditorKeepsItsFieldsAndEntriesWhenAnEditMovesTheTimelineStart)
{
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    streamer.punchTime = 1;
    streamer.duration = 2;
    streamer.widthProportion = 0.1;
    streamer.color = defaultApplePalette().at(0);
    state().setActiveStreamers({streamer});
    state().setSelectedStreamerIDs({streamer.id});
    settle();
    NumericTextInput* hit = box("Streamer Hit Time");
    NumericTextInput* length = box("Streamer Travel Length");
    ASSERT_TRUE(hit && length);
    // An entry pending in one field while the streamer changes through another.
    hit->setFocus();
    hit->selectAll();
    QTest::keyClicks(hit, "3");
    StreamerConfig longer = state().activeStreamers().at(0);
    longer.duration = 5;
    state().setActiveStreamers({longer});
    settle();
    ASSERT_EQ(state().timelineStartTime(), -4);
    EXPECT_EQ(box("Streamer Hit Time"), hit) << "the editor was built again";
    EXPECT_EQ(hit->text(), "3");
    EXPECT_EQ(keyboard(), hit);
    // The hit time's range followed the timeline: -4 is accepted now.
    hit->selectAll();
    QTest::keyClicks(hit, "-4");
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(state().activeStreamers().at(0).punchTime, -4);
}

TEST_F(InspectorKeyboard, AnEqualSelectionWriteLeavesTheInspectorPageAlone)
{
    // The handlers that follow the selection run on a change only, not on every write.
    state().addClickEvent(Kind::clickIn, 4, std::nullopt);
    openClickPage();
    QWidget* page = panel()->pageWidget();
    QSignalSpy changes(&presentation(), &WorkspacePresentation::changed);
    state().setSelectedStreamerIDs({});
    state().setSelectedPunchIDs({});
    state().setSelectedFlutterIDs({});
    state().setIsShowPlayback(state().isShowPlayback());
    state().setClickEventEditRequest(state().clickEventEditRequest());
    settle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(panel()->pageWidget(), page);
    EXPECT_TRUE(presentation().inspectingClick());
}

TEST_F(InspectorKeyboard, BackFromAnAlertTheKeyboardIsTheWorkspaces)
{
    // An action that ended editing leaves no control holding the keyboard, then a modal alert
    // comes and goes: the arrow keys and Space reach the window again.
    state().setPlayheadPosition(4);
    settle();
    keyboard()->clearFocus();
    ASSERT_EQ(keyboard(), nullptr);
    QDialog alert(app.mainWindow());
    alert.setModal(true);
    auto* ok = new QPushButton("OK", &alert);
    (new QVBoxLayout(&alert))->addWidget(ok);
    alert.show();
    QApplication::setActiveWindow(&alert);
    settle();
    alert.hide();
    QApplication::setActiveWindow(app.mainWindow());
    settle();
    EXPECT_EQ(keyboard(), app.contentView());
    const double before = state().playheadPosition();
    press(Qt::Key_Right);
    settle();
    EXPECT_GT(state().playheadPosition(), before);
    ASSERT_NO_FATAL_FAILURE(spacePlays());
}

} // namespace velmora::test
