// The file, view and schedule commands on the main form with a small song library:
// messages to the product, the schedule load, the folder filter, the column buttons and
// the file keys of the grid.
#include "app/commands/FolderTree.h"
#include "app/MainFormFixture.h"
#include "app/TunelogTexts.h"
#include "app/WindowInput.h"
#include "app/commands/SongCommands.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/preview/SongPreview.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKFileUtils.h"
#include "foundation/QKIpc.h"
#include "foundation/gui/QKClipboard.h"
#include "platform/AnsiCodePage.h"
#include "songs/AblaufPlan.h"
#include "support/FakeOpener.h"
#include "support/PacedMailslotReader.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class SongCommandsTest : public test::MainFormFixture {
protected:
    void open(TTunelogForm& form, int count, const QString& songDir = {}) { showForm(form, count, songDir); }

    // A library of `count` songs, their titles in the order of their numbers.
    void writeNumberedSongs(int count)
    {
        for (int i = 1; i <= count; ++i)
            writeSong(QStringLiteral("song%1.sng").arg(i, 2, 10, QLatin1Char('0')),
                      QStringLiteral("Song %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // "Add To Schedule" clicked on the toolbar with every row selected; the paths it sends,
    // in the grid's order.
    static QStringList addEverySongToTheSchedule(TTunelogForm& form)
    {
        form.Grid()->selectAll();
        test::clickAt(form.StandardBar()->widgetForAction(form.BtnAddToAblaufPlan));
        return form.Commands()->SelectedFileNames();
    }
};

QString addedSongIn(const QByteArray& document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("LVAction_AddSong"))
            return xml.readElementText();
    return {};
}

QStringList addedSongsIn(const QList<QByteArray>& documents)
{
    QStringList songs;
    for (const QByteArray& d : documents)
        songs << addedSongIn(d);
    return songs;
}

QString addedSong(const QString& message)
{
    QXmlStreamReader xml(platform::toWindows1252(message));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("LVAction_AddSong"))
            return xml.readElementText();
    return {};
}

// The product on its mailslot, keeping the song of every add-song message it receives.
struct ListeningProduct {
    TMailSlotReader reader{QString(LyrivoxMessagesMailSlot)};
    QStringList received;
    ListeningProduct()
    {
        reader.SetOnMessage([this](TMailSlotReader*, const QString& text) { received << addedSong(text); });
    }
};

TEST_F(SongCommandsTest, AddToScheduleSendsOneMessagePerSelectedRowInGridOrder)
{
    for (const char* title : {"Echo", "Alpha", "Delta", "Foxtrot", "Charlie", "Bravo", "Golf"})
        writeSong(QStringLiteral("%1.sng").arg(QString::fromLatin1(title).toLower()), QString::fromLatin1(title));
    writeSong(QStringLiteral("Sub/amp & co.sng"), QStringLiteral("Amp"));
    TTunelogForm form;
    open(form, 8);
    ASSERT_TRUE(form.BtnAddToAblaufPlan->isEnabled());

    TMailSlotReader product{QString(LyrivoxMessagesMailSlot)};
    ASSERT_TRUE(product.IsListening());
    QStringList received;
    product.SetOnMessage([&](TMailSlotReader*, const QString& text) { received << addedSong(text); });

    // Five rows selected in a scattered order; the messages follow the grid's order.
    QItemSelectionModel* selection = form.Grid()->selectionModel();
    selection->clearSelection();
    for (const char* title : {"Golf", "Amp", "Delta", "Bravo", "Echo"})
        selection->select(form.Grid()->model()->index(rowOfTitle(form, QString::fromLatin1(title)), 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    form.BtnAddToAblaufPlan->trigger();
    const QStringList expected{songs.filePath("Sub/amp & co.sng"), songs.filePath("bravo.sng"), songs.filePath("delta.sng"),
                               songs.filePath("echo.sng"), songs.filePath("golf.sng")};
    EXPECT_EQ(form.Commands()->SelectedFileNames(), expected);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 5; }, 10000)) << received.size();
    EXPECT_EQ(received, expected);

    // In edit mode the row of the selected cell is the one sent.
    received.clear();
    form.btnEdit->trigger();
    form.Grid()->setCurrentIndex(form.Grid()->model()->index(rowOfTitle(form, "Charlie"), form.GridColumn(colTitle)));
    form.BtnAddToAblaufPlan->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 10000));
    EXPECT_EQ(received, QStringList{songs.filePath("charlie.sng")});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SongCommandsTest, AddToScheduleRefusesANameTheMessageCannotCarryAndNamesIt)
{
    writeSong(QStringLiteral("alpha.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("bad\u0001name.sng"), QStringLiteral("Bravo"));
    writeSong(QStringLiteral("charlie.sng"), QStringLiteral("Charlie"));
    TTunelogForm form;
    open(form, 3);
    ListeningProduct product;
    ASSERT_TRUE(product.reader.IsListening());
    const QStringList& received = product.received;

    form.Grid()->selectAll();
    form.BtnAddToAblaufPlan->trigger();
    const QStringList expected{songs.filePath("alpha.sng"), songs.filePath("charlie.sng")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 10000)) << received.size();
    QTest::qWait(100);
    // Never sent as "badname.sng" or any other name; the user is told which file stayed out.
    EXPECT_EQ(received, expected);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(songs.filePath(QStringLiteral("bad\u0001name.sng")))) << errors[0].toStdString();
}

