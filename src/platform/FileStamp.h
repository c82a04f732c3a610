#pragma once
// What a file held when it was read: its size, its modification time and a hash of its
// bytes. A writer that replaces a file compares the stamp taken when the file was read with
// the file's stamp now; any difference means another program changed the file meanwhile.
//
// The hash is for telling versions of one file apart within this process (not stored, not
// a security check); a change of the content changes the hash whatever order the read and
// the look at the modification time came in.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace tunelog::platform {

struct FileStamp {
    qint64 size = -1; // -1: no stamp (the data was not read from a file)
    qint64 modifiedNs = 0; // modification time, nanoseconds since 1970
    quint64 hash = 0; // of the bytes

    bool isValid() const { return size >= 0; }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The modification time of the file `path` names (links followed), -1 when there is none.
qint64 fileModifiedNs(const QString& path);

// The stamp of `bytes` read from a file whose modification time is `modifiedNs`.
FileStamp fileStampOf(QByteArrayView bytes, qint64 modifiedNs);

// The stamp of `bytes` just read from `path` (its modification time is looked up now).
FileStamp fileStampOf(const QString& path, QByteArrayView bytes);

} // namespace tunelog::platform
