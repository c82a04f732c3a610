/*
 * Starts an Xvfb process in the constructor and ends it in the destructor. The constructor walks
 * through display numbers and stores the name only once the server's socket exists and its process
 * still runs, so an empty name stands for every failure.
 */
#include "support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace tunelog::test {

VirtualDisplay::VirtualDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // The process id spreads the first number over 90 to 489, so parallel test processes seldom
    // collide: id 1234 starts at 90 + 34 = 124.
    for (int n = 90 + int(QCoreApplication::applicationPid() % 400); n < 1000; ++n) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_server.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return;
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(socket) && m_server.state() == QProcess::Running && wait.elapsed() < 10000)
            QThread::msleep(20);
        if (QFileInfo::exists(socket) && m_server.state() == QProcess::Running) {
            m_display = QStringLiteral(":%1").arg(n);
            return;
        }
        // QProcess refuses a start while its process runs, so this one ends before the next
        // number.
        m_server.kill();
        m_server.waitForFinished();
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

} // namespace tunelog::test
