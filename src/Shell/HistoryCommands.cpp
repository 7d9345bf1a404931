/*
 * Sends one undo or redo request either to the text editor being edited or to the document. Title,
 * enabled state and action each ask focusedEditor_ afresh, so nothing is cached and the answer
 * follows the focus. An editor, once found, takes the request outright, even when its own history
 * is empty. Without one, AppState supplies the title and does the step, and enabled() gates it.
 */
#include "Shell/HistoryCommands.h"

#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The control window of the floating overlay edits no document: history stays off while it is active.
constexpr const char* overlayControlsWindow = "overlay.controls";

// A number field is answered by its inner line edit. Text areas must also have undo switched on.
bool canUndoIn(QWidget* editor, bool redo)
{
    if (QLineEdit* line = HistoryCommands::lineEditOf(editor))
        return redo ? line->isRedoAvailable() : line->isUndoAvailable();
    if (auto* text = qobject_cast<QTextEdit*>(editor))
        return text->isUndoRedoEnabled() &&
               (redo ? text->document()->isRedoAvailable() : text->document()->isUndoAvailable());
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        return plain->isUndoRedoEnabled() &&
               (redo ? plain->document()->isRedoAvailable() : plain->document()->isUndoAvailable());
    return false;
}

void undoIn(QWidget* editor, bool redo)
{
    if (QLineEdit* line = HistoryCommands::lineEditOf(editor))
        redo ? line->redo() : line->undo();
    else if (auto* text = qobject_cast<QTextEdit*>(editor))
        redo ? text->redo() : text->undo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        redo ? plain->redo() : plain->undo();
}

} // namespace

// An empty std::function tests false, so omitting the argument selects the focus lookup.
HistoryCommands::HistoryCommands(AppState& state, std::function<QWidget*()> focusedEditor)
    : state_(state), focusedEditor_(focusedEditor ? std::move(focusedEditor) : &HistoryCommands::defaultFocusedEditor)
{
}

QWidget* HistoryCommands::defaultFocusedEditor()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    // A read-only field yields null here and below, so undo then reaches the document instead.
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return line->isReadOnly() ? nullptr : line;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))
        return spin->isReadOnly() ? nullptr : spin;
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return plain->isReadOnly() ? nullptr : plain;
    return nullptr;
}

QLineEdit* HistoryCommands::lineEditOf(QWidget* widget)
{
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line;
    // The result is null if the spin box has no line edit, which canUndoIn then reports as nothing
    // to undo.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->findChild<QLineEdit*>();
    return nullptr;
}

std::string HistoryCommands::title(bool redo) const
{
    // Qt's text fields keep an unnamed typing history.
    if (focusedEditor_())
        return redo ? "Redo" : "Undo";
    return redo ? state_.redoTitle() : state_.undoTitle();
}

bool HistoryCommands::enabled(bool redo) const
{
    if (QWidget* editor = focusedEditor_())
        return canUndoIn(editor, redo);
    if (QWidget* active = QApplication::activeWindow(); active && active->objectName() == overlayControlsWindow)
        return false;
    if (state_.isExporting())
        return false;
    return redo ? state_.canRedo() : state_.canUndo();
}

void HistoryCommands::perform(bool redo)
{
    if (QWidget* editor = focusedEditor_()) {
        if (canUndoIn(editor, redo))
            undoIn(editor, redo);
        // Return even when nothing was undone: a used-up typing history must not spill over into
        // document steps.
        return;
    }
    if (!enabled(redo))
        return;
    // This comes after the enabled check, so a disabled command commits nothing; a refused commit
    // leaves the history untouched.
    if (!DocumentEditing::requestCommit())
        return;
    redo ? state_.redo() : state_.undo();
}
