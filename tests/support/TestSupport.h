#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QCollator>
#include <QLoggingCategory>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace tunelog::test {

// Points HOME and the XDG folders into `root` (created as needed).
void isolateHome(const QString& root);

// The debug channel ("tunelog.debug") writes its debug lines in this process whatever
// logging rules a test sets (tests read them; the program has them off unless the user
// turns them on). Qt's own filter still decides every other category.
void keepDebugChannelOn();
// Qt's filter alone again, as the program has it (returns the filter that was in place,
// for installing it back with QLoggingCategory::installFilter).
QLoggingCategory::CategoryFilter useQtLoggingFilter();

// Absolute path of a file below tests/fixtures.
QString fixturePath(const QString& relative);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// Creates (or truncates) the file whose name on disk is the bytes `nativePath`, as they
// stand: reaches names that are not UTF-8, which a QString path cannot name.
bool writeFileAtNativePath(const QByteArray& nativePath, const QByteArray& bytes);

// Copies the bundled demo data (examples/demo-data) into the folder `into` (created as
// needed) and points the copy's Lyrivox.ini at the copy's own song folder, so that a program
// started on it never reaches the tracked files. Gives the copy's path, or an empty text
// when there is no source tree or the copy failed.
QString copyDemoData(const QString& into);

// While it lives, the embedded browser's module counts as missing, as in an installation
// without it: the login dialogs take their fallbacks even in a build that has the engine.
class WebBrowserModuleHidden {
public:
    WebBrowserModuleHidden();
    ~WebBrowserModuleHidden();
    WebBrowserModuleHidden(const WebBrowserModuleHidden&) = delete;
    WebBrowserModuleHidden& operator=(const WebBrowserModuleHidden&) = delete;
};

// Song-like things that are no song files, put under a song's name: a named pipe, a link to
// /dev/zero. `kind` is "fifo" or "zero"; any file of that name is removed first.
bool makeNotASongFile(const QString& path, const char* kind);
// Whether `path` is still what makeNotASongFile made.
bool isNotASongFile(const QString& path, const char* kind);

// What may stand under a song's name and is no song to read: what makeNotASongFile makes,
// and "huge" (a file larger than any song file), each with what its refusal says in English.
struct NotASongCase {
    const char* kind;
    const char* says;
};
inline constexpr NotASongCase kNotASongCases[] = {
    {"fifo", "is not a song file"},
    {"zero", "is not a song file"},
    {"huge", "is larger than any song file"},
};

// A file of `size` bytes that starts with `head`, the rest a hole (no disk space taken).
bool writeSparseFile(const QString& path, const QByteArray& head, qint64 size);

// The bytes this process has read through read() and its kin so far (/proc/self/io "rchar").
qint64 bytesReadByThisProcess();

// The shortest of `tries` runs of `work`, in nanoseconds: for a cost check against a plain
// pass measured the same way, so that a busy machine does not decide it.
qint64 fastestNs(const std::function<void()>& work, int tries = 5);

// German collation without regard to case, as the grid orders texts.
QCollator germanWithoutCase();

// How soon a call that meets a named pipe under a file's name returns: it never waits for a
// writer of the pipe.
inline constexpr int kReturnsAtOnceMs = 1000;

// While it lives, and once kReturnsAtOnceMs have passed, opens the named pipe `path` for
// writing and closes it again, every 50 ms: a reader stuck in a blocking open of it (the fault
// a test looks for) gets the end of the file instead of hanging the test for good, and
// freedAReader() tells that one was stuck. A test that uses it bounds its call by
// kReturnsAtOnceMs, so a blocking open fails it within the bound.
class FifoRescue {
public:
    explicit FifoRescue(const QString& path);
    ~FifoRescue();
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;
    // Whether a reader had the pipe open once the bound had passed (an open that waited).
    bool freedAReader() const { return m_freed.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_freed{false};
    std::thread m_thread;
};

} // namespace tunelog::test
