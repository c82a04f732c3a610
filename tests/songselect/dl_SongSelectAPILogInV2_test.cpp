#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <signal.h>
#include <sys/stat.h>

#include "app/TunelogTexts.h"
#include "foundation/DUtil.h"
#include "foundation/PlugInUtil.h"
#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/WebBrowserEngine.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"
#include "textrender/gui/LVCommentPanel.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

// Runs `step` on the user-interface thread once the events queued so far are handled (also
// from a fake server's thread).
void later(std::function<void()> step)
{
    QMetaObject::invokeMethod(qApp, std::move(step), Qt::QueuedConnection);
}

// Closes every login dialog still open after `ms` (a test that waited this long fails).
class DialogGuard {
public:
    explicit DialogGuard(int ms = 90000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<TdlSongSelectLogIn*>(w); d && d->isVisible())
                    d->reject();
            }
        });
        m_timer.start(ms);
    }
    bool expired() const { return !m_timer.isActive(); }

private:
    QTimer m_timer;
};

// The user gives up: Escape, or the window's close button.
void giveUp(QDialog& dialog, bool escape)
{
    if (escape) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &key);
    } else {
        dialog.close();
    }
}

// The explanation panel of the missing or failed engine, as the dialog shows it.
void expectExplanationPanel(TdlSongSelectLogIn& dialog)
{
    TCommentPanel* panel = dialog.FallbackPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Color(), 0x8080FFu);
    EXPECT_EQ(panel->height(), panel->ScaledValue(80));
    EXPECT_TRUE(panel->Text().startsWith(QLatin1String("<wordwrap>")));
    EXPECT_EQ(panel->geometry().bottom(), dialog.rect().bottom());
}

} // namespace

TEST(SongSelectLoginDialogTest, RedirectTest)
{
    const QString redirect = QStringLiteral("https://web.example:4443/songselect/auth-success");
    struct Case {
        const char* url;
        bool mainFrame;
        bool redirect;
        const char* code;
    };
    const Case cases[] = {
        {"https://web.example:4443/songselect/auth-success?code=abc&state=x", true, true, "abc"},
        {"HTTPS://WEB.Example:4443/songselect/auth-success?code=A%2Bb", true, true, "A+b"}, // scheme, host in other case
        {"https://web.example:4443/songselect/auth-success", true, true, ""},
        {"https://web.example:4443/songselect/auth-success#code=x", true, true, ""},
        {"https://web.example:4443/songselect/auth-success?error=access_denied", true, true, ""},
        {"https://web.example:4443/songselect/auth-success?code=abc", false, false, ""}, // sub-frame
        {"https://web.example:4443/SongSelect/Auth-Success?code=abc", true, true, "abc"}, // the path in other case
        {"https://web.example:4444/songselect/auth-success?code=abc", true, false, ""},  // other port
        {"https://web.example/songselect/auth-success?code=abc", true, false, ""},
        {"http://web.example:4443/songselect/auth-success?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success.evil?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success/?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success/x?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth?code=abc", true, false, ""},
        {"https://web.example.evil:4443/songselect/auth-success?code=abc", true, false, ""},
        {"https://web.example:4443@evil.example/songselect/auth-success?code=abc", true, false, ""},
        {"https://evil.example/?u=https://web.example:4443/songselect/auth-success?code=abc", true, false, ""},
    };
    for (const Case& c : cases) {
        QString code = QStringLiteral("unchanged");
        EXPECT_EQ(IsRedirectNavigation(QUrl(QString::fromLatin1(c.url)), c.mainFrame, redirect, &code), c.redirect) << c.url;
        if (c.redirect) {
            EXPECT_EQ(code, QString::fromLatin1(c.code)) << c.url;
        }
    }
    // The default port written out is the same address.
    EXPECT_TRUE(IsRedirectNavigation(QUrl(QStringLiteral("https://web.example:443/songselect/auth-success?code=1")), true,
                                     QStringLiteral("https://web.example/songselect/auth-success"), nullptr));
    // The logout's redirect carries a query of its own, which must start the navigation's.
    const QString logout = QStringLiteral("https://id.example/account/logout?logoutId=");
    EXPECT_TRUE(IsRedirectNavigation(QUrl(QStringLiteral("https://id.example/account/logout?logoutId=42")), true, logout, nullptr));
    EXPECT_FALSE(IsRedirectNavigation(QUrl(QStringLiteral("https://id.example/account/logout")), true, logout, nullptr));
    EXPECT_FALSE(IsRedirectNavigation(QUrl(QStringLiteral("https://id.example/account/logout?x=1&logoutId=42")), true, logout, nullptr));
    // The whole address is compared without case, the redirect's query too.
    for (const char* spelled : {"https://id.example/account/logout?LogoutId=42", "https://id.example/account/logout?logoutid=42",
                                "HTTPS://ID.EXAMPLE/ACCOUNT/LOGOUT?LOGOUTID=42"})
        EXPECT_TRUE(IsRedirectNavigation(QUrl(QString::fromLatin1(spelled)), true, logout, nullptr)) << spelled;
    // No redirect address: nothing is the redirect.
    EXPECT_FALSE(IsRedirectNavigation(QUrl(QStringLiteral("https://web.example/")), true, QString(), nullptr));
}

