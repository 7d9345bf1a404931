#pragma once

#include <QLabel>

#include <functional>
#include <optional>

class QHBoxLayout;

// The heading of a contextual inspector: what is inspected, and its label after ": " when it has one.
class ContextualInspectorHeading final : public QLabel {
    Q_OBJECT
public:
    explicit ContextualInspectorHeading(const QString& title, const std::optional<QString>& label = std::nullopt,
                                        QWidget* parent = nullptr);

    void setHeading(const QString& title, const std::optional<QString>& label);
    // The header row of a contextual inspector: the heading, flexible space and a compact "Done"
    // button (object name "inspector.done") that runs `done`.
    static QHBoxLayout* headerRow(ContextualInspectorHeading* heading, QObject* context, std::function<void()> done);
    // The title, or "title: label" for a label that is not blank once trimmed.
    static QString identity(const QString& title, const std::optional<QString>& label);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString identity_;
};
