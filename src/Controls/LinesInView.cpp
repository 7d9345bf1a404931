#include "Controls/LinesInView.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/StateFollowingView.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

namespace {

// The widgets of `root` that Tab reaches, in the order they were made; a menu's popup list is a
// window of its own, outside the chain.
std::vector<QWidget*> tabStops(QWidget* root)
{
    std::vector<QWidget*> stops;
    if (root->focusPolicy() & Qt::TabFocus)
        stops.push_back(root);
    const QWidget* window = root->window();
    for (QWidget* child : root->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus && child->window() == window)
            stops.push_back(child);
    return stops;
}

} // namespace

LinesInView::LinesInView(QScrollArea* scroller, QMargins margins, QWidget* parent)
    : QWidget(parent), scroller_(nullptr), margins_(margins)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (scroller)
        follow(scroller);
}

void LinesInView::follow(QScrollArea* scroller)
{
    scroller_ = scroller;
    connect(scroller_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reveal(); });
    // A taller view shows more lines.
    scroller_->viewport()->installEventFilter(this);
}

bool LinesInView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is looked at first: a scroll area going away sends its viewport other events while it is no
    // longer whole, and must not be asked for its viewport then.
    if (event->type() == QEvent::Resize && scroller_ && watched == scroller_->viewport())
        reveal();
    return QWidget::eventFilter(watched, event);
}

void LinesInView::setLines(std::size_t count, Height height, Gap gap, Build build)
{
    // The old lines go with the page they are on; one of them may be what changed the list.
    if (page_)
        StateFollowingView::retireLater(page_);
    page_ = new QWidget(this);
    page_->setGeometry(rect());
    if (isVisible())
        page_->show();
    count_ = count;
    height_ = std::move(height);
    gap_ = std::move(gap);
    build_ = std::move(build);
    widgets_.assign(count, nullptr);
    built_.clear();
    ids_.assign(count, std::string());
    contents_.assign(count, std::string());
    shown_.assign(count, true);
    measuredWidth_ = -1;
    measure();
    reveal();
}

void LinesInView::setKeyedLines(const std::vector<Keyed>& lines, Height height, Gap gap, Build build)
{
    if (!page_) {
        page_ = new QWidget(this);
        page_->setGeometry(rect());
        if (isVisible())
            page_->show();
    }
    std::unordered_map<std::string_view, std::size_t> was;
    was.reserve(built_.size());
    for (const std::size_t i : built_)
        was.emplace(ids_[i], i);
    const std::size_t count = lines.size();
    std::vector<QWidget*> widgets(count, nullptr);
    std::vector<QWidget*> replaced(count, nullptr); // the old widget of a line built again
    std::vector<bool> kept(count_, false);
    std::set<std::size_t> built;
    bool inOrder = true;
    long lastKept = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = was.find(lines[i].id);
        if (found == was.end())
            continue;
        const std::size_t old = found->second;
        if (contents_[old] != lines[i].content) {
            replaced[i] = widgets_[old];
            continue;
        }
        widgets[i] = widgets_[old];
        kept[old] = true;
        built.insert(i);
        inOrder = inOrder && static_cast<long>(old) > lastKept;
        lastKept = static_cast<long>(old);
    }
    std::vector<QWidget*> gone;
    for (const std::size_t i : built_)
        if (!kept[i])
            gone.push_back(widgets_[i]);

    count_ = count;
    height_ = std::move(height);
    gap_ = std::move(gap);
    build_ = std::move(build);
    widgets_ = std::move(widgets);
    built_ = std::move(built);
    ids_.clear();
    contents_.clear();
    shown_.clear();
    for (const Keyed& line : lines) {
        ids_.push_back(line.id);
        contents_.push_back(line.content);
        shown_.push_back(line.shown);
    }
    measure(true);
    if (!inOrder)
        chainInOrder();
    // The lines kept out of view hide, their keyboard passed on first; those back in view show.
    for (const std::size_t i : built_) {
        QWidget* widget = widgets_[i];
        const bool hidden = widget->isHidden();
        if (!shown_[i] && !hidden) {
            KeyboardHandOver::pass(widget, nullptr);
            widget->hide();
        } else if (shown_[i] && hidden && page_->isVisible())
            widget->show();
    }
    // A line built again takes the keyboard its old widget held.
    for (std::size_t i = 0; i < count_; ++i)
        if (replaced[i] && KeyboardHandOver::holdsKeyboard(replaced[i]))
            KeyboardHandOver::pass(replaced[i], line(i));
    // Later: a line's own control may be what changed the list.
    for (QWidget* widget : gone)
        StateFollowingView::retireLater(widget, true);
    reveal();
}

