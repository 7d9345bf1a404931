// Where the keyboard goes in the real main window when the control holding it goes away: to the
// control that takes its place, to the successor it named, else to the workspace; never to the
// next Tab stop. Afterwards Space plays, N toggles snap, and no text field or button took a key.
#include "Controls/KeyboardHandOver.h"
#include "Controls/NumericScrubSurface.h"
#include "Controls/NumericTextInput.h"
#include "Project/DropItem.h"
#include "ShowEditor/ShowPositionControl.h"
#include "Timeline/TimelineCanvas.h"
#include "Timeline/TimelineView.h"
#include "Workspace/InspectorWindowFixture.h"
#include "Workspace/TransportReadouts.h"
#include "Support/WaitLimit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace velmora::test {
namespace {

using Kind = ClickEvent::Kind;

// These tests take the focused control away by hiding, disabling, deleting, rebuilding or closing
// it, and then check which widget holds the keyboard. The window tests share a fixture on the real
// main window. It watches focus moves across the application and finishes many checks by pressing
// Space and N for real. The page tests call KeyboardHandOver::pass directly on a plain window with
// a workspace as its focus proxy. A typical round sets the focus, clears the watch, removes the
// control, lets the main loop settle and compares the focus widget. The predicate below tells both
// the watch and the key check which widgets would swallow a key.
bool takesTypedKeys(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// Gives the class and the accessible name, or the object name where there is no accessible one, as
// in QLineEdit "Click In Bar". The widget is dereferenced at once, so it must not be null.
QString describe(const QWidget* widget)
{
    const QString name = widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
    return QString("%1 \"%2\"").arg(widget->metaObject()->className(), name);
}

// Watches every move of the keyboard: one from a control that was hidden, disabled or deleted
// to a text field or a button is the hand-over Qt makes by itself, and a failure.
class FocusWatch {
public:
    explicit FocusWatch(const QWidget* window)
    {
        // This connection has no receiver object that would end it, and the lambda holds this, so
        // the destructor has to disconnect it.
        connection_ = QObject::connect(qApp, &QApplication::focusChanged, [this, window](QWidget* old, QWidget* now) {
            // A move can come in two signals: first from the old widget to nothing, then from
            // nothing to the new one. The first half is only remembered; it is judged when the
            // second arrives.
            if (!now) {
                dropped_ = old;
                droppedAny_ = old != nullptr;
                return;
            }
            // With an old widget its own state decides. Without one the remembered widget does: if
            // droppedAny_ is set but the pointer is null, the widget was deleted in the meantime,
            // which counts as gone too.
            const bool gone = old ? (!old->isVisible() || !old->isEnabled())
                                  : (droppedAny_ && (!dropped_ || !dropped_->isVisible() || !dropped_->isEnabled()));
            const QString from = old ? describe(old) : dropped_ ? describe(dropped_) : QString("a deleted control");
            // Cleared once used, so that one drop is not held against a later move as well.
            droppedAny_ = false;
            // Moves to the workspace or the timeline pass, as do moves into another window such as
            // an alert. A hidden field followed by a button of the watched window is recorded as
            // "from -> to".
            if (gone && takesTypedKeys(now) && now->window() == window)
                handOvers << from + " -> " + describe(now);
        });
    }
    ~FocusWatch() { QObject::disconnect(connection_); }
    // The connected lambda keeps the address of this object, so a copy would own a connection that
    // reports to the first one.
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    // Grows until a test clears it; the tests clear it just before the step they want to judge.
    QStringList handOvers;

private:
    QMetaObject::Connection connection_;
    // Becomes null by itself when the widget is deleted, so it can be tested later without
    // touching freed memory.
    QPointer<QWidget> dropped_;
    // Tells a deleted widget from no widget at all, since dropped_ is null in both cases.
    bool droppedAny_ = false;
};

// Adds two more cues and a project file to the base fixture, so that the cue can be changed by
// several routes. Setup ends with Reel 1 open, no unsaved changes and the keyboard on the
// workspace.
class KeyboardHandOverWindow : public InspectorWindowTest {
public:
    void SetUp() override
    {
        InspectorWindowTest::SetUp();
        MidiBuilder().tempo(100).timeSignature(3, 4).note(62, 0, 48).write(dir.file("Reel 2.mid"));
        MidiBuilder().tempo(90).timeSignature(4, 4).note(64, 0, 48).write(dir.file("Reel 3.mid"));
        // A project of another cue, for the roads that open projects.
        ASSERT_TRUE(state().loadMIDI(dir.file("Reel 2.mid"), false));
        // The project is written from the cue that is open, so Reel 2 has to be loaded first and
        // Reel 1 loaded again afterwards.
        ASSERT_TRUE(state().writeProject(dir.file("Reel 2.velmoraproj"), true)) << state().saveError().value_or("");
        ASSERT_TRUE(state().loadMIDI(dir.file("Reel 1.mid"), false));
        state().setHasUnsavedChanges(false);
        workspace()->setFocus();
        settle();
    }

    QWidget* workspace() { return app.contentView(); }
    // Asks the window, not the application: Qt keeps a focus widget for each window, so this has
    // an answer even while a dialog is active.
    QWidget* keyboard() { return app.mainWindow()->focusWidget(); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // With a null widget QTest sends the key to whatever holds the keyboard. A wrong hand-over
        // therefore shows, because the key lands in the wrong control.
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
    }
    TimelineCanvas* canvas() { return app.mainWindow()->findChild<TimelineView*>()->canvas(); }
    SMPTELCDView* smpte() { return app.mainWindow()->findChild<SMPTELCDView*>(); }
    BarBeatLCDView* barBeat() { return app.mainWindow()->findChild<BarBeatLCDView*>(); }
    // Waits for a visible button with this object name, since a page may still be building.
    // Several buttons may share the name, and the last visible one is returned. If none appears
    // the failure is not fatal and the result is null, so callers must check it before use.
    QAbstractButton* visibleButton(const QString& objectName)
    {
        QAbstractButton* found = nullptr;
        runMainLoopUntil([&] {
            for (auto* button : app.mainWindow()->findChildren<QAbstractButton*>(objectName))
                if (button->isVisible())
                    found = button;
            return found != nullptr;
        });
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found;
    }
    // Opens the click page of the inspector from the project settings' "Click…".
    void openClickPage()
    {
        presentation().showDocumentInspector(true, true);
        settle();
        QAbstractButton* click = visibleButton("inspector.click");
        ASSERT_NE(click, nullptr);
        click->click();
        settle();
    }
    // Opens the click page and adds a click event of this kind there.
    void addClickFromTheInspector(const char* add)
    {
        // A fatal assertion leaves only the function it stands in, so each caller of such a helper
        // has to check for it and stop.
        ASSERT_NO_FATAL_FAILURE(openClickPage());
        QAbstractButton* button = visibleButton(add);
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
    }
    // The keyboard on the timeline, as a click on it leaves it.
    void clickTimeline()
    {
        // No mouse event is sent. Only the focus moves, with the reason a click would give, so
        // nothing else that a click does takes place.
        canvas()->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_EQ(keyboard(), canvas());
    }
    // Opens a segment's entry field with the mouse. It returns normally only if the entry is open
    // and its field holds the keyboard, which the cases that end the entry rely on.
    void doubleClickSegment(SegmentedReadout* readout, int segment)
    {
        QTest::mouseDClick(readout, Qt::LeftButton, Qt::NoModifier, readout->segmentRect(segment).center().toPoint());
        settle();
        ASSERT_TRUE(readout->editingSegment());
        ASSERT_EQ(keyboard(), readout->entryField());
    }
    // Puts the keyboard on the readout itself with no entry open. The segment is set after the
    // focus, so it is the one that stands whatever the arrival by Tab selects.
    void tabToSegment(SegmentedReadout* readout, int segment)
    {
        readout->setFocus(Qt::TabFocusReason);
        readout->setFocusedSegment(segment);
        settle();
        ASSERT_EQ(keyboard(), readout);
    }
    // N toggles snap and Space plays and stops: the window's keys reach the key handling, and
    // neither typed into a field nor pressed a button.
    void windowKeysWork(bool somethingToPlay = true)
    {
        QWidget* now = keyboard();
        ASSERT_NE(now, nullptr) << "nothing holds the keyboard";
        // A number field is allowed although it takes typed keys: Space there commits the number
        // and plays. Other fields and buttons would swallow the keys tried below.
        ASSERT_FALSE(takesTypedKeys(now) && !NumericTextInput::holdsNumber(now)) << describe(now).toStdString();
        // Taken before any key is pressed. A letter typed into the cue's name, or a button press
        // that records a step, shows as a difference at the end.
        const std::string name = state().cueName();
        const auto undo = undoNames();
        const bool snap = state().isMagneticSnappingEnabled();
        if (somethingToPlay) {
            press(Qt::Key_Space);
            settle();
            EXPECT_TRUE(state().isPlaying()) << "Space did not play";
            // The second press stops playback again, so the next round does not start with the
            // film running.
            press(Qt::Key_Space);
            settle();
            EXPECT_FALSE(state().isPlaying());
        }
        press(Qt::Key_N);
        settle();
        // Compared with the value read above, not with a fixed one, because each call leaves snap
        // switched the other way.
        EXPECT_NE(state().isMagneticSnappingEnabled(), snap) << "N did not toggle snap";
        EXPECT_EQ(state().cueName(), name);
        EXPECT_EQ(undoNames(), undo);
        // Space on a focused button could create a show by accident. A test that makes one itself
        // sets showExpected first.
        EXPECT_FALSE(state().show().has_value() && !showExpected) << "a button made a show";
    }

    // Built before SetUp runs, so focus moves made during setup are recorded as well.
    FocusWatch watch{app.mainWindow()};
    bool showExpected = false;
};

// Where the keyboard must be right after the hand-over.
enum class Holder { workspace, workspaceOrTimeline, edited };

// One row of the table. The loop runs arrange, then act, checks holder, then runs leave if there
// is one, and last tries the window's keys.
struct HandOver {
    // Not owned: the text must live until the loop over the cases has ended.
    const char* name;
    std::function<void(KeyboardHandOverWindow&)> arrange; // the keyboard where the person left it
    std::function<void(KeyboardHandOverWindow&)> act;     // what takes its control away
    Holder holder;
    // Must be set when holder is edited, because the loop calls it there without a check. It runs
    // after act, so it can look up a widget that act has built.
    std::function<QWidget*(KeyboardHandOverWindow&)> edited = nullptr; // for Holder::edited
    std::function<void(KeyboardHandOverWindow&)> leave = nullptr;      // how the person then leaves it
};

} // namespace

TEST_F(KeyboardHandOverWindow, EveryHandOverLeavesTheWindowsKeysToTheWorkspaceOrTheEditedControl)
{
    // The order matters, because each case starts with the cue the one before it left open. The
    // names go Reel 1, 2, 3, 2, 3, 2 through the opening cases, so every wait for a name waits for
    // a real change.
    const std::vector<HandOver> cases{
        {"\"+ Click In\", then Space in its bar field",
         [](KeyboardHandOverWindow& t) {
             // Adding the event leaves the keyboard in the new bar field, which is checked here by
             // name. The act is empty because the key under test is the Space that windowKeysWork
             // presses from this field.
             t.addClickFromTheInspector("click.add.clickIn");
             ASSERT_EQ(t.keyboard()->accessibleName(), "Click In Bar");
         },
         [](KeyboardHandOverWindow&) {}, Holder::edited,
         [](KeyboardHandOverWindow& t) { return t.keyboard(); }},
        {"another cue forwarded from a second launch, the timeline clicked",
         [](KeyboardHandOverWindow& t) { t.clickTimeline(); },
         [](KeyboardHandOverWindow& t) {
             // The cue may change some turns of the main loop later, so its name is waited for.
             t.app.delegate().openURLs({QUrl::fromLocalFile(QString::fromStdString(t.dir.file("Reel 2.velmoraproj").string()))});
             ASSERT_TRUE(runMainLoopUntil([&] { return t.state().cueName() == "Reel 2"; })) << t.state().cueName();
         },
         Holder::workspaceOrTimeline},
        {"Import MIDI, the timeline clicked",
         [](KeyboardHandOverWindow& t) { t.clickTimeline(); },
         [](KeyboardHandOverWindow& t) {
             // The answer has to be ready before the command asks for a file.
             t.ui->answerOpenPanel({t.dir.file("Reel 3.mid")});
             t.state().importMIDI();
             ASSERT_TRUE(runMainLoopUntil([&] { return t.state().cueName() == "Reel 3"; }));
         },
         Holder::workspaceOrTimeline},
        {"a MIDI file dropped, the timeline clicked",
         [](KeyboardHandOverWindow& t) { t.clickTimeline(); },
         [](KeyboardHandOverWindow& t) {
             ASSERT_TRUE(t.state().handleDrop({DropItem::answering(t.dir.file("Reel 2.mid"))}));
             ASSERT_TRUE(runMainLoopUntil([&] { return t.state().cueName() == "Reel 2"; })) << t.state().cueName();
         },
         Holder::workspaceOrTimeline},
        {"Open Recent, the timeline clicked",
         [](KeyboardHandOverWindow& t) {
             // Added during arrange, so that the front of the recent list is Reel 3 when act opens
             // it.
             t.state().addRecentMIDI(t.dir.file("Reel 3.mid"));
             t.clickTimeline();
         },
         [](KeyboardHandOverWindow& t) {
             t.state().loadRecentMIDI(t.state().recentMIDIFiles().front());
             ASSERT_TRUE(runMainLoopUntil([&] { return t.state().cueName() == "Reel 3"; }));
         },
         Holder::workspaceOrTimeline},
        {"Open another project, the timeline clicked",
         [](KeyboardHandOverWindow& t) { t.clickTimeline(); },
         [](KeyboardHandOverWindow& t) {
             // Guards the order of the table: if Reel 2 were already open, the wait below would
             // succeed at once and prove nothing.
             ASSERT_EQ(t.state().cueName(), "Reel 3");
             t.ui->answerOpenPanel({t.dir.file("Reel 2.velmoraproj")});
             t.state().openProject();
             ASSERT_TRUE(runMainLoopUntil([&] { return t.state().cueName() == "Reel 2"; }));
         },
         Holder::workspaceOrTimeline},
        {"\"Update Cue MIDI\" undone, the timeline clicked",
         [](KeyboardHandOverWindow& t) {
             // The update belongs to arrange, so that the undo alone is what rebuilds the window
             // under the keyboard. The title checks that the update is the step about to be
             // undone.
             t.state().applyMIDIUpdate(t.state().previewMIDIUpdate(t.dir.file("Reel 3.mid")));
             t.settle();
             ASSERT_EQ(t.state().undoTitle(), "Undo Update Cue MIDI");
             t.clickTimeline();
         },
         [](KeyboardHandOverWindow& t) {
             // The file's address is compared, which shows that the undo really exchanged the MIDI
             // file.
             const auto before = t.state().midiFileURL();
             t.state().undo();
             t.settle();
             ASSERT_NE(t.state().midiFileURL(), before);
         },
         Holder::workspaceOrTimeline},
    };

    // A readout's typed entry ended each way, in each readout.
    struct Readout {
        const char* name;
        // A function instead of a pointer, so the readout is looked up in the window of the test
        // when its case runs.
        std::function<SegmentedReadout*(KeyboardHandOverWindow&)> view;
        // Counted from 0 at the left: 2 is the seconds of a timecode, after hours and minutes.
        int segment;
        const char* typed;
    };
    const std::vector<Readout> readouts{
        {"the timecode's seconds", [](KeyboardHandOverWindow& t) -> SegmentedReadout* { return t.smpte(); }, 2, "07"},
        {"the bar", [](KeyboardHandOverWindow& t) -> SegmentedReadout* { return t.barBeat(); }, 0, "3"},
    };
    std::vector<HandOver> all = cases;
    // A deque keeps its elements in place when it grows at the end. In a vector, growth would move
    // the strings and could leave the stored c_str pointers dangling.
    std::deque<std::string> names; // the cases point into it
    for (const Readout& r : readouts) {
        // The lambdas run after this loop has ended, so they capture copies of these values.
        const auto view = r.view;
        const int segment = r.segment;
        const QString typed = r.typed;
        names.push_back(std::string(r.name) + ": a double-click, typed, Return");
        all.push_back({names.back().c_str(), [view, segment](KeyboardHandOverWindow& t) { t.doubleClickSegment(view(t), segment); },
                       [typed](KeyboardHandOverWindow&) {
                           QTest::keyClicks(static_cast<QWidget*>(nullptr), typed);
                           KeyboardHandOverWindow::press(Qt::Key_Return);
                       },
                       Holder::workspace});
        names.push_back(std::string(r.name) + ": a double-click, Escape");
        // After a double-click both Return and Escape give the keyboard to the workspace. After
        // Tab and Return, further down, it goes back to the readout, so that someone working from
        // the keyboard keeps their place.
        all.push_back({names.back().c_str(), [view, segment](KeyboardHandOverWindow& t) { t.doubleClickSegment(view(t), segment); },
                       [](KeyboardHandOverWindow&) { KeyboardHandOverWindow::press(Qt::Key_Escape); }, Holder::workspace});
        names.push_back(std::string(r.name) + ": a double-click, then a click on the timeline");
        all.push_back({names.back().c_str(), [view, segment](KeyboardHandOverWindow& t) { t.doubleClickSegment(view(t), segment); },
                       [](KeyboardHandOverWindow& t) { t.canvas()->setFocus(Qt::MouseFocusReason); },
                       Holder::workspaceOrTimeline});
        // Each readout gives five cases, three by double-click and two by Tab. With the seven
        // above that makes seventeen.
        for (const Qt::Key ending : {Qt::Key_Return, Qt::Key_Escape}) {
            names.push_back(std::string(r.name) + (ending == Qt::Key_Return ? ": Tab, Return, typed, Return" : ": Tab, Return, Escape"));
            all.push_back({names.back().c_str(),
                           [view, segment](KeyboardHandOverWindow& t) {
                               t.tabToSegment(view(t), segment);
                               KeyboardHandOverWindow::press(Qt::Key_Return);
                               t.settle();
                               ASSERT_EQ(t.keyboard(), view(t)->entryField());
                           },
                           [typed, ending](KeyboardHandOverWindow&) {
                               // Escape is pressed with nothing typed; Return needs a value to
                               // commit.
                               if (ending == Qt::Key_Return)
                                   QTest::keyClicks(static_cast<QWidget*>(nullptr), typed);
                               KeyboardHandOverWindow::press(ending);
                           },
                           Holder::edited,
                           [view, segment](KeyboardHandOverWindow& t) -> QWidget* {
                               // Back on the segment that was edited.
                               EXPECT_EQ(view(t)->focusedSegment(), segment);
                               // The readout must hold the keyboard now, not its entry field.
                               // Leaving it takes one more Escape, which is the leave step of this
                               // case.
                               return view(t);
                           },
                           [](KeyboardHandOverWindow&) { KeyboardHandOverWindow::press(Qt::Key_Escape); }});
        }
    }

    for (const HandOver& c : all) {
        SCOPED_TRACE(c.name);
        // Puts back what could carry over between cases: playhead, selection, unsaved flag and
        // focus. The open cue is left as it is, because the table depends on it.
        state().setPlayheadPosition(0);
        state().clearTimelineSelection();
        state().setHasUnsavedChanges(false);
        workspace()->setFocus();
        settle();
        watch.handOvers.clear();
        // A fatal assertion inside a case's lambda returns from that lambda only. Comparing the
        // number of recorded results before and after lets the loop drop the broken case and go on
        // with the next.
        const auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
        const int before = failures();
        c.arrange(*this);
        if (failures() != before)
            continue;
        c.act(*this);
        settle();
        if (failures() != before)
            continue;
        // Checked here for the hand-over itself and once more after the keys, since a key press
        // can move the focus too.
        EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
        QWidget* now = keyboard();
        ASSERT_NE(now, nullptr) << "nothing holds the keyboard";
        switch (c.holder) {
        case Holder::workspace:
            EXPECT_EQ(now, workspace()) << describe(now).toStdString();
            break;
        case Holder::workspaceOrTimeline:
            EXPECT_TRUE(now == workspace() || now == canvas()) << describe(now).toStdString();
            break;
        case Holder::edited:
            EXPECT_EQ(now, c.edited(*this)) << describe(now).toStdString();
            break;
        }
        // Cases without a leave step try the keys from where the keyboard stands; the Click In
        // field is meant to be tested that way.
        if (c.leave) {
            c.leave(*this);
            settle();
            EXPECT_EQ(keyboard(), workspace());
        }
        EXPECT_NO_FATAL_FAILURE(windowKeysWork());
        EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
    }
}

TEST_F(KeyboardHandOverWindow, SpaceInANumberFieldCommitsWhatIsTypedAndPlays)
{
    state().setPlayheadPosition(2);
    ASSERT_NO_FATAL_FAILURE(addClickFromTheInspector("click.add.clickOut"));
    ASSERT_EQ(keyboard()->accessibleName(), "Click Out Bar");
    // The digit goes to the field that got the keyboard when the event was added. The bar must
    // become exactly 5, so the digit has to replace what the field held and not join it.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), "5");
    press(Qt::Key_Space);
    settle();
    EXPECT_TRUE(state().isPlaying());
    // Still one event: the commit changed the event just added and made no second one.
    ASSERT_EQ(state().resolvedClickEvents().size(), 1u);
    EXPECT_EQ(state().resolvedClickEvents().at(0).bar, 5);
    // A committed Space also gives the keyboard up, so the next Space reaches the window and stops
    // playback.
    EXPECT_EQ(keyboard(), workspace());
    press(Qt::Key_Space);
    settle();
    EXPECT_FALSE(state().isPlaying());

    // A refused number keeps the field, and nothing plays.
    auto* bar = find<QLineEdit>("Click Out Bar");
    ASSERT_NE(bar, nullptr);
    bar->setFocus(Qt::MouseFocusReason);
    // Selects the old number so that the x replaces it; what Space then tries to commit is "x"
    // alone, which is no number.
    bar->selectAll();
    QTest::keyClicks(static_cast<QWidget*>(nullptr), "x");
    press(Qt::Key_Space);
    settle();
    EXPECT_FALSE(state().isPlaying());
    // The field keeps the keyboard so that the entry can be corrected, and the event stays at bar
    // 5.
    EXPECT_EQ(keyboard(), bar);
    EXPECT_EQ(state().resolvedClickEvents().at(0).bar, 5);
}

TEST_F(KeyboardHandOverWindow, AnAlertOrSheetGivesTheKeyboardBackToTheControlThatOpenedItElseToTheWorkspace)
{
    struct Closing {
        const char* name;
        std::function<void(QDialog&)> close;
    };
    // The two buttons are found by the object names given further down. Escape is sent to the
    // dialog itself, which rejects it.
    const std::vector<Closing> closings{
        {"its default button", [](QDialog& alert) { alert.findChild<QPushButton*>("ok")->click(); }},
        {"its other button", [](QDialog& alert) { alert.findChild<QPushButton*>("cancel")->click(); }},
        {"Escape", [](QDialog& alert) { QTest::keyClick(&alert, Qt::Key_Escape); }},
    };
    for (const bool fromTimeline : {true, false}) {
        for (const Closing& c : closings) {
            SCOPED_TRACE(std::string(c.name) + (fromTimeline ? ", opened from the timeline" : ", opened from the workspace"));
            (fromTimeline ? static_cast<QWidget*>(canvas()) : workspace())->setFocus(Qt::MouseFocusReason);
            settle();
            watch.handOvers.clear();
            // Made anew in each round and destroyed at its end, after the keys have been tried.
            QDialog alert(app.mainWindow());
            auto* ok = new QPushButton("OK", &alert);
            ok->setObjectName("ok");
            auto* cancel = new QPushButton("Cancel", &alert);
            cancel->setObjectName("cancel");
            QObject::connect(ok, &QPushButton::clicked, &alert, &QDialog::accept);
            QObject::connect(cancel, &QPushButton::clicked, &alert, &QDialog::reject);
            auto* layout = new QVBoxLayout(&alert);
            layout->addWidget(ok);
            layout->addWidget(cancel);
            ok->setDefault(true);
            // exec does not return until the dialog closes, so the closing has to be queued
            // beforehand. The timer fires once the dialog's own event loop is running.
            QTimer::singleShot(0, &alert, [&] {
                QApplication::setActiveWindow(&alert);
                ok->setFocus();
                c.close(alert);
            });
            alert.exec();
            // The main window becomes active again some turns after the dialog has closed, and the
            // focus is worth comparing only then.
            ASSERT_TRUE(runMainLoopUntil([&] { return QApplication::activeWindow() == app.mainWindow(); }))
                << "the main window did not take the keyboard back";
            settle();
            EXPECT_EQ(keyboard(), fromTimeline ? static_cast<QWidget*>(canvas()) : workspace());
            EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
            // The return to the opener has been checked above. The keys are tried from the
            // workspace in both cases, to see that the window takes them again after a dialog.
            workspace()->setFocus();
            EXPECT_NO_FATAL_FAILURE(windowKeysWork());
        }
    }

    // The export sheet, closed by its button and by Escape.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "the export sheet, Escape" : "the export sheet, Cancel");
        canvas()->setFocus(Qt::MouseFocusReason);
        state().setExportSheetPresented(true);
        QDialog* sheet = nullptr;
        // The sheet is not returned by the call that presents it, so it is looked for among the
        // window's visible dialogs.
        ASSERT_TRUE(runMainLoopUntil([&] {
            for (auto* dialog : app.mainWindow()->findChildren<QDialog*>())
                if (dialog->isVisible())
                    sheet = dialog;
            return sheet != nullptr;
        }));
        QApplication::setActiveWindow(sheet);
        settle();
        if (escape) {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            QAbstractButton* close = nullptr;
            for (auto* button : sheet->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->text() == "Close")
                    close = button;
            ASSERT_NE(close, nullptr);
            close->click();
        }
        // Both must hold: the state no longer presents the sheet, and the main window is active
        // again.
        ASSERT_TRUE(runMainLoopUntil([&] { return !state().exportSheetPresented() && QApplication::activeWindow() == app.mainWindow(); }));
        settle();
        // Either place is accepted, because the window's keys work from both.
        EXPECT_TRUE(keyboard() == canvas() || keyboard() == workspace()) << describe(keyboard()).toStdString();
        EXPECT_NO_FATAL_FAILURE(windowKeysWork());
    }
}

