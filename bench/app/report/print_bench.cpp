// Printing and exporting the song grid on synthetic libraries:
// - PrintReport: the report of 10,000 (and 50,000) songs generated from the grid and painted
//   into a PDF file (pages per second; the process's peak memory growth while it runs);
// - PdfFloor: the floor for that: the same texts drawn at fixed places onto as many PDF
//   pages, without reading the grid, measuring, wrapping or table lines;
// - ExportExcel: the Excel export of 10,000 and 50,000 rows (every visible grid column);
// - ExportCsv: the floor for that: the same cells written as CSV through QFile.
// Peak memory growth is the growth of the process's maximum resident size during the
// benchmark; run one benchmark per process (--benchmark_filter) for a clean figure.
#include "BenchApplication.h"
#include "SyntheticLibrary.h"

#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/report/GridExcelExport.h"
#include "app/report/GridPrintCommand.h"
#include "app/report/GridReportData.h"
#include "app/report/GridReportRender.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <sys/resource.h>

using tunelog::bench::SyntheticLibrary;

namespace {

void ensureApplication()
{
    tunelog::bench::ensureFormApplication("print_bench");
}

using tunelog::bench::peakRssMiB;

// The grid of one library: the song tables, the sort/filter model sorted by title and a
// table view showing every grid column.
struct Grid {
    explicit Grid(int count)
    {
        tables.AddUpdateAllSongs(SyntheticLibrary::get(count).root(), nullptr);
        model = std::make_unique<tunelog::SongTableModel>(tables.SongsMemTable());
        proxy.setSourceModel(model.get());
        view.setModel(&proxy);
        for (int c = 0; c < proxy.columnCount(); ++c)
            view.setColumnHidden(c, proxy.gridColumnOf(c) < 0);
        proxy.sort(proxy.sourceColumnOf(tunelog::colTitle), Qt::AscendingOrder);
    }
    tunelog::TSongsDataModule tables;
    std::unique_ptr<tunelog::SongTableModel> model;
    tunelog::TSongGridProxy proxy;
    QTableView view;
};

Grid& grid(int count)
{
    static std::map<int, std::unique_ptr<Grid>> grids;
    auto& g = grids[count];
    if (!g)
        g = std::make_unique<Grid>(count);
    return *g;
}

void BM_PrintReport(benchmark::State& state)
{
    ensureApplication();
    Grid& g = grid(int(state.range(0)));
    QTemporaryDir dir;
    tunelog::TGridPrintCommand command(&g.view, &g.proxy, nullptr);
    const double before = peakRssMiB();
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        tunelog::ApplyReportPageLayout(command.Link(), printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("report.pdf")));
        pages = command.PrintReport(printer);
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peakRSS_growth_MiB"] = peakRssMiB() - before;
}

void BM_PdfFloor(benchmark::State& state)
{
    ensureApplication();
    Grid& g = grid(int(state.range(0)));
    // The same four texts per row, taken before timing.
    QStringList texts;
    const int columns[4] = {g.proxy.sourceColumnOf(tunelog::colTitle), g.proxy.sourceColumnOf(tunelog::colKey),
                            g.proxy.sourceColumnOf(7), g.proxy.sourceColumnOf(8)};
    for (int r = 0; r < g.proxy.rowCount(); ++r)
        for (int c : columns)
            texts << g.proxy.index(r, c).data().toString();
    QTemporaryDir dir;
    const int rowsPerPage = 70;
    int pages = 0;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath(QStringLiteral("floor.pdf")));
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.setFont(tunelog::TReportFont(QStringLiteral("Tahoma"), -11, 0).toQFont());
        pages = 1;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const qsizetype row = i / 4;
            if (row > 0 && row % rowsPerPage == 0 && i % 4 == 0) {
                writer.newPage();
                ++pages;
            }
            painter.drawText(QPointF(600 + (i % 4) * 2000, 800 + (row % rowsPerPage) * 180), texts[i]);
        }
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportExcel(benchmark::State& state)
{
    ensureApplication();
    Grid& g = grid(int(state.range(0)));
    QTemporaryDir dir;
    tunelog::TGridExcelExport exporter(&g.view, &g.proxy, nullptr);
    const double before = peakRssMiB();
    for (auto _ : state)
        exporter.ExportTo(dir.filePath(QStringLiteral("songs.xlsx")));
    state.counters["rows"] = g.proxy.rowCount();
    state.counters["peakRSS_growth_MiB"] = peakRssMiB() - before;
    state.counters["file_MiB"] = QFileInfo(dir.filePath(QStringLiteral("songs.xlsx"))).size() / 1048576.0;
}

void BM_ExportCsv(benchmark::State& state)
{
    ensureApplication();
    Grid& g = grid(int(state.range(0)));
    QTemporaryDir dir;
    const QList<int> columns = tunelog::VisibleGridColumns(*g.view.horizontalHeader());
    const double before = peakRssMiB();
    for (auto _ : state) {
        QFile file(dir.filePath(QStringLiteral("songs.csv")));
        if (!file.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write");
        QString line;
        for (int r = 0; r < g.proxy.rowCount(); ++r) {
            line.clear();
            for (int c : columns) {
                QString text = tunelog::GridCellText(g.proxy.index(r, c), true);
                line += QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1String("\";");
            }
            line += QLatin1Char('\n');
            file.write(line.toUtf8());
        }
        file.close();
    }
    state.counters["rows"] = g.proxy.rowCount();
    state.counters["peakRSS_growth_MiB"] = peakRssMiB() - before;
}

} // namespace

BENCHMARK(BM_PrintReport)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PdfFloor)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportExcel)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportCsv)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
