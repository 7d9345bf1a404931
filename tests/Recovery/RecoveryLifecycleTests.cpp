/*
 * Follows the recovery service of an AppState from start to quit: whether a store is opened, how a
 * failed opening is reported, which timers are set up and what quitting ends. The tests configure
 * recovery with true as the second argument where they expect the triggers, which are a repeating
 * timer and a debounce timer named "recoveryChanges".
 */
#include "Recovery/ProjectRecoveryStore.h"
#include "State/AppState.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace velmora::test {
namespace {

TEST(RecoveryLifecycle, AnIsolatedStateNeverOpensAStore)
{
    AppState state(false);
    state.startProjectRecovery();
    EXPECT_EQ(state.recoveryStore, nullptr);
    EXPECT_FALSE(state.recoveryChanges);
    EXPECT_EQ(state.recoveryTimer, nullptr);
}

TEST(RecoveryLifecycle, AFailedOpeningIsReportedAndARetryClearsItAndWiresTriggersOnce)
{
    TempDir temp;
    // A regular file cannot hold a folder, so any path below "blocked" fails to open as a store.
    std::ofstream(temp.file("blocked")) << "a file where the folder should be";
    AppState state(false);
    QSignalSpy notices(&state, &AppState::recoveryNoticeChanged);

    state.configureProjectRecovery(temp.file("blocked") / "Recovery", true);
    EXPECT_EQ(state.recoveryStore, nullptr);
    ASSERT_TRUE(state.recoveryError());
    EXPECT_TRUE(state.recoveryError()->starts_with("Save the project to protect your changes. "));
    EXPECT_EQ(state.recoveryStorageError(), state.recoveryError());
    EXPECT_EQ(state.recoveryNotice(), state.recoveryError());
    EXPECT_FALSE(state.recoveryChanges);

    state.setRecoveryNotice(std::nullopt); // the user dismissed the notice
    // The spy has already seen the first failure and the dismissal. Clearing it makes the count
    // below cover the second failure alone.
    notices.clear();
    state.configureProjectRecovery(temp.file("blocked") / "Recovery", true);
    EXPECT_EQ(state.recoveryNotice(), std::nullopt) << "a repeated failure does not notify again";
    EXPECT_EQ(notices.count(), 0);

    state.configureProjectRecovery(temp.path() / "Recovery", true);
    ASSERT_NE(state.recoveryStore, nullptr);
    EXPECT_EQ(state.recoveryError(), std::nullopt);
    EXPECT_EQ(state.recoveryStorageError(), std::nullopt);
    EXPECT_TRUE(state.recoveryChanges);
    ASSERT_NE(state.recoveryTimer, nullptr);
    EXPECT_TRUE(state.recoveryTimer->isActive());
    EXPECT_EQ(state.recoveryTimer->interval(), 30'000);
    // Three configurations ran, two failing and one succeeding, yet there is one debounce timer. A
    // second set of triggers would capture each change twice.
    EXPECT_EQ(state.findChildren<QTimer*>("recoveryChanges").size(), 1);

    const auto store = state.recoveryStore;
    // An isolated state returns without opening a store. Turning the flag on lets the call get as
    // far as the store that is already running.
    state.usesUserEnvironment = true;
    state.startProjectRecovery();
    EXPECT_EQ(state.recoveryStore, store) << "a running store is kept";
}

TEST(RecoveryLifecycle, ChangesRestartTheCaptureWaitAndQuittingEndsTheSession)
{
    TempDir temp;
    AppState state(false);
    state.configureProjectRecovery(temp.path() / "Recovery", true);
    auto* debounce = state.findChild<QTimer*>("recoveryChanges");
    ASSERT_NE(debounce, nullptr);
    EXPECT_FALSE(debounce->isActive());
    state.setCueName("1M1");
    EXPECT_TRUE(debounce->isActive());
    // The wait is 2000 ms and begins again with each change, so a run of quick edits ends in one
    // capture.
    EXPECT_EQ(debounce->interval(), 2000);

    const auto store = state.recoveryStore;
    EXPECT_TRUE(store->sessionIsActive(store->sessionID()));
    // Emits the quit signal by name without ending the test process. The direct connection runs it
    // within this call, so its effects can be checked on the next line.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    EXPECT_FALSE(store->sessionIsActive(store->sessionID()));
    EXPECT_FALSE(state.recoveryTimer->isActive());
    // The debounce timer is gone, not just stopped, so a late change cannot start a capture in a
    // session that has ended. The store object itself stays.
    EXPECT_EQ(state.findChild<QTimer*>("recoveryChanges"), nullptr);
    EXPECT_EQ(state.recoveryStore, store);
}

} // namespace
} // namespace velmora::test
