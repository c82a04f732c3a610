#pragma once
// Loopback servers for the HTTP client's tests and benchmark; they listen on 127.0.0.1 only.
//  - RawHttpServer: a plain TCP server that records the exact request bytes and answers with
//    whatever its handler writes (or misbehaves: silence, reset, short bodies).
//  - TlsHttpServer: an HTTPS server (cpp-httplib) with a given certificate and key.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib { class Server; }

namespace tunelog::test {

// One accepted connection, handed to a RawHttpServer handler.
class RawConnection {
public:
    explicit RawConnection(int fd, const std::atomic<bool>& stopping) : m_fd(fd), m_stopping(stopping) {}
    bool send(const QByteArray& bytes);
    // Closes with a TCP reset (RST) instead of an orderly close.
    void reset();
    // Waits until the client closes the connection or the server stops.
    void waitForClose();
    void sleepMs(int ms);
    int fd() const { return m_fd; }
    bool isReset() const { return m_fd < 0; }

private:
    int m_fd;
    const std::atomic<bool>& m_stopping;
};

class RawHttpServer {
public:
    // Called once per request on the server thread with the complete request bytes.
    using Handler = std::function<void(RawConnection& connection, const QByteArray& request)>;
    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& pathAndQuery = QStringLiteral("/")) const;
    QList<QByteArray> requests() const;
    QByteArray lastRequest() const;

    // A complete answer with Content-Length and "Connection: close".
    static QByteArray response(int status, const QByteArray& body,
                               const QList<QByteArray>& headers = {}, const QByteArray& reason = "X");

private:
    void run();
    void serve(int fd);

    Handler m_handler;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

// An HTTPS server on 127.0.0.1; `setup` adds the routes before it starts listening.
class TlsHttpServer {
public:
    TlsHttpServer(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                  const std::function<void(httplib::Server&)>& setup);
    ~TlsHttpServer();
    quint16 port() const { return m_port; }
    QString url(const QString& host, const QString& pathAndQuery = QStringLiteral("/")) const;
    bool isValid() const { return m_port != 0; }

private:
    std::unique_ptr<httplib::Server> m_server;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace tunelog::test
