#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Why bytes were refused as a Standard MIDI File. `reason` tells the case; what() says it in words.
class MidiFileError : public std::runtime_error {
public:
    enum class Reason : int {
        empty = 1,
        notMidi,
        truncated,
        unsupportedFormat,
        badDivision,
        noTracks,
        badEvent,
    };
    MidiFileError(Reason reason, const std::string& detail) : std::runtime_error(detail), reason(reason) {}
    Reason reason;
};

// A Standard MIDI File read into the picture the MIDI analysis works on:
// - one tempo track holding the tempo changes (as BPM) and the conductor meta events;
// - ordinary tracks holding every other event, each file track split into a track of its non-channel
//   events and one track per MIDI channel;
// - note-on/note-off pairs joined into notes with durations;
// - every position in quarter notes from the start of the file.
// Which events form the tempo track: tempo (0x51), time signature (0x58) and SMPTE offset (0x54) from
// any track, and in a format 1 file every meta event of the first track (its conductor track) but its
// text (0x01) and marker (0x06) events, which stay in that file track's ordinary track.
// End-of-track events end a track and are not events of their own; sysex events are kept without data.
// Files timed in SMPTE frames are read as 120 BPM (two quarter notes a second) and their tempo events
// are dropped, so positions turn back into the file's own seconds.
// Every allocation is bounded by the size of the input.
class MidiFile {
public:
    struct Event {
        enum class Kind : std::uint8_t {
            tempo,   // bpm
            meta,    // metaType and data
            note,    // channel, note, velocity, releaseVelocity, duration
            channel, // any other channel message: status, data1, data2
            sysex,   // a system exclusive message (its bytes are not kept)
        };
        double time = 0;  // quarter notes
        double value = 0; // notes: the duration; tempo: the BPM (one field keeps events small)
        std::uint32_t dataOffset = 0; // meta: its data in the file's data pool
        std::uint32_t dataLength = 0;
        Kind kind = Kind::meta;
        std::uint8_t status = 0;   // channel and note: the status byte; meta: the meta type
        std::uint8_t data1 = 0;    // note: the note number
        std::uint8_t data2 = 0;    // note: the note-on velocity
        std::uint8_t data3 = 0;    // note: the note-off (release) velocity

        double duration() const { return value; } // quarter notes from note-on to note-off
        double bpm() const { return value; }      // quarter notes per minute
        std::uint8_t metaType() const { return status; }
        std::uint8_t channel() const { return status & 0x0F; }
        std::uint8_t note() const { return data1; }
        std::uint8_t velocity() const { return data2; }
        std::uint8_t releaseVelocity() const { return data3; }
    };

    struct Track {
        std::vector<Event> events;        // ascending time, file order within a time
        int fileTrack = 0;                // the file's track chunk it came from (0-based)
        std::optional<int> channel;       // the MIDI channel of a channel track (which holds only note and
                                          // channel events)
    };

    // What a reading keeps. `withoutChannelEvents` checks and times the note and channel events exactly as
    // `everything` does (the same refusals, the same lastEventEnd) but keeps none of them, so tracks() holds only
    // the tracks of non-channel events: all the MIDI analysis reads, without a store for every note.
    enum class Keep { everything, withoutChannelEvents };

    // Reads the bytes; throws MidiFileError for anything that is not a well-formed Standard MIDI File.
    static MidiFile parse(std::string_view bytes, Keep keep = Keep::everything);

    // A text (0x01) or marker (0x06) event of an ordinary track: its time in quarter notes and its data, a view
    // into the bytes read.
    using TextSink = std::function<void(double time, std::string_view data)>;
    // Reads what the MIDI analysis needs and keeps no ordinary track: the same refusals, tempoTrack() and
    // lastEventEnd() as parse(), and each text and marker event of the ordinary tracks handed to `texts` as it is
    // met (file track order, then event order) in place of being kept, so a file of millions of them costs no
    // store of its own. tracks() stays empty.
    static MidiFile parseConductor(std::string_view bytes, const TextSink& texts);

    int format() const { return format_; }
    // The header's division word: ticks per quarter note, or negative frames and ticks per frame.
    std::int16_t division() const { return division_; }
    const Track& tempoTrack() const { return tempoTrack_; }
    const std::vector<Track>& tracks() const { return tracks_; }
    // The latest end among the events of tracks(): a note's time plus its duration, any other event's time; 0
    // without events.
    double lastEventEnd() const { return lastEventEnd_; }
    // The data bytes of a meta event.
    std::string_view data(const Event& event) const
    {
        return std::string_view(dataPool_).substr(event.dataOffset, event.dataLength);
    }

private:
    class Reader;
    static MidiFile read(std::string_view bytes, Keep keep, const TextSink* texts);
    int format_ = 0;
    std::int16_t division_ = 0;
    Track tempoTrack_;
    std::vector<Track> tracks_;
    double lastEventEnd_ = 0;
    std::string dataPool_;
};
