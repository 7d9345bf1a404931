#include "Shell/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;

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

QString InstanceChannel::socketFolder(const QString& runtimeFolder, const QString& temporaryFolder)
{
    if (!runtimeFolder.isEmpty())
        return runtimeFolder;
    // Without a runtime folder: our own folder under the temporary one, taken only when it is a real
    // folder (not a link) of this user that no one else can enter, so no other user can have placed it.
    const QByteArray folder = QFile::encodeName(temporaryFolder + QString("/velmora-%1").arg(getuid()));
    ::mkdir(folder.constData(), 0700);
    struct stat info {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 07777) != 0700)
        return {};
    return QFile::decodeName(folder);
}

QString InstanceChannel::defaultSocketPath()
{
    const QString folder =
        socketFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QDir::tempPath());
    return folder.isEmpty() ? QString() : folder + "/velmora.socket";
}

bool InstanceChannel::forward(const QStringList& arguments, const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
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
    if (socketPath.isEmpty())
        return false;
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
