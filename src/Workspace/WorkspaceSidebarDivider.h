#pragma once

#include <QWidget>

#include <functional>
#include <optional>

// The strip at the navigator's trailing edge that changes its width: drag it, double-click it for
// the default width, or use Left and Right (Shift: larger steps) while it has the keyboard. It never
// keeps the width: it reads the preferred width and writes new ones through `changed`, always
// within the limits the available width allows.
class WorkspaceSidebarDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr int stripWidth = 8;

    explicit WorkspaceSidebarDivider(QWidget* parent = nullptr);

    std::function<void(double)> changed;

    void setPreferredWidth(double width) { preferredWidth_ = width; }
    double preferredWidth() const { return preferredWidth_; }
    // A different available width cancels a drag.
    void setAvailable(double available);
    // The width the navigator has now.
    double currentWidth() const;
    bool isDragging() const { return startX_.has_value(); }
    double available() const { return available_; }

    // Steps the width (arrow keys, accessibility increment and decrement); false while disabled or
    // when an editor refuses to commit.
    bool adjust(double delta);
    // A width set through accessibility: ignored unless enabled and finite; clamped.
    void setAccessibleWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab reaches keyPressEvent; a divider going away passes the keyboard on as every control does.
    bool focusNextPrevChild(bool next) override
    {
        return isVisible() && isEnabled() ? false : QWidget::focusNextPrevChild(next);
    }

private:
    double clamp(double width) const;
    void cancelDrag();
    void giveUpFocus();

    double preferredWidth_ = 220;
    double available_ = 756;
    std::optional<double> startX_;
    double startWidth_ = 0;
    double originalPreference_ = 220;
    bool hovered_ = false;
};
