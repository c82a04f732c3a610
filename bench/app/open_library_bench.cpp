// Opening a song library as the user meets it: every figure comes from a fresh process
// (this program started again in a child mode for each measurement), on a library the
// program has never scanned, with a warm page cache. Each figure is the median of a few
// runs; the floor is measured in the same run:
// - floor: one thread, no Qt: readdir + openat + read of every ".sng" file (the same bytes
//   the scan reads);
// - scan: TSongsDataModule::AddUpdateAllSongs on all processors, and pinned to one
//   processor (`taskset -c 0`, the floor pinned too);
// - list: the folder listing alone (TDirectoryScan::ScanNames) against a find-style walk
//   that stats every song file;
// - grid: from starting the process to the first painted grid (scan, the grid's own sort
//   model sorting the title column);
// - peak memory of the scanning process (ru_maxrss) at 10,000 and 100,000 songs.
// The library mixes encodings like real ones: 70 % UTF-8 with mark, 20 % Windows-1252,
// 10 % UTF-16 LE with mark; sizes from 0.5 to 6 KB; three folder levels. Libraries are kept
// in $TMPDIR/tunelog-bench-library-<count>-v1 between runs (delete them to rebuild).
//
// The in-process figures (the second scan in one process) are the secondary line in
// songtables_bench.
#include "app/grid/SongGridProxy.h"
#include "foundation/ProgressSink.h"
#include "foundation/QKDirectories.h"
#include "platform/AnsiCodePage.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"

#include "BenchChild.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace tunelog;

