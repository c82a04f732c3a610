// The lookup from the main window with the program's own login dialogs: nobody is logged in,
// so the command logs in through the embedded browser (the fake identity service's page
// redirects with a code), then searches, matches and writes the number into the song file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <functional>

#include "app/Tunelog.h"
#include "app/commands/SongSelectLookup.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/QKControls.h"
#include "platform/gui/TerminationSignals.h"
#include "songselect/SongSelectAPIv2.h"
#include "songselect/gui/LVWebBrowser.h"
#include "songselect/gui/SongSelectLoginUi.h"
#include "songselect/gui/dl_SongSelectAPILogInV2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "app/MainFormFixture.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tunelog;

namespace {

// The song every lookup here finds: "Amazing Grace", number 22025.
void addAmazingGrace(test::FakeSongSelectServer& server)
{
    test::FakeSong amazing;
    amazing.number = 22025;
    amazing.title = QStringLiteral("Amazing Grace");
    amazing.lyricsPreview = QStringLiteral("Amazing grace how sweet the sound|that saved a wretch");
    server.addSong(amazing);
}

class SongSelectLookupWithLoginDialogTest : public test::MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        ASSERT_TRUE(server.isValid());
        addAmazingGrace(server);
        SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
        api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(cfgDir.filePath(QStringLiteral("SongSelect.cfg")));
        SongSelectAPI = api.get();
    }
    void TearDown() override
    {
        SongSelectAPI = nullptr;
        SetWebBrowserTrustedCaForTests(QByteArray());
        MainFormFixture::TearDown();
    }

    // The window's own commands and login dialogs; the question is answered Yes, the lookup's
    // error dialog is caught in shownErrors.
    void answerTheQuestion(TTunelogForm& form)
    {
        TSongSelectCommands* commands = form.SongSelectCommands();
        ASSERT_NE(commands, nullptr);
        commands->Lookup().SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
        commands->Lookup().SetShowError([this](const QString& m) { shownErrors.append(m); });
    }

    test::FakeSongSelectServer server;
    QTemporaryDir cfgDir;
    std::unique_ptr<TSongSelectAPI> api;
    QStringList shownErrors;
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
    answerTheQuestion(form);
    showForm(form, 1);
    form.Grid()->selectAll();
    ASSERT_TRUE(form.btnSongSelect->isEnabled());

    // Bounded: a login dialog still open after 90 s is cancelled, and the test fails.
    bool expired = false;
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
    EXPECT_EQ(server.countTo(QStringLiteral("/songselect/auth-success")), 0);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
    EXPECT_TRUE(test::readFile(path).contains("#CCLI=22025\r\n")) << test::readFile(path).constData();
    const QAbstractItemModel* m = form.Grid()->model();
    EXPECT_EQ(m->index(0, form.GridColumn(songGridColumnByField(u"CCLI"))).data().toString(), QStringLiteral("22025"));
}

namespace {

// Plays the user at the embedded login dialog that the lookup opens during its walk: once the
// dialog's page has loaded, either clicks the page's "Sign in" link (the fake identity service's
// page covers the whole view with it) or presses Escape, both as window-level input to the
// dialog's window, as the user's mouse and keyboard would. Input to a window that a modal
// window blocks is dropped on that path, as it is for the user. A dialog still open after the
// time allowed is cancelled from the program, and the driver says so.
class LoginDialogUser : public QObject {
public:
    // Wait: the user only looks; `onReady` runs once the page has loaded.
    enum class Action { ClickSignIn, PressEscape, Wait };

    LoginDialogUser(Action action, test::FakeSongSelectServer& server, std::function<void()> onReady = {})
        : m_action(action), m_server(server), m_onReady(std::move(onReady))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(50);
        m_guard.setSingleShot(true);
        connect(&m_guard, &QTimer::timeout, this, [this] {
            if (TdlSongSelectLogIn* d = openDialog()) {
                expired = true;
                d->reject();
            }
        });
        m_guard.start(60000);
    }

