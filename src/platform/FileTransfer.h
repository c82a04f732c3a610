#pragma once
// Moving and copying one file into another folder the way a file manager's drop does, but
// never replacing a file that is already there. A move is a rename, or across file systems
// a copy followed by removing the source; a failed copy leaves no partial file behind and
// the source as it was. Folders are not moved or copied (Failed).
#include <QByteArray>
#include <QString>

namespace tunelog::platform {

enum class TransferResult {
    Done,
    TargetExists, // nothing was changed: a file of that name is already there
    Failed, // nothing was changed (see the error text)
};

TransferResult moveFileNoReplace(const QString& source, const QString& target, QString* error = nullptr);
TransferResult copyFileNoReplace(const QString& source, const QString& target, QString* error = nullptr);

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
