// The HTTP client against loopback servers: the exact request bytes, the response
// properties, progress and cancel, and every transport failure with its message.
#include "foundation/QKInternet.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/FakeHttpServer.h"
#include "support/TestCertificates.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace tunelog;
using tunelog::test::RawConnection;
using tunelog::test::RawHttpServer;

namespace {

// The header lines of a captured request (request line first), without the body.
QList<QByteArray> headerLines(const QByteArray& request)
{
    const qsizetype end = request.indexOf("\r\n\r\n");
    // Each line but the last keeps the \r before its \n, hence the calls to trimmed() wherever
    // whole lines are compared.
    return request.left(end).split('\n').toList();
}

QByteArray bodyOf(const QByteArray& request)
{
    // Skips the four bytes of the blank line that separates headers and body.
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

QList<QByteArray> trimmed(QList<QByteArray> lines)
{
    // Works on its own copy, as the list is passed by value.
    for (QByteArray& l : lines)
        l = l.trimmed();
    return lines;
}

// Index of the first header line starting with `prefix` (case-insensitive), -1 if none.
qsizetype indexOfHeader(const QList<QByteArray>& lines, const QByteArray& prefix)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].toLower().startsWith(prefix.toLower()))
            return i;
    return -1;
}

// Counting shows what a plain search cannot: 1 means that a header was not sent twice, 0 that it
// was not sent at all. Names are compared without regard to case.
qsizetype countHeader(const QList<QByteArray>& lines, const QByteArray& prefix)
{
    qsizetype n = 0;
    for (const QByteArray& l : lines)
        n += l.toLower().startsWith(prefix.toLower()) ? 1 : 0;
    return n;
}

RawHttpServer::Handler answer(const QByteArray& bytes)
{
    // The bytes are captured by value because the handler runs later on the server, when the
    // argument may be gone. The request is ignored, so each one gets the same answer.
    return [bytes](RawConnection& c, const QByteArray&) { c.send(bytes); };
}

const QByteArray kOk = RawHttpServer::response(200, "ok");

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    // Port 0, left so by the zeroed address, lets the system pick a free port. getsockname() reads
    // which one it was, and closing the socket leaves the number without a listener, so that a
    // connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before it goes into a
    // URL.
    return ntohs(addr.sin_port);
}

class QKInternetTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. A derived fixture that declares its own function of
    // this name must call this one itself.
    static void SetUpTestSuite()
    {
        // Requests go straight to the loopback servers, never through a configured proxy.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            qunsetenv(name);
    }
};

// --- URL splitting -----------------------------------------------------------------------

struct UrlCase {
    const char* url;
    bool secure;
    const char* host;
    int port;
    // Path and query as they go into the request line; "/" when the URL has no path.
    const char* target;
};

// The scheme is read without regard to case, and a missing one means http. A port may be written
// in hex after "$": $1F90 is 1*4096 + 15*256 + 9*16 = 8080. A port that is no number, as in
// "h:abc/p", gives way to the scheme's own, here 80.
TEST_F(QKInternetTest, SplitsUrls)
{
    const UrlCase cases[] = {
        {"HTTPS://h/x", true, "h", 443, "/x"},
        {"h:8080/a?b=1", false, "h", 8080, "/a?b=1"},
        {"h:$1F90", false, "h", 8080, "/"},
        {"h:abc/p", false, "h", 80, "/p"},
        {"http://h", false, "h", 80, "/"},
        {"Http://h:81/", false, "h", 81, "/"},
        {"https://h:8443/a/b", true, "h", 8443, "/a/b"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const qkinternet::UrlParts p = qkinternet::SplitUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(p.secure, c.secure);
        EXPECT_EQ(p.host, QString::fromLatin1(c.host));
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.target, QString::fromLatin1(c.target));
    }
    // A number beyond 65535 is an error, unlike the unreadable port above, which falls back to the
    // default.
    EXPECT_THROW(qkinternet::SplitUrl(QStringLiteral("h:70000/x")), ERangeError);
}

// --- status texts, encoding ------------------------------------------------------------------

