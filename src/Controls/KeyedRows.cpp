#include "Controls/KeyedRows.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/StateFollowingView.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace {

// Rows laid out together; a block grown past twice this splits.
constexpr std::size_t rowsPerBlock = 32;

bool explicitlyHidden(const QWidget* widget)
{
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

KeyedRows::KeyedRows(QBoxLayout* layout, int offset) : layout_(layout), offset_(offset) {}

QWidget* KeyedRows::makeBlock() const
{
    auto* block = new QWidget(layout_->parentWidget());
    auto* rows = new QBoxLayout(layout_->direction(), block);
    // Rows apart as the list's own items are, so the blocks leave no seam.
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(layout_->spacing());
    return block;
}

std::vector<KeyedRows::Group> KeyedRows::place(const std::vector<QWidget*>& widgets, const std::vector<bool>& built) const
{
    const std::size_t count = widgets.size();
    std::unordered_map<const QWidget*, long> blockIndex;
    blockIndex.reserve(blocks_.size());
    for (std::size_t b = 0; b < blocks_.size(); ++b)
        blockIndex.emplace(blocks_[b], static_cast<long>(b));
    std::vector<long> from(count, -1); // the block a kept row is in
    for (std::size_t i = 0; i < count; ++i)
        if (!built[i])
            if (const auto found = blockIndex.find(widgets[i]->parentWidget()); found != blockIndex.end())
                from[i] = found->second;

    // The kept row holding the keyboard never changes block: moving it would take the keyboard away.
    std::optional<std::size_t> focused;
    if (QWidget* host = layout_->parentWidget())
        for (QWidget* w = host->window()->focusWidget(); w && w != host; w = w->parentWidget())
            if (blockIndex.contains(w->parentWidget())) {
                if (const auto at = std::find(widgets.begin(), widgets.end(), w); at != widgets.end() && !built[at - widgets.begin()])
                    focused = static_cast<std::size_t>(at - widgets.begin());
                break;
            }

    // The most kept rows that can stay in their blocks: the longest run of rows whose blocks do not
    // go back, among those that agree with the row holding the keyboard.
    std::vector<bool> stays(count, false);
    {
        std::vector<std::size_t> tails; // the last row of the best run of each length
        std::vector<long> before(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            if (from[i] < 0)
                continue;
            if (focused && ((i < *focused && from[i] > from[*focused]) || (i > *focused && from[i] < from[*focused])))
                continue;
            const auto at = std::upper_bound(tails.begin(), tails.end(), from[i],
                                             [&from](long block, std::size_t row) { return block < from[row]; });
            if (at != tails.begin())
                before[i] = static_cast<long>(*(at - 1));
            if (at == tails.end())
                tails.push_back(i);
            else
                *at = i;
        }
        for (long i = tails.empty() ? -1 : static_cast<long>(tails.back()); i >= 0; i = before[static_cast<std::size_t>(i)])
            stays[static_cast<std::size_t>(i)] = true;
        if (focused)
            stays[*focused] = true;
    }

    // The other rows join the block of the staying row before or after them, split where most of
    // them are already in the block they join.
    std::vector<long> target(count, -1);
    for (std::size_t i = 0; i < count; ++i)
        if (stays[i])
            target[i] = from[i];
    for (std::size_t i = 0; i < count;) {
        if (stays[i]) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < count && !stays[end])
            ++end;
        const long previous = i > 0 ? target[i - 1] : -1;
        const long next = end < count ? target[end] : -1;
        std::size_t split = previous < 0 ? i : end;
        if (previous >= 0 && next >= 0 && previous != next) {
            long inPlace = std::count(from.begin() + static_cast<long>(i), from.begin() + static_cast<long>(end), next);
            long best = inPlace;
            split = i;
            for (std::size_t j = i; j < end; ++j) {
                inPlace += (from[j] == previous) - (from[j] == next);
                if (inPlace > best) {
                    best = inPlace;
                    split = j + 1;
                }
            }
        }
        for (std::size_t j = i; j < end; ++j)
            target[j] = j < split ? previous : next;
        i = end;
    }

    std::vector<Group> groups;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || target[i] != target[i - 1])
            groups.push_back({target[i] >= 0 ? blocks_[static_cast<std::size_t>(target[i])] : nullptr, {}});
        groups.back().rows.push_back(i);
    }

    // A block grown too long splits; it keeps the part with the keyboard, else the part most of its rows are in.
    std::vector<Group> placed;
    for (Group& group : groups) {
        if (group.rows.size() <= 2 * rowsPerBlock) {
            placed.push_back(std::move(group));
            continue;
        }
        const std::size_t parts = (group.rows.size() + rowsPerBlock - 1) / rowsPerBlock;
        std::size_t keep = 0;
        std::size_t most = 0;
        for (std::size_t part = 0; group.block && part < parts; ++part) {
            std::size_t inBlock = 0;
            bool holdsKeyboard = false;
            for (std::size_t k = part * rowsPerBlock; k < std::min(group.rows.size(), (part + 1) * rowsPerBlock); ++k) {
                const std::size_t row = group.rows[k];
                inBlock += !built[row] && widgets[row]->parentWidget() == group.block;
                holdsKeyboard = holdsKeyboard || focused == row;
            }
            if (holdsKeyboard) {
                keep = part;
                break;
            }
            if (inBlock > most) {
                most = inBlock;
                keep = part;
            }
        }
        for (std::size_t part = 0; part < parts; ++part) {
            const auto first = group.rows.begin() + static_cast<long>(part * rowsPerBlock);
            const auto last = group.rows.begin() + static_cast<long>(std::min(group.rows.size(), (part + 1) * rowsPerBlock));
            placed.push_back({part == keep ? group.block : nullptr, std::vector<std::size_t>(first, last)});
        }
    }
    return placed;
}

