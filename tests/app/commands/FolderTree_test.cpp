// The folder tree of the main form: it reads nothing while its panel is hidden, lists a
// folder only when the user opens it, never opens a file, and never enters a pseudo file
// system or a linked folder outside the song folder's tree.
#include "app/commands/FolderTree.h"
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/grid/SongGridView.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDockWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace tunelog;

namespace {

// Every open of a file or folder in the watched folders, as the kernel reports it.
class OpenWatch {
public:
    OpenWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    void watch(const QString& folder)
    {
        const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
        ASSERT_GE(wd, 0) << folder.toStdString();
        m_folders[wd] = folder;
    }
    // The opens since the last call: "folder/" for a watched folder listed, "folder/name/"
    // for a folder in it, "folder/name" for a file.
    QStringList opens()
    {
        QStringList out;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                QString entry = m_folders[e->wd] + QLatin1Char('/');
                if (e->len) {
                    entry += QString::fromUtf8(e->name);
                    if (e->mask & IN_ISDIR)
                        entry += QLatin1Char('/');
                }
                out << entry;
                p += sizeof(inotify_event) + e->len;
            }
        return out;
    }
    static QStringList filesOnly(const QStringList& opens)
    {
        QStringList files;
        for (const QString& o : opens)
            if (!o.endsWith(QLatin1Char('/')))
                files << o;
        return files;
    }

private:
    int m_fd;
    std::map<int, QString> m_folders;
};

