// "Open Path" from the grid's pop-up menu, as a user reaches it: a right click on a song's
// row, then the menu entry. The suite runs its own session bus with a file manager service
// that records what it is asked to show.
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridView.h"
#include "app/preview/SongPreview.h"
#include "support/SessionBus.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QUrl>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

class OpenPathTest : public test::MainFormFixture {
protected:
    static void SetUpTestSuite()
    {
        QString error;
        busAddress = test::StartPrivateSessionBus(&error);
        ASSERT_FALSE(busAddress.isEmpty()) << error.toStdString();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    void SetUp() override
    {
        MainFormFixture::SetUp();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, QStringLiteral("file-manager")));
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

    static inline QString busAddress;
    test::FakeFileManager fileManager;
    test::UrlSink folders;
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

