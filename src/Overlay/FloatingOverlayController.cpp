/*
 * Holds the overlay's state and carries out the commands on it. After construction the placement
 * changes only through setFrame, which fits a frame to a display, takes it as the placement, emits
 * changed and moves the open panel; savePlacement then records it per display and writes it out.
 * Commands that change the placement first call commitPlacement, so that a pending field entry is
 * settled before the placement is read. A drag runs from beginDrag through moveDrag to endDrag, or
 * to finishDrag, which can restore its origin. While the editor is open, an application-wide event
 * filter handles its keys and closing.
 */
#include "Overlay/FloatingOverlayController.h"

#include "Overlay/FloatingOverlayCanvas.h"
#include "Overlay/FloatingOverlayControls.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserInteraction.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

FloatingOverlayRect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRectF toQRect(const FloatingOverlayRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// Stands in for a display frame when no display is connected.
const QRectF fallbackFrame(0, 0, 1920, 1080);

// A missing store and a missing key both give nullopt, so the loader sees no difference between
// them.
std::optional<std::string> storedBytes(const UserDefaults* store, const char* key)
{
    if (!store)
        return std::nullopt;
    if (auto data = store->dataValue(QString::fromLatin1(key)))
        return data->toStdString();
    return std::nullopt;
}

} // namespace

FloatingOverlayPanel::FloatingOverlayPanel(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("overlay.output"));
    setWindowTitle(QStringLiteral("Floating Overlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing the panel must not delete it, since hide and the destructor delete it themselves.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

FloatingOverlayController::FloatingOverlayController(AppState& app, UserDefaults* preferences,
                                                     DisplaySource connectedDisplays, FrameSource screenFrame)
    : app_(&app), preferences_(preferences), connectedDisplays_(std::move(connectedDisplays)),
      screenFrame_(std::move(screenFrame))
{
    if (!preferences_ && app.usesUserEnvironment)
        preferences_ = &UserDefaults::standard();
    if (!connectedDisplays_)
        connectedDisplays_ = [] { return LiveDisplay::connected(); };
    if (!screenFrame_)
        screenFrame_ = [](const LiveDisplay& display) {
            return display.screen ? QRectF(display.screen->geometry()) : fallbackFrame;
        };

    if (preferences_) {
        auto loaded = FloatingOverlayPlacements::load(storedBytes(preferences_, FloatingOverlayPlacements::storageKey),
                                                      storedBytes(preferences_, FloatingOverlayPlacements::legacyStorageKey));
        remembered_ = std::move(loaded.remembered);
        placement_ = std::move(loaded.placement);
    }
    // Runs after the load, so that the stored display ID can be matched against the connected
    // displays and the loaded placement fitted to the one found.
    refreshDisplays();
    watchScreens();
    followAvailability();
}

FloatingOverlayController::~FloatingOverlayController()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // Both windows are created without a parent, so the controller has to delete them. A window
    // that is already gone reads as null here, and deleting null does nothing.
    delete window_.data();
    delete controlsWindow_.data();
}

void FloatingOverlayController::watchScreens()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &FloatingOverlayController::refreshDisplays);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(application, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        refreshDisplays();
    });
    // The removed screen is still listed while the signal runs.
    connect(application, &QGuiApplication::screenRemoved, this, &FloatingOverlayController::refreshDisplays,
            Qt::QueuedConnection);
}

void FloatingOverlayController::followAvailability()
{
    // An export starting or ending, or a cue or show opening or closing, turns the overlay's
    // commands on or off even while no menu is open (their shortcuts follow the actions' state).
    wasAvailable_ = available();
    // Only a real switch is announced. Replacing one open show with another fires showChanged but
    // leaves available() true, so nothing is emitted.
    const auto follow = [this] {
        if (available() == wasAvailable_)
            return;
        wasAvailable_ = !wasAvailable_;
        emit changed();
    };
    connect(app_.data(), &AppState::isExportingChanged, this, follow);
    connect(app_.data(), &AppState::midiParserChanged, this, follow);
    connect(app_.data(), &AppState::showChanged, this, follow);
}