// A song whose file name is not UTF-8 ("Café Hymn.sng" in Windows-1252, as an old archive
// unpacks it) is shown by a name that is not its name on disk: sent, the product would look
// for "Caf\xC3\xA9 Hymn.sng", which does not exist. It is not sent, and the user is told which
// file to rename; the songs around it, one with a UTF-8 "é" among them, are sent.
TEST_F(SongCommandsTest, AddToScheduleRefusesASongWhoseFileNameIsNotUtf8)
{
    writeSong(QStringLiteral("alpha.sng"), QStringLiteral("Alpha"));
    const QByteArray raw = QFile::encodeName(songs.path()) + "/Caf\xE9 Hymn.sng";
    ASSERT_TRUE(test::writeFileAtNativePath(raw, "#Title=Bravo\r\n---\r\nLine one\r\n"));
    writeSong(QStringLiteral("Caf\u00E9 Chorus.sng"), QStringLiteral("Charlie"));
    TTunelogForm form;
    open(form, 3);
    ListeningProduct product;
    ASSERT_TRUE(product.reader.IsListening());
    const QStringList& received = product.received;

    const QStringList selected = addEverySongToTheSchedule(form);
    const QString shown = songs.path() + QStringLiteral("/Caf\u00E9 Hymn.sng");
    ASSERT_EQ(selected, (QStringList{songs.filePath("alpha.sng"), shown, songs.filePath("Caf\u00E9 Chorus.sng")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 2; }, 10000)) << received.size();
    QTest::qWait(200);
    EXPECT_EQ(received, (QStringList{songs.filePath("alpha.sng"), songs.filePath("Caf\u00E9 Chorus.sng")}));
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("Not sent to Lyrivox, because the file name holds characters that cannot be passed "
                                        "on (please rename it in the file manager):\n")
                             + shown);
    ::unlink(raw.constData()); // the temporary folder cannot remove a name that is not UTF-8
}

// The product's mailslot holds only a few messages; a product that reads slowly, or pauses
// for less than the stall limit, still gets every song, in the grid's order, and nobody is
// told anything.
TEST_F(SongCommandsTest, AddToScheduleReachesAProductThatReadsSlowlyOrPausesWithEverySongInOrder)
{
    constexpr int kSongs = 20;
    writeNumberedSongs(kSongs);
    struct Pace {
        const char* what;
        int pauseMs;
        int everyMs;
    };
    for (const Pace pace : {Pace{"one message every 200 ms", 0, 200}, Pace{"nothing for 2.5 s, then all", 2500, 0}}) {
        SCOPED_TRACE(pace.what);
        TTunelogForm form;
        open(form, kSongs);
        test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), pace.pauseMs, pace.everyMs);
        ASSERT_TRUE(product.isBound());
        QElapsedTimer clock;
        clock.start();
        const QStringList sent = addEverySongToTheSchedule(form);
        ASSERT_EQ(sent.size(), kSongs);
        EXPECT_TRUE(QTest::qWaitFor([&] { return product.count() == kSongs; }, 30000))
            << product.count() << " of " << kSongs << " songs reached the product";
        std::cout << "[ figure   ] " << pace.what << ": " << product.count() << " of " << kSongs << " songs in "
                  << clock.elapsed() << " ms\n";
        EXPECT_EQ(addedSongsIn(product.received()), sent);
        QTest::qWait(200);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// Milliseconds the calling thread has stood ready to run while waiting for a processor (the
// kernel's run-queue delay), or 0 where the kernel does not say.
qint64 runQueueWaitMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
}

// A product that holds its mailslot but takes nothing: after the stall limit the user is
// told once how many songs did not reach it. Until then, and after, the window answers.
TEST_F(SongCommandsTest, AddToScheduleTellsOnceHowManySongsAProductThatStoppedReadingDidNotGet)
{
    constexpr int kSongs = 20;
    writeNumberedSongs(kSongs);
    TTunelogForm form;
    open(form, kSongs);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), 0, 0, test::PacedMailslotReader::Pace::Never);
    ASSERT_TRUE(product.isBound());

    // The event loop's turns while the songs wait, as the longest gap between two ticks. The
    // time this thread stood ready while a busy machine gave the processor to others is not a
    // wait of the window and is left out (a thread that sleeps or blocks does not stand ready).
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    qint64 readySoFar = runQueueWaitMs();
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 ready = runQueueWaitMs();
        longestGap = std::max(longestGap, sinceTick.restart() - (ready - readySoFar));
        readySoFar = ready;
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();

    const QStringList sent = addEverySongToTheSchedule(form);
    ASSERT_EQ(sent.size(), kSongs);
    // The user goes on working in the grid while the songs wait for the product.
    form.Grid()->setFocus();
    const int row = form.Grid()->currentIndex().row();
    QTest::keyClick(form.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(form.Grid()->currentIndex().row(), row + 1) << "the window did not answer";
    EXPECT_TRUE(errors.isEmpty()) << "told before the product had its time: " << errors.join(u'\n').toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 20000)) << "nobody was told";
    const qint64 toldAfter = clock.elapsed();
    QTest::qWait(500);
    ticker.stop();
    const QList<QByteArray> reached = product.drainNow();
    std::cout << "[ figure   ] a product that never reads: " << reached.size() << " of " << kSongs
              << " songs in its queue, the user told after " << toldAfter << " ms; longest event-loop gap "
              << longestGap << " ms\n";
    // The window never waited for the product: a wait per song (even a quarter second) shows.
    EXPECT_LT(longestGap, 200) << "the window froze while the songs waited";
    ASSERT_LT(reached.size(), kSongs);
    // What did reach the product's queue is the first songs, whole and in order.
    EXPECT_EQ(addedSongsIn(reached), sent.mid(0, reached.size()));
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("%1 songs did not reach Lyrivox, because Lyrivox no longer takes messages (it "
                                        "does not respond or was closed). Please add them to the schedule again once "
                                        "Lyrivox responds.")
                             .arg(kSongs - reached.size()));
}

