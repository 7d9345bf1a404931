#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QBoxLayout;
class QWidget;

// The rows of a long list, each kept under its item's id with a text of what it shows: an update
// builds only the rows that are new or whose text changed, retires the rows whose items went,
// moves the others into the new order and reads back only the rows whose values changed, so a
// change to one row of a thousand costs about one row. The rows sit in blocks of a few dozen, so
// a change lays out one block, not the whole list; a row holding the keyboard stays in its block.
// A row can be kept out of view: a list narrowed to a few of its items keeps the others' rows
// hidden, a block at a time where it can, so narrowing and widening back build nothing.
class KeyedRows {
public:
    struct Item {
        Uuid id;
        std::string content; // a change rebuilds the row
        std::string values;  // what the row's read-back shows: a change reads it back in place
        bool shown = true;   // false keeps the row, out of view
    };
    struct Row {
        QWidget* widget = nullptr;
        std::function<void()> refresh; // reads the row's values back; may be empty
    };

    // The rows go into `layout` from its item `offset` on.
    KeyedRows(QBoxLayout* layout, int offset);

    // Brings the rows to `items`; `build(i)` makes the row of items[i]. Then, in list order, runs the
    // read-back of each row built and of each kept row whose values changed. True when a row was
    // built, retired or moved.
    bool update(const std::vector<Item>& items, const std::function<Row(std::size_t)>& build);
    // Retires every row.
    void clear();
    // Lays out now the blocks whose rows changed, so the rows' places are known before the next turn.
    void layOut();

    std::size_t size() const { return widgets_.size(); }
    // Whether the row at `index` is in view.
    bool shown(std::size_t index) const { return shown_[index]; }
    const std::vector<QWidget*>& widgets() const { return widgets_; }
    const std::vector<Uuid>& ids() const { return ids_; }

private:
    struct Group {
        QWidget* block = nullptr; // none: a block made for it
        std::vector<std::size_t> rows;
    };
    std::vector<Group> place(const std::vector<QWidget*>& widgets, const std::vector<bool>& built) const;
    QWidget* makeBlock() const;
    // Shows the rows in view and hides the others, a whole block where none of its rows is in view.
    void showRows();

    QBoxLayout* layout_;
    int offset_;
    std::vector<Uuid> ids_;
    std::vector<std::string> contents_;
    std::vector<std::string> values_;
    std::vector<bool> shown_;
    std::vector<QWidget*> widgets_;
    std::vector<std::function<void()>> refreshers_;
    std::vector<QWidget*> blocks_;
};
