// A show opened again from the keyboard is a fresh start: the export paused for a review of
// estimated starts is gone and the cue list no longer filters by the earlier search.
#include "Journeys/Journey.h"

#include "Controls/NumericTextInput.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportSheet.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowTimecode.h"
#include "ShowEditor/ShowTimecodeField.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"
#include "Workspace/TransportReadouts.h"
#include "Workspace/WorkspaceControlBar.h"
#include "Workspace/WorkspaceNavigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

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

// A reel that starts ten seconds before midnight: a cue added after its 16-second first cue starts
// at 24:00:06:00 in the cue list, the readout and its start field, which takes a start typed past
// midnight too.
TEST_F(Journey, ACueAddedAfterTheLastPastMidnightStartsAt24Hours)
{
    const fs::path show = files.file("Reel 5.velmoraproj");
    plainCueMidi({.quarterNotes = 32}).write(files.file("Night.mid"));
    plainCueMidi().write(files.file("Dawn.mid"));
    {
        AppState author(false);
        ShowProject reel("Reel 5");
        reel.acts[0].frameRate = 25;
        reel.acts[0].origin = "23:59:50:00";
        author.setShow(reel);
        author.addShowCues({files.file("Night.mid")});
        ASSERT_TRUE(author.writeShow(show, true)) << author.saveError().value_or("");
    }

    VelmoraApp& app = launch();
    chooseInNextFileDialog(show);
    press({"ctrl+o"});
    WorkspaceNavigator* navigator = nullptr;
    ASSERT_TRUE(waitFor([&] {
        navigator = app.state().show() && app.contentView()->showsWorkspace() ? app.contentView()->navigator() : nullptr;
        return navigator && navigator->listedCueIDs().size() == 1;
    })) << "Ctrl+O did not open the show";

    // Ctrl+I: "Add MIDI Cues…", the file chosen in the dialog.
    chooseInNextFileDialog(files.file("Dawn.mid"));
    press({"ctrl+i"});
    ASSERT_TRUE(waitFor([&] { return navigator->listedCueIDs().size() == 2; })) << "Ctrl+I added no cue";
    ASSERT_TRUE(settle());
    const ShowAct& act = *app.state().show()->activeAct();
    ASSERT_EQ(act.cues.size(), 2u);
    EXPECT_EQ(act.cues[1].project.smpteTimecode, "24:00:06:00");
    EXPECT_EQ(navigator->listedCueIDs(), (std::vector<Uuid>{act.cues[0].id, act.cues[1].id}));

    // The list shows it after the first cue, the readout on past midnight.
    QStringList listed;
    for (auto* row : navigator->cueRows())
        if (auto* label = row->findChild<QLabel*>("cueBrowser.timecode"))
            listed << label->text();
    EXPECT_EQ(listed, (QStringList{"23:59:50:00", "24:00:06:00"}));
    SMPTELCDView* readout = app.contentView()->controlBar()->display()->smpte();
    EXPECT_EQ(readout->displayText(0), "24");

    // Its start field shows the estimate; Confirm takes it, and a start typed past midnight moves the cue.
    // The inspector builds its fields again once the estimate is confirmed.
    const auto startField = [&]() -> ShowTimecodeField* {
        for (auto* field : app.mainWindow()->findChildren<ShowTimecodeField*>())
            if (field->isVisible() && field->input()->text().startsWith("24:"))
                return field;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return startField() && startField()->input()->text() == "24:00:06:00"; }))
        << "no start field shows the cue's start";
    click(startField()->button());
    ASSERT_TRUE(waitFor([&] { return !app.state().show()->activeAct()->cues[1].needsPlacement.value_or(false); }))
        << "Confirm did not take the start";
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitFor([&] { return startField() != nullptr; }));
    click(startField()->input());
    press({"ctrl+a"});
    type("24:00:07:00");
    press({"Return"});
    ASSERT_TRUE(waitFor([&] { return app.state().show()->activeAct()->cues[1].project.smpteTimecode == "24:00:07:00"; }))
        << "the typed start was refused";
    EXPECT_NEAR(app.state().showTimings()[1].start, 17, 1e-9);
}

} // namespace
} // namespace velmora::test
