#pragma once

#include "Controls/Binding.h"

#include <QComboBox>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// A small pop-up that picks one value from titled options. Items are identified by their position,
// so options whose titles stay while their values change keep their items. Disabled values are
// shown but cannot be chosen. It asks no editor to commit: a pick writes the binding at once.
class InspectorMenu final : public QComboBox {
    Q_OBJECT
public:
    explicit InspectorMenu(const QString& label, QWidget* parent = nullptr);

    // Sets the options and the binding and brings the pop-up up to date; call again on every change.
    template <typename Value>
    void configure(Binding<Value> selection, std::vector<std::pair<QString, Value>> options, bool separatesFirst = false,
                   std::vector<Value> disabledValues = {})
    {
        Model model;
        for (const auto& option : options)
            model.titles.push_back(option.first);
        model.separatesFirst = separatesFirst;
        model.matching = [selection, options] {
            const Value current = selection.get();
            for (std::size_t i = 0; i < options.size(); ++i)
                if (options[i].second == current)
                    return static_cast<int>(i);
            return -1;
        };
        model.disabled = [options, disabledValues](int index) {
            return std::find(disabledValues.begin(), disabledValues.end(), options[std::size_t(index)].second) !=
                   disabledValues.end();
        };
        model.write = [selection, options](int index) { selection.set(options[std::size_t(index)].second); };
        apply(std::move(model));
    }

    // Shows the bound value again (it changed elsewhere).
    void refresh();
    // Picks the option at `index` as the user would.
    void choose(int optionIndex);
    int optionCount() const { return static_cast<int>(model_.titles.size()); }
    // The option index shown; -1 for none.
    int shownOption() const;

private:
    struct Model {
        std::vector<QString> titles;
        bool separatesFirst = false;
        std::function<int()> matching;
        std::function<bool(int)> disabled;
        std::function<void(int)> write;
    };
    void apply(Model model);
    void showMatching();

    Model model_;
    std::vector<QString> builtTitles_;
};
