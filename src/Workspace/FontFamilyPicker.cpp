#include "Workspace/FontFamilyPicker.h"

#include "Controls/DS.h"

#include <QFontDatabase>
#include <QSignalBlocker>

#include <algorithm>

FontFamilyPicker::FontFamilyPicker(Binding<QString> selection, QWidget* parent)
    : QComboBox(parent), selection_(std::move(selection))
{
    setObjectName("fontFamilyPicker");
    setAccessibleName("Font");
    setFont(DS::systemFont(13));
    setMinimumWidth(140);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    const QString current = selection_.get();
    const QSignalBlocker blocker(this);
    if (!current.isEmpty() && !fontFamiliesSet().contains(current))
        addItem(current);
    for (const QString& family : fontFamilies())
        addItem(family);
    // Selecting while the menu is built never writes the binding.
    const int found = current.isEmpty() ? -1 : findText(current, Qt::MatchExactly);
    setCurrentIndex(found >= 0 ? found : (count() > 0 ? 0 : -1));
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            selection_.set(itemText(index));
    });
    followSelection();
}

const std::vector<QString>& FontFamilyPicker::fontFamilies()
{
    static const std::vector<QString> families = [] {
        std::vector<QString> list;
        std::set<QString> seen;
        for (const QString& family : QFontDatabase::families()) {
            if (QFontDatabase::styles(family).isEmpty())
                continue;
            // Named as the desktop's pickers name them: "Nimbus Sans", not "Nimbus Sans [urw]".
            const QString name = familyName(family);
            if (seen.insert(name).second)
                list.push_back(name);
        }
        std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
            return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
        });
        return list;
    }();
    return families;
}

QString FontFamilyPicker::familyName(const QString& family)
{
    // Qt tells families of one name apart by their foundry in brackets.
    const qsizetype bracket = family.lastIndexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

const std::set<QString>& FontFamilyPicker::fontFamiliesSet()
{
    static const std::set<QString> set(fontFamilies().begin(), fontFamilies().end());
    return set;
}

void FontFamilyPicker::setSelection(Binding<QString> selection)
{
    selection_ = std::move(selection);
    followSelection();
}

void FontFamilyPicker::followSelection()
{
    const QString current = selection_.get();
    if (currentText() == current && currentIndex() >= 0)
        return;
    const QSignalBlocker blocker(this);
    int found = findText(current, Qt::MatchExactly);
    if (found < 0) {
        addItem(current);
        found = count() - 1;
    }
    setCurrentIndex(found);
}