    bool sawDialog = false;
    bool loaded = false;
    bool activeModal = false; // the dialog was the active modal window when the user acted
    bool expired = false;
    bool windowRemade = false; // the dialog's window was made anew while it was open
    int actions = 0;

private:
    static TdlSongSelectLogIn* openDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<TdlSongSelectLogIn*>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    }

    void poll()
    {
        TdlSongSelectLogIn* d = openDialog();
        if (!d)
            return;
        sawDialog = true;
        // A window made anew while the dialog runs leaves the modal state behind (on a display
        // whose web views draw through OpenGL, the progress dialog then keeps the input).
        if (d != m_dialog) {
            m_dialog = d;
            m_window = d->windowHandle();
        } else if (d->windowHandle() != m_window) {
            windowRemade = true;
        }
        TRXWebBrowser* browser = d->WebBrowser1();
        if (!browser)
            return;
        if (browser != m_watched) {
            m_watched = browser;
            connect(browser, &TRXWebBrowser::DocumentComplete, this, [this](const QUrl& url, bool ok) {
                if (ok && url.path() == QLatin1String("/connect/authorize"))
                    loaded = true;
            });
        }
        // The page needs a moment after loading before it takes input: the user tries again,
        // but only once a click had time to reach the service (on a busy machine its request
        // can take well over a second, and a second click would sign in twice).
        if (!loaded || (m_action == Action::ClickSignIn && m_server.countTo(QStringLiteral("/connect/authorize/continue")) > 0))
            return;
        if ((m_action != Action::ClickSignIn && actions > 0) || (m_lastAction.isValid() && m_lastAction.elapsed() < 2000))
            return;
        m_lastAction.start();
        activeModal = QApplication::activeModalWidget() == d;
        QWindow* window = d->windowHandle();
        if (!window)
            return;
        ++actions;
        if (m_action == Action::Wait) {
            if (actions == 1 && m_onReady)
                m_onReady();
            return;
        }
        if (m_action == Action::ClickSignIn)
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, browser->mapTo(d, browser->rect().center()));
        else
            QTest::keyClick(window, Qt::Key_Escape);
    }

    Action m_action;
    test::FakeSongSelectServer& m_server;
    std::function<void()> m_onReady;
    QTimer m_poll;
    QTimer m_guard;
    QPointer<TRXWebBrowser> m_watched;
    QPointer<TdlSongSelectLogIn> m_dialog;
    QElapsedTimer m_lastAction;
    QPointer<QWindow> m_window;
};

} // namespace

// The login has expired during the walk: the saved access token is out of date and the
// identity service answers the refresh with invalid_grant, so the lookup opens the embedded
// login dialog over its progress dialog, on a sign-in page that waits for the user's click.
// The dialog takes the user's input: clicked through, the walk goes on and writes the number;
// closed with Escape, the walk ends quietly and nothing is written.
TEST_F(SongSelectLookupWithLoginDialogTest, ExpiredLoginDuringTheWalkOpensALoginDialogThatTakesInput)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    const QString path = songs.path() + QStringLiteral("/amazing.sng");
    const QByteArray song = "#Title=Amazing Grace\r\n---\r\nAmazing grace, how sweet the sound\r\n"
                            "that saved a wretch like me\r\n";
    const QString cfg = cfgDir.filePath(QStringLiteral("SongSelect.cfg"));
    server.setAuthorizeNeedsClick(true);

    struct Case {
        LoginDialogUser::Action action;
        bool written;
    };
    // Escape first: a search that went through would be answered from the client's cache.
    for (const Case& c : {Case{LoginDialogUser::Action::PressEscape, false}, Case{LoginDialogUser::Action::ClickSignIn, true}}) {
        SCOPED_TRACE(c.written ? "clicked through" : "closed with Escape");
        ASSERT_TRUE(test::writeFile(path, song));
        server.signIn(*api, cfg);
        api->Config().Setoauth2_access_token_expiry(1.0); // long expired
        api->SaveConfig();
        server.failNextTokenWithInvalidGrant();
        server.clearRequests();
        errors.clear();

        shownErrors.clear();
        TTunelogForm form;
        answerTheQuestion(form);
        showForm(form, 1);
        form.Grid()->selectAll();

        LoginDialogUser user(c.action, server);
        form.btnSongSelect->trigger();

        EXPECT_TRUE(user.sawDialog);
        EXPECT_TRUE(user.loaded) << "the sign-in page never loaded";
        EXPECT_TRUE(user.activeModal) << "the login dialog was not the active modal window";
        EXPECT_FALSE(user.windowRemade) << "the login dialog's window was made anew while it ran";
        EXPECT_FALSE(user.expired) << "the login dialog ignored the user";
        EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize")), 1);
        const QAbstractItemModel* m = form.Grid()->model();
        const QString cell = m->index(0, form.GridColumn(songGridColumnByField(u"CCLI"))).data().toString();
        if (c.written) {
            EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize/continue")), 1);
            EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 2); // the refused refresh, the code
            EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
            EXPECT_TRUE(test::readFile(path).contains("#CCLI=22025\r\n")) << test::readFile(path).constData();
            EXPECT_EQ(cell, QStringLiteral("22025"));
        } else {
            EXPECT_EQ(server.countTo(QStringLiteral("/connect/authorize/continue")), 0);
            EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
            EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
            EXPECT_EQ(test::readFile(path), song);
            EXPECT_EQ(cell, QString());
        }
    }
}

