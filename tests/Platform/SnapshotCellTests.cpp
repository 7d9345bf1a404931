/*
 * Checks that a SnapshotCell hands a reader thread whole values while a writer keeps replacing
 * them. The reader brackets each use with acquire and release, and reads the value only between
 * the two.
 */
#include "Platform/SnapshotCell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A value whose parts must always agree; a freed or half-built value would not.
struct Versioned {
    explicit Versioned(int v) : version(v), copies(64, v) {}
    int version;
    std::vector<int> copies;
};

} // namespace

TEST(SnapshotCell, ReaderAlwaysSeesWholeValuesWhileTheWriterReplacesThem)
{
    SnapshotCell<Versioned> cell;
    // A first value is needed before the reader starts, as it uses the pointer without checking
    // for null.
    cell.publish(std::make_unique<Versioned>(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        int last = -1;
        while (!done.load()) {
            const Versioned* value = cell.acquire();
            for (int c : value->copies)
                torn += c != value->version;
            torn += value->version < last; // never goes back
            last = value->version;
            cell.release();
            ++reads;
        }
    });
    for (int v = 1; v <= 20000; ++v) {
        if (v % 1000 == 0)
            cell.publishAndWait(std::make_unique<Versioned>(v));
        else
            cell.publish(std::make_unique<Versioned>(v));
    }
    // The writer may finish before the reader has got going, so at least 100 reads are awaited
    // before stopping.
    while (reads.load() < 100)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(cell.latest()->version, 20000);
}

TEST(SnapshotCell, ReaderWithoutAValueGetsNone)
{
    SnapshotCell<int> cell;
    EXPECT_EQ(cell.acquire(), nullptr);
    // Every acquire is paired with a release, even one that gave null.
    cell.release();
    cell.publish(std::make_unique<int>(3));
    EXPECT_EQ(*cell.acquire(), 3);
    cell.release();
    cell.publish(nullptr);
    EXPECT_EQ(cell.acquire(), nullptr);
    cell.release();
}
