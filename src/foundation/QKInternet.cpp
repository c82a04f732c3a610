/*
 * Sends HTTP requests through libcurl and offers the answer as a seekable in-memory device. A
 * THttpStream only collects its settings at first; the first read, seek, size or answer getter
 * goes through EnsureStarted into PerformRequest, so post data, files and headers must be set
 * before that. PerformRequest turns the settings into a RequestPlan and runs one Transfer per
 * redirect hop, whose curl callbacks fill the stream's body and header fields. Qt events are
 * processed while it waits. Failures leave as exceptions, most transport ones with a numeric code.
 * All requests in the process share one curl share handle, set up once by LoadWinInet.
 */
#include "foundation/QKInternet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"

namespace tunelog {

namespace {

// Starting value only: PerformRequest appends a number when an attached file contains this text.
constexpr char kBoundary[] = "----WebKitFormBoundaryX5ZfpIHrOwSIpfxa";
constexpr char kUserAgent[] = "Mozilla/4.*";
// Hops 0 to 9 may follow a redirect. The answer to hop 10 is delivered as it is, even when it is a
// redirect itself, so a request makes at most 11 exchanges.
constexpr int kMaxRedirects = 10;
// More than this must pass between two unforced progress calls.
constexpr qint64 kProgressIntervalMs = 250;
// Longest single wait in the transfer loop, and so roughly the longest delay before events and the
// cancel check get their turn.
constexpr long kPollMs = 20;

// Error codes quoted in the transport messages.
enum : qint32 {
    kTimeout = 12002,
    kInvalidUrl = 12005,
    kNameNotResolved = 12007,
    kNoDirectAccess = 12023,
    kCannotConnect = 12029,
    kConnectionAborted = 12030,
    kConnectionReset = 12031,
    kCertDateInvalid = 12037,
    kCertCnInvalid = 12038,
    kHttpToHttpsOnRedir = 12039,
    kHttpsToHttpOnRedir = 12040,
    kInvalidCa = 12045,
    kHttpsHttpSubmitRedir = 12052,
    kCertRevFailed = 12057,
    kInvalidServerResponse = 12152,
    kSecurityChannelError = 12157,
    kTcpIpNotInstalled = 12159,
    kDisconnected = 12163,
    kServerUnreachable = 12164,
    kCertRevoked = 12170,
};

// A code without a row gives an empty text, and raiseTransport would throw it as an empty message,
// so a new code needs its row here.
QString transportMessage(qint32 code)
{
    switch (code) {
    case kTimeout: return QStringLiteral("The request has timed out (%1).").arg(code);
    case kInvalidUrl: return QStringLiteral("The URL is invalid (%1).").arg(code);
    case kNameNotResolved: return QStringLiteral("The server name could not be resolved (%1).").arg(code);
    case kNoDirectAccess:
        return QStringLiteral("Direct network access cannot be made at this time (%1).").arg(code);
    case kCannotConnect: return QStringLiteral("The attempt to connect to the server failed (%1).").arg(code);
    case kConnectionAborted:
        return QStringLiteral("The connection with the server has been terminated (%1).").arg(code);
    case kConnectionReset: return QStringLiteral("The connection with the server has been reset (%1).").arg(code);
    case kCertDateInvalid:
        return QStringLiteral("SSL certificate date that was received from the server is bad. "
                              "The certificate is expired (%1).").arg(code);
    case kCertCnInvalid:
        return QStringLiteral("SSL certificate common name (host name field) is incorrect (%1).").arg(code);
    case kHttpToHttpsOnRedir:
        return QStringLiteral("The application is moving from a non-SSL to an SSL connection because "
                              "of a redirect (%1).").arg(code);
    case kHttpsToHttpOnRedir:
        return QStringLiteral("The application is moving from an SSL to an non-SSL connection because "
                              "of a redirect (%1).").arg(code);
    case kInvalidCa:
        return QStringLiteral("The function is unfamiliar with the Certificate Authority that generated "
                              "the server's certificate (%1).").arg(code);
    case kHttpsHttpSubmitRedir:
        return QStringLiteral("The data being submitted to an SSL connection is being redirected to a "
                              "non-SSL connection (%1).").arg(code);
    case kCertRevFailed: {
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(now.time(), QLocale::LongFormat);
        // Chained arg calls fill the lowest marker first: the code goes to %1, the local date and
        // time to %2.
        return QStringLiteral("Unable to validate the revocation of the SSL certificate because the "
                              "revocation server is unavailable (%1). This error can also happen if "
                              "the clock of your PC is wrong (%2).").arg(code).arg(stamp);
    }
    case kSecurityChannelError: return QStringLiteral("Internet Security Channel Error (%1).").arg(code);
    case kTcpIpNotInstalled: return QStringLiteral("TCP/IP not installed (%1).").arg(code);
    case kDisconnected: return QStringLiteral("The Internet connection has been lost (%1).").arg(code);
    case kServerUnreachable:
        return QStringLiteral("The Web site or server indicated is unreachable. (%1).").arg(code);
    case kCertRevoked: return QStringLiteral("SSL certificate was revoked (%1).").arg(code);
    default: return {};
    }
}

// The code travels twice, in the message for the user and as a value for handlers that have to
// tell failures apart.
[[noreturn]] void raiseTransport(qint32 code)
{
    throw EQKInternetException(transportMessage(code), code);
}

// An answer whose status line or header cannot be read (the server's fault, not the URL's).
[[noreturn]] void raiseUnreadableAnswer(const QString& host)
{
    throw EQKInternetException(QStringLiteral("The answer of the server %1 could not be read (%2).")
                                   .arg(host)
                                   .arg(kInvalidServerResponse),
                               kInvalidServerResponse);
}

// No connection to the server could be made: the message names the server (and its port when
// it is not the scheme's own), as the program talks to several.
[[noreturn]] void raiseCannotConnect(const QUrl& url)
{
    // Built from host and port alone, so path, query and user info stay out of the message.
    // PerformRequest writes the port into its first URL even when it is the default, hence the
    // comparison: https with port 443 shows just the host, with 8443 it shows host:8443.
    QUrl server;
    server.setHost(url.host());
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (url.port(defaultPort) != defaultPort)
        server.setPort(url.port());
    throw EQKInternetException(transportMessage(kCannotConnect) + QStringLiteral(" Server: ") + server.authority(),
                               kCannotConnect);
}

// A limit of whole megabytes is shown as such: 8388608 gives "8 MB", 1500000 gives "1500000
// bytes".
[[noreturn]] void raiseAnswerTooLarge(qint64 limit)
{
    constexpr qint64 kMB = 1024 * 1024;
    const QString size = limit % kMB == 0 ? QStringLiteral("%1 MB").arg(limit / kMB) : QStringLiteral("%1 bytes").arg(limit);
    throw EQKInternetAnswerTooLarge(QStringLiteral("The answer of the server is larger than %1; it was not read.").arg(size));
}

// The text is inserted last, so a percent marker inside it is left as it stands.
[[noreturn]] void raiseSystemError(qint32 code, const QString& text)
{
    throw EOSError(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(text), code);
}

// --- process-wide transfer state -----------------------------------------------------------

std::once_flag g_initOnce;
// Written only inside the call_once of LoadWinInet and read there after call_once has returned,
// which orders the two across threads; a plain bool is enough.
bool g_initOk = false;

// One share handle for every request: connections, TLS sessions and resolved names are
// reused between stream objects. Locks make it safe when objects live on several threads.
struct Share {
    // Null until LoadWinInet has succeeded in creating it; PerformRequest gives it to each easy
    // handle.
    CURLSH* handle = nullptr;
    // One mutex for each kind of shared data, indexed by curl_lock_data, so that a name lookup
    // does not wait for a thread working on the connection pool.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};
Share g_share;

// curl also says whether it wants shared or exclusive access. That is ignored, since the unlock
// callback is not told which it was; every access locks exclusively.
void shareLock(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    g_share.locks[data].lock();
}

void shareUnlock(CURL*, curl_lock_data data, void*)
{
    g_share.locks[data].unlock();
}

// Guards g_extraCa, which one thread may replace while another starts a request.
std::mutex g_extraCaMutex;
// PEM text; while it is empty, PerformRequest leaves curl's own choice of certificate authorities
// alone.
QByteArray g_extraCa;

// Returns its own QByteArray, taken under the lock. The caller's bytes stay valid when the global
// is replaced later, which PerformRequest relies on.
QByteArray extraTrustedCa()
{
    std::lock_guard<std::mutex> guard(g_extraCaMutex);
    return g_extraCa;
}

// For the progress callback, which is given 32-bit numbers: 3000000000 becomes 2147483647, a
// negative value becomes 0.
qint32 clampToInt32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, 0, std::numeric_limits<qint32>::max()));
}

