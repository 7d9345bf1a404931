#pragma once

#include "Platform/Cancellable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The subscriber list behind the two subjects. Main-thread only, like the state that owns them.
// A subscriber may cancel itself or others, or subscribe anew, while a value is being sent.
template <class T>
class SubjectSubscribers {
public:
    using Handler = std::function<void(const T&)>;

    Cancellable add(Handler handler)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
        list_->push_back(entry);
        std::weak_ptr<List> weakList = list_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Cancellable([weakList, weakEntry] {
            auto entry = weakEntry.lock();
            if (!entry)
                return;
            entry->active = false;
            if (auto list = weakList.lock())
                std::erase(*list, entry);
        });
    }

    void send(const T& value) const
    {
        // A copy, so that handlers may change the list; cancelled ones are skipped.
        const auto snapshot = *list_;
        for (const auto& entry : snapshot)
            if (entry->active)
                entry->handler(value);
    }

    std::size_t count() const { return list_->size(); }

private:
    struct Entry {
        Handler handler;
        bool active;
    };
    using List = std::vector<std::shared_ptr<Entry>>;
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

// A current value and the stream of the values sent after it. Subscribing delivers the current
// value at once, then every value sent while the returned handle lives.
template <class T>
class ValueSubject {
public:
    explicit ValueSubject(T initial = T{}) : value_(std::move(initial)) {}
    ValueSubject(const ValueSubject&) = delete;
    ValueSubject& operator=(const ValueSubject&) = delete;

    const T& value() const { return value_; }

    void send(T value)
    {
        value_ = std::move(value);
        subscribers_.send(value_);
    }

    [[nodiscard]] Cancellable subscribe(std::function<void(const T&)> handler)
    {
        handler(value_);
        return subscribers_.add(std::move(handler));
    }

    std::size_t subscriberCount() const { return subscribers_.count(); }

private:
    T value_;
    SubjectSubscribers<T> subscribers_;
};

// A stream of values without a current one: only values sent while subscribed arrive.
template <class T>
class PassthroughSubject {
public:
    PassthroughSubject() = default;
    PassthroughSubject(const PassthroughSubject&) = delete;
    PassthroughSubject& operator=(const PassthroughSubject&) = delete;

    void send(const T& value) { subscribers_.send(value); }

    [[nodiscard]] Cancellable subscribe(std::function<void(const T&)> handler)
    {
        return subscribers_.add(std::move(handler));
    }

    std::size_t subscriberCount() const { return subscribers_.count(); }

private:
    SubjectSubscribers<T> subscribers_;
};
