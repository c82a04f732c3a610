#pragma once
// A song file on disk, as every command that reads or changes one reaches it: the grid's
// write-back, the SongSelect lookup, the file commands and drag and drop.
//
// Reading: a file is opened by its name's bytes on disk (platform/FileNameBytes.h), so a name
// that is not valid UTF-8 is read too; its text is decoded by the one rule for song files
// (byte-order mark, else valid UTF-8, else Windows-1252) and split at CR LF, LF or CR; a
// file whose bytes break its UTF-8 mark cannot be decoded and is refused as unreadable. Where
// the header ends is IsSongSeparatorLine's rule (songs/CreateSngUnit.h), the same as the
// folder scan's, so a write never changes a line that a record was not read from.
//
// Writing: the header lines are rewritten from a record's values (or from a few tags) while
// the separator line keeps its characters ("----", " ---", "--- Refrain" stay as they are)
// and the song text after it keeps the file's own bytes and encoding, or the whole
// file is written from lines as UTF-8 with byte-order mark. Every write leaves the whole file
// with CR LF line ends and goes through a temporary file beside the target and an atomic
// rename (the target keeps its group and mode; platform/SafeFile.h). A write is refused with
// EFileError, the file left as it was, when the file is read-only, when a name on its path is
// not valid UTF-8, or when the file no longer holds what it held when it was read
// (ESongFileChanged: another program changed it).
#include "foundation/Exceptions.h"
#include "platform/FileStamp.h"
#include "songs/SongTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tunelog {

// --- reading --------------------------------------------------------------------------------

// The file's bytes (songs/SongFileRead.h: never blocking, a song file of a sane size only).
// EFileError when it cannot be read, is not a song file, is larger than any song file, or
// its bytes cannot be decoded (CheckSongFileDecodable, songs/SongFileRead.h).
QByteArray ReadSongFileBytes(const QString& path);
// The file's lines (byte-order mark, else valid UTF-8, else Windows-1252; split at CR LF,
// LF or CR). EFileError when it cannot be read.
QStringList ReadSongFileLines(const QString& path);
QStringList SongFileLinesOf(const QByteArray& bytes);

// Index of the separator line, -1 when there is none.
int FindSongTextSeparator(const QStringList& fileLines);
// The song text of a song file's lines: the lines after the separator; none without one.
QStringList SongTextLines(const QStringList& fileLines);

// Splits a text at CR LF, LF or CR. Every break starts a line (so a trailing break gives a
// trailing empty line); the empty text gives no lines.
QStringList SplitTextLines(const QString& text);

// --- the header a record is written as ----------------------------------------------------

// The text written into "#SongQA": t c l i p in this order, lower case for 1, upper case
// for 2, nothing for any other value.
QString SongQAText(const SongRecord& record);
// The "#Comments" value: Base64 of the comment's Windows-1252 bytes; a comment with
// characters outside Windows-1252 is written as EF BB BF + UTF-8 (both are read back).
QString EncodeSongComment(const QString& comment);

// The value written with "#Editor" on every write of a record.
QString WriteBackEditorName();

struct TWriteBackTag {
    QString Tag;
    QString Value;
};
// The header tags a record's write sets, in their order, with the record's values.
QList<TWriteBackTag> WriteBackTags(const SongRecord& record);

// A header value is one line: true when `text` holds a line break (CR, LF, or the Unicode
// line or paragraph separator), which a reader would take as the start of another line.
bool HoldsLineBreak(QStringView text);
// The text as one line: every line break (CR LF counting as one) becomes one blank.
QString OneLineText(const QString& text);
// The refusal of a value for `name` (a tag or a field) that holds a line break.
EConvertError LineBreakRefused(const QString& name);

// Like a name=value list: the first line whose text before its first "=" equals `tag`
// (without case) becomes tag=value; none: tag=value is appended; an empty value removes
// that first line instead. Other lines keep their text and place. A value that holds a line
// break is refused (EConvertError naming the tag) and `header` is left as it was, so no
// writer ever turns one value into several lines; only the value that line already holds is
// set again as it is (a file's value may hold U+2028, which no reader of song files takes for
// a line end, and writing the song's other values must not fail on it).
void SetHeaderTag(QStringList& header, const QString& tag, const QString& value);

// --- rewriting ----------------------------------------------------------------------------

// The pure rewrite: the file's lines after the separator are dropped (all lines stay as
// header when there is none), the tags are set from the record, then the separator line
// (the file's own line as it stands, "---" when there was none) and the lines of the new
// song text follow.
QStringList RewriteSongLines(const QStringList& fileLines, const SongRecord& record, const QString& songText);

// The rewrite that keeps the song text: the header as RewriteSongLines makes it, then the
// file's own bytes from the line after the separator on (nothing when there is no
// separator; found on the bytes, whatever marks the file begins with), their line ends
// made CR LF like the header's. The file keeps its encoding (its byte-order mark; UTF-8
// gets one), unless it is Windows-1252 and the new header holds a character that encoding
// lacks: then the whole file becomes UTF-8 with byte-order mark, every character of its
// text kept.
QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const SongRecord& record);
// The same with only `tags` set in the header (the lookup of CCLI numbers sets one).
QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const QList<TWriteBackTag>& tags);

// --- saving -------------------------------------------------------------------------------

// UTF-8 with byte-order mark, CR LF after every line.
QByteArray EncodeSongFileLines(const QStringList& lines);
// Writes the lines through a temporary file beside the target and an atomic rename; the
// target keeps its group and mode (platform::replaceFileAtomically). EFileError on failure
// (the file is then as it was), also for a file that is read-only or that the user may not
// write (though the folder would let the rename replace it).
void SaveSongFileLines(const QString& path, const QStringList& lines);
// The same for bytes already encoded.
void SaveSongFileBytes(const QString& path, const QByteArray& bytes);

// Refuses a command that would write, rename, move or trash the song file `path` when a
// name on its path is not valid UTF-8 (the file is reached through its remembered bytes,
// see platform/FileNameBytes.h): EFileError asking the user to rename it in the file
// manager first. Every such command calls it before touching the file.
void CheckSongFileNameWritable(const QString& path);

// --- changed by another program -----------------------------------------------------------

// A song file no longer holds what its record or the preview was read from: another program
// changed it. Nothing was written. The message says how to go on: Escape discards the edit,
// and F5 reads the song files again; for a record of the schedule table, which F5 does not
// read again, it points to Load Schedule instead.
class ESongFileChanged : public EFileError {
public:
    explicit ESongFileChanged(const QString& path, SongTableKind table = SongTableKind::AllSongs);
    const QString& FileName() const { return m_path; }

private:
    QString m_path;
};

// The comparison every writer makes before it replaces a song file: true when `stamp`
// (what the file held when a record or the preview read it) differs from `now` (the stamp
// of the bytes just read). An invalid `stamp` (not read from the file) is never a change.
bool SongFileChangedSince(const platform::FileStamp& stamp, const platform::FileStamp& now);

// The bytes of the song file a record with the valid `stamp` was read from, for a write:
// ESongFileChanged when the file is gone or no longer holds what `stamp` says; EFileError
// when it cannot be read.
QByteArray ReadUnchangedSongFile(const QString& path, const platform::FileStamp& stamp);

} // namespace tunelog
