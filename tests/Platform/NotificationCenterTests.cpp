/*
 * Checks a notification center that runs observers inside the call to post: those registered under
 * the posted name run in order of registration, and a payload pointer lets them answer the poster.
 * The rest concerns changes made while a post is running, such as removing, adding and posting
 * again, and an observation that ends when its handle is destroyed.
 */
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct CommitRequest {
    bool refused = false;
};
} // namespace

TEST(NotificationCenter, PostRunsTheObserversOfThatNameInOrderBeforeReturning)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("Velmora.CommitDocumentEditing", [&](const Notification&) { calls.push_back("first"); });
    center.addObserver("other", [&](const Notification&) { calls.push_back("other"); });
    center.addObserver("Velmora.CommitDocumentEditing", [&](const Notification&) { calls.push_back("second"); });
    center.post("Velmora.CommitDocumentEditing");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(NotificationCenter, ObserversCanAnswerARequestCarriedAsThePayload)
{
    NotificationCenter center;
    center.addObserver("commit", [](const Notification& notification) {
        // The cast names the exact type posted, a pointer, so the observer writes into the
        // poster's own request; this form of any_cast throws on any other type.
        if (auto* request = std::any_cast<CommitRequest*>(notification.object))
            request->refused = true;
    });
    CommitRequest request;
    center.post("commit", &request);
    EXPECT_TRUE(request.refused);
}

TEST(NotificationCenter, RemovedObserversAreNotRunEvenWhenRemovedDuringAPost)
{
    NotificationCenter center;
    int firstCalls = 0;
    int secondCalls = 0;
    NotificationCenter::Token second = 0;
    center.addObserver("n", [&](const Notification&) {
        ++firstCalls;
        // Reads the token by reference, since it is known only after this observer is registered.
        // The first post removes the second observer before its turn; the second post removes it
        // again, which must change nothing.
        center.removeObserver(second);
    });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    center.post("n");
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(center.observerCount("n"), 1u);
}

TEST(NotificationCenter, AnObservationEndsWithItsHandle)
{
    NotificationCenter center;
    int calls = 0;
    {
        Cancellable observation = center.observe("n", [&](const Notification&) { ++calls; });
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("n"), 0u);
}

TEST(NotificationCenter, ObserversMayPostAndAddObserversWhileRunning)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("outer", [&](const Notification&) {
        calls.push_back("outer");
        center.addObserver("outer", [&](const Notification&) { calls.push_back("added"); });
        center.post("inner");
    });
    center.addObserver("inner", [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"})); // an observer added mid-post waits for the next one
}
