/*
 * Carries whole messages over Unix datagram sockets, each named by a file below the user's runtime
 * folder. A mailslot name is first turned into a socket path; the receiver must bind that path
 * before a sender can connect to it. The sender reports a full or vanished receiver instead of
 * blocking, and leaves waiting and reopening to its caller. The receiver waits on two descriptors
 * at once, the socket and an event counter, which is how another thread interrupts it. It also
 * remembers the identity of the socket file it bound, so that its destructor removes no other.
 */
#include "platform/Mailslot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tunelog::platform {

namespace {

// Fills a socket address; false when the path does not fit.
bool makeAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The ">=" keeps room for the final zero byte that memset left, because bind() also uses
    // sun_path as a C string. With Linux's 108-byte field, a path of 107 bytes fits and one of 108
    // is refused.
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

// Creates every folder of `dir` below `base` that is missing, each private to the user.
bool makePrivateFolders(const QString& base, const QString& relative)
{
    QString path = base;
    // One level at a time, since mkdir makes no parents: "/mailslot/A" gives base/mailslot, then
    // base/mailslot/A.
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        // EEXIST also arises for a file or a link, so the entry itself is looked at; lstat does
        // not follow a link, which is therefore refused even when it leads to a folder.
        struct stat st{};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : runtime;
}

} // namespace

QString mailslotSocketPath(const QString& name)
{
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return {};
    QString normalized = name;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty parts are kept by the split so that the loop can refuse them: "A//B" or a leading
    // slash yields an empty string. With ".." refused too, the result stays below the mailslot
    // folder.
    const QStringList parts = normalized.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    return QDir::cleanPath(runtime) + QStringLiteral("/mailslot/") + parts.join(QLatin1Char('/'));
}

// --- sender -----------------------------------------------------------------------------------

MailslotSender::MailslotSender(QString socketPath) : m_path(std::move(socketPath)) {}

MailslotSender::~MailslotSender()
{
    close();
}

