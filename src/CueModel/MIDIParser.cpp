#include "CueModel/MIDIParser.h"

#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/MidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr double maxBeatWalkQuarterNotes = 1'000'000;
// A tiny file with a 1/128 meter would otherwise make 32 million beats; no real cue comes near this many.
constexpr std::size_t maxBeatCount = 2'000'000;
// Bounds beatTimestamps(extendedTo:) for an absurd or infinite end: more beats than any film holds.
constexpr std::size_t maxExtendedBeats = 4'000'000;

const TimeSignatureEvent fourFour{};

double beatTimeKey(const TempoEvent& e) { return e.beatTime; }
double secondsKey(const TempoEvent& e) { return e.timeInSeconds; }
double meterKey(const TimeSignatureEvent& e) { return e.beatTime; }

// The entry in force at `value`: the one before the first entry whose key is greater (so equal keys give
// the later entry), or the first entry for values before it; nothing for an empty list.
template <typename T, typename Key>
const T* entryInForce(const std::vector<T>& list, double value, Key key)
{
    if (list.empty())
        return nullptr;
    auto after = std::upper_bound(list.begin(), list.end(), value,
                                  [&](double v, const T& entry) { return v < key(entry); });
    return after == list.begin() ? &list.front() : &*(after - 1);
}

// The same lookup for values that mostly ascend: it walks on from its last answer and falls back to the
// bisection when a value goes backwards, so it always answers exactly as entryInForce does.
template <typename T, typename Key>
class Cursor {
public:
    Cursor(const std::vector<T>& list, Key key) : list_(list), key_(key) {}
    const T* at(double value)
    {
        if (list_.empty())
            return nullptr;
        if (index_ > 0 && key_(list_[index_]) > value) {
            const T* found = entryInForce(list_, value, key_);
            index_ = std::size_t(found - list_.data());
            return found;
        }
        while (index_ + 1 < list_.size() && key_(list_[index_ + 1]) <= value)
            ++index_;
        return &list_[index_];
    }

private:
    const std::vector<T>& list_;
    Key key_;
    std::size_t index_ = 0;
};

double secondsFor(const TempoEvent* tempo, double beats)
{
    return tempo ? (beats - tempo->beatTime) / (tempo->bpm / 60) + tempo->timeInSeconds : 0;
}

double beatsFor(const TempoEvent* tempo, double seconds)
{
    return tempo ? tempo->bpm / 60 * (seconds - tempo->timeInSeconds) + tempo->beatTime : 0;
}

// Bar numbers of absurd files saturate instead of overflowing.
int saturatedBar(double bar)
{
    if (std::isnan(bar))
        return 1;
    return int(std::clamp(bar, -2'000'000'000.0, 2'000'000'000.0));
}

double barLength(const TimeSignatureEvent& meter) { return meter.numerator * 4.0 / meter.denominator; }
double beatLength(const TimeSignatureEvent& meter) { return 4.0 / meter.denominator; }

// Snaps a position to the meter's beat grid when it lies within 0.001 quarter notes of a beat.
double snapToBeat(double position, const TimeSignatureEvent& meter)
{
    const double step = beatLength(meter);
    const double snapped = meter.beatTime + std::round((position - meter.beatTime) / step) * step;
    return std::abs(snapped - position) <= 0.001 ? snapped : position;
}

// Where in its bar a position lies: the meter in force after snapping, and the snapped offset from it.
template <typename MeterAt>
std::pair<const TimeSignatureEvent*, double> placeInBar(double position, MeterAt meterAt)
{
    const TimeSignatureEvent* meter = meterAt(position);
    if (!meter)
        meter = &fourFour;
    const double snapped = snapToBeat(position, *meter);
    if (snapped != position) {
        if (const TimeSignatureEvent* atSnapped = meterAt(snapped))
            meter = atSnapped;
    }
    return {meter, std::max(0.0, snapped - meter->beatTime)};
}

struct CollectedMeter {
    double position;
    int numerator;
    int denominator;
};

struct CollectedTempo {
    double position;
    double bpm;
};

struct Conductor {
    std::vector<CollectedMeter> meters;
    std::vector<CollectedTempo> tempos;
    std::optional<std::string> smpteTimecode;
    std::optional<double> fps;
    std::optional<int> smpteSubFrame;
};

