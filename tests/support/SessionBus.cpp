/*
 * Keeps one dbus-daemon per process in a function-local static, whose destructor ends it at exit,
 * and answers the ShowItems calls that arrive on the bus.
 */
#include "support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <signal.h>

namespace tunelog::test {

namespace {

struct PrivateBus {
    QString address;
    qint64 pid = 0;
    ~PrivateBus()
    {
        // A pid of 0 means no daemon was started; kill with 0 would signal the test's own process
        // group.
        if (pid > 0)
            ::kill(pid_t(pid), SIGTERM);
    }
};

PrivateBus& privateBus()
{
    static PrivateBus bus;
    return bus;
}

} // namespace

QString StartPrivateSessionBus(QString* error)
{
    PrivateBus& bus = privateBus();
    if (!bus.address.isEmpty())
        return bus.address;
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                  QStringLiteral("--print-pid=1"), QStringLiteral("--nopidfile")});
    // With --fork the launched process exits once the daemon runs in the background, so its end
    // means that the output is complete.
    if (!daemon.waitForFinished(10000)) {
        if (error)
            *error = QStringLiteral("dbus-daemon did not start");
        return {};
    }
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The address is on the first line and the pid on the second; fewer lines count as a failed
    // start, and a later call tries again.
    if (lines.size() < 2) {
        if (error)
            *error = QString::fromLocal8Bit(daemon.readAllStandardError());
        return {};
    }
    bus.address = lines[0].trimmed();
    bus.pid = lines[1].trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
    return bus.address;
}

bool FakeFileManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.interface() != QLatin1String("org.freedesktop.FileManager1")
        || message.member() != QLatin1String("ShowItems"))
        return false;
    shown << message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
}

} // namespace tunelog::test
