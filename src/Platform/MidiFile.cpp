#include "Platform/MidiFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace {

using Event = MidiFile::Event;

std::uint32_t bigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint16_t bigEndian16(const unsigned char* p) { return std::uint16_t(p[0] << 8 | p[1]); }

[[noreturn]] void refuse(MidiFileError::Reason reason, const std::string& detail)
{
    throw MidiFileError(reason, detail);
}

// The same for a fixed text, made into a string only when thrown, so the reading loop stays small.
[[noreturn, gnu::cold, gnu::noinline]] void refuse(MidiFileError::Reason reason, const char* detail)
{
    throw MidiFileError(reason, detail);
}

constexpr std::uint8_t metaText = 0x01;
constexpr std::uint8_t metaMarker = 0x06;
constexpr std::uint8_t metaTempo = 0x51;
constexpr std::uint8_t metaSMPTEOffset = 0x54;
constexpr std::uint8_t metaTimeSignature = 0x58;
constexpr std::uint8_t metaEndOfTrack = 0x2F;

} // namespace

// Reads the track chunks one by one into the file's tracks; its scratch state is reused across tracks so
// the work per track stays proportional to the track's bytes.
class MidiFile::Reader {
public:
    Reader(MidiFile& file, double quarterNotesPerTick, bool smpteTiming, Keep keep, const TextSink* texts)
        : file_(file), quarterNotesPerTick_(quarterNotesPerTick), smpteTiming_(smpteTiming),
          keepChannelEvents_(keep == Keep::everything && !texts), texts_(texts)
    {
    }

    void readTrack(const unsigned char* p, const unsigned char* end, int fileTrack);

private:
    static constexpr std::size_t keyCount = 16 * 128;
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    // A sounding note: its start, its event (when channel events are kept) and the pool slot of the next younger
    // sounding note of its key.
    struct OpenNote {
        double start = 0;
        std::uint32_t event = 0;
        std::uint32_t next = none;
    };
    // The sounding notes of one (channel, note): the oldest sits here, the younger ones (struck again before the
    // release) wait in the pool, oldest first. A released pool slot goes on the free list for the next one, so
    // the pool stays as small as the notes struck over themselves at once.
    struct KeyNotes {
        OpenNote oldest;
        std::uint32_t youngest = none; // the last waiting note's slot
        bool sounding = false;
        bool listed = false;           // in usedKeys_
    };

    std::uint32_t readNumber(const unsigned char*& p, const unsigned char* end) const;
    void addMeta(std::uint8_t type, const unsigned char* data, std::uint32_t length, double time, int fileTrack);
    template <bool keep>
    void readEvents(const unsigned char* p, const unsigned char* end, int fileTrack);
    template <bool keep>
    void noteOn(std::uint16_t key, double time);
    template <bool keep>
    void noteOff(std::uint16_t key, double time, std::uint8_t releaseVelocity, double& lastEnd);
    void closeOpenNotes(double trackEnd, double& lastEnd);
    void addOther(const Event& event);
    void splitTrack(int fileTrack);

    MidiFile& file_;
    double quarterNotesPerTick_;
    bool smpteTiming_;
    bool keepChannelEvents_;
    const TextSink* texts_; // when set, the ordinary tracks' events are not kept and their texts go here
    // The current file track's channel events in file order, reserved from the chunk length so it never grows
    // while a track is read. A track of one channel takes the list as it is; the channels of a track of several
    // get lists of their exact sizes.
    std::vector<Event> events_;
    std::array<std::uint32_t, 16> counts_{};             // channel events per channel
    std::vector<Event> other_;                           // the current file track's non-channel events
    double lastEnd_ = 0;                                 // the latest end of an event read so far
    std::array<KeyNotes, keyCount> keys_{};
    std::vector<OpenNote> openNotes_;                    // the pool of waiting notes
    std::uint32_t freeSlot_ = none;
    std::vector<std::uint16_t> usedKeys_;                // the keys that sounded in this track, each once
};

inline std::uint32_t MidiFile::Reader::readNumber(const unsigned char*& p, const unsigned char* end) const
{
    if (p < end && !(*p & 0x80)) // most delta times fit one byte
        return *p++;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end)
            refuse(MidiFileError::Reason::truncated, "a track ends in the middle of an event");
        const unsigned char byte = *p++;
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    refuse(MidiFileError::Reason::badEvent, "a track holds a number longer than four bytes");
}

