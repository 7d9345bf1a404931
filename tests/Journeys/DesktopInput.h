#pragma once

#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <deque>

namespace velmora::test {

// A person's keys and clicks, sent through the X server (XTest, by xdotool): they reach whatever
// window has the keyboard or lies under the pointer, as real ones do. They are sent one after
// another in the order asked for, while the caller's main loop runs.
class DesktopInput final : public QObject {
    Q_OBJECT

public:
    DesktopInput();
    ~DesktopInput() override;

    // Moves the pointer to a point of the screen and clicks the left button there.
    void click(QPoint screenPoint);
    // The same, twice in quick succession: a double-click.
    void doubleClick(QPoint screenPoint);
    // Presses the left button at `from`, moves the pointer to `to` in small steps with the button
    // held, and lets go there: a drag, between windows of any programs.
    void drag(QPoint from, QPoint to);
    // Presses and releases keys by their X names, one chord after another: "space", "ctrl+s", "Return".
    void press(const QStringList& chords);
    // Types text key by key.
    void type(const QString& text);

    // True once every key and click asked for has reached the server.
    bool idle() const { return waiting_.empty() && process_.state() == QProcess::NotRunning; }
    // What went wrong sending input, empty when nothing did.
    const QString& failure() const { return failure_; }

private:
    void send(QStringList arguments);
    void startNext();

    std::deque<QStringList> waiting_;
    QProcess process_;
    QString failure_;
};

} // namespace velmora::test
