#pragma once

#include "Controls/NumericScrubTarget.h"

#include <QPointF>
#include <QWidget>

#include <optional>

// Drag-to-scrub over a label or a unit: vertical drags change the target's number, 4 points per
// step, upwards increasing, Ctrl fine and Shift coarse; the whole drag is one edit gesture, so
// one undo step, and Escape cancels it. Transparent: it draws nothing of its own.
class NumericScrubSurface final : public QWidget {
    Q_OBJECT
public:
    explicit NumericScrubSurface(QWidget* parent = nullptr);
    ~NumericScrubSurface() override;

    static inline const QString helpText =
        QStringLiteral("Drag up or down to adjust. Ctrl: Fine. Shift: Coarse. Escape: Cancel.");

    // Hands over the target to scrub (none: inert). A target that is not enabled ends any drag as cancelled.
    void setTarget(std::optional<NumericScrubTarget> target);
    const std::optional<NumericScrubTarget>& target() const { return target_; }
    bool isDragging() const { return dragTarget_.has_value(); }

    // Ends a press or a drag; a drag under way reports to its target and ends its edit gesture.
    void finish(bool cancelled);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool usable() const { return target_ && target_->enabled; }
    void drag(const QMouseEvent& event);
    void apply(const QMouseEvent& event);

    std::optional<NumericScrubTarget> target_;
    std::optional<QPointF> origin_; // window position of the press that may start a drag
    double previousY_ = 0;
    double accumulated_ = 0;        // the unrounded value reached so far
    double originalValue_ = 0;
    std::optional<NumericScrubTarget> dragTarget_;
};
