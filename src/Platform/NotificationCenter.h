#pragma once

#include "Platform/Cancellable.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One notice between parts of the app: a name and whatever the poster attaches.
struct Notification {
    std::string name;
    std::any object; // e.g. a pointer to a request the observers answer
};

// The in-process notification centre: posting runs every observer of that name synchronously,
// on the posting thread, in the order they were added, before post() returns.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    // The one centre of the process.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    void post(const std::string& name, std::any object = {});
    void post(const Notification& notification);

    // Observes one name until removeObserver(token); an observer removed during a post is not run after that.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    // The same, ended when the returned handle is cancelled or destroyed.
    [[nodiscard]] Cancellable observe(const std::string& name, Observer observer);

    std::size_t observerCount(const std::string& name) const;

private:
    struct Entry {
        Token token;
        std::string name;
        Observer observer;
        std::shared_ptr<std::atomic<bool>> active;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Token nextToken_ = 1;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // lets handles outlive a local centre
};
