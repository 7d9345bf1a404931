#include "Controls/StateFollowingView.h"

#include "Controls/KeyboardHandOver.h"

#include <QVBoxLayout>

StateFollowingView::StateFollowingView(QWidget* parent) : QWidget(parent), outer_(new QVBoxLayout(this))
{
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &StateFollowingView::updateNow);
}

void StateFollowingView::retireLater(QWidget* widget, bool inPlace)
{
    // Deleted later: the change may come from inside one of its controls. The views inside stop
    // following the state at once, so none of them reads through a reference that dies first.
    // A keyboard still inside goes to the workspace, not to the window's next Tab stop.
    KeyboardHandOver::pass(widget, nullptr);
    widget->hide();
    if (auto* view = qobject_cast<StateFollowingView*>(widget))
        view->retire();
    for (auto* inner : widget->findChildren<StateFollowingView*>())
        inner->retire();
    if (inPlace)
        widget->setObjectName(QString()); // a search by name finds the widget built in its place
    else
        widget->setParent(nullptr);
    widget->deleteLater();
}

void StateFollowingView::retire()
{
    retired_ = true;
    pending_.stop();
}

void StateFollowingView::scheduleUpdate()
{
    if (!retired_ && !pending_.isActive())
        pending_.start();
}

void StateFollowingView::updateNow()
{
    pending_.stop();
    if (retired_)
        return;
    const QString now = shape();
    if (!content_ || now != builtShape_) {
        refreshers_.clear();
        QWidget* previous = content_;
        content_ = new QWidget(this);
        auto* layout = new QVBoxLayout(content_);
        layout->setContentsMargins(0, 0, 0, 0);
        builtShape_ = now;
        build(layout);
        outer_->insertWidget(0, content_);
        content_->show(); // now, with the controls just built
        if (previous) {
            // The control being edited keeps the keyboard in its rebuilt place.
            KeyboardHandOver::pass(previous, content_);
            retireLater(previous);
        }
    }
    for (const auto& refresh : refreshers_)
        refresh();
    updated();
}

void StateFollowingView::addLasting(QWidget* widget)
{
    outer_->addWidget(widget);
    outer_->addStretch(1);
}

void StateFollowingView::showEvent(QShowEvent* event)
{
    if (!content_)
        updateNow();
    QWidget::showEvent(event);
}
