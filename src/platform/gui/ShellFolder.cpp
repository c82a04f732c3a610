#include "platform/gui/ShellFolder.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tunelog::platform {

namespace {

void openFolder(const QString& folder, const std::function<void(const QString&)>& notOpened)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && notOpened)
        notOpened(folder);
}

} // namespace

void showItemInFolder(const QString& fileName, const QDBusConnection& bus,
                      std::function<void(const QString& folder)> notOpened)
{
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    if (!info.exists())
        return;
    const QString path = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    if (!bus.isConnected()) {
        openFolder(folder, notOpened);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, notOpened = std::move(notOpened)](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openFolder(folder, notOpened);
                         w->deleteLater();
                     });
}

} // namespace tunelog::platform
