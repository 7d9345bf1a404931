// The rows of a long list follow its items: each row is built once and kept while its item's text
// holds, the rows stand in the items' order with the list's own spacing and no seam between the
// blocks they are laid out in, the row holding the keyboard keeps it through moves, and rows that go
// are deleted.

#include "Controls/KeyedRows.h"

#include "Controls/ShownWindow.h"
#include "Support/MainLoopWait.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>

namespace {

constexpr int spacing = 3;
constexpr int rowHeight = 20;

// Holds a list of rows inside a host layout that also has a widget before it and a stretch after
// it. Tests name rows by small keys; the list itself knows them by the id at that place in ids.
class KeyedRowsTest : public ::testing::Test {
protected:
    KeyedRowsTest()
    {
        for (int key = 0; key < 400; ++key)
            ids.push_back(Uuid::random());
        hostLayout = new QVBoxLayout(host);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        hostLayout->setSpacing(spacing);
        hostLayout->addWidget(new QLabel("Rows")); // an item before the rows
        // Takes the spare height. Without it the layout could spread that height between the
        // blocks, and the distance checks would fail.
        hostLayout->addStretch(1);
        rows = KeyedRows(hostLayout, 1);
        shown.layout->addWidget(host);
    }

    // Brings the rows to `keys`; returns how many rows were built.
    int update(const std::vector<int>& keys)
    {
        std::vector<KeyedRows::Item> items;
        // The second member is the text that decides whether a row is built again. A key's version
        // starts at 0, so raising it turns "0" into "1" and has that one row rebuilt.
        for (int key : keys)
            items.push_back({ids[static_cast<std::size_t>(key)], std::to_string(version[key]), {}});
        int built = 0;
        // The builder gets a place in the items, not a key, and it counts into a local, so it must
        // not be called after this update.
        rows.update(items, [&](std::size_t i) {
            ++built;
            const int key = keys[i];
            auto* row = new QWidget;
            row->setObjectName(QString::number(key));
            row->setFixedHeight(rowHeight);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* field = new QLineEdit(row);
            field->setObjectName("field");
            line->addWidget(field);
            return KeyedRows::Row{row, {}};
        });
        // Layout and visibility settle through posted events, so the loop runs before a test
        // measures anything.
        velmora::test::runMainLoopTurns(3);
        return built;
    }
    QLineEdit* field(int key)
    {
        // Searches the list's current rows, not the host, because a replaced row of the same name
        // can still be in the host until its deferred deletion.
        for (QWidget* row : rows.widgets())
            if (row->objectName() == QString::number(key))
                return row->findChild<QLineEdit*>("field");
        return nullptr;
    }