TEST_F(QKInternetTest, StatusTextsForAll73Codes)
{
    const std::pair<int, const char*> table[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
        {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {306, "(reserviert)"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Time-out"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
        {414, "Request-URL Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested range not satisfiable"},
        {417, "Expectation Failed"}, {418, "I\xE2\x80\x99m a teapot"}, {419, "Authentication Timeout"},
        {420, "Policy Not Fulfilled"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"},
        {423, "Locked"}, {424, "Failed Dependency"}, {425, "Unordered Collection"}, {426, "Upgrade Required"},
        {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {440, "Login Timeout"}, {444, "No Response (Nginx)"}, {449, "Retry With"},
        {450, "Blocked by Windows Parental Controls"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Time-out"}, {505, "HTTP Version not supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {509, "Bandwidth Limit Exceeded"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
        {520, "Unknown Error"}, {522, "Origin Connection Time-out"}, {598, "Network read timeout error (Unknown)"},
        {599, "Network connect timeout error (Unknown)"},
    };
    // Guards the table itself, so that a row lost in an edit is noticed.
    ASSERT_EQ(std::size(table), 73u);
    for (const auto& [code, text] : table)
        EXPECT_EQ(HttpStatusText(code), QString::fromUtf8(text)) << code;
    int known = 0;
    // Counts the codes from -1 to 999 that have a text of their own. Together with the table this
    // proves that no code outside it has one: a text added for 427, say, would make the count 74.
    for (int code = -1; code < 1000; ++code)
        known += HttpStatusText(code) != QLatin1String("Unknown Status Code") ? 1 : 0;
    EXPECT_EQ(known, 73);
}

TEST_F(QKInternetTest, UrlEncodeAndDecode)
{
    const std::pair<QByteArray, const char*> encode[] = {
        {"a b&c", "a%20b%26c"},
        {"'()*-._|~AZaz09", "'()*-._|~AZaz09"},
        {"!+/=?%#", "%21%2B%2F%3D%3F%25%23"},
        {QByteArray("\x00\x1f\x7f\xc3\xa4", 5), "%00%1F%7F%C3%A4"},
    };
    for (const auto& [in, out] : encode)
        EXPECT_EQ(URLEncode(in), QString::fromLatin1(out)) << in.toHex().constData();

    // Hex digits are accepted in either case, and a plus stays a plus, in line with the encoder,
    // which never writes one for a space.
    const std::pair<const char*, QString> decode[] = {
        {"%41%62", QStringLiteral("Ab")},
        {"a+b", QStringLiteral("a+b")},
        {"%c3%a4x", QStringLiteral("\u00e4x")}, // UTF-8 sequence
        {"%E4", QStringLiteral("\u00e4")},      // not UTF-8: one character per byte
        {"100%", QStringLiteral("100%")},       // malformed escapes stay
        {"%4", QStringLiteral("%4")},
        {"%zz1", QStringLiteral("%zz1")},
    };
    for (const auto& [in, out] : decode)
        EXPECT_EQ(URLDecode(QString::fromLatin1(in)), out) << in;
}

// Only the first "=" of an entry separates name and value: "a=b=c" is the name a with the value
// "b=c", whose own sign is escaped to %3D. An entry without "=" is sent with an empty value, and
// an empty list gives an empty body.
TEST_F(QKInternetTest, FormEncoding)
{
    const std::pair<QStringList, QByteArray> cases[] = {
        {{QStringLiteral("key")}, "key="},
        {{QStringLiteral("a=1"), QStringLiteral("b=x y")}, "a=1&b=x%20y"},
        {{QStringLiteral("a=b=c")}, "a=b%3Dc"},
        {{QStringLiteral("\u00e4=\u20ac")}, "%C3%A4=%E2%82%AC"},
        {{}, ""},
    };
    for (const auto& [list, out] : cases)
        EXPECT_EQ(THttpStream::StringsToPostData(list), out) << list.join(QLatin1Char('|')).toStdString();
}

// The charset counts only as the first parameter: after "format=flowed" it is ignored and stays
// empty. Quotes are taken off, and a missing closing quote does no harm.
TEST_F(QKInternetTest, ContentTypeParameters)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"application/json; charset=\"utf-8\"", "application/json", "utf-8"},
        {"text/html;CHARSET=ISO-8859-1", "text/html", "ISO-8859-1"},
        {"application/json", "application/json", ""},
        {"text/plain; format=flowed; charset=x", "text/plain", ""},
        {"text/plain; charset=\"open", "text/plain", "open"},
    };
    for (const auto& [value, type, charset] : cases) {
        QString t, c;
        qkinternet::ParseContentType(QString::fromLatin1(value), t, c);
        EXPECT_EQ(t, QString::fromLatin1(type)) << value;
        EXPECT_EQ(c, QString::fromLatin1(charset)) << value;
    }
}

// --- request bytes ---------------------------------------------------------------------------

TEST_F(QKInternetTest, PlainGetSendsOnlyTheClientsHeaders)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(QStringLiteral("/path?q=1")), QString(), nullptr, QString());
    // Creating the stream sends nothing. The request runs on the first call that needs the answer,
    // such as this one, so every setting has to be made before it.
    EXPECT_EQ(s.StatusCode(), 200u);
    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "GET /path?q=1 HTTP/1.1");
    EXPECT_EQ(countHeader(lines, "Accept:"), 1);
    EXPECT_TRUE(lines.contains("Accept: */*"));
    EXPECT_TRUE(lines.contains("User-Agent: Mozilla/4.*"));
    // The zero counts catch headers that an HTTP layer might add unasked.
    EXPECT_EQ(countHeader(lines, "Expect:"), 0);
    EXPECT_EQ(countHeader(lines, "Accept-Encoding:"), 0);
    EXPECT_EQ(countHeader(lines, "Authorization:"), 0);
    EXPECT_EQ(countHeader(lines, "Content-Type:"), 0);
    EXPECT_TRUE(bodyOf(server.lastRequest()).isEmpty());
}

TEST_F(QKInternetTest, HeadersGoInTheClientsOrder)
{
    // Sets each source of headers at once: accept, referer, credentials, free headers and the
    // form's content type.
    RawHttpServer server(answer(kOk));
    const QStringList form{QStringLiteral("a=1")};
    THttpStream s(server.url(), QString(), &form, QStringLiteral("http://ref.example/page"));
    s.SetAccept(QStringLiteral("application/json"));
    s.SetAuthorizationUser(QStringLiteral("j\u00fcrgen"));
    s.SetAuthorizationPassword(QStringLiteral("p:w"));
    s.AdditionalHeaders() << QStringLiteral("X-First: 1") << QStringLiteral("X-Second: 2");
    EXPECT_EQ(s.StatusCode(), 200u);

    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    EXPECT_EQ(lines[0], "POST / HTTP/1.1");
    const QByteArray basic = "Authorization: Basic " + QByteArray("j\xc3\xbcrgen:p:w").toBase64();
    const QList<QByteArray> ordered{"Accept: application/json", "Referer: http://ref.example/page", basic,
                                    "X-First: 1", "X-Second: 2",
                                    "Content-Type: application/x-www-form-urlencoded"};
    qsizetype previous = -1;
    for (const QByteArray& h : ordered) {
        const qsizetype at = lines.indexOf(h);
        // Checks presence and order in one step: a missing header gives -1, which is never greater
        // than the previous index, not even for the first entry, where that is -1 too.
        EXPECT_GT(at, previous) << h.constData();
        previous = at;
    }
    EXPECT_EQ(countHeader(lines, "Accept:"), 1);
    EXPECT_EQ(bodyOf(server.lastRequest()), "a=1");
}

TEST_F(QKInternetTest, BearerWinsOverBasic)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(), QString(), nullptr, QString());
    // Set before user and password and still used, so the choice does not depend on which setter
    // ran last.
    s.SetBearer(QStringLiteral("tok.en"));
    s.SetAuthorizationUser(QStringLiteral("u"));
    s.SetAuthorizationPassword(QStringLiteral("p"));
    s.StatusCode();
    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    EXPECT_EQ(countHeader(lines, "Authorization:"), 1);
    EXPECT_TRUE(lines.contains("Authorization: Bearer tok.en"));
}

