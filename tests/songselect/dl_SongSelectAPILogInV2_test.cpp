#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"
#include "support/FakeSongSelectServer.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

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
        {"https://web.example:4443/SongSelect/Auth-Success?code=abc", true, false, ""},       // the path is exact
        {"https://web.example.evil:4443/songselect/auth-success/?code=abc", true, false, ""},
        {"https://web.example:4443@evil.example/songselect/auth-success?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success/x?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success", true, true, ""},
        {"https://web.example:4443/songselect/auth-success#code=x", true, true, ""},
        {"https://web.example:4443/songselect/auth-success?error=access_denied", true, true, ""},
        {"https://web.example:4443/songselect/auth-success?code=abc", false, false, ""}, // sub-frame
        {"https://web.example:4444/songselect/auth-success?code=abc", true, false, ""},  // other port
        {"https://web.example/songselect/auth-success?code=abc", true, false, ""},
        {"http://web.example:4443/songselect/auth-success?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth-success.evil?code=abc", true, false, ""},
        {"https://web.example:4443/songselect/auth?code=abc", true, false, ""},
        {"https://web.example.evil:4443/songselect/auth-success?code=abc", true, false, ""},
        {"https://evil.example/?u=https://web.example:4443/songselect/auth-success?code=abc", true, false, ""},
    };
    for (const Case& c : cases) {
        QString code = QStringLiteral("unchanged");
        EXPECT_EQ(IsRedirectNavigation(QUrl(QString::fromLatin1(c.url)), c.mainFrame, redirect, &code), c.redirect) << c.url;
        if (c.redirect) {
            EXPECT_EQ(code, QString::fromLatin1(c.code)) << c.url;
        }
    }
    // The logout's redirect carries a query of its own.
    const QString logout = QStringLiteral("https://id.example/account/logout?logoutId=");
    EXPECT_TRUE(IsRedirectNavigation(QUrl(QStringLiteral("https://id.example/account/logout?logoutId=42")), true, logout, nullptr));
    EXPECT_FALSE(IsRedirectNavigation(QUrl(QStringLiteral("https://id.example/account/logout")), true, logout, nullptr));
}

TEST(SongSelectLoginDialogTest, BothEventsCloseOnce)
{
    TdlSongSelectLogIn dialog;
    dialog.SetRedirectURI(QStringLiteral("https://web.example/songselect/auth-success"));
    int finished = 0;
    QObject::connect(&dialog, &QDialog::finished, [&] { ++finished; });
    dialog.show();
    EXPECT_FALSE(dialog.HandleNavigation(QUrl(QStringLiteral("https://id.example/connect/authorize")), true));
    EXPECT_TRUE(dialog.HandleNavigation(QUrl(QStringLiteral("https://WEB.example/songselect/auth-success?code=c1")), true));
    EXPECT_TRUE(dialog.HandleNavigation(QUrl(QStringLiteral("https://web.example/songselect/auth-success?code=c1")), true));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Code(), QStringLiteral("c1"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CCLI LogIn"));
}

TEST(SongSelectLoginDialogTest, PasteDialog)
{
    TdlSongSelectAPILoginWebBrowserV2 dialog;
    EXPECT_EQ(dialog.size(), QSize(618, 203));
    dialog.edCode->setText(QStringLiteral("old text"));
    QApplication::clipboard()->setText(QStringLiteral("  the-code\r\n"));
    dialog.btnPaste->click();
    EXPECT_FALSE(dialog.edCode->text().contains(QStringLiteral("old"))); // the whole field replaced
    EXPECT_EQ(dialog.Code(), QStringLiteral("the-code"));
    QApplication::clipboard()->clear();
    dialog.btnPaste->click();
    EXPECT_TRUE(dialog.edCode->text().isEmpty());

    // Cancel and OK through the login UI.
    TSongSelectLoginUi ui(nullptr);
    for (const bool ok : {false, true}) {
        QTimer::singleShot(0, [ok] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<TdlSongSelectAPILoginWebBrowserV2*>(w); d && d->isVisible()) {
                    d->edCode->setText(QStringLiteral(" pasted \n"));
                    (ok ? d->btnOK : d->btnCancel)->click();
                }
            }
        });
        QString code = QStringLiteral("before");
        EXPECT_EQ(ui.RunPasteCodeDialog(code), ok);
        EXPECT_EQ(code, ok ? QStringLiteral("pasted") : QStringLiteral("before"));
    }
}

TEST(SongSelectLoginDialogTest, EmbeddedLoginAgainstTheFakeIdentityService)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    PrepareWebBrowserEnvironment();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    test::FakeSongSelectServer server;
    ASSERT_TRUE(server.isValid());
    SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
    QTemporaryDir dir;
    TSongSelectAPI api(server.settings());
    TSongSelectLoginUi ui(nullptr);
    api.SetLoginUi(&ui);
    api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
    // Bounded: a dialog still open after 90 s is closed, and the test fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<TdlSongSelectLogIn*>(w))
                d->reject();
        }
    });
    guard.start(90000);
    api.LogIn(false);
    EXPECT_TRUE(guard.isActive()) << "the login page never redirected";
    ASSERT_TRUE(api.IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/songselect/auth-success")), 0) << "the redirect page was loaded";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(api.ConfigFileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