// The message about songs that did not reach the product, in both languages, for one song
// and for several.
TEST_F(SongCommandsTest, SongsThatDidNotReachTheProductAreCountedInTheUsersLanguage)
{
    writeNumberedSongs(1);
    TTunelogForm form;
    open(form, 1);
    struct Case {
        const char* language;
        int lost;
        const char* begins;
    };
    const Case cases[] = {
        {"English", 1, "One song did not reach Lyrivox, because Lyrivox no longer takes messages"},
        {"English", 7, "7 songs did not reach Lyrivox, because Lyrivox no longer takes messages"},
        {"Deutsch", 1, "Ein Song hat Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt"},
        {"Deutsch", 7, "7 Songs haben Lyrivox nicht erreicht, weil Lyrivox keine Nachrichten mehr annimmt"},
    };
    for (const Case& c : cases) {
        installLanguage(QString::fromLatin1(c.language));
        errors.clear();
        emit form.Commands()->ProductMessages().MessagesLost(c.lost);
        ASSERT_EQ(errors.size(), 1) << c.language << ' ' << c.lost;
        EXPECT_TRUE(errors[0].startsWith(QString::fromUtf8(c.begins))) << errors[0].toStdString();
    }
    installLanguage(QStringLiteral("English"));
}

// Without a product nobody is told anything, as with a mailslot nobody reads.
TEST_F(SongCommandsTest, AddToScheduleWithoutAProductTellsNothing)
{
    writeNumberedSongs(3);
    TTunelogForm form;
    open(form, 3);
    ASSERT_EQ(addEverySongToTheSchedule(form).size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Commands()->ProductMessages().Pending() == 0; }, 10000));
    QTest::qWait(200);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongCommandsTest, LoadScheduleWritesThePendingEditFirstThenShowsTheScheduleByPosition)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSong(QStringLiteral("Sub/c.sng"), QStringLiteral("Gamma"));
    writeSchedule({QStringLiteral("Sub\\c.sng"), QStringLiteral("a.sng"), QStringLiteral("b.sng"), QStringLiteral("a.sng")});
    TTunelogForm form;
    open(form, 3);
    ASSERT_TRUE(form.btnLoadSchedule->isEnabled());

    // A cell edited in edit mode and still pending.
    form.btnEdit->trigger();
    QAbstractItemModel* m = form.Grid()->model();
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    const int row = rowOfTitle(form, QStringLiteral("Beta"));
    form.Grid()->setCurrentIndex(m->index(row, author));
    ASSERT_TRUE(m->setData(m->index(row, author), QStringLiteral("Joachim Neander")));
    ASSERT_NE(form.ShownTable().state(), SongTableState::Browse);

    form.btnLoadSchedule->trigger();
    EXPECT_TRUE(test::readFile(songs.filePath("b.sng")).contains("#Author=Joachim Neander\r\n"));
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
    EXPECT_EQ(gridTitles(form), (QStringList{"Gamma", "Alpha", "Beta", "Alpha"}));
    EXPECT_EQ(form.GridProxy()->sortedColumn(), form.GridColumn(colAblaufplanIndex));
    EXPECT_EQ(form.GridProxy()->sortedOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // The grid's row paths are the schedule's songs now.
    form.Grid()->setCurrentIndex(m->index(0, form.GridColumn(colTitle)));
    EXPECT_EQ(form.GetSelectedFileName(), songs.filePath("Sub/c.sng"));

    // Loading the schedule leaves the status text; F5 shows the count of the table shown
    // (the schedule's four items, not the library's five songs).
    EXPECT_EQ(form.StatusText(), QStringLiteral("3 Songs"));
    writeSong(QStringLiteral("d.sng"), QStringLiteral("Delta"));
    writeSong(QStringLiteral("e.sng"), QStringLiteral("Echo"));
    form.Rescan();
    EXPECT_EQ(form.StatusText(), QStringLiteral("4 Songs"));
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 5);
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
}

// The grid takes the schedule already sorted by position: its rows are put in order once,
// not first by the column the songs were sorted by (for a large schedule that would make a
// title key of every item on the window's thread).
TEST_F(SongCommandsTest, TheScheduleIsPutInOrderOnceByPosition)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSong(QStringLiteral("c.sng"), QStringLiteral("Gamma"));
    writeSchedule({QStringLiteral("c.sng"), QStringLiteral("a.sng"), QStringLiteral("b.sng"), QStringLiteral("a.sng")});
    TTunelogForm form;
    open(form, 3);
    form.Grid()->sortByColumn(form.GridColumn(colTitle), Qt::DescendingOrder);
    ASSERT_EQ(gridTitles(form), (QStringList{"Gamma", "Beta", "Alpha"}));
    // Every time the grid's rows are put in order anew, with the rows there are.
    QList<int> sorts;
    QObject::connect(form.GridProxy(), &QAbstractItemModel::layoutChanged, form.GridProxy(),
                     [&] { sorts << form.GridProxy()->rowCount(); });
    form.btnLoadSchedule->trigger();
    EXPECT_EQ(gridTitles(form), (QStringList{"Gamma", "Alpha", "Beta", "Alpha"}));
    EXPECT_EQ(form.GridProxy()->sortedColumn(), form.GridColumn(colAblaufplanIndex));
    // The rows came in order with the schedule; nothing is sorted again afterwards.
    sorts.removeAll(0); // an empty grid costs nothing to sort
    // (Compared by size: Qt's list comparison hands memcmp a null pointer for two empty lists.)
    EXPECT_TRUE(sorts.isEmpty()) << "the schedule's rows were sorted again " << sorts.size() << " times";
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongCommandsTest, MissingScheduleIsEmptyAndADamagedOneKeepsTheGridsTable)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    open(form, 1);

    // Damaged: the error is shown, the grid stays on all songs, the handlers are back.
    QDir().mkpath(GetProductDataFolder());
    ASSERT_TRUE(test::writeFile(scheduleFile(), test::readFile(test::fixturePath("schedule/truncated.bin.col"))));
    form.btnLoadSchedule->trigger();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().SongsMemTable());
    EXPECT_EQ(gridTitles(form), QStringList{"Alpha"});
    EXPECT_TRUE(form.WriteBackAttached());

    // Missing: an empty schedule, shown without a message.
    errors.clear();
    QFile::remove(scheduleFile());
    form.btnLoadSchedule->trigger();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
    EXPECT_EQ(form.Grid()->model()->rowCount(), 0);
    EXPECT_TRUE(form.WriteBackAttached());
}