class FolderTreeTest : public test::MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        writeSong(QStringLiteral("root.sng"), QStringLiteral("Root"));
        writeSong(QStringLiteral("Praise/p.sng"), QStringLiteral("Praise"));
        writeSong(QStringLiteral("Praise/Old/o.sng"), QStringLiteral("Old"));
        writeSong(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
        ASSERT_TRUE(test::writeFile(songs.filePath("Praise/notes.txt"), "not a song"));
        QDir().mkpath(songs.filePath(".hidden/Inner"));
    }

    // The tree's node of a path once it is there (waits up to 10 s).
    static QModelIndex waitForNode(TFolderTreeView* tree, const QString& path)
    {
        QModelIndex index;
        (void)QTest::qWaitFor([&] { return (index = tree->IndexOfPath(path)).isValid(); }, 10000);
        return index;
    }
    // A double click on the node, as the user opens a folder.
    static void doubleClick(TFolderTreeView* tree, const QModelIndex& index)
    {
        tree->scrollTo(index);
        const QPoint at = tree->visualRect(index).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(FolderTreeTest, ReadsNothingWhileItsPanelIsHiddenAndOpensFoldersOnlyWhenTheUserDoes)
{
    TTunelogForm form;
    showForm(form, 4);
    TFolderTreeView* tree = form.FolderTree();
    OpenWatch opened;
    for (const char* folder : {"", "Praise", "Praise/Old", "Hymns", ".hidden"})
        opened.watch(songs.filePath(QLatin1String(folder)));

    // The panel stays hidden: the song folder is not even listed.
    QTest::qWait(500);
    EXPECT_EQ(tree->model()->rowCount(tree->rootIndex()), 0);
    EXPECT_EQ(opened.opens(), QStringList());

    // Shown: the song folder is the one top node, open, its folders listed.
    form.btnShowFolders->trigger();
    ASSERT_TRUE(waitForNode(tree, songs.filePath("Praise")).isValid());
    ASSERT_TRUE(waitForNode(tree, songs.filePath("Hymns")).isValid());
    EXPECT_EQ(tree->model()->rowCount(tree->rootIndex()), 1);
    EXPECT_EQ(tree->PathOf(tree->model()->index(0, 0, tree->rootIndex())), songs.path());
    EXPECT_FALSE(tree->IndexOfPath(songs.filePath(".hidden")).isValid());
    // Nothing below is read before the user opens it.
    QTest::qWait(500);
    EXPECT_FALSE(tree->IndexOfPath(songs.filePath("Praise/Old")).isValid());
    EXPECT_FALSE(tree->isExpanded(tree->IndexOfPath(songs.filePath("Praise"))));

    // The user opens "Praise": its folder comes, its file does not.
    doubleClick(tree, tree->IndexOfPath(songs.filePath("Praise")));
    ASSERT_TRUE(waitForNode(tree, songs.filePath("Praise/Old")).isValid());
    EXPECT_EQ(tree->model()->rowCount(tree->IndexOfPath(songs.filePath("Praise"))), 1);
    QTest::qWait(300);
    EXPECT_EQ(OpenWatch::filesOnly(opened.opens()), QStringList()) << "the tree opened files";

    // A folder made meanwhile shows after F5, the opened folders staying open.
    // (The scan opens the song files; nothing opens the other file.)
    QDir().mkpath(songs.filePath("Praise/New"));
    QTest::keyClick(form.Grid(), Qt::Key_F5);
    ASSERT_TRUE(waitForNode(tree, songs.filePath("Praise/New")).isValid());
    EXPECT_TRUE(tree->isExpanded(tree->IndexOfPath(songs.filePath("Praise"))));
    EXPECT_FALSE(opened.opens().contains(songs.filePath("Praise/notes.txt")));
}

// Pseudo file systems and linked folders outside the song folder's tree show as folders
// that cannot be opened; a link to a folder inside the tree opens as usual.
TEST_F(FolderTreeTest, NeverEntersAPseudoFileSystemNorALinkOutOfTheSongFolder)
{
    QTemporaryDir outside;
    QDir().mkpath(outside.filePath("Deep/Deeper"));
    ASSERT_EQ(::symlink("/proc", QFile::encodeName(songs.filePath("procfs")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(songs.filePath("Outside")).constData()), 0);
    ASSERT_EQ(::symlink("Praise", QFile::encodeName(songs.filePath("Inside")).constData()), 0);

    TTunelogForm form;
    showForm(form, 6); // Inside/p.sng and Inside/Old/o.sng are songs too
    TFolderTreeView* tree = form.FolderTree();
    form.btnShowFolders->trigger();
    for (const char* link : {"procfs", "Outside", "Inside"})
        ASSERT_TRUE(waitForNode(tree, songs.filePath(QLatin1String(link))).isValid()) << link;

    for (const char* link : {"procfs", "Outside"}) {
        SCOPED_TRACE(link);
        const QModelIndex node = tree->IndexOfPath(songs.filePath(QLatin1String(link)));
        doubleClick(tree, node);
        QTest::qWait(400);
        EXPECT_FALSE(tree->model()->hasChildren(tree->IndexOfPath(songs.filePath(QLatin1String(link)))));
        EXPECT_EQ(tree->model()->rowCount(tree->IndexOfPath(songs.filePath(QLatin1String(link)))), 0);
    }
    EXPECT_FALSE(tree->IndexOfPath(songs.filePath("procfs/self")).isValid());
    EXPECT_FALSE(tree->IndexOfPath(songs.filePath("Outside/Deep")).isValid());

    // Selecting such a folder still filters the grid by it.
    tree->setCurrentIndex(tree->IndexOfPath(songs.filePath("Outside")));
    EXPECT_EQ(tree->SelectedPath(), songs.filePath("Outside"));

    doubleClick(tree, tree->IndexOfPath(songs.filePath("Inside")));
    EXPECT_TRUE(waitForNode(tree, songs.filePath("Inside/Old")).isValid());
}

// The song folder itself on a pseudo file system: its node shows, nothing below it.
TEST_F(FolderTreeTest, ASongFolderOnAPseudoFileSystemIsNotListed)
{
    TFolderTreeView tree;
    tree.resize(300, 400);
    tree.show();
    tree.SetRoot(QStringLiteral("/proc"));
    ASSERT_TRUE(waitForNode(&tree, QStringLiteral("/proc")).isValid());
    QTest::qWait(400);
    EXPECT_EQ(tree.model()->rowCount(tree.IndexOfPath(QStringLiteral("/proc"))), 0);
    EXPECT_FALSE(tree.model()->hasChildren(tree.IndexOfPath(QStringLiteral("/proc"))));
    EXPECT_FALSE(tree.IndexOfPath(QStringLiteral("/proc/self")).isValid());
}

// A pseudo file system mounted below the song folder (here the song folder is "/"): its
// folder shows but cannot be opened, while an ordinary folder beside it opens.
TEST_F(FolderTreeTest, AFolderOnAPseudoFileSystemBelowTheSongFolderCannotBeOpened)
{
    TFolderTreeView tree;
    tree.resize(300, 400);
    tree.show();
    tree.SetRoot(QStringLiteral("/"));
    for (const char* pseudo : {"/proc", "/sys"}) {
        SCOPED_TRACE(pseudo);
        const QString folder = QLatin1String(pseudo);
        ASSERT_TRUE(waitForNode(&tree, folder).isValid());
        doubleClick(&tree, tree.IndexOfPath(folder));
        QTest::qWait(400);
        EXPECT_FALSE(tree.model()->hasChildren(tree.IndexOfPath(folder)));
        EXPECT_EQ(tree.model()->rowCount(tree.IndexOfPath(folder)), 0);
    }
    EXPECT_FALSE(tree.IndexOfPath(QStringLiteral("/proc/self")).isValid());
    EXPECT_FALSE(tree.IndexOfPath(QStringLiteral("/sys/kernel")).isValid());

    doubleClick(&tree, tree.IndexOfPath(QStringLiteral("/usr")));
    EXPECT_TRUE(waitForNode(&tree, QStringLiteral("/usr/lib")).isValid());
}

// A missing or empty song folder shows nothing; a folder made later shows after SetRoot.
TEST_F(FolderTreeTest, AMissingSongFolderShowsNothing)
{
    TFolderTreeView tree;
    tree.show();
    const QString missing = songs.filePath("Missing");
    for (const QString& root : {QString(), missing}) {
        tree.SetRoot(root);
        QTest::qWait(200);
        EXPECT_EQ(tree.model()->rowCount(tree.rootIndex()), 0) << root.toStdString();
    }
    QDir().mkpath(missing + QStringLiteral("/Sub"));
    tree.SetRoot(missing);
    EXPECT_TRUE(waitForNode(&tree, missing + QStringLiteral("/Sub")).isValid());
}

// A folder on a memory file system when there is one: removing thousands of folders from a
// busy disk takes many seconds.
QString fastTemporaryTemplate()
{
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/tunelog-tree-XXXXXX") : QString();
}

// Records the row insertions and removals below the top node, and the turns the window
// had (a zero timer's ticks) at each insertion.
struct RowSignals {
    explicit RowSignals(QAbstractItemModel* model)
    {
        QObject::connect(&ticker, &QTimer::timeout, &context, [this] { ++turns; });
        ticker.start(0);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context, [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) {
                inserted.emplace_back(first, last);
                turnAtInsert.push_back(turns);
            }
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context, [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) {
                removed.emplace_back(first, last);
                turnAtRemove.push_back(turns);
            }
        });
    }
    // The most rows inserted and removed within one turn of the window.
    int mostRowsInATurn() const
    {
        std::map<int, int> rows;
        for (size_t i = 0; i < inserted.size(); ++i)
            rows[turnAtInsert[i]] += inserted[i].second - inserted[i].first + 1;
        for (size_t i = 0; i < removed.size(); ++i)
            rows[turnAtRemove[i]] += removed[i].second - removed[i].first + 1;
        int most = 0;
        for (const auto& [turn, count] : rows)
            most = std::max(most, count);
        return most;
    }
    QObject context;
    QTimer ticker;
    int turns = 0;
    std::vector<std::pair<int, int>> inserted; // first, last
    std::vector<int> turnAtInsert;
    std::vector<std::pair<int, int>> removed;
    std::vector<int> turnAtRemove;
};

