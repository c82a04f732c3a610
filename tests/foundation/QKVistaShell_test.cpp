// Taskbar progress and show-in-folder over D-Bus. The suite starts its own session bus
// (dbus-daemon --session --fork) and points DBUS_SESSION_BUS_ADDRESS at it before anything
// connects, so it runs the same with or without a desktop session; a fake FileManager1
// service lives in this process on a second connection.
#include "foundation/gui/QKVistaShell.h"
#include "platform/gui/ShellFolder.h"
#include "platform/gui/TaskbarProgress.h"
#include "support/FakeOpener.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>


using namespace tunelog;

namespace {

QString g_busAddress;

// Pumps events until `done` or a generous limit; the limit only stops a broken test.
template <class Pred>
bool waitFor(Pred done, int limitMs = 10000)
{
    const QDeadlineTimer guard(limitMs);
    while (!done() && !guard.hasExpired())
        QTest::qWait(10);
    return done();
}

// Receives the launcher-entry signals.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QList<std::pair<QString, QVariantMap>> updates;
public slots:
    void update(const QString& appUri, const QVariantMap& properties) { updates.push_back({appUri, properties}); }
};

class SessionBus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        g_busAddress = test::StartPrivateSessionBus(&error);
        ASSERT_FALSE(g_busAddress.isEmpty()) << error.toStdString();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(opener.isValid());
    }

    QTemporaryDir dir;
    test::FakeOpener opener{test::FakeOpener::Kind::Opens}; // the desktop's opener, which opens
};

TEST_F(SessionBus, ShowInFolderCallsTheFileManager)
{
    QDBusConnection service = QDBusConnection::connectToBus(g_busAddress, "fake-file-manager");
    ASSERT_TRUE(service.isConnected());
    test::FakeFileManager fm;
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &fm));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    const QString file = dir.filePath("Amazing Grace #1.sng");
    ASSERT_TRUE(test::writeFile(file, "x"));
    OpenFolderAndSelectItem(file);
    ASSERT_TRUE(waitFor([&] { return !fm.shown.isEmpty(); }));
    EXPECT_EQ(fm.shown.value(0), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    QTest::qWait(50);
    EXPECT_TRUE(opener.opened().isEmpty());

    // A name that names nothing does nothing.
    OpenFolderAndSelectItem(dir.filePath("missing.sng"));
    OpenFolderAndSelectItem(QString());
    QTest::qWait(100);
    EXPECT_EQ(fm.shown.size(), 1);

    service.unregisterService("org.freedesktop.FileManager1");
    service.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

TEST_F(SessionBus, WithoutFileManagerTheFolderIsOpened)
{
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.FileManager1"));
    const QString file = dir.filePath("a.sng");
    const QString folder = QDir(dir.path()).absolutePath();
    const QString folderUrl = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(test::writeFile(file, "x"));
    OpenFolderAndSelectItem(file);
    ASSERT_TRUE(waitFor([&] { return !opener.opened().isEmpty(); }));
    EXPECT_EQ(opener.opened().value(0), folderUrl);

    // No bus at all: the opener is started at once.
    QStringList notOpened;
    const auto tell = [&](const QString& f) { notOpened << f; };
    platform::showItemInFolder(file, QDBusConnection("no-such-connection"), tell);
    ASSERT_TRUE(waitFor([&] { return opener.opened().size() == 2; }));
    QTest::qWait(100);
    EXPECT_TRUE(notOpened.isEmpty());

    // No opener either: the caller is told which folder it was, with a bus (after the file
    // manager's answer) or without.
    {
        test::FakeOpener none(test::FakeOpener::Kind::Missing);
        OpenFolderAndSelectItem(file, tell);
        ASSERT_TRUE(waitFor([&] { return !notOpened.isEmpty(); }));
        platform::showItemInFolder(file, QDBusConnection("no-such-connection"), tell);
        EXPECT_EQ(notOpened, QStringList(2, folder));
    }
    // An opener that starts but fails (no handler for folders): told the same.
    {
        test::FakeOpener failing(test::FakeOpener::Kind::Fails);
        notOpened.clear();
        platform::showItemInFolder(file, QDBusConnection("no-such-connection"), tell);
        ASSERT_TRUE(waitFor([&] { return !notOpened.isEmpty(); }));
        QTest::qWait(100);
        EXPECT_EQ(notOpened, QStringList{folder});
        EXPECT_EQ(failing.opened(), QStringList{folderUrl});
    }
    EXPECT_EQ(opener.opened().size(), 2);
}

TEST_F(SessionBus, TaskbarProgressSignals)
{
    QDBusConnection listenerBus = QDBusConnection::connectToBus(g_busAddress, "launcher-listener");
    LauncherListener listener;
    ASSERT_TRUE(listenerBus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                                    SLOT(update(QString, QVariantMap))));
    {
        TTaskBarList list;
        list.SetProgress(1, 4);
        EXPECT_TRUE(list.Active());
        ASSERT_TRUE(waitFor([&] { return listener.updates.size() >= 1; }));
        const auto& [uri, props] = listener.updates.first();
        EXPECT_EQ(uri, platform::TaskbarProgress().appUri());
        EXPECT_TRUE(uri.startsWith("application://") && uri.endsWith(".desktop")) << qPrintable(uri);
        EXPECT_DOUBLE_EQ(props.value("progress").toDouble(), 0.25);
        EXPECT_TRUE(props.value("progress-visible").toBool());
    }
    // Destroying an active list removes its progress.
    ASSERT_TRUE(waitFor([&] { return listener.updates.size() >= 2; }));
    EXPECT_FALSE(listener.updates.last().second.value("progress-visible").toBool());

    // An inactive list sends nothing when destroyed.
    const int before = listener.updates.size();
    { TTaskBarList idle; }
    QTest::qWait(100);
    EXPECT_EQ(listener.updates.size(), before);
    QDBusConnection::disconnectFromBus("launcher-listener");
}

TEST(NoSessionBus, TaskbarProgressDoesNothing)
{
    platform::TaskbarProgress p(QDBusConnection("no-such-connection"));
    EXPECT_FALSE(p.available());
    p.setProgress(0.5); // must not crash or block
    p.clear();
}

} // namespace

#include "QKVistaShell_test.moc"
