/*
 * Asks the file manager over D-Bus to show an item, and opens the item's folder instead when the
 * bus is not connected or the call ends in an error. The existence check and the URLs work from
 * the path's bytes on disk. The reply is handled later from the event loop, and both fallback
 * routes end in openFolder, which reports a failure through notOpened.
 */
#include "platform/gui/ShellFolder.h"

#include "platform/DesktopOpener.h"
#include "platform/FileNameBytes.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

namespace tunelog::platform {

namespace {

// The URL of a path as it is on disk: a name that is not UTF-8 goes by its own bytes.
QUrl urlOnDisk(const QString& path, const QByteArray& bytes)
{
    if (bytes == path.toUtf8())
        return QUrl::fromLocalFile(path);
    // Each byte is escaped by itself, with "/" kept as separator: a name holding the single byte
    // 0xE9 gets %E9, which a round trip through UTF-8 would not give.
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

void openFolder(const QString& folder, const QUrl& url, const std::function<void(const QString&)>& notOpened)
{
    // Holds copies, because the opener may report its failure after this function has returned.
    const auto tell = [folder, notOpened] {
        if (notOpened)
            notOpened(folder);
    };
    if (!OpenWithDesktop(url, tell))
        tell();
}

} // namespace

void showItemInFolder(const QString& fileName, const QDBusConnection& bus,
                      std::function<void(const QString& folder)> notOpened)
{
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    const QString path = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    // The bytes on disk (remembered for a name that is not UTF-8): such a file is shown too.
    const QByteArray bytes = EncodeFileName(path);
    struct stat st {};
    // stat follows symbolic links, so a link whose target is gone counts as missing.
    if (::stat(bytes.constData(), &st) != 0)
        return;
    const qsizetype slash = bytes.lastIndexOf('/');
    // For "/a/b" the last slash is at 2 and the folder is "/a". For "/b" it is at 0, where left(0)
    // would be empty, so the root is named outright.
    const QUrl folderUrl = urlOnDisk(folder, slash > 0 ? bytes.left(slash) : QByteArray("/"));
    if (!bus.isConnected()) {
        openFolder(folder, folderUrl, notOpened);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{urlOnDisk(path, bytes).toString(QUrl::FullyEncoded)} << QString();
    // The application owns the watcher until the handler deletes it, so the call outlives this
    // function.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, folderUrl, notOpened = std::move(notOpened)](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openFolder(folder, folderUrl, notOpened);
                         w->deleteLater();
                     });
}

} // namespace tunelog::platform
