#pragma once
// One-way datagram channels between programs of one user on this machine: the Linux
// counterpart of a mailslot. A mailslot "A\B" is a Unix datagram socket at
// $XDG_RUNTIME_DIR/mailslot/A/B; its folders are created private (0700).
//
// A sender only sends and never waits unless asked; when nobody has bound the socket the
// send fails quietly. A receiver's queue holds a few datagrams (net.unix.max_dgram_qlen);
// a sender that finds it full may wait for room while the receiver reads. A receiver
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

    enum class SendResult {
        Sent,
        QueueFull, // the receiver's queue has no room now; waitForRoom() tells when it has
        Failed,    // not open, or the receiver has gone (opening again may reach a new one)
        TooLong,   // longer than MailslotReceiver::kMaxMessageSize: a receiver drops it unread
    };
    // Offers the bytes as one datagram, without waiting.
    SendResult trySend(const QByteArray& bytes);
    // Waits up to timeoutMs until the receiver's queue has room (or the receiver has gone,
    // which the next trySend() tells); false when the time ran out.
    bool waitForRoom(int timeoutMs);

private:
    QString m_path;
    int m_fd = -1;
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
