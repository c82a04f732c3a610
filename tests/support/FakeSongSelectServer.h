#pragma once
// A fake of CCLI's identity service and SongSelect API on one loopback HTTPS server, for the
// SongSelect tests and benchmarks. The certificate is made at start-up by a process-wide test
// CA that the HTTP client is told to trust (its test-only hook); settings() points all hosts
// of the client at this server and gives it made-up credentials.
//
// Identity: GET /connect/authorize answers 302 to the redirect address with a fresh code
// (remembering the PKCE challenge), or a page with a link to that answer
// (setAuthorizeNeedsClick); POST /connect/token serves both grants (Basic client
// authentication for the code, client_id + client_secret for the refresh; the verifier must
// give the remembered challenge; answers invalid_grant on request); GET /connect/endsession
// answers 302 to the post-logout address. The maker's pages /songselect/auth-success (its body
// is the code, as the real page shows it for pasting) and /songselect/logout-success answer 200.
// API: GET /ss/v2/songs searches the added songs by title (or answers a scripted result list
// for a keyword), with paging; it wants the subscription key and a valid access token.
// Further API calls (subscription key and access token wanted, except for the version):
// GET /ss/v2/songs/<n> (details), .../lyrics-preview, .../lyrics, .../chordpro and
// .../get-chord-sheet-pdf answer from the added songs (404 for a number not added);
// GET /ss/v2/rights answers the rights set; GET /ss/v2 the version (key only);
// POST /rpt/v1/report-usage reads the usage days and answers each number as reported (an added
// song), public domain, skipped or unrecognized (anything else) as scripted.
// Any route can be overridden or answered with a scripted error once (failNext).
// Every request is logged.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "songselect/SongSelectSettings.h"

namespace tunelog {
class TSongSelectAPI;
}

namespace tunelog::test {

class TlsHttpServer;

struct FakeRequest {
    QString method;
    QString path;                              // decoded path without the query
    QString target;                            // the request target exactly as received
    QList<std::pair<QString, QString>> query;  // decoded, in order
    QList<std::pair<QString, QString>> form;   // decoded fields of a form body, in order
    QMap<QString, QString> headers;            // names in lower case
    QByteArray body;

    QString header(const QString& name) const { return headers.value(name.toLower()); }
    QString queryValue(const QString& name) const;
    bool hasQuery(const QString& name) const;
    QString formValue(const QString& name) const;
    bool hasForm(const QString& name) const;
    QStringList queryNames() const;
    QStringList formNames() const;
};

struct FakeAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // How the body goes out: all at once; after the headers (which announce the body's length)
    // nothing at all, until the client gives up or the server stops; one byte every
    // `trickleMs`; or nothing, the connection closed right after the headers (the transfer
    // breaks off).
    enum class Delivery { Whole, StallAfterHeaders, Trickle, CutAfterHeaders };
    Delivery delivery = Delivery::Whole;
    int trickleMs = 1000;

    static FakeAnswer json(int status, const QByteArray& body) { return {status, "application/json", body, {}}; }
};

struct FakeLyricPart {
    QString type;          // "Verse", "Chorus", ...
    QString label;         // "Verse 1"
    qint32 typeNumber = 0;
    QString lyrics;        // lines joined by LF
};

struct FakeSong {
    qint32 number = 0;
    QString title;
    QString lyricsPreview; // lines joined by "|", as the service sends them
    QStringList authors;
    bool hasChordSheet = true;
    QString id;            // "song-<number>" when empty
    QList<FakeLyricPart> lyricParts; // one verse of the preview's lines when empty
    QString chordPro;      // made from the title and the asked key when empty
    QByteArray chordSheetPdf; // a small made-up PDF naming key, style and columns when empty
};

// What the rights call answers (every right granted unless set).
struct FakeRights {
    QString accountNumber = QStringLiteral("1234567");
    QString linkedOrganization = QStringLiteral("Test Church");
    // "songMetadata", "chordSheet", "chordPro", "lyrics", "reportStreamUsageOnRecordings",
    // "reportUsageOnSongs", "reportRehearseUsageOnRecordings"; a name missing here is true.
    QMap<QString, bool> access;
};

// How the reporting service classes one song number.
enum class FakeReportOutcome { Reported, PublicDomain, Unrecognized, Skipped };

class FakeSongSelectServer {
public:
    static constexpr const char* kClientId = "tunelog-test-client";
    static constexpr const char* kClientSecret = "test-secret-not-real";
    static constexpr const char* kSubscriptionKey = "test-subscription-key";

    FakeSongSelectServer();
    ~FakeSongSelectServer();
    FakeSongSelectServer(const FakeSongSelectServer&) = delete;
    FakeSongSelectServer& operator=(const FakeSongSelectServer&) = delete;

    bool isValid() const;
    // The process-wide test CA that signs every fake server's certificate (PEM).
    static QByteArray caCertificatePem();
    // "127.0.0.1:<port>".
    QString host() const;
    // Every host of the client on this server, the three test credentials.
    TSongSelectSettings settings() const;

