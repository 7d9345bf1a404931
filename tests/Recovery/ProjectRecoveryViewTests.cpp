/*
 * Drives the recovery sheet and its presenter through a real AppState and checks texts,
 * visibility, enabled state and selection. A test puts entries, errors or a browser mode into the
 * state, and after a change to an existing view calls settle() so that the view can catch up.
 * Clicks and key presses go the other way, and their effect is read from the state or from the
 * changed sheet. The last test lets the presenter make and drop sheets as the browser mode
 * changes, and turn a notice into an alert that the scripted interaction records and answers.
 */
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/WorkbenchButtons.h"
#include "Recovery/ProjectRecoveryView.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

// Gives every entry its own version, session and document id, so two entries with the same title
// are still different projects. Without a source path the entry stands for a project that was
// never saved.
ProjectRecoveryVersion version(std::string title, ProjectRecoveryReason reason, bool isShow = false,
                               std::optional<std::string> sourcePath = std::nullopt)
{
    ProjectRecoveryVersion v;
    v.id = Uuid::random();
    v.sessionID = Uuid::random();
    v.documentID = Uuid::random();
    // Seconds counted from the start of 2001 in UTC: 25 years of 365 days plus 6 leap days are
    // 9131 days, and 9131 times 86,400 is 788,918,400.
    v.date = 788'918'400; // 2026-01-01
    v.title = std::move(title);
    v.isShow = isShow;
    v.sourcePath = std::move(sourcePath);
    v.reason = reason;
    return v;
}

class ProjectRecoveryViewTest : public ::testing::Test {
protected:
    // Lets the sheet read the state after a burst of changes.
    static void settle() { velmora::test::runMainLoopTurns(3); }

    // isVisible() would be false for every child of a view that is not on screen, so this asks
    // whether the widget itself was hidden. A hidden parent does not count, which is why several
    // checks pass parentWidget(). A null pointer counts as not shown.
    static bool shown(const QWidget* widget) { return widget && !widget->isHidden(); }

    // Declared before the state, so it is in place when the state is built and is destroyed after
    // it.
    ScopedUserInteraction ui;
    AppState app{false};
};

TEST_F(ProjectRecoveryViewTest, TheProjectListNamesEachProjectAndItsKindAndFollowsTheSelection)
{
    const auto show = version("Winter Gala", ProjectRecoveryReason::automatic, true, "/shows/Winter Gala.velmorashow");
    const auto cue = version("1M1", ProjectRecoveryReason::opened);
    // Set before the view is made, so the view reads the entries while it is built and no settle()
    // is needed.
    app.setRecoveryEntries({show, cue});
    ProjectRecoveryView view(app, ProjectRecoveryBrowser::abandoned);

    EXPECT_EQ(view.header()->titleLabel()->text(), "Recover Projects");
    EXPECT_EQ(view.header()->scopeLabel(), nullptr);
    EXPECT_EQ(view.list()->accessibleName(), "Recoverable Projects");
    EXPECT_EQ(view.rowTexts(), (std::vector<std::pair<QString, QString>>{{"Winter Gala", "Show"}, {"1M1", "Cue"}}));
    EXPECT_EQ(view.list()->item(1)->toolTip(), "Unsaved Project");
    EXPECT_EQ(view.selection(), show.id) << "the first row starts selected";
    EXPECT_EQ(view.mainButton()->text(), "Recover");
    EXPECT_TRUE(view.mainButton()->isEnabled());
    EXPECT_EQ(view.mainButton()->toolTip(), "Open this version as an unsaved copy. The saved project will not change.");
    EXPECT_EQ(view.dismissButton()->text(), "Not Now");
    EXPECT_TRUE(shown(view.discardButton()));
    EXPECT_FALSE(shown(view.recoverProjectsButton()));
    EXPECT_FALSE(shown(view.earlierVersionsButton()->parentWidget()));
    // The path is read from a property and from the tooltip. The label's displayed text is not
    // compared.
    EXPECT_EQ(view.pathLabel()->property("fullText").toString(), "/shows/Winter Gala.velmorashow");
    EXPECT_EQ(view.pathLabel()->toolTip(), "/shows/Winter Gala.velmorashow");

    // Clicking the second row selects it; a project never saved says so.
    view.list()->setCurrentRow(1);
    EXPECT_EQ(view.selection(), cue.id);
    EXPECT_EQ(view.pathLabel()->property("fullText").toString(), "Unsaved Project");
    EXPECT_EQ(view.pathLabel()->toolTip(), "This project had not been saved.");

    // The selected row goes (discarded): the first remaining row is selected; then none at all.
    app.setRecoveryEntries({show});
    // The selection was the cue, whose id is no longer among the entries, so it must move to a row
    // that still exists.
    settle();
    EXPECT_EQ(view.selection(), show.id);
    app.setRecoveryEntries({});
    settle();
    // With no rows left the selection is empty, not a stale id, and everything that would act on
    // it is disabled or hidden.
    EXPECT_EQ(view.selection(), std::nullopt);
    EXPECT_FALSE(view.mainButton()->isEnabled());
    EXPECT_FALSE(shown(view.discardButton()));
    EXPECT_FALSE(shown(view.pathLabel()->parentWidget()));
}

