/*
 * Builds the bytes of a Standard MIDI File from chained calls that place events in beats. Each
 * call turns its beat into a tick at once, using the division set at that moment, and stores the
 * finished event bytes in the current track; the division must therefore be set before such events
 * are added. Events may come in any order, since bytes() sorts each track and only then works out
 * delta times, running status and chunk lengths. The header's track count and the end-of-track
 * event can be made to differ from the content.
 */
#include "Support/MidiBuilder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace velmora::test {

namespace {

// Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top bit
// set on all but the last byte. 200 becomes 0x81 0x48, and zero still takes one byte.
void appendNumber(std::string& out, std::uint32_t value)
{
    // 32 bits in groups of seven need at most five bytes.
    char bytes[5];
    int count = 0;
    bytes[count++] = char(value & 0x7F);
    while (value >>= 7)
        bytes[count++] = char((value & 0x7F) | 0x80);
    while (count > 0)
        out.push_back(bytes[--count]);
}

// Writes the low byteCount bytes and silently drops anything above them: 500000 in three bytes is
// 07 A1 20.
void appendBigEndian(std::string& out, std::uint32_t value, int byteCount)
{
    for (int i = byteCount - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

std::string metaEvent(std::uint8_t type, const std::string& data)
{
    std::string bytes{char(0xFF), char(type)};
    appendNumber(bytes, std::uint32_t(data.size()));
    return bytes + data;
}

// Masking data to seven bits keeps a data byte from reading as a status byte. Without data2 the
// message has one data byte, as program change and channel pressure need.
std::string channelMessage(int status, int channel, int data1, int data2 = -1)
{
    std::string bytes{char((status & 0xF0) | (channel & 0x0F)), char(data1 & 0x7F)};
    if (data2 >= 0)
        bytes.push_back(char(data2 & 0x7F));
    return bytes;
}

} // namespace

MidiBuilder::MidiBuilder(int format, int ticksPerQuarterNote)
    : format_(format), division_(std::int16_t(ticksPerQuarterNote)), tracks_(1)
{
}

MidiBuilder& MidiBuilder::format(int format)
{
    format_ = format;
    return *this;
}

MidiBuilder& MidiBuilder::division(std::int16_t divisionWord)
{
    division_ = divisionWord;
    return *this;
}

// Changes only the number in the header; bytes() still writes every track there is.
MidiBuilder& MidiBuilder::declaredTrackCount(int count)
{
    declaredTrackCount_ = count;
    return *this;
}

MidiBuilder& MidiBuilder::track(int index)
{
    // Skipped indices become tracks as well: track(3) on a new builder makes four, and all of them
    // are written.
    if (std::size_t(index) >= tracks_.size())
        tracks_.resize(std::size_t(index) + 1);
    current_ = index;
    return *this;
}

std::uint32_t MidiBuilder::tickOf(double beat) const
{
    // Zero has no beat length, and a negative division means SMPTE time, where ticks do not follow
    // beats. rawEventAtTick still works with both.
    if (division_ <= 0)
        throw std::logic_error("MidiBuilder: positions in beats need a ticks-per-quarter-note division");
    // Rounding keeps a product that falls just under a whole tick, as thirds of a beat can, from
    // losing that tick.
    return std::uint32_t(std::llround(beat * division_));
}

MidiBuilder& MidiBuilder::add(std::uint32_t tick, std::string bytes, int order)
{
    // The serial number records the order of adding, which decides between events with equal tick
    // and order.
    current().entries.push_back({tick, order, serial_++, std::move(bytes)});
    return *this;
}

MidiBuilder& MidiBuilder::tempo(double bpm, double beat)
{
    // MIDI stores the length of a quarter note in microseconds, so 120 bpm becomes 500000.
    return tempoMicroseconds(std::uint32_t(std::llround(60'000'000.0 / bpm)), beat);
}

MidiBuilder& MidiBuilder::tempoMicroseconds(std::uint32_t microseconds, double beat)
{
    std::string data;
    // Three bytes hold at most 16777215 microseconds, so tempos below about 3.6 bpm do not fit.
    appendBigEndian(data, microseconds, 3);
    return meta(0x51, data, beat);
}

MidiBuilder& MidiBuilder::timeSignature(int numerator, int denominator, double beat)
{
    // The file stores the denominator as a power of two: 8 is written as 3. A value that is no
    // power of two goes up to the next one, so 6 is written as 3 too.
    int power = 0;
    while ((1 << power) < denominator)
        ++power;
    return timeSignatureBytes({std::uint8_t(numerator), std::uint8_t(power), 24, 8}, beat);
}

MidiBuilder& MidiBuilder::timeSignatureBytes(const std::vector<std::uint8_t>& data, double beat)
{
    return meta(0x58, std::string(data.begin(), data.end()), beat);
}

MidiBuilder& MidiBuilder::smpteOffset(const std::vector<std::uint8_t>& data, double beat)
{
    return meta(0x54, std::string(data.begin(), data.end()), beat);
}

MidiBuilder& MidiBuilder::text(const std::string& bytes, double beat) { return meta(0x01, bytes, beat); }

MidiBuilder& MidiBuilder::marker(const std::string& bytes, double beat) { return meta(0x06, bytes, beat); }

MidiBuilder& MidiBuilder::meta(std::uint8_t type, const std::string& data, double beat)
{
    return add(tickOf(beat), metaEvent(type, data));
}

MidiBuilder& MidiBuilder::note(int pitch, double beat, double duration, int channel, int velocity)
{
    noteOn(pitch, beat, channel, velocity);
    return noteOff(pitch, beat + duration, channel);
}

MidiBuilder& MidiBuilder::noteOn(int pitch, double beat, int channel, int velocity)
{
    return add(tickOf(beat), channelMessage(0x90, channel, pitch, velocity));
}

MidiBuilder& MidiBuilder::noteOff(int pitch, double beat, int channel, bool asZeroVelocityNoteOn)
{
    // Order 0 puts the release ahead of events with a higher order at the same tick, whichever was
    // added first. The zero-velocity form shares its status byte with note-ons, so running status
    // can span both.
    return add(tickOf(beat), channelMessage(asZeroVelocityNoteOn ? 0x90 : 0x80, channel, pitch, asZeroVelocityNoteOn ? 0 : 64),
               0);
}

MidiBuilder& MidiBuilder::controlChange(int controller, int value, double beat, int channel)
{
    return add(tickOf(beat), channelMessage(0xB0, channel, controller, value));
}

MidiBuilder& MidiBuilder::programChange(int program, double beat, int channel)
{
    return add(tickOf(beat), channelMessage(0xC0, channel, program));
}

MidiBuilder& MidiBuilder::channelPressure(int pressure, double beat, int channel)
{
    return add(tickOf(beat), channelMessage(0xD0, channel, pressure));
}

// The length covers data as given; a closing F7 is not added, so the caller includes it where
// wanted.
MidiBuilder& MidiBuilder::sysex(const std::string& data, double beat, bool escape)
{
    std::string bytes{char(escape ? 0xF7 : 0xF0)};
    appendNumber(bytes, std::uint32_t(data.size()));
    return add(tickOf(beat), bytes + data);
}

// The bytes must not be empty, because bytes() reads the first one as the status.
MidiBuilder& MidiBuilder::rawEventAtTick(std::uint32_t tick, const std::string& bytes) { return add(tick, bytes); }

MidiBuilder& MidiBuilder::endOfTrack(double beat)
{
    // A tick before the last event is allowed here; bytes() moves the end to that event. The call
    // also undoes an earlier omitEndOfTrack().
    current().endTick = tickOf(beat);
    current().writeEnd = true;
    return *this;
}

MidiBuilder& MidiBuilder::omitEndOfTrack()
{
    current().writeEnd = false;
    return *this;
}

MidiBuilder& MidiBuilder::runningStatus(bool enabled)
{
    runningStatus_ = enabled;
    return *this;
}

std::string MidiBuilder::bytes() const
{
    std::string out = "MThd";
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, std::uint32_t(format_), 2);
    appendBigEndian(out, std::uint32_t(declaredTrackCount_.value_or(int(tracks_.size()))), 2);
    // Going through an unsigned 16-bit value keeps the bit pattern of a negative division: -25 is
    // written as FF E7.
    appendBigEndian(out, std::uint16_t(division_), 2);

    for (const Track& track : tracks_) {
        std::vector<const Entry*> entries;
        for (const Entry& entry : track.entries)
            entries.push_back(&entry);
        // std::sort does not keep equal elements in order, but the serial number makes every key
        // different, so the result is fixed.
        std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) {
            return std::tie(a->tick, a->order, a->serial) < std::tie(b->tick, b->order, b->serial);
        });
        std::string chunk;
        std::uint32_t tick = 0;
        unsigned char running = 0;
        for (const Entry* entry : entries) {
            // Times are stored as the distance from the previous event: ticks 0, 480, 480 are
            // written as 0, 480, 0.
            appendNumber(chunk, entry->tick - tick);
            tick = entry->tick;
            const unsigned char status = static_cast<unsigned char>(entry->bytes.front());
            const bool channelMessage = status >= 0x80 && status < 0xF0;
            // A repeated status byte is left out by appending from index 1: after 90 3C 64, the
            // event 90 40 64 is written as 40 64. The channel is part of the status, so a change
            // of channel writes it again.
            if (runningStatus_ && channelMessage && status == running)
                chunk.append(entry->bytes, 1);
            else
                chunk += entry->bytes;
            running = channelMessage ? status : 0; // meta and sysex events end a run
        }
        if (track.writeEnd) {
            // The end never comes before the last event; otherwise the unsigned subtraction below
            // would wrap to a huge delta.
            const std::uint32_t end = std::max(tick, track.endTick.value_or(tick));
            appendNumber(chunk, end - tick);
            chunk += metaEvent(0x2F, "");
        }
        out += "MTrk";
        // The length stands before the events but depends on them, so the chunk is built first.
        appendBigEndian(out, std::uint32_t(chunk.size()), 4);
        out += chunk;
    }
    return out;
}

void MidiBuilder::write(const std::filesystem::path& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string data = bytes();
    file.write(data.data(), std::streamsize(data.size()));
    // Flushing before the test brings out errors that buffering would hide; a file that could not
    // be opened fails here too.
    if (!file.flush())
        throw std::runtime_error("MidiBuilder: could not write " + path.string());
}

MidiBuilder plainCueMidi(const PlainCue& cue)
{
    MidiBuilder midi;
    midi.tempo(cue.bpm).timeSignature(cue.numerator, cue.denominator);
    if (!cue.smpte.empty())
        midi.smpteOffset(cue.smpte);
    // One note, pitch 60, sounds from beat 0 to quarterNotes, so its release marks the cue's
    // length. Tempo and signature were added before this switch, so the note has a track of its
    // own.
    midi.track(1).note(60, 0, cue.quarterNotes);
    return midi;
}

} // namespace velmora::test
