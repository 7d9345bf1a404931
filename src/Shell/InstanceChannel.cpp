#include "Shell/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;

QString privateFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // Without a runtime folder: our own folder under the temporary one, readable by its owner only.
    const QString folder = QDir::tempPath() + QString("/velmora-%1").arg(getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// Arguments travel as one UTF-8 text, one per line; a line break inside an argument cannot be sent.
QByteArray encode(const QStringList& arguments)
{
    QStringList lines;
    for (const QString& argument : arguments)
        if (!argument.contains('\n'))
            lines << argument;
    return lines.join('\n').toUtf8();
}

} // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel()
{
    if (server_)
        server_->close();
}

QString InstanceChannel::defaultSocketPath()
{
    return privateFolder() + "/velmora.socket";
}

bool InstanceChannel::forward(const QStringList& arguments, const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    const QByteArray message = encode(arguments);
    socket.write(message);
    if (!socket.waitForBytesWritten(connectTimeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

bool InstanceChannel::listen(const QString& socketPath)
{
    if (server_)
        return true;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        // A socket left by a crashed instance answers no one: take its place.
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(connectTimeoutMs) || !QLocalServer::removeServer(socketPath) ||
            !server->listen(socketPath)) {
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() > maximumMessageBytes) {
                    buffer->clear();
                    socket->abort();
                }
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                socket->deleteLater();
                if (buffer->size() > maximumMessageBytes)
                    return;
                // An empty message is a launch without files: the running window comes forward.
                emit received(QString::fromUtf8(*buffer).split('\n', Qt::SkipEmptyParts));
            });
        }
    });
    return true;
}
