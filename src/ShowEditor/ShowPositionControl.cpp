/*
 * Shows the film position as timecode and turns drags, key steps and typed text into seeks. The
 * readout and the typing field are two pages of one stack, and refresh() picks between them from
 * editing_ and words any error. Seeks go to the application state, while position_ changes in
 * setPosition() alone, called by the owner or by the film time subscription. A drag is one editing
 * gesture: it begins with the first accepted movement and has to be ended by the release, the
 * cancel callback or the destructor.
 */
#include "ShowEditor/ShowPositionControl.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/KeyboardHandOver.h"
#include "Controls/NumericTextInput.h"
#include "Controls/ReadoutKeyboardAccess.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"
#include "Workspace/ReadoutSegments.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

// The readout face: the timecode, the vertical drag, a double click to type, and the keys of the
// transport readouts (Return types, Up and Down step) once the keyboard is on it.
class ShowPositionControl::Readout final : public QWidget {
public:
    explicit Readout(ShowPositionControl& control, QWidget* parent) : QWidget(parent), control_(control)
    {
        setObjectName("showPosition.readout");
        setAccessibleName(QStringLiteral("Show Timecode"));
        // Tab reaches the readout but a click does not, so scrubbing leaves the keyboard where it
        // was.
        setFocusPolicy(Qt::TabFocus);
    }

    ShowPositionControl& control() const { return control_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(DS::TransportReadout::valueFont());
        painter.setPen(DS::textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, control_.display());
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Global coordinates keep the measured distance independent of where the readout sits in
        // the window.
        pressAt_ = event->globalPosition();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!pressAt_ || !(event->buttons() & Qt::LeftButton))
            return;
        const QPointF moved = event->globalPosition() - *pressAt_;
        // The drag starts once the pointer has moved 3 points.
        if (!dragging_ && std::hypot(moved.x(), moved.y()) < 3)
            return;
        // Once set it stays set until release, so the pointer can come back to within 3 points and
        // scrub to the starting frame.
        dragging_ = true;
        control_.dragChanged(moved.y());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !pressAt_)
            return;
        // A press that did not become a drag ends without a seek, which leaves plain clicks free
        // for the double click.
        if (dragging_)
            control_.dragEnded((event->globalPosition() - *pressAt_).y());
        pressAt_.reset();
        dragging_ = false;
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // The second press of a double click arrives here and not in mousePressEvent(), so
        // pressAt_ stays empty and moving on does not scrub.
        if (event->button() == Qt::LeftButton)
            control_.beginEditing();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The editing gesture sees the key first, and a key it handles must not also step or open
        // the entry.
        if (EditingGesture::handleKeyDown(*event))
            return;
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            control_.beginEditing();
            return;
        case Qt::Key_Up:
            control_.adjust(shift ? 10 : 1);
            return;
        case Qt::Key_Down:
            control_.adjust(shift ? -10 : -1);
            return;
        default:
            // The base class ignores the key, which lets it travel on to the parent widgets.
            QWidget::keyPressEvent(event);
        }
    }

private:
    ShowPositionControl& control_;
    // Where the left button went down; empty while no press is being followed.
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
};

namespace {

// The readout as the incrementor every editable time readout is: typed entry, steps of one frame.
class ReadoutAccessible final : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(QWidget* readout) : QAccessibleWidget(readout, QAccessible::SpinBox)
    {
        // The readout sits in the stack and the stack in the control, hence two parents up.
        // readoutFactory() has checked this chain before the cast. The weak pointer lets the
        // callbacks below answer harmlessly once the control is gone.
        QPointer<ShowPositionControl> control(
            static_cast<ShowPositionControl*>(readout->parentWidget()->parentWidget()));
        access_.label = [] { return QStringLiteral("Show Timecode"); };
        access_.value = [control] { return control ? control->display() : QString(); };
        access_.enabled = [control] { return control && control->editable(); };
        access_.edit = [control] {
            if (control)
                control->beginEditing();
        };
        access_.adjust = [control](int steps) {
            if (control)
                control->adjust(steps);
        };
    }

