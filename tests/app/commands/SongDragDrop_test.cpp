// Dragging songs out of the grid and dropping files on the folder tree, on the main form
// with a small song library. The drag loop is replaced by one that drops on the tree the way
// the window system would (a drop on the folder's node), so the whole flow runs offscreen.
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/commands/FolderTree.h"
#include "app/commands/SongDragDrop.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/QKControls.h"
#include "platform/FileTransfer.h"
#include "platform/gui/TerminationSignals.h"
#include "support/ChildTest.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class SongDragDropTest : public test::MainFormFixture {
protected:
    // Shows the form with its folder tree and waits for the scan and the tree.
    void open(TTunelogForm& form, int count, const QStringList& folders, const QString& songDir = {})
    {
        showForm(form, count, songDir);
        form.btnShowFolders->trigger();
        for (const QString& folder : folders) {
            form.FolderTree()->RevealPath(folder);
            ASSERT_TRUE(QTest::qWaitFor([&] { return form.FolderTree()->IndexOfPath(folder).isValid(); }, 10000))
                << folder.toStdString();
        }
        // The drag loop: drops on the tree's node of `dropOn` (nothing when empty) with the
        // effect the modifiers choose, as the window system would.
        form.DragDrop()->SetDragRunner([this, &form](QWidget*, QMimeData* data, Qt::DropActions allowed, Qt::DropAction) {
            std::unique_ptr<QMimeData> owned(data);
            ++drags;
            dragged.clear();
            for (const QUrl& url : data->urls())
                dragged << url.toLocalFile();
            formats = data->formats();
            if (dropOn.isEmpty())
                return TDragOutcome{};
            TFolderTreeView* tree = form.FolderTree();
            tree->scrollTo(tree->IndexOfPath(dropOn));
            const QPoint at = tree->visualRect(tree->IndexOfPath(dropOn)).center();
            return TDragOutcome{tree->DropFiles(data, at, allowed, dropModifiers), tree};
        });
    }

    static QPoint rowPoint(TTunelogForm& form, const QString& title)
    {
        return form.Grid()->visualRect(form.Grid()->model()->index(rowOfTitle(form, title), form.GridColumn(colTitle))).center();
    }
    static void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    // Press at `from`, move by the drag distance, release.
    static void dragFrom(QWidget* viewport, const QPoint& from, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(viewport, QEvent::MouseButtonPress, from, button, button);
        mouse(viewport, QEvent::MouseMove, from + QPoint(1, 1), Qt::NoButton, button);
        mouse(viewport, QEvent::MouseMove, from + QPoint(0, QApplication::startDragDistance() + 2), Qt::NoButton, button);
        mouse(viewport, QEvent::MouseButtonRelease, from + QPoint(0, QApplication::startDragDistance() + 2), button, Qt::NoButton);
    }
    static void selectTitles(TTunelogForm& form, const QStringList& titles)
    {
        QItemSelectionModel* selection = form.Grid()->selectionModel();
        selection->clearSelection();
        for (const QString& title : titles)
            selection->select(form.Grid()->model()->index(rowOfTitle(form, title), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static QStringList paths(const SongTable& table)
    {
        QStringList out;
        for (int row = 0; row < table.recordCount(); ++row)
            out << table.record(row).text(SongField::AbsoluteFileName);
        out.sort();
        return out;
    }

    int drags = 0;
    QStringList dragged;
    QStringList formats;
    QString dropOn;
    Qt::KeyboardModifiers dropModifiers = Qt::NoModifier;
};

TEST_F(SongDragDropTest, TwoSongsMovedOntoASubfolderComeBackWithTheirNewFolderAndPaths)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSong(QStringLiteral("c.sng"), QStringLiteral("Charlie"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    TTunelogForm form;
    open(form, 4, {songs.filePath("Sub")});

    // Two rows selected; the press on one of them keeps both.
    selectTitles(form, {"Beta", "Alpha"});
    dropOn = songs.filePath("Sub");
    dragFrom(form.Grid()->viewport(), rowPoint(form, "Beta"));
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(dragged, (QStringList{a, b})); // the grid's order
    EXPECT_TRUE(formats.contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(formats.contains(QStringLiteral("x-special/gnome-copied-files")));

    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(songs.filePath("Sub/a.sng")));
    const SongTable& all = form.SongsDataModule().SongsMemTable();
    EXPECT_EQ(paths(all), (QStringList{songs.filePath("Sub/a.sng"), songs.filePath("Sub/b.sng"), songs.filePath("Sub/s.sng"),
                                       songs.filePath("c.sng")}));
    const int row = all.findFileName(songs.filePath("Sub/a.sng"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(all.record(row).text(SongField::Folder), QStringLiteral("Sub"));
    EXPECT_TRUE(form.DragDrop()->DropFileNames().isEmpty());
    EXPECT_FALSE(form.DragDrop()->Dragging());
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongDragDropTest, CopyWithCtrlGivesTwoRecordsAndARightButtonDragsLikeTheLeft)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    bool menuShown = false;
    QObject::connect(form.smGrid, &QMenu::aboutToShow, [&] { menuShown = true; });

    selectTitles(form, {"Alpha"});
    dropOn = songs.filePath("Sub");
    dropModifiers = Qt::ControlModifier;
    dragFrom(form.Grid()->viewport(), rowPoint(form, "Alpha"), Qt::RightButton);
    ASSERT_EQ(drags, 1);
    EXPECT_FALSE(menuShown); // a right button that dragged opens no menu
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(songs.filePath("Sub/a.sng")));
    EXPECT_EQ(paths(form.SongsDataModule().SongsMemTable()),
              (QStringList{songs.filePath("Sub/a.sng"), songs.filePath("Sub/s.sng"), a}));

    // A right click without a drag opens the row's menu.
    form.smGrid->hide();
    const QPoint at = rowPoint(form, "Sierra");
    mouse(form.Grid()->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    mouse(form.Grid()->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(menuShown);
    form.smGrid->hide();
    EXPECT_EQ(drags, 1);
}

TEST_F(SongDragDropTest, ADragStartingOnAHeaderOrTheEmptyAreaDoesNotDrag)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    open(form, 1, {});
    selectTitles(form, {"Alpha"});
    QWidget* viewport = form.Grid()->viewport();
    const QPoint below(rowPoint(form, "Alpha").x(), viewport->height() - 5);
    ASSERT_FALSE(form.Grid()->indexAt(below).isValid());
    dragFrom(viewport, below);
    QHeaderView* header = form.Grid()->horizontalHeader();
    const int title = form.GridColumn(colTitle);
    dragFrom(header->viewport(), QPoint(header->sectionViewportPosition(title) + 10, header->height() / 2));
    EXPECT_EQ(drags, 0);
    // A right click on a header opens the column menu.
    bool columnsShown = false;
    QObject::connect(form.smColumns, &QMenu::aboutToShow, [&] { columnsShown = true; });
    mouse(header->viewport(), QEvent::MouseButtonPress, QPoint(header->sectionViewportPosition(title) + 10, 5),
          Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(columnsShown);
    form.smColumns->hide();
}

TEST_F(SongDragDropTest, WithTheScheduleShownAMoveRemovesTheScheduleRowAndTheAllSongsTableGainsTheNewPath)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QDir().mkpath(GetProductDataFolder());
    ASSERT_TRUE(test::writeFile(GetProductDataFolder() + QStringLiteral("Autosave.col"),
                                "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n    item\r\n"
                                "      FileName = 'a.sng'\r\n      Props = []\r\n    end>\r\nend\r\n"));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    form.btnLoadSchedule->trigger();
    ASSERT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
    ASSERT_EQ(form.Grid()->model()->rowCount(), 1);

    selectTitles(form, {"Alpha"});
    dropOn = songs.filePath("Sub");
    dragFrom(form.Grid()->viewport(), rowPoint(form, "Alpha"));
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 0);
    EXPECT_EQ(paths(form.SongsDataModule().SongsMemTable()),
              (QStringList{songs.filePath("Sub/a.sng"), songs.filePath("Sub/s.sng"), a}));
}

TEST_F(SongDragDropTest, FilesDroppedFromOutsideAppearAtOnceAndNeverTwice)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    const QString x = writeSong(QStringLiteral("x.sng"), QStringLiteral("Xray"), outside.path());
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});

    // A file manager drops x.sng on Sub (a drop event on the tree with a copy).
    TFolderTreeView* tree = form.FolderTree();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(x)});
    EXPECT_EQ(tree->DropFiles(&data, tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center(),
                              Qt::CopyAction | Qt::MoveAction, Qt::ControlModifier),
              Qt::CopyAction);
    const SongTable& all = form.SongsDataModule().SongsMemTable();
    EXPECT_EQ(all.recordCount(), 3);
    EXPECT_GE(all.findFileName(songs.filePath("Sub/x.sng")), 0);

    // A later drag out of the grid that lands elsewhere adds nothing.
    selectTitles(form, {"Alpha"});
    dropOn.clear();
    dragFrom(form.Grid()->viewport(), rowPoint(form, "Alpha"));
    ASSERT_EQ(drags, 1);
    EXPECT_EQ(paths(all), (QStringList{songs.filePath("Sub/s.sng"), songs.filePath("Sub/x.sng"), songs.filePath("a.sng")}));
}

