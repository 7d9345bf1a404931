#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace velmora::test {

// A short film made through FFmpeg's libraries. Each frame carries its number as a grid of black and
// white cells (see frameNumberOf), so a test can tell exactly which frame it got.
struct FilmFixtureSpec {
    std::string name = "film";      // file stem; the cache key also includes every field below
    AVRational rate{25, 1};
    int frames = 75;
    int width = 160;
    int height = 90;
    std::string codec = "libx264";  // "libx264" (near lossless, B-frames), "libx265" (B-frames) or "ffv1"
    int keyInterval = 12;           // frames between key frames
    std::string preset = "veryfast";
    std::string timecode;           // "01:00:00:00" or "00:59:59;28" adds a 'tmcd' track
    int audioTracks = 2;            // 48 kHz stereo PCM; track n is a sine of amplitude 0.2 * n
    bool video = true;
    bool hdr = false;               // 10-bit picture tagged BT.2020 / PQ
    std::string container = "mov";
    int crf = 12;                   // libx264 quality
    bool texture = false;           // a moving noisy texture in place of the code, for realistic bit rates
    bool textureCode = false;       // with texture: the code as a square at the middle of each cell
    bool fastStart = false;         // the movie header before the samples
    int pictureDelay = 0;           // frames of time before the first picture (its track starts there)
    int soundDelay = 0;             // frames of time before the first sound
    int rotation = 0;               // a display matrix turning the picture this many degrees clockwise
    int longEvery = 0;              // every this many pictures one lasts a frame and a half (variable frame rate)
};

// The film for `spec`, made once and kept in the build's fixture folder.
std::filesystem::path filmFixture(const FilmFixtureSpec& spec);

// Writes a film for `spec` to `path` (no cache).
void writeFilm(const FilmFixtureSpec& spec, const std::filesystem::path& path);

// A copy of a QuickTime film whose movie, track and media durations all read zero.
void writeZeroDurationCopy(const std::filesystem::path& film, const std::filesystem::path& copy);

// A copy of a film with only the leading `fraction` of its bytes.
void writeTruncatedCopy(const std::filesystem::path& film, const std::filesystem::path& copy, double fraction);

// A copy of a film cut at `from` seconds without re-encoding, as `ffmpeg -ss from -c copy` cuts: its pictures
// start at the key frame before the cut, and its edit list skips those before the cut. Made once, kept beside
// the fixtures.
std::filesystem::path streamCopyTrim(const std::filesystem::path& film, double from);

// A picture as ffmpeg decodes it from a film: its presentation time and the frame number it shows.
struct DecodedPicture {
    double time = 0;
    int number = -1;
};
// Every picture ffmpeg shows of a film (its edit list applied), in presentation order; empty when ffmpeg fails.
std::vector<DecodedPicture> picturesFfmpegShows(const std::filesystem::path& film);
// The number of the picture whose presentation interval holds `time` (the last starting at or before it).
int pictureAt(const std::vector<DecodedPicture>& pictures, double time);

// Files every film reader must refuse, written into `folder`, each with a part of the message it gives.
struct BadFilm {
    std::filesystem::path path;
    const char* message;
};
std::vector<BadFilm> badFilms(const std::filesystem::path& folder);

// A completion's answer: 1 finished, 0 unfinished, -1 when none came within ten seconds.
int outcome(std::promise<bool>& promise);

// Bits per frame code, and the number drawn into a frame of the given size from its ARGB pixels.
constexpr int frameCodeColumns = 4;
constexpr int frameCodeRows = 3;
// Reads the frame number from 32-bit pixels (0xAARRGGBB words), `stride` words per row; -1 when unreadable.
int frameNumberOf(const unsigned* pixels, int width, int height, int stride);

} // namespace velmora::test

namespace velmora::test {

// The three films most tests use: 96 frames, 160x90, two audio tracks, key frames every 12 frames.
// 23.976 fps starts at 01:00:00:00, 25 fps at 10:00:00:00, 29.97 fps at 00:59:59;28 (drop frame).
FilmFixtureSpec standardFilm(AVRational rate);

// A second of the 25 fps standard film without sound or timecode, its display matrix turning it `rotation`
// degrees clockwise (a phone clip held sideways).
FilmFixtureSpec turnedFilm(int rotation);

// The benches' 1080p film: `seconds` of a moving texture at 24 fps as H.264 (veryfast, quality 23), a key frame
// every 2 s, no sound, stored under `name`.
FilmFixtureSpec texturedFilm1080p(const std::string& name, int seconds);

// Four seconds of a phone's variable-rate film, 64x36 at a nominal 25 fps: every third picture lasts a frame and a
// half, so the average over the film (21.8 fps) is no rate it was made at.
FilmFixtureSpec variableRateFilm();

// The 25 fps standard film at 64x36 with one sound track (the source films are cut from by stream copy), and the
// same picture starting ten frames after the sound (an empty edit), 50 frames long.
FilmFixtureSpec smallStandardFilm();
FilmFixtureSpec pictureAfterSoundFilm();

} // namespace velmora::test