// Without a body the verb is GET. A form list makes it POST even when the list is empty, whereas
// an empty raw body counts as none. An explicit method wins in both cases and leaves the body as
// it is.
TEST_F(QKInternetTest, VerbRule)
{
    struct Case {
        const char* name;
        // A factory rather than a ready stream, because the URL is known only once the case's
        // server runs, and because each case is meant to pick a different constructor.
        std::function<std::unique_ptr<THttpStream>(const QString&)> make;
        const char* requestLine;
        const char* body;
    };
    const QStringList emptyForm;
    const Case cases[] = {
        {"nothing", [](const QString& u) { return std::make_unique<THttpStream>(u, QString(), nullptr, QString()); },
         "GET / HTTP/1.1", ""},
        {"empty form list",
         [&](const QString& u) { return std::make_unique<THttpStream>(u, QString(), &emptyForm, QString()); },
         "POST / HTTP/1.1", ""},
        {"raw body",
         [](const QString& u) { return std::make_unique<THttpStream>(u, QString(), QByteArray("{}"), QString()); },
         "POST / HTTP/1.1", "{}"},
        {"empty raw body",
         [](const QString& u) { return std::make_unique<THttpStream>(u, QString(), QByteArray(), QString()); },
         "GET / HTTP/1.1", ""},
        {"byte body",
         [](const QString& u) {
             // 0x80 is not valid UTF-8 on its own, so this case shows that bytes are sent without
             // any conversion. The expected literal is split because \x80A would be read as one
             // escape.
             return std::make_unique<THttpStream>(u, QString(), std::vector<quint8>{0x80, 0x41}, QString());
         },
         "POST / HTTP/1.1", "\x80" "A"},
        {"method with body",
         [](const QString& u) {
             auto s = std::make_unique<THttpStream>(u, QString(), QByteArray("x=1"), QString());
             s->SetMethod(QStringLiteral("PUT"));
             return s;
         },
         "PUT / HTTP/1.1", "x=1"},
        {"method without body",
         [](const QString& u) {
             auto s = std::make_unique<THttpStream>(u, QString(), nullptr, QString());
             s->SetMethod(QStringLiteral("DELETE"));
             return s;
         },
         "DELETE / HTTP/1.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case makes sure that lastRequest() belongs to this case.
        RawHttpServer server(answer(kOk));
        auto s = c.make(server.url());
        EXPECT_EQ(s->StatusCode(), 200u);
        EXPECT_EQ(headerLines(server.lastRequest()).value(0).trimmed(), QByteArray(c.requestLine));
        EXPECT_EQ(bodyOf(server.lastRequest()), QByteArray(c.body));
    }
}

TEST_F(QKInternetTest, CallersContentTypeIsTheOnlyOne)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(), QString(), QByteArray("{\"a\":1}"), QString());
    // A content type among the free headers takes the place of the client's own; two such lines
    // would leave the server to choose.
    s.AdditionalHeaders() << QStringLiteral("Content-Type: application/json");
    s.StatusCode();
    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    EXPECT_EQ(countHeader(lines, "Content-Type:"), 1);
    EXPECT_TRUE(lines.contains("Content-Type: application/json"));
}

// Attaching a file is enough to turn the request into a POST with a multipart body, although the
// stream was created without one.
TEST_F(QKInternetTest, MultipartBytes)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(), QString(), nullptr, QString());
    QBuffer content;
    content.setData("hello");
    content.open(QIODevice::ReadOnly);
    content.seek(5); // the copy starts from the beginning whatever the position
    // Only the last part of the path is sent as file name: "C:\\dir\\a.txt" becomes "a.txt", even
    // on a platform where the backslash is no separator.
    s.AttachFile(QStringLiteral("C:\\dir\\a.txt"), QStringLiteral("upload"), &content);
    EXPECT_EQ(s.StatusCode(), 200u);

    const QByteArray boundary = "----WebKitFormBoundaryX5ZfpIHrOwSIpfxa";
    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    EXPECT_EQ(lines[0], "POST / HTTP/1.1");
    EXPECT_TRUE(lines.contains("Content-Type: multipart/form-data; boundary=" + boundary));
    // Compares the whole body, since every line break counts: the blank line ends the part's
    // headers, the break after "hello" belongs to the next delimiter, and the two dashes at the
    // end close the message.
    EXPECT_EQ(bodyOf(server.lastRequest()),
              "--" + boundary + "\r\n"
              "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n"
              "hello\r\n"
              "--" + boundary + "--\r\n");
}

TEST_F(QKInternetTest, EveryFileIsAPartWithEscapedNamesAndAFreshBoundary)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(), QString(), nullptr, QString());
    const QByteArray fixed = "----WebKitFormBoundaryX5ZfpIHrOwSIpfxa";
    QBuffer first;
    // The content holds the usual boundary as a full delimiter line. If the client used that
    // boundary, the receiver would end the first part after "x".
    first.setData("x\r\n--" + fixed + "\r\ny");
    first.open(QIODevice::ReadOnly);
    QBuffer second;
    second.setData("2");
    second.open(QIODevice::ReadOnly);
    s.AttachFile(QStringLiteral("/tmp/q\"uote.bin"), QStringLiteral("f\r\n1"), &first);
    s.AttachFile(QStringLiteral("b.bin"), QStringLiteral("f2"), &second);
    s.StatusCode();

    const QList<QByteArray> lines = trimmed(headerLines(server.lastRequest()));
    const qsizetype ct = indexOfHeader(lines, "Content-Type: multipart/form-data; boundary=");
    ASSERT_GE(ct, 0);
    // 9 is the length of "boundary=", so the value after it remains.
    const QByteArray boundary = lines[ct].mid(lines[ct].indexOf("boundary=") + 9);
    EXPECT_NE(boundary, fixed);
    // The rule behind the choice: the boundary must not occur in any content that it separates.
    EXPECT_FALSE(first.data().contains(boundary));
    const QByteArray body = bodyOf(server.lastRequest());
    // One delimiter for each of the two parts. The closing one is not counted, because dashes
    // stand between its boundary and the line break.
    EXPECT_EQ(body.count("--" + boundary + "\r\n"), 2);
    EXPECT_TRUE(body.endsWith("--" + boundary + "--\r\n"));
    // Line breaks and quotes in names are percent-escaped. Left as they are, a quote would end the
    // name early and a line break would start a new header inside the part.
    EXPECT_TRUE(body.contains("name=\"f%0D%0A1\"; filename=\"q%22uote.bin\"\r\n"));
    EXPECT_TRUE(body.contains("name=\"f2\"; filename=\"b.bin\"\r\n"));
}

