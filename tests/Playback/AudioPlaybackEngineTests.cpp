/*
 * Checks the click engine sample by sample. Most tests build a ClickEngineRig, give the engine
 * beats on a timeline together with a host time, advance the rig's clock and compare what the fake
 * device recorded with a mix computed here from the same beats. A beat at time t is due at host
 * time hostTime + t - position, and the helpers turn that into a frame of the recorded segment.
 * Other tests cover volume, competing requests, absent or failing devices, and an engine running
 * against a live rendering thread.
 */
#include "Playback/AudioPlaybackEngine.h"

#include "Click/UREIClickSynthesis.h"
#include "Support/ClickEngineRig.h"
#include "Support/WaitLimit.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <cmath>

using velmora::test::ClickEngineRig;
using velmora::test::FakeAudioBackend;

namespace {

// Equals the volume a new engine reports, so the tests that never set a volume can use it.
constexpr float defaultGain = 0.8f;

struct ExpectedClick {
    double host;          // when its first sample sounds
    bool accented;        // the downbeat sound
    float gain = defaultGain;
    // The default plays the whole sound, because expectedMix takes the smaller of this and the
    // sound's length.
    int frames = INT_MAX; // cut short
};

// What the device should have recorded: each click placed on the frame nearest its host time.
std::vector<float> expectedMix(const FakeAudioBackend::Segment& segment, const std::vector<ExpectedClick>& clicks)
{
    // Made at the segment's own rate, since the same click has a different number of samples at
    // another rate. The gain is applied when mixing.
    const auto down = UREIClickSynthesis::generateClick(segment.sampleRate, true, 1.0);
    const auto up = UREIClickSynthesis::generateClick(segment.sampleRate, false, 1.0);
    std::vector<float> out(segment.samples.size(), 0.0f);
    const auto frames = static_cast<long long>(segment.frames());
    for (const auto& click : clicks) {
        // Nearest frame, counted from the segment's first: a click due 0.5 s after it at 48000 Hz
        // starts on frame 24000. The result is negative for a click due before the segment began.
        const long long first = std::llround((click.host - segment.firstFrameHost) * segment.sampleRate);
        const auto& sound = click.accented ? down : up;
        const long long length = std::min<long long>(click.frames, static_cast<long long>(sound.size()));
        for (long long k = 0; k < length; ++k) {
            const long long frame = first + k;
            // Skips single frames, not the whole click, so a click that straddles either end of
            // the recording keeps the part inside it.
            if (frame < 0 || frame >= frames)
                continue;
            // Samples are interleaved: frame 10 of a stereo segment is at indices 20 and 21.
            // Adding instead of assigning lets overlapping clicks sum.
            for (int c = 0; c < segment.channels; ++c)
                out[static_cast<std::size_t>(frame * segment.channels + c)] += sound[static_cast<std::size_t>(k)] * click.gain;
        }
    }
    return out;
}

// Empty when equal; else where they first differ.
std::string firstDifference(const FakeAudioBackend::Segment& segment, const std::vector<float>& expected)
{
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The tolerance absorbs float rounding only; a click one frame off exceeds it. `expected`
        // must come from expectedMix on the same segment, so that both have the same length.
        if (std::abs(segment.samples[i] - expected[i]) > 1e-6f)
            return "frame " + std::to_string(i / static_cast<std::size_t>(segment.channels)) + ": got "
                + std::to_string(segment.samples[i]) + ", expected " + std::to_string(expected[i]);
    }
    return {};
}

// Irregular beat times (no two on the same sample grid phase), a downbeat every fourth.
std::vector<ClickBeat> irregularBeats(double first, int count)
{
    std::vector<ClickBeat> beats;
    double t = first;
    for (int i = 0; i < count; ++i) {
        beats.push_back({t, i % 4 == 0, std::nullopt});
        // The gaps run from 0.3 s to a little over 0.38 s; the one after beat 1 is 0.31371234 s.
        // The last term grows with i, so the pattern of seven never repeats exactly.
        t += 0.3 + 0.0137 * (i % 7) + 0.00001234 * i;
    }
    return beats;
}

