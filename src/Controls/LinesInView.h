#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class QScrollArea;

// The content of a scrolling list of many lines whose heights are known before they are built: it
// takes its whole height at once, but builds a line's widget only when the line comes near the view,
// so opening a list of thousands of lines costs the few in view. A line built stays built; the
// keyboard's Tab order follows the lines' order whatever order they were built in. Lines given
// with keys keep their widgets through a change of the list: a line can be kept out of view, taking
// no height, and the lines built stay built whatever is narrowed away and widened back.
class LinesInView final : public QWidget {
    Q_OBJECT
public:
    // The height of line `index` at the content's `width` (inside the margins).
    using Height = std::function<int(std::size_t index, int width)>;
    // The gap between line `index` and the next.
    using Gap = std::function<int(std::size_t index)>;
    // Makes the widget of line `index`, a child of `parent`; it is placed and shown as its line is.
    using Build = std::function<QWidget*(std::size_t index, QWidget* parent)>;

    // A line of a keyed list: its widget is kept while its id and content stay.
    struct Keyed {
        std::string id;
        std::string content; // a change builds the line again, the keyboard passed to the new one
        bool shown = true;   // false keeps the line, out of view and without height
    };

    // `scroller` none: the nearest scroll area around the content once it is shown.
    LinesInView(QScrollArea* scroller, QMargins margins, QWidget* parent = nullptr);

    // Replaces the lines; the widgets built for the old ones go.
    void setLines(std::size_t count, Height height, Gap gap, Build build);
    // Replaces the lines, keeping the widget built for each line of the same id and content; the
    // others go. A built line holding the keyboard keeps it, or passes it to its line built again.
    void setKeyedLines(const std::vector<Keyed>& lines, Height height, Gap gap, Build build);
    std::size_t count() const { return count_; }
    // The widget of line `index`, built now when it is not yet.
    QWidget* line(std::size_t index);
    // The widget of line `index` if it is built.
    QWidget* builtLine(std::size_t index) const;
    // The height of every line with their gaps and the margins.
    int contentHeight() const { return contentHeight_; }
    // Builds the lines in or near the view.
    void reveal();
    // Takes every line's height again (a built line grew or shrank).
    void remeasure();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QScrollArea* scroller);
    void measure(bool again = false);
    void chainInOrder();
    void place(std::size_t index);
    void chainAfterNeighbours(std::size_t index);

    QScrollArea* scroller_;
    QWidget* page_ = nullptr; // the lines' parent
    QMargins margins_;
    std::size_t count_ = 0;
    Height height_;
    Gap gap_;
    Build build_;
    int measuredWidth_ = -1;
    int contentHeight_ = 0;
    std::vector<int> tops_;
    std::vector<int> heights_;
    std::vector<QWidget*> widgets_;
    std::set<std::size_t> built_;
    std::vector<std::string> ids_;
    std::vector<std::string> contents_;
    std::vector<bool> shown_;
};
