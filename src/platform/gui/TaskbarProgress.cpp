/*
 * Publishes progress and urgency for a launcher entry as D-Bus signals, which get no reply. The
 * constructor settles the entry's URI; each setter then passes send only the properties it
 * changes.
 */
#include "platform/gui/TaskbarProgress.h"

#include <QDBusMessage>
#include <QGuiApplication>

#include <algorithm>

namespace tunelog::platform {

TaskbarProgress::TaskbarProgress(const QDBusConnection& bus, const QString& appUri) : m_bus(bus), m_appUri(appUri)
{
    if (m_appUri.isEmpty()) {
        QString desktop = QGuiApplication::desktopFileName();
        if (desktop.isEmpty())
            desktop = QStringLiteral("tunelog");
        if (!desktop.endsWith(QLatin1String(".desktop")))
            desktop += QLatin1String(".desktop");
        m_appUri = QStringLiteral("application://") + desktop;
    }
}

void TaskbarProgress::setProgress(double fraction)
{
    // A fraction of 1.7 is sent as 1.0 and -0.2 as 0.0.
    send({{QStringLiteral("progress"), std::clamp(fraction, 0.0, 1.0)},
          {QStringLiteral("progress-visible"), true}});
}

void TaskbarProgress::setUrgent(bool urgent)
{
    send({{QStringLiteral("urgent"), urgent}});
}

void TaskbarProgress::clear()
{
    send({{QStringLiteral("progress-visible"), false}, {QStringLiteral("urgent"), false}});
}

void TaskbarProgress::send(const QVariantMap& properties)
{
    if (!m_bus.isConnected())
        return;
    // The hash turns the URI into digits, since an object path element may not contain characters
    // such as ":" or ".".
    const QString path = QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(m_appUri));
    QDBusMessage signal = QDBusMessage::createSignal(path, QLatin1String(kInterface), QStringLiteral("Update"));
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace tunelog::platform