void readSMPTEOffset(std::string_view data, Conductor& conductor)
{
    const auto byte = [&](int i) { return int(static_cast<unsigned char>(data[i])); };
    const int hr = byte(0), mn = byte(1), se = byte(2), fr = byte(3), ff = byte(4);
    const int rateCode = (hr >> 5) & 0x03;
    static constexpr double rates[] = {24, 25, 29.97, 30};
    static constexpr const char* labels[] = {"24fps", "25fps", "29.97fps", "30fps"};
    const int hours = hr & 0x1F;
    const char separator = rateCode == 2 ? ';' : ':';
    char text[96];
    if (ff != 0)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d.%02d (%s)", hours, mn, se, separator, fr,
                      std::min(ff, 99), labels[rateCode]);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d (%s)", hours, mn, se, separator, fr, labels[rateCode]);
    conductor.fps = rates[rateCode];
    conductor.smpteSubFrame = ff;
    conductor.smpteTimecode = text;
}

Conductor readConductor(const MidiFile& file)
{
    Conductor conductor;
    for (const MidiFile::Event& event : file.tempoTrack().events) {
        if (event.kind == MidiFile::Event::Kind::tempo) {
            conductor.tempos.push_back({event.time, std::clamp(event.bpm(), 1.0, 100000.0)});
            continue;
        }
        if (event.kind != MidiFile::Event::Kind::meta)
            continue;
        const std::string_view data = file.data(event);
        if (event.metaType() == 0x58 && data.size() == 4) {
            const int numerator = std::max(1, int(static_cast<unsigned char>(data[0])));
            const int power = std::min(7, int(static_cast<unsigned char>(data[1])));
            conductor.meters.push_back({event.time, numerator, 1 << power});
        } else if (event.metaType() == 0x54 && data.size() == 5) {
            readSMPTEOffset(data, conductor);
        }
    }
    return conductor;
}

std::vector<TimeSignatureEvent> numberBars(std::vector<CollectedMeter> collected)
{
    if (collected.empty())
        collected.push_back({0, 4, 4});
    std::stable_sort(collected.begin(), collected.end(),
                     [](const CollectedMeter& a, const CollectedMeter& b) { return a.position < b.position; });
    std::vector<TimeSignatureEvent> meters;
    meters.reserve(collected.size());
    double bar = 1;
    double previousPosition = 0;
    CollectedMeter previous = collected.front();
    for (const CollectedMeter& meter : collected) {
        if (meter.position > previousPosition) {
            const double bars = (meter.position - previousPosition) / (previous.numerator * 4.0 / previous.denominator);
            const double nearest = std::round(bars);
            // A change inside a bar starts the next bar; a hair short of a bar line is on it.
            bar += std::abs(bars - nearest) <= 0.01 ? nearest : std::ceil(bars);
        }
        meters.push_back({meter.position, meter.numerator, meter.denominator, saturatedBar(bar)});
        previous = meter;
        previousPosition = meter.position;
    }
    return meters;
}

std::vector<TempoEvent> buildTempoMap(std::vector<CollectedTempo> collected)
{
    if (collected.empty())
        collected.push_back({0, 120});
    std::stable_sort(collected.begin(), collected.end(),
                     [](const CollectedTempo& a, const CollectedTempo& b) { return a.position < b.position; });
    std::vector<TempoEvent> map;
    map.reserve(collected.size() + 1);
    if (collected.front().position > 0)
        map.push_back({0, 120, 0});
    double previousPosition = 0, previousBPM = 120, previousTime = 0;
    for (const CollectedTempo& tempo : collected) {
        const double time = tempo.position > previousPosition
                                ? previousTime + (tempo.position - previousPosition) / (previousBPM / 60)
                                : previousTime;
        map.push_back({tempo.position, tempo.bpm, time});
        previousPosition = tempo.position;
        previousBPM = tempo.bpm;
        previousTime = time;
    }
    return map;
}

// A text or marker event that can become a marker: where it lies and where its text sits in the source bytes.
struct TextAt {
    double beat;
    std::uint32_t order; // among the file's texts: track order, then event order
    std::uint32_t offset;
    std::uint32_t length;
};

bool earlier(const TextAt& a, const TextAt& b) { return a.beat < b.beat || (a.beat == b.beat && a.order < b.order); }

// Keeps the earliest `limit` texts it is offered (ties in file order) in a bounded max-heap, so a file of
// millions of markers needs no store for all of them.
class EarliestTexts {
public:
    explicit EarliestTexts(std::size_t limit) : limit_(limit) {}
    void offer(const TextAt& text)
    {
        if (kept_.size() < limit_) {
            kept_.push_back(text);
            std::push_heap(kept_.begin(), kept_.end(), earlier);
        } else if (limit_ > 0 && earlier(text, kept_.front())) {
            std::pop_heap(kept_.begin(), kept_.end(), earlier);
            kept_.back() = text;
            std::push_heap(kept_.begin(), kept_.end(), earlier);
        }
    }
    const std::vector<TextAt>& kept() const { return kept_; }

private:
    std::size_t limit_;
    std::vector<TextAt> kept_;
};

} // namespace

