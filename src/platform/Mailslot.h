#pragma once
// One-way datagram channels between programs of one user on this machine: the Linux
// counterpart of a mailslot. A mailslot "A\B" is a Unix datagram socket at
// $XDG_RUNTIME_DIR/mailslot/A/B; its folders are created private (0700).
//
// A sender only sends; when nobody has bound the socket the send fails quietly. A receiver
// binds the socket (taking over one left behind by a process that died) and reads whole
// datagrams; another thread can wake a waiting read so that its owner can shut down.
#include <QByteArray>
#include <QString>

namespace tunelog::platform {

// The socket path of a mailslot name ("Lyrivox\Messages" or "Lyrivox/Messages"); empty
// when the name has an empty, "." or ".." part, or when no runtime folder is known.
QString mailslotSocketPath(const QString& name);

class MailslotSender {
public:
    explicit MailslotSender(QString socketPath);
    ~MailslotSender();
    MailslotSender(const MailslotSender&) = delete;
    MailslotSender& operator=(const MailslotSender&) = delete;

    // Connects to the receiver's socket; false when there is none (or it refuses).
    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Sends the bytes as one datagram. When the receiver's queue is full it waits about a
    // tenth of a second for room, and not at all while that receiver stopped reading within
    // the last two seconds. Returns the bytes sent, -1 on failure (not open, no receiver,
    // the queue still full, longer than MailslotReceiver::kMaxMessageSize).
    qint64 send(const QByteArray& bytes);
    // The last send failed because the receiver's queue was full (reopening will not help).
    bool lastSendFoundQueueFull() const { return m_queueFull; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_queueFull = false;
};

class MailslotReceiver {
public:
    // Datagrams up to this size are received whole.
    static constexpr int kMaxMessageSize = 65535;

    explicit MailslotReceiver(QString socketPath);
    ~MailslotReceiver(); // closes and removes the socket it bound
    MailslotReceiver(const MailslotReceiver&) = delete;
    MailslotReceiver& operator=(const MailslotReceiver&) = delete;

    // Creates the folders and binds the socket. A socket file that nobody listens on (a
    // connect to it is refused) is removed first; one that a live receiver holds is left
    // alone and binding fails. On failure errorString() tells why.
    bool bind();
    bool isBound() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    enum class ReadResult { Message, TimedOut, Woken, Failed };
    // Waits for one datagram (timeoutMs < 0: without limit) and puts it into `message`.
    ReadResult read(QByteArray& message, int timeoutMs);
    // Makes a waiting (or the next) read return Woken; safe from any thread.
    void wake();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_ownsPath = false;
    quint64 m_boundInode = 0;
    quint64 m_boundDevice = 0;
};

} // namespace tunelog::platform