    // --- Request log
    QList<FakeRequest> requests() const;
    QList<FakeRequest> requestsTo(const QString& path) const;
    int countTo(const QString& path) const { return int(requestsTo(path).size()); }
    void clearRequests();

    // --- Identity
    // Seconds given as "expires_in" in token answers (3600 unless set).
    void setExpiresIn(qint64 seconds);
    // The next token request (either grant) is answered 400 {"error":"invalid_grant"}.
    void failNextTokenWithInvalidGrant();
    // Tokens the server accepts, as if issued earlier (for files written by "the product").
    void acceptTokens(const QString& accessToken, const QString& refreshToken);
    // Logs `api` in as if earlier: it loads `configFile`, stores the tokens "tok"/"ref"
    // (far from expiry) there, and this server accepts them.
    void signIn(TSongSelectAPI& api, const QString& configFile);
    // The last tokens issued.
    QString lastAccessToken() const;
    QString lastRefreshToken() const;
    // The authorization page waits for the user, as a real sign-in page does: it answers 200
    // with a page that is one big "Sign in" link (id "signin", covering the whole page); only
    // following it (GET /connect/authorize/continue) answers 302 to the redirect with a code.
    void setAuthorizeNeedsClick(bool needsClick);
    // The service's sign-in session (off unless set): an authorize request that brings no
    // session cookie "idsrv" is answered with one (kept for a day), one that brings it signs
    // straight in; the end-session request goes on to the logout page
    // /account/logout?logoutId=<n>, whose answer clears the cookie.
    void setSignInSession(bool on);
    // The name of the logout page's query parameter as the service spells it ("logoutId"
    // unless set).
    void setLogoutIdName(const QString& name);
    // Simulates the browser of an interactive login: follows the authorization address to
    // the redirect and returns the code it carries ("" when the server refused).
    QString authorizeLikeBrowser(const QString& authorizationUrl);

    // --- Search
    void addSong(const FakeSong& song);
    // A keyword (compared without case) answered with exactly these songs.
    void setSearchResults(const QString& keyword, const QList<FakeSong>& songs);
    // An answer body of the search in the service's form.
    static QByteArray searchAnswer(const QList<FakeSong>& songs, qint32 totalItems, int page, int pageSize);

    // --- Further calls
    void setRights(const FakeRights& rights);
    // How a number is answered by the reporting service (default: Reported for an added song,
    // Unrecognized otherwise).
    void setReportOutcome(qint32 songNumber, FakeReportOutcome outcome);
    // The answer bodies in the service's form.
    static QByteArray songInfoAnswer(const FakeSong& song);
    static QByteArray lyricsPreviewAnswer(const FakeSong& song);
    static QByteArray lyricsAnswer(const FakeSong& song);

    // --- Scripting
    // The next request whose path starts with `pathPrefix` gets this answer (once).
    void failNext(const QString& pathPrefix, const FakeAnswer& answer);
    // A handler that answers every request to exactly `path` (before the built-in routes).
    void setHandler(const QString& path, std::function<FakeAnswer(const FakeRequest&)> handler);

private:
    FakeAnswer dispatch(const FakeRequest& request);
    FakeAnswer authorize(const FakeRequest& request);
    bool signInSession() const;
    FakeAnswer token(const FakeRequest& request);
    FakeAnswer search(const FakeRequest& request);
    QByteArray issueTokens();
    // The answer of one of the further calls; nothing for other paths.
    std::optional<FakeAnswer> furtherCall(const FakeRequest& request);
    // An answer refusing a request without the subscription key or (with `token`) a valid token.
    std::optional<FakeAnswer> refuseApiRequest(const FakeRequest& request, bool token) const;
    FakeAnswer songCall(const FakeRequest& request, qint32 number, const QString& what);
    FakeAnswer reportUsage(const FakeRequest& request);

    struct Grant {
        QString challenge;
        QString redirectUri;
        QString clientId;
    };

    mutable std::mutex m_mutex;
    QList<FakeRequest> m_requests;
    QMap<QString, Grant> m_codes;
    QStringList m_accessTokens;
    QStringList m_refreshTokens;
    qint64 m_expiresIn = 3600;
    bool m_failTokenInvalidGrant = false;
    bool m_authorizeNeedsClick = false;
    bool m_signInSession = false;
    QString m_logoutIdName = QStringLiteral("logoutId");
    int m_serial = 0;
    QList<FakeSong> m_songs;
    QList<std::pair<QString, QList<FakeSong>>> m_scriptedSearches;
    QList<std::pair<QString, FakeAnswer>> m_failNext;
    QMap<QString, std::function<FakeAnswer(const FakeRequest&)>> m_handlers;
    FakeRights m_rights;
    QMap<qint32, FakeReportOutcome> m_reportOutcomes;
    // Set when the server goes: answers that stall or trickle stop then.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TlsHttpServer> m_server;
};

} // namespace tunelog::test