TEST_F(ProjectRecoveryViewTest, DatesReadAsMonthDayYearAndTimeWithSeconds)
{
    // A default-constructed QLocale copies the current default. That default is shared by the
    // whole process, so it is kept here and put back before the checks.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Noon UTC on 1 January 2026 is that day in every time zone but the farthest.
    const QString text = ProjectRecoveryView::dateText(788'918'400 + 12 * 3600);
    QLocale::setDefault(previous);
    EXPECT_TRUE(text.startsWith("Jan 1, 2026, ")) << text.toStdString();
    // The hour and the AM or PM depend on the machine's time zone, so just the shape is checked:
    // one or two digits for the hour, and seconds present.
    EXPECT_TRUE(QRegularExpression("\\d{1,2}:\\d{2}:\\d{2}\\s?(AM|PM)$").match(text).hasMatch()) << text.toStdString();
}

TEST_F(ProjectRecoveryViewTest, AnEmptyListSaysWhyAndShowsTheMessageBelow)
{
    struct Case {
        ProjectRecoveryBrowser mode;
        std::optional<std::string> error;
        const char* empty;
    };
    const Case cases[] = {
        {ProjectRecoveryBrowser::abandoned, std::nullopt, "No Recoverable Projects"},
        {ProjectRecoveryBrowser::history, std::nullopt, "No Previous Versions"},
        {ProjectRecoveryBrowser::abandoned, "Some project history could not be read. Its files have been preserved.",
         "Project History Unavailable"},
        {ProjectRecoveryBrowser::history, "Project history could not be read. Denied.", "Project History Unavailable"},
    };
    for (const Case& c : cases) {
        // An empty optional clears the error too, so no case inherits one from the case before.
        // Each view is made after this and starts from the right state.
        app.setRecoveryError(c.error);
        ProjectRecoveryView view(app, c.mode);
        EXPECT_EQ(view.emptyLabel()->text(), c.empty);
        EXPECT_TRUE(shown(view.emptyLabel()));
        EXPECT_FALSE(shown(view.list()->parentWidget()));
        // The message row must be shown exactly when there is an error. An empty list without one
        // is an ordinary result and shows just the label.
        EXPECT_EQ(shown(view.message()->parentWidget()), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(view.message()->messageLabel()->text().toStdString(), *c.error);
        }
        EXPECT_FALSE(view.mainButton()->isEnabled());
        EXPECT_FALSE(shown(view.discardButton()));
    }
}