// Brought forward while an alert or sheet holds it (a second launch, a command from outside), the main
// window hands the keyboard to the holder, where keys act; a sheet of another window holds nothing of it.
TEST_F(KeyboardHandOverWindow, BroughtForwardWhileAnAlertOrSheetHoldsItTheWindowHandsTheKeyboardToIt)
{
    // Declared before the dialogs, so it outlives the one it owns.
    QWidget other;
    other.resize(300, 200);
    other.show();
    // Hides the enum of the same name inside this test.
    struct Holder {
        const char* name;
        QWidget* owner;
        Qt::WindowModality modality;
        // A window-modal dialog blocks the window that owns it, and an application-modal one
        // blocks every window. The dialog owned by the other window therefore leaves the main
        // window free.
        bool holdsMain;
    };
    const std::vector<Holder> holders{
        {"a sheet of the window", app.mainWindow(), Qt::WindowModal, true},
        {"an alert of the application", nullptr, Qt::ApplicationModal, true},
        {"a sheet of another window", &other, Qt::WindowModal, false},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        QDialog dialog(holder.owner);
        // Set before show, because Qt ignores a change of modality while a window is visible.
        dialog.setWindowModality(holder.modality);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(runMainLoopUntil([&] { return QApplication::activeWindow() == &dialog; }));
        app.mainWindow()->activateWindow();
        settle();
        // For a dialog that blocks the main window, activating the main window must end with the
        // dialog active; otherwise the main window keeps what it asked for.
        QWidget* expected = holder.holdsMain ? static_cast<QWidget*>(&dialog) : app.mainWindow();
        EXPECT_EQ(QApplication::activeWindow(), expected) << describe(QApplication::activeWindow()).toStdString();
        dialog.close();
        settle();
    }
}

