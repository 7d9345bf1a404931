/*
 * Gives buttons a value that assistive technologies can read. set() registers an accessibility
 * factory on its first call, stores the value as a dynamic property of the button and announces
 * the change. The factory answers only for buttons that carry the property, with an interface that
 * reads name, value, state and actions from the button at each request.
 */
#include "Controls/AccessibleButtonValue.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QToolButton>
#include <QVariant>

namespace {

const char* const valueProperty = "velmoraAccessibleValue";

QToolButton* menuButton(QWidget* widget)
{
    auto* tool = qobject_cast<QToolButton*>(widget);
    return tool && tool->menu() ? tool : nullptr;
}

class ValuedButtonAccessible final : public QAccessibleWidget {
public:
    // The role is fixed here, while hasPopup is worked out at each state() call, so a tool
    // button's menu should be set before its interface is made.
    explicit ValuedButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, menuButton(button) ? QAccessible::ButtonMenu : QAccessible::Button)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return !button()->accessibleName().isEmpty() ? button()->accessibleName() : button()->text();
        case QAccessible::Value: return button()->property(valueProperty).toString();
        default: return QAccessibleWidget::text(kind);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        s.hasPopup = menuButton(button()) != nullptr;
        return s;
    }
    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return {};
        if (menuButton(button()))
            return {showMenuAction()};
        return button()->isCheckable() ? QStringList{pressAction(), toggleAction()} : QStringList{pressAction()};
    }
    void doAction(const QString& action) override
    {
        if (!button()->isEnabled())
            return;
        // Press and toggle both end in click(), so a checkable button flips and emits its usual
        // signals either way.
        if (QToolButton* tool = menuButton(button()); tool && action == showMenuAction())
            tool->showMenu();
        else if (action == pressAction() || action == toggleAction())
            button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts only a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && button->property(valueProperty).isValid())
        return new ValuedButtonAccessible(button);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

namespace AccessibleButtonValue {

void set(QAbstractButton* button, const QString& value)
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
    // An unset property also converts to an empty string; isValid() lets a first empty value
    // through to be stored.
    if (button->property(valueProperty).toString() == value && button->property(valueProperty).isValid())
        return;
    button->setProperty(valueProperty, value);
    // The property is written before the event, so an interface created or queried because of it
    // already finds the new value.
    QAccessibleValueChangeEvent change(button, value);
    QAccessible::updateAccessibility(&change);
}

} // namespace AccessibleButtonValue
