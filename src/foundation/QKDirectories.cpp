#include "foundation/QKDirectories.h"

#include "foundation/DImports.h"
#include "foundation/Exceptions.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog {

namespace {

constexpr qint64 kFileTimeUnixEpochSeconds = 11644473600LL; // 1601-01-01 .. 1970-01-01
constexpr qint64 kDaysFrom1601To1899 = 109205;              // 1601-01-01 .. 1899-12-30
constexpr qint64 kMsPerDay = 86400000LL;
constexpr qint64 kLastDay9999 = 2958465; // 9999-12-31 as a date-time day number

// Case-insensitive comparison in the user's locale.
int ansiCompareText(const QString& a, const QString& b)
{
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
}

bool isAscii(const char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

QString systemErrorText(const QByteArray& path, int err)
{
    return QStringLiteral("System Error. Code: %1.\n%2 (%3)")
        .arg(err)
        .arg(QString::fromLocal8Bit(std::strerror(err)), QFile::decodeName(path));
}

constexpr unsigned kListingMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
constexpr unsigned kFileIdMask = kListingMask | STATX_INO | STATX_NLINK;

} // namespace

qint64 UnixTimeToFileTime(qint64 seconds, quint32 nanoseconds)
{
    return (seconds + kFileTimeUnixEpochSeconds) * 10000000LL + qint64(nanoseconds / 100);
}

double FileTimeToDateTime(qint64 fileTime)
{
    if (fileTime < 0)
        return 0;
    const qint64 ms = fileTime / 10000;
    const qint64 day = ms / kMsPerDay - kDaysFrom1601To1899;
    if (day > kLastDay9999)
        return 0;
    const double frac = double(ms % kMsPerDay) / double(kMsPerDay);
    // Date-times before 1899-12-30 keep a positive time of day behind a negative day.
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

TDDKinds TFileInfo::CompareAgainst(const TFileInfo& AFileInfo) const
{
    if (FLastWriteTime < AFileInfo.FLastWriteTime)
        return ddOlder;
    if (FLastWriteTime > AFileInfo.FLastWriteTime)
        return ddNewer;
    if (FFileSize != AFileInfo.FFileSize)
        return ddChanged;
    return ansiCompareText(FFileName, AFileInfo.FFileName) == 0 ? ddSame : ddRenamed;
}

TDirectoryDifference& TDiffList::Add()
{
    m_items.push_back(std::make_unique<TDirectoryDifference>());
    return *m_items.back();
}

int TDiffList::Add(std::unique_ptr<TDirectoryDifference> AObject)
{
    m_items.push_back(std::move(AObject));
    return int(m_items.size()) - 1;
}

TFileInfo& TDirectoryScan::Add()
{
    return m_items.emplace_back();
}

// One running scan: the root, the filter and the options.
struct TDirectoryScan::Walk {
    TDirectoryScan& scan;
    QString root;      // ends with "/"
    QByteArray rootBytes;
    QStringList extensions;
    bool anyExtension = false;
    TScanOptions options;
    // The extensions as bytes when all of them are ASCII, so names are tested before decoding.
    QList<QByteArray> asciiExtensions;
    bool allAscii = false;

    void prepareExtensions()
    {
        allAscii = true;
        for (const QString& e : extensions) {
            bool ascii = true;
            for (QChar c : e)
                ascii = ascii && c.unicode() < 0x80;
            allAscii = allAscii && ascii;
            asciiExtensions << e.toLatin1();
        }
    }

    // The extension is the text from the last "." of the name on ("" without a dot).
    bool extensionMatches(const char* nameBytes, size_t length, const QString& name) const
    {
        if (anyExtension)
            return true;
        if (allAscii) {
            const char* dot = static_cast<const char*>(memrchr(nameBytes, '.', length));
            const size_t extLength = dot ? size_t(nameBytes + length - dot) : 0;
            for (const QByteArray& e : asciiExtensions)
                if (size_t(e.size()) == extLength && (extLength == 0 || strncasecmp(dot, e.constData(), extLength) == 0))
                    return true;
            return false;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QStringView ext = dot < 0 ? QStringView() : QStringView(name).mid(dot);
        for (const QString& e : extensions)
            if (ext.compare(e, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    static void fill(TFileInfo& info, const struct statx& st, bool fromFile)
    {
        info.FDirectory = S_ISDIR(st.stx_mode);
        info.FFileSize = (st.stx_mask & STATX_SIZE) ? qint64(st.stx_size) : 0;
        info.FLastWriteTime = (st.stx_mask & STATX_MTIME) ? UnixTimeToFileTime(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec) : 0;
        info.FLastAccessTime = (st.stx_mask & STATX_ATIME) ? UnixTimeToFileTime(st.stx_atime.tv_sec, st.stx_atime.tv_nsec) : 0;
        // Not every file system records a creation time; then it stays 0 (no date-time).
        const bool hasBirth = st.stx_mask & STATX_BTIME;
        info.FCreationTime = hasBirth ? UnixTimeToFileTime(st.stx_btime.tv_sec, st.stx_btime.tv_nsec) : 0;
        info.FLastWriteDateTime = FileTimeToDateTime(info.FLastWriteTime);
        info.FLastAccessDateTime = FileTimeToDateTime(info.FLastAccessTime);
        info.FCreationDateTime = hasBirth ? FileTimeToDateTime(info.FCreationTime) : 0;
        if (fromFile) {
            info.FFileID = qint64(st.stx_ino);
            info.FNumberOfLinks = st.stx_nlink;
            info.FVolumeSerial = quint32((st.stx_dev_major << 20) | (st.stx_dev_minor & 0xFFFFF));
        }
    }

    // Lists the open folder `fd` (taken over) at subPath ("" or "a/b/").
    void folder(int fd, const QString& subPath, const QByteArray& subPathBytes, int maxDepth)
    {
        DIR* dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const auto closeDir = qScopeGuard([dir] { closedir(dir); });
        const int dfd = dirfd(dir);
        const bool includeHidden = options.testFlag(dsIncludeHidden);
        const bool relative = options.testFlag(dsRelativePaths);
        const QString prefix = root + subPath;

        while (const dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            const bool hidden = n[0] == '.';
            if (hidden && !includeHidden)
                continue;

            unsigned char type = e->d_type;
            struct statx st;
            bool haveStat = false;
            if (type == DT_UNKNOWN) {
                if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kListingMask, &st) != 0)
                    continue; // gone since the listing
                type = S_ISDIR(st.stx_mode) ? DT_DIR : S_ISLNK(st.stx_mode) ? DT_LNK : DT_REG;
                haveStat = type != DT_LNK;
            }
            bool isFolder = type == DT_DIR;
            bool linked = false;
            if (type == DT_LNK) {
                haveStat = statx(dfd, n, AT_NO_AUTOMOUNT, kListingMask, &st) == 0;
                if (haveStat && S_ISDIR(st.stx_mode)) {
                    isFolder = true;
                    linked = true;
                } else if (!haveStat) {
                    // A dangling link: list the link itself.
                    haveStat = statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kListingMask, &st) == 0;
                    if (!haveStat)
                        continue;
                }
            }

            const size_t nameLength = std::strlen(n);

            if (isFolder) {
                if (linked) {
                    if (hidden)
                        continue;
                    struct statx self;
                    if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &self) != 0
                        || (self.stx_ino == 0 && self.stx_dev_major == 0 && self.stx_dev_minor == 0))
                        continue; // identity unknown: never confuse it with another link
                    const quint64 dev = (quint64(self.stx_dev_major) << 32) | self.stx_dev_minor;
                    if (!scan.m_reparseIDs.insert({dev, quint64(self.stx_ino)}).second)
                        continue;
                }
                if (options.testFlag(dsScanSubDirs) && maxDepth > 0) {
                    const int sub = openat(dfd, n, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (sub >= 0)
                        folder(sub, subPath + QFile::decodeName(n) + QLatin1Char('/'),
                               subPathBytes + QByteArray(n, qsizetype(nameLength)) + '/', maxDepth - 1);
                }
                if (!options.testFlag(dsIncludeFolders))
                    continue;
            }

            const QString name = allAscii ? QString() : QFile::decodeName(QByteArray(n, qsizetype(nameLength)));
            if (!extensionMatches(n, nameLength, name))
                continue;

            TFileInfo& info = scan.Add();
            const QString& base = relative ? subPath : prefix;
            info.FFileName.reserve(base.size() + qsizetype(nameLength));
            info.FFileName.append(base);
            if (!allAscii)
                info.FFileName.append(name);
            else if (isAscii(n, nameLength))
                info.FFileName.append(QLatin1StringView(n, qsizetype(nameLength)));
            else
                info.FFileName.append(QFile::decodeName(QByteArray(n, qsizetype(nameLength))));
            if (options.testFlag(dsIncludeFileID)) {
                struct statx full;
                if (statx(dfd, n, AT_NO_AUTOMOUNT, kFileIdMask, &full) != 0) {
                    const int err = errno;
                    throw EFileError(systemErrorText(rootBytes + subPathBytes + QByteArray(n), err));
                }
                fill(info, full, true);
            } else {
                if (!haveStat && statx(dfd, n, AT_NO_AUTOMOUNT, kListingMask, &st) != 0) {
                    // Vanished between listing and query: keep what the listing told.
                    info.FDirectory = isFolder;
                    info.FHidden = hidden;
                    continue;
                }
                fill(info, st, false);
            }
            info.FHidden = hidden;
        }
    }
};

void TDirectoryScan::Scan(const QString& Path, const QString& Extension, TScanOptions ScanOptions, int MaxDepth)
{
    Scan(Path, QStringList{Extension}, ScanOptions, MaxDepth);
}

void TDirectoryScan::Scan(const QString& Path, const QStringList& Extensions, TScanOptions ScanOptions, int MaxDepth)
{
    Walk walk{*this, Path, {}, Extensions, Extensions.contains(QStringLiteral(".*")), ScanOptions, {}, false};
    if (!walk.root.endsWith(QLatin1Char('/')))
        walk.root += QLatin1Char('/');
    walk.rootBytes = QFile::encodeName(walk.root);
    walk.prepareExtensions();
    m_reparseIDs.clear();
    const auto forget = qScopeGuard([this] { m_reparseIDs.clear(); });
    const int fd = open(walk.rootBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    walk.folder(fd, QString(), QByteArray(), MaxDepth);
}

TFileInfo* TDirectoryScan::FindItem(const QString& FileName)
{
    for (TFileInfo& item : m_items)
        if (ansiCompareText(item.FFileName, FileName) == 0)
            return &item;
    return nullptr;
}

int TDirectoryScan::FolderCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const TFileInfo& i) { return i.FDirectory; }));
}