// Keeps the beats due from fromHost up to but not including untilHost. The huge default means no
// upper end. Gates are not carried over, so a gated beat needs its ExpectedClick written by hand.
std::vector<ExpectedClick> expectedFor(const std::vector<ClickBeat>& beats, double position, double hostTime,
                                       double fromHost, double untilHost = 1e300)
{
    std::vector<ExpectedClick> clicks;
    for (const auto& beat : beats) {
        // With position 0.73 a beat at 1.0 is due 0.27 s after hostTime, and a beat at 0.5 is due
        // 0.23 s before it.
        const double host = hostTime + beat.time - position;
        if (host >= fromHost && host < untilHost)
            clicks.push_back({host, beat.isDownbeat});
    }
    return clicks;
}

} // namespace

TEST(AudioPlaybackEngine, EveryClickStartsOnItsExactSampleAcrossBuffersAndRates)
{
    // Some start before the device has rendered anything, some while it runs.
    const struct { double rate; int buffer; double running; } devices[] = {
        {44100, 512, 0.05}, {44100, 441, 0}, {48000, 480, 0}, {48000, 333, 0.0517}, {96000, 1024, 0.05}, {96000, 64, 0}};
    for (const auto& device : devices) {
        ClickEngineRig rig({.sampleRate = device.rate, .channels = 2, .bufferFrames = device.buffer});
        rig.advance(device.running);
        // Starts between two samples and two buffers, 12 s long so the 5 s look-ahead must be refilled.
        const double position = 0.73;
        const double hostTime = rig.now + 0.3137123;
        const auto beats = irregularBeats(0.2, 36);
        rig.engine->start(position, beats, hostTime);
        // The last beat lies at about 12.15 on the timeline, some 11.7 s from the call, so 14 s
        // records all of them.
        rig.advance(14);

        const auto& segment = rig.device->segments().at(0);
        // The beats at 0.2 and 0.5 come before position 0.73 and must stay silent. The small
        // margin keeps rounding from dropping a beat due exactly at the start.
        const auto expected = expectedMix(segment, expectedFor(beats, position, hostTime, hostTime - 1e-9));
        EXPECT_EQ(firstDifference(segment, expected), "") << device.rate << " Hz, " << device.buffer << " frames";
    }
}

TEST(AudioPlaybackEngine, StartWhoseHostTimeHasPassedBeginsAfterTheLeadAtTheMatchingPosition)
{
    ClickEngineRig rig;
    rig.advance(0.05);
    const double position = 10.0;
    const double hostTime = rig.now - 1.0; // timeline 11.0 is due now
    std::vector<ClickBeat> beats;
    for (int i = 0; i < 16; ++i)
        beats.push_back({10.5 + 0.25 * i + 0.0001, i % 4 == 0, std::nullopt});
    rig.engine->start(position, beats, hostTime);
    // Read before the clock moves on, because the lead counts from the moment of the request, not
    // from the host time it asked for.
    const double handled = rig.now;
    rig.advance(5);
    const auto& segment = rig.device->segments().at(0);
    // Clicks due before the lead (handled + 0.04) are skipped, the rest keep the requested mapping.
    const auto expected = expectedFor(beats, position, hostTime, handled + AudioPlaybackEngine::transportLeadTime);
    // Timeline 11.0 is due at the call, and the lead moves the first possible click to 11.04. The
    // beat at 11.0001 is therefore skipped and 11.2501 is the first one heard.
    EXPECT_NEAR(expected.front().host - hostTime, 11.2501 - position, 1e-9);
    EXPECT_EQ(firstDifference(segment, expectedMix(segment, expected)), "");
    // The reported time counts from the requested host time and leaves out the position: 1 s had
    // passed at the call and 5 s follow, which makes 6, not 16.
    EXPECT_NEAR(*rig.engine->currentPlaybackTimeInSeconds(), rig.now - hostTime, 1e-9);
}

