#pragma once

#include <functional>
#include <string>

class AppState;
class QLineEdit;
class QWidget;

// Undo and Redo of the Edit menu: while a text field is being edited they act on its own typing
// history; otherwise on the document's steps, named after the step ("Undo Move Punch").
class HistoryCommands {
public:
    // `focusedEditor` returns the text field or text area being edited, or null; the default looks
    // at the focus widget of the active window.
    explicit HistoryCommands(AppState& state, std::function<QWidget*()> focusedEditor = {});

    std::string title(bool redo) const;
    bool enabled(bool redo) const;
    void perform(bool redo);

    // The text field, text area or editable number field that has the keyboard focus, else null.
    static QWidget* defaultFocusedEditor();
    // The line edit a text field or an editable number field (through its own) edits with, else null.
    static QLineEdit* lineEditOf(QWidget* widget);

private:
    AppState& state_;
    std::function<QWidget*()> focusedEditor_;
};
