/*
 * Mixes the attached sources into the default output device and reopens that device when polling
 * finds it needs it. Control calls are serialised by a mutex, while the audio callback reads a
 * published source list without taking it. Changing the sources therefore means copying the list,
 * editing the copy and publishing it.
 */
#include "Platform/AudioOutput.h"

#include "Platform/SerialQueue.h"

#include <algorithm>
#include <cstring>

AudioOutput::AudioOutput(std::unique_ptr<AudioOutputBackend> backend) : backend_(std::move(backend))
{
    // An empty list is published at once because attach and detach dereference the latest one.
    sources_.publish(std::make_unique<SourceList>());
}

AudioOutput::~AudioOutput()
{
    // Done before taking mutex_: a running poll() needs that mutex, so joining while holding it
    // would deadlock.
    pollQueue_.reset(); // joins the polling thread first, so nothing reopens the device behind us
    std::lock_guard guard(mutex_);
    backend_->close();
}

bool AudioOutput::start()
{
    std::lock_guard guard(mutex_);
    if (backend_->isOpen())
        return true;
    std::string error;
    const bool opened = backend_->open(*this, error);
    lastError_ = opened ? std::string() : error;
    return opened;
}

void AudioOutput::stop()
{
    std::lock_guard guard(mutex_);
    backend_->close();
}

bool AudioOutput::isRunning() const
{
    std::lock_guard guard(mutex_);
    return backend_->isOpen();
}

std::string AudioOutput::lastError() const
{
    std::lock_guard guard(mutex_);
    return lastError_;
}

double AudioOutput::sampleRate() const
{
    std::lock_guard guard(mutex_);
    return backend_->sampleRate();
}

int AudioOutput::channels() const
{
    std::lock_guard guard(mutex_);
    return backend_->channels();
}

void AudioOutput::attach(std::shared_ptr<AudioSource> source)
{
    if (!source)
        return;
    std::lock_guard guard(mutex_);
    // The audio thread may be reading the published list, so it is copied, not edited. The mutex
    // keeps two writers from starting at the same list and losing a change.
    auto next = std::make_unique<SourceList>(*sources_.latest());
    // A source listed twice would be mixed in twice.
    if (std::find(next->sources.begin(), next->sources.end(), source) != next->sources.end())
        return;
    next->sources.push_back(std::move(source));
    sources_.publish(std::move(next));
}

void AudioOutput::detach(const AudioSource* source)
{
    std::lock_guard guard(mutex_);
    auto next = std::make_unique<SourceList>(*sources_.latest());
    std::erase_if(next->sources, [source](const auto& s) { return s.get() == source; });
    // Waits, unlike attach, because the old list still holds the removed source and the callback
    // may be rendering from it.
    sources_.publishAndWait(std::move(next));
}

bool AudioOutput::poll()
{
    {
        std::lock_guard guard(mutex_);
        if (!backend_->needsReopen())
            return false;
        backend_->close();
        std::string error;
        // A failed reopen still notifies the observers and returns true; lastError_ tells the
        // outcome.
        lastError_ = backend_->open(*this, error) ? std::string() : error;
    }
    // mutex_ is released by now, so observers may call sampleRate() or channels(). They must not
    // add or remove observers, since observerMutex_ is held and not recursive.
    std::lock_guard guard(observerMutex_);
    for (const auto& [token, observer] : observers_)
        observer();
    return true;
}

void AudioOutput::startPolling(double seconds)
{
    std::lock_guard guard(mutex_);
    // A later call changes nothing; the first interval stays.
    if (pollQueue_)
        return;
    pollQueue_ = std::make_unique<SerialQueue>("com.velmora.audioOutput");
    schedulePoll(pollQueue_.get(), seconds);
}

void AudioOutput::schedulePoll(SerialQueue* queue, double seconds)
{
    // Runs on the polling thread; destroying the queue drops the next round.
    queue->asyncAfter(seconds, [this, queue, seconds] {
        poll();
        // Queued only after poll() returns, so rounds do not overlap and the interval counts from
        // the end of the last one.
        schedulePoll(queue, seconds);
    });
}

int AudioOutput::addConfigurationObserver(std::function<void()> observer)
{
    std::lock_guard guard(observerMutex_);
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AudioOutput::removeConfigurationObserver(int token)
{
    std::lock_guard guard(observerMutex_);
    observers_.erase(token);
}

std::vector<AudioOutputDevice> AudioOutput::devices()
{
    std::lock_guard guard(mutex_);
    return backend_->devices();
}

// The buffer is zeroed first because sources add to it; with none attached the output is silence.
void AudioOutput::renderOutput(float* buffer, int frames, int channels, double sampleRate, double hostTime) noexcept
{
    // Audio thread.
    std::memset(buffer, 0, sizeof(float) * static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    const SourceList* list = sources_.acquire();
    if (list) {
        for (const auto& source : list->sources)
            source->render(buffer, frames, channels, sampleRate, hostTime);
    }
    // Ends the use of the list begun by acquire(); it must not be read after this.
    sources_.release();
}
