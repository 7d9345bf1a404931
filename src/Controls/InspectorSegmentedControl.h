#pragma once

#include "Controls/Binding.h"

#include <QStringList>
#include <QWidget>

#include <set>
#include <vector>

class WorkbenchInlineButton;

// A row of equal-width segments that picks an index. A click first asks open editors to commit (a
// refusal beeps and changes nothing), does nothing during a drag-to-scrub, and never leaves the
// control holding keyboard focus.
class InspectorSegmentedControl : public QWidget {
    Q_OBJECT
public:
    InspectorSegmentedControl(Binding<int> selection, const QStringList& labels, std::set<int> disabledIndices = {},
                              QWidget* parent = nullptr);

    // New labels or disabled segments; also shows the bound index again.
    void update(const QStringList& labels, std::set<int> disabledIndices);
    // Shows the bound index again (it changed elsewhere).
    void refresh();
    // The segment the user picked (a click, a key, an accessibility press).
    void choose(int index);

    int selectedSegment() const { return shown_; }
    int segmentCount() const { return static_cast<int>(segments_.size()); }
    WorkbenchInlineButton* segment(int index) const { return segments_[std::size_t(index)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild(const QStringList& labels);
    void showSelected(int index);
    bool ownsFocus() const;

    Binding<int> selection_;
    std::set<int> disabled_;
    std::vector<WorkbenchInlineButton*> segments_;
    int shown_ = -1;
};

// The segmented control at the standard height of 28 points.
class DSSegmentedPicker final : public InspectorSegmentedControl {
    Q_OBJECT
public:
    DSSegmentedPicker(Binding<int> selection, const QStringList& labels, std::set<int> disabledIndices = {},
                      QWidget* parent = nullptr);
};
