// What a user waits for when "SongSelect" runs over 200 selected songs (the pause after each
// row set to 0): the whole command (progress dialog, reading each song, the search against a
// loopback fake of the service, matching, writing the number into the song file and the grid).
// - fresh: the command's first run in a fresh process (this program started again in a child
//   mode; the child starts its fake server first, then times the command alone);
// - cold cache: a new client in a warm process (one search request per row);
// - warm cache: the same client again (every search answered from the cache).
// The floor, measured in the same run and the same kind of process: the same 200 search
// requests as bare HTTPS GETs, each answer read whole, plus the same 200 safe replacements of
// the song files (temporary file, flushed to the disk, renamed) -- the write every song file
// change here makes; in process both floors are also shown apart.
#include "app/commands/SongSelectLookup.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKInternet.h"
#include "platform/SafeFile.h"
#include "songs/LVSongsDataModule.h"
#include "songselect/SongSelectAPIv2.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


#include "support/FakeSongSelectServer.h"

#include "BenchChild.h"

using namespace tunelog;

namespace {

constexpr int kRows = 200;

const QByteArray kSongText = "Amazing grace, how sweet the sound\r\nthat saved a wretch like me\r\n"
                             "I once was lost, but now am found\r\nwas blind, but now I see\r\n";

// A title without digits (the search drops digits from titles), different for each i.
QString letters(int i)
{
    QString s;
    do {
        s.prepend(QChar(u'a' + i % 26));
        i /= 26;
    } while (i > 0);
    return s;
}

// 200 songs without a number, a fake service that answers every search with five results of
// which one matches, and the song tables read from the folder.
struct Library {
    QTemporaryDir dir;
    test::FakeSongSelectServer server;
    QString cfg = dir.filePath(QStringLiteral("SongSelect.cfg"));
    QString songDir = dir.filePath(QStringLiteral("Songs"));
    TSongsDataModule songs;
    TIniPXT settings;

    Library()
    {
        QList<test::FakeSong> five;
        for (int i = 0; i < 5; ++i) {
            test::FakeSong s;
            s.number = 1000 + i;
            s.title = QStringLiteral("Grace %1").arg(i);
            s.lyricsPreview = i == 3 ? QStringLiteral("Amazing grace how sweet the sound|that saved a wretch like me")
                                     : QStringLiteral("Some other line %1|that does not occur here").arg(i);
            five.append(s);
        }
        const QByteArray answer = test::FakeSongSelectServer::searchAnswer(five, 5, 1, 100);
        server.setHandler(QStringLiteral("/ss/v2/songs"),
                          [answer](const test::FakeRequest&) { return test::FakeAnswer::json(200, answer); });
        server.acceptTokens(QStringLiteral("bench-access"), QStringLiteral("bench-refresh"));
        settings.SetMsgOnceSongSelectInfo(true); // no question
        QDir().mkpath(songDir);
        reset();
    }
    // Every song without a number again, read into the tables.
    void reset()
    {
        for (int i = 0; i < kRows; ++i) {
            QFile f(songDir + QStringLiteral("/song%1.sng").arg(i));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write("#Title=Grace " + letters(i).toUtf8() + "\r\n---\r\n" + kSongText);
        }
        songs.AddUpdateAllSongs(songDir, nullptr);
    }
    QList<TLookupRow> rows() const
    {
        QList<TLookupRow> out;
        const SongTable& table = const_cast<TSongsDataModule&>(songs).SongsMemTable();
        for (int r = 0; r < table.recordCount(); ++r)
            out.append({table.record(r).text(SongField::AbsoluteFileName), table.record(r).text(SongField::Title),
                        table.record(r).text(SongField::CCLI), table.record(r).fileStamp()});
        return out;
    }
    std::unique_ptr<TSongSelectAPI> client()
    {
        auto api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(cfg);
        api->Config().Setoauth2_access_token(QStringLiteral("bench-access"));
        api->Config().Setoauth2_refresh_token(QStringLiteral("bench-refresh"));
        api->Config().Setoauth2_access_token_expiry(1e9);
        api->SaveConfig();
        return api;
    }
    // The command over all rows; false unless every row got its number.
    bool lookup(TSongSelectAPI& api)
    {
        TSongSelectLookup command(api, settings, songs, nullptr);
        command.SetPauseMs(0);
        command.SetDelay([](quint32) {});
        bool failed = false;
        command.SetShowError([&failed](const QString&) { failed = true; });
        command.Execute(rows());
        const SongTable& table = songs.SongsMemTable();
        for (int r = 0; r < table.recordCount(); ++r)
            failed = failed || table.record(r).text(SongField::CCLI) != QLatin1String("1003");
        return !failed;
    }
    // The same safe replacements of the 200 song files (temporary file, flush to disk, rename).
    void floorWrites()
    {
        const QByteArray bytes = "\xEF\xBB\xBF#Title=Grace\r\n#CCLI=1003\r\n---\r\n" + kSongText;
        for (int i = 0; i < kRows; ++i) {
            const QString path = songDir + QStringLiteral("/song%1.sng").arg(i);
            platform::writeFileAtomically(path, bytes, path + QStringLiteral(".$$$"));
        }
    }
    // The same search requests, bare.
    void floor()
    {
        for (int i = 0; i < kRows; ++i) {
            const QString url = QStringLiteral("https://%1/ss/v2/songs?filter[search]=Grace%20%2&page[number]=1&page[size]=100")
                                    .arg(server.host(), letters(i));
            THttpStream request(url, QString(), QByteArray(), QString());
            request.AdditionalHeaders().append(QStringLiteral("Ocp-Apim-Subscription-Key: x"));
            benchmark::DoNotOptimize(request.readAll());
        }
    }
};

QApplication& application()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "songselect_lookup_bench";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        IniData().Language = QStringLiteral("English");
        return a;
    }();
    return *app;
}

