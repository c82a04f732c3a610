// The main window: language, columns and their settings, the first scan, F5, Enter/Escape
// and the picker use. Offscreen, with the program settings object made per test.
#include "app/grid/GridGrouping.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/LVCommon.h"
#include "foundation/gui/QKControls.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class TunelogFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete IniPXT;
        IniPXT = new TIniPXT;
        IniData().Language = QStringLiteral("Deutsch");
        ASSERT_TRUE(songs.isValid());
        previousPresenter = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
    }
    void TearDown() override
    {
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }

    void writeSong(const QString& name, const QString& title, const QString& churchSongId = {})
    {
        QByteArray text = "#Title=" + title.toUtf8() + "\r\n";
        if (!churchSongId.isEmpty())
            text += "#ChurchSongID=" + churchSongId.toUtf8() + "\r\n";
        text += "---\r\nLine one\r\n";
        ASSERT_TRUE(test::writeFile(songs.filePath(name), text));
    }

    static bool waitForCount(TTunelogForm& form, const QString& text)
    {
        return QTest::qWaitFor([&] { return form.StatusText() == text; }, 20000);
    }

    QTemporaryDir songs;
    QStringList errors;
    ErrorPresenter previousPresenter;
};

QStringList captionsOfButtons(const TTunelogForm& form)
{
    QStringList out;
    for (const QAction* a : form.ColumnButtons())
        out << a->text();
    return out;
}

TEST_F(TunelogFormTest, LanguageIsGermanOnlyForExactlyDeutsch)
{
    struct Case {
        const char* language;
        bool german;
    };
    for (const Case c : {Case{"Deutsch", true}, Case{"deutsch", false}, Case{"English", false}, Case{"", false}}) {
        SCOPED_TRACE(c.language);
        IniData().Language = QString::fromLatin1(c.language);
        TTunelogForm form;
        EXPECT_EQ(form.windowTitle(), c.german ? QStringLiteral("Songübersicht V6.00") : QStringLiteral("Tunelog V6.00"));
        EXPECT_EQ(form.GridProxy()->headerData(form.GridColumn(colTitle), Qt::Horizontal).toString(),
                  c.german ? QStringLiteral("Titel") : QStringLiteral("Title"));
        EXPECT_EQ(form.GridProxy()->headerData(form.GridColumn(1), Qt::Horizontal).toString(),
                  c.german ? QStringLiteral("Titel #2") : QStringLiteral("Title #1"));
        EXPECT_EQ(form.btnPrint->text(), c.german ? QStringLiteral("Drucken") : QStringLiteral("Print"));
        EXPECT_EQ(form.StandardBar()->windowTitle(), c.german ? QStringLiteral("Standard") : QStringLiteral("Default"));
        EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), c.german ? QStringLiteral("Vorschau") : QStringLiteral("Preview"));
        EXPECT_EQ(form.dxFolderDockPanel->windowTitle(), c.german ? QStringLiteral("Ordnerstruktur") : QStringLiteral("Folders"));
        EXPECT_EQ(form.BtnAddToAblaufPlan->toolTip(),
                  c.german ? QStringLiteral("Zum Ablaufplan hinzufügen") : QStringLiteral("Add to Collection"));
        // Entries without an English text keep the German one.
        EXPECT_EQ(form.btnLoadSchedule->toolTip(), QStringLiteral("Ablaufplan laden"));
        EXPECT_EQ(form.GridProxy()->headerData(form.GridColumn(21), Qt::Horizontal).toString(), QStringLiteral("AddCopyrightInfo"));
        EXPECT_EQ(form.btnSongSelect->toolTip(),
                  QStringLiteral("SongSelect Liednummer nachschlagen (Mehrfachauswahl möglich)"));
    }
}