    velmora::test::ShownWindow shown;
    QWidget* host = new QWidget;
    QVBoxLayout* hostLayout;
    // Made empty because the layout exists only once the constructor's body runs. Declared after
    // shown, so it is destroyed before the window and the rows in it.
    KeyedRows rows{nullptr, 0};
    std::vector<Uuid> ids;
    std::map<int, int> version; // a change rebuilds the key's row
};

TEST_F(KeyedRowsTest, RowsFollowTheirItemsInOrderKeepingTheKeyboard)
{
    ASSERT_TRUE(shown.show());
    std::vector<int> keys(200);
    std::iota(keys.begin(), keys.end(), 0);
    const auto swapped = [](std::vector<int> k, std::size_t at) {
        std::swap(k[at], k[at + 1]);
        return k;
    };
    const auto reversed = [](std::vector<int> k) {
        std::reverse(k.begin(), k.end());
        return k;
    };
    const auto dropFront = [](std::vector<int> k, std::size_t count) { return std::vector<int>(k.begin() + static_cast<long>(count), k.end()); };
    // After the drop 160 rows are left, so keys 200 to 299 go in at place 80, between keys 80 and
    // 79 of the reversed list.
    const auto insertMiddle = [](std::vector<int> k, int first, int count) {
        std::vector<int> added(static_cast<std::size_t>(count));
        std::iota(added.begin(), added.end(), first);
        k.insert(k.begin() + static_cast<long>(k.size() / 2), added.begin(), added.end());
        return k;
    };
    const auto withKeyAt = [](std::vector<int> k, std::size_t at, int key) {
        k.insert(k.begin() + static_cast<long>(at), key);
        return k;
    };

    struct Step {
        const char* name;
        std::function<std::vector<int>(const std::vector<int>&)> next;
        int built;                      // rows expected to be built
        std::optional<int> typing;      // the key whose field holds the keyboard through the step
        std::optional<int> rebuilt = {}; // the key whose row is built again
    };
    // Each step works on the order the step before left, so the counts depend on the sequence: 200
    // rows through the moves, 160 after the drop, 260 and 261 after the inserts, then none.
    const std::vector<Step> steps = {
        {"two hundred rows", [&](const auto&) { return keys; }, 200, {}},
        {"a row held by the keyboard moves past its neighbour at a block's edge", [&](const auto& k) { return swapped(k, 31); }, 0, 32},
        {"it moves back past it", [&](const auto& k) { return swapped(k, 31); }, 0, 32},
        {"the list turned round, a middle row held", [&](const auto& k) { return reversed(k); }, 0, 100},
        {"forty rows go from the top", [&](const auto& k) { return dropFront(k, 40); }, 0, 20},
        {"a hundred rows come in the middle", [&](const auto& k) { return insertMiddle(k, 200, 100); }, 100, 20},
        {"one row comes first", [&](const auto& k) { return withKeyAt(k, 0, 300); }, 1, 250},
        {"a row held by the keyboard built again", [&](const auto& k) { return k; }, 1, {}, 150},
        {"every row goes", [&](const auto&) { return std::vector<int>{}; }, 0, {}},
    };
    std::vector<int> current;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int held = step.typing ? *step.typing : step.rebuilt ? *step.rebuilt : -1;
        QPointer<QLineEdit> typing = held >= 0 ? field(held) : nullptr;
        if (held >= 0) {
            ASSERT_NE(typing, nullptr);
            typing->setFocus();
            ASSERT_EQ(shown.window.focusWidget(), typing.data());
        }
        if (step.rebuilt)
            ++version[*step.rebuilt];
        // Guarded pointers turn null when their row is deleted, which lets the check below tell a
        // kept row from a dropped one without touching freed memory.
        std::vector<QPointer<QWidget>> before(rows.widgets().begin(), rows.widgets().end());
        const std::vector<int> next = step.next(current);
        EXPECT_EQ(update(next), step.built);
        current = next;

        ASSERT_EQ(rows.widgets().size(), current.size());
        std::map<QWidget*, int> perBlock;
        for (std::size_t i = 0; i < current.size(); ++i) {
            QWidget* row = rows.widgets()[i];
            ASSERT_EQ(row->objectName(), QString::number(current[i]));
            EXPECT_TRUE(row->isVisible());
            // A row's parent is its block, so this counts the rows in each block.
            ++perBlock[row->parentWidget()];
            if (i > 0) {
                QWidget* above = rows.widgets()[i - 1];
                // 20 + 3 = 23 also has to hold across two blocks, where doubled or missing spacing
                // would show.
                EXPECT_EQ(row->mapTo(host, QPoint()).y() - above->mapTo(host, QPoint()).y(), rowHeight + spacing)
                    << "between rows " << i - 1 << " and " << i;
            }
        }
        // The hundred rows inserted at one place cannot all fit one block, so blocks have to be
        // split or added.
        for (const auto& [block, count] : perBlock)
            EXPECT_LE(count, 64);
        if (step.typing) {
            EXPECT_EQ(shown.window.focusWidget(), typing.data());
        }
        if (step.rebuilt) {
            QLineEdit* now = field(*step.rebuilt);
            // The old field may be awaiting deletion or already gone, with typing null. The new
            // one differs from either, and the keyboard has passed to it.
            EXPECT_NE(now, typing.data());
            EXPECT_EQ(shown.window.focusWidget(), now);
        }
        // The rows that went are deleted once the current event is done.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<QWidget>& row : before) {
            if (row) {
                EXPECT_NE(std::find(rows.widgets().begin(), rows.widgets().end(), row.data()), rows.widgets().end());
            }
        }
        // One field per row: a dropped row still parked under the host would raise the count.
        EXPECT_EQ(host->findChildren<QLineEdit*>().size(), current.size());
        // The host's direct children are the label and the blocks. After the last step no block
        // may remain, since perBlock is empty.
        for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(child == hostLayout->itemAt(0)->widget() || perBlock.contains(child)) << "a block left without rows";
    }
}

