#pragma once
// Folder scan: TDirectoryScan collects one TFileInfo record per entry of a folder tree that
// passes an extension filter, sorts the records in several orders and compares itself with
// an older scan of the same tree.
//
// Linux rules: "hidden" means a name that starts with a dot; a linked folder is a symbolic
// link to a folder. Folders on pseudo file systems (proc, sysfs, devtmpfs, cgroup, debugfs
// and their kind) are never entered, not even as the scanned folder itself. Names that are
// not valid UTF-8 are shown decoded as Windows-1252; the record keeps the bytes
// (RawFileName) and the path is remembered with platform::RememberFileNameBytes. Linked folders are identified by the link's own device and inode, so
// the same link met twice (a link loop) is entered once, while two different links to one
// folder are both entered. File times are kept as Windows file times (100 ns units since
// 1601-01-01, UTC) so scans compare and stream the same way everywhere.
#include "foundation/QKPersistent.h"

#include <QFlags>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tunelog {

enum TScanOption : quint8 {
    dsScanSubDirs = 1,    // descend into subfolders
    dsIncludeFileID = 2,  // fill records from the file itself (identity, link count, volume)
    dsRelativePaths = 4,  // names relative to the scanned folder
    dsIncludeFolders = 8, // folders become records too
    dsIncludeHidden = 16, // hidden files and folders are scanned too
};
Q_DECLARE_FLAGS(TScanOptions, TScanOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TScanOptions)

enum TDDKinds : quint8 { ddNew, ddDeleted, ddNewer, ddOlder, ddChanged, ddRenamed, ddSame };

// A Windows file time (100 ns since 1601-01-01 UTC) as a date-time (days since
// 1899-12-30, no time-zone conversion); 0 when it cannot be converted (negative, or after
// the year 9999).
double FileTimeToDateTime(qint64 fileTime);
// Unix seconds and nanoseconds as a Windows file time.
qint64 UnixTimeToFileTime(qint64 seconds, quint32 nanoseconds);

// One record of a scan. It streams as an item of a component stream (so a TDirectoryScan can
// be saved with SavePersistentToBytes and read back with LoadPersistentFromBytes) with the
// properties "FileName" (always), "Directory" (only when true), "FileDates" (creation, last
// write and last access file times), "FileID", "VolumeSerial" and "FileSize". Reading sets
// exactly these; the date-times are not derived again.
class TFileInfo : public TPersistent {
    TUNELOG_PERSISTENT(TFileInfo)
public:
    TFileInfo() = default;

    bool Directory() const { return FDirectory; }
    qint64 FileID() const { return FFileID; }
    qint64 FileSize() const { return FFileSize; }
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    // The name's bytes on disk (in the form of FileName) when a name on the way is not valid
    // UTF-8; empty otherwise.
    const QByteArray& RawFileName() const { return FRawFileName; }
    bool Hidden() const { return FHidden; }
    quint32 VolumeSerial() const { return FVolumeSerial; }
    qint64 CreationTime() const { return FCreationTime; }
    qint64 LastAccessTime() const { return FLastAccessTime; }
    qint64 LastWriteTime() const { return FLastWriteTime; }
    double CreationDateTime() const { return FCreationDateTime; }
    double LastAccessDateTime() const { return FLastAccessDateTime; }
    double LastWriteDateTime() const { return FLastWriteDateTime; }

    // How this record differs from AFileInfo (an older state of the same entry).
    TDDKinds CompareAgainst(const TFileInfo& AFileInfo) const;

    void writeExtraProperties(StreamWriter& writer, const QString& prefix) const override;
    bool readExtraProperty(const QString& name, StreamReader& reader) override;

private:
    friend class TDirectoryScan;
    friend struct FileInfoAccess;

    qint64 FFileID = 0;
    qint64 FFileSize = 0;
    QString FFileName;
    QByteArray FRawFileName;
    bool FHidden = false;
    quint32 FVolumeSerial = 0;
    bool FDirectory = false;
    quint32 FNumberOfLinks = 0;
    qint64 FCreationTime = 0;
    qint64 FLastAccessTime = 0;
    qint64 FLastWriteTime = 0;
    double FLastWriteDateTime = 0;
    double FCreationDateTime = 0;
    double FLastAccessDateTime = 0;
};

// Folders on file systems that hold no songs and may not end (proc, sysfs, devtmpfs, cgroup,
// debugfs and their kind): neither the scan nor the folder tree ever enters them. Made once
// per walk (it reads the mount table); contains() may be called from any thread.
class TPseudoFileSystems {
public:
    TPseudoFileSystems();
    // Whether the open file or folder `fd` (an O_PATH descriptor will do) lies on one.
    bool contains(int fd) const;

private:
    std::vector<quint64> m_devtmpfs; // devices of the devtmpfs mounts
};