// A schedule larger than any real one is refused unread, as a damaged one is; a big but
// plausible one loads while the window goes on answering.
TEST_F(SongCommandsTest, AnOversizedScheduleIsRefusedAndABigOneLoadsWithoutHoldingUpTheWindow)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    TTunelogForm form;
    open(form, 2);

    // Beyond the limit (a sparse file: no disk space taken).
    QDir().mkpath(GetProductDataFolder());
    {
        QFile huge(scheduleFile());
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(huge.write("object AblaufPlanItems: TAblaufPlanItems\r\n"), 0);
        ASSERT_TRUE(huge.resize(TAblaufPlan::kMaxScheduleFileSize + 1));
    }
    form.btnLoadSchedule->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("damaged"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(scheduleFile())) << errors[0].toStdString();
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().SongsMemTable());
    EXPECT_TRUE(form.WriteBackAttached());

    // 20,000 songs: the window's timers run while the schedule is read.
    errors.clear();
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many << (i % 2 ? QStringLiteral("a.sng") : QStringLiteral("b.sng"));
    writeSchedule(many);
    bool loading = false;
    int ticksWhileLoading = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksWhileLoading += loading ? 1 : 0; });
    tick.start(10);
    loading = true;
    form.btnLoadSchedule->trigger();
    loading = false;
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form.Grid()->model()->rowCount(), 20000);
    EXPECT_GT(ticksWhileLoading, 0) << "the window did not answer while the schedule was read";
}

TEST_F(SongCommandsTest, AWatchedGridMayEndFirst)
{
    TTunelogForm form;
    open(form, 0);
    QApplication::setActiveWindow(&form);
    // A watched grid that ends first (with the focus, which its destructor moves away): the
    // commands touch nothing of it then, nor later when they watch another grid (the
    // sanitizer run reports any use).
    auto* grid = new QTableView(&form);
    grid->show();
    form.Commands()->WatchGrid(grid);
    grid->setFocus();
    ASSERT_TRUE(grid->hasFocus());
    delete grid;
    form.Commands()->WatchGrid(form.Grid());
}

TEST_F(SongCommandsTest, FolderFilterText)
{
    struct Case {
        const char* songDir;
        const char* path;
        const char* expected;
    };
    for (const Case c : {Case{"/songs/", "/songs", ""}, Case{"/songs", "/songs", ""}, Case{"/songs/", "/songs/Praise", "Praise"},
                         Case{"/songs", "/songs/Praise/Old", "Praise/Old"}, Case{"/songs//", "/songs/Praise/", "Praise"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderFilterText(QString::fromLatin1(c.songDir), QString::fromLatin1(c.path)), QString::fromLatin1(c.expected));
    }
}

TEST_F(SongCommandsTest, FolderTreeFiltersTheGridByTheFolderItselfOnly)
{
    writeSong(QStringLiteral("root.sng"), QStringLiteral("Root"));
    writeSong(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
    writeSong(QStringLiteral("Praise/Old/o.sng"), QStringLiteral("Old"));
    writeSong(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
    QDir().mkpath(songs.filePath(".hidden"));
    // The song folder without a trailing "/" filters the same.
    for (const QString& songDir : {songs.path() + QLatin1Char('/'), songs.path()}) {
        SCOPED_TRACE(songDir.toStdString());
        TTunelogForm form;
        open(form, 4, songDir);
        TFolderTreeView* tree = form.FolderTree();
        EXPECT_FALSE(tree->isEnabled());
        form.btnShowFolders->trigger();
        EXPECT_TRUE(form.dxFolderDockPanel->isVisible());
        EXPECT_TRUE(tree->isEnabled());

        // The tree shows the song folder as its top node; the user opens the folders down
        // to "Praise/Old".
        const QString oldPath = songs.filePath("Praise/Old");
        tree->RevealPath(oldPath);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->IndexOfPath(oldPath).isValid() && tree->isExpanded(tree->IndexOfPath(songs.filePath("Praise"))); }, 10000));
        EXPECT_EQ(tree->model()->rowCount(tree->rootIndex()), 1);
        EXPECT_EQ(tree->PathOf(tree->model()->index(0, 0, tree->rootIndex())), songs.path());
        EXPECT_FALSE(tree->IndexOfPath(songs.filePath(".hidden")).isValid());

        tree->setCurrentIndex(tree->IndexOfPath(songs.path()));
        EXPECT_EQ(gridTitles(form), QStringList{"Root"});
        tree->setCurrentIndex(tree->IndexOfPath(songs.filePath("Praise")));
        EXPECT_EQ(gridTitles(form), QStringList{"Praise"});
        tree->setCurrentIndex(tree->IndexOfPath(oldPath));
        EXPECT_EQ(gridTitles(form), QStringList{"Old"});

        // Releasing the button shows every row again.
        form.btnShowFolders->trigger();
        EXPECT_FALSE(form.btnShowFolders->isChecked());
        EXPECT_FALSE(form.dxFolderDockPanel->isVisible());
        EXPECT_EQ(gridTitles(form), (QStringList{"Hymn", "Old", "Praise", "Root"}));
    }
}

