/*
 * Walks a folder tree through directory descriptors and turns each entry that passes the extension
 * filter into a record, or hands it to a callback when only names are wanted. Both ways share one
 * recursive walk, which carries the path as text and as raw bytes side by side so that names that
 * are not valid UTF-8 can still be opened. File times become Windows file times first and day
 * numbers second. The records can then be streamed, sorted in place or merged against another
 * scan, and that merge relies on both lists being in the same ordinal order.
 */
#include "foundation/QKDirectories.h"

#include "foundation/DImports.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileNameBytes.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tunelog {

namespace {

// The two epoch constants agree: 11644473600 s is 134774 days, and 134774 - 109205 = 25569, the
// day number of 1970-01-01 counted from 1899-12-30.
constexpr qint64 kFileTimeUnixEpochSeconds = 11644473600LL; // 1601-01-01 .. 1970-01-01
constexpr qint64 kDaysFrom1601To1899 = 109205;              // 1601-01-01 .. 1899-12-30
constexpr qint64 kMsPerDay = 86400000LL;
constexpr qint64 kLastDay9999 = 2958465; // 9999-12-31 as a date-time day number

// Case-insensitive comparison in the user's locale.
int ansiCompareText(const QString& a, const QString& b)
{
    // Folding both sides first keeps a case difference from deciding the locale's collation.
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
}

bool isAscii(const char* bytes, size_t length)
{
    // Goes by length, not by a terminating zero; an empty name counts as ASCII.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

QString systemErrorText(const QByteArray& path, int err)
{
    // The number is filled in first and the two texts together in one pass, so a "%1" inside a
    // path is not taken for a placeholder.
    return QStringLiteral("System Error. Code: %1.\n%2 (%3)")
        .arg(err)
        .arg(QString::fromLocal8Bit(std::strerror(err)), QFile::decodeName(path));
}

// Asking statx only for the needed fields lets a file system skip the rest. The file system may
// still leave some out, so fill() checks stx_mask for the size and the times.
constexpr unsigned kListingMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;
constexpr unsigned kFileIdMask = kListingMask | STATX_INO | STATX_NLINK;

} // namespace

// devtmpfs reports the magic number of tmpfs, so its mounts are found by device in the
// mount table.
TPseudoFileSystems::TPseudoFileSystems()
{
    // If the mount table cannot be read the device list stays empty, and contains() then treats
    // every tmpfs as an ordinary folder.
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before "-" varies, so the file system type is found as the
        // field after the dash and not by a fixed index. In the example line the dash is field 7
        // and the type, ext3, field 8.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 3 || dash < 0 || dash + 1 >= fields.size() || fields[dash + 1] != "devtmpfs")
            continue;
        // Field 2 is "major:minor"; makedev joins the two into the form of st_dev, which
        // contains() compares with.
        const QList<QByteArray> dev = fields[2].split(':');
        if (dev.size() == 2)
            m_devtmpfs.push_back(quint64(makedev(dev[0].toUInt(), dev[1].toUInt())));
    }
}

bool TPseudoFileSystems::contains(int fd) const
{
    // A descriptor that cannot be queried counts as an ordinary folder.
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    // The type of f_type differs between architectures; comparing it unsigned lets values with the
    // top bit set, such as 0xf97cff8c, match.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x1cd1:     // devpts
    case 0x6165676c: // pstore
    case 0xcafe4a11: // bpf
    case 0x62656570: // configfs
    case 0xde5e81e4: // efivarfs
    case 0x42494e4d: // binfmt_misc
    case 0xf97cff8c: // selinuxfs
    case 0x6e736673: // nsfs
    case 0x19800202: // mqueue
    case 0x65735543: // fusectl
        return true;
    case 0x01021994: { // tmpfs, and devtmpfs
        if (m_devtmpfs.empty())
            return false;
        struct stat st;
        return fstat(fd, &st) == 0
               && std::find(m_devtmpfs.begin(), m_devtmpfs.end(), quint64(st.st_dev)) != m_devtmpfs.end();
    }
    default:
        return false;
    }
}

