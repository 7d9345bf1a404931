#pragma once

#include "Platform/FilmPlayer.h"
#include "Support/WaitLimit.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmora::test {

// Waits, without sleeping, for a condition the player's thread makes true and announces.
class PlayerWaiter {
public:
    // The player signals from its own thread, also while or after the waiter goes: the connections end
    // with the waiter, and a call already under way holds the mutex and condition it signals.
    explicit PlayerWaiter(FilmPlayer& player)
    {
        auto wake = [shared = shared_] {
            std::lock_guard lock(shared->mutex);
            shared->wake.notify_all();
        };
        connections_[0] = QObject::connect(&player, &FilmPlayer::frameAvailable, &player, wake, Qt::DirectConnection);
        connections_[1] = QObject::connect(&player, &FilmPlayer::statusChanged, &player, wake, Qt::DirectConnection);
    }
    ~PlayerWaiter()
    {
        for (const QMetaObject::Connection& connection : connections_)
            QObject::disconnect(connection);
    }
    PlayerWaiter(const PlayerWaiter&) = delete;
    PlayerWaiter& operator=(const PlayerWaiter&) = delete;
    // Waits for the condition, looked at on every signal of the player and every few milliseconds
    // besides: some of what a test waits for (audio written at another rate) signals nothing.
    template <typename Condition>
    bool until(Condition condition)
    {
        std::unique_lock lock(shared_->mutex);
        const auto deadline = std::chrono::steady_clock::now() + waitLimit;
        while (!shared_->wake.wait_for(lock, std::chrono::milliseconds(5), condition))
            if (std::chrono::steady_clock::now() >= deadline)
                return condition();
        return true;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QMetaObject::Connection connections_[2];
};

} // namespace velmora::test
