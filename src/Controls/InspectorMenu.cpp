/*
 * Keeps a combo box in step with a bound value through the callbacks in its model, which hide the
 * value's type. Items carry their option index as data, because a separator shifts rows away from
 * indices. A user's pick arrives through activated and goes to choose, which writes it and then
 * shows what the binding holds.
 */
#include "Controls/InspectorMenu.h"

#include "Controls/DS.h"

#include <QStandardItemModel>

InspectorMenu::InspectorMenu(const QString& label, QWidget* parent)
    : QComboBox(parent)
{
    setAccessibleName(label);
    setFont(DS::systemFont(13));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        const QVariant tag = itemData(row);
        if (!tag.isValid())
            return;
        choose(tag.toInt());
    });
}

void InspectorMenu::apply(Model model)
{
    model_ = std::move(model);
    if (model_.titles != builtTitles_) {
        // Clearing and refilling move the current index; blocked signals keep listeners from
        // taking that for a change of value.
        const QSignalBlocker blocker(this);
        clear();
        for (std::size_t i = 0; i < model_.titles.size(); ++i) {
            if (model_.separatesFirst && i == 1)
                insertSeparator(count());
            // With three titles and a separator after the first, rows 0, 2 and 3 carry 0, 1 and 2.
            addItem(model_.titles[i], static_cast<int>(i));
        }
        builtTitles_ = model_.titles;
    }
    showMatching();
    // Done on every apply, since the disabled values can change while the titles stay the same.
    if (auto* items = qobject_cast<QStandardItemModel*>(this->model())) {
        for (int row = 0; row < count(); ++row) {
            const QVariant tag = itemData(row);
            if (!tag.isValid())
                continue; // the separator
            const int index = tag.toInt();
            const bool valid = index >= 0 && index < optionCount();
            if (QStandardItem* item = items->item(row))
                item->setEnabled(valid && !(model_.disabled && model_.disabled(index)));
        }
    }
}

void InspectorMenu::refresh()
{
    showMatching();
}

void InspectorMenu::showMatching()
{
    const int match = model_.matching ? model_.matching() : -1;
    if (match < 0)
        return; // a value no option holds leaves the shown item alone
    const QSignalBlocker blocker(this);
    setCurrentIndex(findData(match));
}

int InspectorMenu::shownOption() const
{
    const QVariant tag = currentData();
    return tag.isValid() ? tag.toInt() : -1;
}

void InspectorMenu::choose(int index)
{
    // The model's callbacks index the options unchecked, so the range must be tested before either
    // is called.
    if (index < 0 || index >= optionCount())
        return;
    if (model_.disabled && model_.disabled(index)) {
        showMatching();
        return;
    }
    if (model_.write)
        model_.write(index);
    // The binding may refuse or alter the write: show what it holds now.
    showMatching();
}