bool FloatingOverlayController::available() const
{
    return app_ && !app_->isExporting() && (app_->show().has_value() || app_->midiParser() != nullptr);
}

std::optional<LiveDisplay> FloatingOverlayController::display() const
{
    // An empty or unknown display ID matches nothing and falls through to the first connected
    // display; placement_ itself is not changed here.
    for (const LiveDisplay& candidate : displays_)
        if (candidate.id == placement_.displayID)
            return candidate;
    if (displays_.empty())
        return std::nullopt;
    return displays_.front();
}

QRectF FloatingOverlayController::frameOf(const LiveDisplay& display) const
{
    return screenFrame_(display);
}

QRectF FloatingOverlayController::currentDisplayFrame() const
{
    const auto current = display();
    return current ? frameOf(*current) : fallbackFrame;
}

void FloatingOverlayController::setNotice(std::optional<std::string> notice)
{
    notice_ = std::move(notice);
    updateControlsSize();
    emit changed();
}

// A message stored here makes commitPlacement refuse until it is removed, which also keeps the
// editor window from closing.
void FloatingOverlayController::setPlacementError(const std::string& key, std::optional<std::string> message)
{
    if (message)
        placementErrors_[key] = *message;
    else
        placementErrors_.erase(key);
    updateControlsSize();
    emit changed();
}

void FloatingOverlayController::setPlacement(const FloatingOverlayPlacement& placement)
{
    placement_ = placement;
    emit changed();
}

// Takes in the current list of displays, hides a visible overlay whose display is gone, and refits
// the placement to the display that display() now picks. With no display connected the placement
// is left as it was.
void FloatingOverlayController::refreshDisplays()
{
    std::vector<LiveDisplay> connected = connectedDisplays_();
    if (!placement_.displayID.empty()) {
        const bool present = std::any_of(connected.begin(), connected.end(),
                                         [&](const LiveDisplay& d) { return d.id == placement_.displayID; });
        if (!present && isVisible_) {
            // Has to run while displays_ still holds the old list: hide cancels a running drag,
            // and finishDrag looks up the drag's original display there.
            hide();
            isLocked_ = false;
            applyLock();
            notice_ = noticeDisplayLost;
            updateControlsSize();
        }
    }
    displays_ = std::move(connected);
    emit changed();
    const auto target = display();
    if (!target)
        return;
    const FloatingOverlayPlacement chosen = remembered_.placementFor(target->id, placement_);
    // Not persisted, so a refit caused by a display change stays out of the store until a later
    // save.
    setFrame(toQRect(chosen.frame(toRect(frameOf(*target)))), target, false);
}

// Opens the panel at the placement. It does nothing when there is nothing to show, when an entry
// cannot be committed or when a panel is already open, so callers check isVisible_ afterwards to
// learn whether it worked.
void FloatingOverlayController::show()
{
    if (!available() || !commitPlacement())
        return;
    if (!app_ || window_)
        return;
    // Brings the display list and the placement up to date before the panel's frame is worked out
    // from them.
    refreshDisplays();
    const auto target = display();
    if (!target) {
        setNotice(noticeNoDisplay);
        return;
    }
    notice_.reset();
    updateControlsSize();
    const QRectF frame = toQRect(placement_.frame(toRect(frameOf(*target))));

    auto* canvas = new FloatingOverlayCanvas(*app_, *this);
    // The panel's layout takes the canvas as a child, so deleting the panel deletes the canvas
    // too.
    auto* panel = new FloatingOverlayPanel(canvas);
    window_ = panel;
    if (target->screen)
        panel->setScreen(target->screen);
    panel->setGeometry(frame.toRect());
    isVisible_ = true;
    // Applied before the panel is shown, because changing the input flag on a shown window would
    // hide it and force a second show.
    applyLock();
    panel->show();
    panel->raise();
    savePlacement();
    emit changed();
}

