#include "Platform/PortAudioBackend.h"
#include "Playback/AudioPlaybackEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

class NullTarget final : public AudioRenderTarget {
public:
    void renderOutput(float* buffer, int frames, int channels, double, double) noexcept override
    {
        std::fill(buffer, buffer + frames * channels, 0.0f);
    }
};

// Everything written to the process's stdout and stderr while `body` runs.
template <class Body>
std::string consoleOutputOf(Body body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    char path[] = "/tmp/velmora-console-XXXXXX";
    const int capture = ::mkstemp(path);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    ::dup2(capture, 1);
    ::dup2(capture, 2);
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(capture);
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::unlink(path);
    return text;
}

// The sound server's client library makes its shared database on the first start of the machine;
// two test programs starting at once then race for it and it prints the loser's complaint itself.
// Starting the audio system once before listening lets each test hear only the start it makes.
void startTheAudioSystemOnce()
{
    PortAudioBackend backend;
    (void)backend.devices();
}

} // namespace

// On a machine with a sound card this opens the real default output; CI has none.
TEST(PortAudioBackend, OpensTheDefaultOutputOrStaysQuietWithoutOne)
{
    NullTarget target;
    bool opened = false;
    std::string error;
    std::vector<AudioOutputDevice> devices;
    startTheAudioSystemOnce();
    const std::string console = consoleOutputOf([&] {
        PortAudioBackend backend;
        opened = backend.open(target, error);
        devices = backend.devices();
        if (opened) {
            EXPECT_GE(backend.sampleRate(), 8000);
            EXPECT_GE(backend.channels(), 1);
            EXPECT_FALSE(backend.needsReopen());
        }
    });
    EXPECT_EQ(console, "");
    if (!opened && error.empty()) {
        for (const auto& device : devices)
            EXPECT_FALSE(device.uid.empty());
        GTEST_SKIP() << "no audio output device on this machine";
    }
    EXPECT_TRUE(opened) << error;
}

// The click player as the app makes it: on a machine without sound it starts, plays nothing and says nothing.
TEST(PortAudioBackend, ClickPlayerOnTheDefaultOutputRunsQuietly)
{
    startTheAudioSystemOnce();
    const std::string console = consoleOutputOf([] {
        auto queue = std::make_unique<SerialTaskQueue>("com.velmora.audioEngine");
        SerialQueue& worker = queue->queue();
        AudioPlaybackEngine::Environment environment;
        environment.queue = std::move(queue);
        AudioPlaybackEngine engine(true, std::move(environment));
        engine.start(0, {{0.0, true, std::nullopt}, {0.5, false, std::nullopt}});
        worker.sync([] {});
        const bool hasDevice = defaultAudioOutput()->isRunning();
        EXPECT_EQ(engine.currentPlaybackTimeInSeconds().has_value(), hasDevice);
        engine.stop();
        worker.sync([] {});
        EXPECT_EQ(engine.currentPlaybackTimeInSeconds(), std::nullopt);
    });
    EXPECT_EQ(console, "");
}
