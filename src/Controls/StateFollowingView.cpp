#include "Controls/StateFollowingView.h"

#include <QVBoxLayout>

StateFollowingView::StateFollowingView(QWidget* parent) : QWidget(parent), outer_(new QVBoxLayout(this))
{
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &StateFollowingView::updateNow);
}

void StateFollowingView::scheduleUpdate()
{
    if (!pending_.isActive())
        pending_.start();
}

void StateFollowingView::updateNow()
{
    pending_.stop();
    const QString now = shape();
    if (!content_ || now != builtShape_) {
        refreshers_.clear();
        if (content_) {
            // Deleted later: the change may come from inside one of its controls.
            content_->hide();
            content_->setParent(nullptr);
            content_->deleteLater();
        }
        content_ = new QWidget(this);
        auto* layout = new QVBoxLayout(content_);
        layout->setContentsMargins(0, 0, 0, 0);
        builtShape_ = now;
        build(layout);
        outer_->addWidget(content_);
    }
    for (const auto& refresh : refreshers_)
        refresh();
    updated();
}

void StateFollowingView::showEvent(QShowEvent* event)
{
    if (!content_)
        updateNow();
    QWidget::showEvent(event);
}