    QString text(QAccessible::Text type) const override
    {
        const QString text = access_.text(type);
        // Text kinds without an answer of their own fall back to what Qt reports for the widget.
        return text.isEmpty() ? QAccessibleWidget::text(type) : text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Asks editable() directly, so playback or export is reported at once and not only after
        // the scheduled refresh has disabled the widget.
        state.disabled = !access_.enabled();
        return state;
    }
    QStringList actionNames() const override { return ReadoutKeyboardAccess::actionNames(); }
    void doAction(const QString& action) override { access_.perform(action); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ReadoutKeyboardAccess access_;
};

// Readout has no meta-object of its own, so the class name Qt passes does not identify it and the
// object name is used instead. The grandparent is checked too, because ReadoutAccessible casts to
// it. A null result leaves the object to the other factories and Qt's default.
QAccessibleInterface* readoutFactory(const QString&, QObject* object)
{
    if (object->objectName() == QLatin1String("showPosition.readout") && object->parent() &&
        object->parent()->parent() && qobject_cast<ShowPositionControl*>(object->parent()->parent()))
        return new ReadoutAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QLabel* label(const QFont& font, QWidget* parent)
{
    auto* text = new QLabel(parent);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    return text;
}

void colour(QLabel* label, const QColor& color)
{
    ControlLabels::setTextColour(label, color);
}

} // namespace

ShowPositionControl::ShowPositionControl(AppState& state, bool showsCaption, QWidget* parent)
    : QWidget(parent), state_(state), showsCaption_(showsCaption)
{
    // The static runs its initialiser once, with the first control built, and the one factory then
    // serves the readouts of all later controls.
    static const bool installed = [] {
        QAccessible::installFactory(&readoutFactory);
        return true;
    }();
    (void)installed;
    setObjectName("workspace.showPositionControl");
    setToolTip(QStringLiteral("Drag vertically to scrub frames. Double-click to enter timecode; Return applies."));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(showsCaption ? 2 : 0);

    value_ = new QStackedWidget(this);
    // The fixed size keeps the surrounding layout still when the pages change places.
    value_->setFixedSize(int(valueWidth), showsCaption ? 28 : 32);
    readout_ = new Readout(*this, value_);
    value_->addWidget(readout_);

    NumericTextInput::Options options;
    options.fontSize = 20;
    options.fontWeight = QFont::Medium;
    options.centered = true;
    options.tabular = true;
    entry_ = new NumericTextInput(QStringLiteral("Show Timecode"), options, value_);
    entry_->setObjectName("showPosition.entry");
    entry_->setFixedHeight(24);
    // A page fills the stack, which is 28 or 32 high, so this host keeps the entry of height 24
    // centred in it.
    auto* entryHost = new QWidget(value_);
    auto* entryLayout = new QVBoxLayout(entryHost);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    entryLayout->addWidget(entry_, 0, Qt::AlignVCenter);
    value_->addWidget(entryHost);
    column->addWidget(value_, 0, Qt::AlignHCenter);

    // Keeps the draft current, because commit() reads draft_ and can also be called by the commit
    // observer below, which does not fetch the text itself.
    entry_->edited = [this] { draft_ = entry_->text(); };
    entry_->commit = [this] {
        if (!editing_)
            return true; // closed already, by Return
        draft_ = entry_->text();
        const bool accepted = commit();
        refresh();
        return accepted;
    };
    // Return and Escape close the entry while it holds the keyboard, so the keyboard goes to its successor.
    entry_->submit = [this] {
        draft_ = entry_->text();
        const bool accepted = commit();
        if (accepted)
            setEditing(false);
        else
            refresh();
        return accepted;
    };
    entry_->cancel = [this] {
        // The error must go before the entry closes, or the caption would keep its warning. The
        // draft can stay, since beginEditing() fills it afresh.
        entryError_ = false;
        setEditing(false);
    };
    entry_->focus = [this](bool focused) {
        // An entry in error stays open until it is corrected or cancelled.
        if (!focused && !entryError_)
            setEditing(false);
    };

    // Kept out of the layout so that showing it moves nothing; refresh() places it by hand.
    warning_ = label(DS::systemFont(11), this);
    warning_->setObjectName("showPosition.warning");
    warning_->setText(QStringLiteral("Enter a timecode within this act."));
    colour(warning_, DS::warning);
    warning_->setAttribute(Qt::WA_TransparentForMouseEvents);
    warning_->hide();

    if (showsCaption) {
        caption_ = label(DS::TransportReadout::captionFont(), this);
        caption_->setObjectName("showPosition.caption");
        caption_->setFixedSize(int(valueWidth), 14);
        column->addWidget(caption_, 0, Qt::AlignHCenter);
    }

    // While typing, a request to commit the document first applies the entry, and its refusal
    // refuses the request; the box itself answers while it has the keyboard.
    commitObservation_ = DocumentEditing::observeCommitRequests([self = QPointer<ShowPositionControl>(this)] {
        // True means no objection: the control is gone, nothing is being typed, or the entry
        // answers for itself.
        if (!self || !self->editing_ || self->entry_->isEditing())
            return true;
        return self->commit();
    });
    connect(&state_, &AppState::objectWillChange, this, [this] { refresher_.schedule(); });
    refresh();
}

ShowPositionControl::~ShowPositionControl()
{
    // The entry is a child widget and is destroyed after this class's own members, while its
    // callbacks still refer to them, so it is detached first.
    entry_->detachOwner();
    // A drag still running ends with this control: its steps are rolled back.
    if (dragStart_ && !dragCancelled_ && EditingGesture::active())
        EditingGesture::end(true);
}

QWidget* ShowPositionControl::readout() const
{
    return readout_;
}

void ShowPositionControl::setPosition(double position)
{
    // Equal values return early to save a repaint for each repeated time, and a value that is not
    // finite leaves the last good position standing.
    if (!std::isfinite(position) || position == position_)
        return;
    position_ = position;
    readout_->update();
    readout_->setAccessibleDescription(display());
}

void ShowPositionControl::followFilmTime()
{
    followsFilmTime_ = true;
    // The callback uses this object directly, so the subscription is held as a member with the
    // same lifetime.
    filmTimeSubscription_ = state_.filmTimePublisher().subscribe([this](double time) { setPosition(time); });
}

void ShowPositionControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reads the time now and does not wait for the next one sent, so the control is right even
    // when shown while the film stands still.
    if (followsFilmTime_)
        setPosition(state_.filmTime());
    refresh();
}