QString numbered(int i)
{
    return QStringLiteral("F%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A folder of very many subfolders: its listing goes in as a few insertions of sorted rows,
// in slices with the window's turn between them, never row by row.
TEST_F(FolderTreeTest, AListingOfManyFoldersComesInAFewSlices)
{
    constexpr int kFolders = 5000;
    QTemporaryDir big(fastTemporaryTemplate());
    ASSERT_TRUE(big.isValid());
    // Made in reverse: the listing's order is not the order on disk.
    for (int i = kFolders - 1; i >= 0; --i)
        ASSERT_TRUE(QDir().mkdir(big.filePath(numbered(i))));

    TFolderTreeView tree;
    tree.resize(300, 400);
    tree.show();
    RowSignals rows(tree.model());
    tree.SetRoot(big.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.IndexOfPath(big.path()).isValid() && !tree.Busy()
                                             && tree.model()->rowCount(tree.IndexOfPath(big.path())) == kFolders; },
                                30000));
    const QModelIndex top = tree.IndexOfPath(big.path());
    ASSERT_GE(rows.inserted.size(), 2u) << "a long listing comes in slices";
    EXPECT_LE(rows.inserted.size(), 10u) << "the listing went in in " << rows.inserted.size() << " pieces";
    EXPECT_GT(rows.turnAtInsert.back(), rows.turnAtInsert.front()) << "the window had no turn between the slices";
    int expectFirst = 0;
    for (const auto& [first, last] : rows.inserted) {
        EXPECT_EQ(first, expectFirst);
        expectFirst = last + 1;
    }
    EXPECT_EQ(expectFirst, kFolders);
    for (int row : {0, 1, kFolders / 2, kFolders - 1})
        EXPECT_EQ(tree.PathOf(tree.model()->index(row, 0, top)), big.filePath(numbered(row))) << row;
}

