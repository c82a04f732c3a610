// Song-folder scan into the song table, on synthetic libraries of 10,000 and 50,000 songs
// (files of about 2 KB with some 20 header lines; a third each UTF-8 with mark,
// Windows-1252 and UTF-16 LE with mark; three folder levels), warm cache:
// - Floor: a bare walk of the tree that reads every byte of every ".sng" file;
// - Scan: TSongsDataModule::AddUpdateAllSongs with a progress that does nothing;
// - ScanBound: the same with the table's model bound to a shown QTableView (offscreen).
// Scan reports the heap bytes per record the table keeps, in all and beyond the text
// payload (2 bytes per stored character). These figures repeat the work inside one process
// (the secondary line); what a user waits for, from fresh processes against the floor on
// one and on all processors, is measured by open_library_bench.
#include "foundation/ProgressSink.h"
#include "platform/AnsiCodePage.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <map>
#include <memory>

using namespace tunelog;

namespace {

// Builds one synthetic song library on disk. The generator is seeded from the song count, so the
// same count gives the same sequence of random numbers in each run. The folder tree belongs to
// m_dir and is removed when the object is destroyed.
class Library {
public:
    explicit Library(int count)
    {
        m_root = m_dir.path() + QStringLiteral("/Songs/");
        QRandomGenerator rng(4711u + quint32(count));
        static const char* const kWords[] = {"Herr", "Gott", "Licht", "grace", "Glory", "König", "Frieden", "Heart",
                                             "Morgen", "Nacht", "River", "Stern", "Freude", "Love", "Holy", "Lob",
                                             "Zion", "Äcker", "Über", "Öl", "wonderful", "Name", "Kreuz", "Seele"};
        static const char* const kKeys[] = {"C", "D", "E", "F", "G", "A", "B", "Bb", "Eb", "F#m", "Am", "Em"};
        const int nWords = int(std::size(kWords));
        // The three folder numbers are digits of i and repeat after 5 * 10 * 10 = 500 songs: song
        // 737 lands in 2/7/4, as song 237 did. The first 500 songs therefore create each folder
        // once, and later ones find it there.
        for (int i = 0; i < count; ++i) {
            const QString folder = m_root + QStringLiteral("Sammlung %1/Teil %2/Gruppe %3/")
                                                .arg(i % 5).arg((i / 5) % 10).arg((i / 50) % 10);
            if (i < 500)
                QDir().mkpath(folder);
            // Each call advances the shared generator, so adding, removing or reordering calls
            // changes the content of all songs that follow.
            auto words = [&](int n) {
                QString s;
                for (int w = 0; w < n; ++w)
                    s += (w ? QStringLiteral(" ") : QString()) + QString::fromUtf8(kWords[rng.bounded(nWords)]);
                return s;
            };
            QString text;
            text += QStringLiteral("#LangCount=1\r\n#Editor=Lyrivox 6.0\r\n#Version=3\r\n");
            // Two to five random words, then the song number, which keeps titles distinct even
            // when the words repeat.
            text += QStringLiteral("#Title=%1 %2\r\n").arg(words(2 + int(rng.bounded(4)))).arg(i);
            text += QStringLiteral("#OTitle=%1\r\n#TitleLang2=%2\r\n").arg(words(3), words(3));
            text += QStringLiteral("#Author=%1\r\n#Melody=%2\r\n#Translation=%3\r\n").arg(words(2), words(2), words(2));
            text += QStringLiteral("#(c)=%1 Verlag %2\r\n#Rights=%3\r\n").arg(1900 + rng.bounded(124)).arg(words(1), words(2));
            text += QStringLiteral("#Key=%1\r\n").arg(QLatin1StringView(kKeys[rng.bounded(int(std::size(kKeys)))]));
            if (rng.bounded(3) == 0)
                text += QStringLiteral("#Transpose=2\r\n#TransposeAccidental=1\r\n");
            text += QStringLiteral("#CCLI=%1\r\n#Songbook=Liederbuch %2\r\n#ChurchSongID=%3\r\n")
                        .arg(1000000 + rng.bounded(6000000)).arg(rng.bounded(40)).arg(rng.bounded(2000));
            text += QStringLiteral("#SongQA=TcL\r\n#Bible=Ps %1\r\n#QuickFind=Q%2\r\n").arg(rng.bounded(150)).arg(i);
            // The value is Base64 over UTF-8 bytes that start with their own mark, independent of
            // the encoding of the file around it.
            text += QStringLiteral("#Comments=") + QString::fromLatin1(QByteArray("\xEF\xBB\xBF Anmerkung \xC3\xBC").toBase64())
                + QStringLiteral("\r\n");
            text += QStringLiteral("#Chords=MCwwLEcNMTAsMCxEDTAsMSxFbQ0=\r\n---\r\n");
            // Because 500 is not divisible by 3, each folder gets a mix of encodings: songs 0, 500
            // and 1000 share a folder and have kinds 0, 2 and 1.
            const int kind = i % 3;
            const int target = kind == 2 ? 1000 : 2000; // UTF-16 doubles the bytes
            // Filling stops at the first line that reaches the target, so a text exceeds it by
            // less than one line of eight words.
            while (text.size() < target)
                text += words(8) + QStringLiteral("\r\n");
            QByteArray bytes;
            if (kind == 0)
                bytes = "\xEF\xBB\xBF" + text.toUtf8();
            else if (kind == 1)
                bytes = platform::toWindows1252(text);
            else
                bytes = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            QFile f(folder + QStringLiteral("Lied %1.sng").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            // Counts encoded bytes including the marks, the same unit in which walk() counts what
            // it reads.
            m_bytes += bytes.size();
        }
    }

    const QString& root() const { return m_root; }
    qint64 bytes() const { return m_bytes; }

    // A library is generated on first request and then shared by the benchmarks, which the
    // framework may call several times while it settles the iteration count. The map holds
    // pointers, so returned references stay valid when another size is added.
    static Library& get(int count)
    {
        static std::map<int, std::unique_ptr<Library>> libraries;
        auto& lib = libraries[count];
        if (!lib)
            lib = std::make_unique<Library>(count);
        return *lib;
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    qint64 m_bytes = 0;
};

// Remembers the maximum so that it can be read back, drops the steps and never reports an abort,
// so the scan is not cut short through it.
class NoProgress : public IProgress {
public:
    qint32 MaxProgress() const override { return m_max; }
    void SetMaxProgress(qint32 v) override { m_max = v; }
    void ProgressStepItTimed(qint32) override {}
    bool Aborted() const override { return false; }

private:
    qint32 m_max = 0;
};

void ensureApplication()
{
    // The platform must be set before the constructor runs, since Qt picks its plugin there. argc
    // and argv are static because QApplication keeps referring to them for its whole life.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "songtables_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Reads every byte of every ".sng" file below `folder`; returns the bytes read.
qint64 walk(const QByteArray& folder, std::vector<char>& buffer)
{
    qint64 total = 0;
    DIR* dir = opendir(folder.constData());
    if (!dir)
        return 0;
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        // This also skips "." and "..", without which the recursion would not end.
        if (n[0] == '.')
            continue;
        const QByteArray path = folder + '/' + n;
        // The nested call can use the same buffer, because nothing in it is needed once a read has
        // been counted.
        if (e->d_type == DT_DIR) {
            total += walk(path, buffer);
            continue;
        }
        // The length test keeps n + len - 4 from pointing before the name. Case is ignored, so
        // ".SNG" counts too.
        const size_t len = strlen(n);
        if (len < 4 || strcasecmp(n + len - 4, ".sng") != 0)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t got;
        // Ends on 0 at the end of the file and on -1 for an error; a 2 KB file normally takes one
        // read for the data and one that returns 0.
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += got;
        ::close(fd);
    }
    closedir(dir);
    return total;
}

void Floor(benchmark::State& state)
{
    Library& lib = Library::get(int(state.range(0)));
    std::vector<char> buffer(64 * 1024);
    // Drops the trailing slash of root(), as walk() puts its own between folder and name.
    const QByteArray root = QFile::encodeName(lib.root()).chopped(1);
    walk(root, buffer); // warm the cache
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(root, buffer));
    state.counters["files"] = double(state.range(0));
    state.counters["MB"] = double(lib.bytes()) / 1e6;
}

// Sums the text fields from index 1 on, so field 0 is left out, at 2 bytes per UTF-16 unit.
qint64 textPayload(const SongTable& t)
{
    qint64 chars = 0;
    for (int r = 0; r < t.recordCount(); ++r)
        for (int f = 1; f < kSongFieldCount; ++f)
            if (isTextField(SongField(f)))
                chars += t.record(r).text(SongField(f)).size();
    return chars * 2;
}

void Scan(benchmark::State& state)
{
    ensureApplication();
    Library& lib = Library::get(int(state.range(0)));
    NoProgress progress;
    for (auto _ : state) {
        // Each iteration scans into a new, empty module; building and destroying it stay outside
        // the measured time.
        state.PauseTiming();
        auto dm = std::make_unique<TSongsDataModule>();
        state.ResumeTiming();
        dm->AddUpdateAllSongs(lib.root(), &progress);
        benchmark::DoNotOptimize(dm->SongsMemTable().recordCount());
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
    // Memory the table keeps, measured on one more scan.
    malloc_trim(0);
    // Taken before the module exists, so the difference covers the module as well as its records.
    // For example, growth of 20,000,000 bytes over 10,000 records is 2,000 per record; with a
    // payload of 12,000,000 bytes, 800 of them are beyond the text.
    const size_t before = mallinfo2().uordblks;
    TSongsDataModule dm;
    dm.AddUpdateAllSongs(lib.root(), &progress);
    malloc_trim(0);
    const size_t after = mallinfo2().uordblks;
    const int n = dm.SongsMemTable().recordCount();
    const double perRecord = double(after - before) / n;
    state.counters["records"] = n;
    state.counters["bytes_per_record"] = perRecord;
    state.counters["bytes_per_record_beyond_text"] = perRecord - double(textPayload(dm.SongsMemTable())) / n;
}

void ScanBound(benchmark::State& state)
{
    ensureApplication();
    Library& lib = Library::get(int(state.range(0)));
    NoProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = std::make_unique<TSongsDataModule>();
        auto model = std::make_unique<SongTableModel>(dm->SongsMemTable());
        auto view = std::make_unique<QTableView>();
        view->setModel(model.get());
        view->resize(1200, 800);
        view->show();
        // Handles the events of showing the empty view now, so that they do not count towards the
        // scan.
        QApplication::processEvents();
        state.ResumeTiming();
        dm->AddUpdateAllSongs(lib.root(), &progress);
        QApplication::processEvents(); // the view lays out and paints the new rows
        // repaint() paints at once instead of queueing an update, which keeps the painting inside
        // the measured time.
        view->viewport()->repaint();
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming();
        // Users go before what they use: the view points to the model without owning it, and the
        // model was built on the module's table.
        view.reset();
        model.reset();
        dm.reset();
        state.ResumeTiming();
    }
}

} // namespace

// Arg is the song count that the functions read as state.range(0); MinTime is in seconds.
BENCHMARK(Floor)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Scan)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ScanBound)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