// A pending edit that cannot be written stops the drop, and the user hears of it only after
// the drop has answered its source: no dialog inside the drop event.
TEST_F(SongDragDropTest, ARefusedPendingEditIsToldAfterTheDropNotInsideIt)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    const QString x = writeSong(QStringLiteral("x.sng"), QStringLiteral("Xray"), outside.path());
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});

    // A cell edited and still pending; then another program changes that song.
    form.btnEdit->trigger();
    QAbstractItemModel* m = form.Grid()->model();
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    form.Grid()->setCurrentIndex(m->index(rowOfTitle(form, QStringLiteral("Alpha")), author));
    ASSERT_TRUE(m->setData(m->index(rowOfTitle(form, QStringLiteral("Alpha")), author), QStringLiteral("Ann")));
    ASSERT_TRUE(test::writeFile(a, "#Title=Alpha\r\n#Author=Someone else entirely\r\n---\r\nLine one\r\n"));

    TFolderTreeView* tree = form.FolderTree();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(x)});
    EXPECT_EQ(tree->DropFiles(&data, tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center(),
                              Qt::CopyAction | Qt::MoveAction, Qt::ControlModifier),
              Qt::IgnoreAction);
    EXPECT_TRUE(errors.isEmpty()) << "told inside the drop: " << errors.join(u'\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(a)) << errors.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(songs.filePath("Sub/x.sng")));
}

