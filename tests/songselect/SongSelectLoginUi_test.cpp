#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILoginWebBrowserV2.h"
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
