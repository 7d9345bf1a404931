#include "Controls/LinesInView.h"

#include "Controls/StateFollowingView.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The widgets of `root` that Tab reaches, in the order they were made.
std::vector<QWidget*> tabStops(QWidget* root)
{
    std::vector<QWidget*> stops;
    if (root->focusPolicy() & Qt::TabFocus)
        stops.push_back(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            stops.push_back(child);
    return stops;
}

} // namespace

LinesInView::LinesInView(QScrollArea* scroller, QMargins margins, QWidget* parent)
    : QWidget(parent), scroller_(scroller), margins_(margins)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(scroller_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reveal(); });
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
    measuredWidth_ = -1;
    measure();
    reveal();
}

void LinesInView::measure()
{
    const int width = std::max(0, this->width() - margins_.left() - margins_.right());
    if (width == measuredWidth_)
        return;
    measuredWidth_ = width;
    tops_.resize(count_);
    heights_.resize(count_);
    int y = margins_.top();
    for (std::size_t i = 0; i < count_; ++i) {
        tops_[i] = y;
        heights_[i] = height_(i, width);
        y += heights_[i] + (i + 1 < count_ ? gap_(i) : 0);
    }
    contentHeight_ = y + margins_.bottom();
    setFixedHeight(contentHeight_);
    for (const std::size_t i : built_)
        place(i);
}

void LinesInView::place(std::size_t index)
{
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
        if (page_->isVisible())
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

void LinesInView::reveal()
{
    if (count_ == 0)
        return;
    // The view and as much again on each side, so a scroll finds its lines built.
    const QWidget* view = scroller_->viewport();
    const int viewTop = view->isAncestorOf(this) ? -mapTo(view, QPoint(0, 0)).y() : 0;
    const int viewHeight = std::max(view->height(), 400);
    const int top = viewTop - viewHeight;
    const int bottom = viewTop + 2 * viewHeight;
    auto first = std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin();
    if (first > 0)
        --first;
    for (auto i = static_cast<std::size_t>(first); i < count_ && tops_[i] < bottom; ++i)
        if (tops_[i] + heights_[i] > top)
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