TEST_F(QKInternetTest, LineBreaksInHeaderValuesAreRefused)
{
    // Covers \r\n, a lone \n and a lone \r, each through a different setter, so the check cannot
    // sit in only one of them or look only for the pair.
    const std::function<void(THttpStream&)> setups[] = {
        [](THttpStream& s) { s.AdditionalHeaders() << QStringLiteral("X-A: 1\r\nEvil: 1"); },
        [](THttpStream& s) { s.SetBearer(QStringLiteral("tok\nEvil: 1")); },
        [](THttpStream& s) { s.SetAccept(QStringLiteral("a\rb")); },
    };
    for (const auto& setup : setups) {
        RawHttpServer server(answer(kOk));
        THttpStream s(server.url(), QString(), nullptr, QString());
        setup(s);
        EXPECT_THROW(s.StatusCode(), EOSError);
        // The failed attempt counts as the one run of this stream: the second call reports status
        // 0 and does not throw again.
        EXPECT_EQ(s.StatusCode(), 0u); // not retried
        // The refusal comes before anything is sent, so the server sees no request at all.
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

TEST_F(QKInternetTest, FormListIsCopiedWhenTheStreamIsCreated)
{
    RawHttpServer server(answer(kOk));
    auto form = std::make_unique<QStringList>(QStringList{QStringLiteral("a=1")});
    THttpStream s(server.url(), QString(), form.get(), QString());
    form->append(QStringLiteral("b=2"));
    // Change and destruction both happen before the request runs. A stream that kept the pointer
    // would send "b=2" as well or read freed memory.
    form.reset();
    s.StatusCode();
    EXPECT_EQ(bodyOf(server.lastRequest()), "a=1");
}

// --- responses -------------------------------------------------------------------------------

TEST_F(QKInternetTest, ResponseHeadersAndProperties)
{
    // Three dispositions test the choice of the file name: the last one that carries a name wins,
    // so "second.txt" replaces "first.txt", and the "inline" line without a name does not clear
    // it. The unquoted name ends at the semicolon.
    RawHttpServer server(answer(RawHttpServer::response(
        200, "{}",
        {"Content-Type: application/json; charset=\"utf-8\"",
         "Content-Disposition: attachment; filename=\"first.txt\"",
         "content-disposition: attachment; filename=second.txt; size=2",
         "Content-Disposition: inline"},
        "Fine")));
    THttpStream s(server.url(), QString(), nullptr, QString());
    EXPECT_EQ(s.ContentEncodingCharSet(), QString()); // reading it alone sends nothing
    EXPECT_TRUE(server.requests().isEmpty());

    // This is the call that runs the request; the properties read below come from the same answer.
    // The list starts with the status line.
    EXPECT_EQ(s.ResponseHeaders().value(0), QStringLiteral("HTTP/1.1 200 Fine"));
    EXPECT_EQ(s.ContentType(), QStringLiteral("application/json"));
    EXPECT_EQ(s.ContentEncodingCharSet(), QStringLiteral("utf-8"));
    EXPECT_EQ(s.ContentDispositionFileName(), QStringLiteral("second.txt"));
    EXPECT_EQ(s.readAll(), "{}");
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(s.StatusCode(), 200u);
    EXPECT_EQ(server.requests().size(), 1); // never run twice
}

// An error status is an ordinary answer: no exception, and the body stays readable. Exceptions are
// kept for requests that got no usable answer.
TEST_F(QKInternetTest, ErrorStatusKeepsItsBody)
{
    RawHttpServer server(answer(RawHttpServer::response(404, "no such song", {"Content-Type: text/plain"})));
    THttpStream s(server.url(QStringLiteral("/missing")), QString(), nullptr, QString());
    EXPECT_EQ(s.StatusCode(), 404u);
    EXPECT_EQ(s.readAll(), "no such song");
    // Empty because the content type names no charset; no default is filled in.
    EXPECT_EQ(s.ContentEncodingCharSet(), QString());
}

TEST_F(QKInternetTest, WritesChangeOnlyTheBufferedBody)
{
    RawHttpServer server(answer(RawHttpServer::response(200, "abcdef")));
    THttpStream s(server.url(), QString(), nullptr, QString());
    // Seeking needs the body and therefore already runs the request. From then on the stream
    // behaves like a buffer: "XY" at 2 gives "abXYef", and "1234" overwrites "ef" and adds two
    // bytes, so "abXY1234" remains.
    ASSERT_TRUE(s.seek(2));
    EXPECT_EQ(s.write("XY"), 2);
    EXPECT_EQ(s.write("1234"), 4);
    ASSERT_TRUE(s.seek(0));
    EXPECT_EQ(s.readAll(), "abXY1234");
    // Writing and reading back stay local; the server still has just the one request.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(QKInternetTest, RedirectsKeepCredentialsOnTheSameServerOnly)
{
    RawHttpServer other(answer(RawHttpServer::response(200, "elsewhere")));
    // Answers each step only if it comes with the expected verb. Anything else gets a 500, which
    // would show up in the status check below.
    RawHttpServer server([&](RawConnection& c, const QByteArray& request) {
        if (request.startsWith("POST /start"))
            c.send(RawHttpServer::response(302, "", {"Location: /second"}));
        else if (request.startsWith("GET /second"))
            c.send(RawHttpServer::response(307, "", {"Location: " + other.url(QStringLiteral("/third")).toUtf8()}));
        else
            c.send(RawHttpServer::response(500, ""));
    });
    THttpStream s(server.url(QStringLiteral("/start")), QString(), QByteArray("a=1"), QString());
    s.SetBearer(QStringLiteral("secret-token"));
    s.AdditionalHeaders() << QStringLiteral("X-Subscription-Key: k");
    EXPECT_EQ(s.StatusCode(), 200u);
    EXPECT_EQ(s.readAll(), "elsewhere");

    const QList<QByteArray> requests = server.requests();
    // Stops the test here if a step is absent, because the lines below index into this list.
    ASSERT_EQ(requests.size(), 2);
    const QList<QByteArray> second = trimmed(headerLines(requests[1]));
    EXPECT_EQ(second[0], "GET /second HTTP/1.1"); // a 302 after a POST continues as GET
    EXPECT_TRUE(second.contains("Authorization: Bearer secret-token"));
    EXPECT_TRUE(bodyOf(requests[1]).isEmpty());

    // Both servers run on the loopback address and differ only in their port, which is enough to
    // count as another server. Free headers are dropped as well, since the client cannot know
    // which of them carry a key.
    const QList<QByteArray> third = trimmed(headerLines(other.lastRequest()));
    EXPECT_EQ(third[0], "GET /third HTTP/1.1");
    EXPECT_EQ(countHeader(third, "Authorization:"), 0);
    EXPECT_EQ(countHeader(third, "X-Subscription-Key:"), 0);
    // After redirects the headers are those of the final answer, not of the 302 or the 307 before
    // it.
    EXPECT_EQ(s.ResponseHeaders().value(0), QStringLiteral("HTTP/1.1 200 X"));

    // A 307 or 308 keeps the method and the body, on the same server only: to another port
    // or host neither the body (it may hold a secret) nor any credential goes along.
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        RawHttpServer elsewhere(answer(RawHttpServer::response(200, "elsewhere")));
        RawHttpServer origin([&](RawConnection& c, const QByteArray& request) {
            // The first hop stays on this server and the second one leaves it, so one request
            // shows both halves of the rule.
            if (request.startsWith("POST /same"))
                c.send(RawHttpServer::response(status, "", {"Location: /kept"}));
            else if (request.startsWith("POST /kept"))
                c.send(RawHttpServer::response(status, "", {"Location: " + elsewhere.url(QStringLiteral("/away")).toUtf8()}));
            else
                c.send(RawHttpServer::response(500, ""));
        });
        THttpStream post(origin.url(QStringLiteral("/same")), QString(), QByteArray("client_secret=s3cret&refresh_token=r"),
                         QString());
        post.SetAuthorizationUser(QStringLiteral("client"));
        post.SetAuthorizationPassword(QStringLiteral("s3cret"));
        EXPECT_EQ(post.StatusCode(), 200u);
        EXPECT_EQ(post.readAll(), "elsewhere");
        ASSERT_EQ(origin.requests().size(), 2);
        const QList<QByteArray> kept = trimmed(headerLines(origin.requests()[1]));
        EXPECT_EQ(kept[0], "POST /kept HTTP/1.1");
        EXPECT_EQ(countHeader(kept, "Authorization: Basic"), 1);
        // The body is sent a second time in full, so the client must still have it after the first
        // hop.
        EXPECT_EQ(bodyOf(origin.requests()[1]), "client_secret=s3cret&refresh_token=r");
        const QByteArray away = elsewhere.lastRequest();
        const QList<QByteArray> awayLines = trimmed(headerLines(away));
        // The request that leaves the server falls back to GET, and the headers that describe a
        // body go with the body.
        EXPECT_EQ(awayLines[0], "GET /away HTTP/1.1");
        EXPECT_EQ(countHeader(awayLines, "Authorization:"), 0);
        EXPECT_EQ(countHeader(awayLines, "Content-Type:"), 0);
        EXPECT_EQ(countHeader(awayLines, "Content-Length:"), 0);
        EXPECT_TRUE(bodyOf(away).isEmpty());
        // Looks for the plain secret anywhere in the request. The Basic header would hold it in
        // base64, which this search cannot see; the count of Authorization lines above covers that
        // form.
        EXPECT_FALSE(away.contains("s3cret"));
    }
}

// A request whose address must not change refuses a redirect to another scheme, host or
// port; one on the same server is still followed.
TEST_F(QKInternetTest, SameOriginRedirectsOnly)
{
    RawHttpServer other(answer(kOk));
    RawHttpServer server([&](RawConnection& c, const QByteArray& request) {
        // The space after the path matters: without it this branch would also match "/token2" and
        // the redirects would go round in a circle.
        if (request.startsWith("POST /token "))
            c.send(RawHttpServer::response(307, "", {"Location: /token2"}));
        else if (request.startsWith("POST /token2"))
            c.send(RawHttpServer::response(307, "", {"Location: " + other.url(QStringLiteral("/steal?x=1")).toUtf8()}));
        else
            c.send(RawHttpServer::response(500, ""));
    });
    THttpStream s(server.url(QStringLiteral("/token")), QString(), QByteArray("client_secret=s"), QString());
    s.SetSameOriginRedirectsOnly(true);
    try {
        s.StatusCode();
        ADD_FAILURE() << "the redirect was followed";
    } catch (const EQKInternetException& e) {
        // The message names scheme, host and port of the refused address, but not its path or
        // query "/steal?x=1".
        EXPECT_EQ(e.message(),
                  QStringLiteral("The server redirected the request to another address (http://127.0.0.1:%1); it was "
                                 "not sent there.")
                      .arg(other.port()));
    }
    // The redirect to "/token2" on the same server was followed; only the next one was refused,
    // before any connection to the other server sent a request.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(other.requests().isEmpty());
}

// What one answer may hold in memory is capped: an answer beyond the cap, announced by its
// Content-Length or only sent, ends with an error instead of filling the memory.
TEST_F(QKInternetTest, AnAnswerLargerThanAllowedIsAnError)
{
    const QByteArray body(5000, 'x');
    // Without a Content-Length the end of the body is the end of the connection, so its size shows
    // only while it is being received.
    const QByteArray unannounced = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    struct Case {
        const char* name;
        QByteArray answer;
        qint64 limit;
        bool fits;
    };
    // The cap is inclusive: 5000 bytes fit a limit of 5000 and fail at 4999, whether or not the
    // size was announced.
    const Case cases[] = {
        {"announced, too large", RawHttpServer::response(200, body), 4999, false},
        {"not announced, too large", unannounced, 4999, false},
        {"announced, exactly the cap", RawHttpServer::response(200, body), 5000, true},
        {"not announced, exactly the cap", unannounced, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(answer(c.answer));
        THttpStream s(server.url(), QString(), nullptr, QString());
        s.SetMaxAnswerSize(c.limit);
        if (c.fits) {
            EXPECT_EQ(s.StatusCode(), 200u);
            EXPECT_EQ(s.readAll(), body);
            continue;
        }
        try {
            s.StatusCode();
            ADD_FAILURE() << "no error";
        } catch (const EQKInternetAnswerTooLarge& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The answer of the server is larger than 4999 bytes; it was not read."));
        }
        // Nothing of the part already received is kept after this error.
        EXPECT_EQ(s.size(), 0);
    }

    // The default cap (32 MB), against an answer of 40 MB.
    RawHttpServer big([](RawConnection& c, const QByteArray&) {
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const QByteArray block(1024 * 1024, 'b');
        // Stops as soon as a send fails, which happens when the client gives up at its cap and
        // closes the connection.
        for (int i = 0; i < 40; ++i)
            if (!c.send(block))
                return;
    });
    THttpStream s(big.url(), QString(), nullptr, QString());
    try {
        s.StatusCode();
        ADD_FAILURE() << "no error";
    } catch (const EQKInternetAnswerTooLarge& e) {
        // The default cap is stated in MB, while the odd limit of 4999 above is stated in bytes.
        EXPECT_EQ(e.message(), QStringLiteral("The answer of the server is larger than 32 MB; it was not read."));
    }
}

// --- progress, cancel and the event loop ---------------------------------------------------

// Sends a 3000-byte body in 30 blocks, 30 ms apart.
void slowBody(RawConnection& c, const QByteArray&)
{
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 30; ++i) {
        c.sleepMs(30);
        // Block i is filled with one letter, so the first block is all "a". A failed send means
        // that the client has left, and ends the loop early. The pauses alone make a full answer
        // take at least 900 ms.
        if (!c.send(QByteArray(100, char('a' + i % 26))))
            return;
    }
}

struct ProgressCall {
    // Milliseconds since the test started its clock, used for the distance between calls.
    qint64 atMs;
    qint32 position;
    qint32 total;
};

TEST_F(QKInternetTest, ProgressIsThrottledWithAFirstAndAFinalCall)
{
    RawHttpServer server(slowBody);
    THttpStream s(server.url(), QString(), nullptr, QString());
    std::vector<ProgressCall> calls;
    QElapsedTimer clock;
    clock.start();
    s.SetOnProgress([&](THttpStream& sender, qint32 position, qint32 total, bool&) {
        EXPECT_EQ(&sender, &s);
        calls.push_back({clock.elapsed(), position, total});
    });
    // Asking for the size runs the request to its end, so all progress calls have been made when
    // it returns.
    EXPECT_EQ(s.size(), 3000);
    ASSERT_GE(calls.size(), 2u);
    // At least the first call at 0 and the final one at 3000, however fast the body arrives.
    EXPECT_EQ(calls.front().position, 0);
    EXPECT_EQ(calls.front().total, 3000);
    EXPECT_EQ(calls.back().position, 3000);
    EXPECT_EQ(calls.back().total, 3000);
    // Compares each call with the one before it and leaves out the last, because the final call
    // comes when the body is complete and need not wait for 250 ms. With two calls the loop does
    // not run.
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_GE(calls[i].atMs - calls[i - 1].atMs, 250) << i;
}

TEST_F(QKInternetTest, CancelKeepsThePartialBody)
{
    RawHttpServer server(slowBody);
    THttpStream s(server.url(), QString(), nullptr, QString());
    s.SetOnProgress([](THttpStream&, qint32 position, qint32, bool& cancel) {
        // Lets the first call at position 0 pass, so that some of the body has arrived when the
        // cancel takes effect.
        if (position > 0)
            cancel = true;
    });
    // Cancelling from the progress callback is not an error: the call returns normally, Aborted()
    // tells of it and the bytes received so far stay. The cancel check further down throws
    // instead.
    EXPECT_NO_THROW(s.StatusCode());
    EXPECT_TRUE(s.Aborted());
    const QByteArray body = s.readAll();
    EXPECT_GT(body.size(), 0);
    EXPECT_LT(body.size(), 3000);
    EXPECT_EQ(s.size(), body.size()); // bytes received, not the Content-Length
    EXPECT_TRUE(body.startsWith('a'));
}

TEST_F(QKInternetTest, EventsAreProcessedWhileTheRequestRuns)
{
    RawHttpServer server([](RawConnection& c, const QByteArray&) {
        c.sleepMs(200);
        c.send(kOk);
    });
    bool fired = false;
    // A timer of 0 ms fires only when the event loop runs. The test itself never runs one, so
    // `fired` shows that the request did so while it waited for the server.
    QTimer::singleShot(0, [&] { fired = true; });
    THttpStream s(server.url(), QString(), nullptr, QString());
    EXPECT_EQ(s.StatusCode(), 200u);
    EXPECT_TRUE(fired);
}

// --- stalls, trickles and the caller's cancel ---------------------------------------------

// How a stand-in server misbehaves after reading the request.
enum class Misbehaviour {
    SilentBeforeHeaders, // sends nothing at all
    SilentAfterHeaders,  // sends the headers of a 1000-byte answer, then nothing
    Trickle,             // one byte of that answer every 200 ms
    SteadyButEndless,    // 100 bytes every 50 ms of an answer that never ends
};

void misbehave(Misbehaviour how, RawConnection& c)
{
    QElapsedTimer bound; // a server that outlives its test would hold the next one up
    bound.start();
    switch (how) {
    case Misbehaviour::SilentBeforeHeaders:
        // Keeps the connection open without a word until the client gives up; returning at once
        // would close it and cause a different error.
        c.waitForClose();
        return;
    case Misbehaviour::SilentAfterHeaders:
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        c.waitForClose();
        return;
    case Misbehaviour::Trickle:
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        // One byte every 200 ms is about 5 bytes a second: steady enough to keep an idle time-out
        // from expiring, but far below the limit of 100 bytes a second that the test sets.
        while (bound.elapsed() < 60000 && c.send("x"))
            c.sleepMs(200);
        return;
    case Misbehaviour::SteadyButEndless:
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n");
        // 100 bytes every 50 ms is up to 2000 a second, well above the low-speed limit. The
        // announced 10000000 bytes would take more than an hour, so only the limit for the whole
        // request can end this.
        while (bound.elapsed() < 60000 && c.send(QByteArray(100, 'x')))
            c.sleepMs(50);
        return;
    }
}

struct StallCase {
    const char* name;
    Misbehaviour how;
    qint64 cancelAfterMs;   // the caller's cancel check says yes from then on (0: never)
    bool cancelled;         // EQKInternetCancelled, else the time-out
    qint64 atLeastMs;       // when the request may end at the earliest ...
    qint64 atMostMs;        // ... and at the latest
    qint32 totalMs;         // the whole request's limit
};

// A request whose server stalls or trickles ends: within a fraction of a second once its
// caller's cancel check says so (before the headers as after them), after the low-speed rule's
// time when too little comes (the whole request's limit is far off then), and after the whole
// request's limit when the answer never ends. The idle time-out (5 s here) never gets its turn.
TEST_F(QKInternetTest, StalledAndTricklingAnswersEnd)
{
    // Each window admits one cause only. A cancel at 300 ms must end the request by 1000 ms,
    // before the total limit of 1500. The slow trickle must end by 4000 ms, long before its total
    // of 10000. The endless answer ends no earlier than about its total of 1500 ms.
    const StallCase cases[] = {
        {"cancel before headers", Misbehaviour::SilentBeforeHeaders, 300, true, 250, 1000, 1500},
        {"cancel after headers", Misbehaviour::SilentAfterHeaders, 300, true, 250, 1000, 1500},
        {"cancel a trickle", Misbehaviour::Trickle, 300, true, 250, 1000, 1500},
        {"trickle too slow", Misbehaviour::Trickle, 0, false, 900, 4000, 10000},
        {"answer never ends", Misbehaviour::SteadyButEndless, 0, false, 1400, 3000, 1500},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([how = c.how](RawConnection& conn, const QByteArray&) { misbehave(how, conn); });
        THttpStream s(server.url(), QString(), nullptr, QString());
        s.SetTimeOut(5000);
        // Fewer than 100 bytes a second during 1 second ends the request; the default time of 30
        // seconds would make the test slow.
        s.SetLowSpeedLimit(100, 1);
        s.SetTotalTimeOut(c.totalMs);
        QElapsedTimer clock;
        clock.start();
        // Refers to the clock started just above, so the delay is counted from the start of the
        // request. 0 switches the cancel off for the time-out cases.
        s.SetCancelCheck([&] { return c.cancelAfterMs > 0 && clock.elapsed() >= c.cancelAfterMs; });
        if (c.cancelled) {
            EXPECT_THROW(s.StatusCode(), EQKInternetCancelled);
        } else {
            try {
                s.StatusCode();
                ADD_FAILURE() << "no time-out";
            } catch (const EQKInternetException& e) {
                // The low-speed rule and the total limit report the same code as an ordinary
                // time-out.
                EXPECT_EQ(e.Code(), 12002);
            }
        }
        // Read before the calls below, so that the time covers the request alone.
        const qint64 ms = clock.elapsed();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LE(ms, c.atMostMs);
        EXPECT_EQ(s.StatusCode(), 0u); // the request counts as run
        EXPECT_EQ(s.size(), 0);
    }
}

// Only reads the settings of a new stream; no request is run, so nothing has to listen at this
// address.
TEST_F(QKInternetTest, TheLimitsDefaultToWhatEveryRequestGets)
{
    THttpStream s(QStringLiteral("http://127.0.0.1/"), QString(), nullptr, QString());
    EXPECT_EQ(s.TimeOut(), 30000);
    EXPECT_EQ(s.LowSpeedLimit(), 100);
    EXPECT_EQ(s.LowSpeedTime(), 30);
    EXPECT_EQ(s.TotalTimeOut(), 120000);
}

TEST_F(QKInternetTest, ACancelledRequestIsNotSent)
{
    RawHttpServer server(answer(kOk));
    THttpStream s(server.url(), QString(), nullptr, QString());
    // Says yes from the start, so the check must be asked before the request goes out and not only
    // while waiting for the answer.
    s.SetCancelCheck([] { return true; });
    EXPECT_THROW(s.StatusCode(), EQKInternetCancelled);
    EXPECT_TRUE(server.requests().isEmpty());
}

// --- transport failures --------------------------------------------------------------------

void expectTransportFailure(THttpStream& s, qint32 code, const QString& message)
{
    // Checks code and message together and afterwards the state that a failed stream must be left
    // in. An exception of another type is not caught and fails the test by itself.
    try {
        s.StatusCode();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const EQKInternetException& e) {
        EXPECT_EQ(e.Code(), code);
        EXPECT_EQ(e.message(), message);
    }
    // The stream counts as run: no retry, no status, no body.
    EXPECT_EQ(s.StatusCode(), 0u);
    // Bytes that had arrived before the failure are not offered as a body.
    EXPECT_EQ(s.size(), 0);
}

// The program talks to several servers: the message names the one that refused (with its port
// when that is not the scheme's own).
TEST_F(QKInternetTest, RefusedConnectionNamesTheServer)
{
    const int port = closedPort();
    // The refusal comes before any TLS handshake, so both schemes end with the same code and
    // message.
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        SCOPED_TRACE(scheme.toStdString());
        THttpStream s(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(port), QString(), nullptr, QString());
        expectTransportFailure(
            s, 12029, QStringLiteral("The attempt to connect to the server failed (12029). Server: 127.0.0.1:%1").arg(port));
    }
}

TEST_F(QKInternetTest, SilentServerTimesOut)
{
    RawHttpServer server([](RawConnection& c, const QByteArray&) { c.waitForClose(); });
    THttpStream s(server.url(), QString(), nullptr, QString());
    // Replaces the default of 30000 ms to keep the test short. The other limits stay at their
    // defaults, far above this, so the idle time-out is the one that ends the request.
    s.SetTimeOut(300);
    expectTransportFailure(s, 12002, QStringLiteral("The request has timed out (12002)."));
}

TEST_F(QKInternetTest, ServerStallingMidBodyTimesOut)
{
    RawHttpServer server([](RawConnection& c, const QByteArray&) {
        // Ten bytes of the body do arrive, so the time-out must also work after the headers, and
        // the helper's check for size 0 shows that the partial body is dropped.
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(10, 'x'));
        c.waitForClose();
    });
    THttpStream s(server.url(), QString(), nullptr, QString());
    s.SetTimeOut(300);
    expectTransportFailure(s, 12002, QStringLiteral("The request has timed out (12002)."));
}

