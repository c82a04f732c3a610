/*
 * Keeps one holder per name through an exclusive flock on a lock file, and lets other instances
 * reach that holder over a local socket. tryAcquire takes the lock first and only then listens,
 * because owning the lock is what gives the right to replace the socket file. requestActivation
 * connects from another instance and writes one line, which the holder's read handler turns into
 * activationRequested.
 */
#include "platform/gui/InstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tunelog::platform {

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

QString runtimeFolder()
{
    // Honours $XDG_RUNTIME_DIR; without it Qt supplies a private 0700 folder of the user.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

int openLockFile(const QString& name)
{
    const QByteArray path = QFile::encodeName(InstanceLock::lockFilePath(name));
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy
        // would hold the flock after this process has ended. O_NOFOLLOW makes the open fail when
        // the last path component is a symbolic link.
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Exclusive lock without waiting; true when taken.
bool lockNow(int fd)
{
    int rc;
    do {
        // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK, which ends the loop
        // and gives false. Only an interrupted call is repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

QString InstanceLock::lockFilePath(const QString& name)
{
    return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

QString InstanceLock::socketPath(const QString& name)
{
    return runtimeFolder() + QLatin1Char('/') + name;
}

InstanceLock::InstanceLock(const QString& name, int fd) : m_name(name), m_fd(fd) {}

InstanceLock::~InstanceLock()
{
    // The socket goes while the lock is still held. After the unlock a new holder may already have
    // its own socket at this path, and closing then would remove that one.
    if (m_server) {
        m_server->close(); // also removes the socket file
        delete m_server;
        m_server = nullptr;
    }
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

std::unique_ptr<InstanceLock> InstanceLock::tryAcquire(const QString& name)
{
    const int fd = openLockFile(name);
    if (fd < 0)
        return nullptr;
    if (!lockNow(fd)) {
        ::close(fd);
        return nullptr;
    }
    // From here the object owns fd, and its destructor unlocks and closes it. A failed listen()
    // still leaves a valid lock, just without activation; isListening() tells the two apart.
    std::unique_ptr<InstanceLock> lock(new InstanceLock(name, fd));
    lock->listen();
    return lock;
}

bool InstanceLock::isHeld(const QString& name)
{
    // The probe takes the lock itself and gives it back at once. Opening creates the lock file if
    // needed, so the file's existence says nothing about a holder. A file that cannot be opened
    // counts as not held.
    const int fd = openLockFile(name);
    if (fd < 0)
        return false;
    const bool free = lockNow(fd);
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return !free;
}

void InstanceLock::listen()
{
    // Whoever holds the lock owns the socket name: a socket file left there belongs to a
    // holder that has died, so it can go.
    const QString path = socketPath(m_name);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer;
    // Must be set before listen(), which applies the access rights when it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("Instance activation socket %s: %s", qPrintable(path), qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceLock::onNewConnection);
}

bool InstanceLock::isListening() const
{
    return m_server && m_server->isListening();
}

void InstanceLock::onNewConnection()
{
    // One newConnection may stand for several waiting clients, so the queue is emptied until it
    // gives null.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one known request is acted on; anything else is dropped.
            while (socket->canReadLine()) {
                if (socket->readLine(64) == kActivate)
                    emit activationRequested();
            }
            // What is left here is a line without its end. A short rest such as "activ" stays
            // buffered until "ate\n" arrives; more than 64 bytes without a newline ends the
            // connection.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}

bool InstanceLock::requestActivation(const QString& name, int timeoutMs)
{
    const QString path = socketPath(name);
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // The lower bound of 1 ms lets even timeoutMs 0 make one real attempt.
        if (socket.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            socket.write(kActivate);
            // The wait also returns false when nothing is left to write, so an empty write buffer
            // counts as sent. True means the bytes left this side, not that the holder has acted
            // on them.
            const bool sent = socket.waitForBytesWritten(qMax<qint64>(1, deadline.remainingTime()))
                || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(qMax<qint64>(1, deadline.remainingTime()));
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        // A missing or refusing socket fails at once, so without this pause the loop would spin
        // until the deadline.
        QThread::msleep(50);
    }
}

} // namespace tunelog::platform