TEST_F(SongDragDropTest, ASongWhoseNameIsNotUtf8IsNotDraggedButTheUserIsTold)
{
    // "Café.sng" named in Windows-1252.
    const QByteArray raw = QFile::encodeName(songs.path()) + "/Caf\xE9.sng";
    ASSERT_TRUE(test::writeFileAtNativePath(raw, "#Title=Caf\xE9\r\n---\r\nLine one\r\n"));
    writeSong(QStringLiteral("Sub/b.sng"), QStringLiteral("Beta"));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    selectTitles(form, {QStringLiteral("Café")});
    dropOn = songs.filePath("Sub");
    dragFrom(form.Grid()->viewport(), rowPoint(form, QStringLiteral("Café")));
    EXPECT_EQ(drags, 0);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("rename the file in the file manager"))) << errors.first().toStdString();
    struct stat st;
    EXPECT_EQ(::stat(raw.constData(), &st), 0);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 2);
}

TEST_F(SongDragDropTest, AMoveOntoAFolderHoldingThatNameRefusesThatFileAndKeepsItsRecord)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    const QString taken = writeSong(QStringLiteral("Sub/b.sng"), QStringLiteral("Other Beta"));
    TTunelogForm form;
    open(form, 3, {songs.filePath("Sub")});
    selectTitles(form, {"Alpha", "Beta"});
    dropOn = songs.filePath("Sub");
    dragFrom(form.Grid()->viewport(), rowPoint(form, "Alpha"));
    ASSERT_EQ(drags, 1);

    EXPECT_TRUE(QFileInfo::exists(songs.filePath("Sub/a.sng")));
    EXPECT_EQ(test::readFile(b), QByteArray("#Title=Beta\r\n---\r\nLine one\r\n"));
    EXPECT_EQ(test::readFile(taken), QByteArray("#Title=Other Beta\r\n---\r\nLine one\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("b.sng"))) << errors.first().toStdString();
    EXPECT_FALSE(errors.first().contains(QStringLiteral("a.sng")));
    EXPECT_EQ(paths(form.SongsDataModule().SongsMemTable()), (QStringList{songs.filePath("Sub/a.sng"), taken, b}));
    (void)a;
}

// Files dragged in from a file manager, as the window system delivers the drag to the
// window: the tree takes them only over a folder, with the effect of the keys held (Ctrl
// copies, Shift moves, no key moves on one file system and copies from another); a drop onto
// the folder the file is already in does nothing.
TEST_F(SongDragDropTest, TheTreeTakesFilesOnlyOverAFolderWithTheEffectOfTheKeysHeld)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    const QString x = writeSong(QStringLiteral("x.sng"), QStringLiteral("Xray"), outside.path());
    const QString y = writeSong(QStringLiteral("y.sng"), QStringLiteral("Yankee"), outside.path());
    ASSERT_TRUE(platform::onSameFileSystem(x, songs.path()));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    TFolderTreeView* tree = form.FolderTree();
    QWidget* viewport = tree->viewport();
    const QPoint top = tree->visualRect(tree->IndexOfPath(songs.path())).center();
    const QPoint sub = tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center();
    const QPoint empty(sub.x(), viewport->height() - 4);
    ASSERT_FALSE(tree->indexAt(empty).isValid());
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    const SongTable& all = form.SongsDataModule().SongsMemTable();

    QMimeData text;
    text.setText(x);
    QMimeData outsideFiles;
    outsideFiles.setUrls({QUrl::fromLocalFile(x), QUrl::fromLocalFile(y)});
    {
        test::WindowDrag drag(&form, &text, both);
        EXPECT_EQ(drag.moveTo(viewport, sub), Qt::IgnoreAction) << "no files";
    }
    {
        test::WindowDrag drag(&form, &outsideFiles, both);
        EXPECT_EQ(drag.moveTo(viewport, empty), Qt::IgnoreAction);
        EXPECT_EQ(drag.moveTo(viewport, sub), Qt::MoveAction);
        EXPECT_EQ(drag.moveTo(viewport, sub, Qt::ControlModifier), Qt::CopyAction);
        EXPECT_EQ(drag.moveTo(viewport, top, Qt::ShiftModifier), Qt::MoveAction);
        EXPECT_EQ(drag.moveTo(viewport, empty, Qt::ControlModifier), Qt::IgnoreAction);
        EXPECT_EQ(drag.moveTo(form.Grid()->viewport(), {}), Qt::IgnoreAction) << "the grid takes no drop";
        EXPECT_EQ(drag.moveTo(viewport, sub, Qt::ControlModifier), Qt::CopyAction);
    }
    {
        // Only a copy offered: Shift cannot make it a move.
        test::WindowDrag drag(&form, &outsideFiles, Qt::CopyAction);
        EXPECT_EQ(drag.moveTo(viewport, sub, Qt::ShiftModifier), Qt::CopyAction);
    }
    // From another file system a plain drag copies.
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    if (otherFileSystem.isValid() && !platform::onSameFileSystem(otherFileSystem.path(), songs.path())) {
        const QString z = writeSong(QStringLiteral("z.sng"), QStringLiteral("Zulu"), otherFileSystem.path());
        QMimeData far;
        far.setUrls({QUrl::fromLocalFile(z)});
        test::WindowDrag drag(&form, &far, both);
        EXPECT_EQ(drag.moveTo(viewport, sub), Qt::CopyAction);
        EXPECT_EQ(drag.moveTo(viewport, sub, Qt::ShiftModifier), Qt::MoveAction);
    }

    // Released over the empty area: nothing moves.
    {
        test::WindowDrag drag(&form, &outsideFiles, both);
        drag.moveTo(viewport, sub);
        EXPECT_EQ(drag.dropAt(viewport, empty), Qt::IgnoreAction);
    }
    EXPECT_TRUE(QFileInfo::exists(x));
    EXPECT_EQ(all.recordCount(), 2);

    // Released over Sub with Ctrl held: both files are copied, and their records come.
    {
        test::WindowDrag drag(&form, &outsideFiles, both);
        drag.moveTo(viewport, top);
        EXPECT_EQ(drag.dropAt(viewport, sub, Qt::ControlModifier), Qt::CopyAction);
    }
    EXPECT_TRUE(QFileInfo::exists(x));
    EXPECT_EQ(paths(all), (QStringList{songs.filePath("Sub/s.sng"), songs.filePath("Sub/x.sng"), songs.filePath("Sub/y.sng"), a}));

    // A song dropped onto its own folder: nothing happens to the file or the records, and the
    // drag's source hears that nothing was done.
    QMimeData own;
    own.setUrls({QUrl::fromLocalFile(a)});
    const QByteArray before = test::readFile(a);
    for (const Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        test::WindowDrag drag(&form, &own, both);
        EXPECT_EQ(drag.dropAt(viewport, top, keys), Qt::IgnoreAction);
    }
    QTest::qWait(50); // a message would come once the drop has ended
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(test::readFile(a), before);
    EXPECT_EQ(QDir(songs.path()).entryList(QDir::Files), QStringList{"a.sng"});
    EXPECT_EQ(paths(all), (QStringList{songs.filePath("Sub/s.sng"), songs.filePath("Sub/x.sng"), songs.filePath("Sub/y.sng"), a}));

    // Released over Sub with no key: a move; the grid's record follows the file.
    {
        test::WindowDrag drag(&form, &own, both);
        EXPECT_EQ(drag.dropAt(viewport, sub), Qt::MoveAction);
    }
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(paths(all), (QStringList{songs.filePath("Sub/a.sng"), songs.filePath("Sub/s.sng"), songs.filePath("Sub/x.sng"),
                                       songs.filePath("Sub/y.sng")}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongDragDropTest, DropEffectFollowsTheModifiersAsFileManagersDo)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool sameFileSystem;
        Qt::DropActions possible;
        Qt::DropAction expected;
    };
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    for (const Case c : {Case{Qt::NoModifier, true, both, Qt::MoveAction}, Case{Qt::NoModifier, false, both, Qt::CopyAction},
                         Case{Qt::ControlModifier, true, both, Qt::CopyAction},
                         Case{Qt::ShiftModifier, false, both, Qt::MoveAction},
                         Case{Qt::ControlModifier, true, Qt::MoveAction, Qt::MoveAction},
                         Case{Qt::NoModifier, true, Qt::LinkAction, Qt::IgnoreAction}})
        EXPECT_EQ(ChooseDropAction(c.modifiers, c.sameFileSystem, c.possible), c.expected);
}

