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

QString ownTemporaryPath(const QString& target)
{
    const QString suffix = QLatin1Char('.') + QLatin1StringView(kTemporaryTag) + QLatin1StringView(hostTag())
                           + QLatin1Char('-') + QString::number(::getpid()) + QLatin1StringView(kTemporaryExtension);
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    const QString name = target.mid(slash + 1);
    // The tag must fit in the folder's name limit whatever the file's own name: the name's
    // part is shortened (the tag is what tells the file, not the name before it).
    const qsizetype room = folderNameLimit(folder) - suffix.size(); // the suffix is ASCII
    if (QFile::encodeName(name).size() <= room)
        return target + suffix;
    return folder + cutToUtf8Bytes(name, room) + suffix;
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
        ::chmod(r.constData(), st.st_mode & 07777);
        if (::chown(r.constData(), st.st_uid, st.st_gid) != 0) {
            // Only root may give a file away; keeping our own ownership is fine.
        }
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
