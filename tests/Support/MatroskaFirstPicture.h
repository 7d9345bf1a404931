#pragma once

#include "Matroska/MatroskaResourceLoader.h"
#include "Playback/ReferenceVideo.h"
#include "Support/FilmFixture.h"
#include "Support/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace velmora::test {

// A 30-second Matroska film at 25 fps whose frames carry their numbers, written to `path`.
inline void writeNumberedMatroskaFilm(const std::filesystem::path& path)
{
    FilmFixtureSpec spec = standardFilm({25, 1});
    spec.frames = 750;
    spec.audioTracks = 1;
    spec.container = "matroska";
    writeFilm(spec, path);
}

inline bool showsAPicture(const ReferenceVideo& video)
{
    return video.player() && !video.player()->currentFrame().image.isNull();
}

// Holds the whole walk of a Matroska film being opened until the test has seen its first picture (within the
// shared wait limit), so the picture comes while the film is indexed however fast or slow the machine is.
struct IndexHeldUntilShown {
    std::atomic<bool> shown{false};
    IndexHeldUntilShown()
    {
        MatroskaResourceLoader::holdIndexing = [this] {
            const auto limit = std::chrono::steady_clock::now() + waitLimit;
            while (!shown && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
    }
    ~IndexHeldUntilShown()
    {
        shown = true; // a test that ended early lets the walk go
        MatroskaResourceLoader::holdIndexing = nullptr;
    }
    IndexHeldUntilShown(const IndexHeldUntilShown&) = delete;
    IndexHeldUntilShown& operator=(const IndexHeldUntilShown&) = delete;
    // Whether the video shows a picture; once it does, the walk goes on.
    bool sees(const ReferenceVideo& video)
    {
        shown = shown || showsAPicture(video);
        return shown;
    }
};

} // namespace velmora::test