bool KeyedRows::update(const std::vector<Item>& items, const std::function<Row(std::size_t)>& build)
{
    bool same = items.size() == ids_.size();
    for (std::size_t i = 0; same && i < items.size(); ++i)
        same = items[i].id == ids_[i] && items[i].content == contents_[i];
    if (same) {
        bool visibility = false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].values != values_[i]) {
                values_[i] = items[i].values;
                if (refreshers_[i])
                    refreshers_[i]();
            }
            if (items[i].shown != shown_[i]) {
                shown_[i] = items[i].shown;
                visibility = true;
            }
        }
        if (visibility)
            showRows();
        return false;
    }

    // Where each item's row was: looked for first at the place the rows before it suggest, so a
    // change in place or a row come or gone needs no index of the whole list.
    std::unordered_map<Uuid, std::size_t> index;
    std::vector<long> was(items.size(), -1);
    long shift = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const long guess = static_cast<long>(i) + shift;
        if (guess >= 0 && guess < static_cast<long>(ids_.size()) && ids_[static_cast<std::size_t>(guess)] == items[i].id) {
            was[i] = guess;
            continue;
        }
        if (index.empty() && !ids_.empty()) {
            index.reserve(ids_.size());
            for (std::size_t j = 0; j < ids_.size(); ++j)
                index.emplace(ids_[j], j);
        }
        if (const auto found = index.find(items[i].id); found != index.end()) {
            was[i] = static_cast<long>(found->second);
            shift = was[i] - static_cast<long>(i);
        }
    }
    std::vector<bool> kept(ids_.size(), false);
    std::vector<QWidget*> widgets;
    std::vector<std::function<void()>> refreshers;
    widgets.reserve(items.size());
    refreshers.reserve(items.size());
    std::vector<bool> built(items.size(), false);
    std::vector<bool> stale(items.size(), true);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto at = static_cast<std::size_t>(was[i]);
        if (was[i] >= 0 && !kept[at] && contents_[at] == items[i].content) {
            kept[at] = true;
            widgets.push_back(widgets_[at]);
            refreshers.push_back(std::move(refreshers_[at]));
            stale[i] = values_[at] != items[i].values;
            continue;
        }
        Row row = build(i);
        widgets.push_back(row.widget);
        refreshers.push_back(std::move(row.refresh));
        built[i] = true;
    }
    // Rows that go leave their blocks first, so the places below are the new list's.
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (!kept[i])
            widgets_[i]->parentWidget()->layout()->removeWidget(widgets_[i]);

    const std::vector<Group> groups = place(widgets, built);
    // Rows that change block leave the old one; a row moved keeps being shown.
    std::vector<bool> moved(widgets.size(), false);
    std::vector<bool> shown(widgets.size(), false);
    for (const Group& group : groups)
        for (const std::size_t row : group.rows)
            if (!built[row] && widgets[row]->parentWidget() != group.block) {
                moved[row] = true;
                shown[row] = !explicitlyHidden(widgets[row]);
                widgets[row]->parentWidget()->layout()->removeWidget(widgets[row]);
            }
    std::vector<QWidget*> blocks;
    blocks.reserve(groups.size());
    for (const Group& group : groups)
        blocks.push_back(group.block ? group.block : makeBlock());
    const std::unordered_set<QWidget*> used(blocks.begin(), blocks.end());
    std::vector<QWidget*> emptied;
    for (QWidget* block : blocks_)
        if (!used.contains(block)) {
            layout_->removeWidget(block);
            emptied.push_back(block);
        }
    // Each block's rows into their places, then the blocks into theirs.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto* rows = static_cast<QBoxLayout*>(blocks[g]->layout());
        for (std::size_t at = 0; at < groups[g].rows.size(); ++at) {
            const std::size_t row = groups[g].rows[at];
            QLayoutItem* current = rows->itemAt(static_cast<int>(at));
            if (current && current->widget() == widgets[row])
                continue;
            if (!built[row] && !moved[row])
                rows->removeWidget(widgets[row]);
            rows->insertWidget(static_cast<int>(at), widgets[row]);
        }
    }
    const bool visible = layout_->parentWidget() && layout_->parentWidget()->isVisible();
    for (std::size_t g = 0; g < blocks.size(); ++g) {
        const int at = offset_ + static_cast<int>(g);
        QLayoutItem* current = layout_->itemAt(at);
        if (current && current->widget() == blocks[g])
            continue;
        if (groups[g].block)
            layout_->removeWidget(blocks[g]);
        layout_->insertWidget(at, blocks[g]);
        if (!groups[g].block && visible)
            blocks[g]->show();
    }
    // Shown now, with the controls just built, so a control can take the keyboard at once.
    for (const Group& group : groups)
        for (const std::size_t row : group.rows)
            if (visible && group.block && items[row].shown && (built[row] || shown[row]))
                widgets[row]->show();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The control being edited in a row built again keeps the keyboard in its new place.
        if (built[i] && was[i] >= 0 && !kept[static_cast<std::size_t>(was[i])])
            KeyboardHandOver::pass(widgets_[static_cast<std::size_t>(was[i])], widgets[i]);
    }
    // Later: a row's own control may be what changed the list.
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (!kept[i])
            StateFollowingView::retireLater(widgets_[i], true);
    for (QWidget* block : emptied)
        StateFollowingView::retireLater(block, true);
    blocks_ = std::move(blocks);
    ids_.clear();
    contents_.clear();
    values_.clear();
    shown_.clear();
    for (const Item& item : items) {
        ids_.push_back(item.id);
        contents_.push_back(item.content);
        values_.push_back(item.values);
        shown_.push_back(item.shown);
    }
    widgets_ = std::move(widgets);
    refreshers_ = std::move(refreshers);
    showRows();
    for (std::size_t i = 0; i < refreshers_.size(); ++i)
        if (stale[i] && refreshers_[i])
            refreshers_[i]();
    return true;
}

