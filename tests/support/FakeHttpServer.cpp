/*
 * Runs small HTTP servers on the loopback address for tests, each on a thread of its own and on a
 * port the system picks. RawHttpServer reads one request per connection, stores it and hands the
 * open connection to the test's handler, which may answer, stall or reset it through
 * RawConnection. TlsHttpServer leaves the protocol to httplib and only supplies certificate,
 * settings and routes. Both constructors bind before starting their thread, and both destructors
 * stop and join it.
 */
#include "support/FakeHttpServer.h"

#include <httplib.h>
#include <openssl/pem.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tunelog::test {

// --- RawConnection ---------------------------------------------------------------------------

bool RawConnection::send(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (m_fd >= 0 && done < bytes.size()) {
        // The system may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error; otherwise SIGPIPE could end the test program.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return m_fd >= 0;
}

void RawConnection::reset()
{
    if (m_fd < 0)
        return;
    // Lingering switched on with a time of zero makes close() drop unsent data and send a TCP
    // reset instead of an orderly end.
    linger l{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(m_fd);
    // From here on send() returns false and waitForClose() returns at once.
    m_fd = -1;
}

void RawConnection::waitForClose()
{
    char buf[512];
    // Input is read and thrown away until the peer closes or fails. The 20 ms wait bounds how long
    // a stop goes unnoticed.
    while (m_fd >= 0 && !m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            if (::recv(m_fd, buf, sizeof buf, 0) <= 0)
                return;
        }
    }
}

void RawConnection::sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// --- RawHttpServer ---------------------------------------------------------------------------

RawHttpServer::RawHttpServer(Handler handler) : m_handler(std::move(handler))
{
    // SOCK_CLOEXEC keeps programs started by the tests from inheriting the socket and holding the
    // port open.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks for any free port; getsockname() below reads back which one was given.
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_listen, 16) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    // The socket already listens, so a client connecting before run() is under way waits in the
    // queue and is not refused.
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer()
{
    // The order matters: the thread sees the flag after its current wait, and the listening socket
    // is closed only once nobody polls it. A handler that does not return holds up the join.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

QString RawHttpServer::url(const QString& pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
}

QList<QByteArray> RawHttpServer::requests() const
{
    // The server's thread appends to the list, so callers get a copy made under the lock.
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
}

QByteArray RawHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests.isEmpty() ? QByteArray() : m_requests.last();
}

QByteArray RawHttpServer::response(int status, const QByteArray& body, const QList<QByteArray>& headers,
                                   const QByteArray& reason)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const QByteArray& h : headers)
        out += h + "\r\n";
    // Matches serve(), which ends the connection after one answer. Entries of `headers` are passed
    // without a line end.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
}

void RawHttpServer::run()
{
    while (!m_stopping && m_listen >= 0) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Served on this same thread, so a second client waits until the first handler has
        // returned.
        serve(fd);
    }
}

void RawHttpServer::serve(int fd)
{
    QByteArray request;
    char buf[16384];
    qsizetype need = -1; // total request length once the header block is known
    while (!m_stopping) {
        if (need >= 0 && request.size() >= need)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // The client left before its request was complete: it is neither stored nor shown to the
        // handler.
        if (n <= 0) {
            ::close(fd);
            return;
        }
        request.append(buf, n);
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (need < 0 && end >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : request.left(end).split('\n')) {
                const QByteArray l = line.trimmed();
                if (l.toLower().startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
            }
            // With the blank line found at 60 and a Content-Length of 5, the request is complete
            // at 60 + 4 + 5 = 69 bytes. Without that header the body counts as empty.
            need = end + 4 + length;
        }
    }
    {
        // Stored before the handler runs, so a client that has its answer finds the request in the
        // list. The lock ends with this block; held any longer, a handler calling requests() would
        // block itself.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_requests.append(request);
    }
    RawConnection connection(fd, m_stopping);
    if (m_handler)
        m_handler(connection, request);
    // After a reset the descriptor is already closed, and its number may belong to something else
    // by now.
    if (!connection.isReset()) {
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

// --- TlsHttpServer ---------------------------------------------------------------------------

TlsHttpServer::TlsHttpServer(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                             const std::function<void(httplib::Server&)>& setup)
{
    BIO* certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO_free(keyBio);
    // Both free functions accept null, so it does not matter which of the two failed to parse.
    // Without a server the destructor has nothing to stop.
    if (!cert || !key) {
        X509_free(cert);
        EVP_PKEY_free(key);
        return;
    }
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    // The server's TLS context holds its own references, so these are given back here.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid())
        return;
    // One request per connection unless `setup` says otherwise, so stopping never waits for
    // an idle keep-alive connection. The first request may take its time to arrive after the
    // handshake: a zero wait closes the connection unanswered on a busy machine.
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(5);
    // Runs after the defaults, so it can override them, and before binding, so the routes exist
    // when the first client arrives.
    if (setup)
        setup(*server);
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    m_server = std::move(server);
    m_port = quint16(port);
    // The thread gets a plain pointer while m_server keeps ownership, so the server must outlive
    // the thread; the destructor joins before members are destroyed.
    m_thread = std::thread([s = m_server.get()] { s->listen_after_bind(); });
    // Waits up to about a second (500 × 2 ms) until the server runs, so that requests and a stop()
    // meet a running server.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TlsHttpServer::~TlsHttpServer()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString TlsHttpServer::url(const QString& host, const QString& pathAndQuery) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(m_port).arg(pathAndQuery);
}

} // namespace tunelog::test
