/*
 * Plays the SongSelect service over HTTPS on the loopback address: its sign-in and sign-out pages,
 * its song calls and its usage reports. GET and POST requests go through one handler, which turns
 * them into a FakeRequest, lets dispatch() choose a FakeAnswer and writes that back. dispatch()
 * records the request, then tries queued failures, the test's own handlers and the built-in
 * answers, in that order. The sign-in pages hand out codes, token() swaps them for tokens, and the
 * song calls check those. The test and the server's threads share this state under m_mutex, which
 * is not recursive.
 */
#include "support/FakeSongSelectServer.h"

#include "foundation/QKInternet.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeHttpServer.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <csignal>
#include <thread>

namespace tunelog::test {

namespace {

// One CA per process, trusted by the HTTP client from the first server on.
const PemCertificate& processCa()
{
    // The static's initialiser runs once even if several threads arrive together, so later servers
    // get the same CA and it is registered a single time.
    static const PemCertificate ca = [] {
        PemCertificate c = makeTestCa(QStringLiteral("Tunelog SongSelect Test CA"));
        qkinternet::SetExtraTrustedCaForTests(c.certificatePem);
        return c;
    }();
    return ca;
}

QString decodeComponent(const QByteArray& s)
{
    // Plus signs become spaces before the percent decoding, so an encoded plus survives: "a+b%2Bc"
    // gives "a b+c". In the other order that plus would turn into a space too.
    QByteArray plus = s;
    plus.replace('+', ' ');
    return QUrl::fromPercentEncoding(plus);
}

// Splits a query or form body into decoded pairs, keeping their order and repeated names. Decoding
// comes after the split, so an encoded & or = inside a value cannot break it: "a=1&b=x%26y&c"
// gives (a, 1), (b, x&y) and (c, null). Empty text returns early because split() would give one
// empty piece, and so a pair without a name.
QList<std::pair<QString, QString>> parsePairs(const QByteArray& text)
{
    QList<std::pair<QString, QString>> out;
    if (text.isEmpty())
        return out;
    for (const QByteArray& part : text.split('&')) {
        // The first = ends the name and later ones belong to the value, so "a=b=c" gives the value
        // "b=c".
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            out.append({decodeComponent(part), QString()});
        else
            out.append({decodeComponent(part.left(eq)), decodeComponent(part.mid(eq + 1))});
    }
    return out;
}

// The first pair wins when a name is repeated. A missing name gives a null string, which compares
// equal to an empty value; contains() tells the two apart.
QString valueOf(const QList<std::pair<QString, QString>>& pairs, const QString& name)
{
    for (const auto& [n, v] : pairs) {
        if (n == name)
            return v;
    }
    return QString();
}

bool contains(const QList<std::pair<QString, QString>>& pairs, const QString& name)
{
    for (const auto& p : pairs) {
        if (p.first == name)
            return true;
    }
    return false;
}

// Order and repeated names are kept, so a test can check both.
QStringList namesOf(const QList<std::pair<QString, QString>>& pairs)
{
    QStringList names;
    for (const auto& p : pairs)
        names.append(p.first);
    return names;
}

// token() gives this same 400 for an unknown or used code, a failed challenge or redirect check,
// an unknown refresh token and the failure a test has asked for.
FakeAnswer invalidGrant()
{
    return FakeAnswer::json(400, R"({"error":"invalid_grant"})");
}

// Builds one search hit. A song without an id gets one from its number, so 42 becomes "song-42";
// songId() follows the same rule, and the two must agree for a hit and its song calls to carry one
// id.
QJsonObject songJson(const FakeSong& s)
{
    QJsonArray authors;
    for (const QString& a : s.authors)
        authors.append(a);
    const auto exists = [](bool e) { return QJsonObject{{QStringLiteral("exists"), e}}; };
    return QJsonObject{
        {QStringLiteral("id"), s.id.isEmpty() ? QStringLiteral("song-%1").arg(s.number) : s.id},
        {QStringLiteral("songNumber"), s.number},
        {QStringLiteral("title"), s.title},
        {QStringLiteral("authors"), authors},
        {QStringLiteral("defaultKey"), QJsonArray{QStringLiteral("G")}},
        {QStringLiteral("lyricsPreview"), s.lyricsPreview},
        {QStringLiteral("content"),
         QJsonObject{{QStringLiteral("chordSheet"), exists(s.hasChordSheet)},
                     {QStringLiteral("vocalSheet"), exists(false)},
                     {QStringLiteral("leadSheet"), exists(false)},
                     {QStringLiteral("lyrics"), exists(true)},
                     {QStringLiteral("chordpro"), exists(s.hasChordSheet)}}},
    };
}

// The body of an answer that stalls after its headers or trickles, until `stopping`.
void provideSlowly(httplib::Response& res, const FakeAnswer& a, const std::shared_ptr<std::atomic<bool>>& stopping)
{
    // A trickle that goes on after the client has gone must not end the test program.
    static const bool noSigPipe = (std::signal(SIGPIPE, SIG_IGN), true);
    (void)noSigPipe;
    // httplib calls the content provider after this function and the handler have returned, when
    // the FakeAnswer is gone. The lambda's share of this copy keeps the bytes alive until then.
    auto body = std::make_shared<std::string>(a.body.toStdString());
    // The headers announce the full body size, then the provider refuses its first call, so the
    // answer ends before the body it promised.
    if (a.delivery == FakeAnswer::Delivery::CutAfterHeaders) {
        res.set_content_provider(body->size(), a.contentType.toStdString(),
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    const bool stall = a.delivery == FakeAnswer::Delivery::StallAfterHeaders;
    // A stall is a trickle with an hour's wait (3600 * 1000 ms) before its first byte. A trickle
    // waits trickleMs before each byte, and at least 1 ms when that is zero or negative.
    const auto pause = std::chrono::milliseconds(stall ? 3600 * 1000 : std::max(1, a.trickleMs));
    // The provider is called again with a higher offset until the whole size is written, and each
    // call sends the one byte at offset. A body of 10 bytes with trickleMs 50 therefore takes
    // about half a second.
    res.set_content_provider(body->size(), a.contentType.toStdString(),
                             [body, stopping, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The wait goes in steps of 10 ms so that a stopping server is
                                 // noticed soon, not after the whole pause.
                                 const auto until = std::chrono::steady_clock::now() + pause;
                                 while (!stopping->load() && std::chrono::steady_clock::now() < until)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 // False ends the answer early, either because the server is
                                 // stopping or because the write to the client failed.
                                 return !stopping->load() && sink.write(body->data() + offset, 1);
                             });
}

} // namespace

// --- FakeRequest -------------------------------------------------------------------------------

QString FakeRequest::queryValue(const QString& name) const { return valueOf(query, name); }
bool FakeRequest::hasQuery(const QString& name) const { return contains(query, name); }
QString FakeRequest::formValue(const QString& name) const { return valueOf(form, name); }
bool FakeRequest::hasForm(const QString& name) const { return contains(form, name); }
QStringList FakeRequest::queryNames() const { return namesOf(query); }
QStringList FakeRequest::formNames() const { return namesOf(form); }

// --- FakeSongSelectServer ----------------------------------------------------------------------

FakeSongSelectServer::FakeSongSelectServer()
{
    const PemCertificate& ca = processCa();
    const PemCertificate cert = makeTestServerCertificate(ca, {}, {QStringLiteral("127.0.0.1")}, -60, 86400);
    m_server = std::make_unique<TlsHttpServer>(cert.certificatePem, cert.privateKeyPem, [this](httplib::Server& srv) {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            FakeRequest r;
            r.method = QString::fromStdString(req.method);
            r.path = QString::fromStdString(req.path);
            // httplib has already decoded req.path and cut off the query. The query is parsed from
            // the raw target instead, which keeps the order and the repeated names as the client
            // sent them.
            QByteArray target = QByteArray::fromStdString(req.target);
            if (target.isEmpty())
                target = QByteArray::fromStdString(req.path);
            r.target = QString::fromUtf8(target);
            const qsizetype q = target.indexOf('?');
            if (q >= 0)
                r.query = parsePairs(target.mid(q + 1));
            // HTTP header names ignore case, so they are stored in lower case and do not depend on
            // the client's spelling.
            for (const auto& [name, value] : req.headers)
                r.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
            r.body = QByteArray::fromStdString(req.body);
            // Only the start is compared because a charset may follow the media type.
            if (r.header(QStringLiteral("Content-Type")).startsWith(QLatin1String("application/x-www-form-urlencoded")))
                r.form = parsePairs(r.body);
            // dispatch() has let go of m_mutex when it returns, so a slow answer written below
            // holds up neither other requests nor the test's own calls.
            const FakeAnswer a = dispatch(r);
            res.status = a.status;
            for (const auto& [name, value] : a.headers)
                res.set_header(name.toStdString(), value.toStdString());
            // A whole answer with neither body nor content type gets no content at all, just its
            // status and headers.
            if (a.delivery != FakeAnswer::Delivery::Whole)
                provideSlowly(res, a, m_stopping);
            else if (!a.body.isEmpty() || !a.contentType.isEmpty())
                res.set_content(a.body.toStdString(), a.contentType.toStdString());
        };
        // One request per connection, but the first request may take its time to arrive (a
        // zero wait closes connections whose request is still on its way on a busy machine).
        srv.set_keep_alive_max_count(1);
        srv.set_keep_alive_timeout(5);
        srv.Get(".*", handler);
        srv.Post(".*", handler);
    });
}

FakeSongSelectServer::~FakeSongSelectServer()
{
    // The flag is set before the server is torn down: a provider still waiting in provideSlowly()
    // then gives up within about 10 ms, where it could otherwise sleep on for up to an hour.
    m_stopping->store(true);
    m_server.reset();
}

// Calling this before any server exists also creates the CA and registers it with the HTTP client.
QByteArray FakeSongSelectServer::caCertificatePem()
{
    return processCa().certificatePem;
}

bool FakeSongSelectServer::isValid() const { return m_server && m_server->isValid(); }

QString FakeSongSelectServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->port()); }

