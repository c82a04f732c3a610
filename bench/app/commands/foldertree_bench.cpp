// Folder tree: F5 over a song folder of 60,000 subfolders, the tree shown (offscreen) with
// the song folder open.
// - RelistInterleaved: between two F5 every other folder went and a new one came in its
//   place (30,000 removals and 30,000 insertions, each a run of one between kept folders);
//   timed from F5 until the tree shows the folders on disk. longest_turn_ms is the longest
//   stretch in which the window's thread did not come back to its event loop.
// - RelistUnchanged (floor): the same F5 with nothing changed: the folder read on the tree's
//   thread and every row looked at once.
#include "BenchApplication.h"

#include "app/commands/FolderTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

QString numbered(int i)
{
    return QStringLiteral("F%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A song folder of `count` folders, each odd one either there or replaced by a folder named
// after its even neighbour.
class FolderOfFolders {
public:
    explicit FolderOfFolders(int count) : m_count(count)
    {
        for (int i = 0; i < count; ++i)
            QDir().mkdir(m_dir.filePath(numbered(i)));
    }
    QString path() const { return m_dir.path(); }
    void swapOddOnes()
    {
        for (int i = 1; i < m_count; i += 2) {
            const QString odd = m_dir.filePath(numbered(i));
            const QString other = m_dir.filePath(numbered(i - 1) + QStringLiteral("a"));
            QDir().rmdir(m_replaced ? other : odd);
            QDir().mkdir(m_replaced ? odd : other);
        }
        m_replaced = !m_replaced;
    }

private:
    QTemporaryDir m_dir;
    int m_count;
    bool m_replaced = false;
};

struct ShownTree {
    tunelog::TFolderTreeView tree;
    QString root;

    explicit ShownTree(const QString& folder, int count) : root(folder)
    {
        tree.resize(300, 600);
        tree.show();
        tree.SetRoot(folder);
        while (!(tree.IndexOfPath(root).isValid() && !tree.Busy() && tree.model()->rowCount(tree.IndexOfPath(root)) == count))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // F5 until the listing is merged in; the longest turn of the window meanwhile (ms).
    double relist()
    {
        double longest = 0;
        QElapsedTimer turn;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
            turn.restart();
        });
        turn.start();
        ticker.start();
        tree.SetRoot(root);
        while (tree.Busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return longest;
    }
};

void relistCase(benchmark::State& state, bool change)
{
    tunelog::bench::ensureFormApplication("foldertree_bench");
    const int count = int(state.range(0));
    FolderOfFolders folder(count);
    ShownTree shown(folder.path(), count);
    double longest = 0;
    for (auto _ : state) {
        if (change) {
            state.PauseTiming();
            folder.swapOddOnes();
            state.ResumeTiming();
        }
        longest = std::max(longest, shown.relist());
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["rows"] = shown.tree.model()->rowCount(shown.tree.IndexOfPath(shown.root));
}

void BM_RelistInterleaved(benchmark::State& state)
{
    relistCase(state, true);
}

void BM_RelistUnchanged(benchmark::State& state)
{
    relistCase(state, false);
}

} // namespace

BENCHMARK(BM_RelistInterleaved)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_RelistUnchanged)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK_MAIN();
