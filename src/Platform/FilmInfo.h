#pragma once

#include "Matroska/FilmMediaAsset.h"

#include <string>
#include <vector>

// The facts of a film that playback and export read, checked so that a bad film never gets further.
struct FilmInfo {
    int videoStream = -1;
    std::vector<int> audioStreams;        // stream indexes of the audio tracks, in the film's order
    std::vector<std::string> audioTracks; // "Track 1", "Track 2", ...
    double duration = 0;                  // seconds
    AVRational frameRateRational{0, 1};
    double frameRate = 0;                 // nominal frames per second
    int width = 0;                        // stored picture size in pixels
    int height = 0;
    double displayAspect = 0;             // width / height as stored, pixel aspect included
    int rotation = 0;                     // clockwise degrees (0, 90, 180, 270) that show the picture upright
    bool isHDR = false;                   // the picture uses the PQ or HLG transfer function
    AVRational videoTimeBase{1, 1};
    double origin = 0;                    // film time 0 in stream seconds (0 for QuickTime movies)

    // Pictures beyond this many pixels on a side are refused (16K; every picture is held as 32-bit pixels).
    static constexpr int maxPictureSide = 16384;

    // Opens an input of the asset and reads its facts (the film's properties, as a loader awaits them).
    // `cancelled` stops the opening of a new input at FFmpeg's next read (Error::cancelled()).
    static FilmInfo load(const FilmMediaAsset& asset, const std::function<bool()>& cancelled = {});
    // Reads the facts of an opened input. Throws Error naming what makes the film unusable.
    static FilmInfo read(const FilmInput& input, const FilmMediaAsset& asset);

    // Whether a frame rate can time a film: finite, from 1 to 1000 frames per second.
    static bool usableRate(AVRational rate);

    // Width / height of the picture as shown, upright.
    double uprightAspect() const
    {
        return (rotation == 90 || rotation == 270) && displayAspect > 0 ? 1 / displayAspect : displayAspect;
    }

    // Film seconds of a timestamp of the given stream's time base.
    double filmTime(std::int64_t timestamp, AVRational timeBase) const;
    // Film seconds a picture of this timestamp starts at: on the film's frame where it is stamped a hair off one.
    double pictureTime(std::int64_t timestamp) const;
    // The video timestamp of film seconds (for seeking).
    std::int64_t videoTimestamp(double seconds) const;
};