// A second start of the program brings the window forward. What the window stores as its
// normal bounds stays what it had in the normal state, and a window minimised from maximised
// comes back maximised: also when the window system reported the minimising without the
// maximised state (then the window's own geometry at that moment is the screen's).
TEST_F(TunelogFormTest, ASecondStartBringsTheWindowForwardAndKeepsItsStoredBounds)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    // This process is the running instance, wired as the program wires it.
    ASSERT_TRUE(EnsureSingleInstance());
    const QRect normal(60, 50, 640, 420);
    struct Case {
        const char* name;
        bool maximised;
        bool reportedWithoutMaximised;
    };
    for (const Case c : {Case{"maximised, then minimised", true, false},
                         Case{"maximised, then reported minimised alone", true, true},
                         Case{"normal, then minimised", false, false}}) {
        SCOPED_TRACE(c.name);
        delete IniPXT;
        IniPXT = new TIniPXT;
        {
            TTunelogForm form;
            form.SetSongDir(songs.path() + QLatin1Char('/'));
            form.setGeometry(normal);
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            ASSERT_TRUE(waitForCount(form, QStringLiteral("1 Songs")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() == normal; }, 10000));
            if (c.maximised) {
                form.showMaximized();
                ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() != normal; }, 10000));
            }
            if (c.reportedWithoutMaximised)
                form.setWindowState(Qt::WindowMinimized);
            else
                form.showMinimized();
            ASSERT_TRUE(form.isMinimized());

            QProcess second;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            second.setProcessEnvironment(env);
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(program, {});
            ASSERT_TRUE(second.waitForStarted());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isMinimized() && second.state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(second.exitCode(), 0);
            EXPECT_EQ(form.isMaximized(), c.maximised);
            QTest::qWait(200); // whatever the window system answers
            if (!c.maximised) {
                EXPECT_EQ(form.geometry(), normal);
            }
        } // the window stores its position as it closes
        const qint32 index = IniPXT->FormStorage()->IndexOfLast(QStringLiteral("TTunelogForm"));
        ASSERT_GE(index, 0);
        const TFormPositionItem* entry = IniPXT->FormStorage()->GetItem(index);
        EXPECT_EQ(QRect(entry->Left(), entry->Top(), entry->Width(), entry->Height()), normal);
        EXPECT_EQ(entry->WindowState(), c.maximised ? wsMaximized : wsNormal);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(TunelogFormTest, ToolbarMenusAndDocks)
{
    TTunelogForm form;
    QStringList items;
    for (QAction* a : form.StandardBar()->actions())
        items << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    EXPECT_EQ(items, (QStringList{"btnPrint", "btnExportToExcel", "|", "btnVisibleColumns", "btnShowFolders", "btnShowText",
                                  "btnEdit", "|", "BtnAddToAblaufPlan", "btnLoadSchedule", "btnSongSelect"}));
    EXPECT_EQ(form.btnVisibleColumns->menu(), form.smColumns);
    EXPECT_EQ(form.btnSongSelect->menu(), form.smSongSelect);
    EXPECT_EQ(form.smGrid->actions(), (QList<QAction*>{form.btnOpenPath}));
    EXPECT_EQ(form.smSongSelect->actions(),
              (QList<QAction*>{form.btnSongSelectLogin, form.btnSongSelectLogout, form.btnCCLIDisclaimer}));
    EXPECT_EQ(form.smColumns->actions().last(), form.btnPrintVisibleColumns);
    // Without the program's SongSelect client its commands are there but disabled.
    for (QAction* a : {form.btnSongSelect, form.btnSongSelectLogin, form.btnSongSelectLogout, form.btnCCLIDisclaimer})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {form.BtnAddToAblaufPlan, form.btnLoadSchedule, form.btnOpenPath, form.btnPrint,
                       form.btnExportToExcel, form.btnPrintVisibleColumns})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // No minimize button; docks hidden at start.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.dxSongtextDockPanel->isHidden());
    EXPECT_TRUE(form.dxFolderDockPanel->isHidden());
}

