#include "platform/FileTransfer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog::platform {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

TransferResult copyFileNoReplace(const QString& source, const QString& target, QString* error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, systemError(errno));
        return TransferResult::Failed;
    }
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, systemError(errno ? errno : EINVAL));
        ::close(in);
        return TransferResult::Failed;
    }
    // O_EXCL: a file that appears meanwhile is never replaced.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        setError(error, systemError(code));
        return code == EEXIST ? TransferResult::TargetExists : TransferResult::Failed;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    const int code = errno;
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.constData());
        setError(error, systemError(code ? code : EIO));
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

namespace detail {

TransferResult moveByLink(const QByteArray& from, const QByteArray& to, QString* error, int (*removeSource)(const char*),
                          int* linkError)
{
    *linkError = 0;
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0) {
        *linkError = errno;
        setError(error, systemError(*linkError));
        return *linkError == EEXIST ? TransferResult::TargetExists : TransferResult::Failed;
    }
    if (removeSource(from.constData()) == 0)
        return TransferResult::Done;
    // The source stays: take the new name away again, so the file is never in two places.
    const int unlinkError = errno;
    ::unlink(to.constData());
    setError(error, systemError(unlinkError));
    return TransferResult::Failed;
}

} // namespace detail

TransferResult moveFileNoReplace(const QString& source, const QString& target, QString* error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st{};
    if (::lstat(from.constData(), &st) != 0) {
        setError(error, systemError(errno));
        return TransferResult::Failed;
    }
    if (S_ISDIR(st.st_mode)) {
        setError(error, systemError(EISDIR)); // files only
        return TransferResult::Failed;
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return TransferResult::Done;
    int code = errno;
    if (code == EEXIST) {
        setError(error, systemError(code));
        return TransferResult::TargetExists;
    }
    if (code == EINVAL || code == ENOSYS) {
        const TransferResult linked = detail::moveByLink(from, to, error, &::unlink, &code);
        // Done, a name taken, or linked but the source kept: nothing more to try.
        if (linked != TransferResult::Failed || code == 0)
            return linked;
    }
    if (code != EXDEV && code != EPERM && code != EINVAL && code != ENOSYS) {
        setError(error, systemError(code));
        return TransferResult::Failed;
    }
    // Another file system: copy, then remove the source; if the source cannot go, the copy
    // goes instead, so the file is never there twice.
    if (!S_ISREG(st.st_mode)) {
        setError(error, systemError(code));
        return TransferResult::Failed;
    }
    const TransferResult copied = copyFileNoReplace(source, target, error);
    if (copied != TransferResult::Done)
        return copied;
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        setError(error, systemError(unlinkError));
        return TransferResult::Failed;
    }
    return TransferResult::Done;
}

bool onSameFileSystem(const QString& a, const QString& b)
{
    auto device = [](const QString& path, dev_t& dev) {
        struct stat st{};
        QString p = path;
        while (!p.isEmpty()) {
            if (::stat(QFile::encodeName(p).constData(), &st) == 0) {
                dev = st.st_dev;
                return true;
            }
            const QString parent = QFileInfo(p).absolutePath();
            if (parent == p)
                break;
            p = parent;
        }
        return false;
    };
    dev_t da = 0, db = 0;
    return device(a, da) && device(b, db) && da == db;
}

} // namespace tunelog::platform