void FloatingOverlayController::hide()
{
    // Comes first, so that a drag in progress is cancelled and its editing gesture ended while the
    // panel still exists.
    finishDrag(true);
    if (QWidget* panel = window_.data()) {
        // Cleared before the close, so that code running during the close or the deletion already
        // finds no panel.
        window_.clear();
        panel->close();
        delete panel;
    }
    isVisible_ = false;
    emit changed();
}

void FloatingOverlayController::toggleVisibility()
{
    if (isVisible_) {
        hide();
        return;
    }
    show();
    // show can refuse, and the lock state is left alone when it did.
    if (isVisible_)
        setLocked(true);
}

void FloatingOverlayController::setLocked(bool locked)
{
    // Locking in the middle of a drag cancels it, which puts the overlay back where the drag
    // began.
    if (locked)
        finishDrag(true);
    isLocked_ = locked;
    applyLock();
    emit changed();
}

// Brings the open panel in line with isLocked_, and does nothing without a panel. A new panel has
// neither the attribute nor the window flag set, so for an unlocked overlay both comparisons match
// and it returns early; a locked one gets both. The early return also spares a shown panel the
// hide and show that a flag change costs.
void FloatingOverlayController::applyLock()
{
    QWidget* panel = window_.data();
    if (!panel)
        return;
    // A locked panel lets every click through to the window underneath.
    if (panel->testAttribute(Qt::WA_TransparentForMouseEvents) == isLocked_ &&
        panel->windowFlags().testFlag(Qt::WindowTransparentForInput) == isLocked_)
        return;
    const bool shown = panel->isVisible();
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, isLocked_);
    panel->setWindowFlag(Qt::WindowTransparentForInput, isLocked_); // hides a shown window
    if (shown)
        panel->show();
}

bool FloatingOverlayController::commitPlacement()
{
    if (!DocumentEditing::requestCommit())
        return false;
    // Read after the commit, so that a message set while the fields were committing counts as
    // well.
    if (!placementErrors_.empty()) {
        UserInteraction::current().beep();
        return false;
    }
    return true;
}

// Returns false, with no drag state set, when the overlay is hidden, locked, unavailable or
// already being dragged, when an entry cannot be committed, or when the editing gesture cannot
// start.
bool FloatingOverlayController::beginDrag()
{
    if (!available() || !isVisible_ || isLocked_ || dragOrigin_)
        return false;
    if (!commitPlacement())
        return false;
    // The gesture keeps this callback, so it holds a guarded pointer that turns null if the
    // controller is destroyed first.
    QPointer<FloatingOverlayController> self(this);
    if (!EditingGesture::begin([self] {
            if (self)
                self->finishDrag(true);
        }))
        return false;
    // Set only once the gesture has begun. From here isDragging is true, and finishDrag has the
    // placement to go back to.
    dragOrigin_ = placement_;
    dragFrame_ = window_ ? std::optional<QRectF>(QRectF(window_->geometry())) : std::nullopt;
    if (QWidget* editor = controlsWindow_.data()) {
        editor->raise();
        editor->activateWindow();
        if (QWidget* focused = editor->focusWidget())
            focused->clearFocus(); // ends any field editing
    }
    return true;
}

// Works out the new frame from the one saved at the drag's start, so the clamping of one move does
// not carry over into the next. When resizing from 640 wide with an offset of (90, 90), the
// vertical movement counts as 90 × 16 / 9 = 160, which beats 90, so the frame becomes 800 × 450.
// With an offset of (-40, 9) the vertical part is 16, so -40 wins and the width becomes 600,
// provided the minimum width allows it.
void FloatingOverlayController::moveDrag(QPointF delta, bool resizing, const std::optional<LiveDisplay>& target)
{
    if (!dragOrigin_ || !dragFrame_ || isLocked_)
        return;
    const QRectF f = *dragFrame_;
    QRectF frame;
    if (resizing) {
        // The larger of the two movements wins; dragging down (or right) widens, the top-left stays.
        const double vertical = delta.y() * 16.0 / 9.0;
        const double change = std::abs(vertical) <= std::abs(delta.x()) ? delta.x() : vertical;
        const double w = std::max(f.width() + change, FloatingOverlayPlacement::minimumWidth);
        frame = QRectF(f.x(), f.y(), w, w * 9.0 / 16.0);
    } else {
        frame = f.translated(delta);
    }
    // Not persisted on each move; endDrag or finishDrag saves once at the end.
    setFrame(frame, target, false);
}