// All three hosts are this one server, so API calls, token calls and web pages meet in dispatch()
// and are told apart by path alone. The id, secret and subscription key are the constants that
// authorize(), token() and the API checks compare with.
TSongSelectSettings FakeSongSelectServer::settings() const
{
    TSongSelectSettings s;
    s.ApiHost = s.IdentityHost = s.WebHost = host();
    s.TermsUrl = QStringLiteral("https://%1/terms/").arg(host());
    s.ClientID = QString::fromLatin1(kClientId);
    s.ClientSecret = QString::fromLatin1(kClientSecret);
    s.SubscriptionKey = QString::fromLatin1(kSubscriptionKey);
    return s;
}

// Returns a copy made under the lock, so a test can walk through it while further requests arrive.
QList<FakeRequest> FakeSongSelectServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

QList<FakeRequest> FakeSongSelectServer::requestsTo(const QString& path) const
{
    QList<FakeRequest> out;
    // requests() takes the lock itself; holding it here as well would lock m_mutex twice on one
    // thread. The path must match exactly, so "/ss/v2/songs" leaves out "/ss/v2/songs/42".
    for (const FakeRequest& r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void FakeSongSelectServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Changes what later token answers claim in expires_in. The token checks here look at no clock, so
// an access token is still accepted after that time; a test of expiry watches what the client
// does.
void FakeSongSelectServer::setExpiresIn(qint64 seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expiresIn = seconds;
}

// Works once: token() clears the flag as it answers, before it looks at the grant type or the
// credentials, and judges the request after that as usual.
void FakeSongSelectServer::failNextTokenWithInvalidGrant()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failTokenInvalidGrant = true;
}

// While this is on, /connect/authorize shows a page with a link over the whole window, and a code
// is issued once that link is followed.
void FakeSongSelectServer::setAuthorizeNeedsClick(bool needsClick)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_authorizeNeedsClick = needsClick;
}