TEST_F(KeyedRowsTest, EveryRowShowsItsValuesAfterAnUpdateThatAlsoAddsRemovesOrMovesRows)
{
    ASSERT_TRUE(shown.show());
    // Each row reads its item's values back into a label; a click row reads back its bar this way.
    std::map<int, std::string> values;
    std::map<int, int> readBacks;
    // Runs no loop turns, unlike update, so the values have to be right as soon as the list's own
    // update returns.
    const auto bring = [&](const std::vector<int>& keys) {
        std::vector<KeyedRows::Item> items;
        // The text is the same for all items, so only the values differ and a change reaches a row
        // through its read-back.
        for (int key : keys)
            items.push_back({ids[static_cast<std::size_t>(key)], "row", values[key]});
        rows.update(items, [&](std::size_t i) {
            const int key = keys[i];
            auto* row = new QLabel;
            row->setObjectName(QString::number(key));
            row->setFixedHeight(rowHeight);
            // Called by the list, also for a row just built, whose label has no text until then.
            return KeyedRows::Row{row, [&values, &readBacks, row, key] {
                                      ++readBacks[key];
                                      row->setText(QString::fromStdString(values[key]));
                                  }};
        });
    };
    std::vector<int> keys(100);
    std::iota(keys.begin(), keys.end(), 0);
    for (int key : keys)
        values[key] = "bar " + std::to_string(key);
    bring(keys);

    struct Step {
        const char* name;
        std::function<void(std::vector<int>&)> change;              // the rows' order
        std::function<std::vector<int>(const std::vector<int>&)> changed; // the keys whose values change in the same update
    };
    // Picks keys by their place in the order after the change, as changed is called once change
    // has run.
    const auto at = [](std::vector<std::size_t> places) {
        return [places](const std::vector<int>& k) {
            std::vector<int> chosen;
            for (std::size_t place : places)
                chosen.push_back(k[place]);
            return chosen;
        };
    };
    // The order carries over from step to step. Key 100 comes at place 10 and pushes the later
    // keys one down, so erasing place 40 takes key 39. Places of new rows are listed as changed,
    // because a new row reads back and the final check accepts only listed keys.
    const std::vector<Step> steps = {
        {"values only", [](auto&) {}, at({3, 50})},
        {"a row comes", [](auto& k) { k.insert(k.begin() + 10, 100); }, at({9, 10, 11, 99})},
        {"a row goes", [](auto& k) { k.erase(k.begin() + 40); }, at({40, 41})},
        {"a row moves past its neighbour", [](auto& k) { std::swap(k[60], k[61]); }, at({60, 61})},
        {"a row moves past its neighbour, the other's value kept", [](auto& k) { std::swap(k[30], k[31]); }, at({31})},
        {"a row moves to the far end", [](auto& k) { std::rotate(k.begin() + 5, k.begin() + 6, k.end()); }, at({5, 99})},
        {"one row comes, one goes and one moves", [](auto& k) {
             k.insert(k.begin(), 101);
             k.erase(k.begin() + 20);
             std::swap(k[70], k[71]);
         }, at({0, 20, 70, 71})},
    };
    int round = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ++round;
        step.change(keys);
        const std::vector<int> changed = step.changed(keys);
        for (int key : changed)
            values[key] = "bar " + std::to_string(key) + " in round " + std::to_string(round);
        readBacks.clear();
        bring(keys);
        ASSERT_EQ(rows.widgets().size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto* row = static_cast<QLabel*>(rows.widgets()[i]);
            EXPECT_EQ(row->objectName(), QString::number(keys[i])) << "at " << i;
            EXPECT_EQ(row->text(), QString::fromStdString(values[keys[i]])) << "the row of " << keys[i];
        }
        // Only the rows whose values changed (and rows new to the list) read back, once each.
        for (const auto& [key, count] : readBacks) {
            // A row that moves and changes in one update must still read back only once.
            EXPECT_EQ(count, 1) << key;
            EXPECT_TRUE(std::find(changed.begin(), changed.end(), key) != changed.end()) << key << " read back unchanged";
        }
    }
}

