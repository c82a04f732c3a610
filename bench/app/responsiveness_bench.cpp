// How long the window does not answer while a user opens a library: the real program is
// started in a fresh process (offscreen) on a generated library of 10,000 and of 50,000 songs
// in 100 folders, with its responsiveness probe on (app/ResponsivenessProbe.h). The probe
// pings the user-interface thread every 5 ms from the moment the window first shows and walks
// through the first scan (inside its progress dialog), the first grid, opening the folder
// tree, a sort by title, a filter on the author and F5. Each counter is the longest time one
// ping waited for an answer in that step, in milliseconds; "idle" is the same for a second
// in which nothing happens (the floor of the measurement in the same run). The goal: no step
// over 200 ms. The load average of the machine at the start is reported with each run.
#include "BenchChild.h"
#include "SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void BM_OpenLibraryLongestWait(benchmark::State& state)
{
    const int count = int(state.range(0));
    // 100 folders: SyntheticLibrary puts `perFolder` songs in each.
    static std::map<int, std::unique_ptr<SyntheticLibrary>> libraries;
    auto& library = libraries[count];
    if (!library)
        library = std::make_unique<SyntheticLibrary>(count, count / 100);
    // The product's data folder: its settings name the library as the song folder.
    QTemporaryDir data;
    QFile ini(data.filePath(QStringLiteral("Lyrivox.ini")));
    if (!ini.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write Lyrivox.ini");
        return;
    }
    QString songs = library->root();
    songs.replace(QLatin1Char('/'), QLatin1Char('\\'));
    ini.write("[Directories]\r\nFolienBaseDir=" + songs.toUtf8() + "\r\n[General]\r\nLanguage=English\r\n");
    ini.close();

    std::map<QByteArray, double> longest;
    for (auto _ : state) {
        const double load = loadAverage();
        QTemporaryDir home;
        const QString report = home.filePath(QStringLiteral("report.txt"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString dir = home.filePath(QLatin1String(xdg));
            QDir().mkpath(dir);
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QLatin1String(xdg), dir);
        }
        env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_REPORT"), report);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(programPath(), {QStringLiteral("-LVAppData"), data.path()});
        if (!program.waitForStarted() || !program.waitForFinished(600000)) {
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
    state.counters["songs"] = count;
}

} // namespace

BENCHMARK(BM_OpenLibraryLongestWait)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
