/*
 * Runs a fake xdg-open for tests by writing a small shell script into a temporary folder, pointing
 * PATH at that folder until the object ends, and reading back the log that the script appends to.
 */
#include "support/FakeOpener.h"

#include "support/TestSupport.h"

#include <QFile>

namespace tunelog::test {

FakeOpener::FakeOpener(Kind kind) : m_oldPath(qgetenv("PATH"))
{
    // Each early return here leaves PATH as it was and isValid() false.
    if (!m_dir.isValid())
        return;
    const QByteArray bin = QFile::encodeName(m_dir.path());
    if (kind == Kind::Missing) {
        qputenv("PATH", bin);
        m_valid = true;
        return;
    }
    const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
    const QByteArray log = QFile::encodeName(m_dir.filePath(QStringLiteral("opened.log")));
    const QByteArray body = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\nexit "
                            + (kind == Kind::Opens ? "0" : "3") + "\n";
    if (!writeFile(script, body))
        return;
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", bin + ':' + m_oldPath);
    m_valid = true;
}

FakeOpener::~FakeOpener()
{
    qputenv("PATH", m_oldPath);
}

QStringList FakeOpener::opened() const
{
    const QByteArray log = readFile(m_dir.filePath(QStringLiteral("opened.log")));
    QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'));
    // Each logged line ends in a newline, so "a\nb\n" splits into a, b and an empty piece, dropped
    // here.
    lines.removeAll(QString());
    return lines;
}

} // namespace tunelog::test
