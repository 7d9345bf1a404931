#pragma once

#include "State/AppState.h"
#include "Support/FilmFixture.h"

namespace velmora::test {

// A second act "Act 2" at 02:00:00:00 holding a copy of the first act's first cue; the first act is named "Act 1".
inline void addSecondAct(AppState& app)
{
    const ShowCue first = app.show()->activeAct()->cues.front();
    ShowAct act;
    act.id = Uuid::random();
    act.name = "Act 2";
    act.origin = "02:00:00:00";
    ShowCue copy = first;
    copy.id = Uuid::random();
    copy.name = "Finale";
    copy.project.smpteTimecode = "02:00:00:00";
    act.cues.push_back(copy);
    act.selectedCueID = copy.id;
    app.cueParsers[copy.id] = app.cueParsers[first.id];
    app.modifyShow([&](std::optional<ShowProject>& show) {
        show->acts.front().name = "Act 1";
        show->acts.push_back(act);
    });
}

// Links the same short film (3 s at 25 fps, two audio tracks unless told) to every act.
inline void linkFilms(AppState& app, int audioTracks = 2)
{
    FilmFixtureSpec spec;
    spec.name = "export-run";
    spec.audioTracks = audioTracks;
    const std::filesystem::path film = filmFixture(spec);
    app.modifyShow([&](std::optional<ShowProject>& show) {
        for (ShowAct& act : show->acts) {
            ShowVideo video;
            video.id = Uuid::random();
            video.name = "film.mov";
            video.sourcePath = film.string();
            video.duration = 1;
            video.sourceFrameRate = 25;
            act.video = video;
            app.actFilmURLs[act.id] = film;
        }
    });
}

// Delivery at 25 fps in 1080p, whatever the films' own size and rate.
inline void chooseSmallPictures(AppState& app)
{
    ShowExportSettings settings;
    settings.matchSource = false;
    settings.frameRate = 25;
    settings.resolution = "1080p (HD)";
    app.setDeliverySettings(settings);
}

} // namespace velmora::test
