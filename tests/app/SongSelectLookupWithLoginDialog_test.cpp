// The lookup from the main window with the program's own login dialogs: nobody is logged in,
// so the command logs in through the embedded browser (the fake identity service's page
// redirects with a code), then searches, matches and writes the number into the song file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QAction>
#include <QTemporaryDir>
#include <QTimer>

#include "app/SongGridColumns.h"
#include "app/SongGridView.h"
#include "app/SongSelectLookup.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "songselect/SongSelectAPIv2.h"
#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"
#include "MainFormFixture.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload must sit in the
// namespace of QString itself, which is Qt's own one when Qt is built with a namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tunelog;

namespace {

// Members are destroyed in reverse order, so the api goes before the server whose settings it was
// built from.
class SongSelectLookupWithLoginDialogTest : public test::MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        ASSERT_TRUE(server.isValid());
        test::FakeSong amazing;
        amazing.number = 22025;
        amazing.title = QStringLiteral("Amazing Grace");
        amazing.lyricsPreview = QStringLiteral("Amazing grace how sweet the sound|that saved a wretch");
        server.addSong(amazing);
        // The embedded browser has to accept the fake server's certificate before it loads the
        // login page, so this comes before any window exists.
        SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
        api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(cfgDir.filePath(QStringLiteral("SongSelect.cfg")));
        // The global only borrows the object; the unique_ptr in the fixture keeps ownership.
        SongSelectAPI = api.get();
    }
    // The global pointer is cleared first, because the api it points to dies with the fixture
    // right after. The empty array takes the test certificate back out for later tests.
    void TearDown() override
    {
        SongSelectAPI = nullptr;
        SetWebBrowserTrustedCaForTests(QByteArray());
        MainFormFixture::TearDown();
    }

    test::FakeSongSelectServer server;
    QTemporaryDir cfgDir;
    std::unique_ptr<TSongSelectAPI> api;
};

} // namespace

TEST_F(SongSelectLookupWithLoginDialogTest, LogsInThroughTheEmbeddedPageThenFindsAndWritesTheNumber)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    const QString path = songs.path() + QStringLiteral("/amazing.sng");
    ASSERT_TRUE(test::writeFile(path, "#Title=Amazing Grace\r\n---\r\nAmazing grace, how sweet the sound\r\n"
                                      "that saved a wretch like me\r\n"));
    ASSERT_FALSE(api->IsLoggedIn());

    // The window with its own login dialogs; only the question is answered for the user.
    TTunelogForm form;
    TSongSelectCommands* commands = form.SongSelectCommands();
    ASSERT_NE(commands, nullptr);
    commands->Lookup().SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
    // Two lists watch for errors: this one takes what the lookup itself reports, while the
    // fixture's errors list is checked separately below.
    QStringList shownErrors;
    commands->Lookup().SetShowError([&](const QString& m) { shownErrors.append(m); });
    showForm(form, 1);
    form.Grid()->selectAll();
    ASSERT_TRUE(form.btnSongSelect->isEnabled());

    // Bounded: a login dialog still open after 90 s is cancelled, and the test fails.
    bool expired = false;
    // The trigger below blocks until the lookup is over, so the guard must be running beforehand;
    // it can fire because an open dialog keeps processing events. Rejecting the dialog lets the
    // blocked call return.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        expired = true;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<TdlSongSelectLogIn*>(w); d && d->isVisible())
                d->reject();
        }
    });
    guard.start(90000);

    form.btnSongSelect->trigger();
    EXPECT_FALSE(expired) << "the login page never redirected";
    EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(api->IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize")), 1);
    // Zero requests here mean the code was taken from the redirect address without that page ever
    // being fetched.
    EXPECT_EQ(server.countTo(QStringLiteral("/songselect/auth-success")), 0);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
    EXPECT_TRUE(test::readFile(path).contains("#CCLI=22025\r\n")) << test::readFile(path).constData();
    const QAbstractItemModel* m = form.Grid()->model();
    // The column is looked up by its field, so the check doesn't depend on where the grid places
    // it.
    EXPECT_EQ(m->index(0, form.GridColumn(songGridColumnByField(u"CCLI"))).data().toString(), QStringLiteral("22025"));
}