// A listing again (F5) takes the gone folders out in one removal per contiguous run of them
// and puts the new ones in the same way, keeping the nodes (and the opened state) of the
// folders still there.
TEST_F(FolderTreeTest, AListingAgainRemovesAndInsertsWholeRuns)
{
    constexpr int kFolders = 40;
    QTemporaryDir dir(fastTemporaryTemplate());
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < kFolders; ++i)
        ASSERT_TRUE(QDir().mkdir(dir.filePath(numbered(i))));
    QDir().mkpath(dir.filePath(numbered(20) + QStringLiteral("/Inner")));

    TFolderTreeView tree;
    QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.resize(300, 400);
    tree.show();
    tree.SetRoot(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.IndexOfPath(dir.filePath(numbered(kFolders - 1))).isValid() && !tree.Busy(); }, 10000));
    const QModelIndex top = tree.IndexOfPath(dir.path());
    tree.expand(tree.IndexOfPath(dir.filePath(numbered(20))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.IndexOfPath(dir.filePath(numbered(20) + QStringLiteral("/Inner"))).isValid(); }, 10000));

    // Rows 5..9 and 30..34 go; two new folders come after row 24 and two at the end.
    for (int i : {5, 6, 7, 8, 9, 30, 31, 32, 33, 34})
        ASSERT_TRUE(QDir().rmdir(dir.filePath(numbered(i))));
    for (const char* added : {"F00024a", "F00024b", "G1", "G2"})
        ASSERT_TRUE(QDir().mkdir(dir.filePath(QLatin1String(added))));
    RowSignals rows(tree.model());
    tree.SetRoot(dir.path()); // the same folder again: what was listed is listed anew
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.Busy() && tree.model()->rowCount(top) == kFolders - 10 + 4; }, 10000));
    // From the first row to the last, each run at its row as the rows stand when it goes.
    EXPECT_EQ(rows.removed, (std::vector<std::pair<int, int>>{{5, 9}, {27, 31}}));
    EXPECT_EQ(rows.inserted, (std::vector<std::pair<int, int>>{{20, 21}, {32, 33}}));
    EXPECT_TRUE(tree.IndexOfPath(dir.filePath(numbered(20) + QStringLiteral("/Inner"))).isValid());
    EXPECT_TRUE(tree.isExpanded(tree.IndexOfPath(dir.filePath(numbered(20)))));
    QStringList names;
    for (int row = 0; row < tree.model()->rowCount(top); ++row)
        names << tree.model()->index(row, 0, top).data().toString();
    QStringList expected;
    for (int i = 0; i < kFolders; ++i) {
        if ((i >= 5 && i <= 9) || (i >= 30 && i <= 34))
            continue;
        expected << numbered(i);
        if (i == 24)
            expected << QStringLiteral("F00024a") << QStringLiteral("F00024b");
    }
    expected << QStringLiteral("G1") << QStringLiteral("G2");
    EXPECT_EQ(names, expected);
}

