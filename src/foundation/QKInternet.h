#pragma once
// The program's HTTP client: THttpStream performs exactly one HTTP or HTTPS request (lazily,
// on the first access to the body, the size, the status or a response header) and then
// serves the response body as a random-access stream. The transfer runs on libcurl; while it
// runs the calling thread keeps processing events, but to its caller the request blocks.
//
// A request never runs unbounded: it times out when nothing moves for TimeOut, when it moves
// too little for too long (LowSpeedLimit) and after TotalTimeOut; and its caller can end it
// at any moment through a cancel check, asked all the while it runs, also while the server
// sends nothing.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Exceptions.h"

namespace tunelog {

// Transport failure of a request; Code() is the numeric error code quoted in the message.
class EQKInternetException : public Exception {
public:
    EQKInternetException(QString message, qint32 code = 0) : Exception(std::move(message)), FCode(code) {}
    qint32 Code() const noexcept { return FCode; }

private:
    qint32 FCode;
};

// The answer's body is larger than the request allows (THttpStream::MaxAnswerSize); the
// transfer was ended there.
class EQKInternetAnswerTooLarge : public EQKInternetException { using EQKInternetException::EQKInternetException; };

// The request was ended by its caller's cancel check (THttpStream::SetCancelCheck).
class EQKInternetCancelled : public Exception { using Exception::Exception; };

// The transfer library could not be initialised.
class WinInetDLLNotAvailable : public Exception { using Exception::Exception; };

// A file sent with a multipart form: the file name, the form field name and a private copy
// of the content.
class TPostedFile {
public:
    TPostedFile();
    TPostedFile(const TPostedFile&) = delete;
    TPostedFile& operator=(const TPostedFile&) = delete;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    QString Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    QIODevice* Content() { return &FContent; }
    const QByteArray& ContentBytes() const { return FContent.data(); }
    // Empties the own copy and copies the whole given stream (from its beginning) into it.
    void SetContent(QIODevice* source);

private:
    QString FFileName;
    QBuffer FContent;
    QString FName;
};

class THttpStream;

// Progress of the body download: bytes received so far, the Content-Length (0 when the
// answer has none). Setting cancel ends the download after the current block.
using THTTPDownloadProgress =
    std::function<void(THttpStream& sender, qint32 position, qint32 totalCount, bool& cancel)>;

class THttpStream : public QIODevice {
    Q_OBJECT
public:
    // A request whose body, if postData is given, is the form encoding of the list (copied now).
    THttpStream(const QString& url, const QString& proxy, const QStringList* postData,
                const QString& referrer);
    // A request with a raw body (empty for none).
    THttpStream(const QString& url, const QString& proxy, const QByteArray& postData,
                const QString& referrer);
    // The bytes are read through the Windows-1252 code page and sent unchanged as raw body.
    THttpStream(const QString& url, const QString& proxy, const std::vector<quint8>& postData,
                const QString& referrer);
    ~THttpStream() override;

    // Set before the request runs.
    QString Method() const { return FMethod; }
    void SetMethod(const QString& value) { FMethod = value; }
    QString Accept() const { return FAccept; }
    void SetAccept(const QString& value) { FAccept = value; }
    QString Bearer() const { return FBearer; }
    void SetBearer(const QString& value) { FBearer = value; }
    QString AuthorizationUser() const { return FAuthorizationUser; }
    void SetAuthorizationUser(const QString& value) { FAuthorizationUser = value; }
    QString AuthorizationPassword() const { return FAuthorizationPassword; }
    void SetAuthorizationPassword(const QString& value) { FAuthorizationPassword = value; }
    // Each line one complete header: name, colon, value.
    QStringList& AdditionalHeaders() { return FAdditionalHeaders; }
    void SetAdditionalHeaders(const QStringList& value) { FAdditionalHeaders = value; }
    // Connecting, and any stretch in which nothing moves, may take this long (ms).
    qint32 TimeOut() const { return FTimeOut; }
    void SetTimeOut(qint32 milliseconds) { FTimeOut = milliseconds; }
    // A transfer that moves fewer than `bytesPerSecond` bytes a second for `seconds` in a row
    // times out (a server that trickles); 0 switches the rule off.
    static constexpr qint32 kDefaultLowSpeedLimit = 100; // bytes a second
    static constexpr qint32 kDefaultLowSpeedTime = 30;   // seconds
    qint32 LowSpeedLimit() const { return FLowSpeedLimit; }
    qint32 LowSpeedTime() const { return FLowSpeedTime; }
    void SetLowSpeedLimit(qint32 bytesPerSecond, qint32 seconds)
    {
        FLowSpeedLimit = bytesPerSecond;
        FLowSpeedTime = seconds;
    }
    // The whole request, redirects included, times out after this long (ms); 0: no limit.
    static constexpr qint32 kDefaultTotalTimeOut = 120000;
    qint32 TotalTimeOut() const { return FTotalTimeOut; }
    void SetTotalTimeOut(qint32 milliseconds) { FTotalTimeOut = milliseconds; }
    // Asked while the request runs, at least every 50 ms whatever the server does; true ends
    // the request at once with EQKInternetCancelled (the stream then counts as run, with
    // status 0 and no body).
    void SetCancelCheck(std::function<bool()> check) { FCancelCheck = std::move(check); }
    THTTPDownloadProgress OnProgress() const { return FOnProgress; }
    void SetOnProgress(THTTPDownloadProgress handler) { FOnProgress = std::move(handler); }
    // The most body bytes an answer may bring (kDefaultMaxAnswerSize unless set): a larger
    // answer (announced or received) ends the transfer with EQKInternetAnswerTooLarge.
    static constexpr qint64 kDefaultMaxAnswerSize = 32LL * 1024 * 1024;
    qint64 MaxAnswerSize() const { return FMaxAnswerSize; }
    void SetMaxAnswerSize(qint64 bytes) { FMaxAnswerSize = bytes; }
    // Redirects are followed up to ten times. One to another scheme, host or port never takes
    // the body, the authorization or the additional headers along (it continues as a GET
    // without body, or HEAD). With this set, such a redirect is refused instead: the request
    // fails with EQKInternetException (for requests whose address must not change, such as
    // those that carry a secret in their body).
    bool SameOriginRedirectsOnly() const { return FSameOriginRedirectsOnly; }
    void SetSameOriginRedirectsOnly(bool value) { FSameOriginRedirectsOnly = value; }

