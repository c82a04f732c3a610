// What a user waits for while the SongSelect lookup runs: normalising a song's text, matching
// it against the lyric previews of a search's 100 results, and the search round trip against a
// loopback fake of the service (cache cold: a request per search; warm: answered from the cache).
// Floors measured in the same run: upper-casing the same text (one pass over the same bytes) and
// the bare HTTPS GET of the same answer without reading it into results.
#include "songselect/SongSelectAPIv2.h"

#include "foundation/QKInternet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "support/FakeSongSelectServer.h"

using namespace tunelog;

namespace {

QString songText4k()
{
    QString text;
    int verse = 0;
    while (text.size() < 4096) {
        text += QStringLiteral("Verse %1 - Amazing grace, how sweet the sound (that saved) a wretch like me!\r\n"
                               "I once was lost, but now am found; was blind, but now I see.\r\n")
                    .arg(++verse);
    }
    return text;
}

// A title part without digits (the search drops digits from titles), different for each i.
QString letters(qint64 i)
{
    QString s;
    do {
        s.prepend(QChar(u'a' + int(i % 26)));
        i /= 26;
    } while (i > 0);
    return s;
}

QList<test::FakeSong> hundredSongs()
{
    QList<test::FakeSong> songs;
    for (int i = 0; i < 100; ++i) {
        songs.append({1000 + i, QStringLiteral("Grace %1").arg(i),
                      QStringLiteral("Some other line %1|that does not occur here|and a third one").arg(i), {}});
    }
    songs[57].lyricsPreview = QStringLiteral("Amazing grace how sweet the sound|that saved a wretch like me");
    return songs;
}

struct Fixture {
    QTemporaryDir dir;
    test::FakeSongSelectServer server;
    QByteArray answer = test::FakeSongSelectServer::searchAnswer(hundredSongs(), 100, 1, 100);

    Fixture()
    {
        server.setHandler(QStringLiteral("/ss/v2/songs"), [this](const test::FakeRequest&) {
            return test::FakeAnswer::json(200, answer);
        });
        server.acceptTokens(QStringLiteral("bench-access"), QStringLiteral("bench-refresh"));
    }
    std::unique_ptr<TSongSelectAPI> client()
    {
        auto api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
        api->Config().Setoauth2_access_token(QStringLiteral("bench-access"));
        api->Config().Setoauth2_refresh_token(QStringLiteral("bench-refresh"));
        api->Config().Setoauth2_access_token_expiry(1e9);
        api->SaveConfig();
        return api;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void NormalizeSongText4k(benchmark::State& state)
{
    const QString text = songText4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(NormalizeSongText(text, true));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(NormalizeSongText4k)->Unit(benchmark::kMicrosecond);

void Floor_UpperCase4k(benchmark::State& state)
{
    const QString text = songText4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(text.toUpper());
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(Floor_UpperCase4k)->Unit(benchmark::kMicrosecond);

void MatchAgainst100Results(benchmark::State& state)
{
    TSongSearchResults results;
    results.LoadFromBytes(test::FakeSongSelectServer::searchAnswer(hundredSongs(), 100, 1, 100));
    const QString text = songText4k();
    for (auto _ : state) {
        const qint32 n = MatchSongNumber(&results, text);
        if (n != 1057)
            state.SkipWithError("wrong match");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(MatchAgainst100Results)->Unit(benchmark::kMicrosecond);

void SearchRoundTripColdCache(benchmark::State& state)
{
    auto api = fixture().client();
    const QString text = songText4k();
    qint64 i = 0;
    for (auto _ : state) {
        // A title the cache has not seen: one request, read into results, matched.
        const qint32 n = api->FindSongNumber(QStringLiteral("Amazing Grace ") + letters(++i), text);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(SearchRoundTripColdCache)->Unit(benchmark::kMillisecond);

void SearchRoundTripWarmCache(benchmark::State& state)
{
    auto api = fixture().client();
    const QString text = songText4k();
    api->FindSongNumber(QStringLiteral("Amazing Grace"), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(api->FindSongNumber(QStringLiteral("amazing grace (2)"), text));
}
BENCHMARK(SearchRoundTripWarmCache)->Unit(benchmark::kMicrosecond);

void Floor_BareHttpsGetOfTheAnswer(benchmark::State& state)
{
    const QString url = QStringLiteral("https://%1/ss/v2/songs?filter[search]=x").arg(fixture().server.host());
    for (auto _ : state) {
        THttpStream request(url, QString(), QByteArray(), QString());
        request.AdditionalHeaders().append(QStringLiteral("Ocp-Apim-Subscription-Key: x"));
        benchmark::DoNotOptimize(request.readAll());
    }
}
BENCHMARK(Floor_BareHttpsGetOfTheAnswer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