// The names of a node's rows, in order.
QStringList rowNames(const QAbstractItemModel* model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names << model->index(row, 0, parent).data().toString();
    return names;
}

// The folders in `dir` in the tree's order (the names here sort alike in every order).
QStringList foldersOnDisk(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    return names;
}

// `count` new folders after every `every`-th folder (at the `at`-th one of each).
std::function<QStringList(int)> newRuns(int every, int at, int count)
{
    return [=](int i) {
        QStringList names;
        if (i % every == at)
            for (int n = 0; n < count; ++n)
                names << numbered(i) + QStringLiteral("n%1").arg(n, 2, 10, QLatin1Char('0'));
        return names;
    };
}

// A folder listed again (F5) after some of its folders went and others came, whatever the
// pattern: the tree shows exactly the folders on disk in their order, the nodes of those
// still there kept (what was opened below them stays open, the current one stays current),
// and every step as the views are told of it holds (Qt's model tester checks the model at
// each one). The cases of more than 2,000 changes are merged in more than one slice.
TEST_F(FolderTreeTest, AListingAgainShowsTheFoldersOnDiskWhateverThePatternOfChanges)
{
    struct Case {
        const char* name;
        int folders; // F00000, F00001, ... at first
        std::function<bool(int)> gone; // which of them go
        std::function<QStringList(int)> newAfter; // the new folders after the i-th one
        // Listed again a second time, after these went too, while the first listing is
        // still being merged in.
        std::function<bool(int)> goneThen;
    };
    const auto none = [](int) { return QStringList(); };
    const Case cases[] = {
        {"runs going and coming between kept ones", 2400, [](int i) { return i % 50 >= 10 && i % 50 < 35; },
         newRuns(50, 40, 25), {}},
        {"every other one replaced", 600, [](int i) { return i % 2 == 1; },
         [](int i) { return i % 2 == 0 ? QStringList{numbered(i) + QStringLiteral("a")} : QStringList(); }, {}},
        {"all gone", 2200, [](int) { return true; }, none, {}},
        {"all gone and as many new", 1200, [](int) { return true; },
         [](int i) { return QStringList{QStringLiteral("G%1").arg(i, 5, 10, QLatin1Char('0'))}; }, {}},
        {"the first and the last gone, new ones before and after", 300, [](int i) { return i == 0 || i == 299; },
         [](int i) { return i == 299 ? QStringList{QStringLiteral("G1"), QStringLiteral("G2")} : QStringList(); }, {}},
        {"nothing changed", 500, [](int) { return false; }, none, {}},
        {"changed again while the first listing is merged in", 2400, [](int i) { return i % 100 < 50; },
         newRuns(100, 70, 40), [](int i) { return i % 100 >= 80 && i % 100 < 90; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(fastTemporaryTemplate());
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < c.folders; ++i)
            ASSERT_TRUE(QDir().mkdir(dir.filePath(numbered(i))));
        // The first folder kept opened, with a folder inside, and the last one kept current.
        int opened = 0;
        while (opened < c.folders && c.gone(opened))
            ++opened;
        const bool anyKept = opened < c.folders;
        int current = c.folders - 1;
        while (current > opened && (c.gone(current) || (c.goneThen && c.goneThen(current))))
            --current;
        if (anyKept) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(numbered(opened) + QStringLiteral("/Inner"))));
        }

        TFolderTreeView tree;
        QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        tree.resize(300, 400);
        tree.show();
        tree.SetRoot(dir.path());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tree.IndexOfPath(dir.path()).isValid() && !tree.Busy() && tree.model()->rowCount(tree.IndexOfPath(dir.path())) == c.folders; },
            60000));
        const QModelIndex top = tree.IndexOfPath(dir.path());
        if (anyKept) {
            tree.expand(tree.IndexOfPath(dir.filePath(numbered(opened))));
            ASSERT_TRUE(waitForNode(&tree, dir.filePath(numbered(opened) + QStringLiteral("/Inner"))).isValid());
            tree.setCurrentIndex(tree.IndexOfPath(dir.filePath(numbered(current))));
        }

        const auto change = [&](const std::function<bool(int)>& gone, const std::function<QStringList(int)>& newAfter) {
            for (int i = 0; i < c.folders; ++i) {
                if (gone(i) && QDir(dir.filePath(numbered(i))).exists()) {
                    ASSERT_TRUE(QDir(dir.filePath(numbered(i))).removeRecursively());
                }
                for (const QString& name : newAfter(i))
                    ASSERT_TRUE(QDir().mkpath(dir.filePath(name)));
            }
        };
        change(c.gone, c.newAfter);
        tree.SetRoot(dir.path()); // F5
        if (c.goneThen) {
            // Both listings arrive before the window's next turn: the first one's merge has
            // its first slice in when the second one comes.
            QTest::qSleep(300);
            change(c.goneThen, none);
            tree.SetRoot(dir.path());
            QTest::qSleep(300);
        }
        const QStringList expected = foldersOnDisk(dir.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.Busy() && rowNames(tree.model(), top) == expected; }, 60000))
            << rowNames(tree.model(), top).size() << " rows, " << expected.size() << " on disk";
        if (anyKept) {
            EXPECT_TRUE(tree.isExpanded(tree.IndexOfPath(dir.filePath(numbered(opened)))));
            EXPECT_TRUE(tree.IndexOfPath(dir.filePath(numbered(opened) + QStringLiteral("/Inner"))).isValid());
            EXPECT_EQ(tree.SelectedPath().toStdString(), dir.filePath(numbered(current)).toStdString());
        }
        for (int row = 0; row < tree.model()->rowCount(top); row += 97) {
            const QModelIndex index = tree.model()->index(row, 0, top);
            EXPECT_EQ(tree.model()->parent(index), top);
            EXPECT_EQ(tree.IndexOfPath(dir.filePath(expected[row])), index) << row;
        }
    }
}

