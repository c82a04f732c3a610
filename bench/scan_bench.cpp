// Folder scan speed: a synthetic song tree of 20,000 ".sng" files in 2,000 folders with a
// link loop, scanned the way the song tables scan it, against a bare find-style walk of the
// same tree in the same run (readdir with d_type, no link following), with and without a
// stat of every matching file.
#include "foundation/QKDirectories.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTopFolders = 40;
constexpr int kSubFolders = 49; // 40 + 40 * 49 = 2,000 folders
constexpr int kFilesPerFolder = 10;

struct Tree {
    QTemporaryDir dir;
    QString root;
    int files = 0;

    Tree()
    {
        root = dir.path() + "/Songs";
        QDir().mkpath(root);
        auto fill = [this](const QString& folder, int count) {
            for (int i = 0; i < count; ++i) {
                QFile f(folder + QStringLiteral("/Song %1.sng").arg(i));
                f.open(QIODevice::WriteOnly);
                f.write("#Title=Song\n---\nLine\n");
                ++files;
            }
        };
        // 40 top folders with 49 subfolders each; the files spread over all 2,000 folders.
        for (int t = 0; t < kTopFolders; ++t) {
            const QString top = root + QStringLiteral("/Collection %1").arg(t);
            QDir().mkpath(top);
            fill(top, kFilesPerFolder);
            for (int s = 0; s < kSubFolders; ++s) {
                const QString sub = top + QStringLiteral("/Part %1").arg(s);
                QDir().mkpath(sub);
                fill(sub, kFilesPerFolder);
            }
        }
        // The loop: a link in a subfolder pointing back at its parent folder.
        const QString loop = root + "/Collection 0/Part 0/back";
        ::symlink(QFile::encodeName(root + "/Collection 0").constData(), QFile::encodeName(loop).constData());
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

bool endsWithSng(const char* n)
{
    const size_t len = std::strlen(n);
    return len >= 4 && strcasecmp(n + len - 4, ".sng") == 0;
}

// find -name '*.sng' (optionally with -printf "%s %T@"): no symlinks followed.
long walk(int fd, bool statFiles)
{
    DIR* d = fdopendir(fd);
    if (!d)
        return 0;
    long count = 0;
    while (const dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.')
            continue;
        if (e->d_type == DT_DIR) {
            const int sub = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0)
                count += walk(sub, statFiles);
        } else if (endsWithSng(n)) {
            if (statFiles) {
                struct stat st;
                if (fstatat(dirfd(d), n, &st, 0) == 0)
                    benchmark::DoNotOptimize(st.st_size + st.st_mtime);
            }
            ++count;
        }
    }
    closedir(d);
    return count;
}

void BM_DirectoryScan(benchmark::State& state)
{
    Tree& t = tree();
    long found = 0;
    for (auto _ : state) {
        auto scan = std::make_unique<tunelog::TDirectoryScan>();
        scan->Scan(t.root, ".sng", tunelog::dsScanSubDirs, 255);
        found = scan->Count();
        benchmark::DoNotOptimize(found);
        // Freeing the records belongs to their user, not to the scan.
        state.PauseTiming();
        scan.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = double(found);
    state.counters["files/s"] = benchmark::Counter(double(found) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FindWalk(benchmark::State& state)
{
    Tree& t = tree();
    const QByteArray root = QFile::encodeName(t.root);
    const bool statFiles = state.range(0) != 0;
    long found = 0;
    for (auto _ : state) {
        found = walk(open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), statFiles);
        benchmark::DoNotOptimize(found);
    }
    state.counters["records"] = double(found);
    state.counters["files/s"] = benchmark::Counter(double(found) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_DirectoryScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWalk)->Arg(0)->ArgName("stat")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWalk)->Arg(1)->ArgName("stat")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
