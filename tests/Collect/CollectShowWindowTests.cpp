/*
 * Drives the Collect Show window through its menu command, buttons and keys, and checks the view,
 * the model and the application state after each step. A test puts the two-act show into the
 * AppState, triggers the command and then turns the main loop until checking or copying has ended,
 * since both finish asynchronously. Save panels are answered by a scripted reply that is queued
 * before the click that asks for it. The open window is found through
 * CollectShowWindowController::current(), which is null once it has closed, so a window left open
 * by one test has to go before the next test starts.
 */
#include "Collect/CollectFixture.h"
#include "Collect/CollectShowModel.h"
#include "Collect/CollectShowView.h"
#include "Collect/CollectShowWindowController.h"
#include "Collect/ShowCollector.h"
#include "Controls/WorkbenchButtons.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/AppDelegate.h"
#include "Shell/MenuCommands.h"
#include "Show/ShowPackage.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "Support/MainLoopWait.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace velmora::test;
using Category = ShowCollectionPlan::Category;

namespace {

// Gives each test its own temporary folder, application state, main window and menus. The show is
// not loaded in SetUp, so a test can look at the state without a show or change the files before
// the window checks them.
class CollectShowWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setCentralWidget(new QWidget);
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override
    {
        // A window a test left open goes with its controller.
        if (CollectShowWindowController* open = CollectShowWindowController::current()) {
            // Closing during a copy only asks for a cancel and leaves the window open until the
            // copy has stopped, so the copy is waited for first.
            ASSERT_TRUE(runMainLoopUntil([&] { return !open->model().copying(); }));
            open->window()->close();
        }
        // The closed window's controller goes before the next test looks for an open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The call above delivers only deferred deletions; these turns handle whatever else is
        // still queued.
        runMainLoopTurns(5);
    }

    // The two-act show opened in the state, its files found through their paths.
    void openShow()
    {
        // Writes the media files to disk. The fixture is kept in a member because tests read or
        // remove its files after the show is open.
        fixture = std::make_unique<TwoActShow>(dir.file("Media"));
        app.setShow(fixture->input.show);
        // Only the MIDI paths are handed over. The working cue's bytes in memory and the film URL
        // of act 1 are not, so the films have to be found through the source path stored in each
        // act.
        app.cueMIDIURLs = fixture->input.midiURLs;
    }

    bool commandEnabled()
    {
        // The action is read only after a refresh, so that a change just made to the application
        // state shows in the result.
        menus->refresh();
        return menus->action("file.collectShow")->isEnabled();
    }

    // Chooses "Collect Show…" and waits for the window's check.
    CollectShowWindowController& openWindow()
    {
        menus->refresh();
        menus->action("file.collectShow")->trigger();
        CollectShowWindowController* controller = CollectShowWindowController::current();
        // ASSERT_TRUE returns without a value, which does not compile in a function that returns a
        // reference, so it stands in a lambda that returns void.
        [&] { ASSERT_TRUE(controller); }();
        // The result of the check arrives through the main loop, so the wait has to turn the loop;
        // blocking here would keep the result from being delivered.
        EXPECT_TRUE(runMainLoopUntil([&] { return !controller->model().checking(); }));
        return *controller;
    }

    QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
    AppDelegate delegate;
    QMainWindow window;
    // Takes app, delegate and window by reference and is therefore declared after them: members
    // are initialized in the order of their declaration.
    MenuCommands* menus = new MenuCommands(app, delegate, window);
    std::unique_ptr<TwoActShow> fixture;
};

} // namespace