// --- the child: one measurement in a fresh process ------------------------------------------

int child(const std::string& kind)
{
    application();
    Library library;
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    if (kind == "lookup") {
        auto api = library.client();
        ok = library.lookup(*api);
    } else {
        library.floor();
        library.floorWrites();
    }
    const qint64 ns = timer.nsecsElapsed();
    std::printf("%lld %d\n", static_cast<long long>(ns), ok ? 1 : 0);
    return 0;
}

double runChild(const std::string& kind)
{
    const std::string out = bench::runAndReadOutput({bench::selfExecutable(), "--child", kind});
    long long ns = 0;
    int ok = 0;
    if (std::sscanf(out.c_str(), "%lld %d", &ns, &ok) != 2 || !ok)
        return -1;
    return double(ns) / 1e6;
}

double medianOfChildren(const std::string& kind, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(runChild(kind));
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// --- the measurements ------------------------------------------------------------------------

void BM_Lookup200_FreshProcess(benchmark::State& state)
{
    double floor = 0, lookup = 0;
    for (auto _ : state) {
        floor = medianOfChildren("floor", 3);
        lookup = medianOfChildren("lookup", 3);
        if (floor < 0 || lookup < 0) {
            state.SkipWithError("a child failed");
            return;
        }
        state.SetIterationTime(lookup / 1000.0);
    }
    state.counters["floor_ms"] = floor;
    state.counters["lookup_ms"] = lookup;
    state.counters["ms_per_row"] = lookup / kRows;
    state.counters["floor_ms_per_row"] = floor / kRows;
    state.counters["x_floor"] = lookup / floor;
}
BENCHMARK(BM_Lookup200_FreshProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Milliseconds per row of an iteration over all rows (the library prints an inverted rate with
// an "s" after it; the number is milliseconds).
benchmark::Counter msPerRow()
{
    return benchmark::Counter(double(kRows) / 1000.0,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Library& library()
{
    application();
    static Library l;
    return l;
}

void BM_Floor_200SearchRequests(benchmark::State& state)
{
    for (auto _ : state)
        library().floor();
    state.counters["ms_per_row"] = msPerRow();
}
BENCHMARK(BM_Floor_200SearchRequests)->Unit(benchmark::kMillisecond);

void BM_Floor_200SafeWrites(benchmark::State& state)
{
    for (auto _ : state)
        library().floorWrites();
    state.counters["ms_per_row"] = msPerRow();
}
BENCHMARK(BM_Floor_200SafeWrites)->Unit(benchmark::kMillisecond);

void BM_Lookup200_ColdCache(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        library().reset();
        auto api = library().client();
        state.ResumeTiming();
        if (!library().lookup(*api))
            state.SkipWithError("a row was not numbered");
    }
    state.counters["ms_per_row"] = msPerRow();
}
BENCHMARK(BM_Lookup200_ColdCache)->Unit(benchmark::kMillisecond);

void BM_Lookup200_WarmCache(benchmark::State& state)
{
    auto api = library().client();
    library().lookup(*api); // fills the cache
    for (auto _ : state) {
        state.PauseTiming();
        library().reset();
        state.ResumeTiming();
        if (!library().lookup(*api))
            state.SkipWithError("a row was not numbered");
    }
    state.counters["ms_per_row"] = msPerRow();
}
BENCHMARK(BM_Lookup200_WarmCache)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