// Shifts the epoch before scaling to 100 ns units, so seconds before 1970 (negative) work too.
// Second 0 gives 116444736000000000; a remainder below 100 ns is dropped, so 250 ns adds 2 units.
qint64 UnixTimeToFileTime(qint64 seconds, quint32 nanoseconds)
{
    return (seconds + kFileTimeUnixEpochSeconds) * 10000000LL + qint64(nanoseconds / 100);
}

double FileTimeToDateTime(qint64 fileTime)
{
    if (fileTime < 0)
        return 0;
    // Whole milliseconds are enough here; finer parts are cut off. For 116444736000000000 this
    // gives 11644473600000 ms, which is day 134774 - 109205 = 25569 with a fraction of 0.
    const qint64 ms = fileTime / 10000;
    const qint64 day = ms / kMsPerDay - kDaysFrom1601To1899;
    if (day > kLastDay9999)
        return 0;
    // Six in the morning on 1899-12-29 is day -1 with a fraction of 0.25 and becomes -1.25, not
    // -0.75.
    const double frac = double(ms % kMsPerDay) / double(kMsPerDay);
    // Date-times before 1899-12-30 keep a positive time of day behind a negative day.
    return day >= 0 ? double(day) + frac : double(day) - frac;
}

// The first difference found decides: write time, then size, then name. A record that is both
// newer and larger is therefore ddNewer, and ddChanged means a different size under an identical
// write time.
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

const PersistentClass& TFileInfo::staticClass()
{
    // Built once, on the first call, so it does not depend on the order in which static objects of
    // other source files are initialised.
    static const PersistentClass cls = ClassBuilder<TFileInfo>(QStringLiteral("T\u03B3FileInfo"), &TPersistent::staticClass()).build();
    return cls;
}

// The hidden flag, raw name bytes, link count and date-times are not written, so a fresh record
// that is read back has their defaults. Names and value order must stay in step with
// readExtraProperty.
void TFileInfo::writeExtraProperties(StreamWriter& writer, const QString& prefix) const
{
    writer.writeShortString(prefix + QLatin1StringView("FileName"));
    writer.writeString(FFileName);
    // Left out when false; a new record starts with false, so the missing property reads back
    // correctly.
    if (FDirectory) {
        writer.writeShortString(prefix + QLatin1StringView("Directory"));
        writer.writeBoolean(true);
    }
    writer.writeShortString(prefix + QLatin1StringView("FileDates"));
    // The three times carry no names of their own and are told apart by position only: creation,
    // last write, last access.
    writer.writeListBegin();
    writer.writeInteger(FCreationTime);
    writer.writeInteger(FLastWriteTime);
    writer.writeInteger(FLastAccessTime);
    writer.writeListEnd();
    writer.writeShortString(prefix + QLatin1StringView("FileID"));
    writer.writeInteger(FFileID);
    writer.writeShortString(prefix + QLatin1StringView("VolumeSerial"));
    writer.writeInteger(FVolumeSerial);
    writer.writeShortString(prefix + QLatin1StringView("FileSize"));
    writer.writeInteger(FFileSize);
}

// Returns false without touching the reader when the name is not one of this record's properties.
bool TFileInfo::readExtraProperty(const QString& name, StreamReader& reader)
{
    const auto is = [&name](const char* n) { return name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0; };
    if (is("FileName")) {
        FFileName = reader.readString();
    } else if (is("Directory")) {
        // A boolean has no payload: the value type itself is the value, so any type other than
        // true or false is rejected.
        const ValueType t = reader.readValue();
        if (t != ValueType::vaTrue && t != ValueType::vaFalse)
            StreamReader::invalidValue();
        FDirectory = t == ValueType::vaTrue;
    } else if (is("FileDates")) {
        reader.checkValue(ValueType::vaList);
        FCreationTime = reader.readInteger();
        FLastWriteTime = reader.readInteger();
        FLastAccessTime = reader.readInteger();
        reader.readListEnd();
    } else if (is("FileID")) {
        FFileID = reader.readInteger();
    } else if (is("VolumeSerial")) {
        FVolumeSerial = quint32(reader.readInteger());
    } else if (is("FileSize")) {
        FFileSize = reader.readInteger();
    } else {
        return false;
    }
    return true;
}

