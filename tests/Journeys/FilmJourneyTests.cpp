// A phone clip turned by its display matrix, linked as a cue's film: the main window shows it upright.

#include "Journeys/Journey.h"

#include "Controls/WorkbenchButtons.h"
#include "Platform/FilmView.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/FilmFrameNumber.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WelcomeWorkspace.h"

#include <QTransform>

#include <cmath>
#include <cstdlib>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

class FilmJourney : public Journey {};

// Linked at each quarter turn, the film view on the X server shows what the player shows, upright:
// the picture turned back by the film's matrix reads the frame the film holds there.
TEST_F(FilmJourney, ATurnedFilmStandsUprightInTheMainWindow)
{
    const fs::path midi = files.file("Phone Clip.mid");
    plainCueMidi({.quarterNotes = 8, .smpte = {0x21, 0, 0, 0, 0}}).write(midi);
    VelmoraApp& velmora = launch();
    AppState& state = velmora.state();
    chooseInNextFileDialog(midi);
    click(velmora.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return state.midiParser() != nullptr; })) << "the MIDI file did not open";

    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const fs::path film = filmFixture(turnedFilm(rotation));
        chooseInNextFileDialog(film);
        chooseFromMenuBar({"File", "Reference Film", QString::fromUtf8("Link Film\u2026")});
        ASSERT_TRUE(waitFor([&] {
            return state.show() && state.show()->activeAct()->video
                && state.show()->activeAct()->video->sourcePath == film.string() && !state.referenceVideo().isLoading();
        })) << "the film was not linked";

        // Frame 13: its code tells a turned picture from an upright one.
        state.setPlayheadPosition(13 / 25.0);
        FilmView* view = velmora.contentView()->picture()->filmView();
        ASSERT_TRUE(waitFor([&] {
            FilmPlayer* player = view->player();
            return player && frameNumberOf(player->currentFrame().image.transformed(QTransform().rotate(-rotation))) == 13
                && view->shownSerial() == player->currentFrame().serial;
        })) << "the player did not show frame 13 upright";
        const QImage played = view->player()->currentFrame().image;
        ASSERT_EQ(played.size(), rotation % 180 ? QSize(90, 160) : QSize(160, 90));
        ASSERT_TRUE(settle());
        // What the X server shows where the picture lies is the player's picture, not a turned one (the
        // overlay's texts cover a little of it).
        const QRect rect = view->pictureRect().toAlignedRect();
        const QImage shown = onScreen(view).copy(rect).convertToFormat(QImage::Format_ARGB32);
        auto difference = [&](const QImage& picture) {
            const QImage expected = picture.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        .convertToFormat(QImage::Format_ARGB32);
            long long sum = 0;
            for (int y = 0; y < rect.height(); ++y)
                for (int x = 0; x < rect.width(); ++x)
                    sum += std::abs(qGray(shown.pixel(x, y)) - qGray(expected.pixel(x, y)));
            return sum / (rect.width() * rect.height());
        };
        const long long upright = difference(played);
        const long long turned = difference(played.transformed(QTransform().rotate(180)));
        EXPECT_LT(upright, 40);
        EXPECT_LT(upright * 3, turned) << "the screen shows the picture turned";
        const double aspect = view->pictureRect().width() / view->pictureRect().height();
        EXPECT_NEAR(aspect, rotation % 180 ? 9.0 / 16 : 16.0 / 9, 0.02);
    }
}

// Playing a linked film from the keyboard, then stopping it: Return stops and goes back to the start, Space
// pauses and the right arrow steps on to the next beat at once. Each time the X server shows the frame the timeline names, and the paused
// picture is the whole picture once the player has settled.
TEST_F(FilmJourney, StoppingAndSteppingAtOnceShowTheFramesTheTimelineNames)
{
    const fs::path midi = files.file("Reel 1.mid");
    plainCueMidi({.quarterNotes = 8, .smpte = {0x21, 0, 0, 0, 0}}).write(midi);
    VelmoraApp& velmora = launch();
    AppState& state = velmora.state();
    chooseInNextFileDialog(midi);
    click(velmora.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return state.midiParser() != nullptr; })) << "the MIDI file did not open";
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.name = "reel";
    spec.timecode.clear(); // no start timecode to offer the act
    const fs::path film = filmFixture(spec);
    chooseInNextFileDialog(film);
    chooseFromMenuBar({"File", "Reference Film", QString::fromUtf8("Link Film\u2026")});
    ASSERT_TRUE(waitFor([&] { return state.referenceVideo().url() && !state.referenceVideo().isLoading(); }))
        << "the film was not linked";
    FilmView* view = velmora.contentView()->picture()->filmView();
    const auto timelineFrame = [&] { return static_cast<int>(std::floor(state.filmTime() * 25 + 1e-6)); };
    // The frame on the X server where the picture lies, once the view painted the player's current picture.
    const auto shows = [&](int frame) {
        FilmPlayer* player = view->player();
        if (!player || view->shownSerial() != player->currentFrame().serial)
            return false;
        return frameNumberOf(onScreen(view).copy(view->pictureRect().toAlignedRect())) == frame;
    };
    const auto whole = [&] {
        FilmPlayer* player = view->player();
        return player && player->currentFrame().image.size() == QSize(160, 90);
    };
    const auto playUntil = [&](double seconds) {
        press({"space"});
        return waitFor([&] { return state.isPlaying() && state.filmTime() > seconds; });
    };

    ASSERT_TRUE(playUntil(1.0)) << "the film did not play";
    press({"Return"});
    ASSERT_TRUE(waitFor([&] { return !state.isPlaying() && state.filmTime() == 0; })) << "Return did not go back";
    EXPECT_TRUE(waitFor([&] { return shows(0) && whole(); })) << "the start is not shown whole";

    ASSERT_TRUE(playUntil(1.5)) << "the film did not play again";
    press({"space"});
    ASSERT_TRUE(waitFor([&] { return !state.isPlaying(); })) << "Space did not pause";
    const int paused = timelineFrame();
    press({"Right"});
    ASSERT_TRUE(waitFor([&] { return timelineFrame() > paused; })) << "the arrow did not step";
    const int stepped = timelineFrame(); // the next beat
    EXPECT_TRUE(waitFor([&] { return shows(stepped) && whole(); })) << "the step is not shown whole";
}

} // namespace
} // namespace velmora::test
