/*
 * Checks when subscribers of the two subjects receive values and how the Cancellable handle ends a
 * subscription. A ValueSubject delivers its current value on subscribing, a PassthroughSubject
 * only what is sent later. The handle cancels when destroyed, so a test must keep it for as long
 * as it wants values.
 */
#include "Platform/ValueSubject.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

TEST(ValueSubject, DeliversTheCurrentValueThenEverySentValueWhileSubscribed)
{
    ValueSubject<double> subject(0.0);
    std::vector<double> received;
    {
        Cancellable subscription = subject.subscribe([&](double value) { received.push_back(value); });
        subject.send(1.5);
        subject.send(1.5); // an equal value is still sent
        EXPECT_EQ(subject.value(), 1.5);
    }
    subject.send(2.0); // the handle is gone: nothing more arrives
    EXPECT_EQ(received, (std::vector<double>{0.0, 1.5, 1.5}));
    EXPECT_EQ(subject.value(), 2.0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ValueSubject, HandlersMayCancelThemselvesAndOthersWhileAValueIsSent)
{
    ValueSubject<int> subject(0);
    std::vector<int> first;
    std::vector<int> second;
    // Declared before the first subscription because that handler captures it, and filled only
    // afterwards. The 0 delivered on subscribing does not touch it.
    std::optional<Cancellable> secondHandle;
    Cancellable firstHandle = subject.subscribe([&](int value) {
        first.push_back(value);
        if (value == 1)
            secondHandle.reset(); // cancels a later subscriber during the send
    });
    secondHandle.emplace(subject.subscribe([&](int value) { second.push_back(value); }));
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(second, (std::vector<int>{0})); // cancelled before it was reached for 1
}

TEST(ValueSubject, AHandleMayOutliveItsSubject)
{
    Cancellable handle;
    {
        ValueSubject<int> subject(3);
        handle = subject.subscribe([](int) {});
    }
    handle.cancel(); // must not touch the destroyed subject
    EXPECT_FALSE(handle);
}

TEST(PassthroughSubject, DeliversOnlyValuesSentWhileSubscribed)
{
    PassthroughSubject<int> subject;
    subject.send(1);
    std::vector<int> received;
    // The 1 sent earlier is not kept for later subscribers, so nothing arrives on subscribing.
    Cancellable handle = subject.subscribe([&](int value) { received.push_back(value); });
    subject.send(2);
    subject.send(2);
    handle.cancel();
    subject.send(3);
    EXPECT_EQ(received, (std::vector<int>{2, 2}));
}

TEST(Cancellable, RunsItsCancelExactlyOnceAndMovesOwnership)
{
    int cancels = 0;
    {
        Cancellable first([&] { ++cancels; });
        Cancellable second = std::move(first);
        // Moving empties the source, so only one handle is left to run the cancel.
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        second.cancel();
        second.cancel();
        EXPECT_EQ(cancels, 1);
        // A handle already cancelled can take over a new cancel, which runs at the end of the
        // scope: 1 + 10 = 11.
        second = Cancellable([&] { cancels += 10; });
    }
    EXPECT_EQ(cancels, 11);
}
