#pragma once
// Write-back of grid edits into song files.
//
// The song tables keep no file handles: when a record is posted, the before-post handler
// WriteBackSong rewrites the song file's header from the record, replaces the song text by
// the preview's text, saves the file (temporary file + atomic rename, UTF-8 with byte-order
// mark, CR LF) and renames the file when the file-name cell was changed. A file that cannot
// be read or written raises EFileError: the post is refused, the record stays pending with
// the user's values and the file is left as it was.
//
// Song files are also changed by the product while this program runs. The record and the
// preview each remember what the file held when they read it (platform::FileStamp); a file
// that no longer matches either is not written (ESongFileChanged, naming the file and how to
// go on: Escape discards the edit, F5 reads the files again; for a record of the schedule,
// which F5 does not read again, Escape and then Load Schedule). When the preview's text was not
// edited, the song text after the separator is kept as the file holds it, byte for byte in the
// file's own encoding; only the header is rewritten.
//
// Reading, rewriting and saving the file follow the song-file rules of songs/SongFileOnDisk.h,
// the same as every other writer's: where the header ends (so a write never changes a line
// that the record was not read from), the kept bytes of the song text, CR LF throughout, the
// safe save with its read-only and name checks, and the file-stamp comparison.
#include "platform/FileStamp.h"
#include "songs/SongTable.h"

#include <QList>
#include <QString>

namespace tunelog {

enum class TRenameResult {
    Unchanged, // the record names the file's own name
    Renamed, // *newPath receives the new path
    InvalidName, // the extension is not ".sng" or the name is no plain file name
    Refused, // the system refused the move (the target exists, no permission, ...)
};
// NewPath := the folder of `path` + `fileName` (empty when fileName is empty). When it
// differs from path (case-sensitive), the file is moved there unless the name is refused;
// an existing target is never replaced.
TRenameResult RenameSongFile(const QString& path, const QString& fileName, QString* newPath);

// What the write-back needs from the main form and its preview.
class TWriteBackContext {
public:
    virtual ~TWriteBackContext() = default;
    // The text shown in the preview.
    virtual QString SongMemoText() const = 0;
    // The file the preview shows (FSongMemoSongFileName).
    virtual QString SongMemoSongFileName() const = 0;
    // The file the preview shows was renamed to newPath; the preview follows it.
    virtual void SongFileRenamed(const QString& newPath) = 0;
    // Whether the user edited the preview's text since it was read (true: it is written).
    virtual bool SongMemoTextModified() const { return true; }
    // What the preview's file held when the preview read it (invalid: not compared).
    virtual platform::FileStamp SongMemoFileStamp() const { return {}; }
    // The preview's file was written; `stamp` is what it holds now.
    virtual void SongFileWritten(const platform::FileStamp& stamp) {}
    // Shows a modal error message (error icon, OK).
    virtual void ShowError(const QString& message) = 0;
    // The song tables (all songs and the schedule) whose other records of a written file
    // take what was written; none: only the posted record does.
    virtual QList<SongTable*> SongTables() const { return {}; }
};

// The before-post handler of both song tables; `table` is the table whose record is being
// posted. A record that does not match the preview's file is not written: "IDS_SyncError"
// is shown and the record's changes are dropped, so the grid keeps what the file holds.
// A file changed since the record or the preview read it raises ESongFileChanged. After
// the write the record (and the preview) take the stamp of what was written, and every
// other record of that file in the context's tables (a schedule may list a song twice)
// takes the written values, the stamp and, after a rename, the new path.
void WriteBackSong(SongTable& table, TWriteBackContext& context);

// A change of one of the copyright-relevant fields (Title, OTitle, Author, Musik,
// Translation, Copyright, NatCopyright, Rights) clears the copyright check.
bool IsCopyrightRelevantField(SongField field);

// Watches a table's pending edit: when a copyright-relevant value of the record being
// edited changes, its SongQACopyright becomes 0 (unchecked). Bulk changes with suspended
// display updates are not seen.
class TCopyrightCheckClearer : private SongTableListener {
public:
    explicit TCopyrightCheckClearer(SongTable& table);
    ~TCopyrightCheckClearer() override;
    TCopyrightCheckClearer(const TCopyrightCheckClearer&) = delete;
    TCopyrightCheckClearer& operator=(const TCopyrightCheckClearer&) = delete;

private:
    void tableAboutToReset() override {}
    void tableReset() override { m_snapshotRow = -1; }
    void rowAboutToBeInserted(int) override {}
    void rowInserted() override { m_snapshotRow = -1; }
    void rowAboutToBeRemoved(int) override {}
    void rowRemoved() override { m_snapshotRow = -1; }
    void rowChanged(int row) override;
    void rowAboutToBeMoved(int, int) override {}
    void rowMoved() override { m_snapshotRow = -1; }

    SongTable& m_table;
    SongRecord m_snapshot; // the pending edit's values as last seen
    int m_snapshotRow = -1;
    bool m_busy = false;
};

} // namespace tunelog