// Adds the pair to the accepted ones without dropping earlier tokens. It also becomes what
// lastAccessToken() and lastRefreshToken() return.
void FakeSongSelectServer::acceptTokens(const QString& accessToken, const QString& refreshToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accessTokens.append(accessToken);
    m_refreshTokens.append(refreshToken);
}

// Gets a client past the sign-in pages by giving the same two tokens to its config and to this
// server. LoadConfig() comes first, since loading after the setters could replace the tokens just
// set.
void FakeSongSelectServer::signIn(TSongSelectAPI& api, const QString& configFile)
{
    api.LoadConfig(configFile);
    api.Config().Setoauth2_access_token(QStringLiteral("tok"));
    api.Config().Setoauth2_refresh_token(QStringLiteral("ref"));
    api.Config().Setoauth2_access_token_expiry(1e9);
    api.SaveConfig();
    acceptTokens(QStringLiteral("tok"), QStringLiteral("ref"));
}

// The newest token is last because issueTokens() and acceptTokens() append. Null means that none
// has been issued or accepted yet.
QString FakeSongSelectServer::lastAccessToken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accessTokens.isEmpty() ? QString() : m_accessTokens.last();
}

QString FakeSongSelectServer::lastRefreshToken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refreshTokens.isEmpty() ? QString() : m_refreshTokens.last();
}

// While this is on, authorize() gives a session cookie to a browser that has none, and
// /connect/endsession leads to the logout page instead of straight to the address the client asked
// for.
void FakeSongSelectServer::setSignInSession(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signInSession = on;
}

// Sets the name of the query parameter that carries the number in the redirect to /account/logout.
void FakeSongSelectServer::setLogoutIdName(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logoutIdName = name;
}

// Takes m_mutex itself, so it must not be called with the lock held. The end-session branch of
// dispatch() reads the member directly for that reason.
bool FakeSongSelectServer::signInSession() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signInSession;
}

// Does the sign-in round trip in one call and returns the code, or a null string if the last
// page's status is not 200. The redirect_uri has to be this server's /songselect/auth-success,
// which echoes the code. Keep setAuthorizeNeedsClick() off here: the click page also has status
// 200, and its HTML would be returned as the code.
QString FakeSongSelectServer::authorizeLikeBrowser(const QString& authorizationUrl)
{
    // The redirect page's body is the code; the HTTP client follows the 302 to it.
    THttpStream page(authorizationUrl, QString(), QByteArray(), QString());
    if (page.StatusCode() != 200)
        return QString();
    return QString::fromUtf8(page.readAll());
}

// The songs added here feed the title search, the calls for a single song and the check for known
// numbers in usage reports. If two share a number, the song calls use the one added first.
void FakeSongSelectServer::addSong(const FakeSong& song)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_songs.append(song);
}

// Scripted results go before the title search and skip its chord sheet filter. The whole keyword
// must match, ignoring case, and the first script for a keyword wins, so a second call for the
// same one changes nothing. An empty list makes the search answer 404.
void FakeSongSelectServer::setSearchResults(const QString& keyword, const QList<FakeSong>& songs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scriptedSearches.append({keyword, songs});
}

