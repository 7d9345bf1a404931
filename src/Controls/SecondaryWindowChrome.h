#pragma once

#include <QScrollArea>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QColor;
class QDialog;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class WorkbenchButton;

// The header of every sheet and secondary window: the window's title and an optional line naming
// what the window acts on, over a one-point rule.
class SecondaryWindowHeader final : public QWidget {
    Q_OBJECT
public:
    SecondaryWindowHeader(const QString& title, const std::optional<QString>& scope = std::nullopt, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* scopeLabel() const { return scope_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* scope_ = nullptr;
};

// The footer bar that holds a window's actions, 10 points apart; buttons added through it take
// the ordinary workbench look.
class SecondaryWindowFooter final : public QWidget {
    Q_OBJECT
public:
    explicit SecondaryWindowFooter(QWidget* parent = nullptr);

    QHBoxLayout* actionsLayout() const { return actions_; }
    WorkbenchButton* addButton(const QString& text, bool prominent = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* actions_;
};

// A diagnostic message of any length: as tall as it needs up to `maximumHeight`, beyond that the
// whole message scrolls within that height. Never cut; every line can be selected and copied.
class BoundedDiagnosticText final : public QScrollArea {
    Q_OBJECT
public:
    BoundedDiagnosticText(const QString& message, int maximumHeight, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return label_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QLabel* label_;
    int maximumHeight_;
};

// The application's icon and name, for the About window.
class AppBrandHeader final : public QWidget {
    Q_OBJECT
public:
    explicit AppBrandHeader(QWidget* parent = nullptr);
    QLabel* iconLabel() const { return icon_; }

private:
    QLabel* icon_;
};

// Fills the widget with the base surface of the workbench and draws its text in `text`.
void paintBaseSurface(QWidget* widget, const QColor& text);

// Makes a dialog a window-modal sheet in the workbench look (fixed width, base surface, body font)
// and returns its borderless column, which already starts with the sheet's header.
QVBoxLayout* setUpSecondarySheet(QDialog& sheet, const QString& objectName, const QString& title, int width,
                                 const std::optional<QString>& scope = std::nullopt);

// The keys of a sheet or secondary window, alike in every one: Return presses `confirm` (the sheet's
// default action) while it is shown, and only when it is enabled; without one, Return presses
// `dismiss` (the choice that changes nothing) unless a text field holds the keyboard. Each time the
// sheet is shown the keyboard starts on `confirm` when it can be pressed, else on `dismiss`, and
// moves on to `confirm` once that can be pressed if the user has not moved it meanwhile, so a first
// Space presses the same choice as Return. Calling it again replaces the buttons.
void setSheetButtons(QWidget& sheet, QAbstractButton* dismiss, QAbstractButton* confirm = nullptr);