void FloatingOverlayController::endDrag()
{
    if (!dragOrigin_)
        return;
    // Cleared before the gesture ends, so a cancel callback arriving after this finds no drag and
    // returns at once.
    dragOrigin_.reset();
    dragFrame_.reset();
    savePlacement();
    EditingGesture::end(false);
    emit changed();
}

// Ends the drag from the controller's side. With cancelled set, the overlay returns to the display
// and placement it had at the start, provided that display is still listed; otherwise the dragged
// placement stays. Without a running drag it does nothing, so hide and setLocked can call it
// unconditionally.
void FloatingOverlayController::finishDrag(bool cancelled)
{
    if (!dragOrigin_)
        return;
    const FloatingOverlayPlacement origin = *dragOrigin_;
    dragOrigin_.reset();
    dragFrame_.reset();
    if (cancelled) {
        for (const LiveDisplay& candidate : displays_)
            if (candidate.id == origin.displayID) {
                setFrame(toQRect(origin.frame(toRect(frameOf(candidate)))), candidate, false);
                break;
            }
    }
    savePlacement();
    EditingGesture::end(cancelled);
    emit changed();
}

// The incoming frame is in global coordinates, while the placement is built from the fitted frame
// together with the display's ID and frame. The panel gets the same fitted frame rounded to whole
// pixels. With neither a target nor a connected display it returns without changing anything.
void FloatingOverlayController::setFrame(const QRectF& frame, const std::optional<LiveDisplay>& target, bool persist)
{
    const auto chosen = target ? target : display();
    if (!chosen)
        return;
    const FloatingOverlayRect screen = toRect(frameOf(*chosen));
    const FloatingOverlayRect fitted = FloatingOverlayPlacement::fitted(toRect(frame), screen);
    setPlacement(FloatingOverlayPlacement::of(fitted, chosen->id, screen));
    if (QWidget* panel = window_.data()) {
        // Switches the screen only when it differs, so moves within one display skip this step.
        if (chosen->screen && panel->screen() != chosen->screen)
            panel->setScreen(chosen->screen);
        panel->setGeometry(toQRect(fitted).toRect());
    }
    if (persist)
        savePlacement();
}

void FloatingOverlayController::savePlacement()
{
    // Recorded even without a store, so the placement of each display is still remembered for as
    // long as the controller lives.
    remembered_.record(placement_);
    const auto bytes = remembered_.encoded();
    if (!bytes || !preferences_)
        return;
    preferences_->setValue(QString::fromLatin1(FloatingOverlayPlacements::storageKey), QByteArray::fromStdString(*bytes));
    preferences_->sync();
}

void FloatingOverlayController::selectDisplay(const std::string& displayID)
{
    if (!available() || isLocked_ || !commitPlacement())
        return;
    const auto found = std::find_if(displays_.begin(), displays_.end(),
                                    [&](const LiveDisplay& d) { return d.id == displayID; });
    // Choosing the current display again ends here, which leaves its placement untouched.
    if (found == displays_.end() || placement_.displayID == displayID)
        return;
    savePlacement(); // keeps the old display's placement
    // Passes a default placement as the second argument, where refreshDisplays passes the current
    // one, so the position on the old display is not handed over to the new one.
    FloatingOverlayPlacement chosen = remembered_.placementFor(displayID, FloatingOverlayPlacement{});
    setFrame(toQRect(chosen.frame(toRect(frameOf(*found)))), *found, true);
}