TEST_F(KeyboardHandOverWindow, MovingAnActKeepsTheActButtonsTrueAndTheKeyboardOffThem)
{
    // Tells windowKeysWork that the show made here is intended.
    showExpected = true;
    state().ensureShow();
    ASSERT_TRUE(state().addAct());
    presentation().showDocumentInspector(true, true);
    settle();
    // Looks the button up afresh each time, so no pointer is kept across a rebuild of the
    // inspector.
    const auto button = [this](const char* name) { return visibleButton(name); };
    ASSERT_TRUE(button("Move Act Earlier") && button("Move Act Later"));
    // The added act is the active one and the last, so it can move earlier but not later.
    ASSERT_EQ(state().show()->activeIndex(), 1u);
    EXPECT_TRUE(button("Move Act Earlier")->isEnabled());
    EXPECT_FALSE(button("Move Act Later")->isEnabled());

    struct Move {
        const char* button;
        std::size_t index; // of the act afterwards
    };
    // The second move undoes the first: the act goes from index 1 to 0 and back to 1. Each move
    // ends where the button just pressed has nothing left to do and is disabled.
    for (const Move& m : {Move{"Move Act Earlier", 0}, Move{"Move Act Later", 1}}) {
        SCOPED_TRACE(m.button);
        watch.handOvers.clear();
        // Reached with Tab and pressed with Space: the button it was goes dead under the keyboard.
        button(m.button)->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        settle();
        ASSERT_EQ(state().show()->activeIndex(), m.index);
        EXPECT_EQ(button("Move Act Earlier")->isEnabled(), m.index > 0);
        // With two acts, index 0 gives 1 < 2 and the button is live; index 1 gives 2 < 2 and it is
        // not.
        EXPECT_EQ(button("Move Act Later")->isEnabled(), m.index + 1 < state().show()->acts.size());
        EXPECT_EQ(keyboard(), workspace()) << describe(keyboard()).toStdString();
        EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
        EXPECT_NO_FATAL_FAILURE(windowKeysWork(false)); // the show's act has no film to play
    }
}

