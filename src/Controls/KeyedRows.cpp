#include "Controls/KeyedRows.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/StateFollowingView.h"

#include <QBoxLayout>
#include <QWidget>

KeyedRows::KeyedRows(QBoxLayout* layout, int offset) : layout_(layout), offset_(offset) {}

bool KeyedRows::update(const std::vector<Item>& items, const std::function<Row(std::size_t)>& build)
{
    bool same = items.size() == ids_.size();
    for (std::size_t i = 0; same && i < items.size(); ++i)
        same = items[i].id == ids_[i] && items[i].content == contents_[i];
    if (same) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].values != values_[i]) {
                values_[i] = items[i].values;
                if (refreshers_[i])
                    refreshers_[i]();
            }
        return false;
    }

    std::unordered_map<Uuid, std::size_t> previous;
    previous.reserve(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i)
        previous.emplace(ids_[i], i);
    std::vector<bool> kept(ids_.size(), false);
    std::vector<QWidget*> widgets;
    std::vector<std::function<void()>> refreshers;
    widgets.reserve(items.size());
    refreshers.reserve(items.size());
    std::vector<bool> built(items.size(), false);
    std::vector<bool> stale(items.size(), true);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = previous.find(items[i].id);
        if (found != previous.end() && !kept[found->second] && contents_[found->second] == items[i].content) {
            kept[found->second] = true;
            widgets.push_back(widgets_[found->second]);
            refreshers.push_back(std::move(refreshers_[found->second]));
            stale[i] = values_[found->second] != items[i].values;
            continue;
        }
        Row row = build(i);
        widgets.push_back(row.widget);
        refreshers.push_back(std::move(row.refresh));
        built[i] = true;
    }
    // Rows that go leave the layout first, so the places below are the new list's.
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (!kept[i])
            layout_->removeWidget(widgets_[i]);
    // Kept rows that are out of place move; new rows go straight to their place.
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const int at = offset_ + static_cast<int>(i);
        QLayoutItem* current = layout_->itemAt(at);
        if (current && current->widget() == widgets[i])
            continue;
        if (!built[i])
            layout_->removeWidget(widgets[i]);
        layout_->insertWidget(at, widgets[i]);
        // Shown now, with the controls just built, so a control can take the keyboard at once.
        if (built[i] && layout_->parentWidget() && layout_->parentWidget()->isVisible())
            widgets[i]->show();
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The control being edited in a row built again keeps the keyboard in its new place.
        const auto found = previous.find(items[i].id);
        if (built[i] && found != previous.end() && !kept[found->second])
            KeyboardHandOver::pass(widgets_[found->second], widgets[i]);
    }
    // Later: a row's own control may be what changed the list.
    for (std::size_t i = 0; i < widgets_.size(); ++i)
        if (!kept[i])
            StateFollowingView::retireLater(widgets_[i]);
    ids_.clear();
    contents_.clear();
    values_.clear();
    for (const Item& item : items) {
        ids_.push_back(item.id);
        contents_.push_back(item.content);
        values_.push_back(item.values);
    }
    widgets_ = std::move(widgets);
    refreshers_ = std::move(refreshers);
    for (std::size_t i = 0; i < refreshers_.size(); ++i)
        if (stale[i] && refreshers_[i])
            refreshers_[i]();
    return true;
}

void KeyedRows::clear()
{
    for (QWidget* widget : widgets_)
        StateFollowingView::retireLater(widget);
    ids_.clear();
    contents_.clear();
    values_.clear();
    widgets_.clear();
    refreshers_.clear();
}
