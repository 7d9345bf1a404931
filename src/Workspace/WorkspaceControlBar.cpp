/*
 * Draws the transport buttons, builds the bar around them and keeps both in step with AppState. A
 * published change arrives as objectWillChange, scheduleRefresh merges a burst of them into one
 * deferred call, and refresh then reads the whole state again and hands it to the buttons and the
 * readout. Button clicks go the other way: they change AppState and leave the widgets to that same
 * refresh. The bar holds AppState by reference, so the state has to outlive it.
 */
#include "Workspace/WorkspaceControlBar.h"

#include "Controls/KeyboardHandOver.h"
#include "Controls/AccentFocusRing.h"
#include "Controls/AccessibilityPreferences.h"
#include "Controls/DS.h"
#include "Platform/MainQueue.h"
#include "Playback/ReferenceVideo.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Workspace/TransportReadouts.h"

#include <QHBoxLayout>
#include <QToolTip>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>

// ---- Buttons ----

WorkspaceTransportButton::WorkspaceTransportButton(QSize size, QWidget* parent) : QAbstractButton(parent), size_(size)
{
    setFixedSize(size);
    // A click leaves the keyboard where it was, so Space and Return stay the window's.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    AccentFocusRing::attachOnFocus(this);
}

void WorkspaceTransportButton::setSymbol(Symbol symbol)
{
    // refresh sets the symbol again after each published change, so an unchanged symbol must not
    // cost a repaint.
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
}

