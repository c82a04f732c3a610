#pragma once
// The song tables of the main form: SongsMemTable (one record per song file of the song
// folder) and tbAblaufplan (one record per song entry of the product's schedule), filled by
// scanning the song folder, by reading single song files and by reading the schedule file.
// A record is made from the song file's header alone.
//
// Reading rules of a song file's header (AppendSongRecord):
// - lines up to the first line that begins with "---" (all lines when there is none);
// - a line's name is its text before the first "=", the value everything after it,
//   untrimmed; names are matched with the tags without regard to case, and the first line
//   of a tag counts (as the write-back of grid edits matches them);
// - values are stored whole (the field sizes only limit what an editor lets a user type);
// - a "#Transpose", "#TransposeAccidental" or "#LangCount" value that is a whole number
//   beyond 32 bits, or a "#Comments" value whose length is not a multiple of 4, makes the
//   file unusable: no record is made for it.
//
// Folder: the part of the file's path after the song folder's length and before the "/"
// in front of the file name ("Praise/Old" for the song folder "/songs/"; "/Praise/Old" for
// "/songs"). A song outside the song folder (a schedule entry with another path) gets an
// empty Folder; AbsoluteFileName is always the authority for a song's path.
//
// Every record read from a song file carries the file's stamp (SongRecord::fileStamp); the
// write-back refuses to replace a file that no longer matches it. Code that changes a song
// file by other means gives the records the new stamp (SongTable::assignFileStamp) or reads
// them again (UpdateSong).
//
// Bulk changes (AddUpdateAllSongs, LoadAblaufplan, AddSong, UpdateSong, UpdateCCLI, Remove)
// detach the before-post hooks of both tables while they run, so they never trigger the
// write-back of grid edits into song files.
#include "songs/SongTable.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <optional>

namespace tunelog {

class IProgress;

// Makes the record of one song file from its lines (or from its whole decoded text, split
// at CR LF, LF or CR). lenSongFolder is the length of the song folder path the file was
// found under. AblaufplanIndex is left Null (the data module numbers the records).
// nullopt when a value cannot be converted into its field.
std::optional<SongRecord> AppendSongRecord(const QString& fileName, const QStringList& lines, int lenSongFolder);
std::optional<SongRecord> AppendSongRecordFromText(const QString& fileName, QStringView text, int lenSongFolder);

// Decoded comment bytes as text: bytes starting with EF BB BF are UTF-8 after those three
// bytes; other bytes are Windows-1252.
QString UTF8OrAnsiToString(const QByteArray& bytes);

// Reads one song file and makes its record (decoding by the one rule for song files); the
// record carries the stamp of the bytes read. nullopt when the file cannot be read or a
// value cannot be converted.
std::optional<SongRecord> ReadSongRecord(const QString& fileName, int lenSongFolder);

// Calls `update` once for every record of the song file `absoluteFileName` (exact,
// case-sensitive path) in each of `tables`, with the record's number: a change may move the
// record, so `update` finds its row with rowOfRecNo. A schedule may list a song twice, and a
// song is in both tables: whoever writes or renames a song file brings every record of it up
// to date through here.
void ForEachRecordOfSongFile(std::initializer_list<SongTable*> tables, const QString& absoluteFileName,
                             const std::function<void(SongTable& table, qint32 recNo)>& update);
// The paths other than `absoluteFileName` under which `tables` hold a record of that same file
// (reached through a link to it, or to a folder on its way), each once. They are looked for
// among the records that carry `stamp`, what the file held when they were read, so a record
// read from other bytes is not found.
QStringList OtherPathsOfSongFile(std::initializer_list<SongTable*> tables, const QString& absoluteFileName,
                                 const platform::FileStamp& stamp);
// The record `recNo` of `table` takes what its song file holds now: the values of `written`
// (every field but the record number and the schedule position) and the file stamp `stamp`.
// Stored directly, without an edit cycle or before-post hook.
void AssignWrittenSongRecord(SongTable& table, qint32 recNo, const SongRecord& written,
                             const platform::FileStamp& stamp);

class TSongsDataModule {
public:
    TSongsDataModule();
    ~TSongsDataModule();
    TSongsDataModule(const TSongsDataModule&) = delete;
    TSongsDataModule& operator=(const TSongsDataModule&) = delete;