void MidiFile::Reader::addMeta(std::uint8_t type, const unsigned char* data, std::uint32_t length, double time,
                               int fileTrack)
{
    const bool conductor = type == metaTempo || type == metaTimeSignature || type == metaSMPTEOffset;
    // In a format 1 file the first track is the conductor track: its meta events are the tempo track's,
    // except its texts and markers, which are the named hits sequencers keep there.
    const bool named = type == metaText || type == metaMarker;
    const bool toTempoTrack = conductor || (file_.format_ == 1 && fileTrack == 0 && !named);

    Event event;
    event.time = time;
    if (type == metaTempo && length == 3) {
        if (smpteTiming_)
            return; // frame-timed files keep their fixed 120 BPM
        const std::uint32_t microseconds = std::uint32_t(data[0]) << 16 | std::uint32_t(data[1]) << 8 | data[2];
        event.kind = Event::Kind::tempo;
        event.value = 60'000'000.0 / std::max<std::uint32_t>(microseconds, 1);
        file_.tempoTrack_.events.push_back(event);
        return;
    }
    if (texts_ && !toTempoTrack) {
        if (named)
            (*texts_)(time, std::string_view(reinterpret_cast<const char*>(data), length));
        lastEnd_ = std::max(lastEnd_, time);
        return;
    }
    event.kind = Event::Kind::meta;
    event.status = type;
    event.dataOffset = static_cast<std::uint32_t>(file_.dataPool_.size());
    event.dataLength = length;
    file_.dataPool_.append(reinterpret_cast<const char*>(data), length);
    if (toTempoTrack)
        file_.tempoTrack_.events.push_back(event);
    else
        addOther(event);
}

void MidiFile::Reader::addOther(const Event& event)
{
    if (!texts_)
        other_.push_back(event);
    lastEnd_ = std::max(lastEnd_, event.time);
}

template <bool keep>
inline void MidiFile::Reader::noteOn(std::uint16_t key, double time)
{
    KeyNotes& notes = keys_[key];
    const OpenNote note{time, keep ? static_cast<std::uint32_t>(events_.size()) : 0, none};
    if (!notes.sounding) {
        notes.oldest = note;
        notes.sounding = true;
        if (!notes.listed) {
            notes.listed = true;
            usedKeys_.push_back(key);
        }
        return;
    }
    std::uint32_t slot = freeSlot_;
    if (slot != none) {
        freeSlot_ = openNotes_[slot].next;
        openNotes_[slot] = note;
    } else {
        slot = static_cast<std::uint32_t>(openNotes_.size());
        openNotes_.push_back(note);
    }
    (notes.oldest.next == none ? notes.oldest.next : openNotes_[notes.youngest].next) = slot;
    notes.youngest = slot;
}

// A note-off ends the oldest sounding note of its pitch; one with nothing sounding is dropped.
template <bool keep>
inline void MidiFile::Reader::noteOff(std::uint16_t key, double time, std::uint8_t releaseVelocity, double& lastEnd)
{
    KeyNotes& notes = keys_[key];
    if (!notes.sounding)
        return;
    const double duration = time - notes.oldest.start;
    if constexpr (keep) {
        events_[notes.oldest.event].value = duration;
        events_[notes.oldest.event].data3 = releaseVelocity;
    }
    lastEnd = std::max(lastEnd, notes.oldest.start + duration);
    const std::uint32_t next = notes.oldest.next;
    if (next == none) {
        notes.sounding = false;
        return;
    }
    notes.oldest = openNotes_[next];
    openNotes_[next].next = freeSlot_;
    freeSlot_ = next;
}

// Notes still sounding end with the track.
void MidiFile::Reader::closeOpenNotes(double trackEnd, double& lastEnd)
{
    const auto close = [&](const OpenNote& note) {
        const double duration = std::max(0.0, trackEnd - note.start);
        if (keepChannelEvents_)
            events_[note.event].value = duration;
        lastEnd = std::max(lastEnd, note.start + duration);
    };
    for (std::uint16_t key : usedKeys_) {
        KeyNotes& notes = keys_[key];
        if (notes.sounding) {
            close(notes.oldest);
            for (std::uint32_t slot = notes.oldest.next; slot != none; slot = openNotes_[slot].next)
                close(openNotes_[slot]);
        }
        notes = KeyNotes{};
    }
    usedKeys_.clear();
    openNotes_.clear();
    freeSlot_ = none;
}

void MidiFile::Reader::readTrack(const unsigned char* p, const unsigned char* end, int fileTrack)
{
    if (keepChannelEvents_)
        readEvents<true>(p, end, fileTrack);
    else
        readEvents<false>(p, end, fileTrack);
    splitTrack(fileTrack);
}

