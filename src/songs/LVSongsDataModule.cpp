#include "songs/LVSongsDataModule.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/ProgressSink.h"
#include "foundation/QKDirectories.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileStamp.h"
#include "songs/AblaufPlan.h"
#include "songs/ChordListClasses.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog {

namespace {

// The header tags a record is made from.
enum class Tag : int {
    Title, OTitle, Key, Author, Melody, Translation, Copyright, NatCopyright, Rights, Songbook,
    QuickFind, CCLI, Bible, ChurchSongID, AddCopyrightInfo, TitleLang2, TitleLang3, TitleLang4,
    Transpose, TransposeAccidental, Chords, LangCount, Comments, SongQA,
    Count
};

struct TagInfo {
    QLatin1StringView name;
    SongField field; // plain tags: the field their value goes to
};

constexpr TagInfo kTags[int(Tag::Count)] = {
    {QLatin1StringView("#Title"), SongField::Title},
    {QLatin1StringView("#OTitle"), SongField::OTitle},
    {QLatin1StringView("#Key"), SongField::Key},
    {QLatin1StringView("#Author"), SongField::Author},
    {QLatin1StringView("#Melody"), SongField::Musik},
    {QLatin1StringView("#Translation"), SongField::Translation},
    {QLatin1StringView("#(c)"), SongField::Copyright},
    {QLatin1StringView("#NatCopyright"), SongField::NatCopyright},
    {QLatin1StringView("#Rights"), SongField::Rights},
    {QLatin1StringView("#Songbook"), SongField::SongBook},
    {QLatin1StringView("#QuickFind"), SongField::QuickFind},
    {QLatin1StringView("#CCLI"), SongField::CCLI},
    {QLatin1StringView("#Bible"), SongField::Bible},
    {QLatin1StringView("#ChurchSongID"), SongField::ChurchSongID},
    {QLatin1StringView("#AddCopyrightInfo"), SongField::AddCopyrightInfo},
    {QLatin1StringView("#TitleLang2"), SongField::TitleLang2},
    {QLatin1StringView("#TitleLang3"), SongField::TitleLang3},
    {QLatin1StringView("#TitleLang4"), SongField::TitleLang4},
    {QLatin1StringView("#Transpose"), SongField::RecNo},
    {QLatin1StringView("#TransposeAccidental"), SongField::RecNo},
    {QLatin1StringView("#Chords"), SongField::RecNo},
    {QLatin1StringView("#LangCount"), SongField::RecNo},
    {QLatin1StringView("#Comments"), SongField::RecNo},
    {QLatin1StringView("#SongQA"), SongField::RecNo},
};
constexpr int kPlainTagCount = int(Tag::TitleLang4) + 1;

int findTag(QStringView name)
{
    if (name.size() < 4 || name[0] != u'#')
        return -1;
    for (int i = 0; i < int(Tag::Count); ++i) {
        if (kTags[i].name.size() == name.size() && name.compare(kTags[i].name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QStringView trimControls(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// A "#Transpose" value: a valid integer gives its value (nullopt when it needs more than
// 32 bits), anything else 0.
std::optional<qint32> wholeNumberOrZero(QStringView value)
{
    const QString s = value.toString();
    if (!IsValidInteger(s))
        return 0;
    bool ok = false;
    const auto v = parseIntegerText(s, &ok);
    if (!ok)
        return std::nullopt;
    return v.value_or(0);
}

// The record builder, fed one line at a time.
class RecordBuilder {
public:
    RecordBuilder(const QString& fileName, int lenSongFolder) : m_fileName(fileName), m_len(lenSongFolder) {}

    // false once the header has ended.
    bool line(QStringView l)
    {
        if (l.startsWith(u"---"))
            return false;
        const qsizetype eq = l.indexOf(u'=');
        if (eq <= 0)
            return true;
        const int tag = findTag(l.first(eq));
        if (tag < 0 || (m_seen >> tag) & 1u)
            return true;
        m_seen |= 1u << tag;
        m_values[tag] = l.sliced(eq + 1);
        return true;
    }

    std::optional<SongRecord> finish()
    {
        SongRecord rec;
        rec.setText(SongField::AbsoluteFileName, m_fileName);
        const qsizetype slash = m_fileName.lastIndexOf(u'/');
        rec.setText(SongField::FileName, m_fileName.mid(slash + 1));
        const qsizetype folderLen = slash - m_len;
        if (folderLen >= 1)
            rec.setText(SongField::Folder, m_fileName.mid(m_len, folderLen));

        for (int i = 0; i < kPlainTagCount; ++i)
            if (!m_values[i].isEmpty())
                rec.setText(kTags[i].field, m_values[i].toString());

        const auto transpose = wholeNumberOrZero(m_values[int(Tag::Transpose)]);
        const auto accidental = wholeNumberOrZero(m_values[int(Tag::TransposeAccidental)]);
        if (!transpose || !accidental)
            return std::nullopt;

        rec.setBoolean(SongField::HasChords, !m_values[int(Tag::Chords)].isEmpty());

        const QStringView langCount = trimControls(m_values[int(Tag::LangCount)]);
        std::optional<qint32> lang;
        if (!langCount.isEmpty() && IsValidInteger(langCount.toString())) {
            bool ok = false;
            lang = parseIntegerText(langCount, &ok);
            if (!ok)
                return std::nullopt;
        }
        rec.setInteger(SongField::LangCount, lang);

        const QStringView comments = m_values[int(Tag::Comments)];
        if (!comments.isEmpty()) {
            if (comments.size() % 4 != 0)
                return std::nullopt;
            const QByteArray ansi = platform::toWindows1252(comments);
            rec.setText(SongField::Comment, UTF8OrAnsiToString(QByteArray::fromBase64(ansi)));
        }

        qint32 qa[5] = {0, 0, 0, 0, 0};
        for (const QChar c : m_values[int(Tag::SongQA)]) {
            switch (c.unicode()) {
            case u'T': qa[0] = 2; break;
            case u't': qa[0] = 1; break;
            case u'C': qa[1] = 2; break;
            case u'c': qa[1] = 1; break;
            case u'L': qa[2] = 2; break;
            case u'l': qa[2] = 1; break;
            case u'I': qa[3] = 2; break;
            case u'i': qa[3] = 1; break;
            case u'P': qa[4] = 2; break;
            case u'p': qa[4] = 1; break;
            default: break;
            }
        }
        rec.setInteger(SongField::SongQAText, qa[0]);
        rec.setInteger(SongField::SongQACopyright, qa[1]);
        rec.setInteger(SongField::SongQALayout, qa[2]);
        rec.setInteger(SongField::SongQASongID, qa[3]);
        rec.setInteger(SongField::SongQAPublisher, qa[4]);

        if (*transpose != 0) {
            const QString key = TChordList::TransposeChord(m_values[int(Tag::Key)].toString(), *transpose, *accidental);
            // An 8-bit field: what Windows-1252 cannot hold becomes "?".
            rec.setText(SongField::TransposedKey, platform::fromWindows1252(platform::toWindows1252(key)));
        }
        return rec;
    }

private:
    const QString& m_fileName;
    int m_len;
    quint32 m_seen = 0;
    QStringView m_values[int(Tag::Count)];
};

// The extension (from the last "." of the name without its folder) is ".sng", any case.
bool hasSongExtension(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > slash && QStringView(fileName).sliced(dot).compare(QLatin1StringView(".sng"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString UTF8OrAnsiToString(const QByteArray& bytes)
{
    if (bytes.size() >= 3 && quint8(bytes[0]) == 0xEF && quint8(bytes[1]) == 0xBB && quint8(bytes[2]) == 0xBF)
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return platform::fromWindows1252(bytes);
}

std::optional<SongRecord> AppendSongRecord(const QString& fileName, const QStringList& lines, int lenSongFolder)
{
    RecordBuilder b(fileName, lenSongFolder);
    for (const QString& l : lines)
        if (!b.line(l))
            break;
    return b.finish();
}

std::optional<SongRecord> AppendSongRecordFromText(const QString& fileName, QStringView text, int lenSongFolder)
{
    RecordBuilder b(fileName, lenSongFolder);
    qsizetype pos = 0;
    const qsizetype n = text.size();
    const QChar* d = text.data();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && d[end] != u'\n' && d[end] != u'\r')
            ++end;
        if (!b.line(text.sliced(pos, end - pos)))
            break;
        if (end < n && d[end] == u'\r' && end + 1 < n && d[end + 1] == u'\n')
            ++end;
        pos = end + 1;
    }
    return b.finish();
}

bool ReadWholeFile(const QString& fileName, QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking open: a named pipe called "x.sng" must not stall the scan.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    qsizetype capacity = qsizetype(st.st_size) + 1; // one more byte tells that the end was reached
    bytes.resize(capacity);
    qsizetype have = 0;
    bool ok = true;
    for (;;) {
        if (have == capacity) {
            capacity = capacity * 2;
            bytes.resize(capacity);
        }
        const ssize_t got = ::read(fd, bytes.data() + have, size_t(capacity - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        have += got;
    }
    ::close(fd);
    bytes.resize(ok ? have : 0);
    return ok;
}

std::optional<SongRecord> ReadSongRecord(const QString& fileName, int lenSongFolder)
{
    QByteArray bytes;
    if (!ReadWholeFile(fileName, bytes))
        return std::nullopt;
    const QString text = platform::decodeText(bytes);
    std::optional<SongRecord> record = AppendSongRecordFromText(fileName, text, lenSongFolder);
    if (record)
        record->setFileStamp(platform::fileStampOf(fileName, bytes));
    return record;
}

namespace {

// Reads and decodes song files on worker threads while the caller takes the records in
// file order. Workers run ahead of the caller; stop() ends them after their current file.
class OrderedSongReader {
public:
    OrderedSongReader(const QStringList& files, int lenSongFolder)
        : m_files(files), m_len(lenSongFolder), m_slots(new Slot[size_t(files.size())])
    {
        int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
        if (files.size() < 64)
            threads = 0; // not worth a thread: read on the caller's thread
        for (int i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~OrderedSongReader() { stop(); }

    // The record of file i (nullopt for a file that gives none); i counts up from 0.
    std::optional<SongRecord> take(int i)
    {
        if (m_workers.empty())
            return ReadSongRecord(m_files[i], m_len);
        Slot& slot = m_slots[size_t(i)];
        slot.ready.wait(false, std::memory_order_acquire);
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.record);
    }

    void stop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        for (std::thread& t : m_workers)
            if (t.joinable())
                t.join();
    }

private:
    struct Slot {
        std::optional<SongRecord> record;
        std::exception_ptr error;
        std::atomic<bool> ready{false};
    };

    void work()
    {
        const int n = int(m_files.size());
        while (!m_stop.load(std::memory_order_relaxed)) {
            const int i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n)
                return;
            Slot& slot = m_slots[size_t(i)];
            try {
                slot.record = ReadSongRecord(m_files[i], m_len);
            } catch (...) {
                slot.error = std::current_exception();
            }
            slot.ready.store(true, std::memory_order_release);
            slot.ready.notify_one();
        }
    }

    const QStringList& m_files;
    const int m_len;
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
};

} // namespace

// ---------------------------------------------------------------------------------------

TSongsDataModule::TSongsDataModule() = default;

TSongsDataModule::~TSongsDataModule() = default;

void TSongsDataModule::applyFolderRule(SongRecord& record, const QString& fileName) const
{
    // Outside the song folder the length rule would cut an unrelated piece of the path.
    const bool inside = !m_songFolder.isEmpty() && fileName.startsWith(m_songFolder)
        && (m_songFolder.endsWith(u'/') || (fileName.size() > m_songFolder.size() && fileName[m_songFolder.size()] == u'/'));
    if (!inside)
        record.setNull(SongField::Folder);
}

void TSongsDataModule::appendNumbered(SongRecord record, SongTable& table)
{
    ++m_curIdx;
    record.setInteger(SongField::AblaufplanIndex, m_curIdx);
    table.appendRecord(std::move(record));
}

bool TSongsDataModule::AddSongFile(const QString& fileName, SongTable& table)
{
    auto rec = ReadSongRecord(fileName, m_lenAbsolutePath);
    if (!rec)
        return false;
    applyFolderRule(*rec, fileName);
    appendNumbered(std::move(*rec), table);
    return true;
}

void TSongsDataModule::AddSong(const QString& absoluteFileName)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    AddSongFile(absoluteFileName, m_songs);
}

void TSongsDataModule::UpdateCCLI(const QString& absoluteFileName, qint32 ccli)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    const QString number = QString::number(ccli);
    for (SongTable* table : {&m_songs, &m_schedule}) {
        // Every record of that file (a schedule may hold a song twice). A user's pending
        // edit of another row stays pending and is not posted behind the user's back.
        std::vector<qint32> recNos;
        for (int row = 0; row < table->recordCount(); ++row)
            if (table->record(row).text(SongField::AbsoluteFileName) == absoluteFileName)
                recNos.push_back(table->record(row).recNo());
        for (const qint32 recNo : recNos)
            table->assignValue(table->rowOfRecNo(recNo), SongField::CCLI, number);
    }
}

void TSongsDataModule::UpdateSong(const QString& absoluteFileName)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    SongTableUpdateGuard updates(m_songs);
    const int row = m_songs.findFileName(absoluteFileName);
    if (row >= 0)
        m_songs.deleteRecord(row);
    AddSongFile(absoluteFileName, m_songs);
}

void TSongsDataModule::Remove(const QString& absoluteFileName)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    for (SongTable* table : {&m_songs, &m_schedule}) {
        SongTableUpdateGuard updates(*table);
        for (int row = table->recordCount() - 1; row >= 0; --row)
            if (table->record(row).text(SongField::AbsoluteFileName) == absoluteFileName)
                table->deleteRecord(row);
    }
}

void TSongsDataModule::AddUpdateAllSongs(const QString& absolutePath, IProgress* progress)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    SongTableUpdateGuard updates(m_songs);
    ClearSongTable();
    m_lenAbsolutePath = int(absolutePath.size());
    m_songFolder = absolutePath;
    ScanSongFolder(absolutePath, progress);
}

void TSongsDataModule::ScanSongFolder(const QString& absolutePath, IProgress* progress)
{
    if (absolutePath.isEmpty())
        return;
    QStringList files;
    {
        TDirectoryScan scan;
        scan.Scan(absolutePath, QStringLiteral(".sng"), dsScanSubDirs, 255);
        files.reserve(scan.Count());
        for (int i = 0; i < scan.Count(); ++i)
            files.append(scan[i].FileName());
    }
    if (progress)
        progress->SetMaxProgress(qint32(files.size()) - 1);
    OrderedSongReader reader(files, m_lenAbsolutePath);
    for (int i = 0; i < int(files.size()); ++i) {
        if (auto rec = reader.take(i)) {
            applyFolderRule(*rec, files[i]);
            appendNumbered(std::move(*rec), m_songs);
        }
        if (progress) {
            progress->ProgressStepItTimed(i);
            if (progress->Aborted())
                break;
        }
    }
}

void TSongsDataModule::LoadAblaufplan(const QString& absoluteFileName, const QString& songDir)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    m_schedule.clear();
    m_lenAbsolutePath = int(songDir.size());
    m_songFolder = songDir;
    SongTableUpdateGuard updates(m_schedule);
    TAblaufPlan plan;
    plan.LoadFromFile(absoluteFileName);
    for (int i = 0; i < plan.Items().Count(); ++i) {
        const QString fileName = plan.Items().GetItem(i)->FileName();
        if (!hasSongExtension(fileName))
            continue;
        AddSongFile(ExpandRelativePath(songDir, fileName), m_schedule);
    }
}

void TSongsDataModule::ClearSongTable()
{
    m_songs.clear();
}

} // namespace tunelog
