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

    // The socket of this user: "velmora.socket" in the runtime folder, else in "velmora-<uid>" under
    // the temporary folder when that is a folder of this user with mode 0700; empty when neither is
    // usable, and then every launch runs on its own.
    static QString defaultSocketPath();
    // The folder of the socket, as above; empty when there is none that is safe.
    static QString socketFolder(const QString& runtimeFolder, const QString& temporaryFolder);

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
