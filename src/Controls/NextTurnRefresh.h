#pragma once

#include "Platform/MainQueue.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

// A view's read-back of the state, run once on the next turn of the main loop for a whole burst of
// changes: objectWillChange comes before the new value is stored, so reading at once would see the
// old one. Keep it as a member of its owner; nothing runs once the owner is gone.
class NextTurnRefresh {
public:
    NextTurnRefresh(QObject* owner, std::function<void()> refresh) : owner_(owner), refresh_(std::move(refresh)) {}

    void schedule()
    {
        if (scheduled_)
            return;
        scheduled_ = true;
        MainQueue::async([owner = owner_, self = this] {
            if (!owner)
                return;
            self->scheduled_ = false;
            self->refresh_();
        });
    }

private:
    QPointer<QObject> owner_;
    std::function<void()> refresh_;
    bool scheduled_ = false;
};
