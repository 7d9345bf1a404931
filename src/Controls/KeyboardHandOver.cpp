#include "Controls/KeyboardHandOver.h"

#include <QLineEdit>
#include <QWidget>

#include <vector>

namespace KeyboardHandOver {

namespace {

// One step down from a widget to one of its children.
struct Step {
    const char* type;
    QString name;
    QString accessibleName;
    int ordinal; // among the siblings alike in the three above

    bool describes(const QWidget* widget) const
    {
        return qstrcmp(widget->metaObject()->className(), type) == 0 && widget->objectName() == name &&
               widget->accessibleName() == accessibleName;
    }
};

std::vector<QWidget*> childWidgets(const QWidget* parent)
{
    std::vector<QWidget*> children;
    for (QObject* child : parent->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            children.push_back(widget);
    return children;
}

Step stepTo(const QWidget* child)
{
    Step step{child->metaObject()->className(), child->objectName(), child->accessibleName(), 0};
    for (const QWidget* sibling : childWidgets(child->parentWidget())) {
        if (sibling == child)
            break;
        if (step.describes(sibling))
            ++step.ordinal;
    }
    return step;
}

// The steps from `root` down to `widget`, a descendant of it.
std::vector<Step> pathTo(const QWidget* root, const QWidget* widget)
{
    std::vector<Step> path;
    for (const QWidget* current = widget; current && current != root; current = current->parentWidget())
        path.insert(path.begin(), stepTo(current));
    return path;
}

QWidget* follow(QWidget* root, const std::vector<Step>& path)
{
    QWidget* current = root;
    for (const Step& step : path) {
        QWidget* next = nullptr;
        int seen = 0;
        for (QWidget* child : childWidgets(current))
            if (step.describes(child) && seen++ == step.ordinal) {
                next = child;
                break;
            }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
}

bool takesKeyboard(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

bool holdsKeyboard(const QWidget* widget)
{
    if (!widget)
        return false;
    const QWidget* focus = widget->window()->focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

void pass(QWidget* from, QWidget* to)
{
    if (!holdsKeyboard(from))
        return;
    QWidget* focus = from->window()->focusWidget();
    if (to && from != to) {
        QWidget* counterpart = follow(to, pathTo(from, focus));
        if (takesKeyboard(counterpart)) {
            counterpart->setFocus(Qt::OtherFocusReason);
            if (counterpart->hasFocus() || from->window()->focusWidget() == counterpart) {
                if (auto* entry = qobject_cast<QLineEdit*>(counterpart))
                    entry->selectAll();
                return;
            }
        }
    }
    QWidget* workspace = from->window()->focusProxy();
    if (workspace && workspace != from && !from->isAncestorOf(workspace) && takesKeyboard(workspace)) {
        workspace->setFocus(Qt::OtherFocusReason);
        if (!holdsKeyboard(from))
            return;
    }
    focus->clearFocus();
}

} // namespace KeyboardHandOver