TEST(AudioPlaybackEngine, ReplacedClicksKeepTheRunsClock)
{
    ClickEngineRig rig({.sampleRate = 48000, .channels = 2, .bufferFrames = 256});
    rig.advance(0.02);
    const double hostTime = rig.now + 0.1234567;
    std::vector<ClickBeat> first, second;
    for (int i = 0; i < 40; ++i) {
        first.push_back({0.5 * i, i % 4 == 0, std::nullopt});
        // The offset puts these beats between those of the first list, and the accent on every
        // third instead of every fourth tells the two lists apart.
        second.push_back({0.5 * i + 0.2501, i % 3 == 0, std::nullopt});
    }
    rig.engine->start(0, first, hostTime);
    rig.advance(3.3); // in the quiet between the clicks at 3.0 and 3.5 (timeline)
    const double replacedAt = rig.now;
    rig.engine->replaceClicks(second);
    rig.advance(8);

    auto expected = expectedFor(first, 0, hostTime, hostTime - 1e-9, replacedAt);
    // Same hostTime as the first list, since the replacement must not restart the clock. The swap
    // comes at about 3.177 on the timeline, so with the lead of 0.04 the first new click is the
    // one at 3.2501.
    const auto after = expectedFor(second, 0, hostTime, replacedAt + AudioPlaybackEngine::transportLeadTime);
    expected.insert(expected.end(), after.begin(), after.end());
    const auto& segment = rig.device->segments().at(0);
    EXPECT_EQ(firstDifference(segment, expectedMix(segment, expected)), "");
}

TEST(AudioPlaybackEngine, EndAndGateCutClicksOnTheirSample)
{
    ClickEngineRig rig;
    rig.advance(0.02);
    const double hostTime = rig.now + 0.5;
    // The third field is a point on the timeline where the sound must stop, not a duration.
    const std::vector<ClickBeat> beats{
        {0.0, true, std::nullopt},
        {0.5, false, 0.5 + 0.002},   // a gate that ends 96 samples in
        {1.0, false, std::nullopt},  // cut by the end, 144 samples in
        {1.003, true, std::nullopt}, // exactly at the end: not played
        {1.2, true, std::nullopt},
    };
    // The last argument ends the run at 1.003 on the timeline; a beat on that instant is already
    // outside.
    rig.engine->start(0, beats, hostTime, 1.003);
    rig.advance(2);
    // At 48000 Hz the gate leaves 0.002 s, or 96 frames, and the end leaves 0.003 s, or 144
    // frames.
    const std::vector<ExpectedClick> expected{
        {hostTime, true}, {hostTime + 0.5, false, defaultGain, 96}, {hostTime + 1.0, false, defaultGain, 144}};
    const auto& segment = rig.device->segments().at(0);
    EXPECT_EQ(firstDifference(segment, expectedMix(segment, expected)), "");
    // The refill that finds the end reached ends the run.
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);
}

TEST(AudioPlaybackEngine, MuteAndAccentTakeEffectWithinOneRefill)
{
    ClickEngineRig rig;
    rig.advance(0.02);
    const double hostTime = rig.now + 0.2;
    std::vector<ClickBeat> beats;
    for (int i = 0; i < 40; ++i)
        beats.push_back({0.25 * i, i % 2 == 0, std::nullopt});
    rig.engine->start(0, beats, hostTime);
    // This is 0.9 on the timeline, between the beats at 0.75 and 1.0. The later changes come at
    // 1.9 and 2.9, again clear of any beat.
    rig.advance(1.1); // between clicks
    const double mutedAt = rig.now;
    rig.engine->setMuted(true);
    EXPECT_TRUE(rig.engine->isMuted());
    rig.advance(1.0);
    const double unmutedAt = rig.now;
    rig.engine->setMuted(false);
    rig.advance(1.0);
    const double accentOffAt = rig.now;
    rig.engine->setAccentDownbeat(false);
    EXPECT_FALSE(rig.engine->accentDownbeat());
    rig.advance(2.0);

    std::vector<ExpectedClick> expected;
    for (const auto& beat : beats) {
        const double host = hostTime + beat.time;
        // Muted clicks are left out up to one refill after the unmuting, as a click in that
        // stretch may still be silent.
        if (host >= mutedAt && host < unmutedAt + AudioPlaybackEngine::refillInterval)
            continue;
        // Once the accent is off, downbeats still sound but with the ordinary click.
        expected.push_back({host, beat.isDownbeat && host < accentOffAt});
    }
    // Clicks inside one refill of a change may go either way; everything after it must have changed.
    const auto& segment = rig.device->segments().at(0);
    auto mix = expectedMix(segment, expected);
    const auto frameOf = [&](double host) {
        // Doubled because the result indexes interleaved stereo samples, not frames.
        return static_cast<std::size_t>(std::llround((host - segment.firstFrameHost) * segment.sampleRate)) * 2;
    };
    for (double change : {mutedAt, unmutedAt, accentOffAt}) {
        // Copies the recording over the expectation for one refill after each change, so those
        // stretches compare equal whatever was played there.
        for (std::size_t i = frameOf(change); i < frameOf(change + AudioPlaybackEngine::refillInterval); ++i)
            mix[i] = segment.samples[i];
    }
    EXPECT_EQ(firstDifference(segment, mix), "");
}

