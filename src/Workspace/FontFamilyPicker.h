#pragma once

#include "Controls/Binding.h"

#include <QComboBox>

#include <set>
#include <vector>

// A pop-up of the installed font families. A chosen family that is not installed is listed (first
// when the picker is made, last when it is chosen later) and shown selected; the menu is built once.
class FontFamilyPicker final : public QComboBox {
    Q_OBJECT
public:
    explicit FontFamilyPicker(Binding<QString> selection, QWidget* parent = nullptr);

    // Installed families with at least one face, sorted case-insensitively; taken once per process.
    static const std::vector<QString>& fontFamilies();
    static const std::set<QString>& fontFamiliesSet();
    // A family without the foundry Qt adds to tell families of one name apart ("C059 [UKWN]").
    static QString familyName(const QString& family);

    // The bound family changed elsewhere: select it, adding an item when it has none.
    void followSelection();
    void setSelection(Binding<QString> selection);

private:
    Binding<QString> selection_;
};
