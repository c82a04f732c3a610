#pragma once
// Crash-safe file replacement: a file is written completely beside its target, flushed to
// disk, then renamed over the target. A failure at any point leaves the target as it was.
#include <QByteArray>
#include <QString>

#include <functional>

namespace tunelog::platform {

// Flushes `path` (a file) and then its folder to disk. Returns false on failure.
bool syncFileAndFolder(const QString& path);

// Renames `replacement` over `target` after flushing it; when the target exists, the
// replacement first gets the target's owner and group (root only), else its group (any group
// the user is in), then its mode. The folder is flushed afterwards. On failure the target is
// untouched and *error says why; a target the user may not write (isFileWritable) is refused
// so, and errno tells the platform's error.
// A target whose group the replacement cannot take (a file of a group the user is not in,
// written through the permission for others) is not replaced but written in place, so that
// it keeps its owner, group and mode: its contents are first copied into a file beside it,
// "<name>.~tunelog-copy-<host>-<pid>.bak", and flushed; then the replacement's contents are
// written over it and flushed, and the copy and the replacement are removed. A write that
// fails puts the copy's contents back; only when even that fails does the copy stay (no scan
// removes it), and *error names it. Readers may see the file half written meanwhile.
bool replaceFileAtomically(const QString& target, const QString& replacement, QString* error = nullptr);

// Creates `path` anew (a stale file of that name is removed first) with `mode` (less the
// umask), writes `data` and flushes it to disk. On failure the file is removed and *error
// says why.
bool writeNewFileDurably(const QString& path, const QByteArray& data, int mode, QString* error = nullptr);

// The mode for a temporary file that will replace `target`: private (0600) when the target
// exists, since it gets the target's own mode just before the rename; else `newFileMode`.
int temporaryFileMode(const QString& target, int newFileMode);

// Writes `data` to `tempPath` (created anew, mode 0600 unless `mode` is given) and
// renames it over `target`. On failure the temporary file is removed, the target is
// untouched and *error says why. Symbolic links are resolved: the link's target is
// replaced and the link stays.
bool writeFileAtomically(const QString& target, const QByteArray& data, const QString& tempPath,
                         QString* error = nullptr, int newFileMode = 0644);

// Whether the existing file `path` may be changed: it carries a write permission (a file
// marked read-only is refused even to root, as the read-only mark of the program's home
// platform is) and this thread's file-system identity may write it. A rename over a file
// needs only the folder's permission, so replaceFileAtomically asks this of every target
// (and with it every safe write). A path that names no plain file (a pipe, a device, a
// folder, also through a link) is not writable either: no file is ever put in its place.
// False with *error naming the file and errno set (EACCES for a read-only mark, EINVAL for
// no plain file); a missing file is writable.
bool isFileWritable(const QString& path, QString* error = nullptr);

// The temporary file through which this process replaces `target`: beside it, named
// "<target's name>.~tunelog-<host>-<pid>.$$$" (host: this machine's name, letters, digits
// and "_" only). The name tells it from another program's temporary file (the product
// writes "<name>.$$$" files of its own) and tells whose process wrote it. When the whole
// would not fit the folder's limit on name lengths (pathconf, else NAME_MAX: 255 bytes),
// the target's name is shortened in it (whole characters); the tag stays whole.
QString ownTemporaryPath(const QString& target);

// Whether the file name `name` (no folder) is such a temporary file left by a process of
// ours on this machine that no longer runs: nobody is writing it any more. A name of
// another machine, of a running process (this one included) or of another program is not.
bool isLeftOverTemporaryName(QByteArrayView name);

// Removes the file `name` in the open folder `folderFd` when it is a left-over temporary
// file (isLeftOverTemporaryName) and a plain file (never a link or a folder). True when it
// was removed.
bool removeLeftOverTemporary(int folderFd, QByteArrayView name);

// Removes every left-over temporary file (removeLeftOverTemporary) in the folder `folder`
// (its name's bytes); `stop`, when given, is asked before each entry and ends the listing.
// Returns how many were removed.
int removeLeftOverTemporariesIn(const QByteArray& folder, const std::function<bool()>& stop = {});

// Tests only (the program never sets it): a function called at two points of every write
// through writeNewFileDurably and replaceFileAtomically, so that a test can end the process
// exactly there. nullptr (the default) calls nothing.
enum class WriteFaultPoint {
    HalfWritten, // half of the new file's bytes are written (not yet flushed); also half of
                 // the target's new contents in a write in place
    BeforeRename, // the replacement is complete and flushed; the rename (or the write in
                  // place, the copy beside the target made) comes next
};
using WriteFaultHook = void (*)(WriteFaultPoint point);
void SetWriteFaultHookForTesting(WriteFaultHook hook);

// The target a path finally names when it is a symbolic link (the path itself otherwise).
QString resolveSymlinks(const QString& path);

} // namespace tunelog::platform
