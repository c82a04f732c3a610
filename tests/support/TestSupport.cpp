/*
 * Helpers that give a test its own surroundings and measure what the code under test does. One
 * group redirects logging, the home folders and the demo data, so that a test works on copies
 * under a folder it chose. Another makes unusual files, such as pipes, device links and sparse
 * files, and checks that they are still what they were. The rest reads the process's I/O counter,
 * times work and frees readers stuck on a named pipe. Most file helpers report failure through
 * their return value and leave it to the test to act on it.
 */
#include "support/TestSupport.h"

#include "platform/gui/ProgramModule.h"
#include "songselect/gui/WebBrowserEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelog::test {

namespace {

QLoggingCategory::CategoryFilter g_qtLoggingFilter = nullptr;

// Qt's own filter runs first and ours afterwards, so logging rules that switch this category off
// are overruled.
void debugChannelOn(QLoggingCategory* category)
{
    if (g_qtLoggingFilter)
        g_qtLoggingFilter(category);
    if (qstrcmp(category->categoryName(), "tunelog.debug") == 0) {
        category->setEnabled(QtDebugMsg, true);
        category->setEnabled(QtInfoMsg, true);
    }
}

} // namespace

void keepDebugChannelOn()
{
    // Qt's filter (installing none gives it back), then ours in front of it.
    QLoggingCategory::installFilter(nullptr);
    // installFilter returns the filter it replaces. The call above may return debugChannelOn
    // itself when this runs a second time; storing that would make the filter call itself without
    // end. This second call returns Qt's.
    g_qtLoggingFilter = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter(debugChannelOn);
}

QLoggingCategory::CategoryFilter useQtLoggingFilter()
{
    // Returns the filter that was active, so the caller can install it again.
    return QLoggingCategory::installFilter(nullptr);
}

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
    // The runtime folder must be open to its owner alone, as the XDG rules demand.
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
    // The path goes to the system as raw bytes, so names that QString can't represent, such as
    // invalid UTF-8, can be created too.
    const int fd = ::open(nativePath.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    QFile f;
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The flush is part of the result because write may only have filled the buffer.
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
        // QFile::copy doesn't overwrite, so copying into a folder that already holds these files
        // fails.
        if (entry.isDir() ? !QDir().mkpath(target) : !QFile::copy(entry.filePath(), target))
            return {};
        // A copy takes over the source's permissions; from a read-only tree the ini file could not
        // be rewritten below.
        if (!entry.isDir())
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    }
    const QString ini = to.filePath(QStringLiteral("Lyrivox.ini"));
    QByteArray text = readFile(ini);
    const qsizetype key = text.indexOf("FolienBaseDir=");
    if (key < 0)
        return {};
    // sizeof counts the closing zero byte, hence the minus one: the value starts 14 bytes after
    // the key.
    const qsizetype value = key + qsizetype(sizeof("FolienBaseDir=") - 1);
    qsizetype end = text.indexOf('\n', value);
    if (end < 0)
        end = text.size();
    // Leaves a carriage return in place, so a line ending in CR LF keeps that ending.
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

bool makeNotASongFile(const QString& path, const char* kind)
{
    // Whatever is at the path goes first, since mkfifo and symlink fail on an existing name.
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    if (qstrcmp(kind, "fifo") == 0)
        return ::mkfifo(native.constData(), 0644) == 0;
    if (qstrcmp(kind, "zero") == 0)
        return ::symlink("/dev/zero", native.constData()) == 0;
    return false;
}

bool isNotASongFile(const QString& path, const char* kind)
{
    struct stat st {};
    // lstat looks at the link itself; stat would follow it to the device.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (qstrcmp(kind, "fifo") == 0)
        return S_ISFIFO(st.st_mode);
    return S_ISLNK(st.st_mode) && QFile::symLinkTarget(path) == QStringLiteral("/dev/zero");
}

bool writeSparseFile(const QString& path, const QByteArray& head, qint64 size)
{
    QFile file(path);
    // Growing the file past head leaves a hole that reads as zeros and takes hardly any disk
    // space; a size below head's length cuts head off.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() && file.resize(size);
}

qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // rchar counts the bytes asked for through read calls, cached or not, so the difference of two
    // results shows what was read between them, including this file's own text.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

qint64 fastestNs(const std::function<void()>& work, int tries)
{
    // The minimum is least disturbed by other load; with no tries the largest qint64 comes back.
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < tries; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed());
    }
    return best;
}

QCollator germanWithoutCase()
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

FifoRescue::FifoRescue(const QString& path)
{
    m_thread = std::thread([this, native = QFile::encodeName(path)] {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        while (!m_stop.load()) {
            std::this_thread::sleep_for(milliseconds(50));
            // Until this time has passed the pipe is left alone, so code that returns promptly is
            // never helped.
            if (steady_clock::now() - start < milliseconds(kReturnsAtOnceMs))
                continue;
            struct stat st {};
            if (::lstat(native.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
                continue; // only a named pipe is ever opened
            // Opens only while a reader has the pipe open (ENXIO otherwise), never blocking.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                // Opening and closing the writing end lets a blocked reader go on to end of file.
                // The loop then continues, for later readers.
                m_freed.store(true);
                ::close(fd);
            }
        }
    });
}

FifoRescue::~FifoRescue()
{
    m_stop.store(true);
    // The thread uses this object's members, so it must end first; that takes about one 50 ms
    // sleep.
    m_thread.join();
}

} // namespace tunelog::test