TEST_F(TunelogFormTest, HiddenColumnsMatchCaptionsWithoutCase)
{
    IniPXT->SetHiddenColumns({QStringLiteral("titel #2"), QStringLiteral("COPYRIGHT")});
    TTunelogForm form;
    EXPECT_FALSE(form.ColumnVisible(1));  // Titel #2
    EXPECT_TRUE(form.ColumnVisible(2));   // Titel #3 is not in the list any more
    EXPECT_FALSE(form.ColumnVisible(10)); // Copyright
    EXPECT_FALSE(form.ColumnVisible(23)); // the copyright check has the same caption
    EXPECT_TRUE(form.ColumnVisible(colAblaufplanIndex));
    EXPECT_FALSE(form.ColumnVisible(colSongQAPublisher));
    EXPECT_FALSE(form.ColumnVisible(colTransposedKey));

    // One button per column (none for the publisher check and the transposed key), each
    // down exactly when its column is visible; the two "Copyright" columns have a button each.
    ASSERT_EQ(form.ColumnButtons().size(), 27);
    EXPECT_EQ(captionsOfButtons(form).count(QStringLiteral("Copyright")), 2);
    for (const QAction* b : form.ColumnButtons())
        EXPECT_EQ(b->isChecked(), form.ColumnVisible(b->data().toInt())) << b->text().toStdString();
}

TEST_F(TunelogFormTest, EnglishCaptionsMatchNoneOfTheDefaultHiddenColumns)
{
    IniData().Language = QStringLiteral("English");
    TTunelogForm form;
    for (int column : {1, 2, 3})
        EXPECT_TRUE(form.ColumnVisible(column)) << column;
    // "Text" names the author column and the text check: two buttons.
    EXPECT_EQ(captionsOfButtons(form).count(QStringLiteral("Text")), 2);
}

TEST_F(TunelogFormTest, ColumnButtonShowsAndHidesEveryColumnOfItsCaption)
{
    IniPXT->SetHiddenColumns({});
    TTunelogForm form;
    QAction* copyright = nullptr;
    for (QAction* b : form.ColumnButtons())
        if (b->data().toInt() == 23)
            copyright = b;
    ASSERT_NE(copyright, nullptr);
    copyright->trigger(); // up
    EXPECT_FALSE(form.ColumnVisible(10));
    EXPECT_FALSE(form.ColumnVisible(23));
    EXPECT_EQ(IniPXT->HiddenColumns(), QStringList{"Copyright"});
    copyright->trigger(); // down
    EXPECT_TRUE(form.ColumnVisible(10));
    EXPECT_TRUE(form.ColumnVisible(23));
    EXPECT_TRUE(IniPXT->HiddenColumns().isEmpty());
}

TEST_F(TunelogFormTest, SavedColumnOrderNamedFirstRestInDesignOrderAndAllStoredAtClose)
{
    // "songbook" names the column of the field SongBook (names match without case); an
    // unknown name takes no position.
    IniPXT->SetColumnOrder({QStringLiteral("songbook"), QStringLiteral("Key"), QStringLiteral("NoSuchField"),
                            QStringLiteral("Title")});
    {
        TTunelogForm form;
        const QList<int> shown = form.DisplayedColumns();
        ASSERT_EQ(shown.size(), SongGridColumnCount);
        QList<int> expected{13, colKey, colTitle};
        for (int c = 0; c < SongGridColumnCount; ++c)
            if (!expected.contains(c))
                expected << c;
        EXPECT_EQ(shown, expected);
        // The user moves a column; closing stores the order of all 29, hidden ones included.
        QHeaderView* header = form.Grid()->horizontalHeader();
        header->moveSection(header->visualIndex(form.GridColumn(colFileName)), 0);
    }
    const QStringList stored = IniPXT->ColumnOrder();
    ASSERT_EQ(stored.size(), SongGridColumnCount);
    EXPECT_EQ(stored.mid(0, 4), (QStringList{"FileName", "Songbook", "Key", "Title"}));
    EXPECT_TRUE(stored.contains(QStringLiteral("TransposedKey")));
    EXPECT_TRUE(stored.contains(QStringLiteral("SongQAPublisher")));
    // Reading it back gives the same order.
    TTunelogForm again;
    QStringList fields;
    for (int c : again.DisplayedColumns())
        fields << QLatin1String(songGridColumns()[c].field);
    EXPECT_EQ(fields, stored);
}