TEST_F(CollectShowWindowTest, TheMenuCommandOpensOneWindowThatCollectsTheShow)
{
    EXPECT_FALSE(commandEnabled()) << "no show is open";
    openShow();
    EXPECT_TRUE(commandEnabled());

    CollectShowWindowController& controller = openWindow();
    CollectShowView& view = *controller.view();
    CollectShowModel& model = controller.model();
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->windowTitle(), "Collect Show");
    EXPECT_EQ(controller.window()->size(), QSize(540, 500));
    ASSERT_TRUE(model.plan());
    EXPECT_TRUE(view.includeSection()->isVisibleTo(&view));
    for (Category category : {Category::film, Category::stem, Category::artwork})
        EXPECT_TRUE(view.includeToggle(category)->isChecked());
    // Unsaved artwork is always collected.
    EXPECT_FALSE(view.includeToggle(Category::artwork)->isEnabled());
    EXPECT_TRUE(view.artworkNote()->isVisibleTo(&view));
    EXPECT_EQ(view.includeSummary(Category::film)->text(),
              CollectShowView::fileSummary(Category::film, *model.plan()));
    // The two reels have equal bytes but are two files on disk. The summary counts source files,
    // so it says 2 although the package will hold the film once.
    EXPECT_TRUE(view.includeSummary(Category::film)->text().startsWith(QString::fromUtf8("2 Files \u00B7 ")));
    const QStringList rows = view.summaryRows();
    // Nothing stays outside the package with all options on, so there is no "Linked Files" row
    // between or after these two.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith(QString::fromUtf8("MIDI: 3 Files \u00B7 ")));
    EXPECT_EQ(rows[1], "Estimated Size: " + CollectShowView::byteCountText(model.plan()->estimatedBytes()));
    EXPECT_TRUE(view.issueTexts().isEmpty());
    EXPECT_TRUE(view.collectButton()->isEnabled());

    // Choosing the command again only brings this window forward.
    app.modifyShow([](std::optional<ShowProject>& show) { show->name = "Renamed"; });
    menus->action("file.collectShow")->trigger();
    EXPECT_EQ(CollectShowWindowController::current(), &controller);
    // The model keeps the input captured when the window opened. The rename reaches the collection
    // through the new capture made when copying starts, which the package's name confirms below.
    EXPECT_EQ(model.input().show.name, "Premiere / Final");

    const fs::path destination = dir.file("Premiere Collected.velmoraproj");
    // The reply must be queued before the click, because the panel is asked for and answered
    // inside the click.
    ui->answerSavePanel(destination);
    QTest::mouseClick(view.collectButton(), Qt::LeftButton);
    ASSERT_EQ(ui->savePanels.size(), 1u);
    EXPECT_EQ(ui->savePanels[0].title, "Collect Show");
    EXPECT_EQ(ui->savePanels[0].prompt, "Collect");
    // The slash of "Premiere / Final" cannot stand in a file name and becomes a dash.
    EXPECT_EQ(ui->savePanels[0].suggestedName, "Premiere - Final Collected.velmoraproj");
    // The click returns while the copy is under way. These states are read before the main loop
    // turns again, so the end of the copy cannot have been delivered yet.
    EXPECT_TRUE(model.copying());
    EXPECT_TRUE(app.isSavingShow()) << "a collection counts as a show save";
    EXPECT_FALSE(commandEnabled());
    EXPECT_TRUE(view.cancelButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.closeButton()->isVisibleTo(&view));

    ASSERT_TRUE(runMainLoopUntil([&] { return !model.copying(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.collectedURL(), destination);
    EXPECT_EQ(model.fraction(), 1.0);
    EXPECT_FALSE(app.isSavingShow());
    // The capture made at the start is the one collected: the show as renamed meanwhile.
    EXPECT_EQ(ShowPackage::read(destination).name, "Renamed");
    EXPECT_TRUE(view.resultSection()->isVisibleTo(&view));
    EXPECT_FALSE(view.collectButton()->isVisibleTo(&view));
    EXPECT_EQ(view.closeButton()->text(), "Done");
    QTest::mouseClick(view.revealButton(), Qt::LeftButton);
    EXPECT_EQ(ui->revealed, (std::vector<std::vector<fs::path>>{{destination}}));

    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    // With no copy running the window closes within the click, so no wait is needed.
    EXPECT_EQ(CollectShowWindowController::current(), nullptr);
}

TEST_F(CollectShowWindowTest, OptionsCheckAgainAndMissingFilesBlockTheCollection)
{
    openShow();
    // The second film is removed after the show is opened but before the window exists, so the
    // window's first check already finds it missing.
    fs::remove(fixture->filmB);
    CollectShowWindowController& controller = openWindow();
    CollectShowView& view = *controller.view();
    CollectShowModel& model = controller.model();
    EXPECT_EQ(view.issueTexts(), QStringList{QString::fromUtf8("Act 2 \u00B7 reel2.mov: File unavailable.")});
    EXPECT_FALSE(view.collectButton()->isEnabled());

    // Leaving films out clears the plan, showing "Checking Files…" in place of every summary, and
    // checks again; the missing film then stays a link.
    bool cleared = false;
    // The signal comes with an empty plan when a check begins and with a filled one when it ends.
    // Only the first empty one is examined; the flag keeps later ones from repeating the checks.
    QObject::connect(&model, &CollectShowModel::planChanged, &view, [&](const auto& plan) {
        if (plan || cleared)
            return;
        cleared = true;
        EXPECT_TRUE(model.checking());
        EXPECT_TRUE(view.checkingRow()->isVisibleTo(&view));
        EXPECT_FALSE(view.summarySection()->isVisibleTo(&view));
        for (Category category : {Category::film, Category::stem, Category::artwork})
            EXPECT_FALSE(view.includeSummary(category)->isVisibleTo(&view));
    });
    view.includeToggle(Category::film)->click();
    EXPECT_FALSE(model.options().films);
    EXPECT_FALSE(view.includeSummary(Category::film)->isVisibleTo(&view));
    // Waiting for the cleared plan first makes sure that the new check has begun. Without it the
    // next wait could end at once on the state from before the click.
    ASSERT_TRUE(runMainLoopUntil([&] { return cleared; }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !model.checking(); }));
    EXPECT_TRUE(view.collectButton()->isEnabled()) << "a file left out may be missing";
    EXPECT_EQ(view.issueTexts(), QStringList{QString::fromUtf8("Act 2 \u00B7 reel2.mov: File unavailable.")});
    // Both films count, the missing one as well as the one still there; stems and artwork are
    // copied and add nothing.
    EXPECT_TRUE(view.summaryRows().contains("Linked Files: 2"));

    // Two checks in a row: only the newest one's plan is shown.
    int plansShown = 0;
    // Adds 1 for a filled plan and 0 for a cleared one, so clearing at the start of a check does
    // not count as a plan shown.
    QObject::connect(&model, &CollectShowModel::planChanged, &model, [&](const auto& plan) { plansShown += plan.has_value(); });
    model.scan();
    model.scan();
    ASSERT_TRUE(runMainLoopUntil([&] { return !model.checking(); }));
    // Both checks have ended and sent their plans: the older one arrives too late to be shown.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(waitLimitMs));
    // The pool being idle means only that the results were sent; the main loop has to turn for the
    // older one to arrive and be dropped.
    runMainLoopTurns(5);
    EXPECT_EQ(plansShown, 1);
}

TEST_F(CollectShowWindowTest, FailuresAndCancelsLeaveNoPackageAndTheWindowReady)
{
    openShow();
    CollectShowWindowController& controller = openWindow();
    CollectShowView& view = *controller.view();
    CollectShowModel& model = controller.model();
    const fs::path destination = dir.file("Out.velmoraproj");

    // Not enough space: the message under the body; the options and plan stay for another try.
    model.availableCapacity = [](const fs::path&) { return ShowCollector::reservedBytes; };
    // Calling start directly skips the save panel. Free space equal to the reserve leaves 0 bytes
    // for the files, so the copy is refused.
    model.start(destination);
    ASSERT_TRUE(runMainLoopUntil([&] { return !model.copying(); }));
    EXPECT_EQ(model.error(), "There is not enough space to collect this show. Choose another destination.");
    EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.errorLabel()->text(), QString::fromStdString(*model.error()));
    EXPECT_TRUE(view.collectButton()->isEnabled());
    EXPECT_FALSE(app.isSavingShow());
    // The cancellation belongs to a single run and is gone when that run ends, here after a
    // failure.
    EXPECT_FALSE(model.cancellation);
    EXPECT_FALSE(fs::exists(destination));
    // Without this the copies below would be refused for lack of space as well.
    model.availableCapacity = nullptr;

    // Escape during a copy presses Cancel and keeps the window open; nothing is shown for a cancel.
    model.start(destination);
    ASSERT_TRUE(model.copying());
    QTest::keyClick(&view, Qt::Key_Escape);
    // A cancel is only a request: the model is cancelling and still copying until the copy notices
    // it, which is why the button changes its text and is disabled meanwhile.
    EXPECT_TRUE(model.cancelling());
    EXPECT_EQ(view.cancelButton()->text(), QString::fromUtf8("Cancelling\u2026"));
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    ASSERT_TRUE(runMainLoopUntil([&] { return !model.copying(); }));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.collectedURL(), std::nullopt);
    EXPECT_FALSE(fs::exists(destination));
    // The partly built package lives in a hidden entry beside the destination, so the destination
    // being absent would not prove that everything was removed.
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    EXPECT_TRUE(controller.window()->isVisible());

    // Another document opened meanwhile: refused before anything is copied.
    const Uuid generation = app.documentGeneration;
    // A new generation stands for another document. The refusal comes inside start itself, so the
    // error is read without turning the main loop, and the old value is put back for the steps
    // that follow.
    app.documentGeneration = Uuid::random();
    model.start(destination);
    EXPECT_EQ(model.error(), "The show changed. Close Collect Show and open it again.");
    EXPECT_FALSE(model.copying());
    app.documentGeneration = generation;

    // An editing field that refuses to commit: the panel was answered, then the beep and the message.
    Cancellable refusing = DocumentEditing::observeCommitRequests([] { return false; });
    ui->answerSavePanel(destination);
    QTest::mouseClick(view.collectButton(), Qt::LeftButton);
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(model.error(), "Finish the current edit or playback before collecting the show.");
    EXPECT_FALSE(model.copying());
    // The observer answers commit requests with false until it is cancelled, so it is removed
    // before the next copy.
    refusing.cancel();

    // Closing the window during a copy cancels it; the window closes itself once the copy stopped.
    model.start(destination);
    ASSERT_TRUE(model.copying());
    controller.window()->close();
    EXPECT_TRUE(controller.closeAfterCancellation());
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    // The wait looks at current() and not at the model, because the controller goes away with its
    // window. The checks after it use only the file system and the application state.
    ASSERT_TRUE(runMainLoopUntil([&] { return CollectShowWindowController::current() == nullptr; }));
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(app.isSavingShow());
}

