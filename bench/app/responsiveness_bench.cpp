// How long the window does not answer, and how long a termination request waits, on what
// real disks hold. The real program is started in a fresh process (offscreen) on generated
// data:
// - OpenLibraryLongestWait/<songs>/<folders>: a library of 10,000 and of 50,000 songs in
//   100 folders, 100,000 songs in one folder, and 250,000 songs in folders of 100;
// - OpenFolderTreeLongestWait/100000: a song folder of 100,000 subfolders (and a few songs),
//   opened in the folder tree;
// - LoadScheduleLongestWait/200000: an auto-saved schedule of 200,000 items (naming the
//   songs of a library of 10,000) loaded into the grid.
// With its responsiveness probe on (app/ResponsivenessProbe.h) the program pings its
// user-interface thread every 5 ms from the moment the window first shows and walks through
// the first scan (inside its progress dialog), the first grid, opening the folder tree, a
// sort by title, a filter on the author, F5 and loading the schedule. Each counter is the
// longest time one ping waited for an answer in that step, in milliseconds; "idle" is the
// same for a second in which nothing happens (the floor of the measurement in the same run).
// - TerminationRequest/<songs>/<when>: the time from SIGTERM to the end of the process,
//   during the first scan (0: once the scan has been under way for half a second) and after
//   it (1: a second after the grid was given the songs), on a library of 250,000 songs.
// The goal: no step over 200 ms, and the program ends within 2 s of a termination request.
// The load average of the machine at the start is reported with each run. Set TMPDIR to a
// memory file system (/dev/shm) for the large cases: removing a quarter of a million files
// from a busy disk takes many minutes.
#include "BenchChild.h"
#include "SyntheticLibrary.h"
#include "songs/AblaufPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <csignal>
#include <map>

using tunelog::bench::SyntheticLibrary;

namespace {

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// The program beside the benchmarks' folder.
QString programPath()
{
    const QString self = QString::fromStdString(tunelog::bench::selfExecutable());
    return QFileInfo(self).dir().filePath(QStringLiteral("../tunelog"));
}

// The product's data folder: its settings name `songFolder` as the song folder.
class DataFolder {
public:
    explicit DataFolder(QString songFolder)
    {
        QFile ini(m_dir.filePath(QStringLiteral("Lyrivox.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        songFolder.replace(QLatin1Char('/'), QLatin1Char('\\'));
        ini.write("[Directories]\r\nFolienBaseDir=" + songFolder.toUtf8() + "\r\n[General]\r\nLanguage=English\r\n");
        m_ok = true;
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// A fresh home with the XDG folders; the program's environment.
QProcessEnvironment programEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QLatin1String(xdg));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QLatin1String(xdg), dir);
    }
    return env;
}

// Runs the program with its probe on the data folder; the longest waits per step go into
// the state's counters.
void runProbe(benchmark::State& state, const DataFolder& data)
{
    if (!data.ok()) {
        state.SkipWithError("cannot write Lyrivox.ini");
        return;
    }
    std::map<QByteArray, double> longest;
    for (auto _ : state) {
        const double load = loadAverage();
        QTemporaryDir home;
        const QString report = home.filePath(QStringLiteral("report.txt"));
        QProcessEnvironment env = programEnvironment(home);
        env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_REPORT"), report);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(programPath(), {QStringLiteral("-LVAppData"), data.path()});
        if (!program.waitForStarted() || !program.waitForFinished(1200000)) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not start or did not end");
            return;
        }
        QFile in(report);
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no report from the program");
            return;
        }
        double worst = 0;
        for (const QByteArray& line : in.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2)
                continue;
            const double ms = fields[1].toDouble();
            longest[fields[0]] = std::max(longest[fields[0]], ms);
            if (fields[0] != "idle")
                worst = std::max(worst, ms);
        }
        state.counters["worst_ms"] = worst;
        state.counters["loadavg"] = load;
    }
    for (const auto& [step, ms] : longest)
        state.counters[step.toStdString() + "_ms"] = ms;
}

// One library per shape for the whole benchmark process.
SyntheticLibrary& library(int count, int folders)
{
    static std::map<std::pair<int, int>, std::unique_ptr<SyntheticLibrary>> libraries;
    auto& lib = libraries[{count, folders}];
    if (!lib)
        lib = std::make_unique<SyntheticLibrary>(count, count / folders);
    return *lib;
}

