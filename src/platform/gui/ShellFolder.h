#pragma once
// Showing a file in its folder: the file manager's D-Bus call
// org.freedesktop.FileManager1.ShowItems, and when no file manager answers it (no session
// bus, no such service, or an error reply), the folder opened by the desktop's opener
// (platform/DesktopOpener.h).
#include <QDBusConnection>
#include <QString>

#include <functional>

namespace tunelog::platform {

// Nothing happens for a name that names no existing file or folder. A name that is not
// UTF-8 on disk (platform/FileNameBytes.h) is shown by its bytes on disk. The call does not
// wait for the file manager or the opener. When neither the file manager nor the desktop's
// opener can show the folder (the opener cannot be started, or it ends with a failure),
// `notOpened` is called with the folder (at once, or later from the event loop when the file
// manager's answer or the opener's end comes), so the user can be told where to look.
void showItemInFolder(const QString& fileName, const QDBusConnection& bus = QDBusConnection::sessionBus(),
                      std::function<void(const QString& folder)> notOpened = {});

} // namespace tunelog::platform