// A zero character counts too, because curl takes header lines as zero-terminated strings and
// would cut the line there.
bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

// Other 3xx answers, such as 300 or 304, are handed to the caller as final answers.
bool isRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header bytes from a server: valid UTF-8 as UTF-8, anything else as Windows-1252.
QString decodeHeaderBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // The UTF-8 check ends at the first 0 byte and would leave the rest unchecked, so bytes
    // containing a 0 are read as Windows-1252.
    if (platform::isValidUtf8(bytes) && !bytes.contains('\0'))
        return QString::fromUtf8(bytes);
    return platform::fromWindows1252(bytes);
}

// Multipart names: quotes, CR and LF are percent-escaped so a name cannot end its field.
QByteArray escapeFormName(const QString& name)
{
    // Works on the UTF-8 bytes; a name such as a"b becomes a%22b. Other characters, the percent
    // sign included, pass unchanged.
    QByteArray out;
    for (char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QString fileNameWithoutFolder(const QString& path)
{
    // Both kinds of slash count, whichever comes last. Without either, both searches give -1 and
    // the whole text is the name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// The request target as bytes for the URL: blanks, control characters and non-ASCII text
// are percent-encoded, everything else goes as given.
QByteArray encodeTarget(const QString& target)
{
    // The percent sign is kept, so a target that is already escaped is not escaped twice: "/a
    // b%20c" becomes "/a%20b%20c".
    QByteArray out;
    for (unsigned char c : target.toUtf8()) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            // The padding matters below 0x10: a tab must become %09, not %9.
            out += QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        } else {
            out += char(c);
        }
    }
    return out;
}

// What one exchange sends. PerformRequest keeps one plan for the whole request and copies it for
// each hop. curl is given a pointer into body without copying it, so the copy must live as long as
// its transfer.
struct RequestPlan {
    QByteArray url;
    QByteArray verb;
    // Separate from body being empty: an empty form list still sends a body, of length 0.
    bool hasBody = false;
    QByteArray body;
    QList<QByteArray> headers; // in sending order
    bool secure = false;
};

} // namespace

// --- library initialisation ----------------------------------------------------------------