// Each entry answers one request whose path starts with the prefix. Two entries for "/ss/v2" take
// the next two such requests, and the third is handled as usual.
void FakeSongSelectServer::failNext(const QString& pathPrefix, const FakeAnswer& answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNext.append({pathPrefix, answer});
}

// The handler answers requests for exactly this path, whatever their method, until another one
// replaces it. It runs on a server thread, so data it shares with the test needs its own guard.
void FakeSongSelectServer::setHandler(const QString& path, std::function<FakeAnswer(const FakeRequest&)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers.insert(path, std::move(handler));
}

// totalItems counts the matches on all pages, while songs holds just this page's. With 25 matches,
// page 3 of size 10 lists 5 songs and still says 25, which tells a client when to stop paging.
QByteArray FakeSongSelectServer::searchAnswer(const QList<FakeSong>& songs, qint32 totalItems, int page, int pageSize)
{
    QJsonArray results;
    for (const FakeSong& s : songs)
        results.append(songJson(s));
    const QJsonObject o{
        {QStringLiteral("pagination"),
         QJsonObject{{QStringLiteral("totalItems"), totalItems}, {QStringLiteral("pageNumber"), page},
                     {QStringLiteral("pageSize"), pageSize}}},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("results"), results}}},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

FakeAnswer FakeSongSelectServer::dispatch(const FakeRequest& request)
{
    // The handler is copied out under the lock and called after its release. A handler that calls
    // requests() or acceptTokens() would otherwise wait forever for the mutex its own thread
    // holds.
    std::function<FakeAnswer(const FakeRequest&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recording comes first, so requests that are then failed or refused are in the list too.
        m_requests.append(request);
        for (qsizetype i = 0; i < m_failNext.size(); ++i) {
            if (request.path.startsWith(m_failNext[i].first)) {
                // Copied before removeAt() destroys the entry it comes from.
                const FakeAnswer a = m_failNext[i].second;
                m_failNext.removeAt(i);
                return a;
            }
        }
        handler = m_handlers.value(request.path);
    }
    if (handler)
        return handler(request);
    if (request.path == QLatin1String("/connect/authorize")) {
        // The lock lives until the end of this if statement, so it is free again when authorize()
        // below takes it.
        if (std::lock_guard<std::mutex> lock(m_mutex); m_authorizeNeedsClick) {
            // The link passes on everything after the first question mark, so authorize() sees the
            // same client id, challenge and redirect address after the click. Escaping turns each
            // & into &amp;, as an HTML attribute needs.
            const QByteArray next = (QStringLiteral("/connect/authorize/continue?")
                                     + request.target.section(QLatin1Char('?'), 1)).toHtmlEscaped().toUtf8();
            return {200, "text/html",
                    "<!DOCTYPE html><html><head><title>Sign in</title></head><body style=\"margin:0\">"
                    "<a id=\"signin\" href=\"" + next + "\" style=\"position:fixed;left:0;top:0;"
                    "width:100%;height:100%;background:#9cf\">Sign in</a></body></html>",
                    {}};
        }
        return authorize(request);
    }
    if (request.path == QLatin1String("/connect/authorize/continue"))
        return authorize(request);
    // Any other method on this path falls through to the 404 at the end.
    if (request.path == QLatin1String("/connect/token") && request.method == QLatin1String("POST"))
        return token(request);
    if (request.path == QLatin1String("/connect/endsession")) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_signInSession) {
            // With the name "logoutId" and the serial at 6, the address ends in
            // "/account/logout?logoutId=7". The serial is shared with codes and tokens, so no two
            // of them get the same number.
            const QString page =
                QStringLiteral("https://%1/account/logout?%2=%3").arg(host(), m_logoutIdName).arg(++m_serial);
            return {302, "text/html", "", {{"Location", page.toUtf8()}}};
        }
        const QString target = request.queryValue(QStringLiteral("post_logout_redirect_uri"));
        return {302, "text/html", "", {{"Location", target.toUtf8()}}};
    }
    // Max-Age=0 makes the browser drop the session cookie, so its next authorization request gets
    // a new one. Without a session the same path reaches the plain page further down.
    if (request.path == QLatin1String("/account/logout") && signInSession())
        return {200, "text/html", "<html><body>You are now logged out.</body></html>",
                {{"Set-Cookie", "idsrv=; Max-Age=0; Path=/; Secure; HttpOnly"}}};
    // Echoing the code as the body is what lets authorizeLikeBrowser() read it.
    if (request.path == QLatin1String("/songselect/auth-success"))
        return {200, "text/plain", request.queryValue(QStringLiteral("code")).toUtf8(), {}};
    if (request.path == QLatin1String("/songselect/logout-success") || request.path == QLatin1String("/account/logout"))
        return {200, "text/html", "<html><body>Logged out</body></html>", {}};
    if (request.path == QLatin1String("/ss/v2/songs"))
        return search(request);
    // The list path was matched exactly above, so longer paths such as "/ss/v2/songs/42" are
    // handled here.
    if (std::optional<FakeAnswer> answer = furtherCall(request))
        return *answer;
    return {404, "text/plain", "not found", {}};
}

