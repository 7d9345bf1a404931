#pragma once

// Kept from moc, whose parser cannot read the standard headers it brings.
#ifndef Q_MOC_RUN
#include "Platform/Uuid.h"
#endif

#include <QLineEdit>

#include <functional>
#include <optional>

// The one editable text box of the inspectors and readouts. The owner keeps the typed text as a
// draft and decides everything: whether an entry may be committed (Return, Tab, leaving the box, a
// document commit request), what the arrows do, what Escape does. While the box edits, a document
// commit request first commits its entry and is refused when the owner refuses the entry.
class NumericTextInput final : public QLineEdit {
    Q_OBJECT
public:
    struct Options {
        bool numeric = false;  // right-aligned, digits of equal width, Up and Down step
        double fontSize = 13;
        QFont::Weight fontWeight = QFont::Normal;
        bool centered = false;
        bool tabular = false;  // digits of equal width without the other numeric behaviour
    };

    NumericTextInput(const QString& label, Options options, QWidget* parent = nullptr);

    // The owner's actions.
    std::function<void()> edited;                         // after every change of the typed text
    std::function<bool()> commit;                         // accept the entry; false keeps the box editing
    std::function<bool()> submit;                         // used for Return instead of commit when set
    std::function<void()> cancel;                         // Escape: discard the entry
    std::function<void(int, Qt::KeyboardModifiers)> step; // +1 up, −1 down, with the modifiers held
    std::function<void(bool)> focus;                      // editing began (true) or ended (false)

    // The owner's draft. An outside change replaces what is being typed, with the cursor at its end.
    void setDraft(const QString& text);
    void setMixed(bool mixed);
    void setPlaceholder(const std::optional<QString>& placeholder);
    // Each new value focuses the box once, on the next turn of the main loop, and selects its text.
    void setFocusRequest(const std::optional<Uuid>& request);
    // How the input surface is drawn; focus comes from the box itself.
    void setSurface(bool invalid, bool quiet);

    bool isEditing() const { return hasFocus(); }
    // Entries of numbers and timecodes hold no space, so Space keeps its meaning of the window.
    static void markAsNumber(QLineEdit* entry);
    static bool holdsNumber(const QWidget* widget);
    // Forgets every action of the owner (an owner going away calls it first).
    void detachOwner();
    const QString& label() const { return label_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool runCommit() { return commit ? commit() : true; }
    void endEditing();
    void refreshPlaceholder();

    QString label_;
    Options options_;
    bool mixed_ = false;
    std::optional<QString> placeholder_;
    std::optional<Uuid> lastFocusRequest_;
    bool cancelledEditing_ = false;
    bool invalid_ = false;
    bool quiet_ = false;
    bool endingEditing_ = false;
};