TEST_F(TunelogFormTest, FirstShowScansAfterTheWindowIsShownThenAttachesTheWriteBack)
{
    for (int i = 0; i < 1234; ++i)
        writeSong(QStringLiteral("song%1.sng").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Song %1").arg(i));
    int hookCalls = 0;
    TTunelogForm form;
    form.SetWriteBackHandler([&](SongTable&) { ++hookCalls; });
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.show();
    // Nothing is scanned while showing: the scan waits for the event loop.
    EXPECT_EQ(form.StatusText(), QString());
    EXPECT_FALSE(form.WriteBackAttached());
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 0);

    ASSERT_TRUE(waitForCount(form, QStringLiteral("1234 Songs")));
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_EQ(hookCalls, 0); // the scan's own records never reach the write-back
    // The first row has the focus: the first title in the grid's (natural, caseless) order.
    const QModelIndex current = form.Grid()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.row(), 0);
    EXPECT_EQ(form.GetSelectedFileName(), songs.filePath(QStringLiteral("song0000.sng")));

    // F5 scans again (a new file shows up), the key reaching the grid as well.
    writeSong(QStringLiteral("zzz.sng"), QStringLiteral("Zzz"));
    QTest::keyClick(form.Grid(), Qt::Key_F5);
    ASSERT_TRUE(waitForCount(form, QStringLiteral("1235 Songs")));
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_EQ(hookCalls, 0);
}

TEST_F(TunelogFormTest, F5WritesBackAPendingEditBeforeTheRescan)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    QStringList posted;
    bool refuse = false;
    TTunelogForm form;
    form.SetWriteBackHandler([&](SongTable& table) {
        if (refuse)
            throw Exception(QStringLiteral("cannot save"));
        posted << table.editBuffer().text(SongField::Title);
    });
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));

    SongTable& table = form.SongsDataModule().SongsMemTable();
    table.edit(table.locateTitle(u"Beta"));
    table.setValue(SongField::Title, QStringLiteral("Beta changed"));
    QTest::keyClick(form.Grid(), Qt::Key_F5);
    EXPECT_EQ(posted, QStringList{"Beta changed"});
    EXPECT_EQ(table.state(), SongTableState::Browse);

    // A refused write-back keeps the edit and the tables: no rescan.
    table.edit(table.locateTitle(u"Alpha"));
    table.setValue(SongField::Title, QStringLiteral("Alpha changed"));
    refuse = true;
    writeSong(QStringLiteral("c.sng"), QStringLiteral("Gamma"));
    QTest::keyClick(form.Grid(), Qt::Key_F5);
    EXPECT_EQ(table.state(), SongTableState::Edit);
    EXPECT_EQ(table.editBuffer().text(SongField::Title), QStringLiteral("Alpha changed"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("2 Songs"));
    EXPECT_EQ(errors, QStringList{"cannot save"});
    table.cancel();
}

// F5 with the focus in a control that passes the key on: one scan, although the scan's
// progress dialog takes the focus away while the key is still on its way up to the window.
TEST_F(TunelogFormTest, F5ScansOnceWhereverTheFocusIs)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("1 Songs")));
    form.btnShowFolders->trigger();
    form.btnShowText->trigger();

    // Counts the scans by their progress dialogs.
    struct ScanCounter : QObject {
        int scans = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && watched->inherits("tunelog::TLVProgressDialog"))
                ++scans;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    for (QWidget* focus : QList<QWidget*>{form.Grid(), form.FoldersTView, form.SongMemo}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        counter.scans = 0;
        QTest::keyClick(form.windowHandle(), Qt::Key_F5);
        QTest::qWait(100);
        EXPECT_EQ(counter.scans, 1);
    }
    qApp->removeEventFilter(&counter);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(TunelogFormTest, MissingSongFolderShowsNoSongs)
{
    TTunelogForm form;
    form.SetWriteBackHandler([](SongTable&) {});
    form.SetSongDir(songs.filePath(QStringLiteral("missing/")));
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("0 Songs")));
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_FALSE(form.Grid()->currentIndex().isValid());
}