// Issues a code by redirect, without asking for a user or password. The challenge and redirect
// address are stored under the code, because token() must later compare the client's verifier and
// address with them. A request with a wrong response type, client id or challenge method gets a
// 400 and no code.
FakeAnswer FakeSongSelectServer::authorize(const FakeRequest& request)
{
    if (request.queryValue(QStringLiteral("response_type")) != QLatin1String("code")
        || request.queryValue(QStringLiteral("client_id")) != QLatin1String(kClientId)
        || request.queryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
        return {400, "text/html", "<html>bad authorization request</html>", {}};
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString code = QStringLiteral("code-%1").arg(++m_serial);
    const QString redirect = request.queryValue(QStringLiteral("redirect_uri"));
    m_codes.insert(code, {request.queryValue(QStringLiteral("code_challenge")), redirect, QString::fromLatin1(kClientId)});
    FakeAnswer answer{302, "text/html", "", {{"Location", (redirect + QStringLiteral("?code=") + code).toUtf8()}}};
    // A browser that already sends an idsrv cookie keeps its session; setting a new one each time
    // would hide whether the cookie had been kept.
    if (m_signInSession && !request.header(QStringLiteral("Cookie")).contains(QLatin1String("idsrv=")))
        answer.headers.append({"Set-Cookie", "idsrv=session-" + QByteArray::number(m_serial)
                                                 + "; Max-Age=86400; Path=/; Secure; HttpOnly"});
    return answer;
}

// The caller must hold m_mutex, since the serial and both token lists change here. One serial
// names the whole set, such as access-5, refresh-5 and id-5. Earlier tokens stay in the lists and
// go on being accepted.
QByteArray FakeSongSelectServer::issueTokens()
{
    const int n = ++m_serial;
    const QString access = QStringLiteral("access-%1").arg(n);
    const QString refresh = QStringLiteral("refresh-%1").arg(n);
    m_accessTokens.append(access);
    m_refreshTokens.append(refresh);
    const QJsonObject o{{QStringLiteral("access_token"), access},
                        {QStringLiteral("refresh_token"), refresh},
                        {QStringLiteral("id_token"), QStringLiteral("id-%1").arg(n)},
                        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                        {QStringLiteral("expires_in"), m_expiresIn}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Handles both grants with m_mutex held throughout, as issueTokens() requires. Client credentials
// are checked before the code or refresh token, so wrong ones give a 401 and leave a code unused.
FakeAnswer FakeSongSelectServer::token(const FakeRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failTokenInvalidGrant) {
        m_failTokenInvalidGrant = false;
        return invalidGrant();
    }
    const QString grant = request.formValue(QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        // The code grant wants the client id and secret in a Basic header, joined by a colon and
        // base64 encoded; the refresh grant below reads them from the form instead.
        const QByteArray basic = "Basic " + QByteArray(kClientId).append(':').append(kClientSecret).toBase64();
        if (request.header(QStringLiteral("Authorization")).toUtf8() != basic)
            return FakeAnswer::json(401, R"({"error":"invalid_client"})");
        const QString code = request.formValue(QStringLiteral("code"));
        if (!m_codes.contains(code))
            return invalidGrant();
        // take() removes the code at once, so it works a single time. Even if the checks below
        // fail, a second try with the same code gets invalid_grant.
        const Grant g = m_codes.take(code);
        const QString verifier = request.formValue(QStringLiteral("code_verifier"));
        // This is the S256 method of PKCE: the SHA-256 of the verifier in URL-safe base64 without
        // padding. The 32 hash bytes give 43 characters, which must equal the challenge sent to
        // authorize() character for character.
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (challenge != g.challenge || request.formValue(QStringLiteral("redirect_uri")) != g.redirectUri)
            return invalidGrant();
        return FakeAnswer::json(200, issueTokens());
    }
    if (grant == QLatin1String("refresh_token")) {
        if (request.formValue(QStringLiteral("client_id")) != QLatin1String(kClientId)
            || request.formValue(QStringLiteral("client_secret")) != QLatin1String(kClientSecret))
            return FakeAnswer::json(401, R"({"error":"invalid_client"})");
        const QString refresh = request.formValue(QStringLiteral("refresh_token"));
        // The empty check stands apart from the list because acceptTokens() can put an empty
        // string there. A refresh token is not removed on use, so it can be sent again.
        if (refresh.isEmpty() || !m_refreshTokens.contains(refresh))
            return invalidGrant();
        return FakeAnswer::json(200, issueTokens());
    }
    return FakeAnswer::json(400, R"({"error":"unsupported_grant_type"})");
}

FakeAnswer FakeSongSelectServer::search(const FakeRequest& request)
{
    // The subscription key is checked before the token, so a request lacking both gets this 401,
    // which has no WWW-Authenticate header. The two refusals can be told apart by that.
    if (request.header(QStringLiteral("Ocp-Apim-Subscription-Key")) != QLatin1String(kSubscriptionKey))
        return FakeAnswer::json(401, R"({"statusCode":401,"message":"Access denied due to missing subscription key."})");
    const QString auth = request.header(QStringLiteral("Authorization"));
    std::lock_guard<std::mutex> lock(m_mutex);
    // "Bearer " is 7 characters long, so mid(7) turns "Bearer access-5" into "access-5" for the
    // lookup.
    if (!auth.startsWith(QLatin1String("Bearer ")) || !m_accessTokens.contains(auth.mid(7)))
        return {401, "application/json", "{}", {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}}};

    const QString keyword = request.queryValue(QStringLiteral("filter[search]"));
    const bool chordSheet = request.queryValue(QStringLiteral("filter[musthavechordsheet]")) == QLatin1String("true");
    // toInt() gives 0 for a missing or unreadable number, so the page falls back to 1 and so does
    // the size. A size of 500 is cut to 100.
    const int page = qMax(1, request.queryValue(QStringLiteral("page[number]")).toInt());
    const int size = qBound(1, request.queryValue(QStringLiteral("page[size]")).toInt(), 100);
    QList<FakeSong> found;
    // Kept apart from found, so that a script with an empty list ends in the 404 and does not fall
    // back to the title search.
    bool scripted = false;
    for (const auto& [k, songs] : m_scriptedSearches) {
        if (k.compare(keyword, Qt::CaseInsensitive) == 0) {
            found = songs;
            scripted = true;
            break;
        }
    }
    if (!scripted) {
        for (const FakeSong& s : m_songs) {
            // An empty keyword is contained in every title, so it finds all songs, or all with a
            // chord sheet when that filter is on.
            if (s.title.contains(keyword, Qt::CaseInsensitive) && (!chordSheet || s.hasChordSheet))
                found.append(s);
        }
    }
    // No match at all is a 404, but a page past the last one is a 200 with an empty result list
    // and the true total.
    if (found.isEmpty())
        return FakeAnswer::json(404, R"({"errors":[{"status":"404","details":"No songs found."}]})");
    // Page 3 of size 10 starts at index 20. The cast comes before the multiplication, so a huge
    // page number is not multiplied as a plain int.
    const QList<FakeSong> pageItems = found.mid(qsizetype(page - 1) * size, size);
    return FakeAnswer::json(200, searchAnswer(pageItems, qint32(found.size()), page, size));
}

} // namespace tunelog::test

