#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Owns one output window (the conductor's or the audience's) of the state.
class ConductorWindowController : public QObject {
    Q_OBJECT

public:
    explicit ConductorWindowController(QWidget* window = nullptr, QObject* parent = nullptr)
        : QObject(parent), window_(window)
    {
    }

    // The platform window; none before it is made or once it has gone.
    QWidget* window() const { return window_.data(); }

protected:
    void setWindow(QWidget* window) { window_ = window; }

private:
    QPointer<QWidget> window_;
};
