#pragma once

#include "Controls/WorkbenchStyle.h"

#include <QAbstractButton>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class AnimatedProgress;

// The painted buttons of the application. Each keeps its own hover flag, reads its enabled flag and
// the increased-contrast wish, and draws the look `WorkbenchStyle` resolves.
class WorkbenchStyledButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkbenchStyle::Interaction interaction() const;
    // The look for a state, and for the button's own state now.
    virtual WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const = 0;
    WorkbenchStyle::Look look() const { return lookFor(interaction()); }
    bool isHovered() const { return hovered_; }

protected:
    WorkbenchStyledButton(double cornerRadius, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void changeEvent(QEvent* event) override;

    // Draws the label; containers draw nothing here (their children are the label).
    virtual void paintLabel(QPainter& painter, const WorkbenchStyle::Look& look);
    // Hover changes animate (the workbench button) or apply at once.
    bool animatesHover_ = false;
    // Only the workbench button's hit area follows its rounded corners.
    bool roundedHitArea_ = false;
    // Containers take their opacity from an effect over the whole row instead.
    bool drawsOwnOpacity_ = true;
    double cornerRadius_;

private:
    void setHovered(bool hovered);

    bool hovered_ = false;
    AnimatedProgress* hoverProgress_; // 0 … 1, follows hovered_
};

// An ordinary push button: 13-point medium label, 12 points of side padding and 32 high (compact:
// 9 and 28), radius 6; the prominent variant is filled with the accent for the default action.
class WorkbenchButton final : public WorkbenchStyledButton {
    Q_OBJECT
public:
    explicit WorkbenchButton(const QString& text, bool prominent = false, bool compact = false, QWidget* parent = nullptr);

    void setProminent(bool prominent);
    void setCompact(bool compact);
    bool isProminent() const { return prominent_; }
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override;
    QSize sizeHint() const override;

private:
    bool prominent_;
    bool compact_;
};

// A small toolbar or inline button that can show a selected state: padding 8, at least 28 high, radius 4.
class WorkbenchInlineButton final : public WorkbenchStyledButton {
    Q_OBJECT
public:
    explicit WorkbenchInlineButton(const QString& text, bool selected = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override;
    QSize sizeHint() const override;

private:
    bool selected_;
};

// A button that holds the caller's own widgets as its label (list rows, section headers).
class WorkbenchContainerButton : public WorkbenchStyledButton {
    Q_OBJECT
public:
    // The row's content goes here.
    QHBoxLayout* contentLayout() const { return content_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    WorkbenchContainerButton(double cornerRadius, QWidget* parent);
    void changeEvent(QEvent* event) override;
    void paintLabel(QPainter& painter, const WorkbenchStyle::Look& look) override;
    // Gives the children the look's text colour and opacity.
    void applyLabelLook();

private:
    QHBoxLayout* content_;
    QGraphicsOpacityEffect* opacity_;
};

// A selectable row of a list drawn as a button: radius 5, the selected row's accent bar, opacity
// 0.55 when disabled. The content keeps its own padding and size.
class WorkbenchListRow final : public WorkbenchContainerButton {
    Q_OBJECT
public:
    explicit WorkbenchListRow(bool selected = false, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override;

private:
    bool selected_;
};

// The clickable header of a collapsible inspector section: radius 4, no border.
class InspectorHeaderButton final : public WorkbenchContainerButton {
    Q_OBJECT
public:
    explicit InspectorHeaderButton(QWidget* parent = nullptr);
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override;
};
