// A real export of a small cue and its film through the export sheet of the real main window.
#include "Controls/InspectorMenu.h"
#include "Controls/InspectorSegmentedControl.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportPanel.h"
#include "ExportWorkflow/ExportSheet.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MainLoopWait.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Support/ToolRun.h"
#include "Support/WavFile.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspacePresentation.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using velmora::test::runMainLoopUntil;
namespace fs = std::filesystem;

namespace {

// Loads small MIDI cues into a launched main window, drives the export sheet by its menu command
// and controls, and checks the files that land in a temporary folder. The open and save panels are
// scripted, so an answer is queued before the step that asks for it. The helpers read the live
// state through the app and look controls up by object name in the sheet that is open at that
// moment. After the export button is pressed, the main loop has to run until the state stops
// exporting before the folder is examined.
class ExportSheetEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.launch();
        QApplication::setActiveWindow(app.mainWindow());
        // A fatal failure here makes googletest skip the test body, so no test runs against an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow(), velmora::test::waitLimitMs));
        fs::create_directories(out);
    }

    AppState& state() { return app.state(); }
    ExportSheetFlow& flow() { return app.contentView()->exportFlow(); }
    ExportSheet* sheet() { return flow().sheet(); }
    // Runs a fixed five passes, because handling one event may post another. That suits follow-up
    // work in the window but is no wait for a running export, which needs waitForExport().
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A failed ASSERT leaves this helper, not the test that called it. Callers therefore check the
    // result themselves, for example with ASSERT_TRUE(sheet()).
    void command(const char* name)
    {
        // Pending events run first, so the enabled check sees the action after earlier state
        // changes have been handled.
        settle();
        QAction* action = app.mainWindow()->findChild<QAction*>(name);
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
        settle();
    }
    // Null means either that no sheet is open or that the open one has no such child of type T.
    template <typename T>
    T* inSheet(const QString& name)
    {
        return sheet() ? sheet()->findChild<T*>(name) : nullptr;
    }
    // Chooses the output in the open sheet.
    void chooseOutput(const QString& title)
    {
        QRadioButton* radio = inSheet<QRadioButton>("export.output." + title);
        ASSERT_TRUE(radio) << title.toStdString();
        radio->click();
        settle();
    }
    // Presses the export button with the save panel answering `name` inside the output folder.
    fs::path exportAs(const std::string& name)
    {
        const fs::path destination = out / name;
        // The answer must be in place before the click, because the click is what brings up the
        // save panel.
        ui->answerSavePanel(destination);
        WorkbenchButton* button = sheet() ? sheet()->actionBar()->exportButton() : nullptr;
        // An ASSERT cannot be used in a function that returns a value, so a missing button is
        // recorded here and the click below is guarded separately.
        EXPECT_TRUE(button && button->isEnabled());
        if (button)
            button->click();
        return destination;
    }
    // Tests just that no export is running. It says nothing about success, so callers go on to
    // check the error and the file.
    bool waitForExport() { return runMainLoopUntil([&] { return !state().isExporting(); }); }
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order. Sorting makes the result comparable, provided
        // the expected names are listed in ascending order too.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so the app goes before the scripted panels, the
    // temporary folder and the offscreen setup it runs on.
    velmora::test::QuietOffscreen quiet;
    velmora::test::TempDir dir;
    velmora::test::ScopedUserInteraction ui;
    VelmoraApp app{false};
    // Initialised from dir, so it must stay declared after it. A folder of its own keeps the
    // source MIDI files out of leftovers(); SetUp() creates it.
    fs::path out = dir.file("Deliveries");
};