const PersistentClass& TDirectoryScan::staticClass()
{
    static const PersistentClass cls = ClassBuilder<TDirectoryScan>(QStringLiteral("TDirectoryScan"), &TPersistent::staticClass()).build();
    return cls;
}

void TDirectoryScan::writeExtraProperties(StreamWriter& writer, const QString& prefix) const
{
    writer.writeShortString(prefix + QLatin1StringView("items"));
    // The collection is a run of lists, one per record, closed by a list end of its own. Items are
    // written without an order index, though reading accepts one.
    writer.writeValue(ValueType::vaCollection);
    for (const TFileInfo& item : m_items) {
        writer.writeListBegin();
        writer.writeProperties(item);
        writer.writeListEnd();
    }
    writer.writeListEnd();
}

bool TDirectoryScan::readExtraProperty(const QString& name, StreamReader& reader)
{
    if (name.compare(QLatin1StringView("items"), Qt::CaseInsensitive) != 0)
        return false;
    reader.checkValue(ValueType::vaCollection);
    StreamReader::DepthGuard guard(reader);
    // Existing records are dropped only if the stream holds at least one item; an empty collection
    // leaves them as they are.
    if (!reader.endOfList())
        Clear();
    while (!reader.endOfList()) {
        const ValueType n = reader.nextValue();
        if (n == ValueType::vaInt8 || n == ValueType::vaInt16 || n == ValueType::vaInt32)
            reader.readInteger(); // an item's order index
        TFileInfo& item = Add();
        reader.checkValue(ValueType::vaList);
        reader.readProperties(item);
    }
    reader.readListEnd();
    return true;
}

// Each difference has its own allocation, so the returned reference stays valid while the list
// grows, until Clear().
TDirectoryDifference& TDiffList::Add()
{
    m_items.push_back(std::make_unique<TDirectoryDifference>());
    return *m_items.back();
}

