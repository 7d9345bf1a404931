#pragma once

#include "Matroska/OpeningStages.h"
#include "Support/WaitLimit.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::test {

// Holds one stage of the films being opened at a unit of its work (its first, or a later one) until the test says the opening was
// cancelled, and heldAfterCancel longer. From then on every unit of any stage is counted and takes slowUnit, as on a slow disk: a stage that
// went on after the cancel shows in the counts and in the time the opening takes to end. Made and destroyed only
// while no film is being opened.
class OpeningStageHold {
public:
    static constexpr std::chrono::milliseconds slowUnit{5};
    static constexpr std::chrono::milliseconds heldAfterCancel{100};

    explicit OpeningStageHold(OpeningStage held, int heldUnit = 1) : held_(held), heldUnit_(heldUnit)
    {
        OpeningStages::unitHook = [this](OpeningStage stage) { unit(stage); };
    }
    ~OpeningStageHold()
    {
        cancelled_ = true; // a test that ended early lets the held stage go
        OpeningStages::unitHook = nullptr;
    }
    OpeningStageHold(const OpeningStageHold&) = delete;
    OpeningStageHold& operator=(const OpeningStageHold&) = delete;

    // Whether the held stage reached the held unit (within the shared wait limit).
    bool waitUntilHeld() const
    {
        const auto limit = std::chrono::steady_clock::now() + waitLimit;
        while (!reached_ && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return reached_;
    }
    bool reached() const { return reached_; }
    // Called right after the opening was cancelled: the held stage goes on, into its check for the cancel.
    void cancelled() { cancelled_ = true; }
    // The units the stage started after the cancel.
    int unitsAfterCancel(OpeningStage stage) const { return after_[static_cast<std::size_t>(stage)]; }

private:
    void unit(OpeningStage stage)
    {
        if (cancelled_) {
            ++after_[static_cast<std::size_t>(stage)];
            std::this_thread::sleep_for(slowUnit);
            return;
        }
        if (stage != held_ || ++units_ != heldUnit_)
            return;
        reached_ = true;
        const auto limit = std::chrono::steady_clock::now() + waitLimit;
        while (!cancelled_ && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The held unit is a read the disk is slow to answer: the other threads do not wait for it to notice.
        std::this_thread::sleep_for(heldAfterCancel);
    }

    const OpeningStage held_;
    const int heldUnit_;
    std::atomic<int> units_{0};
    std::atomic<bool> reached_{false};
    std::atomic<bool> cancelled_{false};
    std::array<std::atomic<int>, 8> after_{};
};

} // namespace velmora::test
