#pragma once
// Moving and copying one file into another folder the way a file manager's drop does, but
// never replacing a file that is already there. A move is a rename, or across file systems
// a copy followed by removing the source; a failed or stopped copy leaves no partial file
// behind and the source as it was.
//
// Only files are moved or copied. What a copy would have to open is looked at first, without
// opening it: a folder (IsAFolder) and anything that is no plain file (NotAPlainFile: a named
// pipe, a device, a socket; opening a pipe would wait for a writer) are refused at once and
// never opened. A move within one file system is a rename and takes any kind but a folder.
//
// The copy may take long (a large file, a slow disk): callers run it off the user-interface
// thread and may stop it through the progress callback.
#include <QByteArray>
#include <QString>

#include <functional>

namespace tunelog::platform {

enum class TransferResult {
    Done,
    TargetExists, // nothing was changed: a file of that name is already there
    IsAFolder, // nothing was changed: the source is a folder
    NotAPlainFile, // nothing was changed: the source is a pipe, a device or a socket
    Stopped, // nothing was changed: the progress callback stopped the copy
    Failed, // nothing was changed (see the error text)
};

// Called after every piece a copy has written, with the bytes copied so far and the file's
// size; returning false stops the copy (Stopped). Runs on the copying thread.
using CopyProgress = std::function<bool(qint64 copied, qint64 size)>;

// For Failed and TargetExists the error text is the system's reason given by the call that
// failed; the other results leave it as it was.
TransferResult moveFileNoReplace(const QString& source, const QString& target, QString* error = nullptr,
                                 const CopyProgress& progress = {});
TransferResult copyFileNoReplace(const QString& source, const QString& target, QString* error = nullptr,
                                 const CopyProgress& progress = {});

namespace detail {
// The move on a file system without the no-replace rename: a hard link, then the source
// removed with `removeSource` (unlink(2); tests hand in a failing one). When the source
// cannot be removed the link is removed again and the move fails. `linkError` receives the
// link's errno (0 when it succeeded), so the caller can fall back to a copy across devices.
TransferResult moveByLink(const QByteArray& from, const QByteArray& to, QString* error, int (*removeSource)(const char*),
                          int* linkError);
} // namespace detail

// Both paths (or, for a path that does not exist, its folder) lie on one file system.
bool onSameFileSystem(const QString& a, const QString& b);

} // namespace tunelog::platform