TEST_F(TunelogFormTest, EnterSetsFileNameAndEscapeCancelsButTheMainWindowStays)
{
    writeSong(QStringLiteral("one.sng"), QStringLiteral("One"));
    TTunelogForm form;
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("1 Songs")));
    QTest::keyClick(form.Grid(), Qt::Key_Return);
    EXPECT_EQ(form.FileName(), songs.filePath(QStringLiteral("one.sng")));
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(form.Grid(), Qt::Key_Escape);
    EXPECT_EQ(form.ModalResult(), mrCancel);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TunelogFormTest, ShowModalServesAsSongPicker)
{
    writeSong(QStringLiteral("pick.sng"), QStringLiteral("Pick me"));
    IniData().SngBaseDir = songs.path() + QLatin1Char('/');
    TTunelogForm form;
    form.SetSongDir(QStringLiteral("/somewhere/else"));
    QTimer::singleShot(0, &form, [&] {
        if (QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("1 Songs"); }, 20000))
            QTest::keyClick(form.Grid(), Qt::Key_Enter);
        else
            form.close();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(QDir::cleanPath(form.SongDir()), QDir::cleanPath(songs.path())); // ShowModal takes GetSongDir
    EXPECT_EQ(form.FileName(), songs.filePath(QStringLiteral("pick.sng")));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(TunelogFormTest, GridSortsByTitleAndGroupsKeepTheCurrentSong)
{
    writeSong(QStringLiteral("1.sng"), QStringLiteral("beta"), QStringLiteral("10"));
    writeSong(QStringLiteral("2.sng"), QStringLiteral("Alpha"), QStringLiteral("9"));
    writeSong(QStringLiteral("3.sng"), QStringLiteral("gamma"), QStringLiteral("9"));
    TTunelogForm form;
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("3 Songs")));
    QAbstractItemModel* m = form.Grid()->model();
    const int title = form.GridColumn(colTitle);
    EXPECT_EQ(m->index(0, title).data().toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(m->index(1, title).data().toString(), QStringLiteral("beta"));

    // Clicking the ChurchSongID header sorts in natural order.
    TSongGridHeader* header = form.Grid()->gridHeader();
    const int church = form.GridColumn(colChurchSongID);
    form.Grid()->scrollTo(m->index(0, church));
    const int x = header->sectionViewportPosition(church) + 10;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(m->index(2, church).data().toString(), QStringLiteral("10"));

    // Grouping by ChurchSongID keeps the current song current.
    form.Grid()->setCurrentIndex(m->index(2, title));
    const QString chosen = form.GetSelectedFileName();
    form.SetGroupColumns({church});
    EXPECT_NE(qobject_cast<TGroupedSongModel*>(form.Grid()->model()), nullptr);
    EXPECT_EQ(form.GetSelectedFileName(), chosen);
    EXPECT_EQ(form.Grid()->model()->rowCount(), 5); // two groups, three songs
    form.SetGroupColumns({});
    EXPECT_EQ(form.GetSelectedFileName(), chosen);
    EXPECT_EQ(form.Grid()->model(), form.GridProxy());
}

// Grouping and ungrouping through the group-by box never moves a column: the order the user
// sees, and the one stored at close, stay as they were.
TEST_F(TunelogFormTest, RemovingAGroupingLeavesEveryColumnWhereItWas)
{
    writeSong(QStringLiteral("1.sng"), QStringLiteral("beta"), QStringLiteral("10"));
    writeSong(QStringLiteral("2.sng"), QStringLiteral("Alpha"), QStringLiteral("9"));
    QStringList storedBefore;
    {
        TTunelogForm form;
        form.SetSongDir(songs.path());
        form.show();
        ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));
        const QList<int> before = form.DisplayedColumns();
        const int church = form.GridColumn(colChurchSongID);
        form.SetGroupColumns({church});
        ASSERT_NE(qobject_cast<TGroupedSongModel*>(form.Grid()->model()), nullptr);
        EXPECT_EQ(form.DisplayedColumns(), before);
        // A click on the grouping's chip removes it.
        TGroupByBox* box = form.GroupByBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(14, box->height() / 2));
        ASSERT_EQ(form.Grid()->model(), form.GridProxy());
        EXPECT_EQ(form.DisplayedColumns(), before);
        for (int c : before)
            storedBefore << QLatin1String(songGridColumns()[c].field);
    }
    EXPECT_EQ(IniPXT->ColumnOrder(), storedBefore);
}

