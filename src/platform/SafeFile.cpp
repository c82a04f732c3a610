#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <dirent.h>
#include <climits>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog::platform {
namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A message in the interface's language (the program's translation tables), or `english`
// while no table holds `id`; the system's own error text is added as it comes.
QString fileText(const char* id, const char* english)
{
    const QString text = qtTrId(id);
    return text == QLatin1String(id) ? QString::fromUtf8(english) : text;
}

std::atomic<WriteFaultHook> g_faultHook{nullptr};

void faultPoint(WriteFaultPoint point)
{
    if (const WriteFaultHook hook = g_faultHook.load(std::memory_order_relaxed))
        hook(point);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool fsyncPath(const QByteArray& native, bool directory)
{
    const int fd = ::open(native.constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

constexpr QByteArrayView kTemporaryTag("~tunelog-");
constexpr QByteArrayView kTemporaryExtension(".$$$");

// This machine's name as it goes into temporary file names.
const QByteArray& hostTag()
{
    static const QByteArray tag = [] {
        QByteArray host = QSysInfo::machineHostName().toUtf8().left(40);
        for (char& c : host)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                c = '_';
        return host;
    }();
    return tag;
}

// The longest file name the folder `folder` takes, in bytes (NAME_MAX where the file system
// does not say).
qsizetype folderNameLimit(const QString& folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

// The first characters of `name` whose UTF-8 takes at most `room` bytes (never a split
// surrogate pair; at least the first character, even when it alone is too long).
QString cutToUtf8Bytes(const QString& name, qsizetype room)
{
    qsizetype bytes = 0;
    qsizetype keep = 0;
    for (qsizetype i = 0; i < name.size();) {
        const char16_t c = name[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype length = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + length > room)
            break;
        bytes += length;
        i += units;
        keep = i;
    }
    if (keep == 0 && !name.isEmpty())
        keep = name.size() > 1 && name[0].isHighSurrogate() && name[1].isLowSurrogate() ? 2 : 1;
    return name.left(keep);
}

} // namespace

namespace {

// `target` + `suffix` (ASCII), the target's name shortened to fit the folder's limit on name
// lengths: the suffix is what tells the file, not the name before it.
QString pathBeside(const QString& target, const QString& suffix)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    const qsizetype room = folderNameLimit(folder) - suffix.size();
    if (QFile::encodeName(name).size() <= room)
        return target + suffix;
    return folder + cutToUtf8Bytes(name, room) + suffix;
}

// The copy of `target`'s contents that a write in place keeps beside it until the new
// contents are on disk: "<name>.~tunelog-copy-<host>-<pid>[-<n>].bak". No scan removes it
// (it is no ".$$$" file): after a crash in the middle of the write, it is what the file held.
QString copyPathBeside(const QString& target, int attempt)
{
    QString suffix = QLatin1String(".~tunelog-copy-") + QLatin1StringView(hostTag()) + QLatin1Char('-')
                     + QString::number(::getpid());
    if (attempt > 0)
        suffix += QLatin1Char('-') + QString::number(attempt);
    return pathBeside(target, suffix + QLatin1String(".bak"));
}

} // namespace

QString ownTemporaryPath(const QString& target)
{
    return pathBeside(target, QLatin1Char('.') + QLatin1StringView(kTemporaryTag) + QLatin1StringView(hostTag())
                                  + QLatin1Char('-') + QString::number(::getpid())
                                  + QLatin1StringView(kTemporaryExtension));
}

bool isLeftOverTemporaryName(QByteArrayView name)
{
    if (!name.endsWith(kTemporaryExtension))
        return false;
    name.chop(kTemporaryExtension.size());
    // ".~tunelog-<host>-<pid>" at the end.
    const QByteArray ours = '.' + kTemporaryTag.toByteArray() + hostTag() + '-';
    const qsizetype dash = name.lastIndexOf('-');
    if (dash < 0 || dash + 1 >= name.size())
        return false;
    const QByteArrayView digits = name.sliced(dash + 1);
    if (digits.size() > 9)
        return false;
    for (char c : digits)
        if (c < '0' || c > '9')
            return false;
    if (!name.first(dash + 1).endsWith(ours) || name.size() - digits.size() == ours.size())
        return false;
    const pid_t pid = pid_t(digits.toInt());
    if (pid <= 0 || pid == ::getpid())
        return false;
    // Gone: no process of that number. (One that runs, whatever it is, may be ours.)
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool removeLeftOverTemporary(int folderFd, QByteArrayView name)
{
    if (!isLeftOverTemporaryName(name))
        return false;
    const QByteArray n = name.toByteArray();
    struct stat st {};
    if (::fstatat(folderFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::unlinkat(folderFd, n.constData(), 0) == 0;
}

int removeLeftOverTemporariesIn(const QByteArray& folder, const std::function<bool()>& stop)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (stop && stop())
            break;
        const QByteArrayView name(e->d_name);
        if (name.endsWith(kTemporaryExtension) && removeLeftOverTemporary(::dirfd(dir), name))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool isFileWritable(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return true; // nothing there yet
    if (!S_ISREG(st.st_mode)) {
        // A pipe, a device or a folder (also behind a link) is never replaced by a file: a
        // settings file linked to /dev/zero must not take the device's place.
        setError(error, fileText("IDS_FileNotPlainNotReplaced",
                                 "The file \"%1\" is no plain file (but a pipe or a device, say); it was not changed.")
                            .arg(path));
        errno = EINVAL;
        return false;
    }
    // AT_EACCESS: checked with the effective (file-system) identity, not the real one.
    int err = 0;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        err = EACCES; // marked read-only: refused to root as well
    else if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        err = errno;
    if (err == 0)
        return true;
    setError(error, fileText("IDS_FileReadOnly", "The file \"%1\" is read-only; it was not changed.").arg(path));
    errno = err;
    return false;
}

QString resolveSymlinks(const QString& path)
{
    QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    // A dangling link: write where it points.
    return info.symLinkTarget().isEmpty() ? path : info.symLinkTarget();
}

bool syncFileAndFolder(const QString& path)
{
    const bool file = fsyncPath(QFile::encodeName(path), false);
    const bool dir = fsyncPath(QFile::encodeName(QFileInfo(path).absolutePath()), true);
    return file && dir;
}

namespace {

// Writes all of `data` at `offset` of `fd`. False with errno set on failure.
bool writeAllAt(int fd, const char* data, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Makes the file `to` hold what the file `from` holds, from its start, and flushes it.
// `halfWay`, when given, is called once half of the bytes are written. False with errno set.
bool copyContents(int from, int to, const std::function<void()>& halfWay = {})
{
    struct stat st {};
    if (::fstat(from, &st) != 0)
        return false;
    const off_t size = st.st_size;
    QByteArray buffer(qsizetype(1) << 16, Qt::Uninitialized);
    bool halfReported = !halfWay;
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(from, buffer.data(), size_t(qMin<off_t>(buffer.size(), size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // shorter than it was a moment ago
            return false;
        }
        if (!writeAllAt(to, buffer.constData(), n, at))
            return false;
        at += n;
        if (!halfReported && at >= size / 2) {
            halfReported = true;
            halfWay();
        }
    }
    return ::ftruncate(to, size) == 0 && ::fsync(to) == 0;
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The target (`existing` its status) is written in place with the replacement's contents, so
// it keeps its owner, group, mode and identity: used where a renamed replacement could not
// take its group. Its old contents go first into a copy beside it, flushed, so that nothing is
// lost when the write breaks off; a failed write puts them back. On success the copy and the
// replacement are removed.
bool replaceInPlace(const QString& target, const struct stat& existing, const QString& replacement, QString* error)
{
    const QByteArray t = QFile::encodeName(target);
    const auto cannotReplace = [&](int err) {
        setError(error, fileText("IDS_FileCannotReplace", "Cannot replace \"%1\": %2").arg(target, errnoText(err)));
        errno = err;
        return false;
    };
    const Fd in(::open(QFile::encodeName(replacement).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return cannotReplace(errno);
    // Never blocking, and still the file that was looked at (no pipe or link put in its place).
    const Fd out(::open(t.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (out.get() < 0)
        return cannotReplace(errno);
    struct stat now {};
    if (::fstat(out.get(), &now) != 0)
        return cannotReplace(errno);
    if (!S_ISREG(now.st_mode) || now.st_dev != existing.st_dev || now.st_ino != existing.st_ino)
        return cannotReplace(EBUSY);

    QString copy;
    int copyFd = -1;
    for (int attempt = 0; attempt < 100 && copyFd < 0; ++attempt) {
        copy = copyPathBeside(target, attempt);
        copyFd = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (copyFd < 0 && errno != EEXIST)
            break;
    }
    if (copyFd < 0) {
        setError(error, fileText("IDS_FileCannotCreate", "Cannot create \"%1\": %2").arg(copy, errnoText(errno)));
        return false;
    }
    const QByteArray c = QFile::encodeName(copy);
    {
        const Fd copyOut(copyFd);
        if (!copyContents(out.get(), copyOut.get()) || !fsyncPath(QFile::encodeName(QFileInfo(copy).absolutePath()), true)) {
            const int err = errno;
            ::unlink(c.constData());
            setError(error, fileText("IDS_FileCannotWriteTo", "Cannot write \"%1\": %2").arg(copy, errnoText(err)));
            errno = err;
            return false;
        }
    }
    faultPoint(WriteFaultPoint::BeforeRename);
    if (!copyContents(in.get(), out.get(), [] { faultPoint(WriteFaultPoint::HalfWritten); })) {
        const int err = errno;
        const Fd old(::open(c.constData(), O_RDONLY | O_CLOEXEC));
        if (old.get() >= 0 && copyContents(old.get(), out.get())) {
            ::unlink(c.constData());
            setError(error, fileText("IDS_FileCannotWriteTo", "Cannot write \"%1\": %2").arg(target, errnoText(err)));
        } else {
            setError(error, fileText("IDS_FileOldContentsKept",
                                     "Cannot write \"%1\": %2. What it held is kept in \"%3\".")
                                .arg(target, errnoText(err), copy));
        }
        errno = err;
        return false;
    }
    ::unlink(c.constData());
    ::unlink(QFile::encodeName(replacement).constData());
    fsyncPath(QFile::encodeName(QFileInfo(target).absolutePath()), true);
    return true;
}

} // namespace

bool replaceFileAtomically(const QString& target, const QString& replacement, QString* error)
{
    const QByteArray t = QFile::encodeName(target);
    const QByteArray r = QFile::encodeName(replacement);
    if (!fsyncPath(r, false)) {
        setError(error, fileText("IDS_FileCannotFlush", "Cannot flush \"%1\": %2").arg(replacement, errnoText(errno)));
        return false;
    }
    // A rename over a file needs only the folder's permission: a file the user may not
    // write is refused here, for every writer alike.
    if (!isFileWritable(target, error))
        return false;
    struct stat st {};
    if (::stat(t.constData(), &st) == 0) {
        struct stat mine {};
        ::stat(r.constData(), &mine);
        if (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) {
            // The target's owner and group (only root may give a file away), else its group
            // alone (a user may give a file of theirs to any group they are in).
            if (::chown(r.constData(), st.st_uid, st.st_gid) != 0 && ::chown(r.constData(), uid_t(-1), st.st_gid) != 0) {
                // Neither: see below.
            }
        }
        // The mode after the group: a change of owner or group clears the set-id bits.
        ::chmod(r.constData(), st.st_mode & 07777);
        // A file of a group the user is not in (written through the permission for others),
        // or on a file system that will not take the group or mode: a renamed replacement
        // would take the file away from its group, so the target is written in place.
        if (S_ISREG(st.st_mode) && ::stat(r.constData(), &mine) == 0
            && (mine.st_gid != st.st_gid || (mine.st_mode & 07777) != (st.st_mode & 07777)))
            return replaceInPlace(target, st, replacement, error);
    }
    faultPoint(WriteFaultPoint::BeforeRename);
    if (::rename(r.constData(), t.constData()) != 0) {
        setError(error, fileText("IDS_FileCannotReplace", "Cannot replace \"%1\": %2").arg(target, errnoText(errno)));
        return false;
    }
    fsyncPath(QFile::encodeName(QFileInfo(target).absolutePath()), true);
    return true;
}

bool writeNewFileDurably(const QString& path, const QByteArray& data, int mode, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, fileText("IDS_FileCannotCreate", "Cannot create \"%1\": %2").arg(path, errnoText(errno)));
        return false;
    }
    const char* p = data.constData();
    qsizetype left = data.size();
    const qsizetype half = data.size() / 2;
    bool halfReported = false;
    int err = 0;
    while (left > 0) {
        // The first half is written on its own, so that the fault point sees it on disk.
        const qsizetype written = data.size() - left;
        const qsizetype chunk = written < half ? half - written : left;
        const ssize_t n = ::write(fd, p, size_t(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= n;
        if (!halfReported && data.size() - left >= half) {
            halfReported = true;
            faultPoint(WriteFaultPoint::HalfWritten);
        }
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(native.constData());
        setError(error, fileText("IDS_FileCannotWriteTo", "Cannot write \"%1\": %2").arg(path, errnoText(err)));
        return false;
    }
    return true;
}

int temporaryFileMode(const QString& target, int newFileMode)
{
    struct stat st {};
    return ::stat(QFile::encodeName(target).constData(), &st) == 0 ? 0600 : newFileMode;
}

void SetWriteFaultHookForTesting(WriteFaultHook hook)
{
    g_faultHook.store(hook, std::memory_order_relaxed);
}

bool writeFileAtomically(const QString& target, const QByteArray& data, const QString& tempPath,
                         QString* error, int newFileMode)
{
    const QString realTarget = resolveSymlinks(target);
    if (!writeNewFileDurably(tempPath, data, temporaryFileMode(realTarget, newFileMode), error))
        return false;
    if (!replaceFileAtomically(realTarget, tempPath, error)) {
        ::unlink(QFile::encodeName(tempPath).constData());
        return false;
    }
    return true;
}

} // namespace tunelog::platform
