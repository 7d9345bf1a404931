#pragma once

#include "Controls/Binding.h"

#include <QWidget>

#include <optional>

class InspectorHeaderButton;
class QLabel;
class QVBoxLayout;

// A titled part of an inspector. With an open-state binding its header is a button that collapses
// and expands it (after asking open editors to commit; a refusal beeps and changes nothing); without
// one the title is plain text and the section is always open. The section stores no state: the
// binding's owner decides where the open state lives.
class InspectorSection final : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, std::optional<Binding<bool>> isExpanded = std::nullopt,
                     QWidget* parent = nullptr);

    // The section's content goes here; it shows while the section is open.
    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* contentWidget() const { return body_; }

    bool isOpen() const;
    bool isCollapsible() const { return isExpanded_.has_value(); }
    const QString& title() const { return title_; }
    InspectorHeaderButton* headerButton() const { return header_; }
    QWidget* headerRow() const;

    // The open state changed elsewhere: show or hide the content.
    void refresh();
    // Collapses or expands, as a click (`accessibility` false) or the accessibility action does.
    void toggle(bool accessibility);

    // "Expanded" or "Collapsed"; empty for a section that cannot collapse.
    QString accessibleValue() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyCompact();
    // The toggle; a pointer click also ends text editing in the window.
    void perform(bool pointer);

    QString title_;
    std::optional<Binding<bool>> isExpanded_;
    QVBoxLayout* column_;
    InspectorHeaderButton* header_ = nullptr;
    QLabel* plainTitle_ = nullptr;
    QWidget* chevron_ = nullptr;
    QWidget* body_;
    QVBoxLayout* content_;
    bool pointerClick_ = false;
};

// A section whose open state lives as long as the view: collapsible ones start as `initiallyExpanded`.
class InspectorGroup final : public QWidget {
    Q_OBJECT
public:
    InspectorGroup(const QString& title, bool collapsible, bool initiallyExpanded, QWidget* parent = nullptr);
    InspectorSection* section() const { return section_; }
    QVBoxLayout* contentLayout() const;

private:
    std::optional<bool> expanded_;
    InspectorSection* section_;
};

// A section whose open state is kept in the user's settings under `key`, so it survives relaunches.
class RememberedInspectorGroup final : public QWidget {
    Q_OBJECT
public:
    RememberedInspectorGroup(const QString& title, const QString& key, bool defaultValue, QWidget* parent = nullptr);
    InspectorSection* section() const { return section_; }
    QVBoxLayout* contentLayout() const;

private:
    InspectorSection* section_;
};
