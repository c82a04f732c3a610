#pragma once
// A display server of the test's own (Xvfb on a free display number), for tests whose fault
// shows only on a real display platform (xcb) and not on the offscreen one. Not there (no
// Xvfb installed, or it would not start): isValid() is false and the test skips.
#include <QProcess>
#include <QString>

namespace tunelog::test {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    // ":<n>", for DISPLAY.
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace tunelog::test
