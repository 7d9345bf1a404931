#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_set>
#include <vector>

// A multi-selection with an anchor (the fixed end of a Shift range) and a focus (the item last
// clicked or reached with the arrow keys). The list's order is never stored: every operation is
// given the identifiers as currently shown, because the list changes underneath the selection.
template <typename ID>
struct OrderedSelection {
    std::unordered_set<ID> ids;
    std::optional<ID> anchor;
    std::optional<ID> focus;

    bool operator==(const OrderedSelection&) const = default;

    // A click: `extending` is Shift, `toggling` is Ctrl.
    void select(const ID& id, const std::vector<ID>& order, bool extending, bool toggling)
    {
        const auto clicked = position(id, order);
        if (!clicked)
            return;
        reconcile(order);
        const auto anchorAt = anchor ? position(*anchor, order) : std::nullopt;
        if (extending && anchorAt) {
            auto range = rangeOf(order, *anchorAt, *clicked);
            if (toggling)
                ids.insert(range.begin(), range.end());
            else
                ids = std::move(range);
        } else {
            if (toggling) {
                if (!ids.erase(id))
                    ids.insert(id);
            } else {
                ids = {id};
            }
            anchor = id;
        }
        focus = id;
    }

    void selectAll(const std::vector<ID>& order)
    {
        ids = std::unordered_set<ID>(order.begin(), order.end());
        const std::optional<ID> first = order.empty() ? std::nullopt : std::optional<ID>(order.front());
        if (!anchor || !ids.count(*anchor))
            anchor = first;
        if (!focus || !ids.count(*focus))
            focus = first;
    }

    // An arrow key: -1 for the previous item, +1 for the next; `extending` is Shift.
    void move(int offset, const std::vector<ID>& order, bool extending)
    {
        if (order.empty())
            return;
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(order.size()) - 1;
        std::ptrdiff_t target = offset < 0 ? last : 0;
        if (const auto at = focus ? position(*focus, order) : std::nullopt)
            target = std::clamp(static_cast<std::ptrdiff_t>(*at) + offset, std::ptrdiff_t{0}, last);
        const ID targetID = order[static_cast<std::size_t>(target)];
        reconcile(order);
        const auto anchorAt = anchor ? position(*anchor, order) : std::nullopt;
        if (extending && anchorAt) {
            ids = rangeOf(order, *anchorAt, static_cast<std::size_t>(target));
        } else {
            ids = {targetID};
            anchor = targetID;
        }
        focus = targetID;
    }

    // Repairs the selection after the list changed.
    void reconcile(const std::vector<ID>& order)
    {
        // The list is searched for the selection, mostly far smaller than the list, not indexed whole.
        std::unordered_set<ID> absent = ids;
        bool anchorPresent = !anchor;
        bool focusPresent = !focus;
        for (const ID& id : order) {
            if (!absent.empty())
                absent.erase(id);
            anchorPresent = anchorPresent || id == *anchor;
            focusPresent = focusPresent || id == *focus;
        }
        for (const ID& id : absent)
            ids.erase(id);
        if (!anchorPresent)
            anchor.reset();
        if (!focusPresent)
            focus = firstSelected(order);
    }

    // Takes over a selection that was changed elsewhere as a plain set.
    void adopt(const std::unordered_set<ID>& selected, const std::vector<ID>& order)
    {
        if (selected == ids) {
            reconcile(order);
            return;
        }
        const std::unordered_set<ID> present(order.begin(), order.end());
        ids.clear();
        for (const ID& id : selected)
            if (present.count(id))
                ids.insert(id);
        anchor = focus = firstSelected(order);
    }

private:
    static std::optional<std::size_t> position(const ID& id, const std::vector<ID>& order)
    {
        const auto found = std::find(order.begin(), order.end(), id);
        if (found == order.end())
            return std::nullopt;
        return static_cast<std::size_t>(found - order.begin());
    }

    static std::unordered_set<ID> rangeOf(const std::vector<ID>& order, std::size_t a, std::size_t b)
    {
        const auto [low, high] = std::minmax(a, b);
        return std::unordered_set<ID>(order.begin() + static_cast<std::ptrdiff_t>(low),
                                      order.begin() + static_cast<std::ptrdiff_t>(high) + 1);
    }

    std::optional<ID> firstSelected(const std::vector<ID>& order) const
    {
        for (const ID& id : order)
            if (ids.count(id))
                return id;
        return std::nullopt;
    }
};