// --- Further calls -----------------------------------------------------------------------------

namespace tunelog::test {

namespace {

QJsonArray stringArray(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

// Wraps an answer in the "data" object that the calls below share; searchAnswer() builds its own
// because it puts the pagination beside it.
QByteArray dataAnswer(const QJsonObject& data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

QString songId(const FakeSong& s)
{
    return s.id.isEmpty() ? QStringLiteral("song-%1").arg(s.number) : s.id;
}

// Used both for a number no song has and for an unknown call on a known song.
FakeAnswer notFound()
{
    return FakeAnswer::json(404, R"({"errors":[{"status":"404","details":"Song not found."}]})");
}

} // namespace

void FakeSongSelectServer::setRights(const FakeRights& rights)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rights = rights;
}

// Overrides the outcome for this number in every later report, whether or not a song with it was
// added.
void FakeSongSelectServer::setReportOutcome(qint32 songNumber, FakeReportOutcome outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportOutcomes.insert(songNumber, outcome);
}

// The fields differ from those of a search hit: content has no chordpro flag, the lyrics preview
// is left out and Tempo is null.
QByteArray FakeSongSelectServer::songInfoAnswer(const FakeSong& song)
{
    const auto exists = [](bool e) { return QJsonObject{{QStringLiteral("exists"), e}}; };
    return dataAnswer(QJsonObject{
        {QStringLiteral("alsoKnownAs"), QJsonArray()},
        {QStringLiteral("authors"), stringArray(song.authors)},
        {QStringLiteral("catalogs"), QJsonArray{QStringLiteral("Test Catalog")}},
        {QStringLiteral("copyrights"), QJsonArray{QStringLiteral("Public Domain")}},
        {QStringLiteral("content"),
         QJsonObject{{QStringLiteral("chordSheet"), exists(song.hasChordSheet)},
                     {QStringLiteral("vocalSheet"), exists(false)},
                     {QStringLiteral("leadSheet"), exists(false)},
                     {QStringLiteral("lyrics"), exists(true)}}},
        {QStringLiteral("id"), songId(song)},
        {QStringLiteral("defaultKey"), QJsonArray{QStringLiteral("G")}},
        {QStringLiteral("songNumber"), song.number},
        {QStringLiteral("Tempo"), QJsonValue::Null},
        {QStringLiteral("themes"), QJsonArray{QStringLiteral("Praise")}},
        {QStringLiteral("title"), song.title},
    });
}

// A bar in lyricsPreview marks a line break, so "One|Two" is sent as two lines. The replacement
// works on a copy because replace() changes its string in place; songJson() sends the bars as they
// are.
QByteArray FakeSongSelectServer::lyricsPreviewAnswer(const FakeSong& song)
{
    return dataAnswer(QJsonObject{{QStringLiteral("songNumber"), song.number},
                                  {QStringLiteral("songID"), songId(song)},
                                  {QStringLiteral("lyricsPreview"), QString(song.lyricsPreview).replace(QLatin1Char('|'), QLatin1Char('\n'))}});
}

QByteArray FakeSongSelectServer::lyricsAnswer(const FakeSong& song)
{
    QList<FakeLyricPart> parts = song.lyricParts;
    // A song without parts gets a single "Verse 1" made from its preview, so a test need not write
    // parts. Parts that are given are sent unchanged, bars included.
    if (parts.isEmpty())
        parts.append({QStringLiteral("Verse"), QStringLiteral("Verse 1"), 1, QString(song.lyricsPreview).replace(QLatin1Char('|'), QLatin1Char('\n'))});
    QJsonArray lyricParts;
    for (const FakeLyricPart& p : parts)
        lyricParts.append(QJsonObject{{QStringLiteral("partType"), p.type},
                                      {QStringLiteral("partLabel"), p.label},
                                      {QStringLiteral("partTypeNumber"), p.typeNumber},
                                      {QStringLiteral("lyrics"), p.lyrics}});
    return dataAnswer(QJsonObject{
        {QStringLiteral("authors"), stringArray(song.authors)},
        {QStringLiteral("copyrights"), QJsonArray{QStringLiteral("Public Domain")}},
        {QStringLiteral("songNumber"), song.number},
        {QStringLiteral("songID"), songId(song)},
        {QStringLiteral("disclaimer"), QStringLiteral("For use solely with the SongSelect Terms of Use.")},
        {QStringLiteral("title"), song.title},
        {QStringLiteral("cclid"), QStringLiteral("CCLI-%1").arg(song.number)},
        {QStringLiteral("lyricParts"), lyricParts},
    });
}

// Returns the refusal to send, or nullopt if the request may go on. It locks m_mutex itself to
// look up the token, so callers must ask before they take the lock. With token false, the
// subscription key alone is enough.
std::optional<FakeAnswer> FakeSongSelectServer::refuseApiRequest(const FakeRequest& request, bool token) const
{
    if (request.header(QStringLiteral("Ocp-Apim-Subscription-Key")) != QLatin1String(kSubscriptionKey))
        return FakeAnswer::json(401, R"({"statusCode":401,"message":"Access denied due to missing subscription key."})");
    if (!token)
        return std::nullopt;
    const QString auth = request.header(QStringLiteral("Authorization"));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!auth.startsWith(QLatin1String("Bearer ")) || !m_accessTokens.contains(auth.mid(7)))
        return FakeAnswer{401, "application/json", "{}", {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}}};
    return std::nullopt;
}

