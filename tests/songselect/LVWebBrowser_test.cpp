#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <unistd.h>

#include "songselect/gui/LVWebBrowser.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

using namespace tunelog;

// The sandbox switch: set for root only, never over a value the user gave; nothing at all
// without the engine.
TEST(WebBrowserEnvironmentTest, SandboxIsSwitchedOffForRootOnly)
{
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    const bool expectOff = WebBrowserAvailable() && ::geteuid() == 0;

    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    PrepareWebBrowserEnvironment();
    EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), expectOff);
    if (expectOff) {
        EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "0");
    PrepareWebBrowserEnvironment();
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("0"));

    if (wasSet)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

// Without the module (a build without the engine, or the module missing from the
// installation) there is no engine, and a browser reports that it failed.
TEST(LVWebBrowserNoEngineTest, NavigateReportsTheFailure)
{
    test::WebBrowserModuleHidden noEngine;
    EXPECT_FALSE(WebBrowserAvailable());
    TRXWebBrowser browser;
    QSignalSpy failed(&browser, &TRXWebBrowser::EngineFailed);
    browser.Navigate(QUrl(QStringLiteral("https://127.0.0.1/")));
    EXPECT_TRUE(failed.wait(5000));
    EXPECT_EQ(browser.Engine(), nullptr);
}

#ifdef TUNELOG_HAVE_WEBENGINE

namespace {

constexpr int kLoadTimeoutMs = 60000;

class LVWebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        ASSERT_TRUE(dataDir.isValid());
        dataDir.setAutoRemove(false);
        SetWebBrowserTrustedCaForTests(test::FakeSongSelectServer::caCertificatePem());
    }
    void TearDown() override { SetWebBrowserTrustedCaForTests(QByteArray()); }

    QString url(const QString& path) const { return QStringLiteral("https://") + server.host() + path; }

    // Loads `address` and waits (bounded) for the page to finish; returns whether it loaded.
    static bool load(TRXWebBrowser& browser, const QString& address)
    {
        QSignalSpy done(&browser, &TRXWebBrowser::DocumentComplete);
        browser.Navigate(QUrl(address));
        if (!done.wait(kLoadTimeoutMs))
            return false;
        return done.last().at(1).toBool();
    }

    static test::FakeAnswer html(const QByteArray& body, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return {200, "text/html", body, std::move(headers)};
    }

    test::FakeSongSelectServer server;
    // Below the test's own home folder, which goes when the process ends: the engine still
    // writes into a profile's folder for a moment after the profile is gone.
    QTemporaryDir dataDir{QDir::home().filePath(QStringLiteral("browser-XXXXXX"))};
};

} // namespace

TEST_F(LVWebBrowserTest, TestCaIsTrustedOnlyWhenSetAndOnlyForItsOwnCertificates)
{
    server.setHandler(QStringLiteral("/page"), [](const test::FakeRequest&) { return html("<p>fake</p>"); });

    // A server on the loopback address whose certificate comes from another CA.
    const test::PemCertificate otherCa = test::makeTestCa(QStringLiteral("Other Test CA"));
    const test::PemCertificate otherCert =
        test::makeTestServerCertificate(otherCa, {}, {QStringLiteral("127.0.0.1")}, -60, 86400);
    std::atomic<int> otherHits{0};
    test::TlsHttpServer other(otherCert.certificatePem, otherCert.privateKeyPem, [&](httplib::Server& s) {
        s.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
            ++otherHits;
            res.set_content("<p>other</p>", "text/html");
        });
    });
    ASSERT_TRUE(other.isValid());

    {
        TRXWebBrowser browser;
        browser.SetUserDataFolder(dataDir.filePath(QStringLiteral("a")));
        EXPECT_TRUE(load(browser, url(QStringLiteral("/page"))));
        EXPECT_EQ(server.countTo(QStringLiteral("/page")), 1);
        EXPECT_FALSE(load(browser, other.url(QStringLiteral("127.0.0.1"), QStringLiteral("/page"))));
        EXPECT_EQ(otherHits.load(), 0);
    }
    {
        // Without the hook the fake server's certificate is refused like any unknown one.
        SetWebBrowserTrustedCaForTests(QByteArray());
        TRXWebBrowser browser;
        browser.SetUserDataFolder(dataDir.filePath(QStringLiteral("b")));
        EXPECT_FALSE(load(browser, url(QStringLiteral("/page"))));
        EXPECT_EQ(server.countTo(QStringLiteral("/page")), 1);
    }
}

