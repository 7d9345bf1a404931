#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// One line of the shortcut reference: the keys as shown and what they do.
struct ShortcutReferenceRow {
    QString keys;
    QString action;
};

struct ShortcutReferenceSection {
    QString title;
    std::vector<ShortcutReferenceRow> rows;
};

// The read-only, searchable list of the application's keyboard and pointer shortcuts that fills
// the "Keyboard Shortcuts" window.
class KeyboardShortcutsView final : public QWidget {
    Q_OBJECT

public:
    explicit KeyboardShortcutsView(QWidget* parent = nullptr);

    // The ten sections in display order.
    static const std::vector<ShortcutReferenceSection>& table();
    // The sections and rows a search keeps: a section whose title contains the trimmed query keeps
    // all its rows, otherwise the rows whose action or keys contain it; empty sections drop out.
    static std::vector<ShortcutReferenceSection> visibleSections(const QString& search);

    QLineEdit* searchField() const { return search_; }
    // The section titles shown now.
    QStringList shownSectionTitles() const;
    QLabel* noMatchesLabel() const { return noMatches_; }
    // Closes the window the reference fills.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    QLineEdit* search_ = nullptr;
    QWidget* clear_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    QLabel* noMatches_ = nullptr;
    std::vector<QWidget*> shown_;
    QStringList shownTitles_;
};
