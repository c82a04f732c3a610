// Speed of two commands of the main window:
// - AddToSchedule: 10,000 add-song messages, each sent the way "Add To Schedule" sends it
//   (message built, posted to the commands' queue, sent by its thread), to a reader in this process; timed
//   until the last one has been handed to the reader's handler; none may be lost.
//   Floor: the same 10,000 datagrams of the same size over one bare socket pair of the
//   platform layer, received by a bare thread (no XML, no queue, no event loop).
// - FolderFilter: the folder filter applied to a grid over 50,000 songs in 500 folders
//   (the filter of one folder replacing the filter of another). Floor: one pass over the
//   50,000 Folder values comparing each without case.
#include "app/commands/FolderTree.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "platform/Mailslot.h"
#include "songs/SongTable.h"
#include "songs/SongTableModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void ensureApplication()
{
    static QCoreApplication* app = [] {
        static QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "songcommands_bench";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
}

constexpr int kMessages = 10000;

QString songPath(int i)
{
    return QStringLiteral("/home/user/Lyrivox/Songs/Folder %1/Song number %2 & more.sng").arg(i / 100).arg(i);
}

void BM_AddToSchedule(benchmark::State& state)
{
    ensureApplication();
    tunelog::TMailSlotReader product{QString(tunelog::LyrivoxMessagesMailSlot)};
    if (!product.IsListening()) {
        state.SkipWithError("the mailslot could not be created");
        return;
    }
    int received = 0;
    product.SetOnMessage([&](tunelog::TMailSlotReader*, const QString&) { ++received; });
    int lost = 0;
    tunelog::TMailSlotQueue queue{QString(tunelog::LyrivoxMessagesMailSlot)};
    for (auto _ : state) {
        received = 0;
        for (int i = 0; i < kMessages; ++i) {
            tunelog::SendAddSong(songPath(i), queue);
            if (i % 256 == 0)
                QCoreApplication::processEvents();
        }
        QElapsedTimer idle;
        idle.start();
        int seen = received;
        // Until all are in, or nothing came for five seconds (then some were lost).
        while (received < kMessages && idle.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (received != seen) {
                seen = received;
                idle.restart();
            }
        }
        lost += kMessages - received;
    }
    state.counters["messages_per_s"] = benchmark::Counter(double(kMessages) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    state.counters["lost"] = lost;
}

void BM_AddToScheduleFloor(benchmark::State& state)
{
    ensureApplication();
    const QString path = tunelog::platform::mailslotSocketPath(QStringLiteral("Bench\\Floor"));
    tunelog::platform::MailslotReceiver receiver(path);
    if (!receiver.bind()) {
        state.SkipWithError("the socket could not be bound");
        return;
    }
    const QByteArray message = tunelog::BuildAddSongMessage(songPath(1234));
    for (auto _ : state) {
        std::thread reader([&] {
            QByteArray got;
            for (int i = 0; i < kMessages; ++i)
                receiver.read(got, -1);
        });
        tunelog::platform::MailslotSender sender(path);
        sender.open();
        using Result = tunelog::platform::MailslotSender::SendResult;
        for (int i = 0; i < kMessages; ++i)
            while (sender.trySend(message) == Result::QueueFull)
                sender.waitForRoom(1000);
        reader.join();
    }
    state.counters["messages_per_s"] = benchmark::Counter(double(kMessages) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

struct FilterGrid {
    tunelog::SongTable table{tunelog::SongTableKind::AllSongs};
    tunelog::SongTableModel model{table};
    tunelog::TSongGridProxy proxy;
    int folderColumn = -1;

    explicit FilterGrid(int count)
    {
        {
            tunelog::SongTableUpdateGuard guard(table);
            for (int i = 0; i < count; ++i) {
                tunelog::SongRecord r;
                r.setText(tunelog::SongField::Title, QStringLiteral("Song %1").arg(i));
                r.setText(tunelog::SongField::Folder, QStringLiteral("Praise/Folder %1").arg(i % 500));
                r.setText(tunelog::SongField::AbsoluteFileName, songPath(i));
                table.appendRecord(r);
            }
        }
        proxy.setSourceModel(&model);
        folderColumn = proxy.sourceColumnOf(tunelog::colFolder);
    }
};

void BM_FolderFilter(benchmark::State& state)
{
    ensureApplication();
    FilterGrid grid(int(state.range(0)));
    const QString songDir = QStringLiteral("/home/user/Lyrivox/Songs/");
    int folder = 0;
    int shown = 0;
    for (auto _ : state) {
        const QString rel = tunelog::FolderFilterText(songDir, songDir + QStringLiteral("Praise/Folder %1").arg(folder++ % 500));
        grid.proxy.clearAllFilters();
        grid.proxy.setColumnFilter(grid.folderColumn, {tunelog::TGridFilterCondition::Equal, rel});
        shown = grid.proxy.rowCount();
    }
    state.counters["rows_shown"] = shown;
}

void BM_FolderFilterFloor(benchmark::State& state)
{
    ensureApplication();
    FilterGrid grid(int(state.range(0)));
    int folder = 0;
    for (auto _ : state) {
        const QString rel = QStringLiteral("Praise/Folder %1").arg(folder++ % 500);
        int matches = 0;
        for (int row = 0; row < grid.table.recordCount(); ++row)
            matches += grid.table.record(row).text(tunelog::SongField::Folder).compare(rel, Qt::CaseInsensitive) == 0;
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

BENCHMARK(BM_AddToSchedule)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AddToScheduleFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FolderFilter)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderFilterFloor)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