TEST_F(ProjectRecoveryViewTest, TheHistoryListsReasonsAndAFailedProjectOffersItsEarlierVersions)
{
    // The history sheet takes its scope text from the open document, unlike the earlier versions
    // below, which take theirs from the failed project.
    app.setCueName("1M1 Main Title");
    const auto automatic = version("1M1 Main Title", ProjectRecoveryReason::automatic);
    const auto saved = version("1M1 Main Title", ProjectRecoveryReason::saved);
    const auto checkpoint = version("1M1 Main Title", ProjectRecoveryReason::checkpoint);
    app.setRecoveryEntries({automatic, saved, checkpoint});
    {
        ProjectRecoveryView history(app, ProjectRecoveryBrowser::history);
        EXPECT_EQ(history.header()->titleLabel()->text(), "Restore Version");
        ASSERT_NE(history.header()->scopeLabel(), nullptr);
        EXPECT_EQ(history.header()->scopeLabel()->text(), "1M1 Main Title");
        EXPECT_EQ(history.list()->accessibleName(), "Project Versions");
        // Rows of a history show the reason for each version where the project list shows the
        // title, and leave the second column empty.
        EXPECT_EQ(history.rowTexts(), (std::vector<std::pair<QString, QString>>{
                                          {"Recovery Snapshot", ""}, {"Saved", ""}, {"Checkpoint", ""}}));
        EXPECT_EQ(history.dismissButton()->text(), "Close");
        EXPECT_EQ(history.mainButton()->text(), "Restore");
        EXPECT_FALSE(shown(history.discardButton()));
    }

    // A restore of a project failed, and it has an older version.
    const auto failed = version("Winter Gala", ProjectRecoveryReason::automatic, true);
    const auto older = version("Winter Gala", ProjectRecoveryReason::opened, true);
    // The older version is left out of the entries and passed separately below, so it can appear
    // in the list just by way of the button.
    app.setRecoveryEntries({failed});
    app.setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    app.setRecoveryFailedVersion(failed);
    app.setRecoveryEarlierVersions({older});
    app.setRecoveryError("This version could not be restored. The file is damaged.");
    ProjectRecoveryView view(app, ProjectRecoveryBrowser::abandoned);
    ASSERT_TRUE(shown(view.earlierVersionsButton()->parentWidget()));
    EXPECT_EQ(view.earlierVersionsButton()->text(), "Earlier Versions\u2026");
    QTest::mouseClick(view.earlierVersionsButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view.header()->titleLabel()->text(), "Earlier Versions");
    ASSERT_NE(view.header()->scopeLabel(), nullptr);
    EXPECT_EQ(view.header()->scopeLabel()->text(), "Winter Gala");
    // The same view now lists the earlier versions. Its row shows a reason, "Opened", and no
    // longer a project title with its kind.
    EXPECT_EQ(view.rowTexts(), (std::vector<std::pair<QString, QString>>{{"Opened", ""}}));
    EXPECT_EQ(view.selection(), older.id);
    EXPECT_TRUE(shown(view.recoverProjectsButton()));
    EXPECT_FALSE(shown(view.discardButton()));
    EXPECT_FALSE(shown(view.earlierVersionsButton()->parentWidget()));
    // The error belonged to the failed version, so it is not carried over to the list of earlier
    // ones.
    EXPECT_FALSE(shown(view.message()->parentWidget()));
    EXPECT_EQ(view.mainButton()->text(), "Restore");

    // "Recover Projects" goes back to the list of projects in the same sheet.
    QTest::mouseClick(view.recoverProjectsButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view.header()->titleLabel()->text(), "Recover Projects");
    // Going back must also clear the document in the state, not just redraw the sheet, since the
    // state is what picks the list shown.
    EXPECT_EQ(app.recoveryEarlierDocument(), std::nullopt);
}

TEST_F(ProjectRecoveryViewTest, NothingCanBeStartedOrClosedWhileARestoreRuns)
{
    const auto cue = version("1M1", ProjectRecoveryReason::automatic);
    app.setRecoveryEntries({cue});
    app.setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    ProjectRecoveryView view(app, ProjectRecoveryBrowser::abandoned);
    app.setIsRestoringRecovery(true);
    settle();
    EXPECT_EQ(view.mainButton()->text(), "Restoring\u2026");
    EXPECT_FALSE(view.mainButton()->isEnabled());
    EXPECT_FALSE(view.dismissButton()->isEnabled());
    // The key is sent to the view itself, since a disabled Close or Not Now button does not by
    // itself keep a sheet from closing on Escape.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(app.recoveryBrowser(), ProjectRecoveryBrowser::abandoned) << "Escape does not close it now";
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(app.isRestoringRecovery());

    // While playing, a double click on a row does nothing either.
    app.setIsRestoringRecovery(false);
    app.setIsPlaying(true);
    settle();
    EXPECT_FALSE(view.mainButton()->isEnabled());
    // A double click does not go through the main button, so disabling that button is not enough.
    // Emitting the signal directly tests this second way in.
    emit view.list()->itemDoubleClicked(view.list()->item(0));
    EXPECT_FALSE(app.isRestoringRecovery());
    app.setIsPlaying(false);

    // The same key now closes the sheet, which shows that the earlier Escape was held back by the
    // running restore and was not simply unhandled.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(app.recoveryBrowser(), std::nullopt);
}

