// Opening the print style sheets before the preview, on style files of 2,000 to 100,000
// sheets (each as the program writes it: a caption and 22 values):
// - OpenPrintStyles: LoadStyleSheets, what the window waits for;
// - ReadIniFile: the INI reader alone on the same file (every section named, one value read
//   from each); ReadIniSections: the same on 10,000 and 100,000 sections of three values;
// - ReadFileFloor: the floor for both: the file's bytes read and decoded to text.
// Sheets per second should stay flat from 2,000 to 100,000 sheets.
#include "app/report/GridReportLink.h"
#include "foundation/IniFileReader.h"
#include "platform/AnsiCodePage.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace tunelog;

// A style file of `count` sheets in a temporary folder, made once per size.
QString styleFile(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QList<TGridReportStyleSheet> sheets;
        sheets.reserve(count);
        for (int i = 0; i < count; ++i) {
            TGridReportStyleSheet sheet;
            sheet.caption = QStringLiteral("Sheet %1").arg(i);
            for (TReportStyle& style : sheet.styles) {
                style.fontName = QStringLiteral("DejaVu Sans");
                style.fontHeight = -11 - i % 7;
                style.fontStyle = i % 3 == 0 ? fsBold : 0;
                style.textColor = 0x000000;
                style.color = 0xE0E0E0;
            }
            sheets << sheet;
        }
        SaveStyleSheets(dir->filePath(QStringLiteral("TunelogPrintDesignStyles.ini")), sheets);
    }
    return dir->filePath(QStringLiteral("TunelogPrintDesignStyles.ini"));
}

void setCounters(benchmark::State& state)
{
    state.counters["sheets"] = double(state.range(0));
    state.counters["sheets_per_s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenPrintStyles(benchmark::State& state)
{
    const QString file = styleFile(int(state.range(0)));
    for (auto _ : state) {
        const QList<TGridReportStyleSheet> sheets = LoadStyleSheets(file);
        if (sheets.size() != state.range(0))
            state.SkipWithError("wrong sheet count");
        benchmark::DoNotOptimize(sheets.constData());
    }
    setCounters(state);
}

void BM_ReadIniFile(benchmark::State& state)
{
    const QString file = styleFile(int(state.range(0)));
    for (auto _ : state) {
        const IniFileReader ini(file);
        qsizetype found = 0;
        for (const QString& section : ini.sectionNames())
            found += ini.readString(section, QStringLiteral("Caption"), QString()).size();
        benchmark::DoNotOptimize(found);
    }
    setCounters(state);
}

// An INI file of `count` sections of three values each, made once per size.
QString plainIniFile(int count)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += "[Section" + QByteArray::number(i) + "]\r\nName=Value " + QByteArray::number(i)
                     + "\r\nColor=$00FF00\r\nHeight=-11\r\n";
        WriteFileThroughTemporary(dir->filePath(QStringLiteral("plain.ini")), bytes);
    }
    return dir->filePath(QStringLiteral("plain.ini"));
}

// The INI reader on sections of three values: every section named, one value read from each.
void BM_ReadIniSections(benchmark::State& state)
{
    const QString file = plainIniFile(int(state.range(0)));
    for (auto _ : state) {
        const IniFileReader ini(file);
        qsizetype found = 0;
        for (const QString& section : ini.sectionNames())
            found += ini.readString(section, QStringLiteral("Height"), QString()).size();
        if (found != 3 * state.range(0))
            state.SkipWithError("values missing");
    }
    state.counters["sections"] = double(state.range(0));
}

// The floor for that: the same file's bytes read and decoded.
void BM_ReadIniSectionsFloor(benchmark::State& state)
{
    const QString file = plainIniFile(int(state.range(0)));
    for (auto _ : state) {
        const QString text = platform::decodeText(ReadFileBytes(file, kMaxPrintStyleFileSize));
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["sections"] = double(state.range(0));
}

void BM_ReadFileFloor(benchmark::State& state)
{
    const QString file = styleFile(int(state.range(0)));
    for (auto _ : state) {
        const QString text = platform::decodeText(ReadFileBytes(file, kMaxPrintStyleFileSize));
        benchmark::DoNotOptimize(text.constData());
    }
    setCounters(state);
}

} // namespace

BENCHMARK(BM_OpenPrintStyles)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIniFile)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIniSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIniSectionsFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileFloor)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