TEST(AudioPlaybackEngine, VolumeIsClampedAndNonFiniteValuesIgnored)
{
    ClickEngineRig rig;
    EXPECT_FLOAT_EQ(rig.engine->volume(), 0.8f);
    rig.engine->setVolume(1.5f);
    EXPECT_FLOAT_EQ(rig.engine->volume(), 1.0f);
    // A NaN compares false with both bounds, so clamping by comparison would not be enough to keep
    // it out.
    rig.engine->setVolume(NAN);
    rig.engine->setVolume(INFINITY);
    EXPECT_FLOAT_EQ(rig.engine->volume(), 1.0f);
    rig.engine->setVolume(-2.0f);
    EXPECT_FLOAT_EQ(rig.engine->volume(), 0.0f);
    // Set before the start, so the click has this gain from its first sample.
    rig.engine->setVolume(0.5f);
    rig.advance(0.02);

    const double hostTime = rig.now + 0.1;
    rig.engine->start(0, {{0, true, std::nullopt}}, hostTime);
    rig.advance(0.5);
    const auto& segment = rig.device->segments().at(0);
    EXPECT_EQ(firstDifference(segment, expectedMix(segment, {{hostTime, true, 0.5f}})), "");
}

TEST(AudioPlaybackEngine, LatestTransportRequestWins)
{
    ClickEngineRig rig;
    rig.advance(0.02);
    const std::vector<ClickBeat> beats{{0.1, true, std::nullopt}, {0.6, false, std::nullopt}};
    rig.engine->start(0, beats, rig.now + 0.1);
    // Follows the start with no time in between. The check runs over the whole recording, so not
    // even the beginning of a click may slip out.
    rig.engine->stop();
    rig.advance(1);
    for (float s : rig.device->segments().at(0).samples)
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);

    // scheduleClicks starts only when nothing runs, and a later stop ends it.
    rig.engine->scheduleClicks(0, beats);
    rig.settle();
    EXPECT_TRUE(rig.engine->currentPlaybackTimeInSeconds().has_value());
    const double origin = rig.now + rig.engine->currentPlaybackTimeInSeconds().value_or(0);
    // A run is already under way, so the request for position 5 must be dropped and the reported
    // time must carry on as it was.
    rig.engine->scheduleClicks(5, beats);
    rig.settle();
    EXPECT_NEAR(rig.now + *rig.engine->currentPlaybackTimeInSeconds(), origin, 1e-9);
    rig.engine->stop();
    rig.settle();
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);

    // Non-finite arguments change nothing.
    rig.engine->start(NAN, beats);
    rig.engine->start(0, beats, INFINITY);
    rig.engine->start(0, beats, std::nullopt, NAN);
    rig.settle();
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);
}

