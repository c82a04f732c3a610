#pragma once
// Progress on the application's launcher/taskbar entry through the launcher-entry D-Bus
// signal (com.canonical.Unity.LauncherEntry.Update), which docks and panels of several
// desktops show. Without a session bus nothing is sent.
#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

namespace tunelog::platform {

class TaskbarProgress {
public:
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

    // appUri defaults to "application://<desktop file name>.desktop" of the application
    // ("tunelog.desktop" when the application names none).
    explicit TaskbarProgress(const QDBusConnection& bus = QDBusConnection::sessionBus(), const QString& appUri = {});

    bool available() const { return m_bus.isConnected(); }
    const QString& appUri() const { return m_appUri; }

    // Shows the bar filled to `fraction` (clamped to 0..1).
    void setProgress(double fraction);
    // Asks for attention (an error state) or withdraws the request.
    void setUrgent(bool urgent);
    // Removes the bar and any attention request.
    void clear();

private:
    void send(const QVariantMap& properties);

    QDBusConnection m_bus;
    QString m_appUri;
};

} // namespace tunelog::platform
