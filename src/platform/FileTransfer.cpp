#include "platform/FileTransfer.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog::platform {

namespace {

// The piece a copy reads and writes at a time (and reports after).
constexpr size_t kCopyPiece = size_t(1) << 20;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

TransferResult failed(QString* error, int code)
{
    setError(error, systemError(code));
    return TransferResult::Failed;
}

// The refusal of what is not a plain file (Done for a plain file).
TransferResult refusalOfKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return TransferResult::IsAFolder;
    if (!S_ISREG(mode))
        return TransferResult::NotAPlainFile;
    return TransferResult::Done;
}

// 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

} // namespace

TransferResult copyFileNoReplace(const QString& source, const QString& target, QString* error,
                                 const CopyProgress& progress)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // The kind first, without opening it: open() of a named pipe waits for a writer.
    struct stat st{};
    if (::stat(from.constData(), &st) != 0)
        return failed(error, errno);
    if (const TransferResult refusal = refusalOfKind(st.st_mode); refusal != TransferResult::Done)
        return refusal;
    // Opened without waiting all the same, and looked at again: the name may lead elsewhere
    // by now.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return failed(error, errno);
    if (::fstat(in, &st) != 0) {
        const int code = errno;
        ::close(in);
        return failed(error, code);
    }
    if (const TransferResult refusal = refusalOfKind(st.st_mode); refusal != TransferResult::Done) {
        ::close(in);
        return refusal;
    }
    // O_EXCL: a file that appears meanwhile is never replaced.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        if (code == EEXIST) {
            setError(error, systemError(code));
            return TransferResult::TargetExists;
        }
        return failed(error, code);
    }
    const std::unique_ptr<char[]> buffer(new char[kCopyPiece]);
    int code = 0;
    bool stopped = false;
    qint64 copied = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kCopyPiece);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        code = writeAll(out, buffer.get(), size_t(n));
        if (code != 0)
            break;
        copied += n;
        if (progress && !progress(copied, qint64(st.st_size))) {
            stopped = true;
            break;
        }
    }
    if (code == 0 && !stopped && ::fsync(out) != 0)
        code = errno;
    if (::close(out) != 0 && code == 0 && !stopped)
        code = errno;
    ::close(in);
    if (code == 0 && !stopped)
        return TransferResult::Done;
    ::unlink(to.constData());
    return stopped ? TransferResult::Stopped : failed(error, code);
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

TransferResult moveFileNoReplace(const QString& source, const QString& target, QString* error,
                                 const CopyProgress& progress)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st{};
    if (::lstat(from.constData(), &st) != 0)
        return failed(error, errno);
    if (S_ISDIR(st.st_mode))
        return TransferResult::IsAFolder; // files only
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
    if (code != EXDEV && code != EPERM && code != EINVAL && code != ENOSYS)
        return failed(error, code);
    // Another file system: copy, then remove the source; if the source cannot go, the copy
    // goes instead, so the file is never there twice. Only a plain file is copied.
    if (!S_ISREG(st.st_mode))
        return TransferResult::NotAPlainFile;
    const TransferResult copied = copyFileNoReplace(source, target, error, progress);
    if (copied != TransferResult::Done)
        return copied;
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        return failed(error, unlinkError);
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
