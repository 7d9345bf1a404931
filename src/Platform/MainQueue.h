#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <utility>

// The main thread's run loop as a queue. Every call may be made from any thread once the
// application object exists; the blocks run on the main thread, in the order they were queued.
namespace MainQueue {

// Runs `block` on a later turn of the main loop, after the work queued before it.
void async(std::function<void()> block);

// Runs `block` on the main thread once `seconds` have passed (0 or less: like async).
void after(double seconds, std::function<void()> block);

// Runs `block` with the receiver on the main thread, or drops it when the receiver is gone by then.
// Make the QPointer on the main thread before the work starts, and carry it to the worker.
template <class Receiver, class Block>
void deliver(QPointer<Receiver> receiver, Block block)
{
    async([receiver = std::move(receiver), block = std::move(block)]() mutable {
        if (Receiver* alive = receiver.data())
            block(*alive);
    });
}

template <class Receiver, class Block>
void deliverAfter(double seconds, QPointer<Receiver> receiver, Block block)
{
    after(seconds, [receiver = std::move(receiver), block = std::move(block)]() mutable {
        if (Receiver* alive = receiver.data())
            block(*alive);
    });
}

bool isMainThread();

} // namespace MainQueue
