/*
 * Maps folder kinds to Linux locations and tells what sort of storage a path lies on. The drive
 * and mount queries first climb to the nearest existing ancestor, so they also answer for a file
 * that is yet to be created, and then ask QStorageInfo about that ancestor. Nothing is cached:
 * each query looks at the file system as it is at that moment.
 */
#include "platform/KnownFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace tunelog::platform {

namespace {

QString stripTrailingSlash(QString path)
{
    // The size test keeps the root "/" from being reduced to an empty string.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString nearestExistingPath(const QString& path)
{
    // Made absolute first, so the climb ends at the root; an empty path would stand for the
    // current directory.
    QString p = QDir::cleanPath(QDir(path).absolutePath());
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            return {};
        p = parent;
    }
    return p;
}

bool isRemovableBlockDevice(const QByteArray& device)
{
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QString::fromLocal8Bit(device.mid(5));
    // Only names directly under /dev are looked up, so a /dev/mapper/... device counts as not
    // removable.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    // /sys/class/block/<partition> links into .../block/<disk>/<partition>; the disk
    // carries the "removable" flag. USB disks that do not set it are recognised by their bus.
    const QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sysPath.isEmpty())
        return false;
    if (sysPath.contains(QLatin1String("/usb")))
        return true;
    // The first flag file that opens decides. For sdb1 the partition's folder has none, so its
    // parent, sdb, is asked; for a whole disk the first folder already answers.
    for (const QString& dir : {sysPath, QFileInfo(sysPath).path()}) {
        QFile flag(dir + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() == "1";
    }
    return false;
}

} // namespace

QString knownFolderPath(KnownFolder folder, bool create)
{
    QString path;
    switch (folder) {
    case KnownFolder::RoamingAppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case KnownFolder::LocalAppData:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case KnownFolder::Profile:
        path = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        break;
    case KnownFolder::Documents:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case KnownFolder::Pictures:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case KnownFolder::Videos:
        path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        break;
    case KnownFolder::ProgramFiles:
        path = QStringLiteral("/usr");
        break;
    }
    if (path.isEmpty())
        return {};
    path = stripTrailingSlash(QDir::cleanPath(path));
    // The path is returned whether or not the folder could be made.
    if (create && !QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

QStringList programFilesFolders()
{
    return {QStringLiteral("/usr/"), QStringLiteral("/opt/")};
}

int driveKindOfPath(const QString& path)
{
    // Tested before the climb, which would otherwise report the drive of the current directory.
    if (path.isEmpty())
        return DriveNoRootDir;
    const QString existing = nearestExistingPath(path);
    if (existing.isEmpty())
        return DriveNoRootDir;
    const QStorageInfo storage(existing);
    if (!storage.isValid())
        return DriveUnknown;
    const QByteArray fs = storage.fileSystemType().toLower();
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs",
                                         "afs", "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
    // The file system type is judged before the device, since network and memory file systems have
    // no block device to look up; whatever matches no test counts as fixed.
    for (const char* r : remote)
        if (fs == r)
            return DriveRemote;
    if (fs == "iso9660" || fs == "udf")
        return DriveCdRom;
    if (fs == "tmpfs" || fs == "ramfs")
        return DriveRamDisk;
    if (isRemovableBlockDevice(storage.device()))
        return DriveRemovable;
    return DriveFixed;
}

QString mountRootOfPath(const QString& path)
{
    const QString existing = nearestExistingPath(path);
    if (existing.isEmpty())
        return {};
    const QStorageInfo storage(existing);
    if (!storage.isValid())
        return {};
    const QString root = stripTrailingSlash(storage.rootPath());
    // A path on the root file system gives an empty string, the same answer as a failed lookup; a
    // result that is not empty names a separate mount.
    return root == QLatin1String("/") ? QString() : root;
}

QString executableFilePath()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!self.isEmpty())
        return self;
    // Qt can give the application's path only once the application object exists.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return {};
}

} // namespace tunelog::platform