TEST(AudioPlaybackEngine, WithoutHardwareEveryOperationIsAcceptedAndNothingPlays)
{
    ClickEngineRig rig({}, false);
    rig.engine->setVolume(0.3f);
    rig.engine->setAccentDownbeat(false);
    rig.engine->start(0, {{0.1, true, std::nullopt}});
    // Replacing clicks with no run under way has to be accepted too.
    rig.engine->replaceClicks({{0.2, true, std::nullopt}});
    rig.advance(1);
    rig.engine->shutdown();
    rig.settle();
    // The engine must not even try to open the device, while the volume set on it is still kept.
    EXPECT_EQ(rig.device->opens(), 0);
    EXPECT_FLOAT_EQ(rig.engine->volume(), 0.3f);
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);
}

TEST(AudioPlaybackEngine, SurvivesAnOutputDeviceChangeKeepingItsClock)
{
    ClickEngineRig rig;
    rig.advance(0.02);
    const double hostTime = rig.now + 0.2;
    std::vector<ClickBeat> beats;
    for (int i = 0; i < 30; ++i)
        beats.push_back({0.3 * i + 0.01, i % 4 == 0, std::nullopt});
    rig.engine->start(0, beats, hostTime);
    // This is 1.85 on the timeline, in the quiet between the beats at 1.81 and 2.11. No click is
    // cut by the change, and the 0.05 s allowed for the restart hides none.
    rig.advance(2.05);
    rig.device->changeDevice(44100, 441);
    const double changedAt = rig.now;
    // The change is taken up here, not by advancing the clock, so without this call the device
    // would not be reopened for the rest of the test.
    ASSERT_TRUE(rig.output->poll());
    rig.advance(4);

    // Each format of the device records into its own segment; both are indexed below.
    ASSERT_EQ(rig.device->segments().size(), 2u);
    const auto& before = rig.device->segments()[0];
    const auto& after = rig.device->segments()[1];
    EXPECT_EQ(after.sampleRate, 44100);
    EXPECT_EQ(firstDifference(before, expectedMix(before, expectedFor(beats, 0, hostTime, 0, changedAt))), "");
    // Uses the same hostTime as the first segment: the clicks must land where they would have
    // without the change, only on the frames of the new rate.
    EXPECT_EQ(firstDifference(after, expectedMix(after, expectedFor(beats, 0, hostTime, changedAt + 0.05))), "");
    // The expected mix is built from the 308-sample click of 44.1 kHz.
}

TEST(AudioPlaybackEngine, DeviceWithoutAUsableRateNeverPlays)
{
    // With a rate of 0 a time cannot be turned into a frame, so the start must leave the engine
    // idle.
    ClickEngineRig rig({.sampleRate = 0});
    rig.engine->start(0, {{0.1, true, std::nullopt}});
    rig.advance(0.5);
    EXPECT_EQ(rig.engine->currentPlaybackTimeInSeconds(), std::nullopt);
}

namespace {

// Global because Qt's handler is a plain function with no place for a context pointer. The test
// empties it before use.
QStringList capturedMessages;
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Both strings go into one arg() call, so a marker such as %3 inside the category would not be
    // filled in with the message.
    capturedMessages << QString("%1|%2|%3").arg(int(type)).arg(QString::fromUtf8(context.category), message);
}

} // namespace

TEST(AudioPlaybackEngine, FailingDeviceIsLoggedButMissingDeviceIsNot)
{
    capturedMessages.clear();
    const auto previous = qInstallMessageHandler(captureMessage);
    {
        // Building a rig without hardware must log nothing either; the check for an empty list
        // below covers it.
        ClickEngineRig rig({}, false);
        ClickEngineRig silent;
        silent.device->setDeviceAvailable(false);
        // Stopped after the device is taken away, so that the engine's start has to open it again
        // and meets the absence. The failing rig below follows the same order.
        silent.output->stop();
        silent.engine->start(0, {{0.1, true, std::nullopt}});
        silent.advance(0.2);
        EXPECT_EQ(silent.engine->currentPlaybackTimeInSeconds(), std::nullopt);
        // Checked before the failing rig exists, so whatever is logged later belongs to that rig.
        EXPECT_TRUE(capturedMessages.isEmpty());

        ClickEngineRig failing;
        failing.device->setOpenFailure("Device or resource busy");
        failing.output->stop();
        failing.engine->start(0, {{0.1, true, std::nullopt}});
        failing.advance(0.2);
        EXPECT_EQ(failing.engine->currentPlaybackTimeInSeconds(), std::nullopt);
    }
    // Restored only after the rigs are gone, so messages logged while they are torn down count
    // towards the single one expected.
    qInstallMessageHandler(previous);
    ASSERT_EQ(capturedMessages.size(), 1);
    EXPECT_EQ(capturedMessages[0].toStdString(),
              std::to_string(int(QtCriticalMsg)) + "|com.qorvane.Velmora.audio|Failed to start click engine: Device or resource busy");
}

