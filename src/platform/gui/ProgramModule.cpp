/*
 * Finds a loadable module in folders derived from the executable's location and resolves C symbols
 * in it on demand. ResolveProgramModule gets the path from FindProgramModule, which walks
 * ProgramModuleFolders in order, and it keeps each outcome for the life of the process. Hidden
 * names are checked before the cache and the search, so hiding also covers answers already stored.
 */
#include "platform/gui/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

namespace tunelog::platform {

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists, the same answer as Qt gives later on this platform.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QStringList& hiddenForTests()
{
    static QStringList names;
    return names;
}

struct Resolved {
    QFunctionPointer function = nullptr;
    QString error;
};

} // namespace

QStringList ProgramModuleFolders()
{
    const QString folder = executableFolder();
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    // For an executable in /opt/app/bin this gives /opt/app/bin, /opt/app and
    // /opt/app/lib/tunelog, and the first match wins.
    QStringList folders{dir.absolutePath(), QDir::cleanPath(dir.absoluteFilePath(QStringLiteral(".."))),
                        QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../lib/tunelog")))};
    folders.removeDuplicates();
    return folders;
}

QString FindProgramModule(const QString& fileName)
{
    if (hiddenForTests().contains(fileName))
        return {};
    for (const QString& folder : ProgramModuleFolders()) {
        const QFileInfo candidate(QDir(folder).filePath(fileName));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

QFunctionPointer ResolveProgramModule(const QString& fileName, const char* symbol, QString* error)
{
    if (hiddenForTests().contains(fileName)) {
        if (error)
            *error = QStringLiteral("%1 is hidden").arg(fileName);
        return nullptr;
    }
    static QHash<QString, Resolved> cache;
    // The newline keeps pairs apart that would otherwise join to the same text, as "ab" with "c"
    // and "a" with "bc" do.
    const QString key = fileName + QLatin1Char('\n') + QLatin1String(symbol);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Resolved result;
        const QString path = FindProgramModule(fileName);
        if (path.isEmpty()) {
            // Failures are cached as well: a module installed after the first failed attempt is
            // not picked up until the program restarts.
            result.error = QStringLiteral("%1 was not found in %2")
                               .arg(fileName, ProgramModuleFolders().join(QStringLiteral(", ")));
        } else {
            // Never unloaded: what the module made may live as long as the process.
            QLibrary library(path);
            if (!library.load())
                result.error = library.errorString();
            else if (!(result.function = library.resolve(symbol)))
                result.error = library.errorString();
        }
        it = cache.insert(key, result);
    }
    // After a success this writes an empty string, clearing any text the caller's variable held
    // before.
    if (error)
        *error = it->error;
    return it->function;
}

void SetProgramModuleHiddenForTests(const QString& fileName, bool hidden)
{
    // Removing first keeps a name in the list at most once, however often it is hidden.
    hiddenForTests().removeAll(fileName);
    if (hidden)
        hiddenForTests().append(fileName);
}

} // namespace tunelog::platform
