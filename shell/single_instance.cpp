#include "shell/single_instance.h"

#include <utility>

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmere {

namespace {

const QByteArray SHOW_REQUEST = QByteArrayLiteral("show\n");
constexpr int CONNECT_TIMEOUT_MS = 2000;
constexpr int LOCK_TIMEOUT_MS = 5000;

}  // namespace

QString SingleInstance::default_name() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) user = qEnvironmentVariable("USERNAME");
    // Two desktops of one user are two places to show a window; each gets its own copy.
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString name = QStringLiteral("quillmere-%1-%2").arg(user, display);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    return name.replace(unsafe, QStringLiteral("_"));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    stop();
}

bool SingleInstance::hand_over_or_listen() {
    // Two copies started at the same moment must not both decide they are the first.
    QLockFile lock(QDir(QDir::tempPath()).filePath(name_ + QStringLiteral(".lock")));
    lock.tryLock(LOCK_TIMEOUT_MS);
    if (ask_running_copy()) return true;
    listen();
    return false;
}

bool SingleInstance::ask_running_copy() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) return false;
#ifdef _WIN32
    // Windows lets only the foreground process bring a window forward. This copy was just
    // started by the user, so it holds that right, and passes it on to the running copy.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    socket.write(SHOW_REQUEST);
    const bool sent = socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered, so a socket file left by a copy that did not end cleanly is stale.
    if (!server_->listen(name_)) {
        QLocalServer::removeServer(name_);
        server_->listen(name_);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read_request = [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() == SHOW_REQUEST) emit show_requested();
                socket->disconnectFromServer();
            };
            connect(socket, &QLocalSocket::readyRead, this, read_request);
            // The request may have arrived with the connection.
            read_request();
        }
    });
}

void SingleInstance::stop() {
    if (server_ != nullptr) server_->close();
}

}  // namespace quillmere