template <bool keep>
void MidiFile::Reader::readEvents(const unsigned char* p, const unsigned char* end, int fileTrack)
{
    // Every event takes at least two bytes of the chunk (a delta time and a data byte under running status),
    // and a note-off adds none, so half the chunk length bounds the track's events.
    events_.clear();
    if (keep)
        events_.reserve(static_cast<std::size_t>(end - p) / 2);
    counts_.fill(0);
    other_.clear();
    const double quarterNotesPerTick = quarterNotesPerTick_;
    std::int64_t tick = 0; // at most 2^28 a delta and 2^31 events: far from overflowing
    std::uint8_t running = 0;
    double time = 0;
    double lastEnd = lastEnd_; // the channel events' ends, kept apart from the member while the track is read
    while (p < end) {
        tick += readNumber(p, end);
        time = double(tick) * quarterNotesPerTick;
        if (p >= end)
            refuse(MidiFileError::Reason::truncated, "a track ends in the middle of an event");
        const std::uint8_t lead = *p;

        // Channel messages, by far the most events of a file, first; then meta and system exclusive events.
        std::uint8_t status = running;
        if (lead < 0x80) {
            if (!running)
                refuse(MidiFileError::Reason::badEvent, "a track holds MIDI data without a status byte");
        } else if (lead < 0xF0) {
            status = running = lead;
            ++p;
        } else if (lead == 0xFF) {
            if (end - p < 2)
                refuse(MidiFileError::Reason::truncated, "a track ends in the middle of an event");
            const std::uint8_t type = p[1];
            p += 2;
            const std::uint32_t length = readNumber(p, end);
            if (length > std::size_t(end - p))
                refuse(MidiFileError::Reason::truncated, "a meta event is longer than its track");
            const unsigned char* data = p;
            p += length;
            if (type == metaEndOfTrack)
                break; // anything after the end of the track is not part of it
            addMeta(type, data, length, time, fileTrack);
            continue;
        } else if (lead == 0xF0 || lead == 0xF7) {
            ++p;
            const std::uint32_t length = readNumber(p, end);
            if (length > std::size_t(end - p))
                refuse(MidiFileError::Reason::truncated, "a system exclusive event is longer than its track");
            p += length;
            Event event;
            event.time = time;
            event.kind = Event::Kind::sysex;
            event.status = lead;
            addOther(event);
            continue;
        } else {
            refuse(MidiFileError::Reason::badEvent, "a track holds a system message a MIDI file cannot carry");
        }

        const std::uint8_t kind = status & 0xF0;
        const int dataCount = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (end - p < dataCount)
            refuse(MidiFileError::Reason::truncated, "a track ends in the middle of an event");
        const std::uint8_t data1 = p[0];
        const std::uint8_t data2 = dataCount == 2 ? p[1] : 0;
        if ((data1 | data2) & 0x80)
            refuse(MidiFileError::Reason::badEvent, "a MIDI event holds an invalid data byte");
        p += dataCount;

        const int channel = status & 0x0F;
        const std::uint16_t key = std::uint16_t(channel * 128 + data1);
        const bool isNoteOn = kind == 0x90 && data2 > 0;
        if (isNoteOn)
            noteOn<keep>(key, time);
        else if (kind == 0x80 || kind == 0x90)
            noteOff<keep>(key, time, kind == 0x80 ? data2 : 0, lastEnd);
        else
            lastEnd = std::max(lastEnd, time);
        if (keep && (isNoteOn || !(kind == 0x80 || kind == 0x90))) {
            Event event;
            event.time = time;
            event.kind = isNoteOn ? Event::Kind::note : Event::Kind::channel;
            event.status = status;
            event.data1 = data1;
            event.data2 = data2;
            events_.push_back(event);
            ++counts_[channel];
        }
    }
    closeOpenNotes(time, lastEnd);
    lastEnd_ = std::max(lastEnd_, lastEnd);
}

