#pragma once

#include "Project/DropItem.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class AppState;
class QAction;
class QMainWindow;
class QMimeData;

// The main window's side of the document: the File menu's Open…, Save and Save As…, drops of
// files on the window, and the "Could Not Load" and "Could Not Save" alerts that show the state's
// `loadError` and `saveError` until the user dismisses them. The state does the work.
class MainWindowDocumentActions : public QObject {
    Q_OBJECT

public:
    MainWindowDocumentActions(AppState& state, QMainWindow& window);
    ~MainWindowDocumentActions() override;

    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* saveAsAction() const { return saveAs_; }

    // The drop's addresses as drop items: one that is not a local file offers no file location.
    static std::vector<DropItem> dropItems(const QMimeData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { load = 0, save = 1 };
    // Shows the alert for the message of that kind on the next turn of the main loop.
    void scheduleAlert(Kind kind);
    void showAlert(Kind kind);

    AppState& state_;
    QPointer<QMainWindow> window_;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* saveAs_ = nullptr;
    bool alertScheduled_[2] = {false, false};
    bool alertShowing_[2] = {false, false};
};
