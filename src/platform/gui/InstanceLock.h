#pragma once
// Named single-instance lock of this platform: an exclusive flock on
// $XDG_RUNTIME_DIR/<name>.lock (the kernel drops it when the holder dies, however it dies),
// and a local socket $XDG_RUNTIME_DIR/<name> on which the holder listens, so that a later
// instance can ask it to come to the front by sending "activate".
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tunelog::platform {

class InstanceLock : public QObject {
    Q_OBJECT
public:
    ~InstanceLock() override;

    // Takes the lock without waiting. nullptr when another open lock (in this or another
    // process) holds it, or when the lock file cannot be opened. The holder starts listening
    // for activation requests at once.
    static std::unique_ptr<InstanceLock> tryAcquire(const QString& name);

    // True when some process holds the lock of that name right now.
    static bool isHeld(const QString& name);

    // Sends "activate" to the holder of the lock. Retries for up to timeoutMs while the holder
    // may still be setting up its listener; false when nobody took the message.
    static bool requestActivation(const QString& name, int timeoutMs = 3000);

    // Paths of the lock file and the activation socket for a name.
    static QString lockFilePath(const QString& name);
    static QString socketPath(const QString& name);

    const QString& name() const { return m_name; }
    bool isListening() const;

signals:
    // Another instance asked this one to come to the front.
    void activationRequested();

private:
    InstanceLock(const QString& name, int fd);
    void listen();
    void onNewConnection();

    QString m_name;
    int m_fd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace tunelog::platform
