#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class CollectShowModel;
class CollectShowView;
class QWidget;
struct ShowCollectionInput;

// Owns the one Collect Show window and its model. The open window's controller is `current()`;
// closing the window releases both. Closing during a collection asks it to cancel and closes the
// window once the collection has stopped. Main thread only.
class CollectShowWindowController final : public QObject {
    Q_OBJECT

public:
    // Shows the window for `input`; with a window already open, only brings that one forward.
    static void present(AppState& state, const ShowCollectionInput& input);
    // The controller of the open window, or none.
    static CollectShowWindowController* current();

    ~CollectShowWindowController() override;

    CollectShowModel& model() const { return *model_; }
    QWidget* window() const { return window_; }
    CollectShowView* view() const { return view_; }
    bool closeAfterCancellation() const { return closeAfterCancellation_; }

    // The window's close request (title bar, close command): refused and turned into a cancel
    // request while a collection runs.
    bool windowShouldClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CollectShowWindowController(AppState& state, const ShowCollectionInput& input);
    // The Close and Done buttons.
    void attemptClose();
    void windowWillClose();

    CollectShowModel* model_;
    QPointer<QWidget> window_;
    CollectShowView* view_ = nullptr;
    bool closeAfterCancellation_ = false;
};
