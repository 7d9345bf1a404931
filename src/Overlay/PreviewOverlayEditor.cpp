/*
 * Lets the user select, drag and nudge overlay texts on the preview, and draws the outlines and
 * guides for it. A press only remembers the element under it: moving far enough starts a drag,
 * which writes the style to AppState at each move until it is committed or cancelled, while a
 * release without a drag picks the element. initial_ and dragging_ are set and cleared together
 * and mark a running drag, during which the EditingGesture is held. Layers are read from AppState
 * whenever needed; a drag keeps only its starting style, frame and scale.
 */
#include "Overlay/PreviewOverlayEditor.h"

#include "Controls/DS.h"
#include "Controls/ListKeyboardFocus.h"
#include "Overlay/OverlayPlacement.h"
#include "Overlay/OverlaySceneState.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"
#include "State/EditingGesture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// In widget units. A movement of (2, 2) has length 2.83 and is still a click; (3, 0) starts a
// drag.
constexpr double dragThreshold = 3;

QString nameOf(AppearanceElement element)
{
    return QString::fromUtf8(std::string(toString(element)).c_str());
}

} // namespace

PreviewOverlayEditor::PreviewOverlayEditor(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), keyboard_(new ListFocusHandle(this))
{
    // Hovering needs move events while no button is down, which Qt sends only with tracking on.
    setMouseTracking(true);
    keyboard_->install(this, [this](QKeyEvent& event) { return key(event); });
    setAccessibleName(QStringLiteral("Overlay Placement"));
    connect(&state_, &AppState::objectWillChange, this, qOverload<>(&QWidget::update));
    connect(&state_, &AppState::isPlayingChanged, this, &PreviewOverlayEditor::interactionChanged);
    connect(&state_, &AppState::isExportingChanged, this, &PreviewOverlayEditor::interactionChanged);
    // The signals report changes only, so the state at construction is applied here.
    interactionChanged();
}

// The gesture's cancel callback captures this widget, so a running drag must end before the widget
// goes.
PreviewOverlayEditor::~PreviewOverlayEditor()
{
    cancelDrag();
}

void PreviewOverlayEditor::setSelected(AppearanceElement element)
{
    if (element == selected_)
        return;
    selected_ = element;
    update();
    emit selectedChanged(element);
}

// Governs the keyboard and the selection outline; the mouse works without it.
void PreviewOverlayEditor::setEditing(bool editing)
{
    editing_ = editing;
    update();
}

bool PreviewOverlayEditor::canInteract() const
{
    return !state_.isPlaying() && !state_.isExporting();
}

// Lists the texts from bottom to top, which elementAt() relies on. The filter matches the test in
// draw(), so a text that is not drawn cannot be hit, outlined or snapped to.
std::vector<std::pair<AppearanceElement, OverlayTextLayer>> PreviewOverlayEditor::layers() const
{
    using E = AppearanceElement;
    std::vector<std::pair<AppearanceElement, OverlayTextLayer>> result;
    auto keep = [&result](AppearanceElement element, OverlayTextLayer layer) {
        if (layer.style.enabled && !layer.text().isEmpty())
            result.emplace_back(element, std::move(layer));
    };
    if (state_.showCueLayers()) {
        auto cue = state_.cueTextLayers();
        keep(E::counter, std::move(cue[0]));
        keep(E::cueName, std::move(cue[1]));
    }
    if (const auto snapshot = state_.showOverlaySnapshot()) {
        const E order[] = {E::timecode, E::nextCue, E::countdown};
        auto shown = snapshot->textLayers(OverlaySceneState::showTime(state_));
        // The element is chosen by index before keep() filters, so a disabled timecode does not
        // make the next cue pass for it.
        for (std::size_t i = 0; i < shown.size() && i < 3; ++i)
            keep(order[i], std::move(shown[i]));
    }
    return result;
}

// Converts from the reference canvas to widget units: at scale 0.5 a frame at x 798 shows at 399.
QRectF PreviewOverlayEditor::viewRect(const OverlayTextLayer& layer) const
{
    const QRectF frame = OverlayTextRenderer::frame(layer);
    const double s = scale();
    return QRectF(frame.x() * s, frame.y() * s, frame.width() * s, frame.height() * s);
}

std::optional<AppearanceElement> PreviewOverlayEditor::elementAt(const QPointF& point) const
{
    std::optional<AppearanceElement> hit;
    for (const auto& [element, layer] : layers())
        if (viewRect(layer).contains(point))
            hit = element; // the later one lies on top
    return hit;
}

void PreviewOverlayEditor::interactionChanged()
{
    if (!canInteract()) {
        cancelDrag();
        hovered_.reset();
        // Without this, releasing the button after playback has started and stopped again would
        // still pick the element.
        pressed_.reset();
        unsetCursor();
    }
    setEnabled(canInteract());
    update();
}

