/*
 * Drives OrderedSelection, a set of ids with an anchor and a focus, through clicks, arrow keys and
 * list changes. The selection does not hold the list, so callers pass the current order to the
 * operations that need it. The anchor is the fixed end of a shift run and the focus is the end
 * that moves.
 */
#include "State/OrderedSelection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Selection = OrderedSelection<std::string>;
using Set = std::unordered_set<std::string>;
const std::vector<std::string> order{"A", "B", "C", "D", "E"};

struct Click {
    std::string id;
    bool shift = false;
    bool ctrl = false;
};

void expectSelection(const Selection& s, const Set& ids, std::optional<std::string> anchor,
                     std::optional<std::string> focus)
{
    EXPECT_EQ(s.ids, ids);
    EXPECT_EQ(s.anchor, anchor);
    EXPECT_EQ(s.focus, focus);
}

} // namespace

TEST(OrderedSelection, ClicksWithShiftAndCtrl)
{
    struct Case {
        const char* name;
        Selection start;
        std::vector<Click> clicks;
        Set ids;
        std::optional<std::string> anchor, focus;
    };
    // The fields of start are ids, anchor and focus. Deselecting D with ctrl still leaves the
    // anchor on D, so a following shift-click on B selects B, C and D, bringing D back.
    const Case cases[] = {
        {"plain click", {}, {{"C"}}, {"C"}, "C", "C"},
        {"shift below the anchor", {}, {{"C"}, {"E", true}}, {"C", "D", "E"}, "C", "E"},
        {"shift on the other side replaces the run", {}, {{"C"}, {"E", true}, {"A", true}}, {"A", "B", "C"}, "C", "A"},
        {"ctrl adds and becomes the anchor", {{"A"}, "A", "A"}, {{"D", false, true}}, {"A", "D"}, "D", "D"},
        {"ctrl on a selected item removes it, still the anchor",
         {{"A"}, "A", "A"}, {{"D", false, true}, {"D", false, true}}, {"A"}, "D", "D"},
        {"shift after a ctrl deselect extends from it",
         {{"A", "D"}, "D", "D"}, {{"D", false, true}, {"B", true}}, {"B", "C", "D"}, "D", "B"},
        {"shift+ctrl adds the run", {{"A", "E"}, "E", "E"}, {{"B", true, true}}, {"A", "B", "C", "D", "E"}, "E", "B"},
        {"shift without an anchor is a plain click", {}, {{"B", true}}, {"B"}, "B", "B"},
        {"shift+ctrl without an anchor toggles", {{"A"}, std::nullopt, "A"}, {{"B", true, true}}, {"A", "B"}, "B", "B"},
        {"an unknown item changes nothing, not even a stale anchor",
         {{"A", "Z"}, "Z", "Z"}, {{"Q"}}, {"A", "Z"}, "Z", "Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selection s = c.start;
        for (const auto& click : c.clicks)
            s.select(click.id, order, click.shift, click.ctrl);
        expectSelection(s, c.ids, c.anchor, c.focus);
    }
}

TEST(OrderedSelection, ArrowKeys)
{
    Selection s;
    s.move(+1, order, false);
    expectSelection(s, {"A"}, "A", "A");

    // With no focus, a step up enters the list at its last item and a step down at its first.
    s = {};
    s.move(-1, order, false);
    expectSelection(s, {"E"}, "E", "E");

    s.move(+1, order, false); // clamped at the end
    expectSelection(s, {"E"}, "E", "E");

    // The run is rebuilt from anchor B to the new focus D, one past C.
    s = {{"B", "C"}, "B", "C"};
    s.move(+1, order, true);
    expectSelection(s, {"B", "C", "D"}, "B", "D");

    s = {};
    s.move(+1, {}, false);
    expectSelection(s, {}, std::nullopt, std::nullopt);
}

TEST(OrderedSelection, ReconcileSelectAllAndAdopt)
{
    const std::vector<std::string> withoutC{"A", "B", "D", "E"};
    // C is both anchor and focus. Once it leaves the list the anchor is dropped, while the focus
    // moves to B, which is still selected.
    Selection s{{"B", "C"}, "C", "C"};
    s.reconcile(withoutC);
    expectSelection(s, {"B"}, std::nullopt, "B");

    s = {{"B"}, "A", "D"}; // a focus in the list stays even when not selected
    s.reconcile(order);
    expectSelection(s, {"B"}, "A", "D");

    s = {};
    s.selectAll({});
    expectSelection(s, {}, std::nullopt, std::nullopt);
    // Anchor D is in the list and stays; focus Z is not, so it falls back to the first item, A.
    s = {{"D"}, "D", "Z"};
    s.selectAll(order);
    expectSelection(s, {"A", "B", "C", "D", "E"}, "D", "A");

    s = {{"B", "C"}, "C", "B"};
    s.adopt({"B", "C"}, order); // unchanged set keeps anchor and focus
    expectSelection(s, {"B", "C"}, "C", "B");
    // Z is not in the list, so it is left out of the adopted set.
    s.adopt({"E", "D", "Z"}, order); // a changed set moves both to its first item in list order
    expectSelection(s, {"D", "E"}, "D", "D");
}
