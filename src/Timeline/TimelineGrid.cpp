/*
 * Turns the stored timeline properties into a flat list of drawing items for one horizontal
 * stretch. applyProperties comes first: it stores the properties, reports whether a redraw is due
 * and rebuilds the beat marks that the bar ruler later reads by index. draw leaves the object
 * unchanged and collects its output in a Context that it hands from step to step. The END and
 * Count-In captions are placed before anything is drawn, because ruler labels that would touch
 * them are left out. Items are appended in painting order: count-in shading, then either the bar
 * ruler or the time grid, then the cue end.
 */
#include "Timeline/TimelineGrid.h"

#include "Click/ClickMap.h"
#include "CueModel/MIDIParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace {

// Labels are wider than their ticks, so a tick just outside the requested stretch can still have
// text reaching into it.
constexpr double dirtyMargin = 60;

bool differs(double a, double b) { return !(a == b); } // a NaN always differs

// The number of points between ticks of a time grid and between its labels, by zoom.
struct TimeSteps {
    // Both steps are in seconds. The label step is a whole multiple of the tick step, so each
    // labelled time falls on a tick.
    double tick;
    double label;
};
// At each lower limit the ticks still stand well apart: 50 × 1 = 50 points, 15 × 5 = 75, 5 × 10 =
// 50 and 1 × 30 = 30. Below 1 point per second nothing bounds the spacing, which is why the result
// goes through fittedSteps.
TimeSteps timeSteps(double pointsPerSecond)
{
    if (pointsPerSecond >= 50)
        return {1, 5};
    if (pointsPerSecond >= 15)
        return {5, 10};
    if (pointsPerSecond >= 5)
        return {10, 30};
    if (pointsPerSecond >= 1)
        return {30, 60};
    return {60, 300};
}