bool LoadWinInet()
{
    // The setup is tried once per process. The lambda returns normally on failure too, so a failed
    // attempt is final and later calls report false again.
    std::call_once(g_initOnce, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return;
        // A curl without TLS support counts as unavailable, since https could not be served.
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (!info || !(info->features & CURL_VERSION_SSL))
            return;
        g_share.handle = curl_share_init();
        if (!g_share.handle)
            return;
        // The lock functions go in before the handle can reach a transfer; from then on several
        // threads may use it at once.
        curl_share_setopt(g_share.handle, CURLSHOPT_LOCKFUNC, shareLock);
        curl_share_setopt(g_share.handle, CURLSHOPT_UNLOCKFUNC, shareUnlock);
        curl_share_setopt(g_share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(g_share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(g_share.handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        // Set last, so that each early return above leaves it false.
        g_initOk = true;
    });
    return g_initOk;
}

namespace qkinternet {

// Affects requests that start afterwards: PerformRequest reads the value once, before its first
// hop. An empty array switches it off again.
void SetExtraTrustedCaForTests(const QByteArray& pem)
{
    std::lock_guard<std::mutex> guard(g_extraCaMutex);
    g_extraCa = pem;
}

UrlParts SplitUrl(const QString& url)
{
    UrlParts parts;
    QString rest = url;
    if (rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        rest = rest.mid(8);
        parts.secure = true;
        parts.port = 443;
    } else {
        if (rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
            rest = rest.mid(7);
        parts.port = 80;
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString hostPart = slash < 0 ? rest : rest.left(slash);
    // The target begins with a slash in either case, as the request line needs it; a URL without a
    // path gets "/".
    parts.target = slash < 0 ? QStringLiteral("/") : QLatin1Char('/') + rest.mid(slash + 1);
    const qsizetype colon = hostPart.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString portText = hostPart.mid(colon + 1);
        hostPart = hostPart.left(colon);
        // A port text that is not an integer is dropped together with its colon, and the scheme's
        // port stays.
        if (IsValidInteger(portText)) {
            bool ok = false;
            qint64 value = 0;
            // A leading $ marks hexadecimal digits: "$1F90" is port 8080.
            if (portText.startsWith(QLatin1Char('$')))
                value = portText.mid(1).toLongLong(&ok, 16);
            else
                value = portText.toLongLong(&ok, 10);
            // Also catches numbers too long for 64 bits, where ok is false. Port 0 passes;
            // PerformRequest then leaves the port out of the URL.
            if (!ok || value < 0 || value > 65535)
                throw ERangeError(QStringLiteral("Range check error"));
            parts.port = quint16(value);
        }
    }
    parts.host = hostPart;
    return parts;
}

// Splits at the first semicolon: text/html; charset="utf-8" gives "text/html" and "utf-8". The
// charset is looked for only directly after that semicolon, and is cleared first so that no
// earlier value survives in the caller's variable.
void ParseContentType(const QString& value, QString& contentType, QString& charset)
{
    const qsizetype semi = value.indexOf(QLatin1Char(';'));
    contentType = semi < 0 ? value : value.left(semi);
    charset.clear();
    if (semi < 0)
        return;
    const QString params = value.mid(semi + 1).trimmed();
    if (!params.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
        return;
    const QString after = params.mid(params.indexOf(QLatin1Char('=')) + 1);
    if (after.startsWith(QLatin1Char('"'))) {
        const qsizetype close = after.indexOf(QLatin1Char('"'), 1);
        // With the closing quote missing, everything after the opening one is taken.
        charset = close < 0 ? after.mid(1) : after.mid(1, close - 1);
    } else {
        charset = after;
    }
}

// Every line ends up in result.lines, readable or not; the named fields are picked out on the way.
// The first Content-Type and the first Content-Length count, while a later Content-Disposition
// with a file name replaces an earlier one.
ParsedHeaders ParseResponseHeaders(const QList<QByteArray>& rawLines)
{
    ParsedHeaders result;
    bool haveType = false;
    bool haveLength = false;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const QString line = decodeHeaderBytes(rawLines[i]);
        result.lines.append(line);
        if (i == 0)
            continue; // the status line
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Lines without a colon, or with nothing before it, have no name to compare.
        if (colon <= 0)
            continue;
        const QString name = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (name.compare(QLatin1String("Content-Disposition"), Qt::CaseInsensitive) == 0
            && line.startsWith(QLatin1String("Content-Disposition:"), Qt::CaseInsensitive)) {
            // The 9 below is the length of "filename=". The value runs to the next semicolon and
            // is kept as sent, quotes included.
            const qsizetype at = line.indexOf(QLatin1String("filename="), 0, Qt::CaseInsensitive);
            if (at >= 0) {
                const QString after = line.mid(at + 9);
                const qsizetype semi = after.indexOf(QLatin1Char(';'));
                result.dispositionFileName = semi < 0 ? after : after.left(semi);
                result.hasDispositionFileName = true;
            }
        } else if (!haveType && name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
            haveType = true;
            ParseContentType(value, result.contentType, result.charset);
        } else if (!haveLength && name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            // Set before the value is examined, so an unreadable first length is not replaced by a
            // later one.
            haveLength = true;
            bool ok = false;
            const qint64 n = value.toLongLong(&ok, 10);
            // 0 stands for missing, unreadable and negative lengths alike, so a contentLength of 0
            // means that the size is not known in advance.
            result.contentLength = (ok && IsValidInteger(value) && !value.startsWith(QLatin1Char('$')) && n > 0) ? n : 0;
        }
    }
    return result;
}

} // namespace qkinternet

// --- free functions ------------------------------------------------------------------------

QString HttpStatusText(qint32 statusCode)
{
    // Built at the first call and kept for the life of the process.
    static const QHash<qint32, QString> texts = {
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {102, QStringLiteral("Processing")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {207, QStringLiteral("Multi-Status")},
        {208, QStringLiteral("Already Reported")},
        {226, QStringLiteral("IM Used")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {305, QStringLiteral("Use Proxy")},
        {306, QStringLiteral("(reserviert)")},
        {307, QStringLiteral("Temporary Redirect")},
        {308, QStringLiteral("Permanent Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Time-out")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Request Entity Too Large")},
        {414, QStringLiteral("Request-URL Too Long")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Requested range not satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {418, QStringLiteral("I\u2019m a teapot")},
        {419, QStringLiteral("Authentication Timeout")},
        {420, QStringLiteral("Policy Not Fulfilled")},
        {421, QStringLiteral("Misdirected Request")},
        {422, QStringLiteral("Unprocessable Entity")},
        {423, QStringLiteral("Locked")},
        {424, QStringLiteral("Failed Dependency")},
        {425, QStringLiteral("Unordered Collection")},
        {426, QStringLiteral("Upgrade Required")},
        {428, QStringLiteral("Precondition Required")},
        {429, QStringLiteral("Too Many Requests")},
        {431, QStringLiteral("Request Header Fields Too Large")},
        {440, QStringLiteral("Login Timeout")},
        {444, QStringLiteral("No Response (Nginx)")},
        {449, QStringLiteral("Retry With")},
        {450, QStringLiteral("Blocked by Windows Parental Controls")},
        {451, QStringLiteral("Unavailable For Legal Reasons")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Time-out")},
        {505, QStringLiteral("HTTP Version not supported")},
        {506, QStringLiteral("Variant Also Negotiates")},
        {507, QStringLiteral("Insufficient Storage")},
        {508, QStringLiteral("Loop Detected")},
        {509, QStringLiteral("Bandwidth Limit Exceeded")},
        {510, QStringLiteral("Not Extended")},
        {511, QStringLiteral("Network Authentication Required")},
        {520, QStringLiteral("Unknown Error")},
        {522, QStringLiteral("Origin Connection Time-out")},
        {598, QStringLiteral("Network read timeout error (Unknown)")},
        {599, QStringLiteral("Network connect timeout error (Unknown)")},
    };
    return texts.value(statusCode, QStringLiteral("Unknown Status Code"));
}

// Expects the bytes to send, normally UTF-8. A space becomes %20 rather than a plus sign: "a b/c"
// gives "a%20b%2Fc".
QString URLEncode(const QByteArray& s)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Worst case, with each byte turned into three characters.
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || std::strchr("'()*-._|~", c) != nullptr;
        // strchr also finds the terminating zero of its list, so keep is true for a 0 byte; the
        // second test sends that byte to the escape branch as %00.
        if (keep && c != 0) {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

// Reverses URLEncode and leaves alone what is no escape: a plus sign stays a plus sign, and an
// incomplete "%4" at the end stays text. Both "%C3%BC" and "%FC" give the letter u with two dots,
// the first as UTF-8, the second as Latin-1.
QString URLDecode(const QString& s)
{
    auto hexValue = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        return -1;
    };
    QString out;
    out.reserve(s.size());
    // Collected instead of decoded one at a time, because one UTF-8 character may be spread over
    // several escapes.
    QByteArray run; // consecutive escaped bytes
    auto flushRun = [&] {
        if (run.isEmpty())
            return;
        // As in decodeHeaderBytes, a 0 byte would end the check early and rules UTF-8 out.
        if (platform::isValidUtf8(run) && !run.contains('\0'))
            out += QString::fromUtf8(run);
        else
            out += QString::fromLatin1(run); // one character per byte
        run.clear();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The length test comes before the digits are looked at, so neither index can pass the
        // end.
        if (s[i] == QLatin1Char('%') && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            run += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            // The waiting bytes belong before this character, so they must be written first.
            flushRun();
            out += s[i];
        }
    }
    // For a text that ends in an escape, where no ordinary character triggers the flush.
    flushRun();
    return out;
}

// --- TPostedFile ---------------------------------------------------------------------------

TPostedFile::TPostedFile()
{
    FContent.open(QIODevice::ReadWrite);
}

// Copies the whole source, so the caller may close or delete it afterwards. A null source leaves
// the content empty.
void TPostedFile::SetContent(QIODevice* source)
{
    // The data of a buffer can only be replaced while it is closed.
    FContent.close();
    FContent.setData(QByteArray());
    FContent.open(QIODevice::ReadWrite);
    if (!source)
        return;
    // A sequential device such as a socket cannot be rewound and is read from where it stands.
    if (!source->isSequential())
        source->seek(0);
    constexpr qint64 kBlock = 1024 * 1024;
    for (;;) {
        const QByteArray block = source->read(kBlock);
        if (block.isEmpty())
            break;
        FContent.write(block);
    }
    // Writing left the position at the end; readers expect to begin at the first byte.
    FContent.seek(0);
}

// --- THttpStream ---------------------------------------------------------------------------

THttpStream::THttpStream(const QString& url, const QString& proxy, const QStringList* postData,
                         const QString& referrer)
{
    Init(url, proxy, referrer);
    // A null pointer leaves FPostData without a value, and PerformRequest tells that apart from an
    // empty list: no list means GET, an empty list means POST with an empty body.
    if (postData)
        FPostData = *postData; // copied now: the caller's list need not outlive the stream
}

// Unlike the list form, an empty array here means that there is no body, so the request becomes a
// GET unless a method is set.
THttpStream::THttpStream(const QString& url, const QString& proxy, const QByteArray& postData,
                         const QString& referrer)
{
    Init(url, proxy, referrer);
    FRawPostData = postData;
}

THttpStream::THttpStream(const QString& url, const QString& proxy, const std::vector<quint8>& postData,
                         const QString& referrer)
{
    Init(url, proxy, referrer);
    // Through the 8-bit code page and back: every byte goes out unchanged.
    FRawPostData = QByteArray(reinterpret_cast<const char*>(postData.data()), qsizetype(postData.size()));
}

THttpStream::~THttpStream() = default;

// Stores the settings shared by the constructors and opens the device; nothing is sent yet.
void THttpStream::Init(const QString& url, const QString& proxy, const QString& referrer)
{
    FUrl = url;
    FProxy = proxy;
    FReferrer = referrer;
    // Milliseconds, used both as the limit for connecting and as the longest silence during a
    // transfer.
    FTimeOut = 30000;
    // Without QIODevice's own buffer, each read and write reaches readData or writeData with pos()
    // as the offset into FMemStream.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

// The content is copied here, so the device need not outlive the call. Attach before the first
// access to the answer, because the request takes the files when it starts.
void THttpStream::AttachFile(const QString& fileName, const QString& inputName, QIODevice* content)
{
    auto file = std::make_unique<TPostedFile>();
    file->SetFileName(fileName);
    file->SetName(inputName);
    file->SetContent(content);
    FPostedFiles.push_back(std::move(file));
}

// Like the other getters, this may block for the whole request and throw its errors. After a
// failed request it returns 0.
quint32 THttpStream::StatusCode()
{
    EnsureStarted();
    return FStatusCode;
}

QString THttpStream::ContentType()
{
    EnsureStarted();
    return FContentType;
}

// A reference to the stream's own list, so changes by the caller are seen by later readers.
QStringList& THttpStream::ResponseHeaders()
{
    EnsureStarted();
    return FResponseHeaders;
}

QString THttpStream::ContentDispositionFileName()
{
    EnsureStarted();
    return FContentDispositionFileName;
}

// Encodes name and value separately, cut at the first equals sign: "a=1=2" becomes "a=1%3D2". A
// line without one becomes a name with an empty value, "x" giving "x=".
QByteArray THttpStream::StringsToPostData(const QStringList& strings)
{
    QByteArray out;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        if (i > 0)
            out += '&';
        const QString& line = strings[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            out += URLEncode(line.left(eq).toUtf8()).toLatin1();
            out += '=';
            out += URLEncode(line.mid(eq + 1).toUtf8()).toLatin1();
        } else {
            out += URLEncode(line.toUtf8()).toLatin1();
            out += '=';
        }
    }
    return out;
}

// The number of body bytes held, not the length announced by the server. The cast is needed
// because the first call runs the request.
qint64 THttpStream::size() const
{
    const_cast<THttpStream*>(this)->EnsureStarted();
    return FMemStream.size();
}

// The request has to run first: PerformRequest ends by seeking to 0 and would otherwise undo the
// position asked for.
bool THttpStream::seek(qint64 pos)
{
    EnsureStarted();
    return QIODevice::seek(pos);
}

qint64 THttpStream::readData(char* data, qint64 maxSize)
{
    EnsureStarted();
    const qint64 at = pos();
    if (at >= FMemStream.size() || maxSize <= 0)
        return 0;
    // A read near the end is shortened: at offset 8 of a 10-byte body, a request for 5 bytes gets
    // 2.
    const qint64 n = std::min(maxSize, FMemStream.size() - at);
    std::memcpy(data, FMemStream.constData() + at, size_t(n));
    return n;
}

// Changes only the copy in memory; nothing goes to the server. Existing bytes are overwritten and
// the rest is appended: 5 bytes written at offset 8 of 10 replace 2 and add 3, giving 13.
qint64 THttpStream::writeData(const char* data, qint64 maxSize)
{
    EnsureStarted();
    // A position past the end is first filled up with zeros, which also keeps overlap below from
    // becoming negative.
    const qint64 at = pos();
    if (at > FMemStream.size())
        FMemStream.append(QByteArray(at - FMemStream.size(), '\0'));
    const qint64 overlap = std::min(maxSize, FMemStream.size() - at);
    std::memcpy(FMemStream.data() + at, data, size_t(overlap));
    FMemStream.append(data + overlap, maxSize - overlap);
    return maxSize;
}

// Runs the request at most once. A failure is thrown to the caller whose access started it; later
// calls return at once and find the emptied state.
void THttpStream::EnsureStarted()
{
    if (FHasStarted)
        return;
    try {
        PerformRequest();
    } catch (...) {
        // A failed request counts as run: later accesses see status 0 and no body.
        FStatusCode = 0;
        // headersComplete and onBody may have filled these before the failure, so they are emptied
        // to keep half an answer from being read as a whole one.
        FMemStream.clear();
        FResponseHeaders.clear();
        FContentType.clear();
        FContentEncodingCharSet.clear();
        FContentDispositionFileName.clear();
        FSize = 0;
        throw;
    }
}

// The first call of a request goes through, later ones only after kProgressIntervalMs, unless
// forced. PerformRequest forces the last one, so that the final size is reported.
void THttpStream::ProgressStep(bool force)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && FProgressStarted && now - FLastProgressMs <= kProgressIntervalMs)
        return;
    FProgressStarted = true;
    FLastProgressMs = now;
    // Passes the bytes so far, the announced size (0 when unknown) and FAborting, which onHeader
    // and onBody test after the call to stop the transfer.
    if (FOnProgress)
        FOnProgress(*this, clampToInt32(FMemStream.size()), clampToInt32(FSize), FAborting);
}

// One HTTP exchange (one hop of a request) driven through curl's multi interface while the
// calling thread keeps processing events.
struct THttpStream::Transfer {
    THttpStream& s;
    const RequestPlan& plan;
    // False on the last permitted hop. PerformRequest also clears it when a redirect has no usable
    // target, so that a second headersComplete treats the answer as final.
    bool followRedirects;
    // The latest header block without line ends, status line first.
    QList<QByteArray> rawLines;
    bool headersDone = false;
    // While true, body bytes are dropped and the stream's answer fields stay untouched.
    bool isRedirect = false;
    // Set by onBody. A stop noticed in onHeader shows in PerformRequest through FAborting and
    // headersDone instead.
    bool cancelled = false;
    // Stays 0 when the status line has no readable number.
    long status = 0;
    // Milliseconds on clock at the last sign of traffic; the loop in PerformRequest measures the
    // silence from here.
    qint64 lastActivity = 0;
    // Starts at -1, a count curl does not report, so the first onXfer call registers as activity.
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    // An exception must not pass through curl's C code. The callbacks park it here, and
    // PerformRequest throws it again once curl has returned.
    std::exception_ptr callbackError;
    QElapsedTimer clock;

    // The clock starts anew with each hop, while the total limit runs on a separate timer in
    // PerformRequest.
    Transfer(THttpStream& stream, const RequestPlan& request, bool follow)
        : s(stream), plan(request), followRedirects(follow)
    {
        clock.start();
    }

    void touch() { lastActivity = clock.elapsed(); }

    // Decides whether the answer is a redirect to follow or the final one, and for a final one
    // fills the stream's fields. May throw when the answer is too large or from the progress
    // callback, so curl callbacks call it inside a try.
    void headersComplete()
    {
        headersDone = true;
        if (!rawLines.isEmpty()) {
            // "HTTP/1.1 302 Found" gives "302" as its second part.
            const QList<QByteArray> parts = rawLines.first().split(' ');
            if (parts.size() >= 2)
                status = parts[1].toLong();
        }
        // A redirect status without a Location header leads nowhere and is delivered as a final
        // answer.
        bool hasLocation = false;
        for (const QByteArray& line : rawLines)
            if (line.toLower().startsWith("location:"))
                hasLocation = true;
        isRedirect = followRedirects && isRedirectStatus(status) && hasLocation;
        if (isRedirect)
            return;
        const qkinternet::ParsedHeaders parsed = qkinternet::ParseResponseHeaders(rawLines);
        s.FResponseHeaders = parsed.lines;
        s.FContentType = parsed.contentType;
        s.FContentEncodingCharSet = parsed.charset;
        if (parsed.hasDispositionFileName)
            s.FContentDispositionFileName = parsed.dispositionFileName;
        s.FSize = parsed.contentLength;
        s.FStatusCode = quint32(std::max<long>(status, 0));
        s.FMemStream.clear();
        // Refuses on the announced length before any body byte is stored. onBody checks again with
        // real counts, as the length may be unknown.
        if (s.FSize > s.FMaxAnswerSize)
            raiseAnswerTooLarge(s.FMaxAnswerSize);
        // Room for the announced body up front (no more than an answer may hold).
        if (s.FSize > 0)
            s.FMemStream.reserve(qsizetype(s.FSize));
        s.ProgressStep(false); // the first call: nothing received yet
    }

    // curl calls this once per header line, and the data has no terminating zero. Returning
    // anything but n makes curl give up the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        t->touch();
        QByteArray line(data, qsizetype(n));
        // After this an empty line marks the end of a header block.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // A new status line starts a new block, for instance after an interim answer or a proxy's
        // reply to CONNECT; only the last block is kept.
        if (line.startsWith("HTTP/")) {
            t->rawLines.clear();
            t->headersDone = false;
            t->rawLines.append(line);
            return n;
        }
        if (t->headersDone)
            return n; // trailers
        if (!line.isEmpty()) {
            t->rawLines.append(line);
            return n;
        }
        // End of a header block; an interim 1xx answer is followed by another one.
        if (!t->rawLines.isEmpty() && t->rawLines.first().split(' ').value(1).startsWith('1'))
            return n;
        try {
            t->headersComplete();
        } catch (...) {
            t->callbackError = std::current_exception();
            return 0;
        }
        // The progress callback run by headersComplete may have asked to stop. curl then reports a
        // write failure, which PerformRequest recognises as a cancel by FAborting.
        return t->s.FAborting ? 0 : n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        t->touch();
        // The bytes are reported as taken although they are dropped; a smaller number would fail
        // the transfer and with it the redirect.
        if (t->isRedirect)
            return n;
        try {
            if (!t->headersDone)
                t->headersComplete();
            // Tested before appending, so the stored body never exceeds the limit: with 90 bytes
            // held, a limit of 100 and a block of 20, nothing more is added.
            if (t->s.FMemStream.size() + qint64(n) > t->s.FMaxAnswerSize)
                raiseAnswerTooLarge(t->s.FMaxAnswerSize);
            t->s.FMemStream.append(data, qsizetype(n));
            t->s.ProgressStep(false);
        } catch (...) {
            t->callbackError = std::current_exception();
            // A plain 0 would count as success for an empty block; this value fails the transfer
            // whatever n is.
            return CURL_WRITEFUNC_ERROR;
        }
        // Tested after the block was stored, so what arrived up to the cancel stays readable.
        if (t->s.FAborting) {
            t->cancelled = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }

    // curl calls this regularly even when nothing moves, so only a changed counter counts as
    // activity. Uploaded bytes count as well, which keeps a long upload from being taken for
    // silence.
    static int onXfer(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
    {
        auto* t = static_cast<Transfer*>(user);
        if (dlnow != t->lastDown || ulnow != t->lastUp) {
            t->lastDown = dlnow;
            t->lastUp = ulnow;
            t->touch();
        }
        return 0;
    }
};

namespace {

// With these deleters a hop can be left by break or by exception without leaking curl's handles or
// the header list.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};

// The code of the transport message for a failed transfer; 0 when no row fits. `reachedServer`:
// a connection to the server was made, so a failure to speak HTTP lies in its answer.
qint32 mapCurlFailure(CURLcode rc, long osErrno, long verifyResult, const char* errorText, bool reachedServer)
{
    // curl's own host name check runs after the chain verified and reports in its text.
    const bool hostMismatch = std::strstr(errorText, "target host name") != nullptr;
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        return kTimeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Also what an answer without a readable status line gives ("HTTP/0.9", an unknown version).
        return reachedServer ? kInvalidServerResponse : kInvalidUrl;
    case CURLE_URL_MALFORMAT:
        return kInvalidUrl;
    case CURLE_WEIRD_SERVER_REPLY:
        return kInvalidServerResponse;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return kCannotConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        // OpenSSL verify results (X509_V_ERR_*).
        switch (verifyResult) {
        case 9:  // certificate not yet valid
        case 10: // certificate has expired
            return kCertDateInvalid;
        case 2:  // unable to get issuer certificate
        case 18: // self-signed leaf
        case 19: // self-signed certificate in chain
        case 20: // unable to get local issuer certificate
        case 21: // unable to verify the first certificate
        case 24: // invalid CA certificate
        case 27: // certificate not trusted
            return kInvalidCa;
        case 23: // certificate revoked
            return kCertRevoked;
        case 62: // host name mismatch
        case 64: // IP address mismatch
            return kCertCnInvalid;
        default:
            // With no telling verify result, curl's own text separates a wrong host name from
            // other TLS failures.
            return hostMismatch ? kCertCnInvalid : kSecurityChannelError;
        }
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
        // curl reports both cases with the same codes; only the system's error number shows a
        // reset by the other side.
        return osErrno == ECONNRESET ? kConnectionReset : kConnectionAborted;
    default:
        // PerformRequest then raises an EOSError with curl's own number and text.
        return 0;
    }
}

} // namespace

// Works in three steps: check and freeze the settings in a plan, run hops until an answer is
// final, then report the last progress and rewind. Called by EnsureStarted, which clears the
// answer fields when this throws.
void THttpStream::PerformRequest()
{
    // Must come first: progress callbacks and Qt events run during the transfer, and an access to
    // this stream from there would otherwise start a second request.
    FHasStarted = true;
    if (!LoadWinInet())
        throw WinInetDLLNotAvailable(QStringLiteral("Internet functions not available"));
    FMemStream.clear();
    FResponseHeaders.clear();
    FAborting = false;
    FProgressStarted = false;

    // The attached files go with this request only (also when it fails).
    std::vector<std::unique_ptr<TPostedFile>> files;
    files.swap(FPostedFiles);

    const qkinternet::UrlParts url = qkinternet::SplitUrl(FUrl);

    // Header values with line breaks would let a caller's text add headers of its own.
    bool injection = hasLineBreak(FMethod) || FMethod.contains(QLatin1Char(' ')) || hasLineBreak(FAccept)
        || hasLineBreak(FReferrer) || hasLineBreak(FBearer);
    // The URL and the Basic credentials are not part of this test, as encodeTarget and Base64 turn
    // their control characters into printable text.
    for (const QString& line : FAdditionalHeaders)
        injection = injection || hasLineBreak(line);
    if (injection)
        raiseSystemError(87, QStringLiteral("The parameter is incorrect."));

    RequestPlan plan;
    plan.secure = url.secure;
    const bool hasFormList = FPostData.has_value();
    // A method set by the caller wins. Otherwise anything to send makes it a POST, and an empty
    // form list counts as something to send.
    plan.verb = !FMethod.isEmpty() ? FMethod.toUtf8()
        : (hasFormList || !FRawPostData.isEmpty() || !files.empty()) ? QByteArray("POST")
                                                                      : QByteArray("GET");

    // Compares the text before the first colon, so "content-type : text/plain" is recognised as
    // well.
    auto isContentType = [](const QString& line) {
        return line.section(QLatin1Char(':'), 0, 0).trimmed().compare(QLatin1String("Content-Type"),
                                                                      Qt::CaseInsensitive) == 0;
    };
    const bool callerContentType = std::any_of(FAdditionalHeaders.begin(), FAdditionalHeaders.end(), isContentType);

    QByteArray contentType;
    if (!files.empty()) {
        // The boundary must not occur in any file, or the receiver would end that part too early.
        // On a clash the numbers 1, 2 and so on are appended, and all files are searched again for
        // each candidate.
        QByteArray boundary = kBoundary;
        for (int n = 1;; ++n) {
            const bool clash = std::any_of(files.begin(), files.end(), [&](const auto& f) {
                return f->ContentBytes().contains(boundary);
            });
            if (!clash)
                break;
            boundary = QByteArray(kBoundary) + QByteArray::number(n);
        }
        contentType = "multipart/form-data; boundary=" + boundary;
        for (const auto& f : files) {
            // Each part is opened by two dashes and the boundary. The empty line ends its headers,
            // the line break after the content belongs to the next delimiter, and two more dashes
            // after the last boundary close the body.
            plan.body += "--" + boundary + "\r\n";
            plan.body += "Content-Disposition: form-data; name=\"" + escapeFormName(f->Name()) + "\"; filename=\""
                + escapeFormName(fileNameWithoutFolder(f->FileName())) + "\"\r\n";
            plan.body += "Content-Type: application/octet-stream\r\n\r\n";
            plan.body += f->ContentBytes();
            plan.body += "\r\n";
        }
        plan.body += "--" + boundary + "--\r\n";
        plan.hasBody = true;
    } else if (hasFormList) {
        plan.body = StringsToPostData(*FPostData);
        plan.hasBody = true;
        if (!callerContentType)
            contentType = "application/x-www-form-urlencoded";
    } else if (!FRawPostData.isEmpty()) {
        plan.body = FRawPostData;
        plan.hasBody = true;
        // Raw data is declared as a form as well, unless the caller supplies a Content-Type.
        if (!callerContentType)
            contentType = "application/x-www-form-urlencoded";
    }

    // Kept apart from plan.headers because these two lists are dropped on a redirect to another
    // origin, while Accept and Referer go along.
    QList<QByteArray> authHeaders;
    QList<QByteArray> additional;
    plan.headers.append("Accept: " + (FAccept.isEmpty() ? QByteArray("*/*") : FAccept.toUtf8()));
    if (!FReferrer.isEmpty())
        plan.headers.append("Referer: " + FReferrer.toUtf8());
    // A bearer token takes precedence; user name and password are then not sent.
    if (!FBearer.isEmpty())
        authHeaders.append("Authorization: Bearer " + FBearer.toUtf8());
    else if (!FAuthorizationUser.isEmpty() || !FAuthorizationPassword.isEmpty())
        authHeaders.append("Authorization: Basic "
                           + (FAuthorizationUser + QLatin1Char(':') + FAuthorizationPassword).toUtf8().toBase64());
    for (const QString& line : FAdditionalHeaders)
        if (files.empty() || !isContentType(line)) // the multipart type must carry our boundary
            additional.append(line.toUtf8());

    QByteArray currentUrl = QByteArray(url.secure ? "https://" : "http://") + encodeTarget(url.host);
    if (url.port != 0)
        currentUrl += ':' + QByteArray::number(url.port);
    currentUrl += encodeTarget(url.target);

    const QByteArray extraCa = extraTrustedCa();
    // Covers all hops together for FTotalTimeOut, so a chain of redirects cannot restart that
    // limit.
    QElapsedTimer wholeRequest;
    wholeRequest.start();
    const auto cancelled = [this] { return FCancelCheck && FCancelCheck(); };
    // Asked once before the first hop, so a request that is already cancelled sends nothing.
    if (cancelled())
        throw EQKInternetCancelled(QStringLiteral("The request was cancelled."));
    // One turn per exchange. It ends with a final answer or a stop by the progress callback; other
    // outcomes throw or continue with the next URL.
    for (int hop = 0;; ++hop) {
        // A fresh copy for each hop, so the headers added below do not pile up, and changes made
        // to plan for a redirect apply from the next hop on.
        RequestPlan hopPlan = plan;
        hopPlan.url = currentUrl;
        hopPlan.headers += authHeaders;
        hopPlan.headers += additional;
        if (hopPlan.hasBody && !contentType.isEmpty())
            hopPlan.headers.append("Content-Type: " + contentType);

        // New handles for each hop do not cost a new connection each time, since open connections
        // live in g_share.
        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!multi || !easy)
            raiseSystemError(8, QStringLiteral("Not enough memory resources are available to process this command."));
        CURL* h = easy.get();
        // From hop 10 on, redirects are no longer followed.
        Transfer t(*this, hopPlan, hop < kMaxRedirects);

        std::unique_ptr<curl_slist, SlistDeleter> headerList;
        // curl_slist_append copies the line and returns the head of the list, which is usually the
        // same pointer as before. It is released first, because reset would otherwise free the
        // list just extended. On failure it returns null and the old list stays owned.
        auto addHeader = [&](const QByteArray& line) {
            curl_slist* next = curl_slist_append(headerList.get(), line.constData());
            if (next) {
                (void)headerList.release();
                headerList.reset(next);
            }
        };
        for (const QByteArray& line : hopPlan.headers)
            addHeader(line);
        addHeader(QByteArray("User-Agent: ") + kUserAgent);
        // A name without a value removes the header: curl would otherwise announce larger bodies
        // with Expect and wait for an interim answer.
        addHeader("Expect:");
        if (hopPlan.hasBody && contentType.isEmpty() && !callerContentType)
            addHeader("Content-Type:"); // curl would otherwise add a form type of its own

        curl_easy_setopt(h, CURLOPT_URL, hopPlan.url.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // Keeps curl from using signals, which would not work with requests on several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // Redirects are followed by the loop here, which decides at each hop what may be sent on.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_SHARE, g_share.handle);
        if (!extraCa.isEmpty()) {
            // With NOCOPY curl keeps only a pointer to the bytes. extraCa is declared outside the
            // loop and so outlives each handle.
            curl_blob blob{const_cast<char*>(extraCa.constData()), size_t(extraCa.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
        // With FProxy empty the option stays unset, and curl then goes by the proxy variables of
        // the environment. Local addresses bypass a proxy given here.
        if (!FProxy.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXY, FProxy.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        }
        // Limits only the connecting phase; silence after that is watched in the loop below. A
        // refused setting is logged and the request goes on.
        if (FTimeOut > 0 && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(FTimeOut)) != CURLE_OK)
            DebugLog(QStringLiteral("setting internet connection timeout failed"));
        // Takes effect only with both values set. curl then ends a slow transfer with its timeout
        // error, which maps to kTimeout.
        if (FLowSpeedLimit > 0 && FLowSpeedTime > 0) {
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, long(FLowSpeedLimit));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(FLowSpeedTime));
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
        // Tells curl that no body follows, or it would wait for the announced length. A body in
        // the plan is not sent with HEAD.
        if (hopPlan.verb == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (hopPlan.hasBody || hopPlan.verb == "POST") {
            // The size is given explicitly because the body may contain 0 bytes. curl does not
            // copy POSTFIELDS; the bytes belong to hopPlan, which lives until the end of the turn.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(hopPlan.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, hopPlan.body.constData());
            if (hopPlan.verb != "POST")
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hopPlan.verb.constData());
        } else if (hopPlan.verb != "GET") {
            // For verbs without a body, such as DELETE; only the word in the request line changes.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hopPlan.verb.constData());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onXfer);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
        // Progress reports are off by default; without this onXfer would not be called, and
        // uploads would look like silence.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        char errorText[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

        curl_multi_add_handle(multi.get(), h);
        // The silence limit counts from here, not from the setup above.
        t.touch();
        CURLcode result = CURLE_OK;
        bool timedOut = false;
        bool callerCancelled = false;
        for (;;) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            // Looked at before curl's own result, which would only say that a callback failed, not
            // why.
            if (t.callbackError || t.cancelled)
                break;
            if (!running) {
                int left = 0;
                // Only one handle was added, so the finished message found here is its own.
                while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                    if (msg->msg == CURLMSG_DONE)
                        result = msg->data.result;
                break;
            }
            // Two limits: no traffic for FTimeOut within this hop, or FTotalTimeOut used up over
            // all hops. A value of 0 or less switches the limit off.
            if ((FTimeOut > 0 && t.clock.elapsed() - t.lastActivity > FTimeOut)
                || (FTotalTimeOut > 0 && wholeRequest.elapsed() > FTotalTimeOut)) {
                timedOut = true;
                break;
            }
            // Returns early when the socket has something to do, so the wait does not slow down a
            // busy transfer.
            curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
            // Keeps the window alive during the request. Slots may run here, including ones that
            // use this stream.
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            // Asked on every turn, whatever the server does (a Cancel click was just handled).
            if (cancelled()) {
                callerCancelled = true;
                break;
            }
        }
        long osErrno = 0;
        long verifyResult = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        char* serverAddress = nullptr;
        curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &serverAddress);
        const bool reachedServer = serverAddress && *serverAddress;
        char* redirectUrl = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirectUrl);
        // curl resolves a relative Location against the current URL. The string belongs to the
        // handle, so it is copied before the handle goes away.
        const QByteArray nextUrl = redirectUrl ? QByteArray(redirectUrl) : QByteArray();
        curl_multi_remove_handle(multi.get(), h);

        // The order of these tests matters: a stored exception or a cancel also makes curl report
        // a failure, and must be handled before result is looked at.
        if (t.callbackError)
            std::rethrow_exception(t.callbackError);
        if (callerCancelled)
            throw EQKInternetCancelled(QStringLiteral("The request was cancelled."));
        if (t.cancelled || (FAborting && t.headersDone))
            break; // the user cancelled: what arrived stays readable
        if (timedOut)
            raiseTransport(kTimeout);
        if (result != CURLE_OK) {
            // For a wrong or unreachable server the message names the host of the current hop,
            // which after a redirect may differ from the one in FUrl.
            const qint32 code = mapCurlFailure(result, osErrno, verifyResult, errorText, reachedServer);
            if (code == kInvalidServerResponse)
                raiseUnreadableAnswer(QUrl(QString::fromUtf8(currentUrl)).host());
            if (code == kCannotConnect)
                raiseCannotConnect(QUrl(QString::fromUtf8(currentUrl)));
            if (code != 0)
                raiseTransport(code);
            raiseSystemError(qint32(result), QString::fromUtf8(curl_easy_strerror(result)));
        }
        if (!t.headersDone)
            t.headersComplete(); // a response without body bytes
        if (!t.isRedirect)
            break;
        if (nextUrl.isEmpty()) {
            // A Location that cannot be followed: the redirect answer is the response.
            t.followRedirects = false;
            // Runs a second time, now as a final answer, to fill the fields skipped before. The
            // body of the redirect was already dropped, so the stream is empty.
            t.headersComplete();
            break;
        }

        // Follow the redirect. Never from https to http. The body, the credentials and the
        // caller's own headers go only to the same scheme, host and port (an upgrade from http
        // to https included): elsewhere the request goes on as a plain GET, or is refused.
        const QUrl from(QString::fromUtf8(currentUrl));
        const QUrl to(QString::fromUtf8(nextUrl));
        // The code tells whether data was about to be sent over the unprotected connection or only
        // a request without a body.
        if (from.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https"))
            raiseTransport(plan.hasBody ? kHttpsHttpSubmitRedir : kHttpsToHttpOnRedir);
        // Missing ports are replaced by the scheme's own: the first URL carries its port
        // explicitly, while a Location often omits it, and ":443" must equal no port for https.
        const bool sameOrigin = from.scheme() == to.scheme()
            && from.host().compare(to.host(), Qt::CaseInsensitive) == 0
            && from.port(from.scheme() == QLatin1String("https") ? 443 : 80)
                == to.port(to.scheme() == QLatin1String("https") ? 443 : 80);
        if (!sameOrigin) {
            // The message gives only scheme, host and port of the new address; path, query and
            // user info are removed.
            if (FSameOriginRedirectsOnly)
                throw EQKInternetException(
                    QStringLiteral("The server redirected the request to another address (%1); it was not sent "
                                   "there.")
                        .arg(to.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                         | QUrl::RemoveUserInfo)
                                 .toString()));
            // The lists are declared outside the loop, so they stay empty for the rest of the
            // request, even if a later redirect leads back to the first host.
            authHeaders.clear();
            additional.clear();
            if (plan.verb != "HEAD")
                plan.verb = "GET";
            plan.body.clear();
            plan.hasBody = false;
        }
        // 303 turns any verb but HEAD into GET, 301 and 302 only a POST. A PUT answered with 301,
        // and any request answered with 307 or 308, is repeated with its verb and body when the
        // origin is the same.
        if (t.status == 303 || ((t.status == 301 || t.status == 302) && plan.verb == "POST")) {
            if (plan.verb != "HEAD")
                plan.verb = "GET";
            // With hasBody false the next hop also leaves out the computed Content-Type header.
            plan.body.clear();
            plan.hasBody = false;
        }
        currentUrl = nextUrl;
    }

    // No body bytes arrived: the first progress call is still owed before the final one.
    if (!FProgressStarted)
        ProgressStep(false);
    // Forced past the interval, so the callback sees the final byte count even if the last block
    // came right after an earlier call.
    ProgressStep(true);
    // The base class version is called directly, and reading then begins at the first body byte.
    QIODevice::seek(0);
}

} // namespace tunelog