// The folder filter belongs to the tree while it is shown and its button is down. Else the
// tree's folder vanishing from the disk changes no filter: noticed while the button is up, by
// a listing that was on its way when the button went up or the panel was closed by its own
// button (which lets the button up), or after the panel was shown again from the window's dock
// menu (F5 lists the opened folders again).
TEST_F(SongCommandsTest, AHiddenFolderTreeChangesNoFilter)
{
    writeSong(QStringLiteral("root.sng"), QStringLiteral("Root"));
    writeSong(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
    const QString praise = songs.filePath("Praise");
    enum class Hidden { ButtonUpThenRemoved, ButtonUpWhileListing, PanelClosedWhileListing, PanelShownButtonUp };
    for (const Hidden hidden : {Hidden::ButtonUpThenRemoved, Hidden::ButtonUpWhileListing, Hidden::PanelClosedWhileListing,
                                Hidden::PanelShownButtonUp}) {
        SCOPED_TRACE(int(hidden));
        writeSong(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
        TTunelogForm form;
        open(form, 3);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        const int folderColumn = form.GridColumn(colFolder);
        QWidget* showFolders = form.StandardBar()->widgetForAction(form.btnShowFolders);
        test::clickAt(showFolders);
        ASSERT_TRUE(form.btnShowFolders->isChecked());
        TFolderTreeView* tree = form.FolderTree();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->IndexOfPath(praise).isValid(); }, 10000));
        test::clickAt(tree->viewport(), tree->visualRect(tree->IndexOfPath(praise)).center());
        ASSERT_EQ(gridTitles(form), QStringList{"Praise"});

        if (hidden == Hidden::ButtonUpThenRemoved || hidden == Hidden::PanelShownButtonUp) {
            test::clickAt(showFolders);
            ASSERT_EQ(gridTitles(form), (QStringList{"Hymn", "Praise", "Root"}));
            ASSERT_TRUE(QDir(praise).removeRecursively());
            // Time for anything that watches the disk to notice; then F5.
            EXPECT_FALSE(QTest::qWaitFor([&] { return form.GridProxy()->hasColumnFilter(folderColumn); }, 1500));
            if (hidden == Hidden::PanelShownButtonUp) {
                form.dxFolderDockPanel->toggleViewAction()->trigger(); // its entry in the window's dock menu
                ASSERT_TRUE(tree->isVisible());
            }
            QTest::keyClick(form.windowHandle(), Qt::Key_F5);
            if (hidden == Hidden::PanelShownButtonUp) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->IndexOfPath(praise).isValid(); }, 10000));
            }
        } else {
            ASSERT_TRUE(QDir(praise).removeRecursively());
            // F5 on the focused control, and the click before anything else is handled: the
            // tree is hidden before the new listing is in, as with a folder slow to list.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
            if (hidden == Hidden::ButtonUpWhileListing)
                test::clickAt(showFolders);
            else
                test::clickAt(form.dxFolderDockPanel->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton")));
            ASSERT_FALSE(tree->isVisible());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->IndexOfPath(praise).isValid(); }, 10000));
        }
        QTest::qWait(100);
        // The panel's own close button lets the button up like a click on it; the panel shown
        // from the dock menu puts it down, with no folder chosen.
        EXPECT_EQ(form.btnShowFolders->isChecked(), hidden == Hidden::PanelShownButtonUp);
        EXPECT_FALSE(form.GridProxy()->hasColumnFilter(folderColumn));
        EXPECT_EQ(tree->SelectedPath(), QString());
        EXPECT_EQ(gridTitles(form), (QStringList{"Hymn", "Root"}));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