bool MailslotSender::open()
{
    // Dropping the old connection first lets a caller reopen after Failed and reach a receiver
    // that has bound the path anew.
    close();
    sockaddr_un address;
    if (!makeAddress(m_path, address))
        return false;
    const int fd = newSocket();
    if (fd < 0)
        return false;
    // Connecting fixes the destination for every later send and lets poll() in waitForRoom() watch
    // that receiver's queue.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void MailslotSender::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

MailslotSender::SendResult MailslotSender::trySend(const QByteArray& bytes)
{
    if (m_fd < 0)
        return SendResult::Failed;
    // A receiver drops a longer datagram unread: refuse it here so the sender knows.
    if (bytes.size() > MailslotReceiver::kMaxMessageSize)
        return SendResult::TooLong;
    ssize_t sent;
    do
        sent = ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    // A datagram goes out whole or not at all, so there is no partial count to handle; an empty
    // message returns 0 and counts as sent.
    if (sent >= 0)
        return SendResult::Sent;
    return errno == EAGAIN || errno == EWOULDBLOCK ? SendResult::QueueFull : SendResult::Failed;
}

bool MailslotSender::waitForRoom(int timeoutMs)
{
    if (m_fd < 0)
        return true; // the next send tells
    // A connected datagram socket is writable once the receiver's queue has room; a receiver
    // that closed its socket wakes the wait as well.
    pollfd room{m_fd, POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&room, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // Only a timeout (0) gives false. An error from poll also returns true, leaving the next
    // trySend() to report what is wrong.
    return ready != 0;
}

// --- receiver ---------------------------------------------------------------------------------

MailslotReceiver::MailslotReceiver(QString socketPath) : m_path(std::move(socketPath))
{
    // The counter is never read back in this class, so one wake() stays in force: later reads on
    // the bound socket keep returning Woken.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MailslotReceiver::~MailslotReceiver()
{
    if (m_fd >= 0) {
        // Remove the socket file only while it is still ours (another receiver may have
        // taken the name over after a failed probe of ours).
        struct stat onDisk{};
        const QByteArray native = QFile::encodeName(m_path);
        // Inode numbers repeat across file systems, so the device is compared as well.
        if (m_ownsPath && ::lstat(native.constData(), &onDisk) == 0 && S_ISSOCK(onDisk.st_mode)
            && onDisk.st_ino == m_boundInode && onDisk.st_dev == m_boundDevice)
            ::unlink(native.constData());
        ::close(m_fd);
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool MailslotReceiver::bind()
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address;
    if (!makeAddress(m_path, address)) {
        m_error = QStringLiteral("invalid mailslot path \"%1\"").arg(m_path);
        return false;
    }
    // The folders below the runtime folder are made private; a socket path elsewhere
    // (given by a caller) only needs its folder to exist.
    const QString folder = QFileInfo(m_path).absolutePath();
    const QString base = QDir::cleanPath(runtimeFolder());
    // For base "/run/user/1000" and folder "/run/user/1000/mailslot/A" the part passed on is
    // "/mailslot/A". The slash added to the base keeps "/run/user/10001" from matching.
    const bool made = !base.isEmpty() && folder.startsWith(base + QLatin1Char('/'))
                          ? makePrivateFolders(base, folder.mid(base.size()))
                          : QFileInfo(folder).isDir();
    if (!made) {
        m_error = QStringLiteral("cannot create the folder \"%1\"").arg(folder);
        return false;
    }
    const int fd = newSocket();
    if (fd < 0) {
        m_error = systemError(errno);
        return false;
    }
    auto tryBind = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    if (!tryBind()) {
        // Saved now because the probe's own calls overwrite errno.
        const int bindError = errno;
        bool stale = false;
        if (bindError == EADDRINUSE) {
            // A socket file is there: when nobody receives on it, it was left behind.
            const int probe = newSocket();
            if (probe >= 0) {
                // Only a refused connection proves that nobody receives; another failure, such as
                // a missing permission, leaves the file alone.
                stale = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                        && errno == ECONNREFUSED;
                ::close(probe);
            }
        }
        struct stat st{};
        // The order matters: the file is unlinked only after it proved stale and is seen to be a
        // socket, and the second bind needs the name free.
        if (!stale || ::lstat(address.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode) || ::unlink(address.sun_path) != 0
            || !tryBind()) {
            m_error = bindError == EADDRINUSE && !stale ? QStringLiteral("the mailslot is in use by another process")
                                                        : systemError(errno ? errno : bindError);
            ::close(fd);
            return false;
        }
    }
    ::chmod(address.sun_path, 0600);
    struct stat st{};
    if (::lstat(address.sun_path, &st) == 0) {
        m_boundInode = st.st_ino;
        m_boundDevice = st.st_dev;
    }
    // Stored only after success, so a failed bind() leaves the object unbound and can be tried
    // again.
    m_fd = fd;
    m_ownsPath = true;
    m_error.clear();
    return true;
}

MailslotReceiver::ReadResult MailslotReceiver::read(QByteArray& message, int timeoutMs)
{
    if (m_fd < 0)
        return ReadResult::Failed;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const nfds_t count = m_wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::Failed;
        }
        if (ready == 0)
            return ReadResult::TimedOut;
        // Checked before the socket, so a steady stream of datagrams cannot hold up a shutdown;
        // those still queued stay unread.
        if (count > 1 && (fds[1].revents & POLLIN))
            return ReadResult::Woken;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return ReadResult::Failed;
        message.resize(kMaxMessageSize);
        // MSG_TRUNC makes recv return the datagram's true length even when the buffer is shorter:
        // one of 70000 bytes returns 70000 and is dropped by the size test below. The contents of
        // `message` count only when the result is Message.
        const ssize_t got = ::recv(m_fd, message.data(), size_t(kMaxMessageSize), MSG_TRUNC | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return ReadResult::Failed;
        }
        if (got > kMaxMessageSize)
            continue; // longer than a mailslot message can be: not delivered
        message.resize(qsizetype(got));
        return ReadResult::Message;
    }
}

void MailslotReceiver::wake()
{
    if (m_wakeFd < 0)
        return;
    // An eventfd takes an 8-byte integer, hence quint64.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

} // namespace tunelog::platform
