// "Open Path" from the grid's pop-up menu, as a user reaches it: a right click on a song's
// row, then the menu entry. The suite runs its own session bus with a file manager service
// that records what it is asked to show.
#include "MainFormFixture.h"
#include "WindowInput.h"
#include "app/SongGridColumns.h"
#include "app/SongGridView.h"
#include "app/SongPreview.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

#include <signal.h>

using namespace tunelog;

namespace {

QString g_busAddress;
qint64 g_busPid = 0;
// The bus lives as long as the process: the program's session bus connection stays with it.
struct BusEnd {
    ~BusEnd()
    {
        if (g_busPid > 0)
            ::kill(pid_t(g_busPid), SIGTERM);
    }
} g_busEnd;

// org.freedesktop.FileManager1: the items it was asked to show, each call's list as sent.
class FakeFileManager : public QDBusVirtualObject {
public:
    QList<QStringList> shown;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1")
            || message.member() != QLatin1String("ShowItems"))
            return false;
        shown << message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

// Folders the desktop would have opened instead.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class OpenPathTest : public test::MainFormFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!g_busAddress.isEmpty())
            return;
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--fork", "--print-address=1", "--print-pid=1", "--nopidfile"});
        ASSERT_TRUE(daemon.waitForFinished(10000)) << "dbus-daemon did not start";
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << daemon.readAllStandardError().constData();
        g_busAddress = lines[0].trimmed();
        g_busPid = lines[1].trimmed().toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_busAddress.toUtf8());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void SetUp() override
    {
        MainFormFixture::SetUp();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(g_busAddress, QStringLiteral("file-manager")));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    void TearDown() override
    {
        service->unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        service->unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        MainFormFixture::TearDown();
    }

    static int rowOfTitle(TTunelogForm& form, const QString& title)
    {
        const QAbstractItemModel* m = form.Grid()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->index(row, form.GridColumn(colTitle)).data().toString() == title)
                return row;
        return -1;
    }

    // A right click on the song's row, then "Open Path" in the menu that opens.
    static void openPathOf(TTunelogForm& form, const QString& title)
    {
        const int row = rowOfTitle(form, title);
        ASSERT_GE(row, 0) << title.toStdString();
        QWidget* viewport = form.Grid()->viewport();
        test::clickAt(viewport, form.Grid()->visualRect(form.Grid()->model()->index(row, form.GridColumn(colTitle))).center(),
                      Qt::RightButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.smGrid->isVisible(); }, 5000)) << "no menu";
        test::clickAt(form.smGrid, form.smGrid->actionGeometry(form.btnOpenPath).center());
        EXPECT_FALSE(form.smGrid->isVisible());
    }

    FakeFileManager fileManager;
    UrlSink folders;
    std::unique_ptr<QDBusConnection> service;
};

// The file manager is asked to show exactly the previewed song: the row clicked, also with
// the preview hidden, and a song whose name on disk is not UTF-8 by the name on disk.
TEST_F(OpenPathTest, TheFileManagerShowsThePreviewedSongAsItIsOnDisk)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString beta = writeSong(QStringLiteral("Praise & Worship/b #2.sng"), QStringLiteral("Beta"));
    // "Café.sng" named in Windows-1252, as an old archive unpacks it.
    const QByteArray raw = QFile::encodeName(songs.path()) + "/Caf\xE9.sng";
    ASSERT_TRUE(test::writeFileAtNativePath(raw, "#Title=Caf\xE9\r\n---\r\nLine one\r\n"));
    TTunelogForm form;
    showForm(form, 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_FALSE(form.dxSongtextDockPanel->isVisible());

    openPathOf(form, QStringLiteral("Beta"));
    EXPECT_EQ(form.Preview()->SongMemoSongFileName(), beta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QList<QStringList>{{QUrl::fromLocalFile(beta).toString(QUrl::FullyEncoded)}});

    fileManager.shown.clear();
    openPathOf(form, QStringLiteral("Café"));
    EXPECT_EQ(form.Preview()->SongMemoSongFileName(), songs.path() + QStringLiteral("/Café.sng"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000)) << errors.join(u'\n').toStdString();
    EXPECT_EQ(fileManager.shown, QList<QStringList>{{QString::fromLatin1("file://" + raw.toPercentEncoding("/"))}});

    QTest::qWait(50);
    EXPECT_TRUE(folders.opened.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace

#include "OpenPath_test.moc"
