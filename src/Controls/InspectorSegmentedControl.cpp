/*
 * Turns a click, an arrow key or a direct call into at most one write to an index binding, then
 * highlights whatever index the binding holds. Mouse presses on the segments pass through an event
 * filter first, which can swallow them; a press that gets through ends as a button click in
 * choose(), where arrow keys arrive too. choose() checks again, writes and reads the binding back,
 * so the highlight follows the binding and not the click. When the binding changes elsewhere,
 * refresh() or update() has to be called to show it.
 */
#include "Controls/InspectorSegmentedControl.h"

#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

InspectorSegmentedControl::InspectorSegmentedControl(Binding<int> selection, const QStringList& labels,
                                                     std::set<int> disabledIndices, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), disabled_(std::move(disabledIndices))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rebuild(labels);
    refresh();
}

void InspectorSegmentedControl::rebuild(const QStringList& labels)
{
    for (auto* segment : segments_)
        delete segment;
    segments_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int i = 0; i < labels.size(); ++i) {
        auto* segment = new WorkbenchInlineButton(labels[i], false, this);
        segment->setFocusPolicy(Qt::NoFocus); // the control takes Tab focus, never a segment
        segment->setFont(DS::systemFont(13));
        segment->installEventFilter(this);
        // The click carries the position the segment had when it was built, so a change in the
        // number or order of labels needs a full rebuild.
        connect(segment, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        row->addWidget(segment, 1); // equal widths
        segments_.push_back(segment);
    }
}

void InspectorSegmentedControl::update(const QStringList& labels, std::set<int> disabledIndices)
{
    disabled_ = std::move(disabledIndices);
    bool same = labels.size() == segmentCount();
    for (int i = 0; same && i < labels.size(); ++i)
        same = segments_[std::size_t(i)]->text() == labels[i];
    // Matching labels keep the existing buttons; a change of disabled segments alone needs only
    // the refresh below.
    if (!same)
        rebuild(labels);
    refresh();
}

void InspectorSegmentedControl::refresh()
{
    for (int i = 0; i < segmentCount(); ++i)
        segments_[std::size_t(i)]->setEnabled(isEnabled() && !disabled_.count(i));
    showSelected(selection_.get());
}

void InspectorSegmentedControl::showSelected(int index)
{
    // An index without a segment, such as 5 among three, becomes -1, which matches no segment and
    // leaves the row without a highlight.
    shown_ = index >= 0 && index < segmentCount() ? index : -1;
    for (int i = 0; i < segmentCount(); ++i)
        segments_[std::size_t(i)]->setSelected(i == shown_);
}

bool InspectorSegmentedControl::ownsFocus() const
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

bool InspectorSegmentedControl::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the press from the button, so no click follows and choose() is not
    // reached.
    if (event->type() == QEvent::MouseButtonPress) {
        // Disabled, or while a scrub drags: the click is ignored entirely.
        if (!isEnabled() || EditingGesture::active())
            return true;
        if (!DocumentEditing::requestCommit())
            return true; // refused: the request has beeped
    }
    // The filter runs before the button handles the release, so focus held by this control is gone
    // by the time the click reaches choose().
    if (event->type() == QEvent::MouseButtonRelease) {
        const bool handled = QWidget::eventFilter(watched, event);
        if (ownsFocus())
            QApplication::focusWidget()->clearFocus();
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

void InspectorSegmentedControl::choose(int index)
{
    // Keys and direct calls do not pass the event filter, so its conditions are tested again here,
    // along with the index itself.
    const bool allowed = isEnabled() && index >= 0 && index < segmentCount() && !disabled_.count(index) &&
                         !EditingGesture::active();
    if (!allowed || !DocumentEditing::requestCommit()) {
        showSelected(selection_.get()); // undo the click: show what the binding holds
        return;
    }
    // Editing elsewhere ends before the new index is written.
    if (QWidget* focused = QApplication::focusWidget(); focused && !ownsFocus())
        focused->clearFocus();
    // Choosing the index already held writes nothing, so the setter does not run.
    if (selection_.get() != index)
        selection_.set(index);
    showSelected(selection_.get());
}

void InspectorSegmentedControl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // The search goes outward from the shown segment, skips disabled ones and stops at the
        // ends without wrapping. With segment 0 shown and 1 disabled, Right tries 1 and then
        // chooses 2.
        for (int i = shown_ + step; i >= 0 && i < segmentCount(); i += step)
            if (!disabled_.count(i)) {
                choose(i);
                break;
            }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InspectorSegmentedControl::changeEvent(QEvent* event)
{
    // refresh() disables the segments explicitly, and Qt does not re-enable such children along
    // with their parent, so it has to run again when the control is enabled.
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QWidget::changeEvent(event);
}

DSSegmentedPicker::DSSegmentedPicker(Binding<int> selection, const QStringList& labels, std::set<int> disabledIndices,
                                     QWidget* parent)
    : InspectorSegmentedControl(std::move(selection), labels, std::move(disabledIndices), parent)
{
    setFixedHeight(28);
    for (int i = 0; i < segmentCount(); ++i)
        segment(i)->setFixedHeight(28);
}
