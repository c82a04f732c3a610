#include "songs/LVSongsDataModule.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/ProgressSink.h"
#include "foundation/QKDirectories.h"
#include "foundation/ReleaseInBackground.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameBytes.h"
#include "platform/FileStamp.h"
#include "platform/SafeFile.h"
#include "songs/AblaufPlan.h"
#include "songs/ChordListClasses.h"
#include "songs/SongFileRead.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sched.h>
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

// The tag of a header line's name (case-insensitive), -1 for none. Names are looked up by
// their length, and ASCII names (all real ones) are compared without case by hand; other
// names go through Qt's case folding, which maps a few letters onto ASCII ones.
int findTag(QStringView name)
{
    if (name.size() < 4 || name[0] != u'#')
        return -1;
    struct Bucket {
        qint8 first = 0; // index into byLength of the first tag of this length
        qint8 count = 0;
    };
    constexpr int kMaxLength = 24;
    struct Index {
        std::array<Bucket, kMaxLength> buckets{};
        std::array<qint8, int(Tag::Count)> byLength{};
        std::array<std::array<char16_t, kMaxLength>, int(Tag::Count)> lower{}; // the names in lower case
    };
    static const Index index = [] {
        Index x;
        int n = 0;
        for (int length = 0; length < kMaxLength; ++length) {
            x.buckets[length].first = qint8(n);
            for (int i = 0; i < int(Tag::Count); ++i)
                if (kTags[i].name.size() == length) {
                    x.byLength[n++] = qint8(i);
                    ++x.buckets[length].count;
                }
        }
        for (int i = 0; i < int(Tag::Count); ++i)
            for (qsizetype j = 0; j < kTags[i].name.size(); ++j)
                x.lower[i][j] = QChar::toLower(char16_t(kTags[i].name[j].unicode()));
        return x;
    }();
    const qsizetype length = name.size();
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (length < kMaxLength) {
        // A name that matches here is all ASCII, as every tag is.
        const Bucket& b = index.buckets[length];
        for (int k = b.first; k < b.first + b.count; ++k) {
            const int i = index.byLength[k];
            const char16_t* tag = index.lower[i].data();
            qsizetype j = 1;
            while (j < length && lower(name[j].unicode()) == tag[j])
                ++j;
            if (j == length)
                return i;
        }
    }
    // Names with other letters go through Qt's case folding, which maps a few of them onto
    // ASCII ones.
    for (const QChar c : name)
        if (c.unicode() >= 0x80) {
            for (int i = 0; i < int(Tag::Count); ++i)
                if (name.compare(kTags[i].name, Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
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
    bool line(QStringView l) { return line(l, l.indexOf(u'=')); }

    // The same, `eq` being the offset of the line's first "=" (-1 for none).
    bool line(QStringView l, qsizetype eq)
    {
        if (l.size() >= 3 && l[0] == u'-' && l[1] == u'-' && l[2] == u'-')
            return false;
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
        qsizetype eq = -1;
        for (; end < n; ++end) {
            const char16_t c = d[end].unicode();
            if (c == u'\n' || c == u'\r')
                break;
            if (c == u'=' && eq < 0)
                eq = end - pos;
        }
        if (!b.line(text.sliced(pos, end - pos), eq))
            break;
        if (end < n && d[end] == u'\r' && end + 1 < n && d[end + 1] == u'\n')
            ++end;
        pos = end + 1;
    }
    return b.finish();
}

namespace {

// Reads a listed song file: never blocking, a regular file only; of one larger than any
// song only the head (the header is all a record needs). False: no record.
bool readListedSongFile(int folderFd, const char* name, QByteArray& bytes, qint64* modifiedNs)
{
    const TSongFileBytes r = ReadSongFileAt(folderFd, name, bytes, kSongFileHeadBytes);
    *modifiedNs = r.ModifiedNs;
    return r.Result == TSongFileRead::Read || r.Result == TSongFileRead::TooLarge;
}

// Where the header of 8-bit song text ends: the offset of the first separator line
// (IsSongSeparatorLine on bytes: "---" after any blanks or control characters; lines end at
// CR or LF, as the record builder splits them), else the whole length.
qsizetype headerLength(QByteArrayView body)
{
    const char* d = body.data();
    const qsizetype n = body.size();
    // The next CR and LF at or after the current line's start, each searched for only
    // once the line starts past it (n: none left).
    qsizetype cr = -1, lf = -1;
    const auto next = [&](char c, qsizetype& at, qsizetype from) {
        if (at < from) {
            const void* found = std::memchr(d + from, c, size_t(n - from));
            at = found ? static_cast<const char*>(found) - d : n;
        }
        return at;
    };
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype dash = pos; // blanks and control characters before the dashes
        while (dash < n && quint8(d[dash]) <= 0x20 && d[dash] != '\r' && d[dash] != '\n')
            ++dash;
        if (n - dash >= 3 && d[dash] == '-' && d[dash + 1] == '-' && d[dash + 2] == '-')
            return pos;
        pos = std::min(next('\r', cr, pos), next('\n', lf, pos)) + 1;
    }
    return n;
}

// The same for UTF-16 text (`body` after the mark), in bytes: two per code unit.
qsizetype headerLength16(QByteArrayView body, bool littleEndian)
{
    const auto* d = reinterpret_cast<const unsigned char*>(body.data());
    const qsizetype n = body.size() / 2;
    const auto at = [&](qsizetype i) {
        return littleEndian ? char16_t(d[2 * i] | (d[2 * i + 1] << 8)) : char16_t((d[2 * i] << 8) | d[2 * i + 1]);
    };
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype dash = pos;
        while (dash < n && at(dash) <= 0x20 && at(dash) != u'\r' && at(dash) != u'\n')
            ++dash;
        if (n - dash >= 3 && at(dash) == u'-' && at(dash + 1) == u'-' && at(dash + 2) == u'-')
            return 2 * pos;
        qsizetype end = pos;
        while (end < n && at(end) != u'\n' && at(end) != u'\r')
            ++end;
        pos = end + 1;
    }
    return 2 * n;
}

// The record of a song file's bytes, carrying their stamp (the file's modification time
// taken when it was read).
std::optional<SongRecord> recordFromBytes(const QString& fileName, const QByteArray& bytes, int lenSongFolder,
                                          qint64 modifiedNs)
{
    // Bytes that cannot be decoded give no record, without a message.
    if (!platform::canDecodeSongText(bytes))
        return std::nullopt;
    int bom = 0;
    const platform::TextEncoding encoding = platform::encodingFromBom(bytes, &bom);
    const QByteArrayView body = QByteArrayView(bytes).sliced(bom);
    const bool utf16 = encoding == platform::TextEncoding::Utf16LE || encoding == platform::TextEncoding::Utf16BE;
    const qsizetype headBytes =
        utf16 ? headerLength16(body, encoding == platform::TextEncoding::Utf16LE) : headerLength(body);
    const QString head = platform::decodeTextHead(bytes, headBytes);
    std::optional<SongRecord> record = AppendSongRecordFromText(fileName, head, lenSongFolder);
    if (record)
        record->setFileStamp(platform::fileStampOf(bytes, modifiedNs));
    return record;
}

} // namespace

std::optional<SongRecord> ReadSongRecord(const QString& fileName, int lenSongFolder)
{
    QByteArray bytes;
    qint64 modifiedNs = 0;
    if (!readListedSongFile(AT_FDCWD, platform::EncodeFileName(fileName).constData(), bytes, &modifiedNs))
        return std::nullopt;
    return recordFromBytes(fileName, bytes, lenSongFolder, modifiedNs);
}

namespace {

// The folder that holds what the link `linkPath` finally names: where a save of the linked
// song writes its temporary file (also for a dangling link: where its target would be).
// Empty when it cannot be told.
QByteArray linkTargetFolder(const QString& linkPath)
{
    const QByteArray link = platform::EncodeFileName(linkPath);
    const auto folderOf = [](const QByteArray& path) {
        const qsizetype slash = path.lastIndexOf('/');
        return slash <= 0 ? QByteArray("/") : path.left(slash);
    };
    if (char* resolved = ::realpath(link.constData(), nullptr)) {
        const QByteArray target(resolved);
        std::free(resolved);
        return folderOf(target);
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return {};
    QByteArray target(buffer, n);
    if (!target.startsWith('/'))
        target = folderOf(link) + '/' + target;
    const QByteArray folder = folderOf(target);
    if (char* resolved = ::realpath(folder.constData(), nullptr)) {
        const QByteArray real(resolved);
        std::free(resolved);
        return real;
    }
    return {};
}

// The processors this process may run on.
int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

// The song-folder scan as a pipeline: one thread lists the folders, reader threads read and
// parse the files as soon as they are listed (each opened relative to its open folder), and
// the caller takes the records in listing order (with one usable processor the caller reads
// them itself). stop() ends the listing at its next folder and the readers after their
// current file.
class SongFolderScan {
public:
    enum class Next { Ready, Waiting, End };

    // `titleCollator`: the collation whose title keys the records get (none: no keys).
    SongFolderScan(const QString& root, int lenSongFolder, const std::optional<QCollator>& titleCollator)
        : m_root(root), m_len(lenSongFolder)
    {
        if (titleCollator)
            m_collation = Collation{titleCollator->locale(), titleCollator->caseSensitivity(),
                                    titleCollator->numericMode(), titleCollator->ignorePunctuation()};
        m_chunks.reset(new std::atomic<Chunk*>[kMaxChunks]());
        // On one processor reader threads would only hand every record over with two thread
        // switches: the caller reads the files itself.
        const int readers = std::clamp(usableProcessors(), 1, 8);
        m_callerReads = readers == 1;
        m_lister = std::thread([this] { list(); });
        if (!m_callerReads)
            for (int i = 0; i < readers; ++i)
                m_readers.emplace_back([this] { read(); });
    }

    ~SongFolderScan()
    {
        stop();
        for (size_t c = 0; c < kMaxChunks; ++c)
            delete m_chunks[c].load(std::memory_order_relaxed);
    }

    // Waits up to `waitMs` for file i's record (null in *record: the file gave none).
    // End: the listing found fewer files.
    Next take(int i, std::unique_ptr<SongRecord>* record, int waitMs)
    {
        if (i >= m_published.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_mutex);
            m_callerWaiting.store(true);
            m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
                return i < m_published.load(std::memory_order_acquire) || m_listingDone.load(std::memory_order_acquire);
            });
            m_callerWaiting.store(false);
            if (i >= m_published.load(std::memory_order_acquire)) {
                if (!m_listingDone.load(std::memory_order_acquire))
                    return Next::Waiting;
                if (m_listError)
                    std::rethrow_exception(m_listError);
                return Next::End;
            }
        }
        Entry& e = entry(i);
        if (m_callerReads && !e.ready.load()) {
            if (m_collation && !m_callerCollator)
                m_callerCollator = m_collation->make();
            readEntry(e, m_callerBytes, m_callerCollator);
        }
        if (!e.ready.load()) {
            std::unique_lock lock(m_mutex);
            m_callerWaiting.store(true);
            m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return e.ready.load(); });
            m_callerWaiting.store(false);
            if (!e.ready.load())
                return Next::Waiting;
        }
        if (e.error)
            std::rethrow_exception(e.error);
        *record = std::move(e.record);
        return Next::Ready;
    }

    // Files listed so far.
    int listed() const { return m_published.load(std::memory_order_acquire); }
    bool listingDone() const { return m_listingDone.load(std::memory_order_acquire); }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop.store(true);
        }
        m_changed.notify_all();
        if (m_lister.joinable())
            m_lister.join();
        for (std::thread& t : m_readers)
            if (t.joinable())
                t.join();
    }

