/*
 * A heading label that shortens its text to the width it has, and the header row that sets it
 * beside a "Done" button. The full text is kept in identity_, so each resize elides afresh from it
 * and a wider label gets its text back.
 */
#include "Click/ContextualInspectorHeading.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"

#include <QAccessible>
#include <QHBoxLayout>

ContextualInspectorHeading::ContextualInspectorHeading(const QString& title, const std::optional<QString>& label,
                                                       QWidget* parent)
    : QLabel(parent)
{
    setObjectName("inspector.heading");
    setFont(DS::Typography::sectionTitle());
    ControlLabels::setTextColour(this, DS::textPrimary);
    setMinimumWidth(0);
    // With the Ignored policy the text's own width does not count in the layout, so a long title
    // is elided instead of widening the inspector.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setHeading(title, label);
}

QString ContextualInspectorHeading::identity(const QString& title, const std::optional<QString>& label)
{
    if (label) {
        const QString trimmed = label->trimmed();
        // A label of spaces alone counts as none, which avoids a heading that ends in a bare
        // colon.
        if (!trimmed.isEmpty())
            return title + ": " + trimmed;
    }
    return title;
}

void ContextualInspectorHeading::setHeading(const QString& title, const std::optional<QString>& label)
{
    identity_ = identity(title, label);
    setToolTip(identity_);
    setAccessibleName(identity_);
    elide();
}

void ContextualInspectorHeading::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ContextualInspectorHeading::elide()
{
    const int width = std::max(this->width(), 1);
    setText(fontMetrics().elidedText(identity_, Qt::ElideRight, width));
}

QHBoxLayout* ContextualInspectorHeading::headerRow(ContextualInspectorHeading* heading, QObject* context,
                                                   std::function<void()> done)
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 8, 0, 8);
    header->addWidget(heading, 1);
    auto* button = new WorkbenchButton("Done", false, true);
    button->setObjectName("inspector.done");
    // Tied to `context`, the connection ends when that object is destroyed; an empty `done` is
    // skipped because calling it would throw.
    QObject::connect(button, &QAbstractButton::clicked, context, [done = std::move(done)] {
        if (done)
            done();
    });
    header->addWidget(button);
    return header;
}
