#pragma once
// Showing a file in its folder: the file manager's D-Bus call
// org.freedesktop.FileManager1.ShowItems, and when no file manager answers it (no session
// bus, no such service, or an error reply), the folder opened with QDesktopServices.
#include <QDBusConnection>
#include <QString>

namespace tunelog::platform {

// Nothing happens for a name that names no existing file or folder. The call does not
// wait for the file manager; its answer is not reported.
void showItemInFolder(const QString& fileName, const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace tunelog::platform