private:
    // A listed folder's descriptor, open while files of it wait to be read.
    struct Folder {
        SongFolderScan* scan;
        int fd;
        ~Folder()
        {
            ::close(fd);
            scan->folderClosed();
        }
    };
    struct Entry {
        std::shared_ptr<Folder> folder;
        QByteArray name;
        QString path;
        std::unique_ptr<SongRecord> record; // built where the table keeps it
        std::exception_ptr error;
        std::atomic<bool> ready{false};
    };
    static constexpr int kChunkBits = 10;
    static constexpr int kChunkSize = 1 << kChunkBits;
    static constexpr size_t kMaxChunks = size_t(1) << 16; // 67 million files
    static constexpr int kMaxOpenFolders = 64;
    struct Chunk {
        Entry entries[kChunkSize];
    };

    Entry& entry(int i) { return m_chunks[size_t(i) >> kChunkBits].load(std::memory_order_acquire)->entries[i & (kChunkSize - 1)]; }

    void folderClosed()
    {
        bool wake;
        {
            const std::lock_guard lock(m_mutex);
            wake = --m_openFolders == kMaxOpenFolders - 1;
        }
        if (wake)
            m_changed.notify_all();
    }

    // The listing thread: walks the folders and publishes each folder's files at once.
    void list()
    {
        try {
            TDirectoryScan scan;
            scan.SetCancelCheck([this] { return m_stop.load(std::memory_order_relaxed); });
            std::shared_ptr<Folder> folder;
            int currentFolder = -1;
            int count = 0;
            std::set<QByteArray> linkTargetFolders;
            const auto publish = [&] {
                if (count == m_published.load(std::memory_order_relaxed))
                    return;
                {
                    const std::lock_guard lock(m_mutex);
                    m_published.store(count, std::memory_order_release);
                }
                m_changed.notify_all();
            };
            // ".$$$": a temporary file that a process of ours left when it was killed while it
            // wrote a song goes now; any other stays untouched.
            scan.ScanNames(m_root, QStringList{QStringLiteral(".sng"), QStringLiteral(".$$$")}, dsScanSubDirs, 255,
                           [&](const TScanEntry& found) {
                if (found.name.endsWith(".$$$")) {
                    if (!found.directory)
                        platform::removeLeftOverTemporary(found.folder, found.name);
                    return;
                }
                // A linked song is saved beside its target, which may lie in a folder the scan
                // never lists: that folder's left-over temporary files go too (each folder once).
                if (found.link && !found.directory) {
                    const QByteArray targetFolder = linkTargetFolder(found.path);
                    if (!targetFolder.isEmpty() && linkTargetFolders.insert(targetFolder).second)
                        platform::removeLeftOverTemporariesIn(targetFolder,
                                                              [this] { return m_stop.load(std::memory_order_relaxed); });
                }
                if (found.folderNumber != currentFolder) {
                    publish();
                    folder.reset();
                    folder = openFolder(found.folder);
                    currentFolder = found.folderNumber;
                }
                if (size_t(count >> kChunkBits) >= kMaxChunks)
                    return;
                auto& slot = m_chunks[size_t(count) >> kChunkBits];
                if (!slot.load(std::memory_order_relaxed))
                    slot.store(new Chunk, std::memory_order_release);
                Entry& e = slot.load(std::memory_order_relaxed)->entries[count & (kChunkSize - 1)];
                e.folder = folder;
                e.name = found.name.toByteArray();
                e.path = found.path;
                ++count;
            });
            folder.reset();
            publish();
        } catch (...) {
            m_listError = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_listingDone.store(true, std::memory_order_release);
        }
        m_changed.notify_all();
    }

    // A descriptor of the folder for the readers; waits while too many are open.
    std::shared_ptr<Folder> openFolder(int fd)
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_openFolders < kMaxOpenFolders || m_stop.load(); });
            ++m_openFolders;
        }
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        return std::shared_ptr<Folder>(new Folder{this, copy});
    }

    // A reader thread: claims the next file, waits until it is listed, reads it.
    void read()
    {
        QByteArray bytes;
        // A collator of its own: copies of one share its state, which is not thread-safe.
        std::optional<QCollator> collator;
        if (m_collation)
            collator = m_collation->make();
        for (;;) {
            if (m_stop.load(std::memory_order_relaxed))
                return;
            const int i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= m_published.load(std::memory_order_acquire)) {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return i < m_published.load(std::memory_order_acquire) || m_listingDone.load() || m_stop.load();
                });
                if (i >= m_published.load(std::memory_order_acquire))
                    return;
            }
            Entry& e = entry(i);
            readEntry(e, bytes, collator);
            if (m_callerWaiting.load()) {
                { const std::lock_guard lock(m_mutex); }
                m_changed.notify_all();
            }
        }
    }

    // Reads a listed file into its entry (a failure to read is no record; anything thrown
    // is kept for the caller); `bytes` is the reader's buffer, `collator` makes the title key.
    void readEntry(Entry& e, QByteArray& bytes, std::optional<QCollator>& collator)
    {
        try {
            // Out of descriptors for the folder: the path still leads there.
            const QByteArray path = e.folder->fd >= 0 ? QByteArray() : platform::EncodeFileName(e.path);
            qint64 modifiedNs = 0;
            if (readListedSongFile(e.folder->fd >= 0 ? e.folder->fd : AT_FDCWD,
                                   e.folder->fd >= 0 ? e.name.constData() : path.constData(), bytes, &modifiedNs))
                if (auto rec = recordFromBytes(e.path, bytes, m_len, modifiedNs)) {
                    if (collator)
                        rec->setTitleSortKey(collator->sortKey(rec->text(SongField::Title)));
                    e.record = std::make_unique<SongRecord>(std::move(*rec));
                }
        } catch (...) {
            e.error = std::current_exception();
        }
        e.folder.reset();
        e.name = QByteArray();
        e.ready.store(true);
    }

    // What a collator is made of (each thread makes its own).
    struct Collation {
        QLocale locale;
        Qt::CaseSensitivity caseSensitivity;
        bool numericMode;
        bool ignorePunctuation;

        QCollator make() const
        {
            QCollator c(locale);
            c.setCaseSensitivity(caseSensitivity);
            c.setNumericMode(numericMode);
            c.setIgnorePunctuation(ignorePunctuation);
            return c;
        }
    };

    const QString m_root;
    const int m_len;
    std::optional<Collation> m_collation;
    std::optional<QCollator> m_callerCollator;
    std::unique_ptr<std::atomic<Chunk*>[]> m_chunks;
    std::atomic<int> m_published{0};
    std::atomic<int> m_next{0};
    std::atomic<bool> m_listingDone{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_callerWaiting{false};
    bool m_callerReads = false;
    QByteArray m_callerBytes; // the caller's read buffer when it reads the files itself
    std::exception_ptr m_listError;
    int m_openFolders = 0; // under m_mutex
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_lister;
    std::vector<std::thread> m_readers;
};

} // namespace