// One folder filter state, by the user's clicks: whenever the folder panel shows, the folder
// highlighted in the tree is the one the grid is filtered by, or none is highlighted and the
// grid shows every song; the button is down exactly while the panel shows. Each way of hiding
// and showing the panel: the button, the panel's own close button (also across F5) and the
// window's dock menu.
TEST_F(SongCommandsTest, TheFolderTreeAndTheGridAgreeAboutTheFolderFilter)
{
    writeSong(QStringLiteral("root.sng"), QStringLiteral("Root"));
    writeSong(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
    writeSong(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
    const QString praise = songs.filePath("Praise");
    const QString hymns = songs.filePath("Hymns");
    TTunelogForm form;
    open(form, 3);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const int folderColumn = form.GridColumn(colFolder);
    TFolderTreeView* tree = form.FolderTree();
    QDockWidget* panel = form.dxFolderDockPanel;
    QWidget* showFolders = form.StandardBar()->widgetForAction(form.btnShowFolders);
    const QStringList all{"Hymn", "Praise", "Root"};

    // `folder` highlighted (empty: none) and the grid filtered by it; the panel shown or not.
    const auto agree = [&](bool shown, const QString& folder, const QStringList& titles) {
        EXPECT_EQ(panel->isVisible(), shown);
        EXPECT_EQ(form.btnShowFolders->isChecked(), shown);
        if (shown) {
            EXPECT_EQ(tree->SelectedPath(), folder);
            QStringList highlighted;
            for (const QModelIndex& index : tree->selectionModel()->selectedIndexes())
                highlighted << tree->PathOf(index);
            EXPECT_EQ(highlighted, folder.isEmpty() ? QStringList() : QStringList{folder});
        }
        EXPECT_EQ(form.GridProxy()->hasColumnFilter(folderColumn), !folder.isEmpty());
        if (!folder.isEmpty()) {
            EXPECT_EQ(form.GridProxy()->columnFilter(folderColumn).value, FolderFilterText(songs.path(), folder));
        }
        EXPECT_EQ(gridTitles(form), titles);
    };
    const auto clickFolder = [&](const QString& folder) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->IndexOfPath(folder).isValid(); }, 10000));
        test::clickAt(tree->viewport(), tree->visualRect(tree->IndexOfPath(folder)).center());
    };
    const auto closeButton = [&] {
        auto* close = panel->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
        EXPECT_TRUE(close && close->isVisible());
        return close;
    };

    {
        SCOPED_TRACE("the button");
        test::clickAt(showFolders);
        agree(true, {}, all);
        clickFolder(praise);
        agree(true, praise, {"Praise"});
        test::clickAt(showFolders);
        agree(false, {}, all);
        // Shown again: the former folder is not highlighted while the grid shows every song.
        test::clickAt(showFolders);
        agree(true, {}, all);
        clickFolder(praise);
        agree(true, praise, {"Praise"});
        // A click on the highlighted folder keeps it chosen.
        clickFolder(praise);
        agree(true, praise, {"Praise"});
    }
    {
        SCOPED_TRACE("the panel's own close button, then F5");
        test::clickAt(closeButton());
        agree(false, {}, all);
        QTest::keyClick(form.windowHandle(), Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("3 Songs"); }, 20000));
        agree(false, {}, all);
        test::clickAt(showFolders);
        agree(true, {}, all);
        clickFolder(hymns);
        agree(true, hymns, {"Hymn"});
        // F5 with the panel shown keeps the folder and its filter.
        QTest::keyClick(form.windowHandle(), Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("3 Songs"); }, 20000));
        agree(true, hymns, {"Hymn"});
        test::clickAt(closeButton());
        agree(false, {}, all);
    }
    {
        SCOPED_TRACE("the grid's own filter on the Folder column");
        test::clickAt(showFolders);
        clickFolder(praise);
        agree(true, praise, {"Praise"});
        // The header's filter list of the Folder column: "(All)" first, "(Custom...)", the values.
        TSongGridHeader* header = form.Grid()->gridHeader();
        const auto chooseInFolderFilter = [&](int row) {
            form.Grid()->scrollTo(form.Grid()->model()->index(0, folderColumn));
            ASSERT_TRUE(QTest::qWaitFor([&] { return header->sectionViewportPosition(folderColumn) >= 0; }, 5000));
            test::clickAt(header->viewport(), header->filterButtonRect(folderColumn).center());
            auto* popup = qobject_cast<QFrame*>(QApplication::activePopupWidget());
            ASSERT_NE(popup, nullptr);
            auto* list = popup->findChild<QListView*>();
            ASSERT_NE(list, nullptr);
            test::clickAt(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
        };
        chooseInFolderFilter(0); // (All)
        agree(true, {}, all);
        clickFolder(praise);
        agree(true, praise, {"Praise"});
        chooseInFolderFilter(2); // the first folder value: "Hymns"
        EXPECT_EQ(form.GridProxy()->columnFilter(folderColumn).value, QStringLiteral("Hymns"));
        EXPECT_EQ(gridTitles(form), QStringList{"Hymn"});
        EXPECT_EQ(tree->SelectedPath(), QString());
        EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());
        // A folder chosen in the tree again replaces the header's filter.
        clickFolder(praise);
        agree(true, praise, {"Praise"});
        test::clickAt(showFolders);
        agree(false, {}, all);
    }
    {
        SCOPED_TRACE("the window's dock menu");
        panel->toggleViewAction()->trigger();
        agree(true, {}, all);
        EXPECT_TRUE(tree->isEnabled());
        clickFolder(songs.path());
        agree(true, songs.path(), {"Root"});
        panel->toggleViewAction()->trigger();
        agree(false, {}, all);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongCommandsTest, TheTwoCopyrightColumnsShareTheirCaptionAndAHiddenPairIsListedTwice)
{
    {
        TTunelogForm form;
        QList<QAction*> copyright;
        for (QAction* b : form.ColumnButtons())
            if (b->text() == QLatin1String("Copyright"))
                copyright << b;
        ASSERT_EQ(copyright.size(), 2);
        copyright[0]->trigger();
        EXPECT_FALSE(form.ColumnVisible(10));
        EXPECT_FALSE(form.ColumnVisible(23));
        copyright[1]->trigger();
        EXPECT_EQ(IniPXT->HiddenColumns(), (QStringList{"Copyright", "Copyright"}));
    }
    TTunelogForm again;
    EXPECT_FALSE(again.ColumnVisible(10));
    EXPECT_FALSE(again.ColumnVisible(23));
    // Showing the pair takes one entry away; the other keeps them hidden at the next start.
    for (QAction* b : again.ColumnButtons())
        if (b->text() == QLatin1String("Copyright")) {
            EXPECT_FALSE(b->isChecked());
            b->trigger();
            break;
        }
    EXPECT_TRUE(again.ColumnVisible(10));
    EXPECT_TRUE(again.ColumnVisible(23));
    EXPECT_EQ(IniPXT->HiddenColumns(), QStringList{"Copyright"});
}

// The preview panel and its button, by the user's clicks: the button shows the panel, the
// panel's own close button hides it and lets the button up, and the button shows it again.
TEST_F(SongCommandsTest, ShowTextFollowsThePreviewPanelsOwnCloseButton)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    open(form, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* showText = form.StandardBar()->widgetForAction(form.btnShowText);
    QDockWidget* panel = form.dxSongtextDockPanel;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        test::clickAt(showText);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_TRUE(form.btnShowText->isChecked());
        auto* close = panel->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(close->isVisible());
        test::clickAt(close);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(form.btnShowText->isChecked());
    }
    // The button alone hides it too.
    test::clickAt(showText);
    ASSERT_TRUE(panel->isVisible());
    test::clickAt(showText);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(form.btnShowText->isChecked());
}