void LinesInView::remeasure()
{
    measure(true);
    reveal();
}

void LinesInView::measure(bool again)
{
    const int width = std::max(0, this->width() - margins_.left() - margins_.right());
    if (width == measuredWidth_ && !again)
        return;
    measuredWidth_ = width;
    tops_.resize(count_);
    heights_.resize(count_);
    int y = margins_.top();
    bool any = false; // a line in view above: the next one in view is a gap below it
    for (std::size_t i = 0; i < count_; ++i) {
        if (!shown_[i]) {
            tops_[i] = y;
            heights_[i] = 0;
            continue;
        }
        if (any)
            y += gap_(i - 1);
        any = true;
        tops_[i] = y;
        heights_[i] = height_(i, width);
        y += heights_[i];
    }
    contentHeight_ = y + margins_.bottom();
    setFixedHeight(contentHeight_);
    for (const std::size_t i : built_)
        place(i);
}

void LinesInView::place(std::size_t index)
{
    if (shown_[index])
        widgets_[index]->setGeometry(margins_.left(), tops_[index], measuredWidth_, heights_[index]);
}

QWidget* LinesInView::builtLine(std::size_t index) const
{
    return index < widgets_.size() ? widgets_[index] : nullptr;
}

QWidget* LinesInView::line(std::size_t index)
{
    if (index >= count_)
        return nullptr;
    if (!widgets_[index]) {
        widgets_[index] = build_(index, page_);
        place(index);
        chainAfterNeighbours(index);
        built_.insert(index);
        if (page_->isVisible() && shown_[index])
            widgets_[index]->show();
    }
    return widgets_[index];
}

void LinesInView::chainAfterNeighbours(std::size_t index)
{
    const std::vector<QWidget*> stops = tabStops(widgets_[index]);
    if (stops.empty())
        return;
    // After the last stop of the nearest built line before, else before the first of the nearest after.
    QWidget* anchor = nullptr;
    for (auto at = built_.lower_bound(index); !anchor && at != built_.begin();) {
        const std::vector<QWidget*> before = tabStops(widgets_[*--at]);
        if (!before.empty())
            anchor = before.back();
    }
    for (auto at = built_.upper_bound(index); !anchor && at != built_.end(); ++at) {
        const std::vector<QWidget*> after = tabStops(widgets_[*at]);
        if (!after.empty())
            anchor = after.front()->previousInFocusChain();
    }
    if (!anchor)
        return;
    for (QWidget* stop : stops) {
        if (anchor != stop)
            QWidget::setTabOrder(anchor, stop);
        anchor = stop;
    }
}

void LinesInView::chainInOrder()
{
    // Each built line after the one before it, the first before the stops that followed the list's first line.
    for (const std::size_t i : built_)
        chainAfterNeighbours(i);
}

void LinesInView::reveal()
{
    if (count_ == 0)
        return;
    // The view and as much again on each side, so a scroll finds its lines built.
    if (!scroller_)
        for (QWidget* around = parentWidget(); around; around = around->parentWidget())
            if (auto* scroller = qobject_cast<QScrollArea*>(around)) {
                follow(scroller);
                break;
            }
    const QWidget* view = scroller_ ? scroller_->viewport() : nullptr;
    const int viewTop = view && view->isAncestorOf(this) ? -mapTo(view, QPoint(0, 0)).y() : 0;
    const int viewHeight = std::max(view ? view->height() : 0, 400);
    const int top = viewTop - viewHeight;
    const int bottom = viewTop + 2 * viewHeight;
    auto first = std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin();
    if (first > 0)
        --first;
    for (auto i = static_cast<std::size_t>(first); i < count_ && tops_[i] < bottom; ++i)
        if (shown_[i] && tops_[i] + heights_[i] > top)
            line(i);
}

void LinesInView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (page_)
        page_->setGeometry(rect());
    measure();
    reveal();
}

void LinesInView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reveal();
}

void LinesInView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    reveal();
}
