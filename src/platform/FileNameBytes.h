#pragma once
// File names are bytes on Linux; the program shows and keeps them as text. A name that is
// valid UTF-8 is that text (and goes back to the system as UTF-8). A name that is not (a
// Windows-1252 name unpacked from an old archive) is shown decoded as Windows-1252, and its
// bytes are remembered under the shown path, so the file can still be opened and read
// through that path. Such a file cannot be written, renamed, moved or trashed by its shown
// path: those commands ask for FileNameNeedsRenaming first and tell the user to rename it in
// the file manager.
//
// The remembered names live for the whole process (a few per song library at most); every
// function here may be called from any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tunelog::platform {

// UTF-8 when the bytes are valid UTF-8 (or empty), else Windows-1252.
QString DecodeFileName(QByteArrayView bytes);

// Remembers the path bytes of a file whose shown path is `path` (only needed when they are
// not the UTF-8 form of `path`).
void RememberFileNameBytes(const QString& path, const QByteArray& bytes);

// The bytes to hand the system for `path`: the remembered ones, else its UTF-8 form.
QByteArray EncodeFileName(const QString& path);

// True when `path` names a file by remembered bytes (a name that is not valid UTF-8 on the
// way): writing, renaming, moving or trashing it by its shown path would miss it.
bool FileNameNeedsRenaming(const QString& path);

} // namespace tunelog::platform