bool ShowPositionControl::editable() const
{
    return isEnabled() && !state_.isPlaying() && !state_.isExporting();
}

double ShowPositionControl::fps() const
{
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    // Without an active act 24 stands in, so the timecode conversions still have a rate.
    return act ? act->frameRate : 24;
}

bool ShowPositionControl::dropFrame() const
{
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    // The act's origin text carries the choice: 01:00:00;00 means drop-frame and 01:00:00:00 does
    // not.
    return act && act->origin.find(';') != std::string::npos;
}

QString ShowPositionControl::display() const
{
    // The position counts from the start of the act, so the origin is added first. An origin of
    // 3600 seconds and a position of 2.5 read 01:00:02:12 at 24 frames.
    return QString::fromStdString(ShowTimecode::string(state_.showOriginSeconds() + position_, fps(), dropFrame()));
}

void ShowPositionControl::beginEditing()
{
    if (!editable() || !DocumentEditing::requestCommit())
        return;
    // Read after the commit request, because applying another entry may have changed the numbering
    // or the position.
    draft_ = display();
    entryError_ = false;
    // Opened from the keyboard on the readout, the entry gives it back there; else to the workspace.
    KeyboardHandOver::setSuccessor(entry_, readout_->hasFocus() ? readout_ : nullptr);
    entry_->setDraft(draft_);
    setEditing(true);
    // Asked for last, since the entry cannot hold the keyboard while its page is hidden.
    entry_->setFocusRequest(Uuid::random());
}

// Refuses in turn when the control is not editable, the text is no timecode at this rate, or the
// position falls outside the act; a refusal leaves the film where it is. Both ends count as
// inside. With an origin of 3600 seconds and an act of 10 seconds, 01:00:10:00 is accepted, while
// 00:59:59:00 gives -1 and is refused. Closing the entry is left to the caller.
bool ShowPositionControl::commit()
{
    const auto refuse = [this] {
        entryError_ = true;
        refresh();
        return false;
    };
    if (!editable())
        return refuse();
    const auto seconds = ShowTimecode::seconds(draft_.toStdString(), fps());
    if (!seconds)
        return refuse();
    const double position = *seconds - state_.showOriginSeconds();
    if (position < 0 || position > state_.showDuration())
        return refuse();
    entryError_ = false;
    state_.seekFilm(position);
    refresh();
    return true;
}

void ShowPositionControl::adjust(int frames)
{
    if (!editable() || !DocumentEditing::requestCommit())
        return;
    // Negative counts step back: at a rate of 24, ten frames down move the position about 0.42
    // seconds earlier.
    state_.seekFilm(position_ + frames / ShowTimecode::rate(fps()));
}

// Takes the whole movement since the press. A drag of 10 points up is -10, which gives 3.33 and so
// 3 frames later; 4.5 points down give -1.5 and so 2 frames earlier.
int ShowPositionControl::framesFor(double translationY) const
{
    // Every 3 points upward is one frame later; halves round away from zero.
    return int(std::round(translationY / -pointsPerFrame));
}

