// How long the user waits for the window, and how long a termination request waits, on what
// real disks hold. The real program is started in a fresh process on generated data, on a
// display server of its own (Xvfb; without one, offscreen and without input figures), with
// its responsiveness probe on (app/ResponsivenessProbe.h). Two waits are measured in every
// step of the probe's walk:
// - ping: the longest time one ping of the user-interface thread (every 5 ms) waited for its
//   answer;
// - input: the longest time a key press waited before the user-interface thread took it in.
//   A key (Pause, which nothing in the program acts on) is pressed through the display
//   server's test extension every 40 ms while the program runs; an event loop that answers
//   pings but holds input back (a nested loop that leaves out user input) shows here.
// The cases, each the user's action:
// - OpenLibrary/<songs>/<folders>: the first scan, the first grid, opening the folder tree, a
//   sort by title, a filter on the author, F5 and loading the (empty) schedule, on 10,000 and
//   50,000 songs in 100 folders, 100,000 songs in one folder and 250,000 in folders of 100;
// - OpenFolderTree/100000: the same walk on a song folder of 100,000 subfolders;
// - LoadSchedule/200000: Load Schedule of an auto-saved schedule of 200,000 items naming the
//   songs of a library of 10,000;
// - SortEveryColumnKind/250000: a sort by a number, a check box, a quality check, a
//   natural-order and a text column, then F5;
// - SelectAllSongSelect/<songs>/<credentials>: on 20,000 and 250,000 songs, select all, then
//   SongSelect up to its first question (with credentials set up: the question before any
//   request) or message (without: the message that says the credentials are missing); the
//   probe answers No;
// - InterleavedFolderChanges/60000: the folder tree of 60,000 subfolders opened, then a
//   folder appears after every other one and each one between goes, then F5;
// - TerminationRequest/<case>: the time from SIGTERM to the end of the process: during the
//   first scan of 250,000 songs (0), a second after it (1), and during Load Schedule of
//   200,000 items (2).
// Each case runs TUNELOG_BENCH_RUNS times (default 3), each run in a fresh process; a run
// that takes longer than TUNELOG_BENCH_CAP_S seconds (default 1800) is ended, its waits
// counted as at least that long, and its case stops. The counters give the worst and the
// median over the runs of each run's longest wait after the window shows (every step but the
// idle one), the idle floor (the same waits for a second in which nothing happens), and the
// load average of the machine at the start of each run. At the end the whole table is
// printed, one line per case. The goal: no wait over 200 ms, and the program ends within 2 s
// of a termination request. Set TMPDIR to a memory file system (/dev/shm) for the large
// cases: removing a quarter of a million files from a busy disk takes many minutes.
#include "BenchChild.h"
#include "SyntheticLibrary.h"
#include "songs/AblaufPlan.h"
#include "support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using tunelog::bench::SyntheticLibrary;

