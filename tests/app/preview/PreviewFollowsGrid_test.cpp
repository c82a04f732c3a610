// The preview on the main window never takes typing for a song the grid no longer shows:
// when a folder or column filter hides the song shown, its pending edit goes into its file
// first, then the preview follows the grid (empty and read-only while the grid shows no row).
// Text whose file refuses it (read-only, changed by another program) is never lost that way:
// the preview keeps it and its song, saying so, until it is saved or dropped with Escape.
// Driven with the mouse and keys on the real window.
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/commands/FolderTree.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridProxy.h"

#include <QDockWidget>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolBar>

#include <sys/stat.h>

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
    // The user chooses `name` in the folder tree (shown and listed).
    void chooseFolder(TTunelogForm& form, const QString& name)
    {
        TFolderTreeView* tree = form.FolderTree();
        const QString path = songs.filePath(name);
        tree->RevealPath(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->IndexOfPath(path).isValid(); }, 10000)) << name.toStdString();
        const QModelIndex folder = tree->IndexOfPath(path);
        tree->scrollTo(folder);
        test::clickAt(tree->viewport(), tree->visualRect(folder).center());
        ASSERT_EQ(tree->PathOf(tree->currentIndex()), path);
    }
    // The user picks one value in the title column's filter list with the mouse.
    static void filterTitle(TTunelogForm& form, const QString& value)
    {
        TSongGridHeader* header = form.Grid()->gridHeader();
        test::clickAt(header->viewport(), header->filterButtonRect(form.GridColumn(colTitle)).center());
        QPointer<TGridFilterPopup> popup = form.findChild<TGridFilterPopup*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QList<QListWidgetItem*> items = popup->list()->findItems(value, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << value.toStdString();
        test::clickAt(popup->list()->viewport(), popup->list()->visualItemRect(items[0]).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000)); // it closes itself
    }

    // How a song file refuses the text typed for it.
    enum class Refusal { ReadOnly, ChangedElsewhere };
    static constexpr struct {
        const char* name;
        Refusal refusal;
        const char* message; // part of the refusal's message
    } kRefusals[] = {{"read-only", Refusal::ReadOnly, "is read-only; it was not changed"},
                     {"changed by another program", Refusal::ChangedElsewhere, "your change is still pending"}};
    // Another program's version of a song file.
    static QByteArray theirs(const QString& title)
    {
        return "#Title=" + title.toUtf8() + "\r\n#Author=Another program\r\n---\r\nTheir text\r\n";
    }
    static void refuse(Refusal refusal, const QString& path, const QString& title)
    {
        if (refusal == Refusal::ReadOnly)
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        else
            ASSERT_TRUE(test::writeFile(path, theirs(title)));
    }
    // The grid moved away from the song at `path` whose file refused the text typed for it:
    // the refusal was shown once, and the preview keeps that text and its song, says so and still
    // takes typing; the file holds what it held.
    void expectKept(TTunelogForm& form, const QString& path, const QString& text, const QByteArray& file,
                    const char* message)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000)) << "no refusal was shown";
        QTest::qWait(200); // a preview that follows the grid does it within the next events
        EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
        for (const QString& e : std::as_const(errors))
            EXPECT_TRUE(e.contains(QLatin1String(message))) << e.toStdString();
        EXPECT_EQ(form.SongMemo->toPlainText(), text) << "the typed text is gone";
        EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(),
                  QStringLiteral("%1 (not saved: the song file refused this text; it stays here until it is saved, "
                                 "Escape drops it)")
                      .arg(path));
        EXPECT_FALSE(form.SongMemo->isReadOnly());
        EXPECT_EQ(test::readFile(path), file);
        errors.clear();
    }

    // The song file at `path` holds `text` now, and the preview shows it as that file's text.
    static void expectWritten(TTunelogForm& form, const QString& path, const QString& text)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return test::readFile(path).endsWith("---\r\n" + text.toUtf8() + "\r\n"); }, 5000))
            << test::readFile(path).constData();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.dxSongtextDockPanel->windowTitle() == path; }, 5000))
            << form.dxSongtextDockPanel->windowTitle().toStdString();
        EXPECT_EQ(form.SongMemo->toPlainText(), text);
    }
    // An empty song folder and no errors yet, for the next case of a table.
    void startOver()
    {
        QDir(songs.path()).removeRecursively();
        QDir().mkpath(songs.path());
        errors.clear();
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

    ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
    clickRow(form, QStringLiteral("Praise"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Praise text"); }, 5000));
    typeAtStart(form, QStringLiteral("New "));
    ASSERT_EQ(form.SongMemo->toPlainText(), QStringLiteral("New Praise text"));

    // A folder without songs: the grid is empty; the edit is in the song's file, and the
    // preview shows nothing and takes no typing.
    ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Empty")));
    ASSERT_EQ(form.Grid()->model()->rowCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::readFile(praise).contains("New Praise text"); }, 5000))
        << test::readFile(praise).constData();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText().isEmpty(); }, 5000))
        << "the preview still shows the hidden song";
    expectEmptyAndReadOnly(form);

    // Another folder, another song: the preview is its editor again.
    ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Hymns")));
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

    clickRow(form, QStringLiteral("Alpha"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Alpha text"); }, 5000));
    typeAtStart(form, QStringLiteral("New "));

    ASSERT_NO_FATAL_FAILURE(filterTitle(form, QStringLiteral("Beta")));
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

// The song shown leaves the grid through a click in the folder tree while its file refuses
// the text typed for it. The text stays in the preview; once the file may be written, the
// next move of the grid's focus writes it. Text whose file another program changed is
// dropped with Escape, and the file keeps the other program's version.
TEST_F(PreviewFollowsGridTest, AFolderClickAwayFromASongThatRefusesTheTypedTextKeepsTheText)
{
    for (const auto& r : kRefusals) {
        SCOPED_TRACE(r.name);
        startOver();
        const QString praise = song(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
        song(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
        TTunelogForm form;
        ASSERT_NO_FATAL_FAILURE(showActive(form, 2));
        press(form, form.btnShowText);
        press(form, form.btnShowFolders);
        press(form, form.btnEdit);
        ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
        clickRow(form, QStringLiteral("Praise"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Praise text"); }, 5000));
        typeAtStart(form, QStringLiteral("New "));
        ASSERT_NO_FATAL_FAILURE(refuse(r.refusal, praise, QStringLiteral("Praise")));
        const QByteArray file = test::readFile(praise);

        ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Hymns")));
        ASSERT_EQ(rowOfTitle(form, QStringLiteral("Praise")), -1);
        expectKept(form, praise, QStringLiteral("New Praise text"), file, r.message);
        // It is still the song's editor.
        typeAtStart(form, QStringLiteral("All "));
        EXPECT_EQ(form.SongMemo->toPlainText(), QStringLiteral("All New Praise text"));

        if (r.refusal == Refusal::ReadOnly) {
            // Mended: back to the song's folder and a click on its row write the text.
            ASSERT_EQ(::chmod(QFile::encodeName(praise).constData(), 0644), 0);
            ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
            clickRow(form, QStringLiteral("Praise"));
            expectWritten(form, praise, QStringLiteral("All New Praise text"));
        } else {
            // Dropped: the preview follows the grid, and the file keeps the other version.
            QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
            EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() != QStringLiteral("All New Praise text"); }, 5000));
            EXPECT_NE(form.dxSongtextDockPanel->windowTitle(), praise);
            EXPECT_FALSE(form.dxSongtextDockPanel->windowTitle().contains(QLatin1String("not saved")));
            ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
            clickRow(form, QStringLiteral("Praise"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Their text"); }, 5000))
                << form.SongMemo->toPlainText().toStdString();
            EXPECT_EQ(test::readFile(praise), theirs(QStringLiteral("Praise")));
        }
        EXPECT_TRUE(form.PostPendingEdit());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// The same through the title column's filter list: the song shown is filtered out while its
// file refuses the text typed for it, and the text stays in the preview, also through clicks
// on rows while the file still refuses it. Once the file may be written, a click on the song's
// row writes the text; text whose file another program changed is dropped with Escape.
TEST_F(PreviewFollowsGridTest, AColumnFilterHidingASongThatRefusesTheTypedTextKeepsTheText)
{
    for (const auto& r : kRefusals) {
        SCOPED_TRACE(r.name);
        startOver();
        const QString alpha = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
        song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
        TTunelogForm form;
        ASSERT_NO_FATAL_FAILURE(showActive(form, 2));
        press(form, form.btnShowText);
        press(form, form.btnEdit);
        clickRow(form, QStringLiteral("Alpha"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Alpha text"); }, 5000));
        typeAtStart(form, QStringLiteral("New "));
        ASSERT_NO_FATAL_FAILURE(refuse(r.refusal, alpha, QStringLiteral("Alpha")));
        const QByteArray file = test::readFile(alpha);

        ASSERT_NO_FATAL_FAILURE(filterTitle(form, QStringLiteral("Beta")));
        ASSERT_EQ(rowOfTitle(form, QStringLiteral("Alpha")), -1);
        expectKept(form, alpha, QStringLiteral("New Alpha text"), file, r.message);

        if (r.refusal == Refusal::ReadOnly) {
            // Back in the grid, clicks on the song's row and on another one are refused as well
            // and keep the text.
            ASSERT_NO_FATAL_FAILURE(filterTitle(form, QStringLiteral("(All)")));
            clickRow(form, QStringLiteral("Alpha"));
            expectKept(form, alpha, QStringLiteral("New Alpha text"), file, r.message);
            clickRow(form, QStringLiteral("Beta"));
            expectKept(form, alpha, QStringLiteral("New Alpha text"), file, r.message);
            // Mended: the next click writes it.
            ASSERT_EQ(::chmod(QFile::encodeName(alpha).constData(), 0644), 0);
            clickRow(form, QStringLiteral("Alpha"));
            expectWritten(form, alpha, QStringLiteral("New Alpha text"));
        } else {
            QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
            EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return form.SongMemo->toPlainText()
                           == (form.GetSelectedFileName().isEmpty() ? QString() : QStringLiteral("Beta text"));
                },
                5000))
                << form.SongMemo->toPlainText().toStdString();
            EXPECT_EQ(test::readFile(alpha), theirs(QStringLiteral("Alpha")));
        }
        EXPECT_TRUE(form.PostPendingEdit());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

} // namespace