TEST_F(LVWebBrowserTest, FilterSeesMainAndSubFrameNavigationsAndCanCancelThem)
{
    server.setHandler(QStringLiteral("/outer"), [this](const test::FakeRequest&) {
        return html("<iframe src=\"" + url(QStringLiteral("/inner")).toUtf8() + "\"></iframe>"
                    "<iframe src=\"" + url(QStringLiteral("/blocked")).toUtf8() + "\"></iframe>");
    });
    server.setHandler(QStringLiteral("/inner"), [](const test::FakeRequest&) { return html("<p>inner</p>"); });
    server.setHandler(QStringLiteral("/blocked"), [](const test::FakeRequest&) { return html("<p>blocked</p>"); });

    TRXWebBrowser browser;
    browser.SetUserDataFolder(dataDir.path());
    QList<std::pair<QString, bool>> seen;
    browser.SetNavigationFilter([&](const QUrl& u, bool isMainFrame) {
        seen.append({u.path(), isMainFrame});
        return u.path() == QLatin1String("/blocked");
    });
    ASSERT_TRUE(load(browser, url(QStringLiteral("/outer"))));
    EXPECT_TRUE(seen.contains(std::pair<QString, bool>(QStringLiteral("/outer"), true)));
    EXPECT_TRUE(seen.contains(std::pair<QString, bool>(QStringLiteral("/inner"), false)));
    EXPECT_TRUE(seen.contains(std::pair<QString, bool>(QStringLiteral("/blocked"), false)));
    EXPECT_EQ(server.countTo(QStringLiteral("/inner")), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/blocked")), 0);
    EXPECT_EQ(browser.Url().path(), QStringLiteral("/outer"));
}

// One run of the program's browser: this test process started again with the page, the data
// folder and the test CA in its environment; it loads the page and ends.
TEST(LVWebBrowserChildProcess, LoadsTheGivenPage)
{
    const QString address = qEnvironmentVariable("TUNELOG_TEST_BROWSER_URL");
    if (address.isEmpty())
        GTEST_SKIP() << "runs only as the child process of ProfileKeepsCookiesInTheUserDataFolderFromOneRunToTheNext";
    SetWebBrowserTrustedCaForTests(qgetenv("TUNELOG_TEST_BROWSER_CA"));
    TRXWebBrowser browser;
    browser.SetUserDataFolder(qEnvironmentVariable("TUNELOG_TEST_BROWSER_FOLDER"));
    QSignalSpy done(&browser, &TRXWebBrowser::DocumentComplete);
    browser.Navigate(QUrl(address));
    ASSERT_TRUE(done.wait(kLoadTimeoutMs));
    EXPECT_TRUE(done.last().at(1).toBool());
}

TEST_F(LVWebBrowserTest, ProfileKeepsCookiesInTheUserDataFolderFromOneRunToTheNext)
{
    server.setHandler(QStringLiteral("/set"), [](const test::FakeRequest&) {
        return html("<p>set</p>", {{"Set-Cookie", "session=kept; Max-Age=86400; Path=/; Secure"}});
    });
    std::mutex mutex;
    QStringList cookiesSeen;
    server.setHandler(QStringLiteral("/check"), [&](const test::FakeRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        cookiesSeen.append(r.header(QStringLiteral("Cookie")));
        return html("<p>check</p>");
    });
    // Three runs: one gets the cookie, the next shows it from the same folder, a third with
    // another folder has nothing of it.
    const QString folder = dataDir.filePath(QStringLiteral("Edge UserData"));
    const std::pair<QString, QString> runs[] = {{QStringLiteral("/set"), folder},
                                                {QStringLiteral("/check"), folder},
                                                {QStringLiteral("/check"), dataDir.filePath(QStringLiteral("other"))}};
    for (const auto& [path, dataFolder] : runs) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TUNELOG_TEST_BROWSER_URL"), url(path));
        env.insert(QStringLiteral("TUNELOG_TEST_BROWSER_FOLDER"), dataFolder);
        env.insert(QStringLiteral("TUNELOG_TEST_BROWSER_CA"), QString::fromLatin1(test::FakeSongSelectServer::caCertificatePem()));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=LVWebBrowserChildProcess.LoadsTheGivenPage")});
        ASSERT_TRUE(run.waitForFinished(2 * kLoadTimeoutMs)) << path.toStdString();
        ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(cookiesSeen, (QStringList{QStringLiteral("session=kept"), QString()}));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Cookies")).isFile());
}

#endif
