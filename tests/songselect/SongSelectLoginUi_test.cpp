#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"
#include "foundation/ErrorReport.h"
#include "support/FakeOpener.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

// Acts on the next paste dialog once it is on screen (queued after its show), once; a dialog
// left open for a minute is cancelled, so a failing test ends.
class WhenPasteDialogOpens : public QObject {
public:
    explicit WhenPasteDialogOpens(std::function<void(TdlSongSelectAPILoginWebBrowserV2&)> act) : m_act(std::move(act))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<TdlSongSelectAPILoginWebBrowserV2*>(watched);
        if (dialog && event->type() == QEvent::Show && m_act) {
            QMetaObject::invokeMethod(dialog, [dialog, act = std::move(m_act)] { act(*dialog); }, Qt::QueuedConnection);
            m_act = nullptr;
            QTimer::singleShot(60000, dialog, &QDialog::reject);
        }
        return false;
    }

private:
    std::function<void(TdlSongSelectAPILoginWebBrowserV2&)> m_act;
};

} // namespace

TEST(SongSelectLoginUiTest, PasteDialogGivesTheTrimmedCodeOnOkOnly)
{
    TSongSelectLoginUi ui(nullptr);
    for (const bool ok : {false, true}) {
        WhenPasteDialogOpens when([ok](TdlSongSelectAPILoginWebBrowserV2& d) {
            d.edCode->setText(QStringLiteral(" pasted \n"));
            (ok ? d.btnOK : d.btnCancel)->click();
        });
        QString code = QStringLiteral("before");
        EXPECT_EQ(ui.RunPasteCodeDialog(code), ok);
        EXPECT_EQ(code, ok ? QStringLiteral("pasted") : QStringLiteral("before"));
    }
}

TEST(SongSelectLoginUiTest, SystemBrowserGetsTheAddressUnchanged)
{
    TSongSelectLoginUi ui(nullptr);
    QList<QUrl> opened;
    ui.SetOpenUrl([&](const QUrl& u) { opened.append(u); });
    const QString address =
        QStringLiteral("https://id.example/connect/authorize?scope=openid%20offline_access&redirect_uri=https%3A%2F%2Fweb.example%2Fx&c=a%2Bb");
    ui.OpenInSystemBrowser(address);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded), address);
}

// The login with Shift held: the system browser shows the login page, its redirect page shows
// the code, and the user pastes it into the dialog.
TEST(SongSelectLoginUiTest, SystemBrowserLoginWithThePastedCode)
{
    test::FakeSongSelectServer server;
    ASSERT_TRUE(server.isValid());
    QTemporaryDir dir;
    TSongSelectAPI api(server.settings());
    TSongSelectLoginUi ui(nullptr);
    QString shownCode;
    ui.SetOpenUrl([&](const QUrl& u) { shownCode = server.authorizeLikeBrowser(u.toString(QUrl::FullyEncoded)); });
    api.SetLoginUi(&ui);
    api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
    WhenPasteDialogOpens when([&](TdlSongSelectAPILoginWebBrowserV2& d) {
        QApplication::clipboard()->setText(QStringLiteral("  ") + shownCode + QStringLiteral("\r\n"));
        d.btnPaste->click();
        d.btnOK->click();
    });
    api.LogIn(true);
    EXPECT_FALSE(shownCode.isEmpty());
    EXPECT_TRUE(api.IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
}

// Without an engine the embedded login goes through the system browser and the paste dialog;
// the logout only shows its page there.
TEST(SongSelectLoginUiTest, WithoutAnEngineTheSystemBrowserStandsIn)
{
    test::WebBrowserModuleHidden noEngine;
    ASSERT_FALSE(WebBrowserAvailable());
    TSongSelectLoginUi ui(nullptr);
    QStringList opened;
    ui.SetOpenUrl([&](const QUrl& u) { opened.append(u.toString(QUrl::FullyEncoded)); });
    const QString login = QStringLiteral("https://id.example/connect/authorize?response_type=code&client_id=x");
    WhenPasteDialogOpens when([](TdlSongSelectAPILoginWebBrowserV2& d) {
        d.edCode->setText(QStringLiteral("c0de"));
        d.btnOK->click();
    });
    QString code;
    EXPECT_TRUE(ui.RunEmbeddedLogin(login, QStringLiteral("https://web.example/songselect/auth-success"), code));
    EXPECT_EQ(code, QStringLiteral("c0de"));
    EXPECT_EQ(opened, QStringList{login});

    const QString logout = QStringLiteral("https://id.example/connect/endsession?id_token_hint=t");
    code.clear();
    EXPECT_FALSE(ui.RunEmbeddedLogin(logout, QStringLiteral("https://id.example/account/logout?logoutId="), code));
    EXPECT_EQ(opened, (QStringList{login, logout}));
    EXPECT_TRUE(code.isEmpty());
}

namespace {

// The text of a line edit of the dialog, other than the code field, that shows a web address.
QString addressShownIn(TdlSongSelectAPILoginWebBrowserV2& dialog)
{
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit != dialog.edCode && edit->isVisible() && edit->text().startsWith(QLatin1String("https://")))
            return edit->text();
    return QString();
}

} // namespace

// Shift+Login where no browser can be started (no opener at all, or one that starts and fails):
// the user is told so with the address to open by hand, and the paste dialog then offered shows
// that address instead of saying that a page was opened.
TEST(SongSelectLoginUiTest, WithoutABrowserTheAddressIsShownToOpenByHand)
{
    using Kind = test::FakeOpener::Kind;
    for (const Kind kind : {Kind::Missing, Kind::Fails}) {
        SCOPED_TRACE(kind == Kind::Missing ? "no opener" : "the opener fails");
        test::FakeOpener opener(kind);
        ASSERT_TRUE(opener.isValid());
        test::FakeSongSelectServer server;
        ASSERT_TRUE(server.isValid());
        QTemporaryDir dir;
        TSongSelectAPI api(server.settings());
        api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
        TSongSelectLoginUi ui(nullptr);
        api.SetLoginUi(&ui);
        QStringList errors;
        const ErrorPresenter previous = SetErrorPresenter([&](const QString&, const QString& m) { errors << m; });
        QString label, address;
        WhenPasteDialogOpens when([&](TdlSongSelectAPILoginWebBrowserV2& d) {
            // A failing opener is heard of a moment later, while the dialog is open.
            (void)QTest::qWaitFor([&] { return !addressShownIn(d).isEmpty(); }, 10000);
            label = d.Label1->text();
            address = addressShownIn(d);
            d.btnCancel->click();
        });
        api.LogIn(true);
        SetErrorPresenter(previous);
        const QString url = api.AuthorizationUrl();
        EXPECT_EQ(errors, QStringList{QStringLiteral("No web browser could be started. Please open this address "
                                                     "yourself:\n\n")
                                      + url});
        EXPECT_EQ(address, url) << "the paste dialog does not show the address";
        EXPECT_EQ(label, QStringLiteral("No web browser could be started. Please open this address in a web browser "
                                        "yourself and log in to the CCLI there:"));
        EXPECT_FALSE(api.IsLoggedIn());
    }
}