TEST_F(KeyedRowsTest, RowsOutOfViewAreKeptAndComeBackWithTheirValues)
{
    ASSERT_TRUE(shown.show());
    std::map<int, std::string> values;
    int builds = 0;
    // Brings the rows to keys 0-99, those in `inView` shown (all when empty).
    const auto bring = [&](const std::vector<int>& keys, const std::vector<int>& inView) {
        std::vector<KeyedRows::Item> items;
        for (int key : keys)
            items.push_back({ids[static_cast<std::size_t>(key)], "row", values[key],
                             inView.empty() || std::find(inView.begin(), inView.end(), key) != inView.end()});
        rows.update(items, [&](std::size_t i) {
            ++builds;
            const int key = keys[i];
            auto* row = new QLabel;
            row->setObjectName(QString::number(key));
            row->setFixedHeight(rowHeight);
            return KeyedRows::Row{row, [&values, row, key] { row->setText(QString::fromStdString(values[key])); }};
        });
        velmora::test::runMainLoopTurns(3);
    };
    std::vector<int> keys(100);
    std::iota(keys.begin(), keys.end(), 0);
    // The first pass builds all hundred rows in view; from then on only an added key may build
    // one.
    bring(keys, {});
    ASSERT_EQ(builds, 100);

    struct Step {
        const char* name;
        std::vector<int> inView;  // none: every row
        std::vector<int> changed; // keys whose values change in the same update
        int added = -1;           // a key whose row comes in the same update
    };
    // Key 70 changes first in the update that brings its row back, then while its row stays in
    // view. Key 100 arrives as the only row shown.
    const std::vector<Step> steps = {
        {"narrowed to one row of a middle block", {50}, {}},
        {"widened back, values of rows that were out of view changed", {}, {3, 70}},
        {"narrowed to rows of two blocks while one of them changes", {3, 70}, {70}},
        {"narrowed to a row that comes", {100}, {}, 100},
        {"widened back", {}, {}},
    };
    int round = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ++round;
        if (step.added >= 0)
            keys.push_back(step.added);
        for (int key : step.changed)
            values[key] = "changed in round " + std::to_string(round);
        builds = 0;
        bring(keys, step.inView);
        EXPECT_EQ(builds, step.added >= 0 ? 1 : 0);
        ASSERT_EQ(rows.widgets().size(), keys.size());
        // The y of the last row in view, not of the row at the place before: keys 3 and 70 must
        // stand 23 apart with 66 rows out of view between them. -1 means none yet.
        int above = -1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto* row = static_cast<QLabel*>(rows.widgets()[i]);
            const bool inView = step.inView.empty() || std::find(step.inView.begin(), step.inView.end(), keys[i]) != step.inView.end();
            EXPECT_EQ(rows.shown(i), inView) << keys[i];
            EXPECT_EQ(row->isVisible(), inView) << keys[i];
            // Read for rows out of view as well, which keep their widget and text.
            EXPECT_EQ(row->text(), QString::fromStdString(values[keys[i]])) << keys[i];
            if (inView) {
                // The rows in view stand one under the other, with no gap where rows are out of view.
                const int y = row->mapTo(host, QPoint()).y();
                if (above >= 0) {
                    EXPECT_EQ(y - above, rowHeight + spacing) << keys[i];
                }
                above = y;
            }
        }
    }
}

} // namespace