// "Columns": a click on the button itself opens its menu (not only its arrow); a click on a
// column's entry there hides that column.
TEST_F(SongCommandsTest, AClickOnTheColumnsButtonOpensItsMenu)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    open(form, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* columns = form.StandardBar()->widgetForAction(form.btnVisibleColumns);
    const int author = songGridColumnByField(u"Author");
    QAction* authorButton = nullptr;
    for (QAction* b : form.ColumnButtons())
        if (b->data().toInt() == author)
            authorButton = b;
    ASSERT_NE(authorButton, nullptr);
    ASSERT_TRUE(form.ColumnVisible(author));

    // The menu runs its own loop while it is open: the user's hand meanwhile.
    QWidget* opened = nullptr;
    QRect menuAt;
    QTimer hand;
    hand.setInterval(20);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        hand.stop();
        opened = menu;
        menuAt = menu->geometry();
        // The button comes up over the button (the menu keeps open), then the entry is clicked.
        QTest::mouseRelease(menu->windowHandle(), Qt::LeftButton, {}, menu->mapFromGlobal(columns->mapToGlobal(columns->rect().center())));
        if (menu->isVisible() && menu->actions().contains(authorButton))
            test::clickAt(menu, menu->actionGeometry(authorButton).center());
        else
            menu->close();
    });
    hand.start();
    QTimer::singleShot(10000, &hand, [&] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    test::pressAt(columns);
    ASSERT_EQ(opened, form.smColumns) << "the click opened no menu";
    EXPECT_GE(menuAt.top(), columns->mapToGlobal(QPoint(0, 0)).y() + columns->height() / 2) << "not dropped down from the button";
    EXPECT_FALSE(form.smColumns->isVisible());
    EXPECT_FALSE(authorButton->isChecked());
    EXPECT_FALSE(form.ColumnVisible(author));
    EXPECT_EQ(IniPXT->HiddenColumns(), QStringList{authorButton->text()});
}

// "Load Schedule" writes the pending edit first; when that is refused (the song was changed
// elsewhere), the schedule is not loaded and the edit stays pending, as the user typed it.
TEST_F(SongCommandsTest, LoadScheduleDoesNotLoadWhenThePendingEditIsRefused)
{
    writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSong(QStringLiteral("c.sng"), QStringLiteral("Gamma"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng")});
    TTunelogForm form;
    open(form, 3);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QWindow* window = form.windowHandle();

    // Edit mode; the Author cell of Beta clicked and typed into.
    test::clickAt(form.StandardBar()->widgetForAction(form.btnEdit));
    ASSERT_TRUE(form.btnEdit->isChecked());
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    const QModelIndex cell = form.Grid()->model()->index(rowOfTitle(form, QStringLiteral("Beta")), author);
    form.Grid()->scrollTo(cell);
    test::clickAt(form.Grid()->viewport(), form.Grid()->visualRect(cell).center());
    ASSERT_EQ(form.Grid()->currentIndex(), cell);
    for (const char key : {'A', 'n', 'n'})
        QTest::keyClick(window, key, key == 'A' ? Qt::ShiftModifier : Qt::NoModifier);
    ASSERT_TRUE(form.Grid()->isEditorOpen());
    // Another program changes the song meanwhile.
    const QByteArray elsewhere("#Title=Beta\r\n#Author=Someone else\r\n---\r\nLine one\r\n");
    ASSERT_TRUE(test::writeFile(b, elsewhere));

    test::clickAt(form.StandardBar()->widgetForAction(form.btnLoadSchedule));
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(b)) << errors[0].toStdString();
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().SongsMemTable());
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 0);
    EXPECT_EQ(gridTitles(form), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(test::readFile(b), elsewhere);
    const SongTable& all = form.SongsDataModule().SongsMemTable();
    ASSERT_NE(all.state(), SongTableState::Browse);
    EXPECT_EQ(all.editBuffer().text(SongField::Author), QStringLiteral("Ann"));
    EXPECT_TRUE(form.WriteBackAttached());

    // Escape drops the edit; now the schedule loads.
    errors.clear();
    form.Grid()->setFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_EQ(all.state(), SongTableState::Browse);
    test::clickAt(form.StandardBar()->widgetForAction(form.btnLoadSchedule));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
    EXPECT_EQ(gridTitles(form), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(test::readFile(b), elsewhere);
}

// No file manager and nothing else that could open the folder (this platform's opener cannot):
// "Open Path" names the folder so the user can open it by hand.
TEST_F(SongCommandsTest, OpenPathWithoutAFileManagerNamesTheFolder)
{
    test::FakeOpener none(test::FakeOpener::Kind::Missing);
    const QString a = writeSong(QStringLiteral("Praise/a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    open(form, 1);
    form.dxSongtextDockPanel->show();
    QAbstractItemView* grid = form.Grid();
    grid->setCurrentIndex(grid->model()->index(0, form.GridColumn(colTitle)));
    ASSERT_EQ(form.Preview()->SongMemoSongFileName(), a);
    form.btnOpenPath->trigger();
    const QString folder = QFileInfo(a).absolutePath();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 10000));
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("No file manager could be started. Please open this folder yourself:\n\n") + folder);
}

