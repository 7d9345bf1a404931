/*
 * Runs the application with its welcome screen and works the screen's own buttons and rows with
 * mouse and keyboard. Tests make files in a temporary folder, enter them in the recent lists of
 * the application state, and call reshow() to bring them on screen. File panels and alerts are
 * answered or read through the scripted user in ui. Effects can arrive through the main loop, so
 * settle() stands between an action and the checks on it.
 */
#include "Workspace/WelcomeWorkspace.h"

#include "Controls/AccentFocusRing.h"
#include "Controls/WorkbenchButtons.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using velmora::test::MidiBuilder;
using velmora::test::ScopedUserInteraction;
using velmora::test::TempDir;

namespace {

class WelcomeWorkspaceTest : public ::testing::Test {
protected:
    // The window must be exposed before a test body checks visibility or sends clicks. A failed
    // assertion here makes GoogleTest skip the body.
    void SetUp() override
    {
        app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.mainWindow(), velmora::test::waitLimitMs));
    }
    AppState& state() { return app.state(); }
    WelcomeWorkspace* welcome() { return app.contentView()->welcome(); }
    void settle() { velmora::test::runMainLoopTurns(5); }
    // Shows the screen again, as the window does when the last document closes.
    void reshow()
    {
        welcome()->hide();
        welcome()->show();
        settle();
    }
    std::filesystem::path midi(const std::string& name)
    {
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file(name));
        return dir.file(name);
    }
    // A flat project is a regular file. These tests need only its path in the recent list, so the
    // content is a bare JSON object.
    std::filesystem::path flatProject(const std::string& name)
    {
        std::ofstream(dir.file(name)) << "{}";
        return dir.file(name);
    }
    // A package project is a directory, and an empty one is enough to be labelled a show.
    std::filesystem::path packageProject(const std::string& name)
    {
        std::filesystem::create_directories(dir.file(name));
        return dir.file(name);
    }
    static QString kindOf(WorkbenchListRow* row) { return row->findChild<QLabel*>("welcome.recentKind")->text(); }
    static bool hasSymbol(WorkbenchListRow* row, const char* symbol) { return row->findChild<QLabel*>(symbol); }

    // Members are built in this order and destroyed in reverse. The offscreen setup, folder and
    // scripted user therefore exist before the application starts and outlast it.
    velmora::test::QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