void FloatingOverlayController::center()
{
    if (!available() || isLocked_ || !commitPlacement())
        return;
    const QRectF f = currentDisplayFrame();
    const double w = placement_.width;
    // The height is w × 9 / 16, so half of it is w × 9 / 32. On a 1920 × 1080 display at the
    // origin, a 640 wide overlay lands at x = 960 - 320 = 640 and y = 540 - 180 = 360.
    setFrame(QRectF(f.center().x() - w / 2, f.center().y() - w * 9.0 / 32.0, w, w * 9.0 / 16.0), std::nullopt, true);
}

void FloatingOverlayController::fitDisplay()
{
    if (!available() || isLocked_ || !commitPlacement())
        return;
    const QRectF f = currentDisplayFrame();
    // Takes the widest 16:9 frame that fits. On a 1920 × 1200 display the height would allow 2133
    // but the width limits it to 1920, which gives 1080 in height and a margin of 60 above and
    // below.
    const double w = std::min(f.height() * 16.0 / 9.0, f.width());
    setFrame(QRectF(f.center().x() - w / 2, f.center().y() - w * 9.0 / 32.0, w, w * 9.0 / 16.0), std::nullopt, true);
}

void FloatingOverlayController::nudge(int key, bool coarse)
{
    if (!available() || !isVisible_ || isLocked_ || dragOrigin_)
        return;
    if (!commitPlacement())
        return;
    const double step = coarse ? 10 : 1;
    FloatingOverlayPlacement moved = placement_;
    // The y axis grows downwards, so Down adds and Up subtracts.
    switch (key) {
    case Qt::Key_Left: moved.x -= step; break;
    case Qt::Key_Right: moved.x += step; break;
    case Qt::Key_Down: moved.y += step; break;
    case Qt::Key_Up: moved.y -= step; break;
    default: break;
    }
    setFrame(toQRect(moved.frame(toRect(currentDisplayFrame()))), std::nullopt, true);
}

void FloatingOverlayController::showControls()
{
    // Asks for the commit alone instead of calling commitPlacement, so standing field errors do
    // not stop an open editor from being raised.
    if (!available() || !DocumentEditing::requestCommit() || !app_)
        return;
    if (QWidget* editor = controlsWindow_.data()) {
        editor->raise();
        editor->activateWindow();
        return;
    }
    auto* editor = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    editor->setObjectName(QStringLiteral("overlay.controls"));
    editor->setWindowTitle(QStringLiteral("Floating Overlay"));
    // Closing must not delete the window; controlsClosed clears the pointer first and then
    // schedules the deletion.
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FloatingOverlayControls(*this, *app_, editor));
    editor->setFixedSize(controlsWidth, 400);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        editor->move(screen->availableGeometry().center() - QPoint(controlsWidth / 2, 200));
    editor->installEventFilter(this);
    controlsWindow_ = editor;
    // Needs controlsWindow_ to be set. A notice that already stands makes the window 454 high
    // instead of 400.
    updateControlsSize();
    qApp->installEventFilter(this); // the editor's keys: nudges and Escape
    editor->show();
    editor->raise();
    editor->activateWindow();
    emit changed();
}

// The two additions are independent: with a notice and a field error together the height is 54 +
// 444 = 498.
int FloatingOverlayController::controlsHeight() const
{
    return (notice_ ? 54 : 0) + (placementErrors_.empty() ? 400 : 444);
}

void FloatingOverlayController::closeAll()
{
    hide();
    if (controlsWindow_) {
        placementErrors_.clear(); // nothing may keep the editor open now
        controlsWindow_->close();
        // Normally the close event has already led to controlsClosed through the event filter, and
        // the pointer is null by now. If a field still refused its commit, the filter blocked the
        // close, and the editor is torn down here regardless.
        if (controlsWindow_)
            controlsClosed();
    }
    notice_.reset();
    updateControlsSize();
    emit changed();
}