template <class Less>
void TDirectoryScan::sortItems(Less less)
{
    if (m_items.size() < 2)
        return;
    std::sort(m_items.begin(), m_items.end(), less);
}

void TDirectoryScan::Sort()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return StrCmpLogical(a.FFileName, b.FFileName) < 0; });
}

void TDirectoryScan::SortForCompare()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return CompareTextOrdinal(a.FFileName, b.FFileName) < 0; });
}

void TDirectoryScan::SortAnsi()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return ansiCompareText(a.FFileName, b.FFileName) < 0; });
}

void TDirectoryScan::SortByModifiedDate()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return a.FLastWriteDateTime < b.FLastWriteDateTime; });
}

void TDirectoryScan::SortByCreationDate()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return a.FCreationDateTime < b.FCreationDateTime; });
}

void TDirectoryScan::SortByFileID()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) {
        if (a.FFileID != b.FFileID)
            return a.FFileID < b.FFileID;
        return ansiCompareText(a.FFileName, b.FFileName) < 0;
    });
}

const TDiffList& TDirectoryScan::CompareAgainst(TDirectoryScan& Other)
{
    m_diffList.Clear();
    SortForCompare();
    Other.SortForCompare();
    auto add = [this](const QString& name, TDDKinds kind) {
        TDirectoryDifference& d = m_diffList.Add();
        d.FileName = name;
        d.DiffType = kind;
    };
    size_t i = 0;
    size_t j = 0;
    while (i < m_items.size() && j < Other.m_items.size()) {
        const TFileInfo& mine = m_items[i];
        const TFileInfo& theirs = Other.m_items[j];
        const qint32 c = CompareTextOrdinal(mine.FFileName, theirs.FFileName);
        if (c < 0) {
            add(mine.FFileName, ddNew);
            ++i;
        } else if (c > 0) {
            add(theirs.FFileName, ddDeleted);
            ++j;
        } else {
            const TDDKinds k = mine.CompareAgainst(theirs);
            if (k != ddSame)
                add(mine.FFileName, k);
            ++i;
            ++j;
        }
    }
    for (; i < m_items.size(); ++i)
        add(m_items[i].FFileName, ddNew);
    for (; j < Other.m_items.size(); ++j)
        add(Other.m_items[j].FFileName, ddDeleted);
    return m_diffList;
}

} // namespace tunelog
