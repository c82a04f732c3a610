#pragma once
// Reading a song file's bytes, one way for every reader: the folder scan, the preview, the
// grid's write-back, the SongSelect lookup and the song file object.
//
// Whatever stands under a song's name now (it may have been replaced since the scan), the
// window never waits for it: the file is opened without blocking (a named pipe put in a
// song's place would otherwise stall the open until some writer appears), only a regular
// file is read (a device, a pipe, a socket or a folder is "not a song file" and left alone),
// and at most kMaxSongFileSize bytes of it (a link to /dev/zero, or a song of hundreds of
// megabytes, is never read to its end).
//
// A file larger than any real song is still listed (the scan makes its record from its
// head) and the preview shows its head, shortened; every command that would change it
// refuses it with a message naming the file.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace tunelog {

// No real song comes near it: a song of four languages with chords takes some tens of KiB.
inline constexpr qint64 kMaxSongFileSize = qint64(4) << 20;
// What is read of a file larger than that: its head, more than the preview ever shows
// (kPreviewTextLimit characters) and far more than any header.
inline constexpr qint64 kSongFileHeadBytes = qint64(1) << 20;

enum class TSongFileRead {
    Read, // the whole file
    TooLarge, // larger than kMaxSongFileSize: only its head was read, when one was asked for
    NotASongFile, // no regular file (a named pipe, a device, a socket, a folder): not read
    Failed, // could not be opened or read (Error tells why)
};

struct TSongFileBytes {
    TSongFileRead Result = TSongFileRead::Failed;
    int Error = 0; // errno, for Failed
    qint64 ModifiedNs = 0; // the file's modification time, when it was opened
};

// Reads the file `name` (its bytes on disk) in the open folder `folderFd` (AT_FDCWD: `name`
// is a path) into `bytes` (a buffer the caller may reuse). For a file larger than
// kMaxSongFileSize, `bytes` gets its first `headBytes` bytes (none for 0) cut after their
// last line break, so the head decodes like the whole would.
TSongFileBytes ReadSongFileAt(int folderFd, const char* name, QByteArray& bytes, qint64 headBytes = 0);

// The whole song file `path` (opened by its name's bytes on disk). EFileError "Cannot open
// file ..." / "Cannot read file ..." when that fails; EFileError naming the file when it is
// not a song file or larger than any song file (nothing of it read).
QByteArray ReadSongFileChecked(const QString& path);

// The bytes of `path` to show: the whole file, or for one larger than any song file its head
// (*whole false). EFileError as ReadSongFileChecked for everything else.
QByteArray ReadSongFileToShow(const QString& path, bool* whole);

// Refuses the bytes of the song file `path` when they cannot be decoded (a UTF-8 byte-order
// mark before bytes that are not UTF-8, platform::canDecodeSongText): EFileError "Cannot read
// file ...", so no command shows, matches or rewrites such a file in another encoding.
void CheckSongFileDecodable(const QString& path, QByteArrayView bytes);

} // namespace tunelog