namespace {

// True when this process has the browser engine's library mapped.
bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

// The program as it starts, in a process of its own (this test run again): the main window
// with its songs is up without the browser engine, and the engine comes in with the first
// login's browser.
TEST_F(SongSelectLookupWithLoginDialogTest, ChildProcessLoadsTheEngineOnlyForTheLogin)
{
    if (qEnvironmentVariableIsEmpty("TUNELOG_TEST_LAZY_ENGINE_CHILD"))
        GTEST_SKIP() << "runs only as the child process of TheEngineWaitsForTheFirstLogin";
    ASSERT_FALSE(engineMapped());
    writeSong(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"));
    TTunelogForm form;
    showForm(form, 1);
    EXPECT_FALSE(engineMapped()) << "the main window loaded the browser engine";

    TSongSelectLoginUi ui(&form);
    api->SetLoginUi(&ui);
    // Looks at the process once the login dialog has started its browser.
    bool mappedWithBrowser = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<TdlSongSelectLogIn*>(w); d && d->WebBrowser1()) {
                watch.stop();
                mappedWithBrowser = engineMapped();
            }
        }
    });
    watch.start(1);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<TdlSongSelectLogIn*>(QApplication::activeModalWidget()))
            d->reject();
    });
    guard.start(90000);
    api->LogIn(false);
    EXPECT_TRUE(api->IsLoggedIn());
    EXPECT_TRUE(mappedWithBrowser);
}

