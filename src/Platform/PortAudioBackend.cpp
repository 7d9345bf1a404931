/*
 * Plays sound on the default output device through PortAudio. open() starts a stream whose
 * callback, on PortAudio's audio thread, has the target render each buffer and counts the calls.
 * needsReopen() is meant to be polled: it watches that count and the stream's state, and with no
 * stream open it restarts PortAudio from time to time to find a device. The count and the clock
 * offset are atomic because both threads use them; the other fields the callback reads are set
 * before the stream starts.
 */
#include "Platform/PortAudioBackend.h"

#include "Platform/HostClock.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <map>

namespace {

// ALSA and JACK write to the console while probing; a machine without sound is not an error to show.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void quietJack(const char*) {}

// Seconds that must pass since PortAudio was last started before needsReopen() restarts it;
// devices() does not wait for this.
constexpr double rescanInterval = 5.0;

} // namespace

void PortAudioBackend::StreamCloser::operator()(PaStream* stream) const
{
    // Aborting drops buffers still queued instead of waiting for them to play.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
}

PortAudioBackend::PortAudioBackend() = default;

PortAudioBackend::~PortAudioBackend()
{
    // The stream has to be closed while PortAudio is still running, so this comes before
    // terminate().
    close();
    terminate();
}

bool PortAudioBackend::initialize()
{
    if (initialized_)
        return true;
    // The handlers go in before Pa_Initialize because that call does the probing.
    snd_lib_error_set_handler(quietAlsa);
    jack_set_error_function(quietJack);
    jack_set_info_function(quietJack);
    initialized_ = Pa_Initialize() == paNoError;
    // Stamped on failure too, so a machine whose audio will not start is retried only after the
    // full interval.
    lastRescan_ = HostClock::now();
    return initialized_;
}

void PortAudioBackend::terminate()
{
    if (initialized_)
        Pa_Terminate();
    initialized_ = false;
}

// Leaves an open stream alone, because Pa_Terminate would close it while stream_ still held the
// pointer.
void PortAudioBackend::rescan()
{
    // PortAudio lists devices only when it starts, so a fresh list means starting it again.
    if (stream_)
        return;
    terminate();
    initialize();
}

bool PortAudioBackend::open(AudioRenderTarget& target, std::string& error)
{
    error.clear();
    // Ends the old stream's callbacks before the fields they read are changed below.
    close();
    if (!initialize()) {
        error = "The audio system could not be started.";
        return false;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1)
        return false; // no output device: silent, and nothing to report

    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = std::min(2, info->maxOutputChannels);
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowOutputLatency;
    target_ = &target;
    sampleRate_ = info->defaultSampleRate;
    channels_ = parameters.channelCount;
    callbacks_ = 0;
    callbacksAtLastPoll_ = 0;
    stalledPolls_ = 0;

    PaStream* raw = nullptr;
    PaError result = Pa_OpenStream(&raw, nullptr, &parameters, sampleRate_, paFramesPerBufferUnspecified, paNoFlag,
                                   &PortAudioBackend::callback, this);
    if (result != paNoError) {
        error = Pa_GetErrorText(result);
        return false;
    }
    std::unique_ptr<PaStream, StreamCloser> stream(raw);
    if (const PaStreamInfo* streamInfo = Pa_GetStreamInfo(raw)) {
        // The rate granted can differ from the one asked for, and rendering must follow the real
        // one.
        sampleRate_ = streamInfo->sampleRate;
        outputLatency_ = streamInfo->outputLatency;
    }
    stream_ = std::move(stream);
    // Needs stream_ in place, as it reads that stream's clock, and runs before the start so the
    // first callback already has an offset.
    measureClockOffset();
    result = Pa_StartStream(raw);
    if (result != paNoError) {
        error = Pa_GetErrorText(result);
        stream_.reset();
        return false;
    }
    return true;
}

void PortAudioBackend::close()
{
    stream_.reset();
}

void PortAudioBackend::measureClockOffset()
{
    // The closest of a few paired readings of the two clocks.
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double before = HostClock::now();
        const double stream = Pa_GetStreamTime(stream_.get());
        const double after = HostClock::now();
        // A stream time of 0 means the clock could not be read. With readings of 10.000 and 10.002
        // around a stream time of 3.000, the offset is 10.001 - 3.000 = 7.001. If no pair
        // qualifies, the previous offset stays.
        if (stream > 0 && after - before < best) {
            best = after - before;
            clockOffset_.store((before + after) / 2 - stream, std::memory_order_relaxed);
        }
    }
}

bool PortAudioBackend::needsReopen()
{
    if (!stream_) {
        const double now = HostClock::now();
        if (now - lastRescan_ < rescanInterval)
            return false;
        rescan();
        return initialized_ && Pa_GetDefaultOutputDevice() != paNoDevice;
    }
    // 0 means the stream has stopped and a negative value is an error; both call for reopening.
    if (Pa_IsStreamActive(stream_.get()) != 1)
        return true;
    const std::uint64_t count = callbacks_.load(std::memory_order_relaxed);
    // Counts polls in a row without a new callback: counts of 40, 40, 40 give 1 and then 2, which
    // asks for reopening. A single quiet poll is tolerated.
    stalledPolls_ = count == callbacksAtLastPoll_ ? stalledPolls_ + 1 : 0;
    callbacksAtLastPoll_ = count;
    if (stalledPolls_ >= 2)
        return true;
    // Repeated at each healthy poll because the two clocks can drift apart.
    measureClockOffset();
    return false;
}

std::vector<AudioOutputDevice> PortAudioBackend::devices()
{
    rescan();
    std::vector<AudioOutputDevice> list;
    if (!initialized_)
        return list;
    // Keyed by the uid before its suffix, so a second "ALSA:HDMI" becomes "ALSA:HDMI#2".
    std::map<std::string, int> seen;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info)
            continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        AudioOutputDevice device;
        device.name = info->name ? info->name : "";
        device.uid = std::string(api && api->name ? api->name : "") + ":" + device.name;
        // Two devices of one name on one host API stay apart by their order.
        if (const int n = ++seen[device.uid]; n > 1)
            device.uid.append("#").append(std::to_string(n));
        // PortAudio's own numbering, which holds only until it is next restarted.
        device.index = static_cast<unsigned>(i);
        device.outputChannels = std::max(0, info->maxOutputChannels);
        list.push_back(std::move(device));
    }
    return list;
}

int PortAudioBackend::callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                               PaStreamCallbackFlags, void* user)
{
    // PortAudio's audio thread.
    auto* self = static_cast<PortAudioBackend*>(user);
    // When the buffer's first frame will be heard, in HostClock seconds: a DAC time of 3.5 with an
    // offset of 7.001 gives 10.501. Without a DAC time, the present plus the stream's latency
    // stands in.
    const double hostTime = time && time->outputBufferDacTime > 0
        ? time->outputBufferDacTime + self->clockOffset_.load(std::memory_order_relaxed)
        : HostClock::now() + self->outputLatency_;
    self->target_->renderOutput(static_cast<float*>(output), static_cast<int>(frames), self->channels_, self->sampleRate_, hostTime);
    self->callbacks_.fetch_add(1, std::memory_order_relaxed);
    return paContinue;
}

std::shared_ptr<AudioOutput> defaultAudioOutput()
{
    // Built on the first call; the static keeps a share, so the output lives on when callers drop
    // theirs.
    static const std::shared_ptr<AudioOutput> output = [] {
        auto made = std::make_shared<AudioOutput>(std::make_unique<PortAudioBackend>());
        made->startPolling(1.0);
        return made;
    }();
    return output;
}