// F5 over a folder of 20,000 folders of which every other one went and a new one came in its
// place: each row of the merge is put in its place about once, never once for every change
// before it, and no turn of the window changes more than 2,000 rows.
TEST_F(FolderTreeTest, AListingAgainWithInterleavedChangesPlacesEachRowOnceAndComesInSlices)
{
    constexpr int kFolders = 20000;
    QTemporaryDir dir(fastTemporaryTemplate());
    ASSERT_TRUE(dir.isValid());
    for (int i = 0; i < kFolders; ++i)
        ASSERT_TRUE(QDir().mkdir(dir.filePath(numbered(i))));
    TFolderTreeView tree;
    tree.resize(300, 400);
    tree.show();
    tree.SetRoot(dir.path());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tree.IndexOfPath(dir.path()).isValid() && !tree.Busy() && tree.model()->rowCount(tree.IndexOfPath(dir.path())) == kFolders; },
        60000));
    const QModelIndex top = tree.IndexOfPath(dir.path());

    for (int i = 1; i < kFolders; i += 2) {
        ASSERT_TRUE(QDir().rmdir(dir.filePath(numbered(i))));
        ASSERT_TRUE(QDir().mkdir(dir.filePath(numbered(i - 1) + QStringLiteral("a"))));
    }
    const quint64 placedBefore = tree.NodesPlaced();
    RowSignals rows(tree.model());
    tree.SetRoot(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.Busy() && !rows.inserted.empty(); }, 120000));

    // The former rows and the listed ones, each placed a few times at most.
    const quint64 placed = tree.NodesPlaced() - placedBefore;
    EXPECT_LE(placed, quint64(3 * (kFolders + kFolders))) << placed << " rows placed";
    EXPECT_EQ(rows.removed.size(), size_t(kFolders / 2));
    EXPECT_EQ(rows.inserted.size(), size_t(kFolders / 2));
    EXPECT_LE(rows.mostRowsInATurn(), 2000) << "rows changed in one turn of the window";
    ASSERT_EQ(tree.model()->rowCount(top), kFolders);
    for (int row : {0, 1, 2, 3, kFolders / 2, kFolders / 2 + 1, kFolders - 2, kFolders - 1}) {
        const int i = row / 2 * 2;
        EXPECT_EQ(tree.PathOf(tree.model()->index(row, 0, top)), dir.filePath(numbered(i) + (row % 2 ? QStringLiteral("a") : QString())))
            << row;
    }
}

