// The keys of the click list and of click authoring, and revealing the click editor.

#include "Click/ClickKeys.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <array>

namespace {

// Masking to these four lets clickListKey compare the whole set with ==. Without it a keypad key,
// which carries Qt::KeypadModifier, would never count as unmodified.
constexpr Qt::KeyboardModifiers consideredFlags =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Main-row and keypad digit codes, indexed by the digit.
constexpr std::array<int, 10> mainRowDigit{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
constexpr std::array<int, 10> keypadDigit{82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
// X11 hardware codes of the main-row digits 1 ... 9 and 0.
constexpr int x11FirstDigitScanCode = 10;

} // namespace

// Translates Qt keys into the code numbers the shortcuts use: digits first, then the named keys,
// then shifted digits by hardware code. A key that matches none keeps the keyCode that
// ClickKeyPress starts with.
AppState::ClickKeyPress clickKeyPress(const QKeyEvent& event)
{
    AppState::ClickKeyPress press;
    press.modifiers = event.modifiers() & consideredFlags;
    press.isRepeat = event.isAutoRepeat();
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const auto digit = static_cast<std::size_t>(key - Qt::Key_0);
        // Reads the event's own modifiers, because the mask has already removed KeypadModifier
        // from press. Key_1 gives 83 on the keypad and 18 on the main row.
        press.keyCode = event.modifiers().testFlag(Qt::KeypadModifier) ? keypadDigit[digit] : mainRowDigit[digit];
        return press;
    }
    switch (key) {
    case Qt::Key_A: press.keyCode = ClickKeyCode::a; return press;
    case Qt::Key_Z: press.keyCode = ClickKeyCode::z; return press;
    case Qt::Key_O: press.keyCode = ClickKeyCode::o; return press;
    case Qt::Key_I: press.keyCode = ClickKeyCode::i; return press;
    case Qt::Key_Backspace: press.keyCode = ClickKeyCode::backspace; return press;
    case Qt::Key_Escape: press.keyCode = ClickKeyCode::escape; return press;
    case Qt::Key_Delete: press.keyCode = ClickKeyCode::forwardDelete; return press;
    case Qt::Key_Left: press.keyCode = ClickKeyCode::left; return press;
    case Qt::Key_Right: press.keyCode = ClickKeyCode::right; return press;
    case Qt::Key_Down: press.keyCode = ClickKeyCode::down; return press;
    case Qt::Key_Up: press.keyCode = ClickKeyCode::up; return press;
    default: break;
    }
    // Shift turns a main-row digit into a symbol whose Qt key depends on the layout.
    const auto scan = static_cast<int>(event.nativeScanCode()) - x11FirstDigitScanCode;
    // The row runs 1 to 9 and then 0, so the offset is one behind the digit: hardware code 10
    // gives scan 0 and digit 1, code 19 gives scan 9 and digit 0. The range check keeps other keys
    // from being taken for digits.
    if (press.modifiers.testFlag(Qt::ShiftModifier) && scan >= 0 && scan < 10)
        press.keyCode = mainRowDigit[static_cast<std::size_t>((scan + 1) % 10)];
    return press;
}

// Returns true when the key is used up, even if nothing was added, as on a repeat or a refused
// commit. False leaves it to the caller, and clickListKey then tries its own keys.
bool AppState::handleClickAuthoringShortcut(const ClickKeyPress& key)
{
    if (!midiParser() || isShowPlayback() || isPlaying() || isExporting())
        return false;
    if (key.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool shift = key.modifiers.testFlag(Qt::ShiftModifier);
    ClickEvent::Kind kind = ClickEvent::Kind::pulse;
    std::optional<ClickPulse> pulse;
    if (key.keyCode == ClickKeyCode::i || key.keyCode == ClickKeyCode::o) {
        if (shift)
            return false;
        kind = key.keyCode == ClickKeyCode::i ? ClickEvent::Kind::clickIn : ClickEvent::Kind::clickOut;
    } else {
        // A negative code would wrap in the cast to 16 bits, -1 becoming 65535, and be looked up
        // as a real key.
        if (key.keyCode < 0)
            return false;
        pulse = clickPulseShortcut(static_cast<std::uint16_t>(key.keyCode), shift);
        if (!pulse)
            return false;
    }
    // Holding the key down places one event.
    if (key.isRepeat)
        return true;
    // Pending edits are committed before the event is added. If that is refused, no event is
    // placed but the key still counts as handled.
    if (!DocumentEditing::requestCommit())
        return true;
    addClickEvent(kind, playheadPosition(), pulse);
    return true;
}

bool AppState::clickListKey(const ClickKeyPress& key)
{
    if (isPlaying() || isExporting())
        return false;
    // Authoring keys win over the list's own. Presses with Ctrl, Alt or Meta are turned down
    // there, so Ctrl+A and Ctrl+Z still reach the switch below.
    if (handleClickAuthoringShortcut(key))
        return true;
    const Qt::KeyboardModifiers flags = key.modifiers & consideredFlags;
    const bool none = flags == Qt::NoModifier;
    const bool shiftOnly = flags == Qt::ShiftModifier;
    const bool commandOnly = flags == Qt::ControlModifier;
    std::vector<Uuid> order;
    for (const auto& event : resolvedClickEvents())
        order.push_back(event.id);
    switch (key.keyCode) {
    case ClickKeyCode::a:
        if (!commandOnly)
            return false;
        modifyClickSelection([&](OrderedSelection<Uuid>& selection) { selection.selectAll(order); });
        return true;
    case ClickKeyCode::down:
    case ClickKeyCode::up:
        if (!none && !shiftOnly)
            return false;
        if (!DocumentEditing::requestCommit())
            return true;
        modifyClickSelection([&](OrderedSelection<Uuid>& selection) {
            selection.move(key.keyCode == ClickKeyCode::down ? 1 : -1, order, shiftOnly);
        });
        return true;
    case ClickKeyCode::backspace:
    case ClickKeyCode::forwardDelete: {
        if (!none)
            return false;
        const auto& selected = clickSelection().ids;
        removeClickEvents(IDSet(selected.begin(), selected.end()));
        return true;
    }
    case ClickKeyCode::escape:
        if (!none)
            return false;
        setClickSelection({});
        return true;
    case ClickKeyCode::z:
        if (commandOnly)
            undo();
        else if (flags == (Qt::ControlModifier | Qt::ShiftModifier))
            redo();
        else
            return false;
        return true;
    case ClickKeyCode::left:
    case ClickKeyCode::right: {
        if (!none && !shiftOnly)
            return false;
        const auto id = selectedClickEventID();
        const ParserRef parser = midiParser();
        // Without a selected event the key is left unhandled, whereas an event that is not found
        // or an empty grid below uses it up with no move.
        if (!id || !parser)
            return false;
        const auto resolved = resolvedClickEvents();
        const auto event =
            std::find_if(resolved.begin(), resolved.end(), [&](const ClickEvent& e) { return e.id == *id; });
        const auto grid = clickMoveGrid();
        if (event == resolved.end() || grid.empty())
            return true;
        const int step = (key.keyCode == ClickKeyCode::right ? 1 : -1) * (shiftOnly ? 4 : 1);
        const auto from = static_cast<std::ptrdiff_t>(nearestClickGridIndex(grid, ClickAutomation::time(*event, *parser)));
        // Signed arithmetic lets the target fall below zero before it is clamped: from index 2,
        // Shift+Left steps by -4 to -2 and lands on 0. The grid must not be empty here, or the
        // upper bound would be -1, below the lower one.
        const auto target = std::clamp<std::ptrdiff_t>(from + step, 0, static_cast<std::ptrdiff_t>(grid.size()) - 1);
        moveSelectedClicks(*id, grid[static_cast<std::size_t>(target)]);
        return true;
    }
    default:
        return false;
    }
}

void AppState::revealClickSettings()
{
    if (isPlaying() || isExporting())
        return;
    // A refused commit stops here, with focus and selection untouched.
    if (!DocumentEditing::requestCommit())
        return;
    if (QWidget* window = QApplication::activeWindow())
        if (QWidget* field = window->focusWidget())
            field->clearFocus();
    clearTimelineSelection();
    // A fresh random id sets this request apart from the one before, even when nothing else has
    // changed.
    setClickEventEditRequest(Uuid::random());
}
