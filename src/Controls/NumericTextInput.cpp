/*
 * A line edit that leaves the meaning of its text to callbacks set by its owner. Return, Tab, loss
 * of focus and document commits ask the owner whether the entry stands, and a refusal keeps the
 * box editing. Two flags keep the focus-out from asking again: cancelledEditing_, set by Escape
 * until focus next comes in, and endingEditing_, set while the box hands the keyboard on.
 */
#include "Controls/NumericTextInput.h"

#include "Controls/AccessibilityPreferences.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"
#include "Controls/InspectorInputSurface.h"
#include "Controls/KeyboardHandOver.h"
#include "Platform/MainQueue.h"
#include "State/DocumentEditing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

NumericTextInput::NumericTextInput(const QString& label, Options options, QWidget* parent)
    : QLineEdit(parent), label_(label), options_(options)
{
    InspectorInputSurface::prepare(*this);
    // The default UI faces draw every digit at one width, so numeric and tabular need no other font.
    setFont(DS::systemFont(static_cast<int>(options.fontSize), options.fontWeight));
    if (options.centered)
        setAlignment(Qt::AlignCenter);
    else
        setAlignment((options.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    setAccessibleName(label);
    setObjectName("number." + label);
    if (options.numeric || options.tabular)
        markAsNumber(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // textEdited comes only from the user's changes, so the setText in setDraft does not call the
    // owner back.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (edited)
            edited();
    });
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            qOverload<>(&QWidget::update));
    // While editing, a document action first commits the entry; a refused entry refuses the action.
    DocumentEditing::onDocumentCommit(this, [self = QPointer<NumericTextInput>(this)] {
        // A box that is not editing, or whose entry Escape discarded, has nothing to commit and
        // lets the action go on.
        if (!self || !self->hasFocus() || self->cancelledEditing_)
            return true;
        return self->runCommit();
    });
}

namespace {
constexpr char numberProperty[] = "velmora.holdsNumber";
}

void NumericTextInput::markAsNumber(QLineEdit* entry)
{
    entry->setProperty(numberProperty, true);
}

bool NumericTextInput::holdsNumber(const QWidget* widget)
{
    // A widget never marked has no such property; the invalid value reads as false.
    return widget && widget->property(numberProperty).toBool();
}

void NumericTextInput::detachOwner()
{
    // With commit gone runCommit returns true, so a box without its owner cannot refuse a document
    // action or hold on to the focus.
    edited = nullptr;
    commit = nullptr;
    submit = nullptr;
    cancel = nullptr;
    step = nullptr;
    focus = nullptr;
}

void NumericTextInput::setDraft(const QString& text)
{
    // An owner handing back the text just typed must not move the cursor to the end.
    if (this->text() == text)
        return;
    setText(text);
    setCursorPosition(static_cast<int>(text.size()));
}

void NumericTextInput::setMixed(bool mixed)
{
    mixed_ = mixed;
    refreshPlaceholder();
}

void NumericTextInput::setPlaceholder(const std::optional<QString>& placeholder)
{
    placeholder_ = placeholder;
    refreshPlaceholder();
}

void NumericTextInput::refreshPlaceholder()
{
    // Mixed hides the owner's placeholder without losing it; it returns once mixed is cleared.
    setPlaceholderText(mixed_ ? QStringLiteral("Mixed") : placeholder_.value_or(QString()));
}

void NumericTextInput::setFocusRequest(const std::optional<Uuid>& request)
{
    // An empty request does not clear the last one, so the same id after it still does nothing.
    if (!request || request == lastFocusRequest_)
        return;
    lastFocusRequest_ = request;
    MainQueue::async([self = QPointer<NumericTextInput>(this)] {
        if (!self)
            return;
        self->setFocus(Qt::OtherFocusReason);
        if (self->hasFocus())
            self->selectAll();
    });
}

void NumericTextInput::setSurface(bool invalid, bool quiet)
{
    if (invalid_ == invalid && quiet_ == quiet)
        return;
    invalid_ = invalid;
    quiet_ = quiet;
    update();
}

bool NumericTextInput::event(QEvent* event)
{
    // Tab is taken before the widget's own focus chain sees it: the entry must commit first.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // A refused entry swallows the Tab, and the focus stays here.
            if (runCommit()) {
                const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                focusNextPrevChild(!backwards);
            }
            return true;
        }
    }
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave ||
        event->type() == CompactWorkspaceInspector::changeEventType())
        update();
    return QLineEdit::event(event);
}

void NumericTextInput::keyPressEvent(QKeyEvent* event)
{
    const auto modifiers = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Shift and Alt go to the owner with the step; Ctrl or Meta leaves the key to QLineEdit.
        if (options_.numeric && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
            if (step)
                step(event->key() == Qt::Key_Up ? 1 : -1, modifiers);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const bool accepted = submit ? submit() : runCommit();
        if (accepted)
            endEditing();
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        // Set before the owner is called, so that a focus loss caused by cancel does not commit
        // the discarded entry.
        cancelledEditing_ = true;
        if (cancel)
            cancel();
        endEditing();
        event->accept();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void NumericTextInput::endEditing()
{
    // The keyboard goes to the successor the owner named, else to the workspace.
    endingEditing_ = true;
    // A focus-out raised during this call sees the flag and reports the end of editing without
    // asking for another commit.
    KeyboardHandOver::pass(this, nullptr);
    endingEditing_ = false;
}

void NumericTextInput::focusInEvent(QFocusEvent* event)
{
    cancelledEditing_ = false;
    QLineEdit::focusInEvent(event);
    if (focus)
        focus(true);
    update();
}

void NumericTextInput::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving by a click elsewhere asks the owner too; a refused entry keeps the focus. Switching
    // windows or opening a menu does not end editing, so it asks nothing.
    const auto reason = event->reason();
    const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    if (leaving && !endingEditing_ && !cancelledEditing_ && !runCommit()) {
        // Queued because Qt is still in the middle of moving the focus. The owner gets no
        // focus(false) on this path, but hears focus(true) again once the box has the keyboard
        // back.
        MainQueue::async([self = QPointer<NumericTextInput>(this)] {
            if (self)
                self->setFocus(Qt::OtherFocusReason);
        });
        update();
        return;
    }
    if (focus)
        focus(false);
    update();
}

void NumericTextInput::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before QLineEdit opens its own on the same widget; the
        // surface comes first so the text lies on top.
        QPainter painter(this);
        InspectorInputSurface::resolve(InspectorInputSurface::stateOf(*this, hasFocus(), invalid_, quiet_))
            .paint(painter, rect());
    }
    QLineEdit::paintEvent(event);
}