void FloatingOverlayController::discardFieldEntries()
{
    placementErrors_.clear();
    // The controls compare this value with the one their fields were built under. A new one makes
    // them rebuild the fields, which drops the text typed so far.
    draftGeneration_ = Uuid::random();
    updateControlsSize();
    emit changed();
}

void FloatingOverlayController::updateControlsSize()
{
    QWidget* editor = controlsWindow_.data();
    if (!editor || editor->height() == controlsHeight())
        return;
    // The window grows and shrinks downwards: its top edge stays where it is.
    editor->setFixedSize(controlsWidth, controlsHeight());
}

// Cleans up after the editor: ends its key handling, drops its field errors and lets the window
// go. The notice is kept, so it can still be shown elsewhere.
void FloatingOverlayController::controlsClosed()
{
    if (isVisible_)
        setLocked(true); // closing the editor always leaves a visible overlay locked
    if (qApp)
        qApp->removeEventFilter(this);
    placementErrors_.clear();
    if (QWidget* editor = controlsWindow_.data()) {
        // Cleared at once, but the window is deleted later, because this can run inside the filter
        // for the window's own close event, which Qt is still delivering.
        controlsWindow_.clear();
        editor->removeEventFilter(this);
        editor->deleteLater();
    }
    emit changed();
}

bool FloatingOverlayController::controlOwnsKeys(const QWidget* focused)
{
    // Walks up the parents, because the focus may sit on an inner child of the control that owns
    // the keys.
    for (const QWidget* widget = focused; widget; widget = widget->parentWidget())
        if (DocumentEditing::accessibilityControlOwnsFocus(widget))
            return true;
    return false;
}

// The cases are tried in order: a running drag swallows the key, Escape then discards field
// errors, and a plain arrow nudges. Returning false lets the key go on to the focused widget.
// Nothing is taken while another window is active or a modal dialog is open.
bool FloatingOverlayController::handleControlsKey(const QKeyEvent& key)
{
    QWidget* editor = controlsWindow_.data();
    if (!editor || QApplication::activeWindow() != editor || QApplication::activeModalWidget())
        return false;
    if (dragOrigin_) {
        if (key.key() == Qt::Key_Escape)
            finishDrag(true);
        return true; // every key waits for the drag
    }
    const bool ownedByControl = controlOwnsKeys(editor->focusWidget());
    if (key.key() == Qt::Key_Escape && !placementErrors_.empty() && !ownedByControl) {
        discardFieldEntries();
        return true;
    }
    const bool arrow = key.key() == Qt::Key_Left || key.key() == Qt::Key_Right || key.key() == Qt::Key_Up ||
                       key.key() == Qt::Key_Down;
    // Shift is left out of the mask because it selects the ten-pixel step; Ctrl, Alt or Meta
    // leaves the arrow to others.
    const auto modifiers = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (arrow && modifiers == Qt::NoModifier && !isLocked_ && !ownedByControl) {
        nudge(key.key(), key.modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    return false;
}

// Installed on the editor and on the application while the editor is open. The application-wide
// filter is what sees keys sent to the editor's child widgets; events for objects outside the
// editor window are passed on.
bool FloatingOverlayController::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* editor = controlsWindow_.data();
    if (editor && watched == editor && event->type() == QEvent::Close) {
        if (!commitPlacement()) {
            event->ignore(); // an invalid entry or a field message stands
            return true;
        }
        // Removes this filter and clears controlsWindow_, after which false lets the close itself
        // go ahead.
        controlsClosed();
        return false;
    }
    if (!editor || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != editor)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape belongs to the key handling below, not to the Close button, while a drag runs or
        // a field error stands with no control owning the keys.
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape && QApplication::activeWindow() == editor &&
            (dragOrigin_ || (!placementErrors_.empty() && !controlOwnsKeys(editor->focusWidget())))) {
            // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
            // firing the shortcut, and handleControlsKey then receives it.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress)
        return handleControlsKey(static_cast<const QKeyEvent&>(*event));
    return QObject::eventFilter(watched, event);
}