// One entry found by TDirectoryScan::ScanNames.
struct TScanEntry {
    int folder;           // the open folder holding the entry (valid during the call only)
    int folderNumber;     // counts the folders listed by the walk: tells one folder from the next
    QByteArrayView name;  // the entry's name as on disk
    const QString& path;  // the record name Scan would give it
    bool directory;
    bool link = false;    // the entry is a symbolic link (to a file, or dangling, unless `directory`)
};

struct TDirectoryDifference {
    QString FileName;
    TDDKinds DiffType = ddSame;
};

// Owning list of differences.
class TDiffList {
public:
    TDirectoryDifference& Add();
    int Add(std::unique_ptr<TDirectoryDifference> AObject);
    int Count() const { return int(m_items.size()); }
    TDirectoryDifference& Items(int index) { return *m_items.at(size_t(index)); }
    const TDirectoryDifference& Items(int index) const { return *m_items.at(size_t(index)); }
    const TDirectoryDifference& operator[](int index) const { return Items(index); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TDirectoryDifference>> m_items;
};

// The records stream as the items of a collection ("items"), as a collection of TFileInfo
// items would.
class TDirectoryScan : public TPersistent {
    TUNELOG_PERSISTENT(TDirectoryScan)
public:
    TDirectoryScan() = default;
    ~TDirectoryScan() override = default;
    TDirectoryScan(const TDirectoryScan&) = delete;
    TDirectoryScan& operator=(const TDirectoryScan&) = delete;

    // A new empty record at the end.
    virtual TFileInfo& Add();
    int Count() const { return int(m_items.size()); }
    TFileInfo& Items(int index) { return m_items.at(size_t(index)); }
    const TFileInfo& Items(int index) const { return m_items.at(size_t(index)); }
    TFileInfo& operator[](int index) { return Items(index); }
    const TFileInfo& operator[](int index) const { return Items(index); }
    void Clear() { m_items.clear(); }

    // Appends a record for every entry below Path whose extension (from the last "." of the
    // name on) equals one of Extensions without regard to case; ".*" takes every entry.
    // MaxDepth counts the levels below Path (0 = Path alone). A folder that cannot be listed
    // gives no records. With dsIncludeFileID an entry that cannot be queried throws
    // EFileError; the records added so far stay.
    void Scan(const QString& Path, const QString& Extension, TScanOptions ScanOptions, int MaxDepth);
    void Scan(const QString& Path, const QStringList& Extensions, TScanOptions ScanOptions, int MaxDepth);

    // The same walk for callers that need names only: every entry that Scan would record is
    // handed to `visit` instead, in the same order, and no file is queried beyond what
    // telling files from folders needs (dsIncludeFileID is ignored).
    void ScanNames(const QString& Path, const QStringList& Extensions, TScanOptions ScanOptions, int MaxDepth,
                   const std::function<void(const TScanEntry&)>& visit);

    // Asked before each folder is listed (from the scanning thread); once it returns true
    // the running scan ends and keeps what it found so far. Empty: never cancelled.
    void SetCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // The first record whose name equals FileName without regard to case, else nullptr.
    TFileInfo* FindItem(const QString& FileName);
    int FolderCount() const;

    void Sort();               // natural order (digit runs by value, letters without case)
    void SortAnsi();           // locale order without case
    void SortForCompare();     // ordinal without case
    void SortByModifiedDate(); // LastWriteDateTime ascending
    void SortByCreationDate(); // CreationDateTime ascending
    void SortByFileID();       // FileID ascending, equal ones by name

    // The differences of this scan against an older scan Other, in walk order. Both scans
    // are sorted for comparing. The list is owned by this scan and emptied by the next call.
    const TDiffList& CompareAgainst(TDirectoryScan& Other);
    const TDiffList& DiffList() const { return m_diffList; }

    void writeExtraProperties(StreamWriter& writer, const QString& prefix) const override;
    bool readExtraProperty(const QString& name, StreamReader& reader) override;

private:
    struct Walk;
    template <class Less>
    void sortItems(Less less);

    // A deque keeps records in place while new ones are added.
    std::deque<TFileInfo> m_items;
    TDiffList m_diffList;
    // Linked folders entered during the running scan: device and inode of the link.
    std::set<std::pair<quint64, quint64>> m_reparseIDs;
    std::function<bool()> m_cancelled;
};

} // namespace tunelog
