// What the window's thread spends on the song grid's sorts, filters and filter lists at
// 250,000 songs (TUNELOG_GRID_BENCH_SONGS sets another count), in the real window over a
// scanned synthetic library, for every column the user can show, on both tables. The library
// is made anew in the temporary folder, or kept in TUNELOG_GRID_BENCH_LIBRARY (made there
// when the folder does not exist) for runs to come:
// - Sort/<table>/<column>: a header click's sort (ascending and descending in turn), right
//   after the rows were read anew (first: no order of that column made since) and again;
// - SortAfterEdit/<table>/<column>: the same sort right after an edit of that column in one
//   row (the edit's own time is the counter edit_ms);
// - Filter/<table>/<column>: choosing a value of the column's filter list (a value from the
//   middle of the list; clear_ms: choosing "(All)" again);
// - FilterList/<table>/<column>: opening the column's filter list, until the list is shown;
// - Reset/<column>: F5 while the grid is sorted by the column: from the table's reset to the
//   next turn of the event loop (the rows shown again in the column's order);
// - FirstSortAfterScan/<column>: F5, then at once a sort by the column;
// - Floor/<column>: one pass reading the column's value of every row from the song table, the
//   least any of the above must do; the other figures are best read as multiples of it.
// Every time is the wall time of the call on the window's thread plus the events it posted;
// gui_cpu_ms is the processor time the window's thread spent in the slowest of them (what it
// owes nobody else: under load the wall time also holds other processes' turns).
#include "BenchApplication.h"
#include "SyntheticLibrary.h"

#include "app/dl_Tunelog.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "songs/AblaufPlan.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

using tunelog::bench::SyntheticLibrary;
using namespace tunelog;