// A folder chosen in the tree that F5 finds gone (renamed from outside, or a folder above it
// renamed) takes the folder filter with it: the grid shows every song and no folder is
// highlighted or current; the grid never goes on to a neighbouring folder. A folder chosen
// afterwards filters as usual.
TEST_F(FolderTreeTest, AChosenFolderGoneAtF5ClearsTheFolderFilterInsteadOfMovingToANeighbour)
{
    struct Case {
        const char* chosen;
        const char* renamed;
        const char* to;
        const char* chosenAfter; // then chosen, showing one song
    };
    for (const Case& c : {Case{"Praise", "Praise", "Praise2", "Praise2"}, Case{"Praise/Old", "Praise", "Lobpreis", "Lobpreis/Old"}}) {
        SCOPED_TRACE(c.chosen);
        TTunelogForm form;
        showForm(form, 4);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        test::clickAt(form.StandardBar()->widgetForAction(form.btnShowFolders));
        ASSERT_TRUE(form.btnShowFolders->isChecked());
        TFolderTreeView* tree = form.FolderTree();
        const auto choose = [&](const QString& folder) {
            tree->RevealPath(folder);
            const QModelIndex node = waitForNode(tree, folder);
            ASSERT_TRUE(node.isValid());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->Busy(); }, 10000));
            tree->scrollTo(node);
            test::clickAt(tree->viewport(), tree->visualRect(node).center());
            ASSERT_EQ(tree->SelectedPath(), folder);
            ASSERT_EQ(form.Grid()->model()->rowCount(), 1);
        };
        choose(songs.filePath(QLatin1String(c.chosen)));
        // Its neighbour is there to be moved to.
        ASSERT_TRUE(tree->IndexOfPath(songs.filePath("Hymns")).isValid());

        ASSERT_TRUE(QDir(songs.path()).rename(QLatin1String(c.renamed), QLatin1String(c.to)));
        QTest::keyClick(form.windowHandle(), Qt::Key_F5);
        ASSERT_TRUE(waitForNode(tree, songs.filePath(QLatin1String(c.to))).isValid());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->Busy() && !tree->IndexOfPath(songs.filePath(QLatin1String(c.renamed))).isValid(); }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(form.Grid()->model()->rowCount(), 4) << "the grid is filtered by " << tree->SelectedPath().toStdString();
        EXPECT_EQ(tree->SelectedPath().toStdString(), "");
        EXPECT_FALSE(tree->currentIndex().isValid());
        EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());

        choose(songs.filePath(QLatin1String(c.chosenAfter)));
        ASSERT_TRUE(QDir(songs.path()).rename(QLatin1String(c.to), QLatin1String(c.renamed)));
    }
}

} // namespace