void WorkspaceTransportButton::setSelected(bool selected)
{
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

// Works out the colours from its arguments alone, so paintEvent has no state rules of its own.
// Disabled is tested before pressed and pressed before hovered: an unselected button that is both
// pressed and hovered gets surfacePressed, and the same button disabled gets a transparent fill.
WorkspaceTransportButton::Look WorkspaceTransportButton::look(bool selected, bool enabled, bool pressed, bool hovered,
                                                              bool increasedContrast)
{
    Look result;
    if (selected)
        result.fill = !enabled ? DS::controlOn : pressed ? DS::controlOnPressed : hovered ? DS::controlOnHover : DS::controlOn;
    else
        result.fill = !enabled ? Qt::transparent : pressed ? DS::surfacePressed : hovered ? DS::surfaceHover : Qt::transparent;
    // Increased contrast is tested first, so in that mode selected and unselected buttons share
    // one outline and differ by their fill. Disabled buttons get the outline too.
    result.border = increasedContrast ? DS::controlOutline : selected ? DS::controlOnBorder : QColor(Qt::transparent);
    result.label = enabled ? DS::textPrimary : DS::textDisabled;
    return result;
}

void WorkspaceTransportButton::enterEvent(QEnterEvent* event)
{
    // The hover state is kept by hand because paintEvent passes it to look().
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceTransportButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceTransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look style = look(selected_, isEnabled(), isDown(), hovered_,
                            AccessibilityPreferences::shared().increasedContrast());
    // A 1-point pen is centred on its path, so the path is moved in by half a point. On a button
    // 32 wide it runs from 0.5 to 31.5 and the line covers 0 to 32, with nothing cut off at the
    // edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 5, 5);
    painter.fillPath(shape, style.fill);
    // look() marks "no border" with a transparent colour.
    if (style.border.alpha() > 0) {
        painter.setPen(QPen(style.border, 1));
        painter.drawPath(shape);
    }

    // The symbol, 14 points, then the title when there is one.
    const double symbolSize = 14;
    const QFont font = DS::systemFont(14, QFont::Medium);
    // The 5 is the gap between symbol and title. It is part of the width, so both are centred as
    // one group. Without a title a 44 x 36 button puts the symbol at (15, 11).
    const double titleWidth = text().isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text()) + 5;
    const QPointF origin((width() - symbolSize - titleWidth) / 2, (height() - symbolSize) / 2);
    const QRectF box(origin, QSizeF(symbolSize, symbolSize));
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.label);
    QPainterPath path;
    switch (symbol_) {
    // A bar 2 wide and a triangle pointing left, with its tip at 2.5, which leaves half a point
    // between them. Both are 12 high.
    case Symbol::rewind:
        path.addRect(QRectF(box.left(), box.top() + 1, 2, symbolSize - 2));
        path.moveTo(box.right(), box.top() + 1);
        path.lineTo(box.left() + 2.5, box.center().y());
        path.lineTo(box.right(), box.bottom() - 1);
        path.closeSubpath();
        break;
    case Symbol::play:
        path.moveTo(box.left() + 2, box.top());
        path.lineTo(box.right(), box.center().y());
        path.lineTo(box.left() + 2, box.bottom());
        path.closeSubpath();
        break;
    // In the 14-point box the bars cover 2 to 5.5 and 8.5 to 12, so the pair is symmetric with a
    // gap of 3.
    case Symbol::pause:
        path.addRect(QRectF(box.left() + 2, box.top(), 3.5, symbolSize));
        path.addRect(QRectF(box.right() - 5.5, box.top(), 3.5, symbolSize));
        break;
    case Symbol::speakerOn:
    // Both speaker states share this filled body. The waves or the slash are strokes, so they
    // follow after the path is filled, with a pen in place of the brush.
    case Symbol::speakerMuted: {
        path.addRect(QRectF(box.left(), box.top() + 4.5, 3, 5));
        path.moveTo(box.left() + 3, box.top() + 4.5);
        path.lineTo(box.left() + 7, box.top() + 1);
        path.lineTo(box.left() + 7, box.bottom() - 1);
        path.lineTo(box.left() + 3, box.bottom() - 4.5);
        path.closeSubpath();
        break;
    }
    }
    painter.drawPath(path);
    if (symbol_ == Symbol::speakerOn || symbol_ == Symbol::speakerMuted) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(style.label, 1.3, Qt::SolidLine, Qt::RoundCap));
        if (symbol_ == Symbol::speakerOn) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at -60 and spanning 120 degrees gives a wave that opens to the right, even
            // above and below the axis.
            painter.drawArc(QRectF(box.left() + 5, box.top() + 4, 5, 6), -60 * 16, 120 * 16);
            painter.drawArc(QRectF(box.left() + 4, box.top() + 1.5, 9, 11), -60 * 16, 120 * 16);
        } else {
            painter.drawLine(QPointF(box.left(), box.top()), QPointF(box.right(), box.bottom()));
        }
    }
    if (!text().isEmpty()) {
        painter.setPen(style.label);
        painter.setFont(font);
        // titleWidth still includes the 5-point gap, so the rectangle is 5 points wider than the
        // text and rounding does not clip the last letter.
        painter.drawText(QRectF(box.right() + 5, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// ---- The bar ----

namespace {

// Once a launch: the word is not repeated at every toggle.
bool noAudioOutputSaid = false;

// One source shared by all bars, built at first use. It is returned by reference so that
// setAudioDeviceSource can replace it.
AudioOutputDeviceManager::DeviceSource& audioDeviceSource()
{
    static AudioOutputDeviceManager::DeviceSource source;
    return source;
}

} // namespace

namespace {

// The readout is centred vertically, so these heights leave (56 - 48) / 2 = 4 points above and
// below it.
constexpr int barHeight = 56;
constexpr int readoutWidth = 600;
constexpr int readoutHeight = 48;

} // namespace

WorkspaceControlBar::WorkspaceControlBar(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("workspace.transport");
    setFixedHeight(barHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // This stretch and the equal one at the end of the row keep the controls centred when the
    // window is wider than they are.
    row->addStretch(1);

    // Rewind and play have a parent of their own so refresh can disable the two together while the
    // click button stays usable.
    transportGroup_ = new QWidget(this);
    auto* group = new QHBoxLayout(transportGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    rewind_ = new WorkspaceTransportButton(QSize(32, 36), transportGroup_);
    rewind_->setObjectName("workspace.rewind");
    rewind_->setSymbol(WorkspaceTransportButton::Symbol::rewind);
    rewind_->setAccessibleName("Stop and Return to Start");
    rewind_->setToolTip("Stop and Return to Start (Return)");
    // Symbol, name and tooltip of this button depend on playback, so they are left to the refresh
    // at the end of the constructor.
    play_ = new WorkspaceTransportButton(QSize(44, 36), transportGroup_);
    play_->setObjectName("workspace.play");
    group->addWidget(rewind_);
    group->addWidget(play_);
    row->addWidget(transportGroup_, 0, Qt::AlignVCenter);

    readout_ = new QStackedWidget(this);
    readout_->setObjectName("workspace.readout");
    readout_->setFixedSize(readoutWidth, readoutHeight);
    display_ = new DAWDisplayView(state, readout_);
    showLayout_ = new QWidget(readout_);
    auto* show = new QHBoxLayout(showLayout_);
    show->setContentsMargins(0, 0, 0, 0);
    show->setSpacing(24);
    show->addStretch(1);
    // The show position control of the show editor takes this place.
    showPosition_ = new QWidget(showLayout_);
    showPosition_->setObjectName("workspace.showPosition");
    // A layout built with a widget as its parent installs itself there, which is why the next line
    // can reach it through layout().
    new QHBoxLayout(showPosition_);
    showPosition_->layout()->setContentsMargins(0, 0, 0, 0);
    show->addWidget(showPosition_, 0, Qt::AlignVCenter);
    show->addWidget(lcdDivider(showLayout_), 0, Qt::AlignVCenter);
    endTimecode_ = new LCDColumn(166, "End Timecode", showLayout_);
    endTimecode_->setObjectName("workspace.endTimecode");
    show->addWidget(endTimecode_, 0, Qt::AlignVCenter);
    show->addWidget(lcdDivider(showLayout_), 0, Qt::AlignVCenter);
    frameRate_ = new LCDColumn(80, "Frame Rate", showLayout_);
    frameRate_->setObjectName("workspace.frameRate");
    show->addWidget(frameRate_, 0, Qt::AlignVCenter);
    show->addStretch(1);
    readout_->addWidget(display_);
    readout_->addWidget(showLayout_);
    row->addWidget(readout_, 0, Qt::AlignVCenter);

    click_ = new WorkspaceTransportButton(QSize(72, 32), this);
    click_->setObjectName("workspace.click");
    click_->setText("Click");
    // The name stays the same in both states. Whether the click is muted goes into the accessible
    // description, which refresh sets.
    click_->setAccessibleName("Click Track");
    row->addWidget(click_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(rewind_, &QAbstractButton::clicked, this, [this] { state_.stopAndRewind(); });
    connect(play_, &QAbstractButton::clicked, this, [this] { state_.togglePlayback(); });
    connect(click_, &QAbstractButton::clicked, this, [this] { toggleClickMute(); });
    connect(&state_, &AppState::objectWillChange, this, &WorkspaceControlBar::scheduleRefresh);
    // The reference video publishes its own changes, and canPlay depends on whether it has a URL.
    connect(&state_.referenceVideo(), &ReferenceVideo::objectWillChange, this, &WorkspaceControlBar::scheduleRefresh);
    // Called directly rather than scheduled, so the bar is complete before it is first shown.
    refresh();
}

bool WorkspaceControlBar::showEditor() const
{
    return state_.isShowPlayback() || !state_.midiParser();
}

bool WorkspaceControlBar::canPlay() const
{
    // In the cue layout a MIDI file is loaded, so there is something to play. The show layout
    // needs a cue in the active act or, failing that, a reference video.
    if (!showEditor())
        return true;
    if (state_.show())
        if (const ShowAct* act = state_.show()->activeAct(); act && !act->cues.empty())
            return true;
    return state_.referenceVideo().url().has_value();
}

QString WorkspaceControlBar::endTimecodeText(const AppState& state)
{
    // The end is origin plus duration in seconds: 3600 and 90 give the timecode of 3690 s. A
    // semicolon in the act's origin text marks drop-frame counting. Without a show or an active
    // act the count is non-drop.
    const double fps = AppStateTypes::rawValue(state.projectFrameRate());
    bool dropFrame = false;
    if (state.show())
        if (const ShowAct* act = state.show()->activeAct())
            dropFrame = act->origin.find(';') != std::string::npos;
    return QString::fromStdString(ShowTimecode::string(state.showOriginSeconds() + state.showDuration(), fps, dropFrame));
}

QString WorkspaceControlBar::frameRateText(const AppState& state)
{
    // The shortest form adds no trailing zeros: 25 stays "25", and 29.97 reads "29,97" in a German
    // locale.
    return QLocale().toString(AppStateTypes::rawValue(state.projectFrameRate()), 'f', QLocale::FloatingPointShortest);
}

void WorkspaceControlBar::setAudioDeviceSource(AudioOutputDeviceManager::DeviceSource source)
{
    // Used from the next device check on. It does not reset noAudioOutputSaid, so a message
    // already given stays given.
    audioDeviceSource() = std::move(source);
}

void WorkspaceControlBar::scheduleRefresh()
{
    // objectWillChange comes before the new value is stored: read it on the next turn.
    if (refreshScheduled_)
        return;
    refreshScheduled_ = true;
    // The QPointer turns null if the bar is destroyed before the turn comes. The flag is cleared
    // before refresh runs, so a change published during the refresh schedules another one instead
    // of being lost.
    MainQueue::deliver(QPointer<WorkspaceControlBar>(this), [](WorkspaceControlBar& bar) {
        bar.refreshScheduled_ = false;
        bar.refresh();
    });
}

void WorkspaceControlBar::refresh()
{
    const bool playing = state_.isPlaying();
    const bool muted = state_.isClickMuted();
    // Disabling the bar disables its children, while the group keeps its own flag. Rewind and play
    // are therefore usable only when nothing is exporting and canPlay holds.
    setEnabled(!state_.isExporting());
    transportGroup_->setEnabled(canPlay());

    play_->setSymbol(playing ? WorkspaceTransportButton::Symbol::pause : WorkspaceTransportButton::Symbol::play);
    play_->setSelected(playing);
    play_->setAccessibleName(playing ? "Pause" : "Play");
    play_->setAccessibleDescription(playing ? "Playing" : "Stopped");
    play_->setToolTip(playing ? "Pause (Space)" : "Play (Space)");

    click_->setSymbol(muted ? WorkspaceTransportButton::Symbol::speakerMuted : WorkspaceTransportButton::Symbol::speakerOn);
    // Selected stands for an audible click, so it is the opposite of muted.
    click_->setSelected(!muted);
    click_->setAccessibleDescription(muted ? "Muted" : "On");
    click_->setToolTip(muted ? "Turn Click On (K)" : "Mute Click (K)");
    // Turned on (by the button, its key or a command URL) where nothing can play it: said once.
    if (shownMuted_ == true && !muted && !noAudioOutputSaid
        && AudioOutputDeviceManager::outputDevices(audioDeviceSource()).empty()) {
        // The device list is asked for last in the condition above, so an ordinary refresh does
        // not query the devices.
        noAudioOutputSaid = true;
        QToolTip::showText(click_->mapToGlobal(QPoint(0, click_->height())), QString::fromUtf8(noAudioOutputWord),
                           click_);
    }
    // The next refresh compares against this value to see a change from muted to on. Before the
    // first refresh it is empty, and an empty optional does not equal true, so a click that is
    // already on at launch brings no message.
    shownMuted_ = muted;

    const bool showLayout = showEditor();
    KeyboardHandOver::showPage(readout_, showLayout ? showLayout_ : static_cast<QWidget*>(display_));
    // The page is chosen and filled in the same pass, so the show layout does not come up with old
    // values. While the cue display is up these texts are not worked out.
    if (showLayout) {
        endTimecode_->setValue(endTimecodeText(state_), DS::textSecondary);
        frameRate_->setValue(frameRateText(state_), DS::textSecondary);
    }
}

void WorkspaceControlBar::toggleClickMute()
{
    // Undo and redo set fixed values instead of toggling, so they stay right even if the K key has
    // changed the mute in between. Starting muted, the step is "Unmute Click", undo sets true and
    // redo sets false. The QPointer covers an undo step that outlives the state.
    const bool was = state_.isClickMuted();
    QPointer<AppState> state(&state_);
    state_.pushGeneralUndo(was ? "Unmute Click" : "Mute Click",
                           [state, was] { if (state) state->setIsClickMuted(was); },
                           [state, was] { if (state) state->setIsClickMuted(!was); });
    state_.setIsClickMuted(!state_.isClickMuted());
}

void WorkspaceControlBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceRaised);
    // The readout's frame: deep fill, 1-point border, corner radius 5.
    painter.setRenderHint(QPainter::Antialiasing);
    // The readout is a direct child, so its geometry is already in the bar's coordinates. Qt
    // paints children after their parent, which puts this frame behind the readout's pages.
    const QRectF frame = QRectF(readout_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 5, 5);
    painter.fillPath(shape, DS::surfaceDeep);
    painter.setPen(QPen(DS::border, 1));
    painter.drawPath(shape);
}