// A header dragged out of the header (towards the group-by box) ends the header's own move
// of the section: nothing moves, nothing sorts, and the order stored at close is the old one.
TEST_F(TunelogFormTest, AHeaderDraggedOutOfTheHeaderLeavesEveryColumnWhereItWasAndTheSortAsItWas)
{
    writeSong(QStringLiteral("1.sng"), QStringLiteral("beta"), QStringLiteral("10"));
    writeSong(QStringLiteral("2.sng"), QStringLiteral("Alpha"), QStringLiteral("9"));
    QStringList storedBefore;
    {
        TTunelogForm form;
        form.SetSongDir(songs.path());
        form.resize(1200, 700);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));
        QWindow* window = form.windowHandle();
        ASSERT_NE(window, nullptr);
        TSongGridHeader* header = form.Grid()->gridHeader();
        const QList<int> before = form.DisplayedColumns();
        const int sortedColumn = header->sortIndicatorSection();
        const Qt::SortOrder sortedOrder = header->sortIndicatorOrder();
        const int drag = QApplication::startDragDistance();
        const auto inWindow = [&](const QPoint& p) { return header->viewport()->mapTo(&form, p); };

        // The visible columns in display order.
        QList<int> shown;
        for (int visual = 0; visual < header->count(); ++visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                shown << header->logicalIndex(visual);
        ASSERT_GE(shown.size(), 3);

        // Cases: the header of the second visible column dragged sideways into the first or
        // the third (past its middle, so that the header's own move aims there) and then down
        // out of the header; and straight down.
        struct Case {
            const char* name;
            int towards; // the visible column the pointer passes over first, -1 for none
        };
        for (const Case& c : {Case{"left", 0}, Case{"right", 2}, Case{"straight down", -1}}) {
            SCOPED_TRACE(c.name);
            const int pressed = shown[1];
            const QPoint start(header->sectionViewportPosition(pressed) + 8, header->height() / 2);
            QTest::mousePress(window, Qt::LeftButton, {}, inWindow(start));
            QPoint at = start;
            if (c.towards >= 0) {
                const int over = shown[c.towards];
                const int x = header->sectionViewportPosition(over)
                              + (c.towards == 0 ? header->sectionSize(over) / 4 : header->sectionSize(over) * 3 / 4);
                for (const int step : {start.x() + (x - start.x()) / 2, x}) {
                    at = QPoint(step, header->height() / 2);
                    QTest::mouseMove(window, inWindow(at));
                }
            }
            // Down out of the header, into the rows, as towards the group-by box: the column
            // is dragged from here on (no drop happens on this platform).
            at.ry() = header->height() + 3 * drag + 10;
            QTest::mouseMove(window, inWindow(at));
            QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(at));
            QTest::qWait(20);
            EXPECT_EQ(form.DisplayedColumns(), before);
            EXPECT_EQ(header->sortIndicatorSection(), sortedColumn);
            EXPECT_EQ(header->sortIndicatorOrder(), sortedOrder);
            EXPECT_EQ(form.Grid()->model(), form.GridProxy());
            if (form.DisplayedColumns() != before)
                break;
        }
        for (int c : before)
            storedBefore << QLatin1String(songGridColumns()[c].field);
    }
    EXPECT_EQ(IniPXT->ColumnOrder(), storedBefore);
}

