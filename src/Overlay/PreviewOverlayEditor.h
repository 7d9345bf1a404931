#pragma once

#include "Overlay/OverlayGuides.h"
#include "Overlay/OverlayTextRenderer.h"

#ifndef Q_MOC_RUN
#include "Overlay/AppearanceElement.h"
#endif

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class AppState;
class ListFocusHandle;
class QKeyEvent;

// Lies over the overlay preview in the same 16:9 frame and places the overlay texts: a click picks
// a text, a drag moves it with snapping guides (one undo step "Move <name>"; Escape cancels), and
// the arrow keys nudge the selected text. Disabled while playing or exporting.
class PreviewOverlayEditor : public QWidget {
    Q_OBJECT
public:
    PreviewOverlayEditor(AppState& state, QWidget* parent = nullptr);
    ~PreviewOverlayEditor() override;

    AppearanceElement selected() const { return selected_; }
    void setSelected(AppearanceElement element);
    Q_SIGNAL void selectedChanged(AppearanceElement element);
    // The selection is shown and the keys are handled only while editing.
    bool editing() const { return editing_; }
    void setEditing(bool editing);
    // Called after a click picked a text and after a drag was committed.
    void setSelectAction(std::function<void()> select) { select_ = std::move(select); }

    bool canInteract() const;
    // The texts that can be picked now (enabled, not empty), in drawing order.
    std::vector<std::pair<AppearanceElement, OverlayTextLayer>> layers() const;
    // View points per reference unit.
    double scale() const { return width() / 1920.0; }
    // The rectangle a text occupies in the view.
    QRectF viewRect(const OverlayTextLayer& layer) const;

    std::optional<AppearanceElement> dragging() const { return dragging_; }
    std::optional<AppearanceElement> hovered() const { return hovered_; }
    const OverlayGuides::Result& guides() const { return guides_; }

    // The editor's keys, reached through its keyboard-focus view: arrows nudge (Shift by 10), Ctrl-Z
    // and Ctrl-Shift-Z undo and redo, Escape ends text editing (or cancels a drag). True when used.
    bool key(QKeyEvent& event);
    ListFocusHandle* keyboard() const { return keyboard_; }

    void updateDrag(const ShowOverlayStyle& initial, AppearanceElement element, const QSizeF& translation, double scale);
    void commitDrag();
    void cancelDrag();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<AppearanceElement> elementAt(const QPointF& point) const;
    void interactionChanged();
    void pick(AppearanceElement element);
    bool beginDrag(AppearanceElement element);
    bool shiftHeld() const;
    void claimFocus();

    AppState& state_;
    AppearanceElement selected_ = AppearanceElement::counter;
    bool editing_ = true;
    std::function<void()> select_;
    ListFocusHandle* keyboard_;

    std::optional<ShowOverlayStyle> initial_;
    std::optional<AppearanceElement> dragging_;
    std::optional<AppearanceElement> hovered_;
    QRectF initialFrame_;
    double dragScale_ = 1;
    OverlayGuides::Result guides_;
    bool cancelled_ = false;

    // The press that may become a click or a drag.
    std::optional<AppearanceElement> pressed_;
    QPointF pressPoint_;
    bool shift_ = false;
};
