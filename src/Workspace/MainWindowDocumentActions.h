#pragma once

#include "Project/DropItem.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class AppState;
class QMainWindow;
class QMimeData;
class QWidget;

// The main window's side of the document: drops of files on the window, and the "Could Not Load",
// "Could Not Save" and "Export Failed" alerts that show the state's `loadError`, `saveError` and
// `exportError` until the user dismisses them (an export failure once the export sheet is down).
// A reference film that fails to open or play is told in a "Film Unavailable" alert, wherever the
// film was chosen or reopened, with the offer to link it again.
class MainWindowDocumentActions : public QObject {
    Q_OBJECT

public:
    MainWindowDocumentActions(AppState& state, QMainWindow& window);
    ~MainWindowDocumentActions() override;

    // The accent border shown while a file drag is over the window; null before the first drag.
    QWidget* dropHighlight() const { return highlight_; }

    // The drop's addresses as drop items: one that is not a local file offers no file location.
    static std::vector<DropItem> dropItems(const QMimeData& data);
    static std::vector<DropItem> dropItems(const QByteArray& uriList);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { load = 0, save = 1, exportFailed = 2 };
    // Shows the alert for the message of that kind on the next turn of the main loop.
    void scheduleAlert(Kind kind);
    void showAlert(Kind kind);
    void setDropTargeted(bool targeted);
    void showFilmAlert();

    AppState& state_;
    // Only compared with the watched object: while the window is destroyed it still sends events
    // but is no longer a QMainWindow, so it is never reached through that type.
    QPointer<QObject> window_;
    QPointer<QWidget> highlight_;
    bool alertScheduled_[3] = {false, false, false};
    bool alertShowing_[3] = {false, false, false};
    bool filmAlertScheduled_ = false;
    // The list the drag over the window offered, for a drop whose own list arrives empty.
    QByteArray draggedList_;
};