void BM_OpenLibraryLongestWait(benchmark::State& state)
{
    const int count = int(state.range(0));
    const DataFolder data(library(count, int(state.range(1))).root());
    runProbe(state, data);
    state.counters["songs"] = count;
}

void BM_OpenFolderTreeLongestWait(benchmark::State& state)
{
    const int subfolders = int(state.range(0));
    QTemporaryDir songs;
    for (int i = 0; i < subfolders; ++i)
        QDir().mkdir(songs.filePath(QStringLiteral("Folder %1").arg(i)));
    for (int i = 0; i < 10; ++i) {
        QFile f(songs.filePath(QStringLiteral("Folder %1/Song %1.sng").arg(i * 997)));
        if (f.open(QIODevice::WriteOnly))
            f.write("#Title=Song " + QByteArray::number(i) + "\r\n---\r\nA line\r\n");
    }
    const DataFolder data(songs.path() + QLatin1Char('/'));
    runProbe(state, data);
    state.counters["subfolders"] = subfolders;
}

void BM_LoadScheduleLongestWait(benchmark::State& state)
{
    const int items = int(state.range(0));
    SyntheticLibrary& songs = library(10000, 100);
    const DataFolder data(songs.root());
    {
        // The schedule names the library's songs over and over, as its own paths.
        tunelog::TAblaufPlan plan;
        plan.Items().BeginUpdate();
        for (int i = 0; i < items; ++i) {
            const int song = (i * 37) % songs.count();
            tunelog::TAblaufPlanItem* item = plan.Items().Add();
            item->SetCaption(QStringLiteral("Song %1").arg(song));
            item->SetFileName(songs.root()
                              + QStringLiteral("Collection %1/Part %2/Song %3.sng").arg(song / 2000).arg(song / 100).arg(song));
        }
        plan.Items().EndUpdate();
        plan.SaveToFile(data.filePath(QStringLiteral("Autosave.col")));
    }
    runProbe(state, data);
    state.counters["items"] = items;
}

// The time from SIGTERM to the end of the program, during the first scan or after it.
void BM_TerminationRequest(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool afterScan = state.range(1) != 0;
    const DataFolder data(library(count, count / 100).root());
    double worst = 0;
    for (auto _ : state) {
        const double load = loadAverage();
        QTemporaryDir home;
        QProcessEnvironment env = programEnvironment(home);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tunelog.*=true"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(programPath(), {QStringLiteral("-LVAppData"), data.path()});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        // The program's debug lines tell where it is.
        const QByteArray marker = afterScan ? "SongsMemTable: the views are reset with " + QByteArray::number(count)
                                            : QByteArray("song scan: started");
        QByteArray log;
        QElapsedTimer wait;
        wait.start();
        while (!log.contains(marker) && program.state() == QProcess::Running && wait.elapsed() < 1200000) {
            program.waitForReadyRead(50);
            log += program.readAllStandardError();
        }
        if (!log.contains(marker)) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program never got there");
            return;
        }
        // Under way for a moment (during), or settled (after).
        const int settleMs = afterScan ? 1000 : 500;
        wait.restart();
        while (wait.elapsed() < settleMs) {
            program.waitForReadyRead(20);
            log += program.readAllStandardError();
        }
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(600000);
        const double ms = double(ending.nsecsElapsed()) / 1e6;
        if (!ended) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not end");
            return;
        }
        log += program.readAllStandardError();
        worst = std::max(worst, ms);
        state.counters["loadavg"] = load;
        state.counters["stopped_part_way"] = log.contains("songs read are left to the process's end") ? 1 : 0;
    }
    state.counters["end_ms"] = worst;
    state.counters["songs"] = count;
}

} // namespace

BENCHMARK(BM_OpenLibraryLongestWait)
    ->Args({10000, 100})
    ->Args({50000, 100})
    ->Args({100000, 1})
    ->Args({250000, 2500})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_OpenFolderTreeLongestWait)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadScheduleLongestWait)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TerminationRequest)->Args({250000, 0})->Args({250000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
