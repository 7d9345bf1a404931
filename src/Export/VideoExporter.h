#pragma once

#include "Click/CountIn.h"
#include "CueModel/StreamerConfig.h"
#include "Export/OverlayMovieWriter.h"
#include "Overlay/ShowOverlaySnapshot.h"
#include "Platform/Error.h"
#include "Platform/Uuid.h"

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MIDIParser;
struct OverlayTextLayer;
struct ShowProject;
struct VelmoraProject;

// The overlay frame renderers of the exports and the overlay movie of one cue. A renderer draws the
// overlay of one instant into a cleared transparent ARGB32 (premultiplied) buffer through the one
// overlay renderer the screen uses, so an exported frame is the frame the overlay shows at that
// time. Renderers are prepared on the main thread; they hold only copied values and immutable shared
// ones, keep no state between calls, and may be called from any one thread at a time.
namespace VideoExporter {

// (seconds on the renderer's own timeline, buffer of the export's size).
using Render = OverlayMovieWriter::Render;
using ParserRef = std::shared_ptr<const MIDIParser>;
// The writer of transparent overlay movies, under the names the renderers' callers use.
using AlphaExportCodec = OverlayMovieWriter::AlphaCodec;
using OverlayMovieWriter::writeVideo;

struct Resolution {
    int width = 1920;
    int height = 1080;
    bool operator==(const Resolution&) const = default;
};

// Everything a cue renderer draws from. Colours are opaque sRGB colours.
struct RendererSettings {
    ParserRef parser;               // bar, beat, meter and length of the cue; required
    double frameRate = 24;          // the export rate; the flash rate when `punchFrameRate` is absent
    Resolution resolution;
    QColor barBeatTextColor = Qt::white;
    QColor meterTextColor = Qt::white;    // the meter or count-in in front of the counter
    std::optional<QColor> endTextColor;   // absent: red 1, green 0.15, blue 0
    std::int64_t startingBar = 1;
    std::vector<StreamerConfig> streamers;
    std::vector<PunchConfig> punches;     // every punch flash, the streamers' own included
    bool enableMeterOverlay = true;
    bool enableCountInOverlay = true;
    std::string endLabel = "END";
    std::string countInLabel = "Into";
    bool includeCounter = true;
    bool includeCountIn = true;
    bool includeMeter = true;
    bool includeStreamers = true;
    bool includeCueName = true;
    bool includeBlackBars = true;
    bool enableCueName = true;
    std::string cueName;
    std::string textFontName = "Arial";
    std::string cueNameFontName = "Arial";
    QColor cueNameTextColor = Qt::white;
    double counterFontSizePt = 96;
    double cueNameFontSizePt = 72;
    bool counterFontBold = false;
    bool counterFontItalic = false;
    bool counterFontUnderline = false;
    bool cueNameFontBold = false;
    bool cueNameFontItalic = false;
    bool cueNameFontUnderline = false;
    std::string counterAlignH = "Right";
    std::string counterAlignV = "Top";
    double counterX = 0;
    double counterY = 0;
    std::string cueNameAlignH = "Center";
    std::string cueNameAlignV = "Bottom";
    double cueNameX = 0;
    double cueNameY = 0;
    double streamerOpacity = 1;           // a factor on every streamer's own opacity
    bool counterBackgroundEnabled = false;
    QColor counterBackgroundColor = Qt::black;
    double counterBackgroundOpacity = 0.6;
    bool cueNameBackgroundEnabled = false;
    QColor cueNameBackgroundColor = Qt::black;
    double cueNameBackgroundOpacity = 0.6;
    bool includeHitZone = true;
    double hitZoneWidth = 0.015;          // a fraction of the width
    QColor hitZoneColor = Qt::white;
    double hitZoneOpacity = 1;
    std::vector<PunchConfig> flutters;    // one entry per flash
    bool includePunches = true;
    bool includeFlutters = true;
    QColor punchColor = Qt::white;
    double punchSize = 0.35;              // radius as a fraction of the picture height
    double punchOpacity = 1;
    std::optional<double> punchFrameRate;
    std::optional<double> punchDurationMS;
    CountInPlan countIn;
    std::optional<ShowOverlaySnapshot> showOverlays; // the show texts over a cue of a show
    double letterboxAspectRatio = 2.39;   // picture width over height
};

// The colour as sRGB; the fallback's when the colour is not valid.
QColor resolvedSRGBColor(const QColor& color, const QColor& fallback);

// The cue renderer of the settings: t counts seconds from the cue's start (negative in its count-in).
Render prepareRenderer(const RendererSettings& settings);

// The texts the cue renderer of the settings draws at t, in the order it draws them: the counter, the
// cue name, then the show texts.
std::vector<OverlayTextLayer> cueTexts(const RendererSettings& settings, double t);

// The settings a stored cue draws with. `projectFrameRate` is the cue's own rate (its flashes last a
// frame of it); `overlays` are the show texts; with `cueLayers` false only the black bars and the
// show texts are drawn (the time between the cues of an act).
RendererSettings cueSettings(const VelmoraProject& project, ParserRef parser, double frameRate, Resolution resolution,
                             double projectFrameRate, std::optional<ShowOverlaySnapshot> overlays, bool cueLayers);
Render prepareCue(const VelmoraProject& project, ParserRef parser, double frameRate, Resolution resolution,
                  double projectFrameRate, std::optional<ShowOverlaySnapshot> overlays, bool cueLayers);

// One act of a show on one continuous timeline.
struct PreparedShowVideo {
    double duration = 0; // the longer of the act's film and its last cue's end (post-roll included)
    double frameRate = 24;
    Resolution resolution;
    Render render;       // t counts seconds from the act's origin
};

// The act renderer of the show's active act: each frame is drawn by the cue presented at its time
// (count-in, music, post-roll), else by the last cue started (or the first) without its own layers.
// Throws ExportError::invalidFrameRate for an act of no length, and an Error of the show exporter's
// domain naming an enabled cue that has no MIDI file in `parsers`.
PreparedShowVideo prepareShow(const ShowProject& show, const std::map<Uuid, ParserRef>& parsers, double frameRate,
                              Resolution resolution);

// The error naming a cue whose MIDI file is unavailable.
Error midiUnavailable(const std::string& cueName);

// The transparent overlay movie of one cue read from its MIDI file: `leadIn` seconds before the cue
// (the count-in when absent), then `totalVideoDuration` seconds of the cue. The first frame shows
// the cue at minus the lead-in, moved by the file's SMPTE sub-frame. The movie is written at
// `output` (nothing may exist there) at the settings' rate and size; no timecode track.
struct AlphaVideoRequest {
    std::filesystem::path midiFile;
    std::filesystem::path output;
    double totalVideoDuration = 0;
    std::optional<double> leadIn;
    OverlayMovieWriter::AlphaCodec codec = OverlayMovieWriter::AlphaCodec::proRes4444;
    RendererSettings overlay; // its parser is read from `midiFile`
};
// Throws the MIDI file's error, ExportError::invalidFrameRate for a lead-in or length that is not
// finite and positive, and whatever the writer throws.
void exportAlphaVideo(const AlphaVideoRequest& request, const OverlayMovieWriter::Progress& progress = {},
                      const OverlayMovieWriter::Cancelled& cancelled = {});

} // namespace VideoExporter