// Makes the file track's tracks from the events read: its non-channel events, then one track per channel in
// channel order, each list in file order.
void MidiFile::Reader::splitTrack(int fileTrack)
{
    file_.lastEventEnd_ = lastEnd_;
    if (!other_.empty())
        file_.tracks_.push_back(Track{std::move(other_), fileTrack, std::nullopt});
    other_ = {};
    const auto channels = static_cast<std::size_t>(std::count_if(counts_.begin(), counts_.end(),
                                                                 [](std::uint32_t count) { return count != 0; }));
    if (channels == 1) {
        // The list read is the track: no copy. The next track reads into a list of its own.
        const auto channel = static_cast<int>(std::find_if(counts_.begin(), counts_.end(),
                                                           [](std::uint32_t count) { return count != 0; })
                                              - counts_.begin());
        file_.tracks_.push_back(Track{std::move(events_), fileTrack, channel});
        events_ = {};
        return;
    }
    if (channels == 0)
        return;
    const std::size_t first = file_.tracks_.size();
    std::array<std::vector<Event>*, 16> lists{};
    for (int channel = 0; channel < 16; ++channel) {
        if (counts_[static_cast<std::size_t>(channel)] == 0)
            continue;
        Track& track = file_.tracks_.emplace_back();
        track.fileTrack = fileTrack;
        track.channel = channel;
        track.events.reserve(counts_[static_cast<std::size_t>(channel)]);
    }
    // Pointers only once every track is in place, as adding a track may move the others.
    for (std::size_t i = first; i < file_.tracks_.size(); ++i)
        lists[static_cast<std::size_t>(*file_.tracks_[i].channel)] = &file_.tracks_[i].events;
    for (const Event& event : events_)
        lists[event.status & 0x0F]->push_back(event);
}

MidiFile MidiFile::parse(std::string_view bytes, Keep keep)
{
    return read(bytes, keep, nullptr);
}

MidiFile MidiFile::parseConductor(std::string_view bytes, const TextSink& texts)
{
    return read(bytes, Keep::withoutChannelEvents, &texts);
}

MidiFile MidiFile::read(std::string_view bytes, Keep keep, const TextSink* texts)
{
    using Reason = MidiFileError::Reason;
    if (bytes.empty())
        refuse(Reason::empty, "the file is empty");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        refuse(Reason::notMidi, "the file is too large to be a MIDI file");
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 8 || bytes.substr(0, 4) != "MThd")
        refuse(Reason::notMidi, "the file does not begin with a MIDI header");
    const std::uint32_t headerLength = bigEndian32(base + 4);
    if (headerLength < 6)
        refuse(Reason::notMidi, "the MIDI header is too short");
    if (headerLength > size - 8)
        refuse(Reason::truncated, "the file ends inside its MIDI header");

    MidiFile file;
    file.format_ = bigEndian16(base + 8);
    const std::uint16_t trackCount = bigEndian16(base + 10);
    file.division_ = static_cast<std::int16_t>(bigEndian16(base + 12));
    if (file.format_ > 2)
        refuse(Reason::unsupportedFormat, "the file uses MIDI file format " + std::to_string(file.format_)
                                              + ", which is not one of the standard formats 0, 1 and 2");
    if (trackCount == 0)
        refuse(Reason::noTracks, "the file holds no tracks");

    double quarterNotesPerTick = 0;
    const bool smpteTiming = file.division_ < 0;
    if (!smpteTiming) {
        if (file.division_ == 0)
            refuse(Reason::badDivision, "the file's tick resolution is zero");
        quarterNotesPerTick = 1.0 / file.division_;
    } else {
        const int framesPerSecond = -static_cast<std::int8_t>(std::uint16_t(file.division_) >> 8);
        const int ticksPerFrame = std::uint16_t(file.division_) & 0xFF;
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            refuse(Reason::badDivision, "the file's frame rate is not 24, 25, 29.97 or 30 frames per second");
        if (ticksPerFrame == 0)
            refuse(Reason::badDivision, "the file's tick resolution is zero");
        const double rate = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
        // Frame-timed files are read at a fixed 120 BPM, so two quarter notes are one second.
        quarterNotesPerTick = 2.0 / (rate * ticksPerFrame);
    }

    auto reader = std::make_unique<Reader>(file, quarterNotesPerTick, smpteTiming, keep, texts);
    std::size_t position = 8 + std::size_t(headerLength);
    int tracksRead = 0;
    while (tracksRead < trackCount) {
        if (size - position < 8)
            refuse(Reason::truncated, "the file declares " + std::to_string(trackCount) + " tracks but ends after "
                                          + std::to_string(tracksRead));
        const std::string_view chunkType = bytes.substr(position, 4);
        const std::uint32_t chunkLength = bigEndian32(base + position + 4);
        position += 8;
        if (chunkLength > size - position)
            refuse(Reason::truncated, "a chunk of the file is longer than the rest of the file");
        if (chunkType == "MTrk")
            reader->readTrack(base + position, base + position + chunkLength, tracksRead++);
        position += chunkLength; // chunks of other types are skipped
    }
    std::stable_sort(file.tempoTrack_.events.begin(), file.tempoTrack_.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    return file;
}