TEST_F(ExportSheetEndToEnd, ACueWithItsFilmIsExportedAsABurntInFilmAndAClickTrack)
{
    velmora::test::MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).smpteOffset({0x01, 0, 0, 0, 0});
    // Four quarters at 120 bpm last 4 x 0.5 = 2 s.
    midi.track(1).note(60, 0, 4);
    midi.write(dir.file("Main Title.mid"));
    velmora::test::FilmFixtureSpec spec;
    spec.name = "export-sheet";
    spec.frames = 50;
    spec.audioTracks = 1;
    const fs::path film = velmora::test::filmFixture(spec);

    ASSERT_TRUE(state().loadMIDI(dir.file("Main Title.mid"), false));
    ui->answerOpenPanel({film});
    command("file.linkFilm");
    // Two things must hold: the active act has its video, and the reference video is no longer
    // loading. The show is tested first because the act is reached through it.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return state().show() && state().show()->activeAct()->video && !state().referenceVideo().isLoading();
    }));

    // The burnt-in film: show scope, HD.
    command("file.export");
    ASSERT_TRUE(sheet());
    auto* scope = inSheet<DSSegmentedPicker>("export.scope");
    ASSERT_TRUE(scope);
    // The film output is offered for the show scope alone, so the scope has to be chosen before
    // the output.
    scope->choose(1);
    settle();
    chooseOutput("Film With Overlays");
    inSheet<InspectorMenu>("export.resolution")->choose(0);
    settle();
    // Read after the choices are made, since the name carries the output, size and rate. It serves
    // both as the scripted answer and as the suggestion expected from the save panel.
    const std::string filmName = state().deliveryFilename(ExportOutput::film);
    EXPECT_NE(filmName.find("_TC01-00-00-00_Film_1920x1080_25fps_H.264.mov"), std::string::npos) << filmName;

    std::vector<double> progress;
    // Connected before the export starts so that no early value is missed. The connection stays
    // for the click track as well, so the order check belongs before that second export.
    QObject::connect(&state(), &AppState::exportProgressChanged, &state(), [&](double value) { progress.push_back(value); });
    const fs::path filmFile = exportAs(filmName);
    settle();
    EXPECT_FALSE(state().exportSheetPresented()) << "the sheet goes when the export begins";
    EXPECT_TRUE(app.contentView()->exportProgressOverlay()->isVisible());
    ASSERT_TRUE(waitForExport());
    EXPECT_FALSE(state().exportError()) << state().exportError().value_or("");
    ASSERT_EQ(ui->savePanels.size(), 1u);
    EXPECT_EQ(ui->savePanels[0].suggestedName, filmName);
    ASSERT_TRUE(fs::is_regular_file(filmFile));
    // An empty list counts as sorted, so this check is what gives the next one its meaning. Equal
    // neighbouring values are allowed.
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(state().exportProgress(), 1.0);
    EXPECT_FALSE(app.contentView()->exportProgressOverlay()->isVisible());
    ASSERT_FALSE(ui->notifications.empty());
    EXPECT_EQ(ui->notifications.back().body, filmName + " is ready.");
    // Without ffprobe the frame size goes unchecked and the test can still pass.
    if (velmora::test::haveTool("ffprobe")) {
        const auto probe = velmora::test::runTool("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                                  "-of csv=p=0 " + velmora::test::shellQuoted(filmFile));
        ASSERT_TRUE(probe);
        // "1920,1080" is nine characters long; cutting there drops the line ending of the tool's
        // output.
        EXPECT_EQ(probe->substr(0, 9), "1920,1080");
    }

    // The click track of the same show.
    command("file.export");
    ASSERT_TRUE(sheet());
    chooseOutput("Click Track");
    const std::string clickName = state().deliveryFilename(ExportOutput::click);
    EXPECT_NE(clickName.find("_Click_48000Hz_24bit_Stereo.wav"), std::string::npos) << clickName;
    const fs::path clickFile = exportAs(clickName);
    ASSERT_TRUE(waitForExport());
    EXPECT_FALSE(state().exportError()) << state().exportError().value_or("");
    ASSERT_TRUE(fs::is_regular_file(clickFile));
    const auto bytes = velmora::test::readBytes(clickFile);
    // Also keeps the read of the first four bytes in range.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(leftovers(), (std::vector<std::string>{clickName, filmName}));
}

TEST_F(ExportSheetEndToEnd, AMissingFontStopsAtItsReviewAndACancelledExportLeavesNothing)
{
    velmora::test::MidiBuilder midi;
    midi.tempo(120).timeSignature(4, 4).smpteOffset({0x01, 0, 0, 0, 0});
    midi.track(1).note(60, 0, 2);
    midi.write(dir.file("Reel 3.mid"));
    ASSERT_TRUE(state().loadMIDI(dir.file("Reel 3.mid"), false));
    // Two quarters at 120 bpm give 1 s, and the additional 0.5 s makes 1.5 s.
    state().setAdditionalVideoTime(0.5); // a short movie: 1.5 s
    state().setCueNameFontName("Velmora Test Family That Is Not Installed");

    command("file.export");
    ASSERT_TRUE(sheet());
    chooseOutput("Overlay Video");
    inSheet<InspectorMenu>("export.resolution")->choose(0);
    settle();
    inSheet<InspectorMenu>("export.frameRate")->choose(2); // 24 fps
    settle();
    EXPECT_FALSE(sheet()->actionBar()->exportButton()->isEnabled()) << "the export waits for the font";
    auto* edit = inSheet<WorkbenchButton>("export.font.Cue Name");
    ASSERT_TRUE(edit);
    edit->click();
    // Declared outside the lambda so that the button found by the last poll can be clicked later.
    // The search starts at the content view because the button is not part of the sheet.
    WorkbenchButton* back = nullptr;
    ASSERT_TRUE(runMainLoopUntil([&] {
        back = app.contentView()->findChild<WorkbenchButton*>("export.returnFromFontReview");
        return back && back->isVisible();
    }));
    EXPECT_FALSE(state().exportSheetPresented());
    EXPECT_EQ(app.contentView()->presentation().inspectorTab(), 1) << "the appearance page is up";
    EXPECT_EQ(app.contentView()->presentation().appearanceElement(), AppearanceElement::cueName);

    // The user picks an installed family and goes back to the export.
    state().setCueNameFontName("Liberation Serif");
    back->click();
    settle();
    ASSERT_TRUE(sheet());
    // The output chosen before the font review has to survive the trip out of the sheet and back.
    EXPECT_EQ(state().exportOutput(), ExportOutput::video);
    const std::string name = state().deliveryFilename(ExportOutput::video);
    const fs::path movie = exportAs(name);
    ASSERT_TRUE(waitForExport());
    EXPECT_FALSE(state().exportError()) << state().exportError().value_or("");
    EXPECT_TRUE(fs::is_regular_file(movie));

    // Cancelled at once from the progress overlay: nothing of the new export is left behind.
    command("file.export");
    ASSERT_TRUE(sheet());
    const fs::path cancelled = exportAs("Cancelled.mov");
    // Checked with no event processing after the click, so the export must already have begun
    // inside it.
    ASSERT_TRUE(state().isExporting());
    QPushButton* cancel = app.contentView()->exportProgressOverlay()->cancelButton();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(state().exportCancelled());
    // After the cancel request the export may still be winding down, so the folder is examined
    // once it has ended.
    ASSERT_TRUE(waitForExport());
    EXPECT_FALSE(state().exportError()) << "a cancellation is silent";
    EXPECT_FALSE(fs::exists(cancelled));
    // Comparing the whole folder also catches a partial file under another name, and shows that
    // the earlier finished movie is untouched.
    EXPECT_EQ(leftovers(), std::vector<std::string>{name});
}

} // namespace