namespace {

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// --- the library ------------------------------------------------------------------------

QString libraryRoot(int count)
{
    const QByteArray tmp = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    return QFile::decodeName(tmp) + QStringLiteral("/tunelog-bench-library-%1-v1/Songs/").arg(count);
}

void makeLibrary(int count)
{
    const QString root = libraryRoot(count);
    const QString done = root + QStringLiteral("../complete");
    if (QFile::exists(done))
        return;
    QDir(root + QStringLiteral("..")).removeRecursively();
    QRandomGenerator rng(20261217u + quint32(count));
    static const char* const kWords[] = {"Herr", "Gott", "Licht", "grace", "Glory", "König", "Frieden", "Heart",
                                         "Morgen", "Nacht", "River", "Stern", "Freude", "Love", "Holy", "Lob",
                                         "Zion", "Äcker", "Über", "Öl", "wonderful", "Name", "Kreuz", "Seele"};
    static const char* const kKeys[] = {"C", "D", "E", "F", "G", "A", "B", "Bb", "Eb", "F#m", "Am", "Em"};
    const int nWords = int(std::size(kWords));
    for (int i = 0; i < count; ++i) {
        // Three levels: 10 collections of 10 parts of 10 groups.
        const QString folder = root + QStringLiteral("Sammlung %1/Teil %2/Gruppe %3/").arg(i % 10).arg((i / 10) % 10).arg((i / 100) % 10);
        if (i < 1000)
            QDir().mkpath(folder);
        auto words = [&](int n) {
            QString s;
            for (int w = 0; w < n; ++w)
                s += (w ? QStringLiteral(" ") : QString()) + QString::fromUtf8(kWords[rng.bounded(nWords)]);
            return s;
        };
        QString text;
        text += QStringLiteral("#LangCount=1\r\n#Editor=Lyrivox 6.0\r\n#Version=3\r\n");
        text += QStringLiteral("#Title=%1 %2\r\n").arg(words(2 + int(rng.bounded(4)))).arg(i);
        text += QStringLiteral("#OTitle=%1\r\n#TitleLang2=%2\r\n").arg(words(3), words(3));
        text += QStringLiteral("#Author=%1\r\n#Melody=%2\r\n").arg(words(2), words(2));
        text += QStringLiteral("#(c)=%1 Verlag %2\r\n").arg(1900 + rng.bounded(124)).arg(words(1));
        text += QStringLiteral("#Key=%1\r\n").arg(QLatin1StringView(kKeys[rng.bounded(int(std::size(kKeys)))]));
        if (rng.bounded(3) == 0)
            text += QStringLiteral("#Transpose=2\r\n");
        text += QStringLiteral("#CCLI=%1\r\n#Songbook=Liederbuch %2\r\n#ChurchSongID=%3\r\n")
                    .arg(1000000 + rng.bounded(6000000)).arg(rng.bounded(40)).arg(rng.bounded(2000));
        text += QStringLiteral("#SongQA=TcL\r\n#Chords=MCwwLEcNMTAsMCxEDTAsMSxFbQ0=\r\n---\r\n");
        const int kind = int(rng.bounded(10)); // 0..6 UTF-8 with mark, 7..8 Windows-1252, 9 UTF-16
        const int target = 500 + int(rng.bounded(5500));
        while (text.size() * (kind == 9 ? 2 : 1) < target)
            text += words(8) + QStringLiteral("\r\n");
        QByteArray bytes;
        if (kind <= 6)
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
        else if (kind <= 8)
            bytes = platform::toWindows1252(text);
        else
            bytes = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        QFile f(folder + QStringLiteral("Lied %1.sng").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QFile(done).open(QIODevice::WriteOnly);
}

// --- the child measurements --------------------------------------------------------------

bool isSong(const char* n)
{
    const size_t len = std::strlen(n);
    return len >= 4 && strcasecmp(n + len - 4, ".sng") == 0;
}

// readdir + openat + read of every song file on one thread.
qint64 floorWalk(int fd, std::vector<char>& buffer, bool statOnly, long* files)
{
    DIR* dir = fdopendir(fd);
    if (!dir)
        return 0;
    qint64 total = 0;
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.')
            continue;
        if (e->d_type == DT_DIR) {
            const int sub = openat(dirfd(dir), n, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                total += floorWalk(sub, buffer, statOnly, files);
            continue;
        }
        if (!isSong(n))
            continue;
        ++*files;
        if (statOnly) {
            struct stat st;
            if (fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0)
                total += st.st_size;
            continue;
        }
        const int f = openat(dirfd(dir), n, O_RDONLY | O_CLOEXEC);
        if (f < 0)
            continue;
        ssize_t got;
        while ((got = ::read(f, buffer.data(), buffer.size())) > 0)
            total += got;
        ::close(f);
    }
    closedir(dir);
    return total;
}

class NoProgress : public IProgress {
public:
    qint32 MaxProgress() const override { return m_max; }
    void SetMaxProgress(qint32 v) override { m_max = v; }
    void ProgressStepItTimed(qint32) override {}
    bool Aborted() const override { return false; }

private:
    qint32 m_max = 0;
};

long peakRssKb()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs one measurement and prints "<start ns> <end ns> <peak KB> <items>".
int child(const std::string& kind, const QString& root, qint64 spawnedAt)
{
    const QByteArray rootBytes = QFile::encodeName(root);
    long items = 0;
    qint64 start = monotonicNs();
    if (kind == "floor" || kind == "find") {
        std::vector<char> buffer(64 * 1024);
        benchmark::DoNotOptimize(floorWalk(open(rootBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), buffer,
                                           kind == "find", &items));
    } else if (kind == "list") {
        TDirectoryScan scan;
        scan.ScanNames(root, {QStringLiteral(".sng")}, dsScanSubDirs, 255, [&items](const TScanEntry&) { ++items; });
    } else if (kind == "scan") {
        int argc = 1;
        char name[] = "open_library_bench";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        start = monotonicNs();
        TSongsDataModule dm;
        NoProgress progress;
        dm.AddUpdateAllSongs(root, &progress);
        items = dm.SongsMemTable().recordCount();
    } else if (kind == "grid") {
        // From the start of the process to the first painted grid, sorted by title.
        start = spawnedAt;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "open_library_bench";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        TSongsDataModule dm;
        SongTableModel model(dm.SongsMemTable());
        TSongGridProxy proxy;
        proxy.setSourceModel(&model);
        QTableView view;
        view.setModel(&proxy);
        view.setSortingEnabled(true);
        view.sortByColumn(int(SongField::Title), Qt::AscendingOrder);
        view.resize(1200, 800);
        NoProgress progress;
        dm.AddUpdateAllSongs(root, &progress);
        view.show();
        view.viewport()->repaint();
        items = proxy.rowCount();
    }
    const qint64 end = monotonicNs();
    std::printf("%lld %lld %ld %ld\n", static_cast<long long>(start), static_cast<long long>(end), peakRssKb(), items);
    return 0;
}

// --- the parent: one fresh process per measurement -----------------------------------------

struct Figure {
    double ms = 0;
    double peakKb = 0;
    long items = 0;
};

Figure runChild(const std::string& kind, int count, bool pinned)
{
    const std::string root = QFile::encodeName(libraryRoot(count)).toStdString();
    std::vector<std::string> args;
    if (pinned)
        args = {"taskset", "-c", "0"};
    // The start of the process, for the grid figure.
    args.insert(args.end(), {bench::selfExecutable(), "--child", kind, root, std::to_string(monotonicNs())});
    const std::string out = bench::runAndReadOutput(args, pinned);
    long long start = 0, end = 0;
    long peak = 0, items = 0;
    if (std::sscanf(out.c_str(), "%lld %lld %ld %ld", &start, &end, &peak, &items) != 4)
        return {};
    return {double(end - start) / 1e6, double(peak), items};
}

Figure median(const std::string& kind, int count, bool pinned, int runs)
{
    std::vector<Figure> figures;
    for (int i = 0; i < runs; ++i)
        figures.push_back(runChild(kind, count, pinned));
    std::sort(figures.begin(), figures.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
    return figures[figures.size() / 2];
}

constexpr int kRuns = 5;

// Scan on all processors and on one, each against the floor measured alongside.
void BM_OpenLibrary(benchmark::State& state)
{
    const int count = int(state.range(0));
    makeLibrary(count);
    runChild("floor", count, false); // warm the page cache
    Figure floorAll, scanAll, floorOne, scanOne;
    for (auto _ : state) {
        floorAll = median("floor", count, false, kRuns);
        scanAll = median("scan", count, false, kRuns);
        floorOne = median("floor", count, true, kRuns);
        scanOne = median("scan", count, true, kRuns);
        state.SetIterationTime(scanAll.ms / 1000.0);
    }
    state.counters["songs"] = double(scanAll.items);
    state.counters["floor_ms"] = floorAll.ms;
    state.counters["scan_ms"] = scanAll.ms;
    state.counters["x_floor"] = scanAll.ms / floorAll.ms;
    state.counters["floor1_ms"] = floorOne.ms;
    state.counters["scan1_ms"] = scanOne.ms;
    state.counters["x_floor_1cpu"] = scanOne.ms / floorOne.ms;
    state.counters["peak_MB"] = scanAll.peakKb / 1024.0;
}

// The folder listing alone against a find-style walk with a stat of every song file.
void BM_ListFolders(benchmark::State& state)
{
    const int count = int(state.range(0));
    makeLibrary(count);
    runChild("floor", count, false);
    Figure find, list;
    for (auto _ : state) {
        find = median("find", count, false, kRuns);
        list = median("list", count, false, kRuns);
        state.SetIterationTime(list.ms / 1000.0);
    }
    state.counters["find_ms"] = find.ms;
    state.counters["list_ms"] = list.ms;
    state.counters["x_find"] = list.ms / find.ms;
}

// From starting the program to the first painted grid, against the floor.
void BM_FirstGrid(benchmark::State& state)
{
    const int count = int(state.range(0));
    makeLibrary(count);
    runChild("floor", count, false);
    Figure floor, grid;
    for (auto _ : state) {
        floor = median("floor", count, false, kRuns);
        grid = median("grid", count, false, kRuns);
        state.SetIterationTime(grid.ms / 1000.0);
    }
    state.counters["floor_ms"] = floor.ms;
    state.counters["grid_ms"] = grid.ms;
    state.counters["x_floor"] = grid.ms / floor.ms;
}

} // namespace

BENCHMARK(BM_OpenLibrary)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolders)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstGrid)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], QFile::decodeName(argv[3]), std::atoll(argv[4]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
