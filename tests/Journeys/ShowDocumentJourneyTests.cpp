// A show opened again from the keyboard is a fresh start: the export paused for a review of
// estimated starts is gone and the cue list no longer filters by the earlier search.
#include "Journeys/Journey.h"

#include "ExportWorkflow/ExportSheet.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceNavigator.h"

#include <QLineEdit>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

TEST_F(Journey, OpeningTheShowAgainDropsThePausedReviewAndTheCueListSearch)
{
    // Yesterday's show: its first cue placed by its MIDI start, two more at estimated starts.
    const fs::path show = files.file("Reel 1.velmoraproj");
    {
        plainCueMidi({.smpte = {0x01, 0, 0, 0, 0}}).write(files.file("Main Title.mid"));
        plainCueMidi().write(files.file("Chase.mid"));
        plainCueMidi().write(files.file("Finale.mid"));
        AppState author(false);
        ASSERT_TRUE(author.loadMIDI(files.file("Main Title.mid"), false));
        author.addShowCues({files.file("Chase.mid"), files.file("Finale.mid")});
        ASSERT_TRUE(author.writeShow(show, true)) << author.saveError().value_or("");
    }

    VelmoraApp& app = launch();
    chooseInNextFileDialog(show);
    press({"ctrl+o"});
    ASSERT_TRUE(waitFor([&] { return app.state().show() && app.contentView()->showsWorkspace(); }))
        << "Ctrl+O did not open the show";
    WorkspaceNavigator* navigator = app.contentView()->navigator();
    ASSERT_TRUE(waitFor([&] { return navigator->listedCueIDs().size() == 3; }));

    // Ctrl+E, then the sheet's review button: the export waits while the estimated starts are reviewed.
    press({"ctrl+e"});
    ExportSheetFlow& flow = app.contentView()->exportFlow();
    ASSERT_TRUE(waitFor([&] { return flow.sheet() && flow.sheet()->isVisible(); })) << "Ctrl+E did not open the export";
    QWidget* review = nullptr;
    ASSERT_TRUE(waitFor([&] {
        review = flow.sheet()->findChild<QWidget*>("export.reviewCueStarts");
        return review && review->isVisible();
    })) << "no review of the estimated starts offered";
    click(review);
    ASSERT_TRUE(waitFor([&] { return app.contentView()->exportReviewBar()->isVisible(); }))
        << "the export did not pause for the review";

    // A search in the cue list.
    click(navigator->searchField());
    type("chase");
    ASSERT_TRUE(waitFor([&] { return navigator->listedCueIDs().size() == 1; })) << "the search did not narrow the list";

    // Ctrl+O: the same show again.
    const Uuid before = app.state().documentGeneration;
    chooseInNextFileDialog(show);
    press({"ctrl+o"});
    ASSERT_TRUE(waitFor([&] { return app.state().documentGeneration != before && app.state().show(); }))
        << "Ctrl+O did not open the show again";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(navigator->searchField()->text().isEmpty());
    EXPECT_EQ(navigator->listedCueIDs().size(), 3u) << "the list still filters by the earlier search";
    EXPECT_FALSE(flow.exportStartReview()) << "the paused export outlived its document";
    EXPECT_TRUE(waitFor([&] { return !app.contentView()->exportReviewBar()->isVisible(); }));
}

} // namespace
} // namespace velmora::test