TEST_F(ProjectRecoveryViewTest, TheMainWindowPresentsTheSheetAndTheNotice)
{
    QWidget window;
    // The window is the parent and deletes the presenter, so no delete is needed here.
    auto* presenter = new ProjectRecoveryPresenter(app, &window);
    EXPECT_EQ(presenter->sheet(), nullptr);
    app.setRecoveryBrowser(ProjectRecoveryBrowser::history);
    // No settle() comes before this check: the presenter has to make the sheet while the mode is
    // being set.
    ASSERT_NE(presenter->sheet(), nullptr);
    EXPECT_EQ(presenter->sheet()->mode(), ProjectRecoveryBrowser::history);
    // A QPointer turns null when its object is destroyed, so it can later prove that the old sheet
    // is gone without touching freed memory.
    const QPointer<ProjectRecoveryView> first = presenter->sheet();
    app.setRecoveryBrowser(ProjectRecoveryBrowser::abandoned);
    ASSERT_NE(presenter->sheet(), nullptr);
    EXPECT_EQ(presenter->sheet()->mode(), ProjectRecoveryBrowser::abandoned) << "another mode is another sheet";
    // Objects released with deleteLater() go when their deferred delete event is handled. This
    // delivers those events at once, without running the main loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    app.setRecoveryBrowser(std::nullopt);
    EXPECT_EQ(presenter->sheet(), nullptr);

    // The notice waits until a document is open and no other message is up.
    TempDir dir;
    // A small MIDI file with a single note is enough to open a document, which is the first of the
    // two conditions the notice waits for.
    MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4);
    midi.track(1).note(60, 0, 4);
    midi.write(dir.file("1m1.mid"));
    app.setRecoveryNotice("Save the project to protect your changes. The disk is full.");
    settle();
    EXPECT_TRUE(ui->alerts.empty());
    // Set before loading, so that when the document opens the second condition is still unmet.
    // Otherwise the notice could appear in between.
    app.setSaveError("Could not write.");
    ASSERT_TRUE(app.loadMIDI(dir.file("1m1.mid"), false));
    settle();
    EXPECT_TRUE(ui->alerts.empty());

    // The answer has to be queued before the error is cleared, because from then on the alert may
    // come up at any turn of the main loop.
    ui->answerAlert("Not Now");
    app.setSaveError(std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return !ui->alerts.empty(); }));
    EXPECT_EQ(ui->alerts[0].title, "Recovery Unavailable");
    EXPECT_EQ(ui->alerts[0].message, "Save the project to protect your changes. The disk is full.");
    EXPECT_EQ(ui->alerts[0].buttons, (std::vector<std::string>{"Save Project\u2026", "Not Now"}));
    // Presenting the notice uses it up. That is why further turns of the main loop leave the count
    // of alerts at one.
    EXPECT_EQ(app.recoveryNotice(), std::nullopt);
    settle();
    EXPECT_EQ(ui->alerts.size(), 1u);

    // "Save Project…" saves: with no file yet that asks where.
    app.setRecoveryNotice("Save the project to protect your changes. The disk is full.");
    // The text is the same as before, but the earlier notice was cleared, so this one counts as
    // new and brings a second alert.
    ASSERT_TRUE(runMainLoopUntil([&] { return ui->alerts.size() == 2; }));
    EXPECT_EQ(app.recoveryNotice(), std::nullopt);
    EXPECT_EQ(ui->savePanels.size(), 1u);
}

} // namespace
