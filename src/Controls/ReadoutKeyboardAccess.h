#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// What one editable segment of a time readout offers assistive technologies: its label ("SMPTE
// frames", "Bar"), the text it shows as value, the help "Return to edit. Up or Down Arrow to adjust.
// Escape to leave.", and the press (typed entry), increment and decrement actions, which do
// nothing while the readout takes no edits (the transport plays or an export runs).
struct ReadoutKeyboardAccess {
    static const QString help;

    std::function<QString()> label;
    std::function<QString()> value;
    std::function<bool()> enabled;
    std::function<void()> edit;
    std::function<void(int)> adjust;

    // Name, value, help and description; empty for the other kinds.
    QString text(QAccessible::Text kind) const;
    static QStringList actionNames();
    // Runs an action while enabled; true when it ran.
    bool perform(const QString& action) const;
};

// One segment of a readout widget that draws several, as an incrementor element of its own.
class ReadoutSegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ReadoutSegmentAccessible(QWidget* readout, std::function<QRect()> rect, std::function<bool()> focused,
                             ReadoutKeyboardAccess access);

    bool isValid() const override { return !readout_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override { return access_.text(kind); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::SpinBox; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override { return ReadoutKeyboardAccess::actionNames(); }
    QString localizedActionDescription(const QString& name) const override { return name; }
    void doAction(const QString& name) override { access_.perform(name); }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> readout_;
    std::function<QRect()> rect_;
    std::function<bool()> focused_;
    ReadoutKeyboardAccess access_;
};
