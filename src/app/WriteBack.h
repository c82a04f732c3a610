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
// go on: Escape discards the edit, F5 reads the files again). When the preview's text was not
// edited, the song text after the separator is kept as the file holds it, byte for byte in the
// file's own encoding; only the header is rewritten.
//
// Where the header ends is IsSongSeparatorLine's rule (songs/CreateSngUnit.h), the same as
// the folder scan's, so a write never changes a line that the record was not read from. Every
// write leaves the whole file with CR LF line ends.
#include "foundation/Exceptions.h"
#include "platform/FileStamp.h"
#include "songs/SongTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tunelog {

// '' for Null (an invalid or null QVariant), else the value's text.
QString NullToText(const QVariant& value);

// Index of the separator line, -1 when there is none.
int FindSongTextSeparator(const QStringList& fileLines);
// The song text of a song file's lines: the lines after the separator; none without one.
QStringList SongTextLines(const QStringList& fileLines);

// Splits a text at CR LF, LF or CR. Every break starts a line (so a trailing break gives a
// trailing empty line); the empty text gives no lines.
QStringList SplitTextLines(const QString& text);

// The text written into "#SongQA": t c l i p in this order, lower case for 1, upper case
// for 2, nothing for any other value.
QString SongQAText(const SongRecord& record);
// The "#Comments" value: Base64 of the comment's Windows-1252 bytes; a comment with
// characters outside Windows-1252 is written as EF BB BF + UTF-8 (both are read back).
QString EncodeSongComment(const QString& comment);

// The value written with "#Editor" on every write-back.
QString WriteBackEditorName();

struct TWriteBackTag {
    QString Tag;
    QString Value;
};
// The header tags the write-back sets, in their order, with the record's values.
QList<TWriteBackTag> WriteBackTags(const SongRecord& record);

// Like a name=value list: the first line whose text before its first "=" equals `tag`
// (without case) becomes tag=value; none: tag=value is appended; an empty value removes
// that first line instead. Other lines keep their text and place.
void SetHeaderTag(QStringList& header, const QString& tag, const QString& value);

// The pure rewrite: the file's lines after the separator are dropped (all lines stay as
// header when there is none), the tags are set from the record, then the separator line
// ("---", or the file's own line when it holds more than dashes and blanks) and the lines of
// the preview's text follow.
QStringList RewriteSongLines(const QStringList& fileLines, const SongRecord& record, const QString& previewText);

// The rewrite when the preview's text was not edited: the header as RewriteSongLines makes
// it, then the file's own bytes from the line after the separator on (nothing when there is
// no separator), their line ends made CR LF like the header's. The file keeps its encoding (its byte-order mark; UTF-8 gets one), unless
// it is Windows-1252 and the new header holds a character that encoding lacks: then the
// whole file becomes UTF-8 with byte-order mark, every character of its text kept.
QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const SongRecord& record);
// The same with only `tags` set in the header (the lookup of CCLI numbers sets one).
QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const QList<TWriteBackTag>& tags);

// The file's bytes. EFileError when it cannot be read.
QByteArray ReadSongFileBytes(const QString& path);
// The file's lines (byte-order mark, else valid UTF-8, else Windows-1252; split at CR LF,
// LF or CR). EFileError when it cannot be read.
QStringList ReadSongFileLines(const QString& path);
QStringList SongFileLinesOf(const QByteArray& bytes);
// UTF-8 with byte-order mark, CR LF after every line.
QByteArray EncodeSongFileLines(const QStringList& lines);
// Writes the lines through a temporary file beside the target and an atomic rename; the
// target keeps its mode. EFileError on failure (the file is then as it was), also for a
// file that is read-only or that the user may not write (though the folder would let the
// rename replace it).
void SaveSongFileLines(const QString& path, const QStringList& lines);
// The same for bytes already encoded.
void SaveSongFileBytes(const QString& path, const QByteArray& bytes);

// A song file no longer holds what its record or the preview was read from: another program
// changed it. Nothing was written.
class ESongFileChanged : public EFileError {
public:
    explicit ESongFileChanged(const QString& path);
    const QString& FileName() const { return m_path; }

private:
    QString m_path;
};

// Refuses a command that would write, rename, move or trash the song file `path` when a
// name on its path is not valid UTF-8 (the file is reached through its remembered bytes,
// see platform/FileNameBytes.h): EFileError asking the user to rename it in the file
// manager first. Every such command calls it before touching the file.
void CheckSongFileNameWritable(const QString& path);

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
};

// The before-post handler of both song tables; `table` is the table whose record is being
// posted. A record that does not match the preview's file is not written: "IDS_SyncError"
// is shown and the record's changes are dropped, so the grid keeps what the file holds.
// A file changed since the record or the preview read it raises ESongFileChanged. After
// the write the record (and the preview) take the stamp of what was written.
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