TEST(AudioPlaybackEngine, RunsOnItsOwnQueueAndTearsDownWhileTheDeviceRenders)
{
    // The app's threads: the engine's own worker thread, and a device rendered by a thread of its own as
    // a sound card would; both read one clock that the device advances faster than real time.
    std::atomic<double> deviceNow{0};
    // Recording is off because the device renders for as long as the rounds take and would pile up
    // samples; the checksum serves as evidence of sound instead.
    auto backend = std::make_unique<FakeAudioBackend>([&] { return deviceNow.load(); },
                                                      FakeAudioBackend::Options{.bufferFrames = 64, .record = false});
    // Kept because the backend is moved into the output on the next line. It stays valid as long
    // as `output` lives, which is to the end of the test.
    FakeAudioBackend* device = backend.get();
    auto output = std::make_shared<AudioOutput>(std::move(backend));
    ASSERT_TRUE(output->start());
    std::vector<ClickBeat> dense;
    // Beats 5 ms apart over 10 s, so that nearly any moment of a round has a click to render.
    for (int i = 0; i < 2000; ++i)
        dense.push_back({0.005 * i, i % 4 == 0, std::nullopt});
    std::atomic<bool> rendering{true};
    std::thread audioThread([&] {
        while (rendering) {
            // A read followed by a write, not one atomic step, so only one thread may advance the
            // clock. The test's own thread does so only after the join.
            deviceNow = deviceNow + 0.001;
            device->renderUntil(deviceNow);
        }
    });
    // Each round builds and destroys an engine while the device goes on rendering through the one
    // shared output.
    for (int round = 0; round < 20; ++round) {
        AudioPlaybackEngine::Environment environment;
        environment.makeOutput = [output] { return output; };
        environment.hostClock = [&] { return deviceNow.load(); };
        AudioPlaybackEngine engine(true, std::move(environment));
        engine.setVolume(0.5f);
        engine.start(0, dense);
        // Waits for the queue to take the start up (a condition, not a fixed sleep).
        const auto deadline = std::chrono::steady_clock::now() + velmora::test::waitLimit;
        // The deadline turns a start that never happens into a failed expectation instead of a
        // hang.
        while (!engine.currentPlaybackTimeInSeconds() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(engine.currentPlaybackTimeInSeconds().has_value());
        // Lets the device move on by 0.1 s of its own clock, so the changes below reach an engine
        // whose clicks are being rendered.
        const double heard = deviceNow + 0.1;
        while (deviceNow < heard && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        engine.setAccentDownbeat(round % 2 == 0);
        // Leaves out the first `round` beats, so the replacement list differs from round to round.
        engine.replaceClicks(std::vector<ClickBeat>(dense.begin() + round, dense.end()));
        // Rounds 0, 3, 6 and so on stop before the engine is destroyed; the others destroy it in
        // the middle of a run.
        if (round % 3 == 0)
            engine.stop();
        EXPECT_FLOAT_EQ(engine.volume(), 0.5f);
    }
    rendering = false;
    // The thread must have ended before the device and its clock are used from here.
    audioThread.join();
    EXPECT_GT(device->checksum(), 0.0);
    // Every engine let go of the output: what it renders now is silence.
    const double level = device->checksum();
    deviceNow = deviceNow + 0.5;
    device->renderUntil(deviceNow);
    // Half a second more has been rendered. An engine still attached would have raised the
    // checksum, while silence adds nothing, so exact equality is the right test.
    EXPECT_EQ(device->checksum(), level);
}