// Steps widened until labels as wide as `labelWidth` stand apart, as bar numbers thin out on
// the bar ruler: a 3-hour cue seen whole keeps readable timecodes. Ticks divide the label step
// and stay a few points apart.
TimeSteps fittedSteps(TimeSteps steps, double pointsPerSecond, double labelWidth)
{
    constexpr double gap = 8;
    constexpr double minimumTickSpacing = 4;
    static constexpr double labels[] = {5, 10, 30, 60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    static constexpr double ticks[] = {1, 5, 10, 30, 60, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    // A zero, negative or NaN zoom gives nothing to fit against, so the steps pass unchanged, as
    // they do when the labels already fit.
    if (!(pointsPerSecond > 0) || steps.label * pointsPerSecond >= labelWidth + gap)
        return steps;
    double label = labels[std::size(labels) - 1];
    // Takes the smallest listed step that fits. With 10800 s in 1000 points (0.093 points per
    // second) and labels 60 wide, 68 points are needed: 600 s gives 56, 900 s gives 83, so the
    // label step becomes 900.
    for (double candidate : labels)
        if (candidate >= steps.label && candidate * pointsPerSecond >= labelWidth + gap) {
            label = candidate;
            break;
        }
    // If no finer step qualifies, ticks stand only where labels do.
    double tick = label;
    // The remainder test keeps labels on ticks: 600 could not serve a label step of 900. In the
    // example above 60 s divides 900 and gives 5.6 points, so it is taken.
    for (double candidate : ticks)
        if (candidate >= steps.tick && candidate < label && std::fmod(label, candidate) == 0
            && candidate * pointsPerSecond >= minimumTickSpacing) {
            tick = candidate;
            break;
        }
    return {tick, label};
}

// A whole tempo prints without decimals and others with one: 120 gives 120, 92.5 gives 92.5, and
// 119.96 gives 120.0.
std::string tempoText(double bpm)
{
    char digits[64];
    std::snprintf(digits, sizeof digits, bpm == std::floor(bpm) ? "%.0f" : "%.1f", bpm);
    return std::string("\u2669=") + digits;
}

} // namespace

// The working state of a single draw call. It holds the measuring function by reference, so it
// must not outlive that call.
struct TimelineGrid::Context {
    double minX;
    double maxX;
    double boundsHeight;
    std::optional<Visible> visible;
    const Measure& measure;
    std::optional<TimelineRect> endLabel;
    std::optional<TimelineRect> countInLabel;
    std::vector<Item> items;

    // These helpers fill Item by position, so a change to the order of its fields must be repeated
    // here.
    void fill(const TimelineRect& rect, Color color) { items.push_back({Item::Kind::fill, rect, 0, 0, color, {}, {}}); }
    void line(double x, Color color, double width)
    {
        items.push_back({Item::Kind::trackLine, {}, x, width, color, {}, {}});
    }
    void text(std::string text, const TimelineRect& box, Font font, Color color)
    {
        items.push_back({Item::Kind::text, box, 0, 0, color, std::move(text), font});
    }
};

std::optional<double> captionOrigin(double width, double regionLower, double regionUpper, double visibleLower,
                                    double visibleUpper)
{
    // A NaN or empty width would slip past or distort the fit test below. With a positive width, a
    // region out of view has negative room and so yields none.
    if (!std::isfinite(width) || width <= 0)
        return std::nullopt;
    const double left = std::max(regionLower, visibleLower) + 5;
    const double room = std::min(regionUpper, visibleUpper) - 5 - left;
    // For width 40, region 0 to 200 and view 50 to 1000, left is 55 and room 140, so the caption
    // starts at 55 + 50 = 105.
    if (width <= room)
        return left + (room - width) / 2;
    return std::nullopt;
}

bool TimelineGrid::applyProperties(Properties next)
{
    // A reference to the stored values, not a copy: every comparison has to be finished before the
    // move below overwrites them.
    const Properties& now = properties_;
    auto sameMapping = [&] {
        if (!now.mapping || !next.mapping)
            return !now.mapping && !next.mapping;
        return now.mapping->signature() == next.mapping->signature();
    };
    auto sameBeats = [&] {
        if (now.beatTimestamps.size() != next.beatTimestamps.size())
            return false;
        return now.beatTimestamps.empty() || !differs(now.beatTimestamps.back(), next.beatTimestamps.back());
    };
    auto sameCueEnd = [&] {
        if (now.cueEndTime.has_value() != next.cueEndTime.has_value())
            return false;
        return !now.cueEndTime || !differs(*now.cueEndTime, *next.cueEndTime);
    };
    // While no mapping is stored, any call counts as a change, even if the new properties equal
    // the old ones.
    const bool changed = !hasProperties_ || !now.mapping || now.barsAndBeats != next.barsAndBeats ||
                         differs(now.timelineWidth, next.timelineWidth) || differs(now.trackTop, next.trackTop) ||
                         differs(now.trackHeight, next.trackHeight) || differs(now.rulerHeight, next.rulerHeight) ||
                         differs(now.totalDuration, next.totalDuration) || !sameCueEnd() ||
                         now.startingBar != next.startingBar || now.parser != next.parser || !sameMapping() ||
                         !(now.countIn == next.countIn) || !sameBeats();
    properties_ = std::move(next);
    hasProperties_ = true;
    // Reads the properties just stored, so it has to follow the move.
    refreshBeatMarks();
    return changed;
}

// Rebuilds the marks only when the key of their inputs changes. Marks hold times rather than x, so
// zooming or a new mapping leaves them valid.
void TimelineGrid::refreshBeatMarks()
{
    const Properties& p = properties_;
    if (!p.parser) {
        if (!beatMarks_.empty()) {
            beatMarks_.clear();
            // The key goes with the marks; otherwise the same parser coming back would match it
            // and leave the list empty.
            beatMarksKey_.clear();
        }
        return;
    }
    std::ostringstream key;
    key << p.beatTimestamps.size() << '|' << (p.beatTimestamps.empty() ? -1 : p.beatTimestamps.front()) << '|'
        << (p.beatTimestamps.empty() ? -1 : p.beatTimestamps.back()) << '|' << p.startingBar << '|'
        << p.cueEndTime.value_or(-1) << '|' << static_cast<const void*>(p.parser.get());
    if (key.str() == beatMarksKey_)
        return;
    beatMarksKey_ = key.str();
    beatMarks_.clear();
    for (double time : p.beatTimestamps) {
        // Relies on ascending times: the first beat at the cue end, or within a microsecond of it,
        // ends the list. The marks are therefore a prefix of the timestamps and share their
        // indices, which drawBarsAndBeats depends on.
        if (p.cueEndTime && !(time < *p.cueEndTime - 0.000001))
            break;
        const BarBeatPosition position = p.parser->position(time);
        // A beat within 0.1 of beat 1 counts as the downbeat, so 1.05 does and 1.2 does not. With
        // startingBar 5, the parser's bar 1 is shown as 5.
        beatMarks_.push_back({time, std::abs(position.beat - 1) <= 0.1, position.bar + p.startingBar - 1});
    }
}

// Gives 0 when there is no mapping or no width, which looks the same as a real position at the
// left edge; drawTimeGrid tests for the mapping itself.
double TimelineGrid::xOf(double time) const
{
    const Properties& p = properties_;
    if (!p.mapping || p.timelineWidth == 0)
        return 0;
    return p.mapping->x(time, p.timelineWidth);
}

// The microsecond of slack accepts a cue end that rounding has put just past the total duration.
bool TimelineGrid::showsCueEnd() const
{
    const Properties& p = properties_;
    return p.cueEndTime && std::isfinite(*p.cueEndTime) && *p.cueEndTime > 0 &&
           *p.cueEndTime <= p.totalDuration + 0.000001 && p.mapping && p.timelineWidth > 0;
}

std::optional<double> TimelineGrid::cueEndX() const
{
    if (!showsCueEnd())
        return std::nullopt;
    return xOf(*properties_.cueEndTime);
}

// Extends the tempo in force at that beat: for a tempo of 120 starting at beat 8 and 4 s, beat 12
// lies at 4 + 4 / 2 = 6 s. Without a tempo the result is 0.
double TimelineGrid::secondsAtBeat(double beat) const
{
    const TempoEvent* tempo = properties_.parser ? properties_.parser->tempoEvent(beat) : nullptr;
    if (!tempo)
        return 0;
    return tempo->timeInSeconds + (beat - tempo->beatTime) / (tempo->bpm / 60);
}

TimelineGrid::Visible TimelineGrid::readableRange(std::optional<Visible> visible) const
{
    const double width = properties_.timelineWidth;
    if (!visible)
        return {0, std::max(width, 0.0)};
    const double lower = std::min(std::max(visible->minX + TimelineGeometry::headerWidth, 0.0), width);
    // Never below lower, so a view no wider than the header column gives an empty range instead of
    // an inverted one.
    const double upper = std::max(lower, std::min(visible->maxX, width));
    return {lower, upper};
}

std::optional<TimelineRect> TimelineGrid::endLabelRect(std::optional<Visible> visible, const Measure& measure) const
{
    const auto endX = cueEndX();
    if (!endX)
        return std::nullopt;
    const double x = std::min(std::max(*endX, 0.0), properties_.timelineWidth);
    const Visible readable = readableRange(visible);
    if (x < readable.minX || x > readable.maxX)
        return std::nullopt;
    const TextSize size = measure(Font::ruler, endLabel);
    // The caption stands right of the line unless it would come within 4 points of the readable
    // edge, then it flips to the left. With x 980, width 30 and edge 1000, 1015 exceeds 996, so it
    // starts at 945.
    const double left = x + 5 + size.width <= readable.maxX - 4 ? x + 5 : x - 5 - size.width;
    // Only a flipped caption can fail here, since one on the right starts 5 points past a line
    // that is already in the readable range.
    if (left < readable.minX + 2)
        return std::nullopt;
    // The same height as the bar numbers, which is why they are tested against this box.
    return TimelineRect{left, properties_.rulerHeight - 22, size.width, size.height};
}

std::optional<TimelineRect> TimelineGrid::countInLabelRect(std::optional<Visible> visible,
                                                           const Measure& measure) const
{
    const Properties& p = properties_;
    if (!p.countIn.isActive() || !p.mapping)
        return std::nullopt;
    const double regionUpper = std::max(p.mapping->preRollEndFraction() * p.timelineWidth, 0.0);
    const Visible readable = readableRange(visible);
    const TextSize size = measure(Font::countIn, countInLabel);
    const auto left = captionOrigin(size.width, 0, regionUpper, readable.minX, readable.maxX);
    if (!left)
        return std::nullopt;
    // Shares its top with the timecode labels, so drawTimeGrid has to keep them clear of it.
    return TimelineRect{*left, 2, size.width, size.height};
}

std::vector<TimelineGrid::Item> TimelineGrid::draw(double minX, double maxX, double boundsHeight,
                                                   std::optional<Visible> visible, const Measure& measure) const
{
    Context context{minX - dirtyMargin, maxX + dirtyMargin, boundsHeight, visible, measure, {}, {}, {}};
    context.endLabel = endLabelRect(visible, measure);
    context.countInLabel = countInLabelRect(visible, measure);
    drawCountInRegion(context);
    // Bar display without a parser or without beats falls back to the time grid.
    if (properties_.barsAndBeats && properties_.parser && !properties_.beatTimestamps.empty())
        drawBarsAndBeats(context);
    else
        drawTimeGrid(context);
    drawCueEnd(context);
    // A member of a local is not moved on return by itself; without the move the whole list would
    // be copied.
    return std::move(context.items);
}

void TimelineGrid::drawCountInRegion(Context& context) const
{
    const Properties& p = properties_;
    if (!p.countIn.isActive() || !p.mapping)
        return;
    const double regionWidth = p.mapping->preRollEndFraction() * p.timelineWidth;
    if (!(regionWidth > 0.5))
        return;
    context.fill({0, 0, regionWidth, context.boundsHeight}, Color::grey(0, 0.22));
    for (const ClickBeat& beat : ClickMap::countInBeats(p.countIn)) {
        const double x = std::round(xOf(beat.time));
        // One point of slack at each end allows for the rounding above.
        if (x < -1 || x > regionWidth + 1)
            continue;
        const double width = beat.isDownbeat ? 2 : 1;
        context.fill({x, p.rulerHeight, width, context.boundsHeight - p.rulerHeight},
                     Color::grey(1, beat.isDownbeat ? 0.42 : 0.2));
    }
    // Two points wide and centred on the region's end, painted over any beat line that falls
    // there.
    context.fill({std::round(regionWidth) - 1, 0, 2, context.boundsHeight}, Color::grey(1, 0.55));
    if (context.countInLabel)
        context.text(countInLabel, *context.countInLabel, Font::countIn, Color::grey(0.92, 0.75));
}

void TimelineGrid::drawBarsAndBeats(Context& context) const
{
    const Properties& p = properties_;
    if (!(p.totalDuration > 0))
        return;
    const MIDIParser& parser = *p.parser;

    // How densely bar lines and numbers are drawn, from the average bar width.
    double totalQN = 1;
    // Quarter notes up to the end of the timeline: a tempo of 120 from beat 8 at 4 s and a
    // duration of 10 s give 8 + 2 × 6 = 20. Their average length, here 0.5 s, becomes the search
    // pad below.
    if (const TempoEvent* tempo = parser.tempoEventAtTime(p.totalDuration))
        totalQN = std::max(1.0, tempo->beatTime + tempo->bpm / 60 * (p.totalDuration - tempo->timeInSeconds));
    const int bars = parser.position(p.totalDuration).bar;
    const double barWidth = p.timelineWidth / std::max(bars - 1, 1);
    int lineStride = 1;
    // Bars 3 points wide get a line every 10 bars (30 points), bars 5 points wide one every 3 (15
    // points), and from 12 points on each bar has its line.
    if (barWidth < 4)
        lineStride = std::max(1, int(std::ceil(30 / barWidth)));
    else if (barWidth < 12)
        lineStride = std::max(1, int(std::ceil(12 / barWidth)));
    // Numbers are considered only on bars that kept their line, so both strides must divide the
    // bar: at 5 points per bar the strides are 3 and 8, and numbers appear on multiples of 24.
    const int numberStride = barWidth >= 36 ? 1 : std::max(1, int(std::ceil(36 / barWidth)));

    // The beats in view, found by bisection and walked two beats past each edge.
    const double pad = p.totalDuration / std::max(totalQN, 1.0);
    const double from = p.mapping->timeForX(std::max(context.minX, 0.0), p.timelineWidth) - pad;
    const double to = p.mapping->timeForX(std::min(context.maxX, p.timelineWidth), p.timelineWidth) + pad;
    const auto& times = p.beatTimestamps;
    const std::size_t lo = std::size_t(std::lower_bound(times.begin(), times.end(), from) - times.begin());
    std::size_t hi = lo;
    while (hi < times.size() && times[hi] <= to + 0.001)
        ++hi;
    // Starting early gives the first beat in view a real predecessor to measure its spacing from.
    const std::size_t first = lo >= 2 ? lo - 2 : 0;
    // The marks stop at the cue end and can be fewer than the timestamps, so both sizes bound the
    // index.
    const std::size_t last = std::min({hi + 2, times.size(), beatMarks_.size()});

    const auto endX = cueEndX();
    const double endLimit = endX ? (*endX < 0 ? 0 : std::min(*endX, p.timelineWidth)) : 0;
    double previousX = -1000;
    for (std::size_t i = first; i < last; ++i) {
        const BeatMark& mark = beatMarks_[i];
        const double x = xOf(mark.time);
        const double spacing = x - previousX;
        // Updated before any skip, so spacing is the distance to the neighbouring beat whether or
        // not that one was drawn.
        previousX = x;
        if (!mark.isDownbeat) {
            if (spacing < 4)
                continue;
            context.fill({x - 0.5, p.rulerHeight - 5, 1, 5}, Color::grey(0.24));
            // Beat lines fade in with zoom: 10 points of spacing give an opacity of 0.5, and 16 or
            // more give 1.
            context.line(x, Color::grey(0.18, spacing >= 16 ? 1 : (spacing - 4) / 12), 0.5);
            continue;
        }
        // Thinning goes by the displayed number rather than the loop index, so the same bars keep
        // their lines while scrolling.
        if (mark.displayBar % lineStride != 0)
            continue;
        context.fill({x - 0.5, p.rulerHeight - 11, 1, 11}, Color::grey(0.46));
        context.line(x, Color::grey(0.26), 1);
        if (mark.displayBar % numberStride != 0)
            continue;
        const std::string number = std::to_string(mark.displayBar);
        const TimelineRect box{x + 5, p.rulerHeight - 22, context.measure(Font::ruler, number).width, 16};
        if (endX && box.maxX() > endLimit - 4)
            continue;
        if (context.endLabel && box.intersects(context.endLabel->insetBy(-4, -2)))
            continue;
        context.text(number, box, Font::ruler, Color::grey(0.94));
    }

    // Infinity lets the comparisons below hold for every change when there is no cue end.
    const double cueEnd = p.cueEndTime.value_or(std::numeric_limits<double>::infinity());
    // Meter changes after the opening meter, on the band y 3 ... 15.
    const auto& meters = parser.timeSignatures();
    double lastConsideredX = -200;
    double lastMeterRight = -200;
    for (std::size_t i = 1; i < meters.size(); ++i) {
        const double time = secondsAtBeat(meters[i].beatTime);
        if (time >= cueEnd - 0.000001)
            continue;
        const double x = xOf(time);
        if (x < context.minX - 60 || x > context.maxX + 60 || x - lastConsideredX < 4)
            continue;
        // Set before the overlap test, so a change whose label is dropped still counts when the
        // next one's distance is checked.
        lastConsideredX = x;
        // Line and label are dropped together. A label 20 wide at x 100 ends at 124, so the next
        // change is shown from x 133 on.
        if (x + 3 < lastMeterRight + 12)
            continue;
        const std::string text = std::to_string(meters[i].numerator) + "/" + std::to_string(meters[i].denominator);
        const TextSize size = context.measure(Font::annotation, text);
        context.text(text, {x + 4, 3, size.width, size.height}, Font::annotation, Color::rgb(0.64, 0.74, 0.86, 0.92));
        lastMeterRight = x + 4 + size.width;
        context.fill({x - 0.5, 3, 1, 12}, Color::rgb(0.55, 0.66, 0.80, 0.55));
    }

    // Tempo changes after the opening tempo, on the band y 17 ... 29; the inner steps of a ramp
    // stay unlabelled.
    const auto& tempos = parser.tempoEvents();
    double lastTempoRight = -200;
    for (std::size_t i = 1; i < tempos.size(); ++i) {
        if (i + 1 < tempos.size()) {
            const double into = tempos[i].bpm - tempos[i - 1].bpm;
            const double out = tempos[i + 1].bpm - tempos[i].bpm;
            // For tempos 100, 110, 120 two beats apart the 110 is skipped, while 120 is labelled
            // because the rise stops there. A step more than 4 beats from a neighbour is labelled
            // in any case.
            const bool ramp = (into > 0 && out > 0) || (into < 0 && out < 0);
            if (ramp && tempos[i].beatTime - tempos[i - 1].beatTime <= 4 &&
                tempos[i + 1].beatTime - tempos[i].beatTime <= 4)
                continue;
        }
        // A stored time of zero or less is replaced by one worked out from the beat.
        const double time = tempos[i].timeInSeconds > 0 ? tempos[i].timeInSeconds : secondsAtBeat(tempos[i].beatTime);
        if (time >= cueEnd - 0.000001)
            continue;
        const double x = xOf(time);
        if (x < context.minX - 100 || x > context.maxX + 100)
            continue;
        if (x + 3 < lastTempoRight + 6)
            continue;
        const std::string text = tempoText(tempos[i].bpm);
        const TextSize size = context.measure(Font::annotation, text);
        context.text(text, {x + 4, 17, size.width, size.height}, Font::annotation,
                     Color::rgb(0.86, 0.78, 0.62, 0.92));
        lastTempoRight = x + 4 + size.width;
        context.fill({x - 0.5, 17, 1, 12}, Color::rgb(0.78, 0.70, 0.55, 0.55));
    }
}

void TimelineGrid::drawTimeGrid(Context& context) const
{
    const Properties& p = properties_;
    // At least one second, so the divisions below cannot be by zero.
    const double total = std::max(p.totalDuration, 1.0);
    // Leaves room for a tick at or just past the end: a total of 90.5 s gives 92, and ticks stay
    // below that.
    const double limit = std::ceil(total) + 1;
    double widest = 0;
    // The texts at both ends stand in for all labels when the spacing is chosen. Without a
    // provider the width stays 0.
    if (p.smpteStringProvider)
        for (double t : {0.0, limit})
            widest = std::max(widest, context.measure(Font::ruler, p.smpteStringProvider(t)).width);
    const TimeSteps steps = fittedSteps(timeSteps(p.timelineWidth / total), p.timelineWidth / total, widest);
    // Whole steps from time 0, starting at the first one in view.
    double startStep = 0;
    if (p.mapping && p.timelineWidth > 0) {
        const double firstTime = p.mapping->timeForX(context.minX, p.timelineWidth);
        // Rounds down to a whole step: a first time of 47 s with 10 s ticks starts at 40 s, which
        // the left-edge test then skips.
        if (std::isfinite(firstTime) && firstTime > 0)
            startStep = std::floor(firstTime / steps.tick);
    }
    for (double n = startStep;; ++n) {
        // Multiplied rather than summed, so times stay exact multiples and the remainder test for
        // labels can compare with 0.
        const double t = n * steps.tick;
        if (!(t < limit))
            break;
        const double x = p.mapping ? xOf(t) : t / total * p.timelineWidth;
        // Stopping here counts on x growing with time.
        if (x > context.maxX)
            break;
        if (x < context.minX)
            continue;
        const bool major = std::fmod(t, steps.label) == 0;
        if (major) {
            context.fill({x - 0.75, p.rulerHeight - 14, 1.5, 14}, Color::grey(0.48));
            context.line(x, Color::grey(0.2), 1);
        } else {
            context.fill({x - 0.375, p.rulerHeight - 6, 0.75, 6}, Color::grey(0.26));
            context.line(x, Color::grey(0.14, 0.5), 0.5);
        }
        if (!major || !p.smpteStringProvider)
            continue;
        // Centred on its tick, but pushed inside the timeline at either end.
        const auto labelBox = [&](double time, const std::string& text) {
            const TextSize size = context.measure(Font::ruler, text);
            const double centre = p.mapping ? xOf(time) : time / total * p.timelineWidth;
            // A label 60 wide at time 0 would start at -30 and is moved to 0. The returned flag
            // records such a move.
            const double left =
                std::min(std::max(centre - size.width / 2, 0.0), std::max(p.timelineWidth - size.width, 0.0));
            return std::pair{TimelineRect{left, 2, size.width, size.height}, left != centre - size.width / 2};
        };
        const std::string text = p.smpteStringProvider(t);
        const auto [box, pushed] = labelBox(t, text);
        // A label that an end pushed inward keeps its place; a neighbour it would touch gives way.
        bool crowded = false;
        for (double neighbour : {t - steps.label, t + steps.label}) {
            // A pushed label never yields to its neighbours, and times outside the grid have no
            // label to avoid.
            if (pushed || neighbour < 0 || !(neighbour < limit))
                continue;
            const auto [other, otherPushed] = labelBox(neighbour, p.smpteStringProvider(neighbour));
            // If the first label was pushed to 0 ... 60, one centred at 75 spans 45 ... 105 and is
            // dropped.
            crowded = crowded || (otherPushed && box.intersects(other.insetBy(-4, 0)));
        }
        const bool collides = crowded || (context.endLabel && box.intersects(context.endLabel->insetBy(-4, -2))) ||
                              (context.countInLabel && box.intersects(context.countInLabel->insetBy(-4, -2)));
        // Only the text is left out; the tick and grid line are already in the list.
        if (!collides)
            context.text(text, box, Font::ruler, Color::token(Color::Kind::textSecondary));
    }
}

void TimelineGrid::drawCueEnd(Context& context) const
{
    const auto endX = cueEndX();
    if (!endX)
        return;
    const Properties& p = properties_;
    // Half a point left, so the one-point mark is centred on the cue end; an end outside the
    // timeline is pinned to its nearer edge.
    const double m = *endX < 0 ? -0.5 : std::min(*endX, p.timelineWidth) - 0.5;
    // Keeps the whole mark inside: with a width of 1000 and the cue end at 1000, 999.5 becomes
    // 999.
    const double tickX = std::min(m, p.timelineWidth - 1);
    context.fill({tickX, p.rulerHeight - 8, 1, 8}, Color::token(Color::Kind::destructive));
    // The mark stays even when the caption found no room.
    if (context.endLabel)
        context.text(endLabel, *context.endLabel, Font::ruler, Color::token(Color::Kind::destructive));
}
