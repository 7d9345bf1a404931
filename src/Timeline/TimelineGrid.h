#pragma once

#include "Click/CountIn.h"
#include "Timeline/TimelineGeometry.h"
#include "Timeline/TimelineMapping.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MIDIParser;

// What lies behind the events of the cue timeline, worked out for the part being drawn: the
// ruler's ticks and labels (bars, meters and tempos, or timecode), the grid lines through the
// track, the shaded count-in with its beats and caption, and the cue end with "END". Pure: it
// returns drawing items that the grid view paints, so tests read where each item must appear.
// x is timeline x (0 at the start of the mapped span); y grows downwards from the ruler's top.
class TimelineGrid {
public:
    struct Properties {
        bool barsAndBeats = true;
        std::vector<double> beatTimestamps; // ascending; empty in timecode display
        double timelineWidth = 0;
        double trackTop = 0;
        double trackHeight = 0;
        double rulerHeight = 0;
        double totalDuration = 0;
        std::optional<double> cueEndTime;
        int startingBar = 1;
        std::shared_ptr<const MIDIParser> parser;
        std::function<std::string(double)> smpteStringProvider; // labels of the timecode grid
        std::optional<TimelineMapping> mapping;
        CountInPlan countIn;
    };

    struct BeatMark {
        double time = 0;
        bool isDownbeat = false;
        int displayBar = 0;
    };

    // A colour as the painter makes it: a grey or an RGB colour, or a design token.
    struct Color {
        enum class Kind { grey, rgb, destructive, textSecondary };
        Kind kind = Kind::grey;
        double red = 0, green = 0, blue = 0; // a grey uses red
        double opacity = 1;
        static Color grey(double white, double opacity = 1) { return {Kind::grey, white, white, white, opacity}; }
        static Color rgb(double r, double g, double b, double opacity) { return {Kind::rgb, r, g, b, opacity}; }
        static Color token(Kind kind) { return {kind, 0, 0, 0, 1}; }
        bool operator==(const Color&) const = default;
    };
    enum class Font { ruler, annotation, countIn };
    struct TextSize {
        double width = 0;
        double height = 0;
    };
    using Measure = std::function<TextSize(Font, const std::string&)>;

    // One drawing step, in order: a filled rectangle, a grid line through the track at x (stroked
    // in two segments around the lane gap, fainter below the track), or a text with its top-left origin.
    struct Item {
        enum class Kind { fill, trackLine, text };
        Kind kind = Kind::fill;
        TimelineRect rect; // fill; a text's box
        double x = 0;      // track line
        double lineWidth = 0;
        Color color;
        std::string text;
        Font font = Font::ruler;
    };

    // The part of the timeline in view, in timeline x; without one the whole width is readable.
    struct Visible {
        double minX = 0;
        double maxX = 0;
    };

    // Takes new properties; true when anything that changes the drawing differs (the beat times
    // only by count and last value, the mapping by its signature; the label provider never).
    bool applyProperties(Properties properties);
    const Properties& properties() const { return properties_; }
    const std::vector<BeatMark>& beatMarks() const { return beatMarks_; }

    // The items for the dirty stretch minX ... maxX (widened by 60 points each side) of a view
    // `boundsHeight` high.
    std::vector<Item> draw(double minX, double maxX, double boundsHeight, std::optional<Visible> visible,
                           const Measure& measure) const;

    // The readable stretch of timeline x: what is in view right of the header column.
    Visible readableRange(std::optional<Visible> visible) const;
    std::optional<TimelineRect> endLabelRect(std::optional<Visible> visible, const Measure& measure) const;
    std::optional<TimelineRect> countInLabelRect(std::optional<Visible> visible, const Measure& measure) const;

    static constexpr const char* endLabel = "END";
    static constexpr const char* countInLabel = "Count-In";

private:
    struct Context;
    void refreshBeatMarks();
    double xOf(double time) const;
    bool showsCueEnd() const;
    std::optional<double> cueEndX() const;
    double secondsAtBeat(double beat) const;
    void drawCountInRegion(Context& context) const;
    void drawBarsAndBeats(Context& context) const;
    void drawTimeGrid(Context& context) const;
    void drawCueEnd(Context& context) const;

    Properties properties_;
    bool hasProperties_ = false;
    std::vector<BeatMark> beatMarks_;
    std::string beatMarksKey_;
};

// Where a caption of `width` starts so that it sits centred in the visible part of a region,
// 5 points clear of each end; none when it does not fit.
std::optional<double> captionOrigin(double width, double regionLower, double regionUpper, double visibleLower,
                                    double visibleUpper);