// A folder or a named pipe dropped on the tree, as the window system delivers the drop: the
// drop answers at once (opening a pipe would wait for a writer for good), and the one message
// afterwards says what is wrong with it; nothing lands in the folder. A pipe on another file
// system is copied by default and moved with Shift: refused all the same.
TEST_F(SongDragDropTest, AFolderOrAPipeDroppedOnTheTreeIsRefusedAtOnceForWhatItIs)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    ASSERT_TRUE(test::makeNotASongFile(outside.filePath("pipe.sng"), "fifo"));
    ASSERT_TRUE(QDir().mkpath(outside.filePath("Songs 2019/Old")));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    TFolderTreeView* tree = form.FolderTree();
    const QPoint sub = tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center();

    struct Case {
        const char* what;
        QString source;
        Qt::KeyboardModifiers keys;
        QString says;
    };
    std::vector<Case> cases{
        {"a pipe copied with Ctrl", outside.filePath("pipe.sng"), Qt::ControlModifier, QStringLiteral("is not a plain file")},
        {"a folder copied with Ctrl", outside.filePath("Songs 2019"), Qt::ControlModifier, QStringLiteral("is a folder")},
        {"a folder moved", outside.filePath("Songs 2019"), Qt::NoModifier, QStringLiteral("is a folder")},
    };
    if (otherFileSystem.isValid() && !platform::onSameFileSystem(otherFileSystem.path(), songs.path())) {
        ASSERT_TRUE(test::makeNotASongFile(otherFileSystem.filePath("far.sng"), "fifo"));
        cases.push_back({"a pipe from another file system (a copy)", otherFileSystem.filePath("far.sng"), Qt::NoModifier,
                         QStringLiteral("is not a plain file")});
        cases.push_back({"a pipe moved across file systems", otherFileSystem.filePath("far.sng"), Qt::ShiftModifier,
                         QStringLiteral("is not a plain file")});
    }
    const SongTable& all = form.SongsDataModule().SongsMemTable();
    for (const Case& c : cases) {
        errors.clear();
        // A blocking open of the pipe is set free once the bound below has passed, failing it.
        const auto rescue = std::make_unique<test::FifoRescue>(c.source);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(c.source)});
        QElapsedTimer took;
        took.start();
        {
            test::WindowDrag drag(&form, &data, Qt::CopyAction | Qt::MoveAction);
            EXPECT_EQ(drag.dropAt(tree->viewport(), sub, c.keys), Qt::IgnoreAction) << c.what;
        }
        EXPECT_LT(took.elapsed(), 1000) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000)) << c.what;
        QTest::qWait(20);
        ASSERT_EQ(errors.size(), 1) << c.what;
        const QString name = QFileInfo(c.source).fileName();
        EXPECT_TRUE(errors.first().contains(name + QStringLiteral(": ")) && errors.first().contains(c.says))
            << c.what << ": " << errors.first().toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.source)) << c.what;
        EXPECT_FALSE(QFileInfo::exists(songs.filePath("Sub/") + name) || QFileInfo(songs.filePath("Sub/") + name).isSymLink())
            << c.what;
        EXPECT_EQ(all.recordCount(), 2) << c.what;
    }
    EXPECT_TRUE(test::isNotASongFile(outside.filePath("pipe.sng"), "fifo"));
    EXPECT_TRUE(QFileInfo(outside.filePath("Songs 2019/Old")).isDir());
}

