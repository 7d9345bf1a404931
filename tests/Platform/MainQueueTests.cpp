/*
 * Checks blocks queued for the main thread: their order, their thread, their delay, and delivery
 * to a receiver that may be destroyed first. The blocks run while the main loop turns, so each
 * test queues work and then calls runMainLoopUntil, which also keeps the local variables captured
 * by reference alive until the blocks have run.
 */
#include "Platform/MainQueue.h"
#include "Support/MainLoopWait.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using velmora::test::runMainLoopUntil;

TEST(MainQueue, AsyncRunsLaterInTheOrderQueued)
{
    std::vector<int> order;
    MainQueue::async([&] { order.push_back(1); });
    MainQueue::async([&] {
        order.push_back(2);
        MainQueue::async([&] { order.push_back(4); }); // queued from a block: after the ones already queued
    });
    MainQueue::async([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty()); // nothing runs inside the call
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainQueue, BlocksQueuedFromAWorkerThreadRunOnTheMainThread)
{
    std::atomic<bool> ranOnMain = false;
    std::atomic<bool> ran = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::async([&] {
            // Stored before ran, so that a loop that sees ran as true also finds the final value
            // here.
            ranOnMain = MainQueue::isMainThread();
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, AfterWaitsAndKeepsItsPlaceBehindImmediateBlocks)
{
    std::vector<int> order;
    // The delay is in seconds, 30 ms here. Queued first but due last, so plain queue order would
    // give 2, 1.
    MainQueue::after(0.03, [&] { order.push_back(2); });
    MainQueue::async([&] { order.push_back(1); });
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, AResultForAReceiverThatWentAwayIsDropped)
{
    auto owner = std::make_unique<QObject>();
    QPointer<QObject> weakOwner(owner.get());
    int delivered = 0;
    std::atomic<bool> posted = false;
    std::thread worker([&, weakOwner] {
        MainQueue::deliver(weakOwner, [&](QObject&) { ++delivered; });
        posted = true;
    });
    worker.join();
    owner.reset(); // the owner is gone before the main loop turns
    // Queued after the delivery, so once the marker has run the delivery has had its turn; a count
    // of 0 then means dropped, not merely late.
    bool markerRan = false;
    MainQueue::async([&] { markerRan = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return markerRan; }));
    EXPECT_TRUE(posted);
    EXPECT_EQ(delivered, 0);

    auto living = std::make_unique<QObject>();
    MainQueue::deliver(QPointer<QObject>(living.get()), [&](QObject& receiver) {
        EXPECT_EQ(&receiver, living.get());
        ++delivered;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return delivered == 1; }));
}