    // All songs, kept sorted by Title (case-sensitive), with a case-insensitive Title index.
    SongTable& SongsMemTable() { return m_songs; }
    // The schedule's songs, kept sorted by AblaufplanIndex (schedule order).
    SongTable& tbAblaufplan() { return m_schedule; }

    // Rebuilds SongsMemTable from every ".sng" file (any case) below absolutePath (down to
    // 255 levels, hidden files and folders left out). MaxProgress is set to the number of
    // files minus 1, ProgressStepItTimed(i) follows file i, and the scan stops after the
    // file during which Aborted became set (the records made so far stay). Unreadable or
    // unconvertible files are passed over. Display updates stay suspended throughout (one
    // model reset at the end, also after an error). `progress` may be null.
    //
    // The records are put in title order and their title keys ranked on a thread of their
    // own while `progress` keeps the window alive. When the program is ending (the ending
    // check) the scan stops, and what it read is neither ordered nor shown: the table is
    // left empty and the records go to the process's end unfreed.
    void AddUpdateAllSongs(const QString& absolutePath, IProgress* progress);
    // Tells whether the program is ending (the termination request); none: never.
    void SetEndingCheck(std::function<bool()> ending) { m_ending = std::move(ending); }
    // The program ends: both tables are emptied without freeing their records one by one.
    void LeaveRecordsToProcessEnd();
    // Reads one song file and appends its record to SongsMemTable; nothing for a file that
    // cannot be read.
    void AddSong(const QString& absoluteFileName);
    // Rebuilds tbAblaufplan from the schedule file: one record per item whose file name has
    // the extension ".sng" (any case), resolved against songDir, in schedule order. A missing
    // file gives an empty table; a damaged one raises its read error with the table empty.
    // The file and its songs are read on a thread of their own while `progress` (when given)
    // is kept alive, so a big schedule does not hold up the caller's window.
    void LoadAblaufplan(const QString& absoluteFileName, const QString& songDir, IProgress* progress = nullptr);
    // Stores a CCLI song number (as decimal text) in the records of that file (exact,
    // case-sensitive path) in both tables, without triggering the write-back.
    void UpdateCCLI(const QString& absoluteFileName, qint32 ccli);
    // Replaces the SongsMemTable record of that file by one read anew (the new record gets
    // the next AblaufplanIndex).
    void UpdateSong(const QString& absoluteFileName);
    // Deletes the records of that file (exact path) from both tables.
    void Remove(const QString& absoluteFileName);

    int FLenAbsolutePath() const { return m_lenAbsolutePath; }
    qint32 FCurIdx() const { return m_curIdx; }

private:
    // Reads a file into `table`; false when it gave no record.
    bool AddSongFile(const QString& fileName, SongTable& table);
    void appendNumbered(SongRecord record, SongTable& table);
    void applyFolderRule(SongRecord& record, const QString& fileName) const;
    void ScanSongFolder(const QString& absolutePath, IProgress* progress);
    bool ending() const { return m_ending && m_ending(); }
    // Puts the scanned records in order off this thread; false when the program is ending.
    bool orderScannedSongs(IProgress* progress);
    void abandonScannedSongs();
    void ClearSongTable();

    SongTable m_songs{SongTableKind::AllSongs, QStringLiteral("SongsMemTable")};
    SongTable m_schedule{SongTableKind::Schedule, QStringLiteral("tbAblaufplan")};
    int m_lenAbsolutePath = 0;
    QString m_songFolder; // the folder whose length m_lenAbsolutePath is
    qint32 m_curIdx = 0;
    std::function<bool()> m_ending;
};

} // namespace tunelog
