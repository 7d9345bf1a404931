// How the process ends: it does not wait for what was let go on the closing queue (a player or an opening
// winding down), which only frees memory, but it does wait for work that holds the end (a file being written),
// and gives no hold once it has begun. Each case ends a process of its own, started afresh for the case.
#include "Platform/ProcessEnd.h"
#include "Platform/SerialQueue.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace velmora::test;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where an ending process notes what it did: a static's destructor and the process's exit handlers note
// themselves, so the parent sees whether the statics were destroyed.
std::filesystem::path notes;

void note(const std::string& what)
{
    std::ofstream(notes, std::ios::app) << what << "\n";
}

struct NotedAtDestruction {
    ~NotedAtDestruction() { note("statics destroyed"); }
};

} // namespace

TEST(ProcessEnd, TheEndWaitsForHoldsButNotForTheClosingQueue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The ending process runs this test again from its start, and notes into the folder of the test that started
    // it (it never leaves a folder of its own behind: it does not return).
    std::optional<TempDir> folder;
    if (!std::getenv("VELMORA_PROCESS_END_NOTES")) {
        folder.emplace();
        ::setenv("VELMORA_PROCESS_END_NOTES", folder->file("notes.txt").c_str(), 1);
    }
    notes = std::getenv("VELMORA_PROCESS_END_NOTES");
    struct Case {
        const char* name;
        bool queueBusy;       // a task of 3 s is under way on the closing queue
        bool heldWhileEnding; // a file is being written for 300 ms as the end begins
        const char* expected; // what the ending process noted
    };
    const Case cases[] = {
        {"nothing left", false, false, "statics destroyed\n"},
        {"a player winding down", true, false, ""},
        {"a file being written", false, true, "hold refused\nhold released\nstatics destroyed\n"},
        {"a file being written beside a player winding down", true, true, "hold refused\nhold released\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(notes);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EXIT(
            {
                static NotedAtDestruction noted;
                if (c.queueBusy) {
                    std::atomic<bool> started{false};
                    closingQueue().async([&started] {
                        started = true;
                        std::this_thread::sleep_for(std::chrono::seconds(3));
                    });
                    while (!started)
                        std::this_thread::yield();
                }
                std::atomic<bool> held{false};
                if (c.heldWhileEnding)
                    std::thread([&held] {
                        const auto start = std::chrono::steady_clock::now();
                        const ProcessEnd::Hold hold;
                        held = static_cast<bool>(hold);
                        // Another hold is given until the end begins, then refused.
                        bool refused = false;
                        while (!refused && secondsSince(start) < 5) {
                            const ProcessEnd::Hold late;
                            refused = !late;
                        }
                        note(refused ? "hold refused" : "hold given");
                        std::this_thread::sleep_for(std::chrono::milliseconds(300) -
                                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - start));
                        note("hold released");
                    }).detach();
                while (c.heldWhileEnding && !held)
                    std::this_thread::yield();
                ProcessEnd::finish(7);
            },
            ::testing::ExitedWithCode(7), "");
        const double seconds = secondsSince(start);
        EXPECT_EQ(contents(notes), c.expected);
        // The task on the closing queue would keep the process for 3 s.
        EXPECT_LT(seconds, 2.5);
        if (c.heldWhileEnding) {
            EXPECT_GE(seconds, 0.3);
        }
    }
    ::unsetenv("VELMORA_PROCESS_END_NOTES");
}