TEST(SongSelectLookupWithLoginDialog, TheEngineWaitsForTheFirstLogin)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TUNELOG_TEST_LAZY_ENGINE_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SongSelectLookupWithLoginDialogTest.ChildProcessLoadsTheEngineOnlyForTheLogin")});
    ASSERT_TRUE(child.waitForFinished(180000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

namespace {

// This test program again, running one test (disabled ones too) on `platform`.
void startChild(QProcess& child, const QString& test, const QString& platform, const QString& display = {},
                const QList<std::pair<QString, QString>>& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    for (const auto& [name, value] : extra)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_also_run_disabled_tests")});
}

} // namespace

// The same walk on a display server, where the web view draws through OpenGL as on the users'
// desktops: a login dialog that gets its view while it is shown is made anew and then ignores
// every click, key and close, while the progress dialog under it keeps the input.
TEST(SongSelectLookupWithLoginDialog, ExpiredLoginDuringTheWalkOnADisplayServer)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    test::VirtualDisplay display;
    if (!display.isValid())
        GTEST_SKIP() << "no Xvfb here";
    QProcess child;
    startChild(child, QStringLiteral("SongSelectLookupWithLoginDialogTest.ExpiredLoginDuringTheWalkOpensALoginDialogThatTakesInput"),
               QStringLiteral("xcb"), display.display());
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the child test failed (see its output above)";
}

// The login dialog as a user who is signed in at the identity service sees it: the page
// redirects at once, with a code.
class SignedInPageUi : public ISongSelectLoginUi {
public:
    explicit SignedInPageUi(test::FakeSongSelectServer& server) : m_server(server) {}
    bool RunEmbeddedLogin(const QString& url, const QString&, QString& code) override
    {
        code = m_server.authorizeLikeBrowser(url);
        return true;
    }
    bool RunPasteCodeDialog(QString&) override { return false; }
    void OpenInSystemBrowser(const QString&) override {}

private:
    test::FakeSongSelectServer& m_server;
};

// The body of the child process below: the whole program (start-up, main window, message loop,
// shut-down) with its SongSelect client on the fake services, in one of two scenes. "login":
// the saved login has expired and its refresh is refused, so the lookup opens the login dialog
// over its progress dialog; once the sign-in page has loaded, the marker file tells the
// parent, which sends SIGTERM. "stalled-search": the search is answered with headers and then
// nothing; the marker goes once the search has waited a moment. "menu-login": the login from
// the menu has its code, and the identity service stalls the code exchange; the marker goes
// once the exchange has waited a moment under its progress dialog.
TEST(DISABLED_SongSelectLookupWithLoginDialogChild, ProgramDuringTheLookup)
{
    const QString marker = qEnvironmentVariable("TUNELOG_TEST_MARKER");
    const QString scene = qEnvironmentVariable("TUNELOG_TEST_SCENE");
    const bool login = scene == QLatin1String("login");
    const bool menuLogin = scene == QLatin1String("menu-login");
    const QString waitingOn = menuLogin ? QStringLiteral("/connect/token") : QStringLiteral("/ss/v2/songs");
    ASSERT_FALSE(marker.isEmpty());
    ASSERT_TRUE(WebBrowserAvailable());
    test::FakeSongSelectServer server;
    ASSERT_TRUE(server.isValid());
    addAmazingGrace(server);
    server.setAuthorizeNeedsClick(true);
    SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
    const TSongSelectSettings services = server.settings();
    qputenv("TUNELOG_SONGSELECT_API_HOST", services.ApiHost.toUtf8());
    qputenv("TUNELOG_SONGSELECT_IDENTITY_HOST", services.IdentityHost.toUtf8());
    qputenv("TUNELOG_SONGSELECT_WEB_HOST", services.WebHost.toUtf8());
    qputenv("TUNELOG_SONGSELECT_CLIENT_ID", services.ClientID.toUtf8());
    qputenv("TUNELOG_SONGSELECT_CLIENT_SECRET", services.ClientSecret.toUtf8());
    qputenv("TUNELOG_SONGSELECT_SUBSCRIPTION_KEY", services.SubscriptionKey.toUtf8());

    // The product's data folder: its settings, one song and the expired login.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("Lyrivox.ini")),
                                "[Directories]\r\nFolienBaseDir=" + data.filePath(QStringLiteral("Songs/")).toUtf8()
                                    + "\r\n[General]\r\nLanguage=English\r\n"));
    const QString song = data.filePath(QStringLiteral("Songs/Amazing Grace.sng"));
    const QByteArray songBytes = "#Title=Amazing Grace\r\n---\r\nAmazing grace, how sweet the sound\r\n"
                                 "that saved a wretch like me\r\n";
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("Songs"))));
    ASSERT_TRUE(test::writeFile(song, songBytes));
    {
        TSongSelectAPI earlier(services);
        server.signIn(earlier, data.filePath(QStringLiteral("SongSelect.cfg")));
        if (login) {
            earlier.Config().Setoauth2_access_token_expiry(1.0);
            earlier.SaveConfig();
        }
    }
    if (login) {
        server.failNextTokenWithInvalidGrant();
    } else {
        test::FakeAnswer stalled = test::FakeAnswer::json(200, QByteArray(1000, ' '));
        stalled.delivery = test::FakeAnswer::Delivery::StallAfterHeaders;
        server.failNext(waitingOn, stalled);
    }
    const QString settings = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Lyrivox/Tunelog.cfg"));
    QFile::remove(settings);

    platform::InstallTerminationSignalHandlers();
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), data.path()});
    ASSERT_TRUE(StartUp());
    IniPXT->SetMsgOnceSongSelectInfo(true); // the question was answered "do not show again" earlier

    // The user selects the song and starts the lookup (or the login) once the window shows it.
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&start, &server, menuLogin] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TTunelogForm*>(w);
            if (form && form->isVisible() && form->StatusText() == QStringLiteral("1 Songs")) {
                start.stop();
                if (menuLogin) {
                    form->SongSelectCommands()->SetLoginUi(std::make_unique<SignedInPageUi>(server));
                    form->btnSongSelectLogin->trigger();
                    return;
                }
                form->Grid()->selectAll();
                form->btnSongSelect->trigger();
                return;
            }
        }
    });
    start.start(50);
    LoginDialogUser user(LoginDialogUser::Action::Wait, server, [&marker] { test::writeFile(marker, "open"); });
    QTimer searching;
    bool underProgress = false; // the stalled request had a progress dialog over the window
    QObject::connect(&searching, &QTimer::timeout, [&] {
        if (!login && server.countTo(waitingOn) > 0) {
            searching.stop();
            QTimer::singleShot(500, [&marker, &underProgress] {
                underProgress = qobject_cast<TLVProgressDialog*>(QApplication::activeModalWidget()) != nullptr;
                test::writeFile(marker, "searching");
            });
        }
    });
    searching.start(20);
    // A request that is lost leaves the program running: the child ends itself then, failing.
    bool lost = false;
    QTimer::singleShot(120000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = RunMainWindow();
    ShutDown();
    SetWebBrowserTrustedCaForTests(QByteArray());
    EXPECT_FALSE(lost) << "the termination request was lost";
    EXPECT_EQ(result, 0);
    if (login) {
        EXPECT_TRUE(user.loaded);
        EXPECT_TRUE(user.activeModal) << "the login dialog was not the active modal window";
    }
    EXPECT_TRUE(QFileInfo::exists(settings)) << "the settings were not written at shut-down";
    EXPECT_EQ(test::readFile(song), songBytes);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), login || menuLogin ? 0 : 1);
    if (!login) {
        EXPECT_TRUE(underProgress) << "the stalled request ran without a progress dialog";
    }
}

