/*
 * Stacks two arrow buttons and forwards a click on either as +1 or -1, with the modifier keys, to
 * one replaceable callback; it holds no number itself.
 */
#include "Controls/InspectorStepper.h"

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>

InspectorStepper::InspectorStepper(const QString& label, QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    setAccessibleName(label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto make = [this, layout, &label](QToolButton* button, Qt::ArrowType arrow, int delta, const char* verb) {
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setFixedSize(16, 13);
        // Clicking an arrow leaves keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(label + QStringLiteral(" ") + QString::fromLatin1(verb));
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, delta] {
            // The callback is looked up at click time, so it can be assigned after construction;
            // until then clicks do nothing.
            if (step)
                step(delta, QApplication::keyboardModifiers());
        });
    };
    make(up_, Qt::UpArrow, 1, "Increment");
    make(down_, Qt::DownArrow, -1, "Decrement");
}
