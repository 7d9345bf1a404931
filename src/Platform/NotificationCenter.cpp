/*
 * Keeps named observers in one list under a mutex and calls those matching a posted name on the
 * posting thread. A post copies the matching observers with their shared active flags while
 * locked, then calls them once the lock is released. Removal clears the flag as well as erasing
 * the entry, so a post already under way skips that observer if its turn has not come.
 */
#include "Platform/NotificationCenter.h"

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::post(const std::string& name, std::any object)
{
    post(Notification{name, std::move(object)});
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::pair<Observer, std::shared_ptr<std::atomic<bool>>>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry.name == notification.name)
                matching.emplace_back(entry.observer, entry.active);
    }
    // Run outside the lock, so observers may post, add or remove observers themselves.
    for (const auto& [observer, active] : matching)
        if (*active)
            observer(notification);
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer)
{
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    // The flag sits on the heap because a post's copy must still see it cleared after the entry is
    // gone.
    entries_.push_back(Entry{token, name, std::move(observer), std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
    // An unknown or already removed token is ignored.
    if (found == entries_.end())
        return;
    *found->active = false;
    entries_.erase(found);
}

Cancellable NotificationCenter::observe(const std::string& name, Observer observer)
{
    const Token token = addObserver(name, std::move(observer));
    // Expires with the centre, so a handle ended later does not call through a dangling `this`.
    std::weak_ptr<int> alive = alive_;
    return Cancellable([this, alive, token] {
        if (alive.lock())
            removeObserver(token);
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}