    // Adds a file to send; a request with an attached file is sent as a multipart form.
    void AttachFile(const QString& fileName, const QString& inputName, QIODevice* content);

    // These run the request first if it has not run.
    quint32 StatusCode();
    QString ContentType();
    QStringList& ResponseHeaders();
    QString ContentDispositionFileName();
    // These only read their fields.
    QString ContentEncodingCharSet() const { return FContentEncodingCharSet; }
    bool Aborted() const { return FAborting; }

    // The form encoding of name=value lines, joined with "&" (UTF-8, percent-encoded).
    static QByteArray StringsToPostData(const QStringList& strings);

    // QIODevice: random access on the buffered body; every access runs the request first.
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Transfer;
    friend struct Transfer;

    void Init(const QString& url, const QString& proxy, const QString& referrer);
    void EnsureStarted();
    void PerformRequest();
    void ProgressStep(bool force);

    QByteArray FMemStream;
    qint64 FSize = 0;
    QString FContentDispositionFileName;
    QStringList FResponseHeaders;
    qint64 FLastProgressMs = 0;
    bool FProgressStarted = false;
    quint32 FStatusCode = 0;
    QString FContentType;
    QString FContentEncodingCharSet;
    bool FHasStarted = false;
    QString FUrl;
    QString FProxy;
    std::optional<QStringList> FPostData;
    QByteArray FRawPostData;
    QString FReferrer;
    THTTPDownloadProgress FOnProgress;
    bool FAborting = false;
    QString FAccept;
    std::vector<std::unique_ptr<TPostedFile>> FPostedFiles;
    QString FMethod;
    qint32 FTimeOut = 30000;
    qint32 FLowSpeedLimit = kDefaultLowSpeedLimit;
    qint32 FLowSpeedTime = kDefaultLowSpeedTime;
    qint32 FTotalTimeOut = kDefaultTotalTimeOut;
    std::function<bool()> FCancelCheck;
    qint64 FMaxAnswerSize = kDefaultMaxAnswerSize;
    bool FSameOriginRedirectsOnly = false;
    QString FBearer;
    QString FAuthorizationUser;
    QString FAuthorizationPassword;
    QStringList FAdditionalHeaders;
};

// The English reason phrase of an HTTP status code; "Unknown Status Code" for other values.
QString HttpStatusText(qint32 statusCode);
// Percent-encoding byte by byte; letters, digits and ' ( ) * - . _ | ~ stay as they are.
QString URLEncode(const QByteArray& s);
// Percent-decoding; decoded byte runs that form UTF-8 become those characters, other bytes
// one character each; a "%" not followed by two hexadecimal digits stays as it is.
QString URLDecode(const QString& s);
// Initialises the transfer library once; true when it is usable (with TLS).
bool LoadWinInet();

namespace qkinternet {

// The target of a request as the client splits its URL.
struct UrlParts {
    bool secure = false;
    QString host;
    quint16 port = 80;
    QString target; // "/" followed by the path and query
};
// Splits a URL ("https://" or "http://" in any case, or no scheme). A port text that is not
// an integer keeps the default port; a port outside 0..65535 raises ERangeError.
UrlParts SplitUrl(const QString& url);

// What the client reads from a response header block.
struct ParsedHeaders {
    QStringList lines;      // the status line first
    QString contentType;    // before the first ";", untrimmed
    QString charset;        // the charset parameter, quotes removed
    QString dispositionFileName;
    bool hasDispositionFileName = false;
    qint64 contentLength = 0; // 0 when absent or not a number
};
// Parses the raw header lines of one response (each line without its CR LF).
ParsedHeaders ParseResponseHeaders(const QList<QByteArray>& rawLines);
// The content type and charset of one Content-Type value.
void ParseContentType(const QString& value, QString& contentType, QString& charset);

// Test hook: additional CA certificates (PEM) trusted for every later request, on top of
// the system's. Only the tests and the benchmark call this; nothing in the program does and
// no setting or environment variable reaches it. Certificate and host checks stay on.
void SetExtraTrustedCaForTests(const QByteArray& pem);

} // namespace qkinternet

} // namespace tunelog
