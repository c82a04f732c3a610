/*
 * Converts file names between system bytes and shown text. Names whose bytes the text cannot
 * reproduce go into one process-wide map, which EncodeFileName consults before falling back to
 * Qt's encoding; a path must therefore be remembered before it is first encoded.
 */
#include "platform/FileNameBytes.h"

#include "platform/AnsiCodePage.h"

#include <QFile>
#include <QHash>

#include <mutex>
#include <shared_mutex>

namespace tunelog::platform {

namespace {

struct Remembered {
    std::shared_mutex lock;
    QHash<QString, QByteArray> bytes;
};

Remembered& remembered()
{
    // Built on first use; the language makes that initialisation thread-safe, so the lock inside
    // is ready for every caller.
    static Remembered r;
    return r;
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes)
        if (quint8(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

void RememberFileNameBytes(const QString& path, const QByteArray& bytes)
{
    Remembered& r = remembered();
    const std::unique_lock guard(r.lock);
    r.bytes.insert(path, bytes);
}

QByteArray EncodeFileName(const QString& path)
{
    Remembered& r = remembered();
    {
        // Shared, so lookups do not block each other; only an insertion excludes them.
        const std::shared_lock guard(r.lock);
        if (!r.bytes.isEmpty()) {
            const auto it = r.bytes.constFind(path);
            if (it != r.bytes.cend())
                return *it;
        }
    }
    return QFile::encodeName(path);
}

bool FileNameNeedsRenaming(const QString& path)
{
    Remembered& r = remembered();
    const std::shared_lock guard(r.lock);
    return r.bytes.contains(path);
}

} // namespace tunelog::platform