TEST(SongSelectLoginDialogTest, BothEventsCloseOnce)
{
    TdlSongSelectLogIn dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CCLI LogIn"));
    EXPECT_EQ(dialog.size(), QSize(627, 531));
    dialog.SetRedirectURI(QStringLiteral("https://web.example/songselect/auth-success"));
    int finished = 0;
    QObject::connect(&dialog, &QDialog::finished, [&] { ++finished; });
    dialog.show();
    EXPECT_FALSE(dialog.HandleNavigation(QUrl(QStringLiteral("https://id.example/connect/authorize")), true));
    EXPECT_FALSE(dialog.HandleNavigation(QUrl(QStringLiteral("https://web.example/songselect/auth-success?code=frame")), false));
    EXPECT_EQ(finished, 0);
    // Before-navigation, then document-complete for the same address.
    EXPECT_TRUE(dialog.HandleNavigation(QUrl(QStringLiteral("https://WEB.example/songselect/auth-success?code=c1")), true));
    EXPECT_TRUE(dialog.HandleNavigation(QUrl(QStringLiteral("https://web.example/songselect/auth-success?code=c2")), true));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Code(), QStringLiteral("c1"));
}

TEST(SongSelectLoginDialogTest, EscapeOrClosingTheWindowGivesCancel)
{
    for (const bool escape : {true, false}) {
        TdlSongSelectLogIn dialog;
        dialog.SetRedirectURI(QStringLiteral("https://web.example/songselect/auth-success"));
        DialogGuard guard;
        // After the dialog has started its browser (the call queued by ShowModal).
        later([&] {
            later([&] { giveUp(dialog, escape); });
        });
        EXPECT_EQ(dialog.ShowModal(), QDialog::Rejected) << (escape ? "Escape" : "close");
        EXPECT_FALSE(guard.expired());
        EXPECT_EQ(dialog.Code(), QString());
    }
}

// The panel says what happened on this system (the browser component did not load) and how
// to log in all the same (Shift while choosing "Login..." in the menu of the "SongSelect"
// button, as the main window names them), in the user's language.
TEST(SongSelectLoginDialogTest, WithoutAnEngineTheExplanationPanelShows)
{
    struct Case {
        const char* language;
        const char* cause;      // the panel names the missing browser component
        const char* workaround; // and keeps the Shift-click
    };
    const Case cases[] = {
        {"Deutsch", "Der eingebaute Webbrowser konnte nicht geladen werden",
         "Workaround: Wähle bei gedrückter Umschalttaste „Login...“ im Menü des Buttons „SongSelect“, um die "
         "Anmeldung über den installierten Webbrowser durchzuführen."},
        {"English", "The built-in web browser could not be loaded",
         "Workaround: Press and hold down the Shift key while choosing \"Login...\" in the menu of the "
         "\"SongSelect\" button to log in with your own web browser."},
    };
    test::WebBrowserModuleHidden noEngine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        installLanguage(QString::fromLatin1(c.language));
        TdlSongSelectLogIn dialog;
        DialogGuard guard;
        bool checked = false;
        QString text;
        later([&] {
            later([&] {
                expectExplanationPanel(dialog);
                if (dialog.FallbackPanel())
                    text = dialog.FallbackPanel()->Text();
                checked = true;
                dialog.reject();
            });
        });
        dialog.ShowModal();
        EXPECT_TRUE(checked);
        EXPECT_EQ(dialog.WebBrowser1(), nullptr);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.cause))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.workaround))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Windows"))) << text.toStdString();
        // No control of that name exists.
        EXPECT_FALSE(text.contains(QLatin1String("CCLI Login"))) << text.toStdString();
        // The names are the main window's own for the login command and its button.
        EXPECT_TRUE(text.contains(TextById("IDS_btnSongSelectLogin", "")) && text.contains(TextById("IDS_btnSongSelect", "")))
            << text.toStdString();
    }
    installLanguage(QStringLiteral("English"));
}

