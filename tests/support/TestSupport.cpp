#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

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

} // namespace tunelog::test
