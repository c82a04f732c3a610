#pragma once
// A session bus of the test process's own, and the desktop services tests watch on it.
#include <QDBusVirtualObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tunelog::test {

// Starts a private dbus-daemon once per process and points DBUS_SESSION_BUS_ADDRESS at it,
// before anything connects; the daemon ends with the process. Its address, or an empty
// string (with `error` set) when it could not be started.
QString StartPrivateSessionBus(QString* error = nullptr);

// org.freedesktop.FileManager1 that records each ShowItems call's list of items as sent.
class FakeFileManager : public QDBusVirtualObject {
public:
    QList<QStringList> shown;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
};

// Takes the addresses QDesktopServices is asked to open (register it with setUrlHandler).
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

} // namespace tunelog::test