// Takes ownership and returns the new index. The pointer must not be null, because Items()
// dereferences it unchecked.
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
    Walk(TDirectoryScan& s, const QString& path, const QStringList& ext, TScanOptions o)
        : scan(s), root(path), extensions(ext), options(o)
    {
    }

    TDirectoryScan& scan;
    QString root;      // ends with "/"
    // The root encoded for the system calls; run() sets it once the closing slash is in place.
    QByteArray rootBytes;
    QStringList extensions;
    bool anyExtension = false;
    TScanOptions options;
    // The extensions as bytes when all of them are ASCII, so names are tested before decoding.
    QList<QByteArray> asciiExtensions;
    // While true, folder() decodes a name only after it has matched.
    bool allAscii = false;
    // Names only: entries go to `visit` instead of becoming records.
    const std::function<void(const TScanEntry&)>* visit = nullptr;
    // Points at the scan's own check, which may be an empty function, so both the pointer and the
    // function are tested before the call.
    const std::function<bool()>* cancelled = nullptr;
    // Once set it stays set, which makes every level of the recursion return.
    bool stopped = false;
    int foldersListed = 0;
    TPseudoFileSystems pseudo;

    // toLatin1 would lose characters of a non-ASCII extension, but then allAscii is false and the
    // byte list goes unused. An empty extension list matches nothing.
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
        // "song.MP3" has 8 bytes with the dot at index 4, so 4 bytes are compared with ".mp3". A
        // name without a dot has length 0 and matches only an empty extension; for ".profile" the
        // whole name is the extension.
        if (allAscii) {
            const char* dot = static_cast<const char*>(memrchr(nameBytes, '.', length));
            const size_t extLength = dot ? size_t(nameBytes + length - dot) : 0;
            for (const QByteArray& e : asciiExtensions)
                if (size_t(e.size()) == extLength && (extLength == 0 || strncasecmp(dot, e.constData(), extLength) == 0))
                    return true;
            return false;
        }
        // This path needs the decoded name; the caller passes an empty one only when allAscii is
        // set.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QStringView ext = dot < 0 ? QStringView() : QStringView(name).mid(dot);
        for (const QString& e : extensions)
            if (ext.compare(e, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // The identity fields are set only with fromFile, since kListingMask does not ask for inode
    // and link count. FHidden depends on the name and is left to the caller.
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
        // A file time of 0 would convert to 1601-01-01, day -109205, so a missing creation time
        // sets the date-time to 0 directly.
        info.FCreationDateTime = hasBirth ? FileTimeToDateTime(info.FCreationTime) : 0;
        if (fromFile) {
            info.FFileID = qint64(st.stx_ino);
            info.FNumberOfLinks = st.stx_nlink;
            // The minor number takes the low 20 bits and the major number the bits above: device
            // 8:1 becomes 8388609.
            info.FVolumeSerial = quint32((st.stx_dev_major << 20) | (st.stx_dev_minor & 0xFFFFF));
        }
    }

    // Lists the open folder `fd` (taken over) at subPath ("" or "a/b/"). `rawPath` is set
    // when a folder on the way has a name that is not valid UTF-8.
    void folder(int fd, const QString& subPath, const QByteArray& subPathBytes, bool rawPath, int maxDepth)
    {
        // The descriptor belongs to this call, so each early return has to close it. Cancelling is
        // asked once per folder, not per entry.
        if (stopped || (cancelled && *cancelled && (*cancelled)())) {
            stopped = true;
            ::close(fd);
            return;
        }
        // Testing the opened folder covers the scanned root and any mount point met on the way
        // alike.
        if (pseudo.contains(fd)) {
            ::close(fd); // proc, sysfs and their kind: no songs, and no end
            return;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // From here the stream owns the descriptor, and closedir closes it too, also when an
        // exception leaves this level.
        const auto closeDir = qScopeGuard([dir] { closedir(dir); });
        const int dfd = dirfd(dir);
        // Kept in a local because subfolders advance the counter: the root is 1, its first
        // subfolder 2, and root entries met after that still report 1.
        const int folderNumber = ++foldersListed;
        const bool includeHidden = options.testFlag(dsIncludeHidden);
        const bool relative = options.testFlag(dsRelativePaths);
        const bool namesOnly = visit != nullptr;
        const QString prefix = root + subPath;

        while (const dirent* e = readdir(dir)) {
            if (stopped)
                return;
            // Points into this stream's buffer and holds until the next readdir on it. A subfolder
            // opens a stream of its own, so the name survives the recursion.
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
                continue;
            const bool hidden = n[0] == '.';
            if (hidden && !includeHidden)
                continue;

            // The type from the listing saves a query per entry; file systems that do not supply
            // it report DT_UNKNOWN.
            unsigned char type = e->d_type;
            struct statx st;
            bool haveStat = false;
            if (type == DT_UNKNOWN) {
                if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kListingMask, &st) != 0)
                    continue; // gone since the listing
                // Anything that is neither folder nor link counts as a file. For a link the result
                // describes the link and not its target, so it is not kept as the entry's data.
                type = S_ISDIR(st.stx_mode) ? DT_DIR : S_ISLNK(st.stx_mode) ? DT_LNK : DT_REG;
                haveStat = type != DT_LNK;
            }
            bool isFolder = type == DT_DIR;
            bool linked = false;
            if (type == DT_LNK) {
                // Follows the link, so a link to a file is recorded with its target's size and
                // times. `type` stays DT_LNK, which is how ScanNames still reports a link.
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
            const QByteArrayView nameBytes(n, qsizetype(nameLength));
            const bool rawName = !isAscii(n, nameLength) && !platform::isValidUtf8(nameBytes);

            if (isFolder) {
                if (linked) {
                    // A hidden linked folder is neither recorded nor entered, even with
                    // dsIncludeHidden.
                    if (hidden)
                        continue;
                    struct statx self;
                    if (statx(dfd, n, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &self) != 0
                        || (self.stx_ino == 0 && self.stx_dev_major == 0 && self.stx_dev_minor == 0))
                        continue; // identity unknown: never confuse it with another link
                    const quint64 dev = (quint64(self.stx_dev_major) << 32) | self.stx_dev_minor;
                    // A link already met is skipped altogether, with no record and no descent.
                    // This ends loops: if a/loop points to a, the link is entered once, and
                    // a/loop/loop has the same device and inode and is passed over.
                    if (!scan.m_reparseIDs.insert({dev, quint64(self.stx_ino)}).second)
                        continue;
                }
                if (options.testFlag(dsScanSubDirs) && maxDepth > 0) {
                    // Opening relative to the parent uses the name's bytes as they are on disk,
                    // with no decoding in between, and follows a linked folder. A subfolder that
                    // cannot be opened is skipped without an error.
                    const int sub = openat(dfd, n, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (sub >= 0)
                        folder(sub, subPath + platform::DecodeFileName(nameBytes) + QLatin1Char('/'),
                               subPathBytes + nameBytes.toByteArray() + '/', rawPath || rawName, maxDepth - 1);
                    if (stopped)
                        return;
                }
                // The folder's own entry comes after everything below it: "a/x.mp3" is reported
                // before "a". It must pass the extension filter like a file does.
                if (!options.testFlag(dsIncludeFolders))
                    continue;
            }

            const QString name = allAscii ? QString() : platform::DecodeFileName(nameBytes);
            if (!extensionMatches(n, nameLength, name))
                continue;

            const QString& base = relative ? subPath : prefix;
            QString fileName;
            // The byte count is enough room: UTF-8 never needs more UTF-16 units than bytes, and
            // Windows-1252 needs one unit per byte.
            fileName.reserve(base.size() + qsizetype(nameLength));
            fileName.append(base);
            if (!allAscii)
                fileName.append(name);
            else if (isAscii(n, nameLength))
                fileName.append(QLatin1StringView(n, qsizetype(nameLength)));
            else
                fileName.append(platform::DecodeFileName(nameBytes));
            // A name that is not UTF-8 keeps its bytes, so the file stays reachable.
            QByteArray raw;
            // Also applies to a valid name below a folder with an invalid one. The remembered key
            // is the full decoded path even for relative records, while the record's raw bytes
            // take the same form as its FileName.
            if (rawPath || rawName) {
                const QByteArray full = rootBytes + subPathBytes + nameBytes.toByteArray();
                raw = relative ? subPathBytes + nameBytes.toByteArray() : full;
                platform::RememberFileNameBytes(relative ? root + fileName : fileName, full);
            }

            // The entry refers to the local path, the listing buffer and the open folder, so a
            // visitor must copy what it wants to keep.
            if (namesOnly) {
                (*visit)(TScanEntry{dfd, folderNumber, nameBytes, fileName, isFolder, type == DT_LNK});
                continue;
            }

            // Added before the query, so when the query below throws, this record stays in the
            // list with its name only.
            TFileInfo& info = scan.Add();
            info.FFileName = std::move(fileName);
            info.FRawFileName = std::move(raw);
            if (options.testFlag(dsIncludeFileID)) {
                // Queried anew even if `st` is filled, because the listing mask lacks inode and
                // link count. Links are followed, so the identity is the target's.
                struct statx full;
                if (statx(dfd, n, AT_NO_AUTOMOUNT, kFileIdMask, &full) != 0) {
                    // Saved at once, since building the message may change errno.
                    const int err = errno;
                    throw EFileError(systemErrorText(rootBytes + subPathBytes + QByteArray(n), err));
                }
                fill(info, full, true);
            } else {
                // A query made while sorting out a link or an unknown type is reused; otherwise
                // this is the entry's only one.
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

    void run(int maxDepth)
    {
        // Paths are built by plain joining, so the slash must be there before rootBytes is
        // encoded. An empty path becomes "/".
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        rootBytes = platform::EncodeFileName(root);
        anyExtension = extensions.contains(QStringLiteral(".*"));
        prepareExtensions();
        scan.m_reparseIDs.clear();
        // Clears the set on leaving as well, even by an exception, so links met in one walk never
        // hide links from the next.
        const auto forget = qScopeGuard([this] { scan.m_reparseIDs.clear(); });
        const int fd = open(rootBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        folder(fd, QString(), QByteArray(), false, maxDepth);
    }
};

void TDirectoryScan::Scan(const QString& Path, const QString& Extension, TScanOptions ScanOptions, int MaxDepth)
{
    Scan(Path, QStringList{Extension}, ScanOptions, MaxDepth);
}

void TDirectoryScan::Scan(const QString& Path, const QStringList& Extensions, TScanOptions ScanOptions, int MaxDepth)
{
    Walk walk(*this, Path, Extensions, ScanOptions);
    walk.cancelled = &m_cancelled;
    walk.run(MaxDepth);
}

// Leaves the records untouched but shares the set of linked folders with Scan, so `visit` must not
// start another walk on the same object: that would clear the set in mid-walk.
void TDirectoryScan::ScanNames(const QString& Path, const QStringList& Extensions, TScanOptions ScanOptions, int MaxDepth,
                               const std::function<void(const TScanEntry&)>& visit)
{
    Walk walk(*this, Path, Extensions, ScanOptions);
    walk.visit = &visit;
    walk.cancelled = &m_cancelled;
    walk.run(MaxDepth);
}

// Searches linearly. The pointer refers to a place in the list: Clear() invalidates it, and after
// a sort that place may hold another record.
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

// Moves records in place, so references taken earlier may then show other records. std::sort is
// not stable: records that compare equal end up in no particular order.
template <class Less>
void TDirectoryScan::sortItems(Less less)
{
    if (m_items.size() < 2)
        return;
    std::sort(m_items.begin(), m_items.end(), less);
}

void TDirectoryScan::Sort()
{
    // Puts "Track 2" before "Track 10".
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return StrCmpLogical(a.FFileName, b.FFileName) < 0; });
}

void TDirectoryScan::SortForCompare()
{
    // Must use the same comparison as the merge in CompareAgainst, which would otherwise report
    // entries present in both scans as new and deleted.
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
    // Records without a creation time have 0 and come before every later date.
    sortItems([](const TFileInfo& a, const TFileInfo& b) { return a.FCreationDateTime < b.FCreationDateTime; });
}

void TDirectoryScan::SortByFileID()
{
    sortItems([](const TFileInfo& a, const TFileInfo& b) {
        // Hard links share an inode, and records scanned without dsIncludeFileID all have 0; the
        // name then decides.
        if (a.FFileID != b.FFileID)
            return a.FFileID < b.FFileID;
        return ansiCompareText(a.FFileName, b.FFileName) < 0;
    });
}

// Merges the two sorted lists in one pass. With a, b, d here and b, c in Other: a is ddNew, the
// two b records are compared, c is ddDeleted and d is ddNew. Names are compared as recorded, so
// scans of the same tree under different roots line up only with dsRelativePaths.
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
            // The names match here, so the records themselves are compared; identical ones leave
            // no entry in the list.
            const TDDKinds k = mine.CompareAgainst(theirs);
            if (k != ddSame)
                add(mine.FFileName, k);
            ++i;
            ++j;
        }
    }
    // One list is used up by now, so at most one of these two loops adds anything.
    for (; i < m_items.size(); ++i)
        add(m_items[i].FFileName, ddNew);
    for (; j < Other.m_items.size(); ++j)
        add(Other.m_items[j].FFileName, ddDeleted);
    return m_diffList;
}

} // namespace tunelog