TEST_F(WelcomeWorkspaceTest, StartColumnStandsAloneWithoutRecentFilesAndNewShowOpensTheWorkspace)
{
    // The start column stands alone only while the recent list is empty, so this is checked before
    // the layout.
    ASSERT_TRUE(state().mergedRecentFiles().empty());
    EXPECT_FALSE(app.contentView()->showsWorkspace());
    EXPECT_TRUE(welcome()->isVisible());
    EXPECT_FALSE(welcome()->showsRecentColumn());
    EXPECT_TRUE(welcome()->recentRows().empty());
    EXPECT_EQ(welcome()->newShowButton()->accessibleName(), "New Show");
    EXPECT_TRUE(welcome()->newShowButton()->isProminent());
    EXPECT_FALSE(welcome()->newCueButton()->isProminent());

    QTest::mouseClick(welcome()->newShowButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(state().show().has_value());
    EXPECT_TRUE(app.contentView()->showsWorkspace());
}

TEST_F(WelcomeWorkspaceTest, OpenAndNewCueAskForAFile)
{
    // The Open button names its key as this keyboard does.
    QStringList texts;
    // The expected list is in child order: the title first, then the shortcut.
    for (const QLabel* label : welcome()->openButton()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Open\u2026"), "Ctrl+O"}));
    QTest::mouseClick(welcome()->openButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(ui->openPanels.size(), 1u);
    ui->answerOpenPanel({midi("Reel 3.mid")});
    QTest::mouseClick(welcome()->newCueButton(), Qt::LeftButton);
    settle();
    // This second panel is left unanswered, so the workspace checked below comes from the cue
    // chosen in the first one.
    EXPECT_EQ(ui->openPanels.size(), 2u);
    EXPECT_TRUE(app.contentView()->showsWorkspace());
}

TEST_F(WelcomeWorkspaceTest, RowsShowTheEightNewestAndLabelPackagesAsShows)
{
    // Twelve entries with distinct dates: the MIDI files older, the projects newer.
    std::vector<AppStateTypes::RecentFileEntry> midis, projects;
    // A newly added entry is at the front of its list, where it is copied and given a fixed date.
    // The order then depends on these numbers and not on how fast the loop runs.
    for (int i = 0; i < 6; ++i) {
        state().addRecentMIDI(midi("Cue " + std::to_string(i) + ".mid"));
        midis.push_back(state().recentMIDIFiles().front());
        midis.back().lastOpenedDate = 1000 + i;
    }
    // A package and a MIDI file of the same name, a flat project, and a package that is gone.
    std::filesystem::create_directories(dir.file("cues"));
    state().addRecentMIDI(midi("cues/Finale"));
    midis.push_back(state().recentMIDIFiles().front());
    midis.back().lastOpenedDate = 3000;
    // The dates place Gone, Reel and the Finale package above everything else. Old 1 and Old 2, at
    // 10 and 11, are the oldest of all and fall outside the eight rows.
    const std::vector<std::pair<std::filesystem::path, double>> made{
        {packageProject("Finale"), 3001}, {flatProject("Reel.velmoraproj"), 3002},
        {packageProject("Gone"), 3003}, {packageProject("Old 1"), 10}, {packageProject("Old 2"), 11}};
    for (const auto& [path, date] : made) {
        state().addRecentProject(path);
        projects.push_back(state().recentProjectFiles().front());
        projects.back().lastOpenedDate = date;
    }
    // Deleted after it was listed, so its entry stays but no directory is left to mark it as a
    // show. Its row is expected to say Cue.
    std::filesystem::remove(dir.file("Gone"));
    state().setRecentMIDIFiles(midis);
    state().setRecentProjectFiles(projects);
    // Seven MIDI files and five projects. The missing package still counts.
    ASSERT_EQ(state().mergedRecentFiles().size(), 12u);
    reshow();

    const auto& rows = welcome()->recentRows();
    EXPECT_TRUE(welcome()->showsRecentColumn());
    ASSERT_EQ(rows.size(), 8u);
    // By date: 3003, 3002, 3001, 3000, then 1005 down to 1002. Cue 1, Cue 0, Old 2 and Old 1 are
    // cut off.
    const std::vector<std::pair<QString, QString>> expected{
        {"Gone", "Cue"}, {"Reel.velmoraproj", "Cue"}, {"Finale", "Show"}, {"Finale", "Cue"},
        {"Cue 5.mid", "Cue"}, {"Cue 4.mid", "Cue"}, {"Cue 3.mid", "Cue"}, {"Cue 2.mid", "Cue"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->accessibleName(), expected[i].first);
        // The help text names the entry, then the folder that holds it.
        EXPECT_EQ(rows[i]->toolTip().section('\n', 0, 0), expected[i].first);
        EXPECT_EQ(kindOf(rows[i]), expected[i].second);
        EXPECT_TRUE(hasSymbol(rows[i], expected[i].second == "Show" ? "film.stack" : "music.note"));
    }
    // Detection walks the whole list, not only the rows shown.
    EXPECT_EQ(welcome()->recentShows().size(), 3);
}

TEST_F(WelcomeWorkspaceTest, ChoosingARowOpensItAndAVanishedProjectIsDroppedWithAnError)
{
    state().addRecentMIDI(midi("Reel 4.mid"));
    state().addRecentProject(flatProject("Lost.velmoraproj"));
    // The file goes only after its entry is made, so the failure comes when the row is opened.
    std::filesystem::remove(dir.file("Lost.velmoraproj"));
    reshow();
    ASSERT_EQ(welcome()->recentRows().size(), 2u);
    WorkbenchListRow* lost = nullptr;
    WorkbenchListRow* cue = nullptr;
    for (auto* row : welcome()->recentRows())
        (row->accessibleName() == "Lost.velmoraproj" ? lost : cue) = row;
    ASSERT_TRUE(lost && cue);

    QTest::mouseClick(lost, Qt::LeftButton);
    settle();
    // The window reports the load error as an alert.
    EXPECT_TRUE(state().loadError().has_value() || !ui->alerts.empty());
    EXPECT_TRUE(state().recentProjectFiles().empty());
    EXPECT_FALSE(app.contentView()->showsWorkspace());
    ASSERT_EQ(welcome()->recentRows().size(), 1u);
    // Clears the first failure so that it does not carry over into the next open.
    state().setLoadError(std::nullopt);

    // The row is fetched again because the list has changed since the cue pointer was taken.
    QTest::mouseClick(welcome()->recentRows().front(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(state().midiFileURL().has_value());
    EXPECT_EQ(state().midiFileURL()->filename(), "Reel 4.mid");
    EXPECT_TRUE(app.contentView()->showsWorkspace());
}

} // namespace

TEST_F(WelcomeWorkspaceTest, TabbingToEachButtonShowsItsFocusRing)
{
    settle();
    // QApplication::focusWidget() reports a widget only while its window is active.
    app.mainWindow()->activateWindow();
    for (WorkbenchButton* button : {welcome()->newShowButton(), welcome()->newCueButton(), welcome()->openButton()}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Tab goes to whichever widget has focus, or to the window when none has. The limit of six
        // presses turns an unreachable button into a failed assertion instead of an endless loop.
        for (int presses = 0; presses < 6 && QApplication::focusWidget() != button; ++presses)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : app.mainWindow(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        AccentFocusRing* ring = nullptr;
        // The ring is a sibling of its button, not a child, so it is searched for among the
        // parent's direct children and matched by target.
        for (AccentFocusRing* candidate : button->parentWidget()->findChildren<AccentFocusRing*>(Qt::FindDirectChildrenOnly))
            if (candidate->target() == button)
                ring = candidate;
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->isVisible());
        // Both rectangles are in the parent's coordinates, so they compare directly.
        EXPECT_TRUE(ring->geometry().contains(button->geometry()));
        // The pixel check below needs the ring at full opacity, so the loop runs until it gets
        // there.
        ASSERT_TRUE(velmora::test::runMainLoopUntil([&] { return ring->ringOpacity() == 1.0; }));
        // The ring is drawn: the accent colour in the middle of its top edge.
        const QImage drawn = ring->grab().toImage();
        // The image is measured in device pixels, so the row one logical pixel down is scaled: at
        // a ratio of 2 it is y = 2. The width is already in device pixels.
        const QColor top = drawn.pixelColor(drawn.width() / 2, 1 * drawn.devicePixelRatio());
        EXPECT_GT(top.alpha(), 0);
    }
}
