#pragma once

#include "Click/ClickEvents.h"
#include "Click/ClickPulse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MIDIParser;

// The count-in of a cue: generated beats before time 0 at the opening tempo, meter and pulse, and
// the clicks of count-in bars written into the MIDI file itself (a first bar numbered 0 or less).
class CountInPlan {
public:
    // No count-in: 0 beats of 0.5 s in 4/4.
    CountInPlan() = default;
    static CountInPlan none() { return {}; }

    // The plan of a cue from its MIDI file, default pulse, click events and displayed first bar.
    CountInPlan(std::int64_t beatCount, const MIDIParser& parser, ClickPulse pulse,
                const std::vector<ClickEvent>& events, std::int64_t startingBar);
    // A plan from explicit values, without an authored count-in.
    CountInPlan(std::int64_t beatCount, double bpm, int numerator, int denominator, ClickPulse pulse);

    std::int64_t beatCount() const { return beatCount_; }
    double beatDuration() const { return beatDuration_; }
    std::int64_t beatsPerBar() const { return beatsPerBar_; }
    double quarterNotesPerBeat() const { return quarterNotesPerBeat_; }
    double quarterNotesPerBar() const { return quarterNotesPerBar_; }

    // Times of the clicks inside the authored count-in bars, and where those bars end (the cue's bar 1).
    std::optional<std::vector<double>> authoredPulseTimes;
    std::optional<double> authoredEndTime;

    bool isActive() const { return beatCount_ > 0 && beatDuration_ > 0; }
    double duration() const { return static_cast<double>(beatCount_) * beatDuration_; }
    double startTime() const { return -beatDuration_ * static_cast<double>(beatCount_); }
    double quarterNotes() const { return static_cast<double>(beatCount_) * quarterNotesPerBeat_; }
    std::vector<double> beatTimes() const;

    // The 1-based generated beat at a time, and the beats left counting the current one.
    std::optional<std::int64_t> beatIndex(double at) const;
    std::optional<std::int64_t> beatsRemaining(double at) const;

    // "4 Into" and the like; empty outside the count-in.
    std::string overlayText(double at) const;
    static std::string overlayTextForRemaining(std::int64_t beatsRemaining);
    // Shows the full count from the moment the playhead is before 0 until counting starts.
    std::string overlayTextHoldingThroughLeadIn(double at) const;
    std::optional<std::string> authoredOverlayText(double at) const;

    // Replaces the trailing " Into" by a space and the user's label (or nothing for an empty label).
    static std::string relabel(std::string_view text, std::string_view suffix);

    bool operator==(const CountInPlan&) const = default;

private:
    void setMeter(std::int64_t beatCount, double bpm, int numerator, int denominator, ClickPulse pulse);

    std::int64_t beatCount_ = 0;
    double beatDuration_ = 0.5;
    std::int64_t beatsPerBar_ = 4;
    double quarterNotesPerBeat_ = 1.0;
    double quarterNotesPerBar_ = 4.0;
};

// The count-in bars written into a MIDI file: the file's bars 1 ... 1 - startingBar.
namespace AuthoredCountIn {

std::int64_t beatsPerBar(const MIDIParser& parser, std::int64_t internalBar);
std::int64_t totalBeats(const MIDIParser& parser, std::int64_t startingBar);
std::optional<std::int64_t> beatIndex(const MIDIParser& parser, std::int64_t startingBar, double at);
std::optional<std::int64_t> beatsRemaining(const MIDIParser& parser, std::int64_t startingBar, double at);
std::string overlayText(const MIDIParser& parser, std::int64_t startingBar, double at);

} // namespace AuthoredCountIn
