/*
 * Asks stat for a path's device and inode, through EncodeFileName so that names with remembered
 * bytes are found.
 */
#include "platform/FileIdentity.h"

#include "platform/FileNameBytes.h"

#include <sys/stat.h>

namespace tunelog::platform {

FileIdentity fileIdentityOf(const QString& path)
{
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino), true};
}

} // namespace tunelog::platform
