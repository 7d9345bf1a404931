#pragma once

#include "VisualEvents/DelimitedEvents.h"
#include "VisualEvents/EventImportRequest.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class AppState;
class InspectorMenu;
class QLabel;
class QToolButton;
class QTreeView;
class QWidget;
class WorkbenchButton;

// The "Import Cue Events" sheet: maps the pending file's columns to roles, previews the events or
// the first problem, and adds them to the cue in one step. It lives while `AppState.eventImport`
// holds its request.
class EventImportView final : public QDialog {
    Q_OBJECT
public:
    // The events of the request under a mapping, or the first problem with them; nothing while no
    // usable timecode column is chosen.
    struct Preview {
        std::vector<DelimitedEvents::Event> events;
        std::optional<std::string> failure;
    };
    static std::optional<Preview> preview(const EventImportRequest& request, const DelimitedEvents::Mapping& mapping,
                                          const AppState& app);

    EventImportView(AppState& app, EventImportRequest request, QWidget* parent = nullptr);

    const Uuid& requestID() const { return request_.id; }
    const DelimitedEvents::Mapping& mapping() const { return mapping_; }
    bool showIDs() const { return showIDs_; }
    InspectorMenu* timecodeMenu() const { return timecodeMenu_; }
    InspectorMenu* kindMenu() const { return kindMenu_; }
    InspectorMenu* labelMenu() const { return labelMenu_; }
    InspectorMenu* idMenu() const { return idMenu_; }
    QLabel* failureLabel() const { return failure_; }
    WorkbenchButton* addButton() const { return add_; }
    // The lines of the preview list: kind, label and timecode texts of each event.
    std::vector<std::vector<QString>> previewLines() const;

    void addEvents();
    void reject() override;

protected:

private:
    InspectorMenu* column(const QString& title, int DelimitedEvents::Mapping::*role, const QString& unmapped);
    void refreshPreview();

    AppState& app_;
    EventImportRequest request_;
    DelimitedEvents::Mapping mapping_;
    bool showIDs_;
    InspectorMenu* timecodeMenu_;
    InspectorMenu* kindMenu_;
    InspectorMenu* labelMenu_;
    InspectorMenu* idMenu_ = nullptr;
    QToolButton* idsDisclosure_ = nullptr;
    QWidget* idsContent_ = nullptr;
    QLabel* failure_;
    QWidget* list_;
    // The previewed events as a model and a view, so thousands of rows cost no widget each.
    class PreviewModel;
    PreviewModel* previewModel_;
    QTreeView* previewList_;
    WorkbenchButton* add_;
};

// Makes `host`'s window present the import sheet while `app.eventImport` holds a request and close
// it when the request clears; a new request replaces the sheet. Returns the current sheet, if any.
class EventImportPresenter final : public QObject {
    Q_OBJECT
public:
    EventImportPresenter(AppState& app, QWidget* host);
    EventImportView* sheet() const { return sheet_; }

private:
    void follow();

    AppState& app_;
    QWidget* host_;
    QPointer<EventImportView> sheet_;
};