// SIGTERM ends the program within two seconds, through the usual shut-down, while the lookup
// waits: for the user in the login dialog over its progress dialog (the dialog closes as by
// Cancel), or for a search the service has stalled (the request ends at once); and while the
// menu's login waits for a stalled code exchange under its progress dialog. The walk or the
// login ends quietly, the windows close and the settings are written. On the offscreen
// platform and, where there is one, on a display server.
TEST(SongSelectLookupWithLoginDialog, TerminationDuringTheLookupEndsTheProgram)
{
    if (!WebBrowserAvailable())
        GTEST_SKIP() << "this build has no embedded browser (TUNELOG_WEBENGINE off)";
    test::VirtualDisplay display;
    struct Run {
        QString scene, platform, display;
    };
    QList<Run> runs{{QStringLiteral("login"), QStringLiteral("offscreen"), {}},
                    {QStringLiteral("stalled-search"), QStringLiteral("offscreen"), {}},
                    {QStringLiteral("menu-login"), QStringLiteral("offscreen"), {}}};
    if (display.isValid())
        runs.append({QStringLiteral("login"), QStringLiteral("xcb"), display.display()});
    QTemporaryDir dir;
    for (const Run& run : runs) {
        SCOPED_TRACE((run.scene + QLatin1Char(' ') + run.platform).toStdString());
        const QString marker = dir.filePath(run.scene + QLatin1Char('-') + run.platform);
        QProcess child;
        startChild(child, QStringLiteral("DISABLED_SongSelectLookupWithLoginDialogChild.ProgramDuringTheLookup"),
                   run.platform, run.display,
                   {{QStringLiteral("TUNELOG_TEST_MARKER"), marker}, {QStringLiteral("TUNELOG_TEST_SCENE"), run.scene}});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(marker) && child.state() == QProcess::Running && wait.elapsed() < 120000)
            QThread::msleep(20);
        ASSERT_TRUE(QFileInfo::exists(marker)) << "the lookup never came to wait";
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        const bool ended = child.waitForFinished(30000);
        const qint64 ms = ending.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended) << "SIGTERM did not end the program";
        EXPECT_LT(ms, 2000) << "the program took " << ms << " ms to end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << "the child test failed (see its output above)";
    }
}