TEST_F(CollectShowWindowTest, AShowWithoutOptionalMediaShowsOnlyItsSummary)
{
    openShow();
    app.modifyShow([](std::optional<ShowProject>& show) {
        for (ShowAct& act : show->acts)
            act.video.reset();
        show->liveSettings.reset();
    });
    CollectShowWindowController& controller = openWindow();
    CollectShowView& view = *controller.view();
    EXPECT_FALSE(controller.model().hasStems());
    EXPECT_FALSE(controller.model().requiresArtwork());
    // No film, stem or artwork is left to choose, so the whole section of options is hidden and
    // not just its toggles.
    EXPECT_FALSE(view.includeSection()->isVisibleTo(&view));
    const QStringList rows = view.summaryRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("MIDI: "));
    EXPECT_TRUE(rows[1].startsWith("Estimated Size: "));
    // Escape presses Close.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(CollectShowWindowController::current(), nullptr);
}

TEST(CollectShowTextTest, NamesSizesAndCounts)
{
    AppState app{false};
    // Characters unfit for a file name become dashes, and a name that is empty or made of only
    // dots and spaces falls back to "Show".
    const std::pair<const char*, const char*> names[] = {
        {"Premiere/Final", "Premiere-Final Collected.velmoraproj"},
        {"", "Show Collected.velmoraproj"},
        {" . .", "Show Collected.velmoraproj"},
        {"Act: One", "Act- One Collected.velmoraproj"}};
    for (const auto& [name, proposed] : names) {
        ShowCollectionInput input;
        input.show = ShowProject(name);
        EXPECT_EQ(CollectShowModel(app, input).proposedName(), proposed) << name;
    }

    // Units are powers of 1000 and the precision grows with them: KB is whole (345,600 gives 346
    // KB), MB has one decimal (1.2) and GB two (4.38).
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {345'600, "346 KB"},
        {1'234'567, "1.2 MB"}, {4'380'000'000, "4.38 GB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(CollectShowView::byteCountText(bytes), text) << bytes;

    ShowCollectionPlan plan;
    for (std::int64_t bytes : {2000, 3000}) {
        ShowCollectionPlan::Asset asset;
        asset.category = Category::stem;
        asset.bytes = bytes;
        plan.assets.push_back(asset);
    }
    // As a film the second asset takes its 3000 bytes out of the stem summary, leaving 1 file of 2
    // KB; turned back into a stem it makes 2 files of 5 KB.
    plan.assets[1].category = Category::film;
    EXPECT_EQ(CollectShowView::fileSummary(Category::stem, plan), QString::fromUtf8("1 File \u00B7 2 KB"));
    plan.assets[1].category = Category::stem;
    EXPECT_EQ(CollectShowView::fileSummary(Category::stem, plan), QString::fromUtf8("2 Files \u00B7 5 KB"));
    EXPECT_EQ(CollectShowView::fileSummary(Category::artwork, plan), QString::fromUtf8("0 Files \u00B7 Zero KB"));
}

TEST_F(CollectShowWindowTest, ArtworkImportedWhileTheWindowIsOpenIsCollectedWhateverTheOption)
{
    openShow();
    // Removes the card with the unsaved image. While that card is there the artwork toggle is
    // disabled and could not be switched off.
    app.modifyShow([](std::optional<ShowProject>& show) { show->liveSettings->items.pop_back(); });
    CollectShowWindowController& controller = openWindow();
    CollectShowView& view = *controller.view();
    CollectShowModel& model = controller.model();
    ASSERT_FALSE(model.requiresArtwork());
    view.includeToggle(Category::artwork)->click();
    ASSERT_TRUE(runMainLoopUntil([&] { return model.plan() && !model.checking(); }));
    EXPECT_FALSE(model.options().artwork);

    // A card image is imported into the show meanwhile; Return presses "Collect…".
    const std::string image = pngBytes(8, 8, Qt::yellow);
    // Turns the remaining linked card into one whose bytes exist only in the show. The plan on
    // screen was made without artwork and knows nothing of it.
    app.modifyShow([&](std::optional<ShowProject>& show) {
        show->liveSettings->items[0].artwork->storage = VideoStorage::embedded;
        show->liveSettings->items[0].artwork->importedData = image;
    });
    const fs::path destination = dir.file("With Artwork.velmoraproj");
    ui->answerSavePanel(destination);
    QTest::keyClick(&view, Qt::Key_Return);
    // The option is switched back on within the key press, before the copy ends, since leaving the
    // image out would lose its only copy.
    EXPECT_TRUE(model.options().artwork);
    EXPECT_TRUE(view.includeToggle(Category::artwork)->isChecked());
    ASSERT_TRUE(runMainLoopUntil([&] { return !model.copying(); }));
    ASSERT_EQ(model.collectedURL(), destination) << model.error().value_or("");
    const ShowProject collected = ShowPackage::read(destination);
    const LiveCardArtwork& artwork = *collected.liveSettings->items[0].artwork;
    EXPECT_EQ(readFile(destination / *artwork.relativePath), image);
}

TEST_F(CollectShowWindowTest, CollectingWaitsForEveryOtherUseOfTheShow)
{
    openShow();
    struct Busy {
        const char* what;
        std::function<void(bool)> set;
    };
    // Each entry switches one kind of activity on and off again. The state is checked after both,
    // so a case cannot pass merely because an earlier one still blocks the command.
    const Busy cases[] = {
        {"exporting", [&](bool on) { app.setIsExporting(on); }},
        {"saving", [&](bool on) { app.setIsSavingShow(on); }},
        {"loading a film", [&](bool on) { app.referenceVideo().setIsLoading(on); }},
        {"restoring", [&](bool on) { app.setIsRestoringRecovery(on); }},
        {"recovery sheet", [&](bool on) {
             app.setRecoveryBrowser(on ? std::optional(ProjectRecoveryBrowser::history) : std::nullopt);
         }},
    };
    for (const Busy& busy : cases) {
        busy.set(true);
        EXPECT_FALSE(app.canCollectShow()) << busy.what;
        EXPECT_FALSE(commandEnabled()) << busy.what;
        try {
            // Asking for the input while the show is in use throws instead of returning a partial
            // capture.
            app.collectionInput();
            ADD_FAILURE() << busy.what;
        } catch (const ShowCollectionFailure& failure) {
            EXPECT_EQ(failure.message, "Finish the current edit or playback before collecting the show.");
        }
        busy.set(false);
        EXPECT_TRUE(app.canCollectShow()) << busy.what;
    }

    // The capture: each act's film as resolved now, the cues' files, the package the show came from.
    app.showPackageURL = dir.file("Premiere.velmoraproj");
    const ShowCollectionInput input = app.collectionInput();
    // openShow passed no film URLs, yet both acts are listed: the capture resolves each film
    // itself.
    EXPECT_EQ(input.filmURLs, (std::map<Uuid, fs::path>{{input.show.acts[0].id, fixture->filmA},
                                                          {input.show.acts[1].id, fixture->filmB}}));
    EXPECT_EQ(input.midiURLs, fixture->input.midiURLs);
    EXPECT_TRUE(input.midiData.empty()) << "no cue's MIDI was parsed";
    EXPECT_EQ(input.sourcePackage, dir.file("Premiere.velmoraproj"));
}

// The window belongs to the main window and holds it while open, so it cannot slip behind it; it
// opens over it with the keyboard on "Close" (the check still runs), and Return collects once it can.
TEST_F(CollectShowWindowTest, TheWindowBelongsToTheMainWindowAndStartsOnClose)
{
    openShow();
    window.resize(1100, 700);
    window.show();
    menus->refresh();
    // The command is triggered without openWindow, which would wait for the check; the focus has
    // to be seen while the check still runs.
    menus->action("file.collectShow")->trigger();
    CollectShowWindowController* controller = CollectShowWindowController::current();
    ASSERT_TRUE(controller);
    QWidget* collect = controller->window();
    EXPECT_EQ(collect->parentWidget(), &window);
    EXPECT_TRUE(collect->isWindow());
    EXPECT_EQ(collect->windowModality(), Qt::WindowModal);
    // The owner the window manager is told of, which keeps the window over the main window: on X11 only
    // a dialog's owner reaches it (a plain window's is dropped).
    ASSERT_TRUE(collect->windowHandle());
    EXPECT_EQ(collect->windowHandle()->transientParent(), window.windowHandle());
    EXPECT_EQ(collect->windowType(), Qt::Dialog);
    EXPECT_TRUE(window.frameGeometry().contains(collect->frameGeometry().center()));
    EXPECT_EQ(collect->focusWidget(), controller->view()->closeButton());

    ASSERT_TRUE(runMainLoopUntil([&] { return !controller->model().checking(); }));
    ASSERT_TRUE(controller->view()->collectButton()->isEnabled());
    // The key goes to the widget that has the focus, as it would when typed.
    QTest::keyClick(collect->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(ui->savePanels.size(), 1u) << "Return chose \u201CCollect\u2026\u201D";
    // No reply was queued for the panel, so no copy started and Escape closes the window instead
    // of cancelling a copy.
    QTest::keyClick(collect->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(runMainLoopUntil([] { return CollectShowWindowController::current() == nullptr; }));
}