// The longest time the window's thread went without turning its event loop while `run` ran.
template <typename Run>
qint64 longestEventLoopGap(Run run)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();
    run();
    longest = std::max(longest, sinceTick.elapsed());
    return longest;
}

// A large file from another file system (a copy there by default) dropped on the tree: it is
// copied whole, and the window keeps turning its event loop all the while.
TEST_F(SongDragDropTest, ALargeFileIsCopiedWhileTheWindowAnswers)
{
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/tunelog-XXXXXX"));
    if (!otherFileSystem.isValid() || platform::onSameFileSystem(otherFileSystem.path(), songs.path()))
        GTEST_SKIP() << "no second file system (/dev/shm on another device) to copy from";
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    const qint64 size = qint64(256) << 20;
    const QString big = otherFileSystem.filePath("Concert.mp4");
    ASSERT_TRUE(test::writeSparseFile(big, "ftypisom", size)); // a hole: no memory taken
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    TFolderTreeView* tree = form.FolderTree();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(big)});

    const qint64 gap = longestEventLoopGap([&] {
        test::WindowDrag drag(&form, &data, Qt::CopyAction | Qt::MoveAction);
        EXPECT_EQ(drag.dropAt(tree->viewport(), tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center()),
                  Qt::CopyAction);
    });
    std::cout << "longest event-loop gap while 256 MiB were copied: " << gap << " ms\n";
    EXPECT_LT(gap, 200) << "the window's thread waited that long (ms)";
    EXPECT_EQ(QFileInfo(songs.filePath("Sub/Concert.mp4")).size(), size);
    EXPECT_EQ(QFileInfo(big).size(), size);
    QTest::qWait(50);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// Three files copied, the second a large one that takes a while (each piece copied is slowed
