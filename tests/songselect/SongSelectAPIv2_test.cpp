/*
 * Drives TSongSelectAPI through login, token exchange, refresh, song search and logout against a
 * fake server, and checks what was sent, what was thrown and what reached the configuration file.
 * The fixture joins three parts: the server, which logs requests and hands out tokens, a login UI
 * that plays the user, and the client under test, whose clock reads a plain member. The file is
 * the state they share: a second TSongSelectAPI on the same path plays the other program that
 * writes it, and a fresh one reads back what was really saved. Tests that need a logged-in state
 * write the tokens first, because the client picks them up from the file when it makes a call.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "foundation/QKInternet.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the global
// namespace, where QString lives. Inside the anonymous namespace below it would not be found, and
// failures would not show the text in this form.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeAnswer;
using test::FakeSongSelectServer;

namespace {

// The login dialogs and the system browser, played by the fake server's browser stand-in.
class FakeLoginUi : public ISongSelectLoginUi {
public:
    // Keeps only a reference, so the server must outlive this object.
    explicit FakeLoginUi(FakeSongSelectServer& server) : m_server(server) {}

    // Both dialogs answer false when this is set. The paste dialog still fills in its code, so a
    // caller has to go by the return value and not by whether a code arrived.
    bool cancel = false;
    // Affects the embedded login only: it returns true but leaves the code as the caller passed
    // it.
    bool withoutCode = false;
    QStringList embedded;   // "url | redirect"
    QStringList opened;
    int pasteDialogs = 0;

    // The call is recorded before the cancel check, so a cancelled dialog still counts as shown.
    bool RunEmbeddedLogin(const QString& url, const QString& redirect, QString& code) override
    {
        embedded.append(url + QStringLiteral(" | ") + redirect);
        if (cancel)
            return false;
        // Logout pages come through this same method, so a code is made only for an authorize
        // address.
        if (url.contains(QLatin1String("/connect/authorize")) && !withoutCode)
            code = m_server.authorizeLikeBrowser(url);
        return true;
    }
    // Hands over the code that OpenInSystemBrowser left behind, which means the browser has to be
    // opened before the dialog is shown; in the other order the pasted code would be empty or an
    // old one.
    bool RunPasteCodeDialog(QString& code) override
    {
        ++pasteDialogs;
        code = m_pending;
        return !cancel;
    }
    void OpenInSystemBrowser(const QString& url) override
    {
        opened.append(url);
        if (url.contains(QLatin1String("/connect/authorize")))
            m_pending = m_server.authorizeLikeBrowser(url);
    }

private:
    FakeSongSelectServer& m_server;
    // Carries the code from the browser call to the paste dialog. It is not cleared afterwards, so
    // a later dialog without a new authorize page would return it again.
    QString m_pending;
};

class SongSelectAPIv2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        api.SetLoginUi(&ui);
        // The lambda reads the member at each call, so a test could move the time after set-up.
        api.SetClock([this] { return now; });
        // The temporary directory is still empty here. Loading a path without a file raises no
        // error, creates nothing and tells the client where to save later.
        api.LoadConfig(file());
    }
    QString file() const { return dir.filePath(QStringLiteral("SongSelect.cfg")); }
    // A logged-in file as the product might have written it.
    void writeTokens(const QString& access, const QString& refresh, double expiry, const QString& id = QString())
    {
        // A separate client does the writing, so the one under test learns of the tokens only
        // through the file. It loads before it saves, which names the file and keeps the other
        // settings already in it.
        TSongSelectAPI writer{TSongSelectSettings()};
        writer.LoadConfig(file());
        writer.Config().Setoauth2_access_token(access);
        writer.Config().Setoauth2_refresh_token(refresh);
        writer.Config().Setoauth2_access_token_expiry(expiry);
        writer.Config().Setoauth2_id_token(id);
        writer.SaveConfig();
        // Without this the server would not know the pair and would turn down calls made with it.
        server.acceptTokens(access, refresh);
    }
    // Runs the call and returns the kind of its ESongSelectException, leaving the text in
    // lastMessage. Exceptions of other types pass through and fail the test.
    ESongSelectException::Kind kindOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const ESongSelectException& e) {
            lastMessage = e.message();
            return e.kind();
        }
        // Other is also a kind that tests expect, so the missing exception is recorded as a
        // failure of its own; the return value alone could look like a match.
        ADD_FAILURE() << "no ESongSelectException";
        return ESongSelectException::Kind::Other;
    }

    QTemporaryDir dir;
    // Must stay above ui and api: members are built in declaration order, and both take something
    // from the server when they are constructed. Destruction runs in reverse, so the client goes
    // before the UI and server it uses.
    FakeSongSelectServer server;
    FakeLoginUi ui{server};
    // Counted in days, so an hour is 3600 / 86400, about 0.0417, and now + 1 is a full day ahead.
    double now = 46000.5;
    TSongSelectAPI api{server.settings()};
    QString lastMessage;
};

} // namespace

TEST(SongSelectPkceTest, VerifierAndChallenge)
{
    // The braces matter: with round brackets this line would declare a function taking a function,
    // not an object.
    TSongSelectAPI api{TSongSelectSettings()};
    // Replaces the random source with known bytes: 20 to 62 for the first 43 positions and 255 for
    // the last. Where char is signed, 255 is stored as -1, so the expected 'h' also proves that
    // the bytes are read as unsigned, since -1 % 62 would give -1.
    api.SetRandomBytes([](int n) {
        QByteArray b(n, 0);
        for (int i = 0; i < n; ++i)
            b[i] = char(i == 43 ? 255 : i + 20);
        return b;
    });
    const QString v = api.MakeCodeVerifier();
    // PKCE allows verifiers of 43 to 128 characters, so 44 lies just inside the lower limit.
    EXPECT_EQ(v.size(), 44);
    // 20 -> 'u', ..., 61 -> '9', 62 wraps to 'a', 255 mod 62 = 7 -> 'h'.
    EXPECT_EQ(v, QStringLiteral("uvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ah"));

    // Real randomness: only the 62 letters and digits.
    TSongSelectAPI real{TSongSelectSettings()};
    const QString r = real.MakeCodeVerifier();
    EXPECT_EQ(r.size(), 44);
    for (const QChar c : r)
        EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'));

    // RFC 7636 appendix B.
    EXPECT_EQ(TSongSelectAPI::MakeCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QString c = TSongSelectAPI::MakeCodeChallenge(r);
    // A SHA-256 hash has 256 bits and base64 packs 6 into a character, which gives 42.67, rounded
    // up to 43. The usual 44th character would be the '=' padding, which PKCE leaves out.
    EXPECT_EQ(c.size(), 43);
    EXPECT_FALSE(c.contains(QLatin1Char('=')));
}

TEST(SongSelectPkceTest, OAuthEncodingIsNotTheFormEncoding)
{
    // A form encoder would turn the space into '+' and leave '*' alone; here they become %20 and
    // %2A, while '~' stays. The umlaut is encoded as its two UTF-8 bytes, C3 and A4.
    EXPECT_EQ(OAuthEncode(QStringLiteral("a b:/~-._*'()|ä")), QStringLiteral("a%20b%3A%2F~-._%2A%27%28%29%7C%C3%A4"));
}

TEST_F(SongSelectAPIv2Test, EmbeddedLoginStoresTheTokensPrivately)
{
    api.LogIn(false);
    ASSERT_EQ(ui.embedded.size(), 1);
    const QString host = server.host();
    // The host includes a port, and its colon has to be escaped when the address is itself a query
    // value. The plain host is still needed for the outer address and the redirect.
    const QString hostEnc = QString(host).replace(QLatin1Char(':'), QLatin1String("%3A"));
    // The challenge differs from run to run, so the expected text takes it from the client after
    // the login. The part behind the bar is the unescaped redirect address on which the dialog
    // should end.
    EXPECT_EQ(ui.embedded[0],
              "https://" + host + "/connect/authorize?response_type=code&client_id=tunelog-test-client"
                  "&scope=openid%20cclipartnerapi.read%20offline_access"
                  "&redirect_uri=https%3A%2F%2F" + hostEnc + "%2Fsongselect%2Fauth-success"
                  "&code_challenge=" + api.CodeChallenge() + "&code_challenge_method=S256 | https://" + host
                  + "/songselect/auth-success");

    const auto exchanges = server.requestsTo(QStringLiteral("/connect/token"));
    ASSERT_EQ(exchanges.size(), 1);
    const auto& x = exchanges[0];
    // The list comparison also fixes the order of the fields. The client secret is absent from the
    // form because this request carries it in the Authorization header.
    EXPECT_EQ(x.formNames(), (QStringList{"grant_type", "code", "redirect_uri", "code_verifier", "client_id"}));
    EXPECT_EQ(x.formValue("redirect_uri"), QStringLiteral("https://%1/songselect/auth-success").arg(host));
    EXPECT_EQ(x.header("Authorization"),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("tunelog-test-client:test-secret-not-real").toBase64()));
    // The subscription key belongs to the song calls, not to the identity service.
    EXPECT_TRUE(x.header("Ocp-Apim-Subscription-Key").isEmpty());

    EXPECT_TRUE(api.IsLoggedIn());
    // A fresh client sees only what is on disk; asking api would show just its memory.
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(file());
    EXPECT_EQ(reader.Config().oauth2_access_token(), server.lastAccessToken());
    EXPECT_EQ(reader.Config().oauth2_refresh_token(), server.lastRefreshToken());
    EXPECT_FALSE(reader.Config().oauth2_id_token().isEmpty());
    // The token lives 3600 seconds, so the stored value is 46000.5 + 0.041667 = 46000.541667.
    EXPECT_DOUBLE_EQ(reader.Config().oauth2_access_token_expiry(), now + 3600.0 / 86400.0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits: read and
    // write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SongSelectAPIv2Test, CodeExchangeReadsTheFileAgainFirst)
{
    // The product changes a value of its own while the login dialog is open.
    TSongSelectAPI product{TSongSelectSettings()};
    // The client under test loaded its settings in SetUp, before this name was saved. If it wrote
    // its own memory back after the exchange, the name would be lost.
    product.LoadConfig(file());
    product.Config().SetUser(QStringLiteral("changed by the product"));
    product.SaveConfig();
    api.LogIn(false);
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(file());
    EXPECT_EQ(reader.Config().User(), QStringLiteral("changed by the product"));
    EXPECT_TRUE(reader.Config().oauth2_access_token().startsWith(QLatin1String("access-")));
}

TEST_F(SongSelectAPIv2Test, SystemBrowserLoginWithPastedCode)
{
    api.LogIn(true);
    ASSERT_EQ(ui.opened.size(), 1);
    EXPECT_TRUE(ui.opened[0].contains(QLatin1String("/connect/authorize?response_type=code")));
    EXPECT_EQ(ui.pasteDialogs, 1);
    // The two ways of logging in exclude each other: with the system browser, no embedded dialog
    // is shown.
    EXPECT_TRUE(ui.embedded.isEmpty());
    EXPECT_TRUE(api.IsLoggedIn());
}

TEST_F(SongSelectAPIv2Test, CancelledOrFailedLoginWritesNothing)
{
    ui.cancel = true;
    // A cancelled dialog is no error: both calls return normally. In the second one the browser
    // has already been opened and a code exists, yet it must not be exchanged.
    api.LogIn(false);
    api.LogIn(true);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 0);

    // OK without a code: the exchange goes without "code" and the service refuses it.
    ui.cancel = false;
    ui.withoutCode = true;
    EXPECT_EQ(kindOf([&] { api.LogIn(false); }), ESongSelectException::Kind::InvalidGrant);
    // The cancelled logins sent no token request, so the first entry is the exchange made just
    // above.
    EXPECT_FALSE(server.requestsTo(QStringLiteral("/connect/token"))[0].hasForm(QStringLiteral("code")));
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_FALSE(api.IsLoggedIn());
}

TEST_F(SongSelectAPIv2Test, TokenAnswerIsCheckedBeforeAnythingIsTaken)
{
    // Each body breaks one rule: the expiry is missing, the expiry is a string, the refresh token
    // is a number, the ID token is missing, and the top level is an array instead of an object.
    const QList<QByteArray> answers = {
        R"({"access_token":"a","refresh_token":"r","id_token":"i"})",
        R"({"access_token":"a","refresh_token":"r","id_token":"i","expires_in":"3600"})",
        R"({"access_token":"a","refresh_token":7,"id_token":"i","expires_in":3600})",
        R"({"access_token":"a","refresh_token":"r","expires_in":3600})",
        R"(["access_token"])",
    };
    for (const QByteArray& body : answers) {
        server.setHandler(QStringLiteral("/connect/token"), [body](const test::FakeRequest&) { return FakeAnswer::json(200, body); });
        EXPECT_EQ(kindOf([&] { api.LoginGetToken(QStringLiteral("c")); }), ESongSelectException::Kind::Other) << body.constData();
        // The quotes are part of the search, since a bare letter a would turn up in almost any
        // message.
        EXPECT_FALSE(lastMessage.contains(QLatin1String("\"a\""))) << "no token value in the message";
        // Memory has to stay untouched as well as the file, so all fields must be checked before
        // the first one is stored.
        EXPECT_TRUE(api.Config().oauth2_access_token().isEmpty());
        EXPECT_FALSE(QFile::exists(file()));
    }
}

TEST_F(SongSelectAPIv2Test, NoRealAnswerSavesNothing)
{
    server.setHandler(QStringLiteral("/connect/token"), [](const test::FakeRequest&) { return FakeAnswer{600, "text/plain", "", {}}; });
    EXPECT_EQ(kindOf([&] { api.LoginGetToken(QStringLiteral("c")); }), ESongSelectException::Kind::Other);
    EXPECT_TRUE(lastMessage.startsWith(QLatin1String("Unknown Error (HTTP Status code: 600)"))) << lastMessage.toStdString();
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SongSelectAPIv2Test, ExpiryDecidesTheRefreshBeforeAnApiCall)
{
    server.addSong({1, QStringLiteral("Amazing Grace"), QStringLiteral("Amazing grace how sweet"), {}});
    // Expiry 0 lies far before the clock's 46000.5, so the next call has to refresh first.
    writeTokens(QStringLiteral("old-access"), QStringLiteral("old-refresh"), 0);
    api.Find(QStringLiteral("Amazing"), false, false);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].path, QStringLiteral("/connect/token"));
    // Unlike the code exchange, a refresh sends the client ID and secret in the form and no
    // Authorization header.
    EXPECT_EQ(log[0].formNames(), (QStringList{"grant_type", "client_id", "client_secret", "refresh_token"}));
    EXPECT_EQ(log[0].formValue("refresh_token"), QStringLiteral("old-refresh"));
    EXPECT_TRUE(log[0].header("Authorization").isEmpty());
    EXPECT_EQ(log[1].path, QStringLiteral("/ss/v2/songs"));
    // The search must use the token just received, not the one that was in the file when the call
    // began.
    EXPECT_EQ(log[1].header("Authorization"), QStringLiteral("Bearer ") + server.lastAccessToken());
    EXPECT_EQ(log[1].header("Ocp-Apim-Subscription-Key"), QLatin1String(FakeSongSelectServer::kSubscriptionKey));

    // A time equal to the expiry does not refresh.
    server.clearRequests();
    // The comparison is strict: a token counts as expired only once the clock is past its expiry,
    // so 46000.5 against 46000.5 sends the search alone.
    writeTokens(QStringLiteral("a2"), QStringLiteral("r2"), now);
    api.Find(QStringLiteral("Grace"), false, false);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QStringLiteral("Bearer a2"));
}

TEST_F(SongSelectAPIv2Test, EveryCallReadsTokensTheProductWroteMeanwhile)
{
    server.addSong({1, QStringLiteral("Amazing Grace"), QStringLiteral("x"), {}});
    writeTokens(QStringLiteral("first"), QStringLiteral("r"), now + 1);
    api.Find(QStringLiteral("Amazing"), false, false);
    // The same client object stays in use while the file changes beneath it. The first token has
    // not expired, so only reading the file again can bring in the second.
    writeTokens(QStringLiteral("second"), QStringLiteral("r"), now + 1);
    api.Find(QStringLiteral("Grace"), false, false);
    const auto log = server.requestsTo(QStringLiteral("/ss/v2/songs"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].header("Authorization"), QStringLiteral("Bearer first"));
    EXPECT_EQ(log[1].header("Authorization"), QStringLiteral("Bearer second"));
}

TEST_F(SongSelectAPIv2Test, RefreshWithoutTokensAsksForALoginWithoutARequest)
{
    // A refresh needs both tokens: even the first pair, which has a refresh token, is answered
    // with a request to log in.
    for (const auto& [access, refresh] : QList<std::pair<QString, QString>>{{"", "r"}, {"a", ""}, {"", ""}}) {
        writeTokens(access, refresh, 0);
        EXPECT_EQ(kindOf([&] { api.GetNewTokens(); }), ESongSelectException::Kind::LoginRequired);
        EXPECT_EQ(lastMessage, QStringLiteral("Please log in so you can access CCLI® services."));
    }
    // Checked after the loop, so it covers all three pairs.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SongSelectAPIv2Test, RefreshRefusedWithInvalidGrant)
{
    writeTokens(QStringLiteral("a"), QStringLiteral("r"), 0, QStringLiteral("id-0"));
    server.failNextTokenWithInvalidGrant();
    // CheckGetNewTokens looks at the expiry first; the 0 written above is what makes it go on to
    // the refresh.
    EXPECT_EQ(kindOf([&] { api.CheckGetNewTokens(); }), ESongSelectException::Kind::InvalidGrant);
    EXPECT_EQ(lastMessage, QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again."));
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(file());
    EXPECT_EQ(reader.Config().oauth2_access_token(), QStringLiteral("a")); // unchanged
}

TEST_F(SongSelectAPIv2Test, LogOutForgetsTheTokensButKeepsTheIdToken)
{
    writeTokens(QStringLiteral("a"), QStringLiteral("r"), now + 1);
    api.LogOut(false);
    ASSERT_EQ(ui.embedded.size(), 1);
    const QString host = server.host();
    const QString hostEnc = QString(host).replace(QLatin1Char(':'), QLatin1String("%3A"));
    // No ID token was stored, so the hint is sent empty rather than left out. The dialog waits for
    // the service's own logout page, not for the post-logout address given in the query.
    EXPECT_EQ(ui.embedded[0], "https://" + host + "/connect/endsession?id_token_hint=&client_id=tunelog-test-client"
                                  "&post_logout_redirect_uri=https%3A%2F%2F" + hostEnc + "%2Fsongselect%2Flogout-success"
                                  " | https://" + host + "/account/logout?logoutId=");
    EXPECT_FALSE(api.IsLoggedIn());

    writeTokens(QStringLiteral("a"), QStringLiteral("r"), now + 1, QStringLiteral("the-id"));
    api.LogOut(true);
    ASSERT_EQ(ui.opened.size(), 1);
    // The closing ampersand proves that the value ends there and nothing was added to it.
    EXPECT_TRUE(ui.opened[0].contains(QLatin1String("id_token_hint=the-id&")));
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(file());
    EXPECT_TRUE(reader.Config().oauth2_access_token().isEmpty());
    EXPECT_TRUE(reader.Config().oauth2_refresh_token().isEmpty());
    EXPECT_EQ(reader.Config().oauth2_access_token_expiry(), 0.0);
    EXPECT_EQ(reader.Config().oauth2_id_token(), QStringLiteral("the-id"));
}

TEST_F(SongSelectAPIv2Test, WithoutCredentialsNothingIsSent)
{
    TSongSelectSettings bare = server.settings();
    // One missing value is enough: the client ID and the hosts are still set.
    bare.ClientSecret.clear();
    TSongSelectAPI unset(bare);
    unset.SetLoginUi(&ui);
    unset.LoadConfig(file());
    // With an expired token in the file, a search would normally begin with a refresh, so this
    // also shows that the credentials are checked before that request.
    writeTokens(QStringLiteral("a"), QStringLiteral("r"), 0);
    EXPECT_EQ(kindOf([&] { unset.LogIn(false); }), ESongSelectException::Kind::NotConfigured);
    EXPECT_EQ(kindOf([&] { unset.Find(QStringLiteral("x"), false, false); }), ESongSelectException::Kind::NotConfigured);
    EXPECT_EQ(kindOf([&] { unset.FindSongNumber(QStringLiteral("x"), QString()); }), ESongSelectException::Kind::NotConfigured);
    EXPECT_EQ(kindOf([&] { unset.LogOut(false); }), ESongSelectException::Kind::NotConfigured);
    EXPECT_TRUE(server.requests().isEmpty());
    // Login and logout have to stop before a dialog opens, not just before the network is used.
    EXPECT_TRUE(ui.embedded.isEmpty());
}

TEST_F(SongSelectAPIv2Test, TransportFailureIsNotASongSelectError)
{
    TSongSelectSettings gone = server.settings();
    // No fake server listens at this address, so the request fails before there is any answer to
    // interpret. The caller gets the network layer's exception, which tells a connection problem
    // from a refusal by the service.
    gone.IdentityHost = QStringLiteral("127.0.0.1:1");
    TSongSelectAPI api2(gone);
    EXPECT_THROW(api2.LoginGetToken(QStringLiteral("c")), EQKInternetException);
}

// A damaged SongSelect.cfg (reported at start-up) does not stand in the way of a login: the
// file is kept aside once, and the code exchange writes a fresh one.
TEST_F(SongSelectAPIv2Test, ADamagedFileIsKeptAsideAndALoginWritesAFreshOne)
{
    // The signature is right, but the length byte 0x11 announces 17 characters and only 8 follow,
    // so reading runs off the end. The escape stops at the T, which is no hexadecimal digit.
    const QByteArray damaged("TPF0\x11TSongSel");
    ASSERT_TRUE(test::writeFile(file(), damaged));
    try {
        api.LoadConfig(file());
        ADD_FAILURE() << "no error for a damaged file";
    } catch (const EReadError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("SongSelect.cfg.bad"))) << e.message().toStdString();
    }
    api.LogIn(false);
    EXPECT_TRUE(api.IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
    // Compared after the login, so the fresh file has not replaced the copy that was put aside.
    EXPECT_EQ(test::readFile(file() + QStringLiteral(".bad")), damaged);
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(file());
    EXPECT_EQ(reader.Config().oauth2_access_token(), server.lastAccessToken());
    EXPECT_EQ(reader.Config().oauth2_refresh_token(), server.lastRefreshToken());
    // The next call reads the fresh file and is let in.
    test::FakeSong song;
    song.number = 1;
    song.title = QStringLiteral("Amazing Grace");
    song.lyricsPreview = QStringLiteral("Amazing grace");
    server.addSong(song);
    ASSERT_NE(api.Find(QStringLiteral("Amazing"), false, false), nullptr);
    // Still the one exchange from the login: the saved expiry lies an hour ahead, so the search
    // needed no refresh.
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
}

// A token the service no longer takes, though its expiry lies ahead (revoked, or rejected), is
// a lost login like invalid_grant: told by the 401's "invalid_token" in its header or body.
TEST_F(SongSelectAPIv2Test, ARejectedAccessTokenIsALostLogin)
{
    writeTokens(QStringLiteral("good"), QStringLiteral("r"), now + 1);
    {
        // Swaps the token without telling the server, which writeTokens would have done. The
        // expiry stays a day ahead, so the client sends the token and learns of the problem only
        // from the answer.
        TSongSelectAPI writer{TSongSelectSettings()};
        writer.LoadConfig(file());
        writer.Config().Setoauth2_access_token(QStringLiteral("revoked"));
        writer.SaveConfig();
    }
    EXPECT_EQ(kindOf([&] { api.Find(QStringLiteral("Amazing"), false, false); }), ESongSelectException::Kind::InvalidToken);
    EXPECT_EQ(lastMessage, QStringLiteral("Bearer error=\"invalid_token\""));
    // Puts an accepted token back, so the refusals below come from the prepared answers alone.
    writeTokens(QStringLiteral("good"), QStringLiteral("r"), now + 1);

    struct Case {
        const char* name;
        FakeAnswer answer;
        ESongSelectException::Kind kind;
    };
    // Only status 401 together with an error value of invalid_token counts, compared without
    // regard to case. The description case shows that finding the word somewhere in the header is
    // not enough: it has to be the value of the error parameter itself.
    const Case cases[] = {
        {"body names it", FakeAnswer::json(401, R"({"error":"invalid_token"})"), ESongSelectException::Kind::InvalidToken},
        {"header, other case and more",
         {401, "text/plain", "", {{"WWW-Authenticate", R"(Bearer realm="api", ERROR="Invalid_Token", error_description="revoked")"}}},
         ESongSelectException::Kind::InvalidToken},
        {"header without the error", {401, "text/plain", "", {{"WWW-Authenticate", R"(Bearer realm="api")"}}},
         ESongSelectException::Kind::Other},
        {"a description only", {401, "text/plain", "", {{"WWW-Authenticate", R"(Bearer error_description="invalid_token")"}}},
         ESongSelectException::Kind::Other},
        {"another problem", FakeAnswer::json(401, R"({"error":"insufficient_scope"})"), ESongSelectException::Kind::Other},
        {"not a 401", FakeAnswer::json(403, R"({"error":"invalid_token"})"), ESongSelectException::Kind::Other},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Adds the case's name to a failure message; the line number is the same for all cases.
        SCOPED_TRACE(c.name);
        server.failNext(QStringLiteral("/ss/v2/songs"), c.answer);
        EXPECT_EQ(kindOf([&] { api.Find(QStringLiteral("title %1").arg(++n), false, false); }), c.kind);
    }
}

// The token form carries the client secret and a code or refresh token: a redirect to another
// host is refused, and nothing goes there.
TEST_F(SongSelectAPIv2Test, TokenRequestsAreNotRedirectedToAnotherHost)
{
    FakeSongSelectServer other;
    ASSERT_TRUE(other.isValid());
    const QByteArray elsewhere = "https://" + other.host().toUtf8() + "/connect/token";
    // Status 307 tells a client to repeat the same method and body at the new address, so
    // following it would hand the whole form to the other server.
    server.setHandler(QStringLiteral("/connect/token"), [elsewhere](const test::FakeRequest&) {
        return FakeAnswer{307, "text/plain", "", {{"Location", elsewhere}}};
    });
    // GetNewTokens needs both tokens present; without them it would ask for a login and never
    // reach the redirect.
    writeTokens(QStringLiteral("a"), QStringLiteral("r"), 0);
    const QByteArray before = test::readFile(file());
    for (const auto& request : std::vector<std::function<void()>>{[&] { api.LoginGetToken(QStringLiteral("c")); },
                                                                  [&] { api.GetNewTokens(); }}) {
        try {
            request();
            ADD_FAILURE() << "the redirect was followed";
        } catch (const EQKInternetException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The server redirected the request to another address (https://%1); "
                                                  "it was not sent there.")
                                       .arg(other.host()));
        }
    }
    EXPECT_TRUE(other.requests().isEmpty());
    // One request for each call: the refused redirect is not tried again.
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 2);
    // Comparing the raw bytes shows that neither failure changed the stored tokens or any other
    // setting.
    EXPECT_EQ(test::readFile(file()), before);
}