void PreviewOverlayEditor::claimFocus()
{
    keyboard_->claim();
}

// shift_ dates from the last mouse event; asking the keyboard as well catches a Shift pressed
// since then.
bool PreviewOverlayEditor::shiftHeld() const
{
    return shift_ || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void PreviewOverlayEditor::pick(AppearanceElement element)
{
    if (!canInteract())
        return;
    // Comes before any change here, so a refusal leaves selection and focus as they were.
    if (!DocumentEditing::requestCommit())
        return;
    setSelected(element);
    if (select_)
        select_();
    claimFocus();
}

// Returns false, with selection and style untouched, when the commit or the gesture is refused.
// The commit comes before initial_ is read, so what it changes belongs to the starting style and a
// cancelled drag does not take it back.
bool PreviewOverlayEditor::beginDrag(AppearanceElement element)
{
    if (!DocumentEditing::requestCommit())
        return false;
    if (!EditingGesture::begin([this] { cancelDrag(); }))
        return false;
    // Any text being edited in this window ends.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == window())
        focused->clearFocus();
    setSelected(element);
    initial_ = state_.appearanceStyle(element);
    dragging_ = element;
    // The frame at the start stays fixed, as updateDrag() measures the whole movement from it.
    for (const auto& [candidate, layer] : layers())
        if (candidate == element)
            initialFrame_ = OverlayTextRenderer::frame(layer);
    dragScale_ = scale();
    claimFocus();
    return true;
}

// `translation` is the whole way from the press point in widget units, not the step since the last
// move. Each call shifts the initial style, so moves to 10 and then 15 end at 15, not 25, and
// snapping leaves no drift behind.
void PreviewOverlayEditor::updateDrag(const ShowOverlayStyle& initial, AppearanceElement element,
                                      const QSizeF& translation, double dragScale)
{
    std::vector<QRectF> others;
    for (const auto& [candidate, layer] : layers())
        if (candidate != element)
            others.push_back(OverlayTextRenderer::frame(layer));
    guides_ = OverlayGuides::resolve(initialFrame_, translation, dragScale, others, shiftHeld());
    state_.applyAppearanceStyle(
        OverlayPlacement::shift(initial, guides_.translation.width(), guides_.translation.height(), dragScale), element);
    setCursor(Qt::ClosedHandCursor);
    update();
}

void PreviewOverlayEditor::commitDrag()
{
    if (!initial_ || !dragging_)
        return;
    // Copies are taken because the optionals are cleared before the undo step and the end of the
    // gesture.
    const AppearanceElement element = *dragging_;
    const ShowOverlayStyle initial = *initial_;
    const ShowOverlayStyle final = state_.appearanceStyle(element);
    initial_.reset();
    dragging_.reset();
    guides_ = {};
    // A text dragged back to where it began leaves no undo step.
    if (!(final == initial)) {
        // The undo steps can outlive this widget, so they capture the state and copies of the
        // styles, not `this`.
        AppState* state = &state_;
        state_.pushGeneralUndo("Move " + std::string(toString(element)),
                               [state, element, initial] { state->applyAppearanceStyle(initial, element); },
                               [state, element, final] { state->applyAppearanceStyle(final, element); });
    }
    EditingGesture::end(false);
    setCursor(Qt::ArrowCursor);
    if (select_)
        select_();
    claimFocus();
    update();
}

// Puts the starting style back without an undo step. It does nothing when no drag is running, so
// the destructor, resizing and interactionChanged() call it unconditionally.
void PreviewOverlayEditor::cancelDrag()
{
    if (!initial_ || !dragging_)
        return;
    state_.applyAppearanceStyle(*initial_, *dragging_);
    initial_.reset();
    dragging_.reset();
    // The button may still be down: until the release or the next press, this keeps further moves
    // from starting a new drag and the release from picking.
    cancelled_ = true;
    guides_ = {};
    EditingGesture::end(true);
    setCursor(Qt::ArrowCursor);
    update();
}

void PreviewOverlayEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !canInteract())
        return;
    pressed_ = elementAt(event->position());
    pressPoint_ = event->position();
    shift_ = event->modifiers().testFlag(Qt::ShiftModifier);
    cancelled_ = false;
}

void PreviewOverlayEditor::mouseMoveEvent(QMouseEvent* event)
{
    shift_ = event->modifiers().testFlag(Qt::ShiftModifier);
    // A press on empty space leaves pressed_ unset, so moving with the button down then only
    // updates the hover.
    if (!(event->buttons() & Qt::LeftButton) || !pressed_) {
        const auto over = canInteract() ? elementAt(event->position()) : std::nullopt;
        if (over != hovered_) {
            hovered_ = over;
            setCursor(over ? Qt::OpenHandCursor : Qt::ArrowCursor);
            update();
        }
        return;
    }
    if (!canInteract() || cancelled_)
        return;
    const QPointF delta = event->position() - pressPoint_;
    if (!initial_) {
        if (std::hypot(delta.x(), delta.y()) < dragThreshold)
            return;
        // After a refusal pressed_ stays set, so the next move tries again.
        if (!beginDrag(*pressed_))
            return;
    }
    if (initial_ && dragging_ == pressed_ && dragScale_ > 0)
        updateDrag(*initial_, *dragging_, QSizeF(delta.x(), delta.y()), dragScale_);
}

void PreviewOverlayEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Cleared on every left release, with the old value kept to tell the end of a drag from a
    // click.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (initial_ && dragging_ && dragging_ == pressed) {
        const QPointF delta = event->position() - pressPoint_;
        // The release may lie beyond the last move event, so its position is applied before the
        // commit.
        updateDrag(*initial_, *dragging_, QSizeF(delta.x(), delta.y()), dragScale_);
        commitDrag();
    } else if (pressed && !cancelled_) {
        pick(*pressed);
    }
    cancelled_ = false;
}

void PreviewOverlayEditor::leaveEvent(QEvent*)
{
    if (hovered_) {
        hovered_.reset();
        update();
    }
    unsetCursor();
}

void PreviewOverlayEditor::resizeEvent(QResizeEvent*)
{
    // The scale and pointer distances taken at the start no longer fit the new size.
    cancelDrag();
}

bool PreviewOverlayEditor::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The tip belongs to the text under the pointer, not to the whole widget, so over empty
        // space it is hidden.
        if (const auto element = elementAt(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Edit ") + nameOf(*element) + QStringLiteral(" \u00b7 Drag to Position"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Returns true for a key it has used up. Keys act only while editing and while the selected text
// is shown, so a hidden text cannot be nudged unseen.
bool PreviewOverlayEditor::key(QKeyEvent& event)
{
    const auto texts = layers();
    const bool selectedShown =
        std::any_of(texts.begin(), texts.end(), [this](const auto& entry) { return entry.first == selected_; });
    if (!canInteract() || !editing_ || !selectedShown)
        return false;
    // Every key is used up during a gesture, so a nudge or an undo cannot change the style in the
    // middle of a drag.
    if (EditingGesture::active()) {
        EditingGesture::handleKeyDown(event); // Escape cancels the drag
        return true;
    }
    // Drops other flags such as KeypadModifier, which would make arrow keys that carry it fail the
    // comparisons below.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int pressed = event.key();
    if (pressed == Qt::Key_Left || pressed == Qt::Key_Right || pressed == Qt::Key_Up || pressed == Qt::Key_Down) {
        if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)
            return false;
        const double step = modifiers == Qt::ShiftModifier ? 10 : 1;
        const double x = pressed == Qt::Key_Left ? -step : pressed == Qt::Key_Right ? step : 0;
        // Down is positive here, whereas a positive offsetY in the style moves the text up.
        const double y = pressed == Qt::Key_Up ? -step : pressed == Qt::Key_Down ? step : 0;
        state_.nudgeOverlay(selected_, x, y);
        return true;
    }
    if (pressed == Qt::Key_Z && modifiers == Qt::ControlModifier) {
        state_.undo();
        return true;
    }
    if (pressed == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        state_.redo();
        return true;
    }
    if (pressed == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        // Takes the focus from another widget of this window, but leaves it alone when this
        // editor's own keyboard view has it.
        if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == window() &&
                                                            focused != keyboard_->view())
            focused->clearFocus();
        return true;
    }
    return false;
}

void PreviewOverlayEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool interactive = canInteract();
    if (interactive) {
        for (const auto& [element, layer] : layers()) {
            QColor border = Qt::transparent;
            // Selection and drag take precedence over hover, so a hovered selected text keeps the
            // accent colour.
            if ((editing_ && selected_ == element) || dragging_ == element)
                border = DS::accentIndicator;
            else if (hovered_ == element)
                border = QColor::fromRgbF(1, 1, 1, 0.6f);
            if (border.alpha() == 0)
                continue;
            painter.setPen(QPen(border, 1));
            painter.setBrush(Qt::NoBrush);
            // Half a unit inwards puts the 1-wide line fully inside the frame: an edge at 10 is
            // drawn from 10 to 11.
            painter.drawRect(viewRect(layer).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
    if (dragging_) {
        QColor guide = DS::accentIndicator;
        guide.setAlphaF(0.8f);
        QPen pen(guide, 1);
        pen.setDashPattern({3, 3});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        const double s = scale();
        // Guides are in reference units, so they are scaled like the frames; each axis has at most
        // one, drawn across the whole widget.
        if (guides_.x)
            painter.drawLine(QPointF(*guides_.x * s, 0), QPointF(*guides_.x * s, height()));
        if (guides_.y)
            painter.drawLine(QPointF(0, *guides_.y * s), QPointF(width(), *guides_.y * s));
    }
}
