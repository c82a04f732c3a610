// Closing the main window while an edit is pending that its song file refuses: the user is
// told why, and the window stays open so the cause can be mended or the edit dropped with
// Escape. (Only a termination request ends the program with the edit unsaved; see
// Tunelog_test.)
#include "app/MainFormFixture.h"

#include <sys/stat.h>

using namespace tunelog;

namespace {

class WindowCloseTest : public test::MainFormFixture {
protected:
    // One song whose file is read-only, the window shown and active, and an edit of the
    // song's author pending in the grid (which its file will refuse).
    void pendRefusedEdit(TTunelogForm& form, const QString& song)
    {
        EXPECT_EQ(::chmod(QFile::encodeName(song).constData(), 0444), 0);
        showForm(form, 1);
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        form.btnEdit->trigger();
        QAbstractItemModel* m = form.Grid()->model();
        const QModelIndex author = m->index(0, form.GridColumn(songGridColumnByField(u"Author")));
        form.Grid()->setFocus();
        form.Grid()->setCurrentIndex(author);
        EXPECT_TRUE(m->setData(author, QStringLiteral("Neander")));
    }
};

TEST_F(WindowCloseTest, ARefusedEditKeepsTheWindowOpenUntilItIsMendedOrDropped)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QByteArray before = test::readFile(a);
    TTunelogForm form;
    ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a));
    ASSERT_FALSE(HasFailure());
    SongTable& table = form.SongsDataModule().SongsMemTable();

    // Closed by the window's own close request, as the title bar's button sends it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        errors.clear();
        form.windowHandle()->close();
        EXPECT_TRUE(form.isVisible()) << "the window closed with the edit unsaved";
        ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
        EXPECT_TRUE(errors[0].contains(QLatin1String("read-only"))) << errors[0].toStdString();
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(test::readFile(a), before);
    }

    // Mended: the file may be written now, and closing writes the edit.
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0644), 0);
    errors.clear();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(test::readFile(a).contains("#Author=Neander\r\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

TEST_F(WindowCloseTest, EscapeDropsTheRefusedEditAndTheWindowCloses)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QByteArray before = test::readFile(a);
    TTunelogForm form;
    ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a));
    ASSERT_FALSE(HasFailure());

    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    errors.clear();
    QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(test::readFile(a), before);
    ::chmod(QFile::encodeName(a).constData(), 0644);
}

} // namespace
