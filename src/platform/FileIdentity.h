#pragma once
// Which file a path names. One song file can be reached under several paths (a link to the
// file, or a link to a folder on its way); the paths name one file exactly when their
// identities (device and inode, links followed) are equal.
#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

namespace tunelog::platform {

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool valid = false; // false: the path could not be looked at

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline size_t qHash(const FileIdentity& id, size_t seed = 0)
{
    return qHashMulti(seed, id.device, id.inode, id.valid);
}

// The identity of the file `path` names (links followed); invalid when there is none.
FileIdentity fileIdentityOf(const QString& path);

} // namespace tunelog::platform
