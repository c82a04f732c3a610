#pragma once
// Reading a file the program keeps data in, one rule for every reader: song files, the
// program's settings (Tunelog.cfg), the product's (Lyrivox.ini), the SongSelect file, the
// print design and its style sheets.
//
// Whatever stands under the name, the reader never waits for it and never takes more of it
// than any such file can hold: the file is opened without blocking (a named pipe put in the
// file's place would otherwise stall the open until some writer appears, for good when none
// does), only a regular file is read (a named pipe, a device, a socket or a folder, also
// reached through a link, is refused unread), and at most the caller's limit of it (a link
// to /dev/zero, which never ends, or a sparse file of gigabytes is not read to its end).
//
// The caller turns a refusal into its file's own "damaged" path, naming the file.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tunelog::platform {

enum class PlainFileResult {
    Read, // the whole file
    TooLarge, // larger than the limit: only its head was read, when one was asked for
    NotAPlainFile, // no regular file (a named pipe, a device, a socket, a folder): not read
    Failed, // could not be opened or read (error tells why)
};

struct PlainFileRead {
    PlainFileResult result = PlainFileResult::Failed;
    int error = 0; // errno, for Failed
    qint64 modifiedNs = 0; // the file's modification time, when it was opened
};

// Reads the file `name` (its bytes on disk) in the open folder `folderFd` (AT_FDCWD: `name`
// is a path) into `bytes` (a buffer the caller may reuse; emptied first). At most `limit`
// bytes are read; a file larger than that (by its size, or grown past it while it was read)
// is TooLarge, and `bytes` then holds its first `headBytes` bytes (none for 0).
PlainFileRead readPlainFileAt(int folderFd, const char* name, QByteArray& bytes, qint64 limit, qint64 headBytes = 0);

// The same for `path` (opened by the bytes platform::EncodeFileName gives for it).
PlainFileRead readPlainFile(const QString& path, QByteArray& bytes, qint64 limit, qint64 headBytes = 0);

} // namespace tunelog::platform
