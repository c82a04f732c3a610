// The preview on the main window never takes typing for a song the grid no longer shows:
// when a folder or column filter hides the song shown, its pending edit goes into its file
// first, then the preview follows the grid (empty and read-only while the grid shows no row).
// Driven with the mouse and keys on the real window.
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/commands/FolderTree.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridProxy.h"

#include <QDockWidget>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolBar>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class PreviewFollowsGridTest : public test::MainFormFixture {
protected:
    // A song whose text is "<title> text".
    QString song(const QString& name, const QString& title)
    {
        const QString path = writeSong(name, title);
        EXPECT_TRUE(test::writeFile(path, "#Title=" + title.toUtf8() + "\r\n---\r\n" + title.toUtf8() + " text\r\n"));
        return path;
    }
    void showActive(TTunelogForm& form, int count)
    {
        showForm(form, count);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    static void press(TTunelogForm& form, QAction* action) { test::clickAt(form.StandardBar()->widgetForAction(action)); }
    static void type(TTunelogForm& form, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(form.windowHandle(), c.toLatin1());
    }
    // A click on the grid row showing `title`.
    static void clickRow(TTunelogForm& form, const QString& title)
    {
        const int row = rowOfTitle(form, title);
        ASSERT_GE(row, 0) << title.toStdString();
        const QModelIndex cell = form.Grid()->model()->index(row, form.GridColumn(colTitle));
        test::clickAt(form.Grid()->viewport(), form.Grid()->visualRect(cell).center());
    }
    // The user types `text` at the start of the preview's text.
    static void typeAtStart(TTunelogForm& form, const QString& text)
    {
        test::clickAt(form.SongMemo->viewport(), QPoint(5, 5));
        QTest::keyClick(form.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        type(form, text);
    }
    // The preview shows nothing and takes no typing.
    static void expectEmptyAndReadOnly(TTunelogForm& form)
    {
        EXPECT_EQ(form.SongMemo->toPlainText(), QString());
        EXPECT_TRUE(form.SongMemo->isReadOnly());
        EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), QStringLiteral("Preview"));
        typeAtStart(form, QStringLiteral("x"));
        EXPECT_EQ(form.SongMemo->toPlainText(), QString());
        EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
    }
};

TEST_F(PreviewFollowsGridTest, AFolderFilterHidingTheShownSongTakesItsEditFirst)
{
    const QString praise = song(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
    const QString hymn = song(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
    QDir().mkpath(songs.filePath(QStringLiteral("Empty")));
    TTunelogForm form;
    showActive(form, 2);
    press(form, form.btnShowText);
    press(form, form.btnShowFolders);
    press(form, form.btnEdit);
    ASSERT_TRUE(form.btnShowText->isChecked() && form.btnShowFolders->isChecked() && form.btnEdit->isChecked());
    TFolderTreeView* tree = form.FolderTree();
    tree->RevealPath(songs.filePath(QStringLiteral("Praise")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tree->IndexOfPath(songs.filePath(QStringLiteral("Empty"))).isValid()
                   && tree->IndexOfPath(songs.filePath(QStringLiteral("Hymns"))).isValid();
        },
        10000));
    auto chooseFolder = [&](const QString& name) {
        const QModelIndex folder = tree->IndexOfPath(songs.filePath(name));
        ASSERT_TRUE(folder.isValid());
        tree->scrollTo(folder);
        test::clickAt(tree->viewport(), tree->visualRect(folder).center());
        ASSERT_EQ(tree->PathOf(tree->currentIndex()), songs.filePath(name));
    };

    chooseFolder(QStringLiteral("Praise"));
    clickRow(form, QStringLiteral("Praise"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Praise text"); }, 5000));
    typeAtStart(form, QStringLiteral("New "));
    ASSERT_EQ(form.SongMemo->toPlainText(), QStringLiteral("New Praise text"));

    // A folder without songs: the grid is empty; the edit is in the song's file, and the
    // preview shows nothing and takes no typing.
    chooseFolder(QStringLiteral("Empty"));
    ASSERT_EQ(form.Grid()->model()->rowCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::readFile(praise).contains("New Praise text"); }, 5000))
        << test::readFile(praise).constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText().isEmpty(); }, 5000))
        << "the preview still shows the hidden song";
    expectEmptyAndReadOnly(form);

    // Another folder, another song: the preview is its editor again.
    chooseFolder(QStringLiteral("Hymns"));
    clickRow(form, QStringLiteral("Hymn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Hymn text"); }, 5000));
    EXPECT_FALSE(form.SongMemo->isReadOnly());
    typeAtStart(form, QStringLiteral("Old "));
    ASSERT_TRUE(form.PostPendingEdit());
    EXPECT_TRUE(test::readFile(hymn).contains("Old Hymn text")) << test::readFile(hymn).constData();
    EXPECT_TRUE(test::readFile(praise).endsWith("---\r\nNew Praise text\r\n")) << test::readFile(praise).constData();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(PreviewFollowsGridTest, AColumnFilterHidingTheShownSongTakesItsEditFirst)
{
    const QString alpha = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString beta = song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    TTunelogForm form;
    showActive(form, 2);
    press(form, form.btnShowText);
    press(form, form.btnEdit);
    TSongGridView* grid = form.Grid();
    // The title column's filter list, one value chosen with the mouse.
    auto filterTitle = [&](const QString& value) {
        const int column = form.GridColumn(colTitle);
        TSongGridHeader* header = grid->gridHeader();
        test::clickAt(header->viewport(), header->filterButtonRect(column).center());
        QPointer<TGridFilterPopup> popup = form.findChild<TGridFilterPopup*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QAbstractItemModel* entries = popup->list()->model();
        const QModelIndexList items = entries->match(entries->index(0, 0), Qt::DisplayRole, value, -1, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << value.toStdString();
        test::clickAt(popup->list()->viewport(), popup->list()->visualRect(items[0]).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000)); // it closes itself
    };

    clickRow(form, QStringLiteral("Alpha"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Alpha text"); }, 5000));
    typeAtStart(form, QStringLiteral("New "));

    filterTitle(QStringLiteral("Beta"));
    ASSERT_EQ(rowOfTitle(form, QStringLiteral("Alpha")), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::readFile(alpha).contains("New Alpha text"); }, 5000))
        << test::readFile(alpha).constData();
    // The preview follows the grid: its focused row, or nothing.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return form.SongMemo->toPlainText()
                   == (form.GetSelectedFileName().isEmpty() ? QString() : QStringLiteral("Beta text"));
        },
        5000))
        << "the preview still shows the hidden song";
    if (form.GetSelectedFileName().isEmpty())
        expectEmptyAndReadOnly(form);

    // A filter that leaves no row: nothing to show, nothing to type into.
    clickRow(form, QStringLiteral("Beta"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Beta text"); }, 5000));
    ASSERT_EQ(form.GetSelectedFileName(), beta);
    form.GridProxy()->setColumnFilter(form.GridColumn(colTitle), {TGridFilterCondition::Equal, QStringLiteral("None")});
    ASSERT_EQ(grid->model()->rowCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText().isEmpty(); }, 5000))
        << "the preview still shows the hidden song";
    expectEmptyAndReadOnly(form);
    EXPECT_TRUE(test::readFile(beta).endsWith("---\r\nBeta text\r\n")) << test::readFile(beta).constData();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
