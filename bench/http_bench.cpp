// HTTP client throughput against a loopback HTTPS server: many small sequential requests
// (connections and TLS sessions reused between stream objects) and one large download,
// with the peak resident memory it needs.
#include "foundation/QKInternet.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "support/FakeHttpServer.h"
#include "support/TestCertificates.h"

using namespace tunelog;

namespace {

// 50 MiB, or 52,428,800 bytes: the length the server announces for /large and the size the
// download is checked against.
constexpr size_t kLargeBody = 50u * 1024 * 1024;

struct Fixture {
    // Members are initialised in declaration order, so ca must stay above cert, which is made from
    // it.
    test::PemCertificate ca = test::makeTestCa(QStringLiteral("Bench CA"));
    test::PemCertificate cert = test::makeTestServerCertificate(ca, {}, {QStringLiteral("127.0.0.1")}, -60, 86400);
    std::unique_ptr<test::TlsHttpServer> server;

    Fixture()
    {
        qkinternet::SetExtraTrustedCaForTests(ca.certificatePem);
        server = std::make_unique<test::TlsHttpServer>(cert.certificatePem, cert.privateKeyPem, [](httplib::Server& s) {
            // httplib closes a connection after this many requests. At 100 requests per iteration,
            // one connection lasts 1,000 iterations, which keeps new handshakes out of the
            // figures.
            s.set_keep_alive_max_count(100000);
            s.set_keep_alive_timeout(5);
            s.set_tcp_nodelay(true);
            s.Get("/small", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("{\"ok\":true}", "application/json");
            });
            s.Get("/large", [](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(kLargeBody, "application/octet-stream",
                                         [](size_t offset, size_t length, httplib::DataSink& sink) {
                                             static const std::string block(64 * 1024, 'x');
                                             // httplib calls the provider again until the full
                                             // length is sent, so 50 MiB goes out in 800 blocks of
                                             // 64 KiB. The min trims a shorter remainder, and the
                                             // offset doesn't matter because every byte is the
                                             // same.
                                             sink.write(block.data(), std::min(length, block.size()));
                                             (void)offset;
                                             return true;
                                         });
            });
        });
    }
};

Fixture& fixture()
{
    // Built on the first call, which both benchmarks make before their timed loops, so
    // certificates and server start are not measured.
    static Fixture f;
    return f;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this in KiB. It is a high-water mark for the whole process and never falls.
    return usage.ru_maxrss;
}

void BM_SequentialHttpsGets(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString url = f.server->url(QStringLiteral("127.0.0.1"), QStringLiteral("/small"));
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            THttpStream s(url, QString(), nullptr, QString());
            if (s.StatusCode() != 200) {
                state.SkipWithError("request failed");
                return;
            }
            benchmark::DoNotOptimize(s.size());
        }
    }
    // The rate divides by wall time because of UseRealTime: 20 iterations in 0.5 s give 2,000 /
    // 0.5 = 4,000 requests/s.
    state.counters["requests/s"] = benchmark::Counter(100.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialHttpsGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeDownload(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString url = f.server->url(QStringLiteral("127.0.0.1"), QStringLiteral("/large"));
    const long before = peakRssKb();
    for (auto _ : state) {
        THttpStream s(url, QString(), nullptr, QString());
        if (s.size() != qint64(kLargeBody)) {
            state.SkipWithError("short download");
            return;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(kLargeBody));
    state.counters["peak_rss_MB"] = double(peakRssKb()) / 1024.0;
    // Only growth beyond the earlier peak shows here; a download that stays below it gives 0.
    state.counters["peak_growth_MB"] = double(peakRssKb() - before) / 1024.0;
}
BENCHMARK(BM_LargeDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