TEST_F(TunelogFormTest, EditModeWritesGridEditsIntoTheSongFile)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    TTunelogForm form;
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));
    QAbstractItemView* grid = form.Grid();
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);

    ASSERT_TRUE(form.btnEdit->isEnabled());
    form.btnEdit->trigger();
    EXPECT_NE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);

    // An edited cell reaches the song file when the focus moves on to another row.
    QAbstractItemModel* m = grid->model();
    const int title = form.GridColumn(colTitle);
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    ASSERT_GE(author, 0);
    ASSERT_EQ(m->index(0, title).data().toString(), QStringLiteral("Alpha"));
    grid->setCurrentIndex(m->index(0, author));
    ASSERT_TRUE(m->setData(m->index(0, author), QStringLiteral("Joachim Neander")));
    grid->setCurrentIndex(m->index(1, title));
    EXPECT_TRUE(test::readFile(songs.filePath(QStringLiteral("a.sng"))).contains("#Author=Joachim Neander\r\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    form.btnEdit->trigger();
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
}

// Text typed into an open cell editor is not lost when F5 reads the folder again or when the
// window closes: the editor hands it over and the edit is written back first.
TEST_F(TunelogFormTest, TypedCellEditorTextIsWrittenBackOnF5AndOnClose)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    auto form = std::make_unique<TTunelogForm>();
    form->SetSongDir(songs.path());
    form->show();
    ASSERT_TRUE(waitForCount(*form, QStringLiteral("2 Songs")));
    form->btnEdit->trigger();
    TSongGridView* grid = form->Grid();
    const int author = form->GridColumn(songGridColumnByField(u"Author"));

    auto typeIntoCell = [&](int row, const QString& text) -> QWidget* {
        const QModelIndex cell = grid->model()->index(row, author);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QWidget* editor = grid->indexWidget(cell);
        if (editor)
            QTest::keyClicks(editor, text);
        return editor;
    };

    QWidget* editor = typeIntoCell(0, QStringLiteral("Neander"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_F5);
    ASSERT_TRUE(waitForCount(*form, QStringLiteral("2 Songs")));
    EXPECT_TRUE(test::readFile(songs.filePath(QStringLiteral("a.sng"))).contains("#Author=Neander\r\n"));
    EXPECT_EQ(form->SongsDataModule().SongsMemTable().state(), SongTableState::Browse);

    ASSERT_NE(typeIntoCell(1, QStringLiteral("Gerhardt")), nullptr);
    form->close();
    form.reset();
    EXPECT_TRUE(test::readFile(songs.filePath(QStringLiteral("b.sng"))).contains("#Author=Gerhardt\r\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A song file that another program changed after it was read is not overwritten: the edit
// stays pending and the message names the file; Escape drops the edit, F5 reads the files
// again (dropping it as well, and saying so), after which the song can be edited again.
TEST_F(TunelogFormTest, SongFileChangedElsewhereIsNotOverwritten)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    const QString a = songs.filePath(QStringLiteral("a.sng"));
    TTunelogForm form;
    form.SetSongDir(songs.path());
    form.show();
    ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));
    form.btnEdit->trigger();
    TSongGridView* grid = form.Grid();
    QAbstractItemModel* m = grid->model();
    SongTable& table = form.SongsDataModule().SongsMemTable();
    const int title = form.GridColumn(colTitle);
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    ASSERT_EQ(m->index(0, title).data().toString(), QStringLiteral("Alpha"));

    const QByteArray theirs = "#Title=Alpha\r\n---\r\nLine fixed in the product\r\n";
    auto editAlphaAndLeave = [&](const QString& value) {
        grid->setCurrentIndex(m->index(0, author));
        m->setData(m->index(0, author), value);
        grid->setCurrentIndex(m->index(1, title)); // leaving the row posts it
    };

    ASSERT_TRUE(test::writeFile(a, theirs)); // the product saves the song meanwhile
    editAlphaAndLeave(QStringLiteral("Neander"));
    EXPECT_EQ(test::readFile(a), theirs);
    EXPECT_EQ(table.state(), SongTableState::Edit);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_TRUE(errors[0].contains(u'"' + a + u'"')) << errors[0].toStdString();

    // Escape drops the edit.
    errors.clear();
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(table.state(), SongTableState::Browse);
    EXPECT_EQ(table.record(table.locateTitle(u"Alpha")).text(SongField::Author), QString());
    EXPECT_EQ(test::readFile(a), theirs);

    // F5 with the edit pending: dropped with a word, and the files are read again.
    editAlphaAndLeave(QStringLiteral("Gerhardt"));
    ASSERT_EQ(errors.size(), 1);
    errors.clear();
    QTest::keyClick(grid, Qt::Key_F5);
    ASSERT_TRUE(waitForCount(form, QStringLiteral("2 Songs")));
    EXPECT_EQ(table.state(), SongTableState::Browse);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_TRUE(errors[0].contains(u'"' + a + u'"')) << errors[0].toStdString();
    EXPECT_EQ(test::readFile(a), theirs);

    // Read again, the song takes the edit, keeping the product's text.
    errors.clear();
    editAlphaAndLeave(QStringLiteral("Tersteegen"));
    const QByteArray now = test::readFile(a);
    EXPECT_TRUE(now.contains("#Author=Tersteegen\r\n")) << now.constData();
    EXPECT_TRUE(now.endsWith("---\r\nLine fixed in the product\r\n")) << now.constData();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
