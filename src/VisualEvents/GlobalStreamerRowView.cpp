/*
 * Shows one streamer as a clickable row with a colour chip, its texts and a delete button laid
 * over it. The row holds its own copy of the streamer, so its chip and texts stay as built and
 * changed data needs a new row; only the selection is followed, through refresh. Clicks and
 * deletions reach the app state by the streamer's id.
 */
#include "VisualEvents/GlobalStreamerRowView.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "CueModel/PaletteColorQt.h"
#include "State/AppState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The colour chip at the row's leading edge.
class ColorChip final : public QWidget {
public:
    ColorChip(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(6, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(rect(), 4, 4);
    }

private:
    QColor color_;
};

} // namespace

GlobalStreamerRowView::GlobalStreamerRowView(StreamerConfig streamer, AppState& state, QWidget* parent)
    : QWidget(parent), streamer_(std::move(streamer)), state_(state)
{
    const QString name = rowName(streamer_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    row_ = new WorkbenchListRow(false, this);
    row_->setObjectName("streamer.row");
    row_->setAccessibleName(name);
    outer->addWidget(row_);

    auto* content = new QWidget(row_);
    // The content covers the row button, so without this a press on the texts or the chip would
    // not reach it.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->setFont(DS::systemFont(13));
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(new ColorChip(toQColor(streamer_.color), content));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, content);
    title->setFont(DS::systemFont(13, QFont::Medium));
    auto* travel = new QLabel(travelText(streamer_), content);
    travel->setFont(DS::systemFont(12));
    ControlLabels::setTextColour(travel, DS::textTertiary);
    texts->addWidget(title);
    texts->addWidget(travel);
    line->addLayout(texts);
    line->addStretch(1);
    // Room for the delete button, 28 wide with a gap of 12. The button is in no layout;
    // resizeEvent places it here.
    line->addSpacing(28 + 12);
    auto* chevron = new QLabel(QString::fromUtf8("\u203A"), content);
    chevron->setFont(DS::systemFont(12, QFont::DemiBold));
    line->addWidget(chevron);
    row_->contentLayout()->addWidget(content);

    connect(row_, &QAbstractButton::clicked, this, [this] {
        // Ends text editing in any field of the window before the selection moves.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        // Other modifiers, such as Alt, are masked out, so the selection rules see only these two.
        const Qt::KeyboardModifiers held = QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        state_.selectStreamer(streamer_.id, held, false);
    });

    // A child of this view and not of the content, which lets the mouse through, so it receives
    // its own clicks and does not select the row.
    delete_ = new WorkbenchInlineButton(QString::fromUtf8("\u2715"), false, this);
    delete_->setObjectName("streamer.delete");
    delete_->setToolTip("Delete Streamer");
    delete_->setAccessibleName("Delete Streamer");
    delete_->setFixedSize(28, 28);
    connect(delete_, &QAbstractButton::clicked, this, [this] { state_.deleteListedStreamer(streamer_.id); });
    refresh();
}

QString GlobalStreamerRowView::rowName(const StreamerConfig& streamer)
{
    return QString::fromStdString(streamer.label ? *streamer.label : streamer.color.name);
}

QString GlobalStreamerRowView::travelText(const StreamerConfig& streamer)
{
    return QString::asprintf("%.1fs", streamer.duration);
}

void GlobalStreamerRowView::refresh()
{
    row_->setSelected(state_.selectedStreamerIDs().contains(streamer_.id));
}

// In a view 300 wide and 50 high the delete button lands at x 244 and y 11.
void GlobalStreamerRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Over the reserved space, 28 points in from the trailing edge.
    delete_->move(width() - 28 - 28, (height() - 28) / 2);
    // The row button is a sibling that fills the view, so the delete button has to stay above it.
    delete_->raise();
}