void KeyedRows::showRows()
{
    std::size_t row = 0;
    for (QWidget* block : blocks_) {
        const std::size_t end = row + static_cast<std::size_t>(block->layout()->count());
        const bool any = std::any_of(shown_.begin() + static_cast<long>(row), shown_.begin() + static_cast<long>(end),
                                     [](bool shown) { return shown; });
        if (!any) {
            if (!explicitlyHidden(block)) {
                KeyboardHandOver::pass(block, nullptr);
                block->hide();
            }
            row = end;
            continue;
        }
        // The rows of a block in view show with it; only those out of view are hidden one by one.
        for (; row < end; ++row) {
            QWidget* widget = widgets_[row];
            if (shown_[row] != explicitlyHidden(widget))
                continue;
            if (shown_[row])
                widget->show();
            else {
                KeyboardHandOver::pass(widget, nullptr);
                widget->hide();
            }
        }
        if (explicitlyHidden(block))
            block->show();
    }
}

void KeyedRows::clear()
{
    for (QWidget* widget : widgets_)
        StateFollowingView::retireLater(widget, true);
    for (QWidget* block : blocks_) {
        layout_->removeWidget(block);
        StateFollowingView::retireLater(block, true);
    }
    blocks_.clear();
    ids_.clear();
    contents_.clear();
    values_.clear();
    shown_.clear();
    widgets_.clear();
    refreshers_.clear();
}

void KeyedRows::layOut()
{
    for (QWidget* block : blocks_)
        block->layout()->activate();
}