TEST_F(QKInternetTest, ResetMidBody)
{
    RawHttpServer server([](RawConnection& c, const QByteArray&) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100, 'x'));
        // Gives the client time to receive the headers and the first bytes, so that the reset
        // falls into the body and not before the answer.
        c.sleepMs(100);
        c.reset();
    });
    THttpStream s(server.url(), QString(), nullptr, QString());
    expectTransportFailure(s, 12031, QStringLiteral("The connection with the server has been reset (12031)."));
}

TEST_F(QKInternetTest, ShortBody)
{
    // The server sends 100 of the 1000 announced bytes and is done. An orderly end that comes too
    // early gives 12030, whereas a reset gives 12031.
    RawHttpServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(100, 'x')));
    THttpStream s(server.url(), QString(), nullptr, QString());
    expectTransportFailure(s, 12030,
                           QStringLiteral("The connection with the server has been terminated (12030)."));
}

TEST_F(QKInternetTest, MalformedUrl)
{
    // A URL without a host does not fail in the constructor; the error appears when the request is
    // to run.
    THttpStream s(QStringLiteral("http://:80/x"), QString(), nullptr, QString());
    expectTransportFailure(s, 12005, QStringLiteral("The URL is invalid (12005)."));

    // A redirect to an address of another kind is an address that cannot be requested.
    RawHttpServer server(answer(RawHttpServer::response(302, "", {"Location: ftp://127.0.0.1/x"})));
    THttpStream redirected(server.url(), QString(), nullptr, QString());
    expectTransportFailure(redirected, 12005, QStringLiteral("The URL is invalid (12005)."));
}

