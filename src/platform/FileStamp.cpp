#include "platform/FileStamp.h"

#include "platform/FileNameBytes.h"

#include <QHashFunctions>

#include <sys/stat.h>

namespace tunelog::platform {

qint64 fileModifiedNs(const QString& path)
{
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

FileStamp fileStampOf(QByteArrayView bytes, qint64 modifiedNs)
{
    // Any fixed seed but 0: with 0 Qt takes its slow portable hash instead of the one built
    // on the processor's AES instructions (where it has them).
    constexpr size_t kSeed = 0x53746d70;
    return FileStamp{bytes.size(), modifiedNs, quint64(qHashBits(bytes.data(), size_t(bytes.size()), kSeed))};
}

FileStamp fileStampOf(const QString& path, QByteArrayView bytes)
{
    return fileStampOf(bytes, fileModifiedNs(path));
}

} // namespace tunelog::platform
