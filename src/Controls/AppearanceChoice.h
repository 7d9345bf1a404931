#pragma once

#include "Controls/WorkbenchButtons.h"

// One of a few small buttons that together make a choice (alignments, text traits): radius 4, the
// chosen one filled and outlined in the accent's tints. A `connected` button sits inside a shared
// frame (`InspectorControlGroup`) and draws no frame of its own while not chosen.
class AppearanceChoiceButton final : public WorkbenchStyledButton {
    Q_OBJECT
public:
    explicit AppearanceChoiceButton(const QString& text, bool selected = false, bool connected = true,
                                    QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isConnected() const { return connected_; }
    WorkbenchStyle::Look lookFor(const WorkbenchStyle::Interaction& state) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    bool selected_;
    bool connected_;
};