// Handles the calls that dispatch() does not know itself; nullopt means the path is none of these,
// and dispatch() then answers 404.
std::optional<FakeAnswer> FakeSongSelectServer::furtherCall(const FakeRequest& request)
{
    const QString path = request.path;
    if (path == QLatin1String("/ss/v2")) {
        // This call works before sign-in: it needs the subscription key but no access token.
        if (auto refused = refuseApiRequest(request, false))
            return refused;
        return FakeAnswer::json(200, dataAnswer(QJsonObject{{QStringLiteral("apiName"), QStringLiteral("SongSelect API")},
                                                            {QStringLiteral("version"), QStringLiteral("2.0")},
                                                            {QStringLiteral("build"), QStringLiteral("2.0.1234")},
                                                            {QStringLiteral("copyright"), QStringLiteral("Test copyright")}}));
    }
    if (path == QLatin1String("/ss/v2/rights")) {
        if (auto refused = refuseApiRequest(request, true))
            return refused;
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonObject data{{QStringLiteral("accountNumber"), m_rights.accountNumber},
                         {QStringLiteral("linkedOrganization"), m_rights.linkedOrganization}};
        // A right that the test has not set counts as granted, so a test names just the ones it
        // wants to take away.
        for (const char* name : {"songMetadata", "chordSheet", "chordPro", "lyrics", "reportStreamUsageOnRecordings",
                                 "reportUsageOnSongs", "reportRehearseUsageOnRecordings"})
            data.insert(QLatin1String(name),
                        QJsonObject{{QStringLiteral("hasAccess"), m_rights.access.value(QLatin1String(name), true)}});
        return FakeAnswer::json(200, dataAnswer(data));
    }
    if (path == QLatin1String("/rpt/v1/report-usage")) {
        // The method is checked before the key and token, so a GET gets 405 even without them.
        if (request.method != QLatin1String("POST"))
            return FakeAnswer::json(405, R"({"errors":[{"status":"405","details":"POST only."}]})");
        if (auto refused = refuseApiRequest(request, true))
            return refused;
        return reportUsage(request);
    }
    static const QLatin1String kSongs("/ss/v2/songs/");
    if (!path.startsWith(kSongs))
        return std::nullopt;
    // "/ss/v2/songs/42/lyrics" gives the parts "42" and "lyrics". A part that is no number, or a
    // third part, ends in the 404 without a look at the credentials.
    const QStringList parts = path.mid(kSongs.size()).split(QLatin1Char('/'));
    bool ok = false;
    const qint32 number = parts[0].toInt(&ok);
    if (!ok || parts.size() > 2)
        return std::nullopt;
    if (auto refused = refuseApiRequest(request, true))
        return refused;
    return songCall(request, number, parts.size() == 2 ? parts[1] : QString());
}

