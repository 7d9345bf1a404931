#pragma once

#include "Controls/StateFollowingView.h"
// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "Click/ClickEvents.h"
#include "Platform/Uuid.h"
#endif

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

class AppState;
class LinesInView;
class ListFocusHandle;

// A request that the bar field of a new event's row take the keyboard; a fresh token per request.
struct ClickEventFocusRequest {
    Uuid eventID;
    Uuid token;
    bool operator==(const ClickEventFocusRequest&) const = default;
};

// The click events of the cue as a table (kind or pulse, bar, beat) edited in place, with the
// buttons that add events at the playhead; for a selection of several events one menu changes the
// kind or pulse of them all. Every edit goes through the state's click operations.
class ClickEventsSettingsView final : public StateFollowingView {
    Q_OBJECT
public:
    ClickEventsSettingsView(AppState& state, bool selectedOnly, std::function<void()> showAll, QWidget* parent = nullptr);

    void setSelectedOnly(bool selectedOnly);
    bool selectedOnly() const { return selectedOnly_; }
    // The events listed: every resolved event, or the selected ones, in time order.
    std::vector<ClickEvent> events();
    // The bar range of the rows, in the cue's own bar numbers.
    static std::pair<int, int> barRange(AppState& state);
    // Adds an event of `kind` at the playhead, as the add buttons do; the new row's bar field takes focus.
    void addAtPlayhead(ClickEvent::Kind kind);
    ListFocusHandle* listFocus() const { return listFocus_; }

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;

private:
    struct Row {
        QWidget* widget = nullptr;
        std::function<void()> refresh; // reads the row's selection, bar and beat back
    };
    Row makeRow(const ClickEvent& snapshot, QWidget* parent);
    void updateRows();
    int rowHeight();

    AppState& state_;
    bool selectedOnly_;
    std::function<void()> showAll_;
    std::optional<ClickEventFocusRequest> focusRequest_;
    std::optional<Uuid> focusTaken_; // the request token a bar field has taken the keyboard for
    ListFocusHandle* listFocus_;
    // The rows, built as they come near the view; each built row with the values it last read back.
    LinesInView* rows_;
    struct Built {
        std::string values;
        std::function<void()> refresh;
    };
    std::unordered_map<QWidget*, Built> built_;
    int rowHeight_ = 0;
};