TEST_F(SongCommandsTest, FileKeysActOnTheCurrentSongWithCtrlAlone)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng")});
    TTunelogForm form;
    open(form, 2);
    QAbstractItemView* grid = form.Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(rowOfTitle(form, "Alpha"), form.GridColumn(colTitle)));
    ASSERT_EQ(form.GetSelectedFileName(), a);

    // What a file manager finds on the clipboard: every format and its bytes. A copy must be
    // pasteable where file managers read only x-special/gnome-copied-files.
    const QByteArray url = QUrl::fromLocalFile(a).toEncoded();
    struct Case {
        Qt::Key key;
        QByteArray verb;
        char effect;
        bool cutMark;
    };
    for (const Case& c : {Case{Qt::Key_C, "copy", 1, false}, Case{Qt::Key_X, "cut", 2, true}, Case{Qt::Key_C, "copy", 1, false}}) {
        SCOPED_TRACE(c.verb.toStdString());
        QApplication::clipboard()->clear();
        QTest::keyClick(grid, c.key, Qt::ControlModifier);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        QStringList formats = data->formats();
        formats.sort();
        QStringList expected{QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
                             TQKClipboard::PreferredDropEffectFormat()};
        if (c.cutMark)
            expected << QStringLiteral("application/x-kde-cutselection");
        expected.sort();
        EXPECT_EQ(formats, expected);
        EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), url + "\r\n");
        EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), c.verb + '\n' + url);
        EXPECT_EQ(data->data(TQKClipboard::PreferredDropEffectFormat()), QByteArray(1, c.effect) + QByteArray(3, '\0'));
        if (c.cutMark) {
            EXPECT_EQ(data->data(QStringLiteral("application/x-kde-cutselection")), "1");
        }
    }

    // Ctrl+Shift+Delete is not the command.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 2);

    // The real question names the file; No keeps file and rows, without a message.
    form.Commands()->LoadSchedule(scheduleFile());
    ASSERT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 2);
    grid->setCurrentIndex(grid->model()->index(0, form.GridColumn(colTitle)));
    ASSERT_EQ(form.GetSelectedFileName(), a);
    QStringList offered;
    form.Commands()->SetTrashFunction([&](const QString& path) {
        offered << path;
        return false;
    });
    QString asked;
    answerNextMessageBox(QMessageBox::No, &asked);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(asked.contains(a)) << asked.toStdString();
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 2);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 2);

    // Yes, but the trash refuses the file: row and file stay, the user is told.
    answerNextMessageBox(QMessageBox::Yes, &asked);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(asked.contains(a)) << asked.toStdString();
    EXPECT_EQ(offered, QStringList{a});
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 2);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 2);

    // Into the trash: the song's rows leave both tables.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    form.Commands()->SetTrashFunction([](const QString& path) { return DeleteToRecycleBin(path); });
    errors.clear();
    answerNextMessageBox(QMessageBox::Yes, &asked);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(asked.contains(a)) << asked.toStdString();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/a.sng")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 1);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 1);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().findFileName(a), -1);
    EXPECT_TRUE(QFileInfo::exists(b));
}

// The song shown in the preview goes to the trash: the preview follows the grid's current
// row, and what is typed next belongs to the song shown then, never to the trashed one.
TEST_F(SongCommandsTest, AfterTheShownSongIsTrashedThePreviewFollowsTheGrid)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    ASSERT_TRUE(test::writeFile(a, "#Title=Alpha\r\n---\r\nAlpha text\r\n"));
    ASSERT_TRUE(test::writeFile(b, "#Title=Beta\r\n---\r\nBeta text\r\n"));
    TTunelogForm form;
    open(form, 2);
    QAbstractItemView* grid = form.Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(rowOfTitle(form, "Alpha"), form.GridColumn(colTitle)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Alpha text"); }, 5000));

    form.Commands()->SetTrashQuestion([](const QString&) { return true; });
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_FALSE(QFileInfo::exists(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() != QStringLiteral("Alpha text"); }, 5000))
        << "the preview still shows the trashed song";
    // The grid may keep no current row after the delete: the preview is then empty.
    if (form.GetSelectedFileName().isEmpty()) {
        EXPECT_EQ(form.SongMemo->toPlainText(), QString());
        grid->setCurrentIndex(grid->model()->index(rowOfTitle(form, "Beta"), form.GridColumn(colTitle)));
    }
    ASSERT_EQ(form.GetSelectedFileName(), b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Beta text"); }, 5000));
    EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), b);

    // Typed now, the edit is the shown song's.
    form.btnEdit->trigger();
    form.SongMemo->setFocus();
    QTest::keyClicks(form.SongMemo, QStringLiteral("New "));
    ASSERT_TRUE(form.PostPendingEdit());
    EXPECT_TRUE(test::readFile(b).contains("New Beta text")) << test::readFile(b).toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SongCommandsTest, ASongWhoseNameIsNotUtf8IsNeitherTrashedNorCutButCopiedByItsBytes)
{
    // "Café.sng" named in Windows-1252, as an old archive unpacks it.
    const QByteArray raw = QFile::encodeName(songs.path()) + "/Caf\xE9.sng";
    ASSERT_TRUE(test::writeFileAtNativePath(raw, "#Title=Caf\xE9\r\n---\r\nLine one\r\n"));
    TTunelogForm form;
    open(form, 1);
    QAbstractItemView* grid = form.Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(rowOfTitle(form, QStringLiteral("Café")), form.GridColumn(colTitle)));
    const QString shown = songs.path() + QStringLiteral("/Café.sng");
    ASSERT_EQ(form.GetSelectedFileName(), shown);

    QStringList offered;
    form.Commands()->SetTrashFunction([&](const QString& path) {
        offered << path;
        return true;
    });
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(offered.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("rename the file in the file manager"))) << errors[0].toStdString();
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 1);

    QApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 2);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!data || data->urls().isEmpty());
    struct stat st;
    EXPECT_EQ(::stat(raw.constData(), &st), 0) << "the file stays where it is";

    // A copy changes nothing on disk: it is offered, by the URL of the bytes on disk.
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 2);
    data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasUrls());
    EXPECT_EQ(data->urls().value(0).toEncoded(), "file://" + raw.toPercentEncoding("/"));
    EXPECT_TRUE(data->urls().value(0).toEncoded().endsWith("/Caf%E9.sng"));
}

TEST_F(SongCommandsTest, ASongWhoseNameIsNotUtf8IsNeitherTrashedNorCut)
{
    // "Café.sng" in Windows-1252: the scan shows it decoded and keeps its bytes.
    const QByteArray raw = QFile::encodeName(songs.path()) + "/Caf\xE9.sng";
    const QByteArray content("#Title=Caf\xE9\r\n---\r\nText\r\n");
    ASSERT_TRUE(test::writeFileAtNativePath(raw, content));
    TTunelogForm form;
    open(form, 1);
    QAbstractItemView* grid = form.Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, form.GridColumn(colTitle)));
    ASSERT_EQ(form.GetSelectedFileName(), songs.path() + QStringLiteral("/Café.sng"));
    QApplication::clipboard()->clear();

    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(::access(raw.constData(), F_OK), 0);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 1);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!data || !data->hasUrls());
}

} // namespace