// down): the progress dialog shows how far it got, and Cancel, clicked as the user would,
// stops it. The file copied first stays with its record; nothing of the large one is left in
// the folder; the last one is not touched; nobody is told of an error.
TEST_F(SongDragDropTest, CancelStopsALargeCopyAndLeavesNothingOfItInTheFolder)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    const QString first = writeSong(QStringLiteral("first.sng"), QStringLiteral("First"), outside.path());
    const QString big = outside.filePath("Concert.mp4");
    ASSERT_TRUE(test::writeSparseFile(big, "ftypisom", qint64(64) << 20));
    const QString last = writeSong(QStringLiteral("last.sng"), QStringLiteral("Last"), outside.path());
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    form.DragDrop()->SetTransferObserver([](qint64) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    TFolderTreeView* tree = form.FolderTree();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(big), QUrl::fromLocalFile(last)});

    // Cancel is clicked once the bar has moved.
    QString message;
    int progressAtCancel = -1;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TLVProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog || progressAtCancel >= 0 || dialog->Progress() <= 0 || !dialog->CancelBtn->isVisible())
            return;
        message = dialog->MessageLabel->text();
        progressAtCancel = dialog->Progress();
        test::clickAt(dialog->CancelBtn);
    });
    user.start(20);
    Qt::DropAction done = Qt::IgnoreAction;
    const qint64 gap = longestEventLoopGap([&] {
        test::WindowDrag drag(&form, &data, Qt::CopyAction | Qt::MoveAction);
        done = drag.dropAt(tree->viewport(), tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center(),
                           Qt::ControlModifier);
    });
    user.stop();
    EXPECT_EQ(done, Qt::CopyAction);
    ASSERT_GT(progressAtCancel, 0) << "no progress dialog with a moving bar came";
    EXPECT_LT(progressAtCancel, 1000);
    EXPECT_EQ(message, QStringLiteral("Copying files to \"Sub\" …"));
    EXPECT_LT(gap, 200) << "the window's thread waited that long (ms)";
    EXPECT_EQ(QDir(songs.filePath("Sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              (QStringList{"first.sng", "s.sng"}));
    EXPECT_EQ(QFileInfo(big).size(), qint64(64) << 20);
    EXPECT_TRUE(QFileInfo::exists(last));
    EXPECT_EQ(paths(form.SongsDataModule().SongsMemTable()),
              (QStringList{songs.filePath("Sub/first.sng"), songs.filePath("Sub/s.sng"), songs.filePath("a.sng")}));
    QTest::qWait(50);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

class DISABLED_SongDragDropChild : public SongDragDropTest {};

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The body of the child process below: the window in the program's own event loop, a large
// file dropped on the tree with Ctrl, its copy slowed down; a termination signal comes once
// the copy is under way.
TEST_F(DISABLED_SongDragDropChild, TerminationDuringALargeCopy)
{
    platform::InstallTerminationSignalHandlers();
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    QTemporaryDir outside;
    const QString big = outside.filePath("Concert.mp4");
    ASSERT_TRUE(test::writeSparseFile(big, "ftypisom", qint64(128) << 20));
    TTunelogForm form;
    open(form, 2, {songs.filePath("Sub")});
    std::atomic<qint64> raisedAt{0};
    form.DragDrop()->SetTransferObserver([&raisedAt](qint64 copied) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        qint64 none = 0;
        if (copied >= (qint64(4) << 20) && raisedAt.compare_exchange_strong(none, steadyMs()))
            ::kill(::getpid(), SIGTERM);
    });
    TFolderTreeView* tree = form.FolderTree();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(big)});
    QTimer::singleShot(0, &form, [&] {
        test::WindowDrag drag(&form, &data, Qt::CopyAction | Qt::MoveAction);
        drag.dropAt(tree->viewport(), tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center(),
                    Qt::ControlModifier);
    });
    // A lost request leaves the program running: the child ends itself then, failing.
    bool lost = false;
    QTimer::singleShot(30000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = QApplication::exec();
    const qint64 took = steadyMs() - raisedAt.load();
    ASSERT_NE(raisedAt.load(), 0) << "the copy never got under way";
    EXPECT_FALSE(lost) << "the termination request was lost";
    EXPECT_EQ(result, 0);
    std::cout << "the program ended " << took << " ms after the request\n";
    EXPECT_LT(took, 2000) << "the program ended that long (ms) after the request";
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QDir(songs.filePath("Sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{"s.sng"});
}

// A termination request (logout, shutdown) while a large file is being copied into the tree's
// folder ends the program within two seconds and leaves no part of the file there.
TEST(SongDragDropTermination, ARequestDuringALargeCopyEndsTheProgramWithinTwoSeconds)
{
    test::runChildTest(QStringLiteral("DISABLED_SongDragDropChild.TerminationDuringALargeCopy"), 120000);
}

} // namespace