TEST_F(KeyboardHandOverWindow, AnyFocusedControlHiddenDisabledOrDeletedGivesTheKeyboardToTheWorkspace)
{
    presentation().showDocumentInspector(true, true);
    settle();
    // Guarded pointers, because hiding or disabling one control may make the window delete others
    // in the list.
    std::vector<QPointer<QWidget>> stops;
    // Collects the visible, enabled Tab stops. The workspace is left out because it is where the
    // keyboard should go, and a widget with a focus proxy because focusing it would focus the
    // proxy.
    for (QWidget* widget : app.mainWindow()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && widget != workspace() &&
            !widget->focusProxy())
            stops.emplace_back(widget);
    // Keeps the walk from passing with hardly anything to walk over.
    ASSERT_GT(stops.size(), 10u);

    enum class Away { hidden, disabled, deleted };
    int walked = 0;
    for (const Away away : {Away::hidden, Away::disabled}) {
        for (const QPointer<QWidget>& stop : stops) {
            // Tested again at its turn, since an earlier step may have changed this control.
            if (!stop || !stop->isVisible() || !stop->isEnabled())
                continue;
            stop->setFocus(Qt::TabFocusReason);
            // Some controls may pass the focus on or refuse it, and then there is nothing to take
            // away from them.
            if (keyboard() != stop)
                continue;
            SCOPED_TRACE(describe(stop).toStdString() + (away == Away::hidden ? ", hidden" : ", disabled"));
            watch.handOvers.clear();
            away == Away::hidden ? stop->hide() : stop->setEnabled(false);
            // No settle comes before this check: after hiding or disabling, the keyboard must
            // already be on the workspace when the call returns. Deletion, tested below, gets some
            // turns of the main loop.
            EXPECT_EQ(keyboard(), workspace()) << (keyboard() ? describe(keyboard()).toStdString() : "nothing");
            EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
            // Put back so that later stops and the second pass find the window as it was.
            away == Away::hidden ? stop->show() : stop->setEnabled(true);
            ++walked;
        }
    }
    // Counts the controls really tested, in both passes together, because the loop may skip some
    // of the collected stops.
    EXPECT_GT(walked, 10);

    // A control deleted while it holds the keyboard: the workspace takes it on the next turn.
    auto* doomed = new QLineEdit(app.contentView()->inspector());
    doomed->show();
    doomed->setFocus();
    ASSERT_EQ(keyboard(), doomed);
    watch.handOvers.clear();
    delete doomed;
    settle();
    EXPECT_EQ(keyboard(), workspace());
    EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
    EXPECT_NO_FATAL_FAILURE(windowKeysWork());
}