// An answer whose status line or header cannot be read is the server's fault, not the URL's:
// the message says so and names the server.
TEST_F(QKInternetTest, AnAnswerThatCannotBeReadNamesTheServer)
{
    // In turn: no status line at all, a status code that is no number, an unknown protocol
    // version, and a valid start followed by a header line without a colon.
    const QByteArray answers[] = {
        "garbage instead of a status line\r\n\r\nbody",
        "HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nhi",
        "HTTP/9.9 200 OK\r\nContent-Length: 2\r\n\r\nhi",
        "HTTP/1.1 200 OK\r\nA header without a colon\r\nContent-Length: 2\r\n\r\nhi",
    };
    for (const QByteArray& bytes : answers) {
        SCOPED_TRACE(bytes.toStdString());
        RawHttpServer server(answer(bytes));
        THttpStream s(server.url(), QString(), nullptr, QString());
        // The message gives the host so that the user can tell which of several servers answered
        // badly.
        expectTransportFailure(s, 12152, QStringLiteral("The answer of the server 127.0.0.1 could not be read (12152)."));
    }
}

// --- TLS -------------------------------------------------------------------------------------

class QKInternetTlsTest : public QKInternetTest {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the one of the base class and the test framework calls only this
        // one, so the proxy variables are cleared by calling the other here.
        QKInternetTest::SetUpTestSuite();
        trustedCa = test::makeTestCa(QStringLiteral("Tunelog Test CA"));
        // The test servers' certificates are signed by an authority made up for this run, which no
        // system store knows; without this call even the valid one would be refused.
        qkinternet::SetExtraTrustedCaForTests(trustedCa.certificatePem);
    }
    // The extra authority is not bound to a stream or a fixture, so it is replaced here before
    // other suites run in the same process.
    static void TearDownTestSuite() { qkinternet::SetExtraTrustedCaForTests(QByteArray()); }

    static void hello(httplib::Server& server)
    {
        server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    }

    // Static because it is made once for the suite, and the tests sign their server certificates
    // with it.
    static inline test::PemCertificate trustedCa;
};

