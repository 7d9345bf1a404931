#pragma once

#include "Controls/NextTurnRefresh.h"

#include <QPointer>
#include <QWidget>

class ActSelector;
class AppState;
class ConductorOutputMenu;
class QLabel;
class WorkbenchInlineButton;

// The strip across the top of the workspace: the open show's (or cue's) name with its cue count
// or act picker, "Create Show" while no show is open, the display-output menu and "Export…", and
// in the middle the switch between the cue editor and the show editor ("Cue Editor" as plain text
// while there is no show to switch to). Disabled as a whole while an export runs.
class ShowToolbar final : public QWidget {
    Q_OBJECT
public:
    explicit ShowToolbar(AppState& state, QWidget* parent = nullptr);

    // The editor switch, shown 220 × 28 in the middle while a show is open; the toolbar keeps it.
    void setEditorSelector(QWidget* selector);
    QWidget* editorSelector() const { return selector_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* cueCountLabel() const { return count_; }
    ActSelector* actSelector() const { return acts_; }
    WorkbenchInlineButton* createShowButton() const { return createShow_; }
    ConductorOutputMenu* outputMenu() const { return output_; }
    WorkbenchInlineButton* exportButton() const { return export_; }
    QLabel* cueEditorLabel() const { return cueEditor_; }

    // "1 Cue", "3 Cues".
    static QString cueCountText(std::size_t count);
    // Reads the state again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The toolbar's empty parts move the window, as a title bar would.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeCentre();

    AppState& state_;
    QWidget* identity_;
    QLabel* title_;
    QLabel* count_;
    QWidget* actsHost_;
    ActSelector* acts_;
    WorkbenchInlineButton* createShow_;
    ConductorOutputMenu* output_;
    WorkbenchInlineButton* export_;
    QLabel* cueEditor_;
    QPointer<QWidget> selector_;
    NextTurnRefresh refresher_{this, [this] { refresh(); }};
};
