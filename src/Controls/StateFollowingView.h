#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

// A view over the state whose controls depend on what is selected. Every change it follows is
// coalesced to the next turn of the main loop; then, when the view's shape (which rows it shows)
// changed, its content is built again, and otherwise each built control only reads its value back.
// So a field being typed into is never rebuilt under the user's hands.
class StateFollowingView : public QWidget {
    Q_OBJECT
public:
    explicit StateFollowingView(QWidget* parent = nullptr);

    // Brings the view up to date now (after a change, without waiting for the main loop).
    void updateNow();
    // Re-reads on the next turn of the main loop.
    void scheduleUpdate();
    QWidget* content() const { return content_; }

    // Takes a built widget out of view and deletes it once the current event is done (the change
    // may have come from one of its own controls); the views inside it stop following at once.
    // `inPlace` leaves it under its parent, nameless, until then: taking a widget out of its window
    // walks the window's whole keyboard chain, too dear for each row of a long list.
    static void retireLater(QWidget* widget, bool inPlace = false);

protected:
    // A text naming the rows shown; a change rebuilds the content.
    virtual QString shape() = 0;
    virtual void build(QVBoxLayout* layout) = 0;
    // Registers a read-back of a built control; dropped with the content.
    void onRefresh(std::function<void()> refresh) { refreshers_.push_back(std::move(refresh)); }
    // Called after every update, built or not.
    virtual void updated() {}
    // Puts `widget` under the content, where it outlives the content's rebuilds (the rows of a long
    // list that follow on their own), with the view's spare height below it.
    void addLasting(QWidget* widget);

    void showEvent(QShowEvent* event) override;

private:
    void retire();

    QVBoxLayout* outer_;
    QWidget* content_ = nullptr;
    QString builtShape_;
    std::vector<std::function<void()>> refreshers_;
    QTimer pending_;
    bool retired_ = false;
};
