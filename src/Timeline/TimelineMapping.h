#pragma once

#include <array>
#include <memory>
#include <optional>

class CountInPlan;
class MIDIParser;

// The one rule between a cue time (seconds, negative inside the count-in) and a horizontal
// position on the cue timeline: linear in seconds, or linear in quarter notes through the tempo
// map with everything before 0 as a pre-roll at the count-in's rate. Nothing clamps a time.
class TimelineMapping {
public:
    TimelineMapping(const CountInPlan& countIn, std::optional<double> timelineStart, double totalDuration,
                    bool usesBarsAndBeats, std::shared_ptr<const MIDIParser> parser);

    double startTime = 0;
    double endTime = 0.001;
    bool usesBarsAndBeats = false;
    double preRollQuarterNotes = 0;
    double cueQuarterNotes = 0;
    double preRollQuarterNotesPerSecond = 0;
    std::shared_ptr<const MIDIParser> parser;

    double x(double time, double width) const;
    double timeForX(double x, double width) const;
    double fraction(double time) const;
    double timeForFraction(double fraction) const;
    // The time limited to startTime ... endTime; an undefined time gives startTime.
    double clamp(double time) const;
    // The share of the width before the cue start (count-in and earlier events).
    double preRollEndFraction() const;
    // The geometry for change detection: start, end, bars-and-beats, pre-roll and cue quarter notes.
    std::array<double, 5> signature() const;

private:
    // Where a time lies, as a part of the whole extent: fraction = numerator / extent.
    double positionOf(double time) const;
    double extent() const;
    double quarterPosition(double time) const;
    double timeAtQuarterPosition(double position) const;
};
