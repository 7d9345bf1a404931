#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLocalServer;

// The one running instance per user: a second launch hands its command-line arguments (files and
// "velmora" command URLs) to the first through a local socket in the user's private runtime folder,
// which no other user can reach, and exits. Main thread only.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket of this user: "velmora.socket" in the runtime folder (a 0700 folder of our own
    // under the temporary folder when the desktop gives none).
    static QString defaultSocketPath();

    // Sends the arguments to a running instance; true when one took them.
    static bool forward(const QStringList& arguments, const QString& socketPath = defaultSocketPath());
    // Becomes the running instance; false when the socket cannot be made.
    bool listen(const QString& socketPath = defaultSocketPath());

    // A message longer than this is dropped whole.
    static constexpr qint64 maximumMessageBytes = 256 * 1024;

    Q_SIGNAL void received(const QStringList& arguments);

private:
    QPointer<QLocalServer> server_;
};
