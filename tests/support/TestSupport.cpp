#include "support/TestSupport.h"

#include "platform/gui/ProgramModule.h"
#include "songselect/gui/WebBrowserEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace tunelog::test {

void isolateHome(const QString& root)
{
    QDir dir(root);
    const struct { const char* var; const char* sub; } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& f : folders) {
        dir.mkpath(QString::fromLatin1(f.sub));
        qputenv(f.var, QFile::encodeName(dir.absoluteFilePath(QString::fromLatin1(f.sub))));
    }
    QFile::setPermissions(dir.absoluteFilePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString fixturePath(const QString& relative)
{
    QString base = qEnvironmentVariable("TUNELOG_FIXTURES");
    if (base.isEmpty())
        base = QStringLiteral(TUNELOG_FIXTURES_DIR);
    return QDir(base).absoluteFilePath(relative);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool writeFileAtNativePath(const QByteArray& nativePath, const QByteArray& bytes)
{
    const int fd = ::open(nativePath.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QFile f;
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return f.write(bytes) == bytes.size() && f.flush();
}

QString copyDemoData(const QString& into)
{
    const QString source = qEnvironmentVariable("TUNELOG_SOURCE_DIR") + QStringLiteral("/examples/demo-data");
    if (!QFileInfo::exists(source + QStringLiteral("/Lyrivox.ini")) || !QDir().mkpath(into))
        return {};
    const QDir from(source);
    const QDir to(QFileInfo(into).absoluteFilePath());
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString target = to.filePath(from.relativeFilePath(entry.filePath()));
        if (entry.isDir() ? !QDir().mkpath(target) : !QFile::copy(entry.filePath(), target))
            return {};
        if (!entry.isDir())
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    }
    const QString ini = to.filePath(QStringLiteral("Lyrivox.ini"));
    QByteArray text = readFile(ini);
    const qsizetype key = text.indexOf("FolienBaseDir=");
    if (key < 0)
        return {};
    const qsizetype value = key + qsizetype(sizeof("FolienBaseDir=") - 1);
    qsizetype end = text.indexOf('\n', value);
    if (end < 0)
        end = text.size();
    if (end > value && text.at(end - 1) == '\r')
        --end;
    text.replace(value, end - value, QFile::encodeName(to.filePath(QStringLiteral("Songs"))) + '/');
    return writeFile(ini, text) ? to.path() : QString();
}

WebBrowserModuleHidden::WebBrowserModuleHidden()
{
    platform::SetProgramModuleHiddenForTests(QString::fromLatin1(kWebBrowserModuleFile), true);
}

WebBrowserModuleHidden::~WebBrowserModuleHidden()
{
    platform::SetProgramModuleHiddenForTests(QString::fromLatin1(kWebBrowserModuleFile), false);
}

} // namespace tunelog::test
