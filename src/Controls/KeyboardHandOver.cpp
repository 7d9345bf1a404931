#include "Controls/KeyboardHandOver.h"

#include "Platform/MainQueue.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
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

// The successor a widget named, kept as a child so it goes with the widget.
class SuccessorLink final : public QObject {
public:
    explicit SuccessorLink(QWidget* widget) : QObject(widget) {}
    QPointer<QWidget> successor;
};

SuccessorLink* linkOf(const QWidget* widget)
{
    for (QObject* child : widget->children())
        if (auto* link = dynamic_cast<SuccessorLink*>(child))
            return link;
    return nullptr;
}

// The first successor named by the focus widget or one of its parents up to `from`, that lies
// outside what goes away.
QWidget* namedSuccessor(QWidget* from, QWidget* focus)
{
    for (QWidget* current = focus; current; current = current->parentWidget()) {
        if (const SuccessorLink* link = linkOf(current)) {
            QWidget* successor = link->successor.data();
            if (successor && successor != from && !from->isAncestorOf(successor))
                return successor;
        }
        if (current == from || current->isWindow())
            break;
    }
    return nullptr;
}

bool give(QWidget* target, QWidget* from)
{
    target->setFocus(Qt::OtherFocusReason);
    return !holdsKeyboard(from);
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
    if (QWidget* successor = namedSuccessor(from, focus); takesKeyboard(successor) && give(successor, from))
        return;
    QWidget* workspace = from->window()->focusProxy();
    if (workspace && workspace != from && !from->isAncestorOf(workspace) && takesKeyboard(workspace) &&
        give(workspace, from))
        return;
    focus->clearFocus();
}

void setSuccessor(QWidget* widget, QWidget* successor)
{
    SuccessorLink* link = linkOf(widget);
    if (!successor) {
        delete link;
        return;
    }
    if (!link)
        link = new SuccessorLink(widget);
    link->successor = successor;
}

void showPage(QStackedWidget* stack, QWidget* page)
{
    QWidget* current = stack->currentWidget();
    if (!current || current == page || !holdsKeyboard(current)) {
        stack->setCurrentWidget(page);
        return;
    }
    // A successor on the page coming in takes the keyboard once that page shows.
    const QPointer<QWidget> successor = namedSuccessor(current, current->window()->focusWidget());
    pass(current, nullptr);
    stack->setCurrentWidget(page);
    if (takesKeyboard(successor))
        successor->setFocus(Qt::OtherFocusReason);
}

Window::Window()
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now)
            restLater();
    });
    qApp->installEventFilter(this);
}

Window::~Window()
{
    // Controls that lose the keyboard while the window is torn down must not reach a half-destroyed window.
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* closing = static_cast<QWidget*>(watched);
        if (closing != this && closing->isWindow() && closing->parentWidget() && closing->parentWidget()->window() == this)
            takeBackLater();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::takeBackLater()
{
    // Some window managers give the keyboard to no window when a dialog closes.
    MainQueue::deliver(QPointer<Window>(this), [](Window& window) {
        QWidget* active = QApplication::activeWindow();
        if (!window.isVisible() || window.isMinimized() || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget() || (active && active->isVisible()))
            return;
        window.activateWindow();
    });
}

bool Window::focusNextPrevChild(bool next)
{
    // Qt moves the keyboard of a control being hidden or disabled on as if Tab had been pressed.
    QWidget* focus = focusWidget();
    if (focus && (!focus->isVisible() || !focus->isEnabled())) {
        QWidget* leaving = focus;
        for (QWidget* parent = leaving->parentWidget(); parent && parent != this && (!parent->isVisible() || !parent->isEnabled());
             parent = parent->parentWidget())
            leaving = parent;
        pass(leaving, nullptr);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

bool Window::event(QEvent* event)
{
    // Back from a sheet, an alert or another window with no control holding the keyboard: it
    // goes to the workspace (Qt would give it to the first Tab stop, a toolbar button).
    if (event->type() == QEvent::WindowActivate) {
        QWidget* focus = focusWidget();
        if (QWidget* workspace = focusProxy(); (!focus || !focus->isVisible()) && takesKeyboard(workspace))
            workspace->setFocus(Qt::ActiveWindowFocusReason);
        passToHolderLater();
    }
    return QMainWindow::event(event);
}

QWidget* Window::holder() const
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this || !modal->isVisible())
        return nullptr;
    if (modal->windowModality() == Qt::ApplicationModal)
        return modal;
    for (const QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget())
        if (owner->window() == this)
            return modal;
    return nullptr;
}

void Window::passToHolderLater()
{
    // Brought forward while a sheet or alert holds it (a second launch, a command from outside, a window
    // manager that focuses the owner): the keyboard would rest where no key acts, so it goes to the holder.
    MainQueue::deliver(QPointer<Window>(this), [](Window& window) {
        QWidget* modal = window.holder();
        if (!window.isActiveWindow() || !modal || QApplication::activePopupWidget())
            return;
        modal->raise();
        modal->activateWindow();
    });
}

void Window::restLater()
{
    MainQueue::deliver(QPointer<Window>(this), [](Window& window) {
        QWidget* focus = window.focusWidget();
        if (!window.isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget() ||
            (focus && focus->isVisible()))
            return;
        if (QWidget* workspace = window.focusProxy(); takesKeyboard(workspace))
            workspace->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace KeyboardHandOver
