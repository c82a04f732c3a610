// Main window and song grid speed on synthetic libraries of 10,000 and 50,000 songs:
// - FirstGrid: from creating the window to its first painted grid (offscreen): the window is
//   built, shown, scans the song folder inside the progress dialog and paints the grid;
// - FloorWalk: the floor for that: a bare walk of the same tree reading every file whole;
// - Sort: sorting the grid by Title and by ChurchSongID, with the sort keys already cached
//   (a later sort) and from a fresh model (the first sort, keys built);
// - Filter: applying a column filter (Author contains "smith");
// peak memory (the process's maximum resident size) is reported with FirstGrid.
#include "BenchApplication.h"
#include "SyntheticLibrary.h"

#include "app/dl_Tunelog.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using tunelog::bench::SyntheticLibrary;

namespace {

void ensureApplication()
{
    tunelog::bench::ensureFormApplication("mainform_bench");
}

using tunelog::bench::peakRssMiB;

void BM_FirstGrid(benchmark::State& state)
{
    ensureApplication();
    SyntheticLibrary& lib = SyntheticLibrary::get(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        tunelog::TTunelogForm form;
        form.SetSongDir(lib.root());
        form.show();
        while (form.StatusText().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QPixmap painted = form.Grid()->viewport()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        rows = form.Grid()->model()->rowCount();
    }
    state.counters["songs"] = rows;
    state.counters["peakRSS_MiB"] = peakRssMiB();
}

long walkAndRead(int fd, std::vector<char>& buffer)
{
    DIR* d = fdopendir(fd);
    if (!d)
        return 0;
    long count = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (e->d_type == DT_DIR) {
            const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                count += walkAndRead(sub, buffer);
        } else {
            const int f = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC);
            if (f >= 0) {
                while (read(f, buffer.data(), buffer.size()) > 0) {
                }
                close(f);
                ++count;
            }
        }
    }
    closedir(d);
    return count;
}

void BM_FloorWalk(benchmark::State& state)
{
    ensureApplication();
    SyntheticLibrary& lib = SyntheticLibrary::get(int(state.range(0)));
    const QByteArray root = QFile::encodeName(lib.root());
    std::vector<char> buffer(64 * 1024);
    long files = 0;
    for (auto _ : state) {
        files = walkAndRead(open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), buffer);
        benchmark::DoNotOptimize(files);
    }
    state.counters["songs"] = double(files);
}

// The song tables of one library, scanned once per size.
tunelog::TSongsDataModule& tables(int count)
{
    static std::map<int, std::unique_ptr<tunelog::TSongsDataModule>> modules;
    auto& m = modules[count];
    if (!m) {
        m = std::make_unique<tunelog::TSongsDataModule>();
        m->AddUpdateAllSongs(SyntheticLibrary::get(count).root(), nullptr);
    }
    return *m;
}

void sortBench(benchmark::State& state, int designColumn)
{
    ensureApplication();
    tunelog::SongTableModel model(tables(int(state.range(0))).SongsMemTable());
    const bool cold = state.range(1) != 0;
    auto proxy = std::make_unique<tunelog::TSongGridProxy>();
    proxy->setSourceModel(&model);
    const int column = proxy->sourceColumnOf(designColumn);
    proxy->sort(column, Qt::DescendingOrder); // warm: keys cached
    bool ascending = true;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            proxy = std::make_unique<tunelog::TSongGridProxy>();
            proxy->setSourceModel(&model);
            state.ResumeTiming();
        }
        proxy->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        benchmark::DoNotOptimize(proxy->rowCount());
    }
    state.counters["rows"] = proxy->rowCount();
}

void BM_SortTitle(benchmark::State& state)
{
    sortBench(state, tunelog::colTitle);
}

void BM_SortChurchSongID(benchmark::State& state)
{
    sortBench(state, tunelog::colChurchSongID);
}

void BM_Filter(benchmark::State& state)
{
    ensureApplication();
    tunelog::SongTableModel model(tables(int(state.range(0))).SongsMemTable());
    tunelog::TSongGridProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(proxy.sourceColumnOf(tunelog::colTitle), Qt::AscendingOrder);
    const int author = proxy.sourceColumnOf(7);
    int shown = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        proxy.setColumnFilter(author, {tunelog::TGridFilterCondition::Contains, QStringLiteral("smith")});
        shown = proxy.rowCount();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        proxy.clearColumnFilter(author);
    }
    state.counters["shown"] = shown;
    state.counters["rows"] = proxy.rowCount();
}

} // namespace

BENCHMARK(BM_FloorWalk)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstGrid)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortTitle)->ArgsProduct({{10000, 50000}, {0, 1}})->ArgNames({"songs", "cold"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortChurchSongID)->ArgsProduct({{10000, 50000}, {0, 1}})->ArgNames({"songs", "cold"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