// Each call starts from where the drag began and not from the last step, so rounding does not add
// up and bringing the pointer back restores the first frame.
void ShowPositionControl::dragChanged(double translationY)
{
    // After a cancel the rest of the same drag is ignored, until dragEnded() clears the flag on
    // release.
    if (dragCancelled_ || !editable())
        return;
    if (!DocumentEditing::requestCommit())
        return;
    if (!dragStart_) {
        const double start = position_;
        const QPointer<ShowPositionControl> self(this);
        AppState* state = &state_;
        // The callback holds the control weakly and the state by its own pointer, so it can still
        // seek back when the control is gone. Resetting dragStart_ keeps the later release from
        // ending the gesture a second time.
        const bool began = EditingGesture::begin([self, state, start] {
            state->seekFilm(start);
            if (self) {
                self->dragStart_.reset();
                self->dragCancelled_ = true;
            }
            EditingGesture::end(true);
        });
        if (!began)
            return;
        // Set only after the gesture has begun, so a refused start leaves it empty and the next
        // movement tries again.
        dragStart_ = start;
    }
    state_.seekFilm(*dragStart_ + framesFor(translationY) / ShowTimecode::rate(fps()));
}

void ShowPositionControl::dragEnded(double translationY)
{
    // There is no check of editable() here, because a gesture that has begun must be ended even if
    // playback or export has started since.
    if (dragStart_ && !dragCancelled_) {
        state_.seekFilm(*dragStart_ + framesFor(translationY) / ShowTimecode::rate(fps()));
        dragStart_.reset();
        // False keeps the steps of the drag, where the cancel paths pass true to roll them back.
        EditingGesture::end(false);
        return;
    }
    // Reached after a cancel, or when no gesture ever began. Clearing the flag lets the next drag
    // work.
    dragCancelled_ = false;
}

void ShowPositionControl::setEditing(bool editing)
{
    editing_ = editing;
    refresh();
}

// Brings the page, the enabled state and the error wording in line with the fields. An error is
// told in one place: by the caption where there is one, otherwise by the warning line.
void ShowPositionControl::refresh()
{
    KeyboardHandOver::showPage(value_, value_->widget(editing_ ? 1 : 0));
    const bool editable = this->editable();
    readout_->setEnabled(editable);
    entry_->setEnabled(editable);
    entry_->setSurface(entryError_, false);
    readout_->update();

    warning_->setVisible(entryError_ && !showsCaption_);
    // A child of a hidden control does not count as visible, so an error raised then is placed by
    // the refresh in showEvent().
    if (warning_->isVisible()) {
        // Just below the value.
        const QRect value = value_->geometry();
        // For a value at the top with a height of 32, bottom() is 31 and the line starts at 35.
        warning_->setGeometry(0, value.bottom() - 14 + 18, width(), 16);
        warning_->raise();
    }
    if (!caption_)
        return;
    if (!entryError_) {
        caption_->setText(QStringLiteral("Timecode"));
        caption_->setToolTip(QStringLiteral("Current Show Position"));
        colour(caption_, DS::textTertiary);
        return;
    }
    // The draft is read again to tell the reasons apart: a readable timecode was out of range, an
    // unreadable one is either a skipped label or badly formed.
    const bool readable = ShowTimecode::seconds(draft_.toStdString(), fps()).has_value();
    // Drop-frame numbering leaves out some labels. At 29.97 frames 00:00:59;29 is followed by
    // 00:01:00;02, so 00:01:00;00 looks well formed yet names no frame and deserves a better hint
    // than the format.
    const auto skipped = ShowTimecode::supportsDropFrame(fps())
                             ? ReadoutSegments::droppedLabelHelp(draft_.toStdString(),
                                                                 int(ShowTimecode::nominalRate(fps())))
                             : std::nullopt;
    if (!readable && skipped) {
        caption_->setText(QStringLiteral("Skipped in Drop-Frame"));
        caption_->setToolTip(QString::fromStdString(*skipped));
        colour(caption_, DS::warning);
        return;
    }
    caption_->setText(readable ? QStringLiteral("Outside Act Range") : QStringLiteral("Use HH:MM:SS:FF"));
    const ShowAct* act = state_.show() ? state_.show()->activeAct() : nullptr;
    const QString origin = QString::fromStdString(act ? act->origin : std::string("00:00:00:00"));
    // The origin plus the duration is the last timecode commit() accepts, so the tool tip names
    // the same limits.
    const QString end = QString::fromStdString(
        ShowTimecode::string(state_.showOriginSeconds() + state_.showDuration(), fps(), dropFrame()));
    caption_->setToolTip(QStringLiteral("Enter a timecode between ") + origin + QStringLiteral(" and ") + end +
                         QStringLiteral("."));
    colour(caption_, DS::warning);
}
