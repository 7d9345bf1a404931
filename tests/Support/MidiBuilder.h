#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// Writes Standard MIDI Files for test fixtures.
//
//   MidiBuilder midi;                     // format 1, 480 ticks per quarter note, track 0 selected
//   midi.tempo(120).timeSignature(3, 4);  // conductor events into track 0
//   midi.track(1).note(60, 0, 1.5);       // middle C at beat 0 for 1.5 quarter notes, channel 0
//   midi.marker("Hit", 8);                // a marker at beat 8 in track 1
//   midi.write(dir.file("cue.mid"));
//
// Positions (`beat`) are quarter notes from the start of the file, rounded to the nearest tick; `atTick`
// variants take ticks. Events are added to the selected track and sorted by position when the file is
// written (at one position, note-offs first, then the order they were added). Each track ends with an
// end-of-track event at its last event unless endOfTrack() moved it or omitEndOfTrack() removed it.
class MidiBuilder {
public:
    explicit MidiBuilder(int format = 1, int ticksPerQuarterNote = 480);

    // The raw header words: any format number, any division word (negative: SMPTE frames).
    MidiBuilder& format(int format);
    MidiBuilder& division(std::int16_t divisionWord);
    // The track count written in the header; by default the number of tracks made.
    MidiBuilder& declaredTrackCount(int count);
    // Selects the track later events go to, making the tracks up to it.
    MidiBuilder& track(int index);

    MidiBuilder& tempo(double bpm, double beat = 0);
    MidiBuilder& tempoMicroseconds(std::uint32_t microsecondsPerQuarterNote, double beat = 0);
    // numerator / denominator (a power of two), written as the four standard bytes.
    MidiBuilder& timeSignature(int numerator, int denominator, double beat = 0);
    // The meta event 0x58 with exactly these data bytes (any count).
    MidiBuilder& timeSignatureBytes(const std::vector<std::uint8_t>& data, double beat = 0);
    // The meta event 0x54 with exactly these data bytes: hr (rate code in bits 5-6), mn, se, fr, ff.
    MidiBuilder& smpteOffset(const std::vector<std::uint8_t>& data, double beat = 0);
    // Text (0x01) and marker (0x06) events; the text is written byte for byte (invalid UTF-8 too).
    MidiBuilder& text(const std::string& bytes, double beat = 0);
    MidiBuilder& marker(const std::string& bytes, double beat = 0);
    MidiBuilder& meta(std::uint8_t type, const std::string& data, double beat = 0);

    // A note-on at `beat` and its note-off `duration` quarter notes later; channel 0 to 15.
    MidiBuilder& note(int pitch, double beat, double duration, int channel = 0, int velocity = 100);
    MidiBuilder& noteOn(int pitch, double beat, int channel = 0, int velocity = 100);
    // A note-off (0x80), or a note-on with velocity 0 when `asZeroVelocityNoteOn`.
    MidiBuilder& noteOff(int pitch, double beat, int channel = 0, bool asZeroVelocityNoteOn = false);
    MidiBuilder& controlChange(int controller, int value, double beat = 0, int channel = 0);
    MidiBuilder& programChange(int program, double beat = 0, int channel = 0);
    MidiBuilder& channelPressure(int pressure, double beat = 0, int channel = 0);
    // A system exclusive event (0xF0, or the 0xF7 escape) with these bytes after the length.
    MidiBuilder& sysex(const std::string& data, double beat = 0, bool escape = false);
    // Any event: the bytes written after the delta time, as they stand.
    MidiBuilder& rawEventAtTick(std::uint32_t tick, const std::string& bytes);

    MidiBuilder& endOfTrack(double beat);
    MidiBuilder& omitEndOfTrack();
    // Channel messages after the first of a run with one status byte leave it out.
    MidiBuilder& runningStatus(bool enabled = true);

    std::uint32_t tickOf(double beat) const;
    std::string bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    struct Entry {
        std::uint32_t tick;
        int order;           // note-offs 0, everything else 1, at one tick
        std::size_t serial;  // insertion order
        std::string bytes;   // the event without its delta time
    };
    struct Track {
        std::vector<Entry> entries;
        std::optional<std::uint32_t> endTick;
        bool writeEnd = true;
    };
    MidiBuilder& add(std::uint32_t tick, std::string bytes, int order = 1);
    Track& current() { return tracks_[std::size_t(current_)]; }

    int format_;
    std::int16_t division_;
    std::optional<int> declaredTrackCount_;
    std::vector<Track> tracks_;
    int current_ = 0;
    std::size_t serial_ = 0;
    bool runningStatus_ = false;
};

// The plain cue most fixtures need: tempo, meter and (when given) the SMPTE offset bytes (hr, mn,
// se, fr, ff) in track 0, and middle C lasting `quarterNotes` in track 1.
struct PlainCue {
    double quarterNotes = 16;
    double bpm = 120;
    int numerator = 4;
    int denominator = 4;
    std::vector<std::uint8_t> smpte{};
};
MidiBuilder plainCueMidi(const PlainCue& cue = {});

} // namespace velmora::test