namespace {

int songCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TUNELOG_GRID_BENCH_SONGS", &ok);
    return ok && n > 0 ? n : 250000;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Posted events (the view's deferred layout, queued signals) are handled before the clock stops.
void flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The wall time of the action and the events it posted; the window thread's processor time
// of the slowest so far in `cpuMs`.
double timed(const std::function<void()>& action, double* cpuMs = nullptr)
{
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    action();
    flush();
    if (cpuMs)
        *cpuMs = std::max(*cpuMs, threadCpuMs() - cpuStart);
    return msSince(start);
}

QString libraryRoot()
{
    const QString kept = qEnvironmentVariable("TUNELOG_GRID_BENCH_LIBRARY");
    if (kept.isEmpty())
        return SyntheticLibrary::get(songCount()).root();
    const QString root = QDir(kept).absolutePath() + QLatin1Char('/');
    if (!QDir(root).exists()) {
        const SyntheticLibrary made(songCount());
        QDir().mkpath(QFileInfo(QDir(root).absolutePath()).absolutePath());
        QDir().rename(made.root(), root);
    }
    return root;
}

// The window over the library, scanned once; the schedule table holds every song of it once.
class Window {
public:
    Window()
    {
        form.SetSongDir(libraryRoot());
        form.resize(1200, 800);
        form.show();
        waitFor([this] { return !form.StatusText().isEmpty(); });
    }

    void waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer wait;
        wait.start();
        while (!done() && wait.elapsed() < 1800000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    void rescan()
    {
        form.Rescan();
        flush();
    }

    void showSchedule()
    {
        if (&form.ShownTable() == &form.SongsDataModule().tbAblaufplan())
            return;
        const QString file = m_scheduleDir.filePath(QStringLiteral("all.col"));
        {
            TAblaufPlan plan;
            plan.Items().BeginUpdate();
            SongTable& songs = form.SongsDataModule().SongsMemTable();
            // Another order than the song table's: every song once, from the last to the first.
            for (int r = songs.recordCount() - 1; r >= 0; --r) {
                TAblaufPlanItem* item = plan.Items().Add();
                item->SetCaption(songs.record(r).text(SongField::Title));
                item->SetFileName(songs.record(r).text(SongField::AbsoluteFileName));
            }
            plan.Items().EndUpdate();
            plan.SaveToFile(file);
        }
        form.Commands()->LoadSchedule(file);
        waitFor([this] {
            return &form.ShownTable() == &form.SongsDataModule().tbAblaufplan() && form.ShownTable().recordCount() > 0;
        });
        flush();
    }

    // The rows read anew as a scan leaves them (every order and filter of the grid made
    // again), without the scan's wait: a reset of the shown table.
    void resetRows()
    {
        SongTable& table = form.ShownTable();
        SongTableUpdateGuard guard(table);
        const QVariant comment = table.record(0).value(SongField::Comment);
        table.assignValue(0, SongField::Comment, QStringLiteral("changed"));
        table.assignValue(table.rowOfRecNo(table.record(0).recNo()), SongField::Comment, comment);
    }

    int column(int design) const { return form.GridColumn(design); }

    TTunelogForm form;

private:
    QTemporaryDir m_scheduleDir;
};

Window& window()
{
    static Window* w = [] {
        tunelog::bench::ensureFormApplication("grid_sort_filter_bench");
        return new Window; // left to the process's end with its quarter of a million records
    }();
    return *w;
}

enum class Table { Songs, Schedule };

void show(Table table)
{
    Window& w = window();
    if (table == Table::Schedule)
        w.showSchedule();
}

// A value that one edit gives a cell of the column: another text, or the other of two numbers.
QVariant editedValue(int design, const QVariant& old, int round)
{
    switch (songGridColumns()[design].kind) {
    case TSongColumnKind::QACheck:
        return old.toInt() == 1 ? 0 : 1;
    case TSongColumnKind::Number:
        return (old.toInt() + 1) % 4 + 1;
    default:
        return QStringLiteral("Edited %1 %2").arg(round).arg(old.toString());
    }
}

void BM_Sort(benchmark::State& state, Table table, int design, bool first)
{
    show(table);
    Window& w = window();
    const int column = w.column(design);
    bool ascending = true;
    double cpu = 0;
    for (auto _ : state) {
        if (first) {
            // Sorted by title while the rows are read anew: the column's order is made at the click.
            w.form.Grid()->sortByColumn(w.column(colTitle), Qt::AscendingOrder);
            w.resetRows();
            flush();
        }
        const double ms =
            timed([&] { w.form.Grid()->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder); }, &cpu);
        ascending = !ascending;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["rows"] = w.form.GridProxy()->rowCount();
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_SortAfterEdit(benchmark::State& state, Table table, int design)
{
    show(table);
    Window& w = window();
    const int column = w.column(design);
    TSongGridProxy* proxy = w.form.GridProxy();
    double editMs = 0, editCpu = 0, cpu = 0;
    int round = 0;
    bool ascending = true;
    for (auto _ : state) {
        // Sorted by the column; one row made the current one (the preview shows its song),
        // its cell edited and the edit posted (the song file is written); then the column
        // clicked again.
        w.form.Grid()->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
        const QModelIndex cell = proxy->index((round * 7919 + 12345) % proxy->rowCount(), column);
        w.form.Grid()->setCurrentIndex(cell);
        flush();
        const QVariant value = editedValue(design, cell.data(Qt::EditRole), ++round);
        editMs = std::max(editMs, timed(
                                      [&] {
                                          proxy->setData(cell, value, Qt::EditRole);
                                          proxy->submit();
                                      },
                                      &editCpu));
        const double ms =
            timed([&] { w.form.Grid()->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder); }, &cpu);
        ascending = !ascending;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["edit_ms"] = editMs;
    state.counters["edit_cpu_ms"] = editCpu;
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_Filter(benchmark::State& state, Table table, int design)
{
    show(table);
    Window& w = window();
    const int column = w.column(design);
    TSongGridProxy* proxy = w.form.GridProxy();
    const QStringList values = proxy->filterValues(column);
    const QString value = values.isEmpty() ? QString() : values.at(values.size() / 2);
    double clearMs = 0, cpu = 0;
    int shown = 0;
    for (auto _ : state) {
        const double ms = timed([&] { proxy->setColumnFilter(column, {TGridFilterCondition::Equal, value}); }, &cpu);
        shown = proxy->rowCount();
        state.SetIterationTime(ms / 1000.0);
        clearMs = std::max(clearMs, timed([&] { proxy->clearColumnFilter(column); }));
    }
    state.counters["shown"] = shown;
    state.counters["clear_ms"] = clearMs;
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_FilterList(benchmark::State& state, Table table, int design)
{
    show(table);
    Window& w = window();
    const int column = w.column(design);
    int entries = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double ms = timed(
            [&] {
                emit w.form.Grid()->gridHeader()->filterButtonClicked(column);
                TGridFilterPopup* popup = w.form.findChild<TGridFilterPopup*>();
                if (popup)
                    popup->repaint();
            },
            &cpu);
        state.SetIterationTime(ms / 1000.0);
        if (TGridFilterPopup* popup = w.form.findChild<TGridFilterPopup*>()) {
            entries = popup->list()->model()->rowCount();
            popup->close();
            delete popup;
        }
        flush();
    }
    state.counters["entries"] = entries;
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_Reset(benchmark::State& state, int design)
{
    Window& w = window();
    const int column = w.column(design);
    QAbstractItemModel* source = w.form.GridProxy()->sourceModel();
    double cpu = 0;
    for (auto _ : state) {
        w.form.Grid()->sortByColumn(column, Qt::AscendingOrder);
        flush();
        double resetMs = 0;
        Clock::time_point start;
        double cpuStart = 0;
        const QMetaObject::Connection began = QObject::connect(source, &QAbstractItemModel::modelAboutToBeReset, [&] {
            start = Clock::now();
            cpuStart = threadCpuMs();
        });
        const QMetaObject::Connection ended = QObject::connect(source, &QAbstractItemModel::modelReset, [&] {
            QTimer::singleShot(0, [&] {
                resetMs = msSince(start);
                cpu = std::max(cpu, threadCpuMs() - cpuStart);
            });
        });
        w.rescan();
        QObject::disconnect(began);
        QObject::disconnect(ended);
        state.SetIterationTime(resetMs / 1000.0);
    }
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_FirstSortAfterScan(benchmark::State& state, int design)
{
    Window& w = window();
    const int column = w.column(design);
    double cpu = 0;
    for (auto _ : state) {
        w.form.Grid()->sortByColumn(w.column(colTitle), Qt::AscendingOrder);
        w.rescan();
        const double ms = timed([&] { w.form.Grid()->sortByColumn(column, Qt::DescendingOrder); }, &cpu);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["gui_cpu_ms"] = cpu;
}

void BM_Floor(benchmark::State& state, int design)
{
    Window& w = window();
    const SongTable& table = w.form.ShownTable();
    const SongField field = SongTableModel::fieldOf(w.column(design));
    for (auto _ : state) {
        const double ms = timed([&] {
            qint64 sum = 0;
            for (int r = 0; r < table.recordCount(); ++r)
                sum += table.record(r).value(field).toString().size();
            benchmark::DoNotOptimize(sum);
        });
        state.SetIterationTime(ms / 1000.0);
    }
}

QString columnName(int design)
{
    return QLatin1String(songGridColumns()[design].field);
}

// The columns a user can show and click.
QList<int> userColumns()
{
    QList<int> columns;
    for (int design = 0; design < SongGridColumnCount; ++design)
        if (songGridColumns()[design].hasButton)
            columns << design;
    return columns;
}

// One column of each way of sorting: texts (few values: the key and the author; nearly one per
// song: the title, the CCLI number, the file name), natural order, the check box, a quality
// check and a number.
constexpr int kAuthor = 7, kCCLI = 14, kSongQAText = 22;
const int kColumnTypes[] = {colTitle,        kAuthor,      colKey,      kCCLI,          colFileName,
                            colChurchSongID, colHasChords, kSongQAText, colAblaufplanIndex};

void registerAll()
{
    const auto reg = [](const QString& name, auto&& fn) {
        return benchmark::RegisterBenchmark(name.toStdString().c_str(), fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (int design : kColumnTypes)
        reg(QStringLiteral("Floor/") + columnName(design), [design](benchmark::State& s) { BM_Floor(s, design); })->Iterations(3);
    for (int design : kColumnTypes)
        reg(QStringLiteral("FirstSortAfterScan/") + columnName(design),
            [design](benchmark::State& s) { BM_FirstSortAfterScan(s, design); })
            ->Iterations(1);
    for (int design : kColumnTypes)
        reg(QStringLiteral("Reset/") + columnName(design), [design](benchmark::State& s) { BM_Reset(s, design); })->Iterations(2);
    for (const Table table : {Table::Songs, Table::Schedule}) {
        const QString t = table == Table::Songs ? QStringLiteral("songs/") : QStringLiteral("schedule/");
        for (int design : userColumns()) {
            const QString c = t + columnName(design);
            reg(QStringLiteral("SortFirst/") + c, [=](benchmark::State& s) { BM_Sort(s, table, design, true); })->Iterations(2);
            reg(QStringLiteral("Sort/") + c, [=](benchmark::State& s) { BM_Sort(s, table, design, false); })->Iterations(4);
            if (!songGridColumns()[design].readOnly && songGridColumns()[design].kind != TSongColumnKind::CheckBox)
                reg(QStringLiteral("SortAfterEdit/") + c, [=](benchmark::State& s) { BM_SortAfterEdit(s, table, design); })
                    ->Iterations(2);
            reg(QStringLiteral("Filter/") + c, [=](benchmark::State& s) { BM_Filter(s, table, design); })->Iterations(2);
            reg(QStringLiteral("FilterList/") + c, [=](benchmark::State& s) { BM_FilterList(s, table, design); })->Iterations(2);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    tunelog::bench::ensureFormApplication("grid_sort_filter_bench");
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