// ---------------------------------------------------------------------------------------

TSongsDataModule::TSongsDataModule() = default;

TSongsDataModule::~TSongsDataModule() = default;

namespace {

// Outside the song folder the length rule would cut an unrelated piece of the path.
void applyFolderRuleTo(SongRecord& record, const QString& fileName, const QString& songFolder)
{
    const bool inside = !songFolder.isEmpty() && fileName.startsWith(songFolder)
        && (songFolder.endsWith(u'/') || (fileName.size() > songFolder.size() && fileName[songFolder.size()] == u'/'));
    if (!inside)
        record.setNull(SongField::Folder);
}

} // namespace

void TSongsDataModule::applyFolderRule(SongRecord& record, const QString& fileName) const
{
    applyFolderRuleTo(record, fileName, m_songFolder);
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

void ForEachRecordOfSongFile(std::initializer_list<SongTable*> tables, const QString& absoluteFileName,
                             const std::function<void(SongTable& table, qint32 recNo)>& update)
{
    for (SongTable* table : tables) {
        // The numbers first: an update may move rows (and change the path itself).
        for (const qint32 recNo : table->recNosOfFileName(absoluteFileName))
            update(*table, recNo);
    }
}

QStringList OtherPathsOfSongFile(std::initializer_list<SongTable*> tables, const QString& absoluteFileName,
                                 const platform::FileStamp& stamp)
{
    QStringList paths;
    const platform::FileIdentity file = platform::fileIdentityOf(absoluteFileName);
    if (!file.valid || !stamp.isValid())
        return paths;
    QSet<QString> seen{absoluteFileName};
    for (const SongTable* table : tables) {
        for (int row = 0; row < table->recordCount(); ++row) {
            const SongRecord& record = table->record(row);
            if (record.fileStamp() != stamp)
                continue;
            const QString path = record.text(SongField::AbsoluteFileName);
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (platform::fileIdentityOf(path) == file)
                paths << path;
        }
    }
    return paths;
}

void AssignWrittenSongRecord(SongTable& table, qint32 recNo, const SongRecord& written, const platform::FileStamp& stamp)
{
    for (int f = 1; f < kSongFieldCount; ++f) {
        const SongField field = SongField(f);
        if (field == SongField::AblaufplanIndex)
            continue; // the record's own place in its table
        const int row = table.rowOfRecNo(recNo);
        if (row < 0)
            return;
        if (table.record(row).value(field) != written.value(field))
            table.assignValue(row, field, written.value(field));
    }
    const int row = table.rowOfRecNo(recNo);
    if (row >= 0)
        table.assignFileStamp(row, stamp);
}

void TSongsDataModule::UpdateCCLI(const QString& absoluteFileName, qint32 ccli)
{
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    const QString number = QString::number(ccli);
    // Every record of that file. A user's pending edit of another row stays pending and is
    // not posted behind the user's back.
    ForEachRecordOfSongFile({&m_songs, &m_schedule}, absoluteFileName, [&number](SongTable& table, qint32 recNo) {
        table.assignValue(table.rowOfRecNo(recNo), SongField::CCLI, number);
    });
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
    qCDebug(lcTunelogDebug, "song scan: started");
    ScanSongFolder(absolutePath, progress);
    if (ending()) {
        abandonScannedSongs();
        return;
    }
    orderScannedSongs(progress);
}

bool TSongsDataModule::orderScannedSongs(IProgress* progress)
{
    qCDebug(lcTunelogDebug, "song scan: %d songs read, ordering them", m_songs.recordCount());
    // Putting a large library in order and ranking its titles for the grid take a moment:
    // a thread of their own does it while the window answers.
    std::atomic<bool> stop{false};
    std::packaged_task<std::optional<SongTableOrder>()> work([this, &stop] { return m_songs.workOutOrder(stop); });
    std::future<std::optional<SongTableOrder>> done = work.get_future();
    std::thread worker(std::move(work));
    constexpr auto kWait = std::chrono::milliseconds(20);
    while (done.wait_for(kWait) != std::future_status::ready) {
        if (progress)
            progress->KeepAlive();
        if (ending())
            stop.store(true);
    }
    worker.join();
    std::optional<SongTableOrder> order = done.get(); // an exception of the work passes on
    if (!order)
        qCDebug(lcTunelogDebug, "song scan: the ordering stopped part way");
    if (!order || ending()) {
        abandonScannedSongs();
        return false;
    }
    m_songs.applyOrder(std::move(*order));
    qCDebug(lcTunelogDebug, "song scan: ordered");
    // The grid's reset (when the updates resume) takes a moment too: the window answers first.
    if (progress)
        progress->KeepAliveNow();
    return true;
}

void TSongsDataModule::abandonScannedSongs()
{
    qCDebug(lcTunelogDebug, "song scan: the program is ending; the %d songs read are left to the process's end",
            m_songs.recordCount());
    m_songs.leaveRecordsToProcessEnd();
}

void TSongsDataModule::LeaveRecordsToProcessEnd()
{
    qCDebug(lcTunelogDebug, "program end: %d song records left to the process's end",
            m_songs.recordCount() + m_schedule.recordCount());
    m_songs.leaveRecordsToProcessEnd();
    m_schedule.leaveRecordsToProcessEnd();
}

void TSongsDataModule::ScanSongFolder(const QString& absolutePath, IProgress* progress)
{
    if (absolutePath.isEmpty())
        return;
    // How long the caller waits for the next record before it keeps the window alive: short,
    // as the window's next turn may be due within the wait.
    constexpr int kWaitMs = 20;
    SongFolderScan scan(absolutePath, m_lenAbsolutePath, m_songs.titleCollator());
    int maxProgress = -1;
    for (int i = 0;;) {
        std::unique_ptr<SongRecord> rec;
        const SongFolderScan::Next next = scan.take(i, &rec, kWaitMs);
        if (next == SongFolderScan::Next::End)
            break;
        if (next == SongFolderScan::Next::Waiting) {
            // Still listing or reading: the window stays alive and Cancel is heard.
            if (progress) {
                progress->KeepAlive();
                if (progress->Aborted())
                    break;
            }
            continue;
        }
        if (rec) {
            applyFolderRule(*rec, rec->text(SongField::AbsoluteFileName));
            rec->setInteger(SongField::AblaufplanIndex, ++m_curIdx);
            m_songs.appendRecord(std::move(rec));
        }
        if (progress) {
            // The maximum grows while the listing goes on; it ends as the files found - 1.
            const int listed = scan.listed();
            if (listed - 1 != maxProgress && (scan.listingDone() || listed - 1 > maxProgress)) {
                maxProgress = listed - 1;
                progress->SetMaxProgress(maxProgress);
            }
            progress->ProgressStepItTimed(i);
            if (progress->Aborted())
                break;
        }
        ++i;
    }
    if (progress)
        progress->SetMaxProgress(scan.listed() - 1);
}

bool TSongsDataModule::LoadAblaufplan(const QString& absoluteFileName, const QString& songDir, IProgress* progress)
{
    // The schedule file and the song files it names are read, their records made and
    // numbered off the caller's thread, while both tables stay as they are: a load that is
    // stopped changes nothing. Only a finished read replaces the schedule table (a record
    // read here would come from far away in memory, a quarter of a million times).
    using Songs = std::vector<std::unique_ptr<SongRecord>>;
    struct Shared {
        std::atomic<bool> stop{false};
        std::atomic<int> items{-1}; // the schedule's items, once its file is read
        std::atomic<int> done{0};   // the items dealt with so far
    };
    const auto shared = std::make_shared<Shared>();
    const int len = int(songDir.size());
    const qint32 firstIndex = m_curIdx;
    const qint32 firstRecNo = m_schedule.nextRecNo();
    std::packaged_task<Songs()> read([shared, absoluteFileName, songDir, len, firstIndex, firstRecNo] {
        const auto stopRequested = [shared] { return shared->stop.load(std::memory_order_relaxed); };
        auto plan = std::make_unique<TAblaufPlan>();
        // Its items go on a worker at the end: freeing them would hold up a stopped load.
        const auto release = qScopeGuard([&plan] { ReleaseInBackground(plan); });
        Songs songs;
        if (!plan->LoadFromFile(absoluteFileName, stopRequested))
            return songs;
        const int count = plan->Items().Count();
        shared->items.store(count);
        qint32 index = firstIndex;
        for (int i = 0; i < count && !stopRequested(); ++i) {
            const QString fileName = plan->Items().GetItem(i)->FileName();
            shared->done.store(i, std::memory_order_relaxed);
            if (!hasSongExtension(fileName))
                continue;
            const QString path = ExpandRelativePath(songDir, fileName);
            if (auto record = ReadSongRecord(path, len)) {
                applyFolderRuleTo(*record, path, songDir);
                record->setInteger(SongField::AblaufplanIndex, ++index);
                songs.push_back(std::make_unique<SongRecord>(std::move(*record)));
            }
        }
        if (!shared->stop.load())
            SongTable::numberRecords(songs, firstRecNo);
        return songs;
    });
    std::future<Songs> done = read.get_future();
    std::thread reader(std::move(read));
    const auto join = qScopeGuard([&reader] {
        if (reader.joinable())
            reader.join();
    });
    // Waiting: the window stays alive, the bar follows the items, and Cancel (or the
    // program's end) stops the reader at its next item.
    const auto stopped = [&] { return (progress && progress->Aborted()) || ending(); };
    constexpr auto kWait = std::chrono::milliseconds(20);
    while (!stopped() && done.wait_for(kWait) != std::future_status::ready) {
        if (!progress)
            continue;
        const int items = shared->items.load();
        if (items < 0) {
            progress->KeepAlive();
            continue;
        }
        if (progress->MaxProgress() != qMax(0, items - 1))
            progress->SetMaxProgress(items - 1);
        progress->ProgressStepItTimed(shared->done.load(std::memory_order_relaxed));
    }
    if (stopped()) {
        shared->stop.store(true);
        reader.join();
        qCDebug(lcTunelogDebug, "schedule: the load was stopped; the tables stay as they were");
        Songs partial;
        try {
            partial = done.get();
        } catch (...) {
            // Stopped all the same: a failure of the read is not told.
        }
        ReleaseInBackground(partial);
        return false;
    }
    reader.join();
    BeforePostDetachGuard hooks{&m_songs, &m_schedule};
    SongTableUpdateGuard updates(m_schedule);
    m_schedule.clear();
    m_lenAbsolutePath = len;
    m_songFolder = songDir;
    Songs songs = done.get(); // a read error passes on, the table left empty
    const qint32 count = qint32(songs.size());
    if (m_curIdx == firstIndex && m_schedule.takeNumberedRecords(songs, firstRecNo)) {
        m_curIdx += count;
    } else {
        // Something was added meanwhile: numbered anew, one by one.
        for (auto& record : songs) {
            record->setInteger(SongField::AblaufplanIndex, ++m_curIdx);
            m_schedule.appendRecord(std::move(record));
        }
    }
    // The list was made on the reader thread: freed on a worker, as freeing it here would
    // have this thread tidy the reader's heap.
    ReleaseInBackground(songs);
    return true;
}

void TSongsDataModule::ClearSongTable()
{
    m_songs.clear();
}

} // namespace tunelog