TEST_F(QKInternetTlsTest, TrustedCertificateWorks)
{
    const auto cert = test::makeTestServerCertificate(trustedCa, {}, {QStringLiteral("127.0.0.1")}, -60, 86400);
    test::TlsHttpServer server(cert.certificatePem, cert.privateKeyPem, hello);
    ASSERT_TRUE(server.isValid());
    THttpStream s(server.url(QStringLiteral("127.0.0.1")), QString(), nullptr, QString());
    EXPECT_EQ(s.StatusCode(), 200u);
    EXPECT_EQ(s.readAll(), "hello");
}

TEST_F(QKInternetTlsTest, CertificateFailures)
{
    // Made in the same way as the trusted one but never registered with the client, so trust is
    // the only difference.
    const auto unknownCa = test::makeTestCa(QStringLiteral("Somebody Else"));
    struct Case {
        const char* name;
        test::PemCertificate cert;
        qint32 code;
        QString message;
    };
    // Each certificate has exactly one defect, so that each code can have only one cause: the
    // first has the right address and dates, the second is trusted and in date but issued for
    // "other.invalid", and the third ran from ten days ago until yesterday.
    const Case cases[] = {
        {"unknown CA", test::makeTestServerCertificate(unknownCa, {}, {QStringLiteral("127.0.0.1")}, -60, 86400),
         12045,
         QStringLiteral("The function is unfamiliar with the Certificate Authority that generated the "
                        "server's certificate (12045).")},
        {"wrong host",
         test::makeTestServerCertificate(trustedCa, {QStringLiteral("other.invalid")}, {}, -60, 86400), 12038,
         QStringLiteral("SSL certificate common name (host name field) is incorrect (12038).")},
        {"expired",
         test::makeTestServerCertificate(trustedCa, {}, {QStringLiteral("127.0.0.1")}, -10 * 86400, -86400),
         12037,
         QStringLiteral("SSL certificate date that was received from the server is bad. The certificate is "
                        "expired (12037).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsHttpServer server(c.cert.certificatePem, c.cert.privateKeyPem, hello);
        ASSERT_TRUE(server.isValid());
        THttpStream s(server.url(QStringLiteral("127.0.0.1")), QString(), nullptr, QString());
        expectTransportFailure(s, c.code, c.message);
    }
}

TEST_F(QKInternetTlsTest, NoRedirectFromHttpsToHttp)
{
    RawHttpServer plain(answer(kOk));
    const auto cert = test::makeTestServerCertificate(trustedCa, {}, {QStringLiteral("127.0.0.1")}, -60, 86400);
    const std::string target = plain.url(QStringLiteral("/x")).toStdString();
    test::TlsHttpServer server(cert.certificatePem, cert.privateKeyPem, [&](httplib::Server& srv) {
        // The target is copied into the handler, which answers requests from both blocks below.
        auto redirect = [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); };
        srv.Get("/", redirect);
        srv.Post("/", redirect);
    });
    ASSERT_TRUE(server.isValid());
    {
        THttpStream s(server.url(QStringLiteral("127.0.0.1")), QString(), nullptr, QString());
        s.SetBearer(QStringLiteral("secret"));
        // The code depends on what would be exposed: without a body the change to plain HTTP gives
        // 12040, and with one, as in the next block, 12052.
        expectTransportFailure(s, 12040,
                               QStringLiteral("The application is moving from an SSL to an non-SSL connection "
                                              "because of a redirect (12040)."));
    }
    {
        THttpStream s(server.url(QStringLiteral("127.0.0.1")), QString(), QByteArray("a=1"), QString());
        expectTransportFailure(s, 12052,
                               QStringLiteral("The data being submitted to an SSL connection is being redirected "
                                              "to a non-SSL connection (12052)."));
    }
    // Both redirects were refused before a request went out, so neither the bearer token nor the
    // body reached the plain server.
    EXPECT_TRUE(plain.requests().isEmpty());
}

} // namespace