std::string BarBeatPosition::text() const
{
    char beatText[64];
    std::snprintf(beatText, sizeof beatText, "%.2f", beat);
    return "Bar " + std::to_string(bar) + " | Beat " + beatText;
}

MIDIParser::MIDIParser(const std::filesystem::path& url) : MIDIParser(url, url) {}

MIDIParser::MIDIParser(const std::filesystem::path& url, const std::filesystem::path& shownAs)
{
    try {
        sourceData_ = FileSystem::readRegularFile(url, maxFileBytes);
    } catch (const Error& error) {
        throw Error(error.domain(), error.code(), Error::naming(error.message(), url, shownAs));
    }
    analyse("The file " + Error::quotedName(shownAs));
}

std::vector<std::string_view> MIDIParser::signatureParts(std::string_view signature)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= signature.size(); ++i) {
        if (i == signature.size() || signature[i] == '/') {
            if (i > start)
                parts.push_back(signature.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

MIDIParser MIDIParser::fromData(std::string bytes)
{
    MIDIParser parser;
    parser.sourceData_ = std::move(bytes);
    parser.analyse("The MIDI data");
    return parser;
}

void MIDIParser::analyse(const std::string& name)
{
    // One reading of the bytes serves the conductor, duration and marker passes. None of them looks at a note or
    // channel event itself, only at where the last one ends, so those are not kept; the texts are ranked as they
    // are met, pointing into the source bytes.
    std::optional<MidiFile> file;
    EarliestTexts texts(maxMarkers);
    std::uint32_t order = 0;
    const auto offer = [&](double beat, std::string_view data) {
        // A text that is not UTF-8 (a Latin-1 hit name) is left out: a marker must be storable as it is shown.
        if (data.empty() || !StoredFormat::isValidUTF8(data))
            return;
        texts.offer({beat, order++, static_cast<std::uint32_t>(data.data() - sourceData_.data()),
                     static_cast<std::uint32_t>(data.size())});
    };
    try {
        file = MidiFile::parseConductor(sourceData_, offer);
    } catch (const MidiFileError& error) {
        throw MIDIParserError(MIDIParserError::Kind::fileLoadFailed, static_cast<std::int32_t>(error.reason),
                              name + " is not a readable Standard MIDI File (" + error.what()
                                  + "). Export the cue again from your sequencer as a Standard MIDI File, "
                                    "then try again.");
    }

    Conductor conductor = readConductor(*file);
    timeSignatures_ = numberBars(std::move(conductor.meters));
    tempoEvents_ = buildTempoMap(std::move(conductor.tempos));
    smpteTimecode_ = std::move(conductor.smpteTimecode);
    fps_ = conductor.fps;
    smpteSubFrame_ = conductor.smpteSubFrame;

    // True duration: the bar line at or after the last musical event; a cue with nothing in it lasts a bar.
    const double last = file->lastEventEnd();
    const TimeSignatureEvent* lastMeter = timeSignature(last);
    const TimeSignatureEvent& endMeter = lastMeter ? *lastMeter : fourFour;
    const double bar = barLength(endMeter);
    const double held = std::max(0.0, last - endMeter.beatTime);
    const double wholeBars = std::trunc(held / bar);
    const double remainder = held - wholeBars * bar;
    const double endBars = (remainder < 0.001 && last > 0) ? wholeBars : wholeBars + 1;
    trueDurationInSeconds_ = seconds(endMeter.beatTime + endBars * bar);

    buildBeatMap();

    struct Placed {
        double time;
        std::uint32_t order;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::vector<Placed> placed;
    placed.reserve(texts.kept().size());
    for (const TextAt& text : texts.kept())
        placed.push_back({seconds(text.beat), text.order, text.offset, text.length});
    // By time; equal times keep track order, then event order.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.time < b.time || (a.time == b.time && a.order < b.order);
    });
    textMarkers_.reserve(placed.size());
    for (const Placed& text : placed) {
        MIDIMarker marker;
        marker.id = Uuid::random();
        marker.text = sourceData_.substr(text.offset, text.length);
        marker.timeInSeconds = text.time;
        marker.barBeat = position(text.time);
        textMarkers_.push_back(std::move(marker));
    }
}

void MIDIParser::buildBeatMap()
{
    const double duration = trueDurationInSeconds_;
    const double endBeat = beats(duration);
    const std::vector<TimeSignatureEvent> defaultMeters{fourFour};
    const std::vector<TimeSignatureEvent>& meters = timeSignatures_.empty() ? defaultMeters : timeSignatures_;

    // The walk ascends, so the tempo lookups walk on with it instead of searching afresh.
    Cursor tempoAtBeat(tempoEvents_, beatTimeKey);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const double step = beatLength(meters[i]);
        const double limit = (i + 1 < meters.size() ? meters[i + 1].beatTime : endBeat + 0.001) - 0.0001;
        for (double p = meters[i].beatTime; p < limit && p <= endBeat + 0.001;) {
            const double t = secondsFor(tempoAtBeat.at(p), p);
            if (t > duration + 0.001)
                break;
            if (beatTimestamps_.empty() || std::abs(beatTimestamps_.back() - t) > 0.0001)
                beatTimestamps_.push_back(t);
            p += step;
            if (p > maxBeatWalkQuarterNotes || beatTimestamps_.size() >= maxBeatCount)
                break;
        }
    }
    const double end = seconds(endBeat);
    if (!beatTimestamps_.empty() && std::abs(end - beatTimestamps_.back()) > 0.0001 && end <= duration + 0.001)
        beatTimestamps_.push_back(end);

    Cursor tempoAtTime(tempoEvents_, secondsKey);
    Cursor meterAtBeat(timeSignatures_, meterKey);
    for (double t : beatTimestamps_) {
        const double p = beatsFor(tempoAtTime.at(t), t);
        const auto [meter, offset] = placeInBar(p, [&](double at) { return meterAtBeat.at(at); });
        const double index = std::fmod(offset, barLength(*meter)) / beatLength(*meter);
        if (index < 0.1)
            downbeatTimestamps_.push_back(t);
    }
}

double MIDIParser::smpteSubFrameOffset() const
{
    if (!smpteSubFrame_ || !fps_ || *fps_ <= 0)
        return 0;
    return *smpteSubFrame_ / 100.0 / *fps_;
}

const TempoEvent* MIDIParser::tempoEvent(double atBeat) const
{
    return entryInForce(tempoEvents_, atBeat, beatTimeKey);
}

const TempoEvent* MIDIParser::tempoEventAtTime(double seconds) const
{
    return entryInForce(tempoEvents_, seconds, secondsKey);
}

const TimeSignatureEvent* MIDIParser::timeSignature(double atBeat) const
{
    return entryInForce(timeSignatures_, atBeat, meterKey);
}

double MIDIParser::seconds(double forBeats) const { return secondsFor(tempoEvent(forBeats), forBeats); }

double MIDIParser::beats(double forSeconds) const { return beatsFor(tempoEventAtTime(forSeconds), forSeconds); }

BarBeatPosition MIDIParser::position(double at) const
{
    const auto [meter, offset] = placeInBar(beats(at), [&](double p) { return timeSignature(p); });
    const double bar = barLength(*meter);
    BarBeatPosition result;
    result.bar = saturatedBar(meter->barNumberAtStart + std::trunc(offset / bar));
    result.beat = std::fmod(offset, bar) / beatLength(*meter) + 1;
    return result;
}

MIDIParser::Metrics MIDIParser::currentMetrics(double at) const
{
    const double p = beats(at);
    Metrics metrics;
    const TimeSignatureEvent* meter = timeSignature(p);
    metrics.signature = meter ? std::to_string(meter->numerator) + "/" + std::to_string(meter->denominator) : "4/4";
    const TempoEvent* tempo = tempoEvent(p);
    metrics.bpm = tempo ? tempo->bpm : 120;
    return metrics;
}

std::vector<double> MIDIParser::beatTimestamps(double extendedTo) const
{
    std::vector<double> list = beatTimestamps_;
    if (!(extendedTo > 0) || list.empty() || !(extendedTo > list.back()))
        return list;
    const double last = list.back();
    const TimeSignatureEvent* meter = timeSignature(beats(last));
    const TempoEvent* tempo = tempoEventAtTime(last + 0.001);
    const double step = (meter ? beatLength(*meter) : 1.0) * (tempo ? 60 / tempo->bpm : 0.5);
    if (!(step > 0))
        return list;
    for (std::size_t k = 1; k <= maxExtendedBeats; ++k) {
        const double t = last + double(k) * step;
        if (t > extendedTo)
            break;
        list.push_back(t);
    }
    return list;
}