FakeAnswer FakeSongSelectServer::songCall(const FakeRequest& request, qint32 number, const QString& what)
{
    // The song is copied under the lock and the answer built after its release, so the test can
    // add songs meanwhile without moving the data in use.
    FakeSong song;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_songs.cbegin(), m_songs.cend(), [number](const FakeSong& s) { return s.number == number; });
        if (it == m_songs.cend())
            return notFound();
        song = *it;
    }
    const QString key = request.queryValue(QStringLiteral("key"));
    const QString style = request.queryValue(QStringLiteral("style"));
    if (what.isEmpty())
        return FakeAnswer::json(200, songInfoAnswer(song));
    if (what == QLatin1String("lyrics-preview"))
        return FakeAnswer::json(200, lyricsPreviewAnswer(song));
    if (what == QLatin1String("lyrics"))
        return FakeAnswer::json(200, lyricsAnswer(song));
    if (what == QLatin1String("chordpro")) {
        // With title "Grace", key G and preview "One|Two" the text is "{title: Grace}", "{key: G}"
        // and "[G]One" on three lines. arg() fills all three places in one go, so a "%2" inside a
        // title stays as it is.
        const QString text = !song.chordPro.isEmpty()
            ? song.chordPro
            : QStringLiteral("{title: %1}\n{key: %2}\n[%2]%3").arg(song.title, key, song.lyricsPreview.section(QLatin1Char('|'), 0, 0));
        return FakeAnswer::json(200, dataAnswer(QJsonObject{{QStringLiteral("chordPro"), text}}));
    }
    if (what == QLatin1String("get-chord-sheet-pdf")) {
        // Unless the song brings its own PDF, the body is a header, one comment line and an end
        // marker. The comment repeats key, style and columns, so a test can see which options
        // arrived.
        const QByteArray pdf = !song.chordSheetPdf.isEmpty()
            ? song.chordSheetPdf
            : QByteArray("%PDF-1.4\n% key=") + key.toUtf8() + " style=" + style.toUtf8() + " columns="
                  + request.queryValue(QStringLiteral("columns")).toUtf8() + "\n%%EOF\n";
        return {200, "application/pdf", pdf, {}};
    }
    return notFound();
}

// Sorts the songs of each reported day into four lists by outcome and answers with one entry per
// day, in the order sent. Nothing is stored, so sending the same report again gives the same
// answer.
FakeAnswer FakeSongSelectServer::reportUsage(const FakeRequest& request)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!request.header(QStringLiteral("Content-Type")).startsWith(QLatin1String("application/json")) || !doc.isObject())
        return FakeAnswer::json(400, R"({"errors":[{"status":"400","details":"A JSON body is wanted."}]})");
    // A missing or mistyped level turns into an empty object or array, so a JSON object without
    // usage data gets a 200 with an empty list, not an error.
    const QJsonArray days = doc.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("usage")).toArray();
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonArray usage;
    for (const QJsonValue& day : days) {
        // The outcome's number is the index, so the values of FakeReportOutcome must stay within 0
        // to 3; a further one needs a larger array.
        QJsonArray lists[4];
        for (const QJsonValue& n : day.toObject().value(QStringLiteral("songs")).toArray()) {
            // Song numbers are read as JSON strings; toString() gives an empty string for a JSON
            // number, which toInt() makes 0. The answer lists them as numbers.
            const qint32 number = n.toString().toInt();
            const bool known = std::any_of(m_songs.cbegin(), m_songs.cend(), [number](const FakeSong& s) { return s.number == number; });
            // An outcome set by the test goes first. Otherwise a song that was added counts as
            // reported, and an unknown number as unrecognized.
            const FakeReportOutcome outcome = m_reportOutcomes.value(number, known ? FakeReportOutcome::Reported : FakeReportOutcome::Unrecognized);
            lists[int(outcome)].append(number);
        }
        usage.append(QJsonObject{
            {QStringLiteral("date"), day.toObject().value(QStringLiteral("date"))},
            {QStringLiteral("songs"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                         {QStringLiteral("message"), QString()},
                         {QStringLiteral("reported"), lists[int(FakeReportOutcome::Reported)]},
                         {QStringLiteral("publicDomain"), lists[int(FakeReportOutcome::PublicDomain)]},
                         {QStringLiteral("unrecognized"), lists[int(FakeReportOutcome::Unrecognized)]},
                         {QStringLiteral("skipped"), lists[int(FakeReportOutcome::Skipped)]}}},
        });
    }
    return FakeAnswer::json(200, dataAnswer(QJsonObject{{QStringLiteral("usage"), usage}}));
}

} // namespace tunelog::test