namespace {

int runsPerCase()
{
    const int runs = qEnvironmentVariableIntValue("TUNELOG_BENCH_RUNS");
    return runs > 0 ? runs : 3;
}

// How long one run may take before it is ended and counted as at least that long.
int capMs()
{
    const int seconds = qEnvironmentVariableIntValue("TUNELOG_BENCH_CAP_S");
    return (seconds > 0 ? seconds : 1800) * 1000;
}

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

// A display server for one run of the program, and a key pressed on it every 40 ms through
// the server's test extension (xdotool) while it lives. Without Xvfb or xdotool: not valid,
// and the program runs offscreen.
class KeyPressingDisplay {
public:
    KeyPressingDisplay()
    {
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (m_xdotool.isEmpty() || !m_display.isValid())
            return;
        m_presser = std::thread([this] {
            const std::string display = "DISPLAY=" + m_display.display().toStdString();
            while (!m_stop.load()) {
                tunelog::bench::runAndReadOutput({"/usr/bin/env", display, m_xdotool.toStdString(), "key", "Pause"});
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        });
    }
    ~KeyPressingDisplay()
    {
        m_stop.store(true);
        if (m_presser.joinable())
            m_presser.join();
    }
    KeyPressingDisplay(const KeyPressingDisplay&) = delete;
    KeyPressingDisplay& operator=(const KeyPressingDisplay&) = delete;

    bool isValid() const { return m_presser.joinable(); }
    QString display() const { return m_display.display(); }

private:
    tunelog::test::VirtualDisplay m_display;
    QString m_xdotool;
    std::atomic<bool> m_stop{false};
    std::thread m_presser;
};

// A fresh home with the XDG folders; the program's environment, on `display` when valid.
QProcessEnvironment programEnvironment(const QTemporaryDir& home, const KeyPressingDisplay& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display.isValid()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.display());
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    // Short folder names: the instance's socket lies in the runtime folder.
    for (const auto& [xdg, name] : {std::pair{"XDG_CONFIG_HOME", "c"}, std::pair{"XDG_DATA_HOME", "d"},
                                    std::pair{"XDG_CACHE_HOME", "k"}, std::pair{"XDG_RUNTIME_DIR", "r"}}) {
        const QString dir = home.filePath(QLatin1String(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QLatin1String(xdg), dir);
    }
    // No SongSelect credentials unless a case sets them up.
    for (const char* name : {"TUNELOG_SONGSELECT_CLIENT_ID", "TUNELOG_SONGSELECT_CLIENT_SECRET",
                             "TUNELOG_SONGSELECT_SUBSCRIPTION_KEY"})
        env.remove(QLatin1String(name));
    return env;
}

// What one run of a walk measured: the longest waits after the window showed (every step
// but the idle one), the idle floor, and what each step measured.
struct RunFigures {
    double pingMs = 0;
    double inputMs = -1; // -1: no key presses (no display server)
    double idlePingMs = 0;
    double idleInputMs = -1;
    double questionMs = -1; // the first question or message, from its step's start
    double loadAverage = 0;
    bool capped = false; // ended after capMs(): the waits are at least that long
    std::map<QByteArray, std::pair<double, double>> steps; // step: ping, input
};

// The figures of every case's runs, for the table at the end.
struct CaseFigures {
    std::vector<RunFigures> runs;
    std::vector<double> endMs; // termination cases
};
std::map<std::string, CaseFigures>& allCases()
{
    static std::map<std::string, CaseFigures> cases;
    return cases;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// A case's runs, one list per figure.
struct RunColumns {
    explicit RunColumns(const CaseFigures& figures)
    {
        for (const RunFigures& r : figures.runs) {
            capped = capped || r.capped;
            pings.push_back(r.pingMs);
            inputs.push_back(r.inputMs);
            idlePings.push_back(r.idlePingMs);
            idleInputs.push_back(r.idleInputMs);
            questions.push_back(r.questionMs);
            loads.push_back(r.loadAverage);
        }
    }
    std::vector<double> pings, inputs, idlePings, idleInputs, questions, loads;
    bool capped = false;
};

// Runs the program once with its probe walking `walk` on the data folder.
std::optional<RunFigures> runWalk(benchmark::State& state, const DataFolder& data, const QString& walk,
                                  const QProcessEnvironment& extra)
{
    RunFigures run;
    run.loadAverage = loadAverage();
    KeyPressingDisplay display;
    if (!display.isValid())
        std::fprintf(stderr, "responsiveness_bench: no Xvfb or xdotool for this run; input waits are not measured\n");
    QTemporaryDir home;
    const QString report = home.filePath(QStringLiteral("report.txt"));
    QProcessEnvironment env = programEnvironment(home, display);
    env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_REPORT"), report);
    env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_WALK"), walk);
    for (const QString& name : extra.keys())
        env.insert(name, extra.value(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(programPath(), {QStringLiteral("-LVAppData"), data.path()});
    if (!program.waitForStarted()) {
        state.SkipWithError("the program did not start");
        return std::nullopt;
    }
    if (!program.waitForFinished(capMs())) {
        program.kill();
        program.waitForFinished();
        run.capped = true;
        run.pingMs = run.inputMs = capMs();
        return run;
    }
    QFile in(report);
    if (!in.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no report from the program");
        return std::nullopt;
    }
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "question") {
            run.questionMs = std::max(run.questionMs, fields[2].toDouble());
            continue;
        }
        if (fields.size() < 5)
            continue;
        const double ping = fields[1].toDouble();
        const double input = fields[4].toInt() > 0 ? fields[3].toDouble() : -1;
        run.steps[fields[0]] = {ping, input};
        if (fields[0] == "idle") {
            run.idlePingMs = ping;
            run.idleInputMs = input;
        } else {
            run.pingMs = std::max(run.pingMs, ping);
            run.inputMs = std::max(run.inputMs, input);
        }
    }
    return run;
}

// The data folder of one run.
using RunData = std::function<std::shared_ptr<const DataFolder>()>;

// Runs the walk once per iteration and reports worst and median over the runs.
void measureWalk(benchmark::State& state, const std::string& label, const RunData& runData, const QString& walk,
                 const QProcessEnvironment& extra = {})
{
    CaseFigures& figures = allCases()[label];
    std::map<QByteArray, double> stepWorst;
    for (auto _ : state) {
        const std::shared_ptr<const DataFolder> data = runData();
        if (!data->ok()) {
            state.SkipWithError("cannot write Lyrivox.ini");
            return;
        }
        const std::optional<RunFigures> run = runWalk(state, *data, walk, extra);
        if (!run)
            return;
        figures.runs.push_back(*run);
        if (run->capped) {
            state.SkipWithError("the program did not end within the cap (TUNELOG_BENCH_CAP_S)");
            return;
        }
        for (const auto& [step, waits] : run->steps)
            stepWorst[step] = std::max(stepWorst[step], std::max(waits.first, waits.second));
    }
    const RunColumns c(figures);
    state.counters["ping_worst_ms"] = worst(c.pings);
    state.counters["ping_median_ms"] = median(c.pings);
    state.counters["input_worst_ms"] = worst(c.inputs);
    state.counters["input_median_ms"] = median(c.inputs);
    state.counters["idle_ping_ms"] = worst(c.idlePings);
    state.counters["idle_input_ms"] = worst(c.idleInputs);
    state.counters["loadavg_max"] = worst(c.loads);
    if (worst(c.questions) >= 0)
        state.counters["question_worst_ms"] = worst(c.questions);
    for (const auto& [step, ms] : stepWorst)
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

// A song folder of `subfolders` empty subfolders and a few songs.
class FolderOfFolders {
public:
    explicit FolderOfFolders(int subfolders)
    {
        for (int i = 0; i < subfolders; ++i)
            QDir().mkdir(m_songs.filePath(QStringLiteral("Folder %1").arg(i)));
        for (int i = 0; i < 10; ++i) {
            QFile f(m_songs.filePath(QStringLiteral("Folder %1/Song %1.sng").arg(i * 997)));
            if (f.open(QIODevice::WriteOnly))
                f.write("#Title=Song " + QByteArray::number(i) + "\r\n---\r\nA line\r\n");
        }
    }
    QString root() const { return m_songs.path() + QLatin1Char('/'); }

private:
    QTemporaryDir m_songs;
};

// Every run on the same data folder.
RunData sameData(const QString& songFolder)
{
    auto data = std::make_shared<const DataFolder>(songFolder);
    return [data] { return data; };
}

// A fresh song folder of `subfolders` subfolders for every run (the walk changes it).
RunData freshFolderOfFolders(int subfolders)
{
    struct Both {
        explicit Both(int n) : songs(n), data(songs.root()) {}
        FolderOfFolders songs;
        DataFolder data;
    };
    return [subfolders] {
        auto both = std::make_shared<const Both>(subfolders);
        return std::shared_ptr<const DataFolder>(both, &both->data);
    };
}

// The auto-saved schedule of `items` items naming the library's songs over and over, as their
// own paths, in the data folder.
void writeSchedule(const DataFolder& data, const SyntheticLibrary& songs, int items)
{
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

void BM_OpenLibrary(benchmark::State& state)
{
    const int count = int(state.range(0));
    measureWalk(state, "OpenLibrary/" + std::to_string(count) + "/" + std::to_string(state.range(1)),
                sameData(library(count, int(state.range(1))).root()), QStringLiteral("open"));
    state.counters["songs"] = count;
}

void BM_OpenFolderTree(benchmark::State& state)
{
    const int subfolders = int(state.range(0));
    const FolderOfFolders songs(subfolders);
    measureWalk(state, "OpenFolderTree/" + std::to_string(subfolders), sameData(songs.root()), QStringLiteral("open"));
    state.counters["subfolders"] = subfolders;
}

void BM_LoadSchedule(benchmark::State& state)
{
    const int items = int(state.range(0));
    const auto data = std::make_shared<const DataFolder>(library(10000, 100).root());
    writeSchedule(*data, library(10000, 100), items);
    measureWalk(state, "LoadSchedule/" + std::to_string(items), [data] { return data; }, QStringLiteral("schedule"));
    state.counters["items"] = items;
}

void BM_SortEveryColumnKind(benchmark::State& state)
{
    const int count = int(state.range(0));
    measureWalk(state, "SortEveryColumnKind/" + std::to_string(count), sameData(library(count, count / 100).root()),
                QStringLiteral("sorts"));
    state.counters["songs"] = count;
}

void BM_SelectAllSongSelect(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool credentials = state.range(1) != 0;
    QProcessEnvironment extra;
    if (credentials) {
        // Set up as a user has them; the probe answers the first question No, so nothing is
        // sent (and the hosts point at a closed loopback port all the same).
        extra.insert(QStringLiteral("TUNELOG_SONGSELECT_CLIENT_ID"), QStringLiteral("bench-client"));
        extra.insert(QStringLiteral("TUNELOG_SONGSELECT_CLIENT_SECRET"), QStringLiteral("bench-secret"));
        extra.insert(QStringLiteral("TUNELOG_SONGSELECT_SUBSCRIPTION_KEY"), QStringLiteral("bench-key"));
        for (const char* host : {"TUNELOG_SONGSELECT_API_HOST", "TUNELOG_SONGSELECT_IDENTITY_HOST",
                                 "TUNELOG_SONGSELECT_WEB_HOST"})
            extra.insert(QLatin1String(host), QStringLiteral("127.0.0.1:9"));
    }
    measureWalk(state, "SelectAllSongSelect/" + std::to_string(count) + (credentials ? "/credentials" : "/none"),
                sameData(library(count, count / 100).root()), QStringLiteral("songselect"), extra);
    state.counters["songs"] = count;
}

void BM_InterleavedFolderChanges(benchmark::State& state)
{
    const int subfolders = int(state.range(0));
    measureWalk(state, "InterleavedFolderChanges/" + std::to_string(subfolders), freshFolderOfFolders(subfolders),
                QStringLiteral("folders"));
    state.counters["subfolders"] = subfolders;
}

// The time from SIGTERM to the end of the program. The program's debug lines and its
// probe's step lines tell where it is: the request comes once `marker` was written and then
// `settleMs` passed.
void measureTermination(benchmark::State& state, const std::string& label, const DataFolder& data,
                        const QByteArray& marker, int settleMs, const QString& walk)
{
    CaseFigures& figures = allCases()[label];
    for (auto _ : state) {
        RunFigures run;
        run.loadAverage = loadAverage();
        KeyPressingDisplay display;
        QTemporaryDir home;
        QProcessEnvironment env = programEnvironment(home, display);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tunelog.*=true"));
        if (!walk.isEmpty()) {
            env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_REPORT"), home.filePath(QStringLiteral("report.txt")));
            env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_WALK"), walk);
        }
        QProcess program;
        program.setProcessEnvironment(env);
        // The debug lines come on standard error: a wait for output ends as soon as one comes.
        program.setReadChannel(QProcess::StandardError);
        program.start(programPath(), {QStringLiteral("-LVAppData"), data.path()});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QByteArray log;
        QElapsedTimer wait;
        wait.start();
        while (!log.contains(marker) && program.state() == QProcess::Running && wait.elapsed() < 1800000) {
            program.waitForReadyRead(50);
            log += program.readAllStandardError();
        }
        if (!log.contains(marker)) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program never got there");
            return;
        }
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
        figures.runs.push_back(run);
        figures.endMs.push_back(ms);
    }
    state.counters["end_worst_ms"] = worst(figures.endMs);
    state.counters["end_median_ms"] = median(figures.endMs);
    state.counters["loadavg_max"] = worst(RunColumns(figures).loads);
}

void BM_TerminationRequest(benchmark::State& state)
{
    switch (state.range(0)) {
    case 0: {
        // Once the first scan of 250,000 songs has been under way for half a second.
        const DataFolder data(library(250000, 2500).root());
        measureTermination(state, "TerminationRequest/scan-250000", data, "song scan: started", 500, {});
        break;
    }
    case 1: {
        // A second after the grid was given the 250,000 songs.
        const DataFolder data(library(250000, 2500).root());
        measureTermination(state, "TerminationRequest/after-scan-250000", data,
                           "SongsMemTable: the views are reset with 250000", 1000, {});
        break;
    }
    case 2: {
        // Half a second into Load Schedule of 200,000 items.
        const DataFolder data(library(10000, 100).root());
        writeSchedule(data, library(10000, 100), 200000);
        measureTermination(state, "TerminationRequest/schedule-200000", data, "responsiveness: step schedule", 500,
                           QStringLiteral("schedule"));
        break;
    }
    default:
        state.SkipWithError("no such case");
    }
}

QString figure(double ms, bool capped = false)
{
    return ms < 0 ? QStringLiteral("–") : (capped ? QStringLiteral("> ") : QString()) + QString::number(ms, 'f', 0);
}

// The whole table: one line per case, worst and median over its runs.
void printTable()
{
    std::printf("\n| case | runs | ping worst / median ms | input worst / median ms | first question ms | end worst / median ms "
                "| idle ping / input ms | load average |\n|---|---|---|---|---|---|---|---|\n");
    for (const auto& [label, figures] : allCases()) {
        const RunColumns c(figures);
        const bool termination = !figures.endMs.empty();
        const QString waits = termination ? QStringLiteral("| – | – | – ")
                                          : QStringLiteral("| %1 / %2 | %3 / %4 | %5 ")
                                                .arg(figure(worst(c.pings), c.capped), figure(median(c.pings), c.capped),
                                                     figure(worst(c.inputs), c.capped), figure(median(c.inputs), c.capped),
                                                     figure(worst(c.questions)));
        const QString end = termination ? QStringLiteral("| %1 / %2 ").arg(figure(worst(figures.endMs)), figure(median(figures.endMs)))
                                        : QStringLiteral("| – ");
        const QString idle = termination ? QStringLiteral("| – ")
                                         : QStringLiteral("| %1 / %2 ").arg(figure(worst(c.idlePings)), figure(worst(c.idleInputs)));
        const double lowLoad = c.loads.empty() ? -1 : *std::min_element(c.loads.begin(), c.loads.end());
        std::printf("| %s | %zu %s%s%s| %.1f–%.1f |\n", label.c_str(), std::max(figures.runs.size(), figures.endMs.size()),
                    qPrintable(waits), qPrintable(end), qPrintable(idle), lowLoad, worst(c.loads));
    }
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_OpenLibrary)
    ->Args({10000, 100})
    ->Args({50000, 100})
    ->Args({100000, 1})
    ->Args({250000, 2500})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(runsPerCase());
BENCHMARK(BM_OpenFolderTree)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());
BENCHMARK(BM_LoadSchedule)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());
BENCHMARK(BM_SortEveryColumnKind)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());
BENCHMARK(BM_SelectAllSongSelect)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({250000, 0})
    ->Args({250000, 1})->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());
BENCHMARK(BM_InterleavedFolderChanges)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());
BENCHMARK(BM_TerminationRequest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(runsPerCase());

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