TEST_F(KeyboardHandOverWindow, EscapeInAMenuOfTheBarLeavesTheBarToo)
{
    QMenuBar* bar = app.mainWindow()->menuBar();
    QMenu* file = app.mainWindow()->findChild<QMenu*>("menu.file");
    ASSERT_TRUE(bar && file);
    // The key goes to the main window, where Alt+F opens the menu; the wait that follows confirms
    // it.
    QTest::keyClick(app.mainWindow(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(runMainLoopUntil([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(runMainLoopUntil([&] { return !file->isVisible(); }));
    settle();
    // The bar is checked apart from the menu, because a closed menu can leave the keyboard on the
    // bar, where the window's keys would not work.
    EXPECT_NE(keyboard(), bar);
    EXPECT_EQ(keyboard(), workspace());
    // The window's keys come back once the menu's closing is past.
    const bool snap = state().isMagneticSnappingEnabled();
    // Presses N at every poll. A press that comes too early changes nothing and the next poll
    // tries again; the first one that toggles snap ends the wait.
    EXPECT_TRUE(runMainLoopUntil([&] {
        press(Qt::Key_N);
        return state().isMagneticSnappingEnabled() != snap;
    }));
    EXPECT_EQ(keyboard(), workspace());
}

TEST_F(KeyboardHandOverWindow, ARebuiltClickListKeepsTheKeyboardInTheRowOfTheSameEvent)
{
    std::vector<Uuid> ids;
    for (double at : {2.0, 4.0, 6.0, 8.0})
        ids.push_back(*state().addClickEvent(Kind::clickIn, at, std::nullopt));
    // With no event selected, a row that keeps the keyboard cannot owe it to the selection.
    state().setSelectedClickEventID(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(openClickPage());
    // Finds the row by the event's id, not by its place in the list, so it still finds the same
    // event after the rows have moved. Gives null if no such row is visible.
    const auto barOf = [this](const Uuid& id) -> QLineEdit* {
        for (auto* row : panel()->findChildren<QWidget*>("click-event-" + QString::fromStdString(id.toString())))
            if (row->isVisible())
                for (auto* box : row->findChildren<QLineEdit*>())
                    if (box->isVisible() && box->accessibleName() == "Click In Bar")
                        return box;
        return nullptr;
    };
    // Both rounds follow the event at 4 s. It is second among 2, 4, 6, 8; the first round puts 1 s
    // in front and makes it third, so the second round starts from index 2.
    for (const std::size_t row : {std::size_t(1), std::size_t(2)}) {
        SCOPED_TRACE(row == 1 ? "the second row" : "the third row");
        QLineEdit* bar = barOf(ids.at(row));
        ASSERT_NE(bar, nullptr);
        bar->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_EQ(keyboard(), bar);
        // Another event before it: every row moves down one; the row of the event itself is kept.
        ids.insert(ids.begin(), *state().addClickEvent(Kind::clickIn, row == 1 ? 1.0 : 0.5, std::nullopt));
        state().setSelectedClickEventID(std::nullopt);
        settle();
        // The new id went in at the front of ids, so the event that was at row is now at row + 1.
        QLineEdit* now = barOf(ids.at(row + 1));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(keyboard(), now) << (keyboard() ? describe(keyboard()).toStdString() : "nothing");
        EXPECT_TRUE(watch.handOvers.isEmpty()) << watch.handOvers.join("; ").toStdString();
    }

    // A row built again (its pulse changed) gives the keyboard to the same field of the new row.
    const Uuid pulse = *state().addClickEvent(Kind::pulse, 12.0, ClickPulse::automatic);
    state().setSelectedClickEventID(std::nullopt);
    settle();
    // Same search as above for the pulse's row, but by the ending of the field's name, so it does
    // not depend on the words before "Bar".
    const auto pulseBar = [&]() -> QLineEdit* {
        for (auto* row : panel()->findChildren<QWidget*>("click-event-" + QString::fromStdString(pulse.toString())))
            if (row->isVisible())
                for (auto* box : row->findChildren<QLineEdit*>())
                    if (box->isVisible() && box->accessibleName().endsWith(" Bar"))
                        return box;
        return nullptr;
    };
    QLineEdit* bar = pulseBar();
    ASSERT_NE(bar, nullptr);
    bar->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(keyboard(), bar);
    // A changed copy is handed back through editClickEvent, which is what makes the list build
    // this row again.
    auto edited = *state().resolvedClickEvent(pulse);
    edited.pulse = ClickPulse::quarter;
    state().editClickEvent(edited);
    settle();
    QLineEdit* now = pulseBar();
    ASSERT_NE(now, nullptr);
    // Without this the next check could pass simply because the old field had never gone away.
    EXPECT_NE(now, bar) << "the row was not built again";
    EXPECT_EQ(keyboard(), now) << (keyboard() ? describe(keyboard()).toStdString() : "nothing");
}

// A window whose focus proxy is its workspace, as the main window's is.
class KeyboardHandOverPage : public ::testing::Test {
protected:
    // The workspace is made here but not yet placed in the layout: each test adds it where its own
    // order of widgets needs it.
    KeyboardHandOverPage() : layout(new QVBoxLayout(&window)), workspace(new QWidget(&window))
    {
        // Can be focused by a click or from code but is no Tab stop, so Qt's own move to the next
        // stop would pass it by.
        workspace->setFocusPolicy(Qt::ClickFocus);
        // The proxy is what marks the workspace: pass is given only the old and the new widget.
        window.setFocusProxy(workspace);
    }
    // Returns with a fatal failure if the window does not become active, so callers have to wrap
    // it.
    void showWindow()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, velmora::test::waitLimitMs));
    }

    QuietOffscreen quiet;
    QWidget window;
    // Both pointers are owned by the window and go with it.
    QVBoxLayout* layout;
    QWidget* workspace;
};

// Pages of alike rows, built again with the keyboard in one of them: it goes to the same one.
TEST_F(KeyboardHandOverPage, TheKeyboardGoesToTheSameOfSeveralAlikeFieldsWithItsTextSelected)
{
    layout->addWidget(workspace);

    struct Page {
        const char* name;
        std::function<QWidget*(QWidget*)> build; // three alike fields, in order
    };
    const std::vector<Page> pages{
        {"alike fields side by side",
         [](QWidget* parent) {
             auto* page = new QWidget(parent);
             auto* column = new QVBoxLayout(page);
             // The three fields have the same name, so the name alone cannot tell which one held
             // the keyboard; their order has to.
             for (int i = 0; i < 3; ++i) {
                 auto* field = new QLineEdit(page);
                 field->setAccessibleName("Bar");
                 column->addWidget(field);
             }
             return page;
         }},
        {"alike rows, each with its own fields",
         [](QWidget* parent) {
             auto* page = new QWidget(parent);
             auto* column = new QVBoxLayout(page);
             for (int i = 0; i < 3; ++i) {
                 auto* row = new QWidget(page);
                 auto* line = new QHBoxLayout(row);
                 // Here a Beat field stands between the Bar fields. The third Bar is the fifth
                 // field of the page but the third of its name.
                 for (const char* name : {"Bar", "Beat"}) {
                     auto* field = new QLineEdit(row);
                     field->setAccessibleName(name);
                     line->addWidget(field);
                 }
                 column->addWidget(row);
             }
             return page;
         }},
    };
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // The fields come in the order they were created, so index i belongs to row i.
    const auto bars = [](QWidget* page) {
        QList<QLineEdit*> found;
        for (auto* field : page->findChildren<QLineEdit*>())
            if (field->accessibleName() == "Bar")
                found << field;
        return found;
    };
    for (const Page& p : pages) {
        // The first field is left out: a hand-over that took the first match would be right there
        // by luck.
        for (const int index : {1, 2}) {
            SCOPED_TRACE(std::string(p.name) + (index == 1 ? ", the second" : ", the third"));
            QWidget* old = p.build(&window);
            layout->addWidget(old);
            old->show();
            bars(old).at(index)->setFocus();
            ASSERT_EQ(window.focusWidget(), bars(old).at(index));
            // Both pages exist while the keyboard is passed, since pass needs the old one to see
            // which field holds it and the new one to find its match.
            QWidget* rebuilt = p.build(&window);
            layout->addWidget(rebuilt);
            rebuilt->show();
            // An empty field can show no selection, so each gets a text first.
            for (QLineEdit* bar : bars(rebuilt))
                bar->setText("12");
            // Must come before the delete. Once the old page is gone Qt has already moved the
            // focus, and the field that held it is no longer known.
            KeyboardHandOver::pass(old, rebuilt);
            delete old;
            EXPECT_EQ(window.focusWidget(), bars(rebuilt).at(index));
            EXPECT_EQ(bars(rebuilt).at(index)->selectedText(), "12");
            // The selection belongs to the field that got the keyboard and must not be spread over
            // its neighbours.
            EXPECT_TRUE(bars(rebuilt).at(0)->selectedText().isEmpty());
            delete rebuilt;
        }
    }
}

TEST_F(KeyboardHandOverPage, TheKeyboardGoesToTheSameControlOfTheNewWidgetElseToTheWorkspace)
{
    // The bait: a Tab stop made before the pages, which Qt could choose by itself when a focused
    // field goes away.
    auto* toolbarButton = new QPushButton("Create Show", &window);
    toolbarButton->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(toolbarButton);
    layout->addWidget(workspace);
    // Builds a page with one or two named fields. Unlike in the test above the names differ, so a
    // field is matched by its name.
    const auto page = [this](bool withSecondField) {
        auto* built = new QWidget(&window);
        auto* rows = new QVBoxLayout(built);
        for (const QString& name : {QString("first"), QString("second")}) {
            if (name == "second" && !withSecondField)
                continue;
            auto* entry = new QLineEdit(built);
            entry->setAccessibleName(name);
            rows->addWidget(entry);
        }
        layout->addWidget(built);
        built->show();
        return built;
    };
    QWidget* old = page(true);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, velmora::test::waitLimitMs));
    old->findChildren<QLineEdit*>().at(1)->setFocus();

    // The same field of the page built in its place.
    QWidget* next = page(true);
    KeyboardHandOver::pass(old, next);
    EXPECT_EQ(window.focusWidget(), next->findChildren<QLineEdit*>().at(1));
    // After the hand-over the old page must not count as holding the keyboard, or a later pass
    // from it would move the focus again.
    EXPECT_FALSE(KeyboardHandOver::holdsKeyboard(old));

    // A page without that field: the workspace, not the toolbar button Qt would choose.
    QWidget* fewer = page(false);
    // The keyboard is in "second", which this page lacks. Its "first" must not be taken instead,
    // and the move has to be made before the old page is hidden.
    KeyboardHandOver::pass(next, fewer);
    next->hide();
    EXPECT_EQ(window.focusWidget(), workspace);
}

TEST(FineAdjustment, TheFineModifierIsCtrlWhichTheDesktopLeavesToTheApp)
{
    QuietOffscreen quiet;
    NumericScrubSurface surface;
    // Checks the wording of the tool tip; no drag is made. Many desktops use Alt with a drag to
    // move windows, so a hint that named Alt would promise a key the control may never see.
    EXPECT_TRUE(surface.toolTip().contains("Ctrl: Fine")) << surface.toolTip().toStdString();
    EXPECT_FALSE(surface.toolTip().contains("Option"));
    EXPECT_FALSE(surface.toolTip().contains("Alt"));
}

} // namespace velmora::test