namespace {

class EmbeddedLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WebBrowserAvailable())
            GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
        ASSERT_TRUE(server.isValid());
        SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
        api.SetLoginUi(&ui);
        api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
    }
    void TearDown() override { SetWebBrowserTrustedCaForTests(QByteArray()); }

    QString url(const QString& path) const { return QStringLiteral("https://") + server.host() + path; }
    static test::FakeAnswer html(const QByteArray& body) { return {200, "text/html", body, {}}; }

    test::FakeSongSelectServer server;
    QTemporaryDir dir;
    TSongSelectAPI api{server.settings()};
    TSongSelectLoginUi ui{nullptr};
};

} // namespace

TEST_F(EmbeddedLoginTest, LoginPageRedirectsAndTheClientGetsItsTokens)
{
    DialogGuard guard;
    api.LogIn(false);
    EXPECT_FALSE(guard.expired()) << "the login page never redirected";
    ASSERT_TRUE(api.IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize")), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
    // The navigation to the redirect was cancelled: the page never saw the code.
    EXPECT_EQ(server.countTo(QStringLiteral("/songselect/auth-success")), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(api.ConfigFileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The browser's data stays in the product's local data folder.
    EXPECT_TRUE(QDir(GetProductLocalDataFolder() + QStringLiteral("Edge UserData")).exists());
}

// The logout ends the service's own session: its logout page loads (and clears the session
// cookie) before the dialog closes, so the next sign-in starts afresh.
TEST_F(EmbeddedLoginTest, LogoutPageLoadsSoTheNextSignInBringsNoSessionCookie)
{
    server.setSignInSession(true);
    const auto sessionCookie = [](const test::FakeRequest& r) {
        return r.header(QStringLiteral("Cookie")).contains(QLatin1String("idsrv="));
    };
    DialogGuard guard;
    api.LogIn(false);
    ASSERT_TRUE(api.IsLoggedIn());

    api.LogOut(false);
    EXPECT_FALSE(guard.expired()) << "the logout dialog did not close by itself";
    const QList<test::FakeRequest> ends = server.requestsTo(QStringLiteral("/connect/endsession"));
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(sessionCookie(ends.first())) << "the browser lost the session before the logout";
    EXPECT_EQ(server.countTo(QStringLiteral("/account/logout")), 1);
    TSongSelectAPI reader{TSongSelectSettings()};
    reader.LoadConfig(api.ConfigFileName());
    EXPECT_TRUE(reader.Config().oauth2_access_token().isEmpty());
    EXPECT_TRUE(reader.Config().oauth2_refresh_token().isEmpty());

    api.LogIn(false);
    EXPECT_FALSE(guard.expired());
    EXPECT_TRUE(api.IsLoggedIn());
    const QList<test::FakeRequest> signIns = server.requestsTo(QStringLiteral("/connect/authorize"));
    ASSERT_EQ(signIns.size(), 2);
    EXPECT_FALSE(sessionCookie(signIns[0]));
    EXPECT_FALSE(sessionCookie(signIns[1])) << signIns[1].header(QStringLiteral("Cookie")).toStdString();
}

// The service's logout page spells its parameter as it likes: the logout dialog closes by
// itself once the page has loaded, whatever the letter case.
TEST_F(EmbeddedLoginTest, TheLogoutPageInAnyLetterCaseClosesTheDialog)
{
    server.setSignInSession(true);
    DialogGuard loginGuard;
    api.LogIn(false);
    ASSERT_TRUE(api.IsLoggedIn());
    for (const char* name : {"LogoutId", "logoutid"}) {
        SCOPED_TRACE(name);
        server.setLogoutIdName(QString::fromLatin1(name));
        server.clearRequests();
        DialogGuard guard(20000);
        api.LogOut(false);
        EXPECT_FALSE(guard.expired()) << "the logout dialog stayed open";
        ASSERT_EQ(server.countTo(QStringLiteral("/account/logout")), 1);
        EXPECT_TRUE(server.requestsTo(QStringLiteral("/account/logout")).first().hasQuery(QString::fromLatin1(name)));
    }
}

TEST_F(EmbeddedLoginTest, RedirectInASubFrameNeverClosesTheDialog)
{
    // A page that frames the redirect address with a code of its own, then (once that frame
    // has loaded) sends the whole page to the redirect address.
    const QString redirect = api.RedirectUri();
    server.setHandler(QStringLiteral("/framing"), [redirect](const test::FakeRequest&) {
        return html("<iframe src=\"" + redirect.toUtf8() + "?code=from-frame\" onload=\"top.location.href='"
                    + redirect.toUtf8() + "?code=from-page'\"></iframe>");
    });
    TdlSongSelectLogIn dialog;
    dialog.SetRedirectURI(redirect);
    dialog.SetLogInURL(url(QStringLiteral("/framing")));
    DialogGuard guard;
    EXPECT_EQ(dialog.ShowModal(), QDialog::Accepted);
    EXPECT_FALSE(guard.expired());
    EXPECT_EQ(dialog.Code(), QStringLiteral("from-page"));
    const QList<test::FakeRequest> loaded = server.requestsTo(QStringLiteral("/songselect/auth-success"));
    ASSERT_EQ(loaded.size(), 1); // the frame's; the page's own navigation was cancelled
    EXPECT_EQ(loaded.first().queryValue(QStringLiteral("code")), QStringLiteral("from-frame"));
}

TEST_F(EmbeddedLoginTest, EscapeOrClosingTheDialogLogsNothingIn)
{
    // A login page that waits for the user; once it is asked for, the user gives up.
    for (const bool escape : {true, false}) {
        server.clearRequests();
        server.setHandler(QStringLiteral("/connect/authorize"), [escape](const test::FakeRequest&) {
            later([escape] {
                if (auto* dialog = qobject_cast<TdlSongSelectLogIn*>(QApplication::activeModalWidget()))
                    giveUp(*dialog, escape);
            });
            return html("<form>Sign in</form>");
        });
        DialogGuard guard;
        api.LogIn(false);
        EXPECT_FALSE(guard.expired());
        EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize")), 1);
        EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 0);
        EXPECT_FALSE(api.IsLoggedIn());
        EXPECT_FALSE(QFile::exists(api.ConfigFileName()));
    }
}

#ifdef TUNELOG_HAVE_WEBENGINE

TEST_F(EmbeddedLoginTest, FailingPageEngineShowsTheExplanationPanel)
{
    server.setHandler(QStringLiteral("/page"), [](const test::FakeRequest&) { return html("<p>page</p>"); });
    TdlSongSelectLogIn dialog;
    dialog.SetRedirectURI(api.RedirectUri());
    dialog.SetLogInURL(url(QStringLiteral("/page")));
    DialogGuard guard;
    bool checked = false;
    // Once the browser has started: kill its page's process when the page is there, and look
    // at the dialog once the browser has reported the failure.
    later([&] {
        later([&] {
            TRXWebBrowser* browser = dialog.WebBrowser1();
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(dialog.FallbackPanel(), nullptr);
            QObject::connect(browser, &TRXWebBrowser::DocumentComplete, &dialog, [browser] {
                const qint64 pid = browser->Engine()->renderProcessId();
                if (pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
            });
            QObject::connect(browser, &TRXWebBrowser::EngineFailed, &dialog, [&] {
                expectExplanationPanel(dialog);
                checked = true;
                dialog.reject();
            });
        });
    });
    dialog.ShowModal();
    EXPECT_FALSE(guard.expired());
    EXPECT_TRUE(checked);
}

#endif
