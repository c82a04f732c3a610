/*
 * Checks the lock that allows one instance per name, the request that asks the holder to come to
 * the front, and the search for its window. Tests across processes start this same executable
 * again, filtered down to InstanceChild.DISABLED_Run: role, lock name and runtime folder travel in
 * environment variables, and the holder reports back by printing lines that the parent waits for.
 * The parent must see "locked" before it starts a competitor. Where the parent holds the lock
 * itself, it has to run its event loop to receive the activation signal. The window tests need no
 * second process.
 */
#include "foundation/gui/QKFindInstance.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <cstdio>

using namespace tunelog;

namespace {

// Two roles of this executable when it is started again as another instance; the role and
// the shared runtime folder arrive in the environment (every test process gets its own
// XDG folders otherwise).
const char* const kRoleVar = "TUNELOG_INSTANCE_ROLE";
const char* const kNameVar = "TUNELOG_INSTANCE_NAME";
const char* const kRuntimeVar = "TUNELOG_INSTANCE_RUNTIME";

// A new UUID per call keeps parallel runs, and locks left by an earlier one, from meeting under
// the same name.
QString uniqueName()
{
    return QStringLiteral("TunelogTest{%1}").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Returns once the child has started, which is before it holds any lock; a caller that depends on
// the lock waits for the child's "locked" line. The assertion leaves just this helper, so a failed
// start also shows up at the caller's next wait.
void startInstance(QProcess& p, const QString& role, const QString& name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRoleVar), role);
    env.insert(QString::fromLatin1(kNameVar), name);
    // Hands over the parent's runtime folder under another name, because the child's own
    // XDG_RUNTIME_DIR is replaced when it starts.
    env.insert(QString::fromLatin1(kRuntimeVar), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    // Passes standard error through to the test log, while standard output stays captured for
    // waitForLine() to read.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both flags are needed: a DISABLED_ test is skipped even when the filter names it.
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=InstanceChild.DISABLED_Run")});
    ASSERT_TRUE(p.waitForStarted());
}

// Reads the process's output until it holds `line` (bounded so a broken child cannot hang the test).
bool waitForLine(QProcess& p, QByteArray& seen, const QByteArray& line)
{
    QDeadlineTimer deadline(60000);
    // `seen` belongs to the caller and keeps growing, so text read ahead is not lost: if "locked"
    // and "activated" arrive in one block, the call for the second line returns true without
    // reading again.
    while (!seen.contains(line)) {
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
            return false;
        // Waits in slices of 100 ms, so that the deadline and the end of the process are checked
        // again between reads.
        p.waitForReadyRead(100);
        seen += p.readAllStandardOutput();
    }
    return true;
}

// Runs the event loop until `done` holds or the bound runs out.
template <typename Pred>
bool spinUntil(Pred done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Signals and process state changes reach this thread through its event loop. The call
        // returns early when nothing is pending, so the loop polls `done` rather than sleeping.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

// The second and further instances. Not run on its own; the tests below start it.
TEST(InstanceChild, DISABLED_Run)
{
    const QString role = qEnvironmentVariable(kRoleVar);
    const QString name = qEnvironmentVariable(kNameVar);
    // Fails at once when the test was started by hand, without a parent that chose a name.
    ASSERT_FALSE(name.isEmpty());
    // Has to come before the first use of the lock: parent and child meet only if both look in the
    // same runtime folder.
    qputenv("XDG_RUNTIME_DIR", qgetenv(kRuntimeVar));

    if (role == QLatin1String("hold")) {
        auto lock = CreateInstanceMutex(name);
        ASSERT_TRUE(lock);
        // Connected before "locked" is printed, so the parent cannot trigger an activation that
        // nobody prints.
        QObject::connect(lock.get(), &TInstanceMutex::activationRequested, [] {
            std::fputs("activated\n", stdout);
            // Standard output is a pipe here and therefore fully buffered; without the flush the
            // parent would wait for a line that is still in this process.
            std::fflush(stdout);
        });
        std::fputs("locked\n", stdout);
        std::fflush(stdout);
        QEventLoop loop;
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // the parent kills us long before
        // Keeps the process and its `lock` alive, and delivers activation requests meanwhile.
        loop.exec();
    } else if (role == QLatin1String("second")) {
        // What the start-up does: no lock -> ask the holder to come to the front, then end.
        auto lock = CreateInstanceMutex(name);
        // A failed assertion ends the child with a non-zero exit code, which is how the parent
        // learns of it.
        ASSERT_FALSE(lock) << "second instance got the lock";
        ASSERT_TRUE(ActivateInstance(name));
    } else {
        FAIL() << "unknown role " << role.toStdString();
    }
}

// Runs through the life of a name: held by a child, refused to two competitors, freed by a kill,
// taken over by this process and finally released in the normal way.
TEST(InstanceMutex, SecondProcessActivatesFirstAndKilledHolderReleasesTheLock)
{
    const QString name = uniqueName();

    QProcess first;
    startInstance(first, QStringLiteral("hold"), name);
    QByteArray firstOut;
    ASSERT_TRUE(waitForLine(first, firstOut, "locked\n"));

    EXPECT_TRUE(InstanceMutexExists(name));
    EXPECT_FALSE(CreateInstanceMutex(name));

    QProcess second;
    startInstance(second, QStringLiteral("second"), name);
    // Blocking without an event loop is fine here, since the holder that has to answer is a
    // separate process.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForLine(first, firstOut, "activated\n"));

    first.kill(); // SIGKILL: no chance to unlock or clean up
    // The lock goes away with the process, so its end must be certain before the next check.
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_FALSE(InstanceMutexExists(name));

    // A third instance gets the lock and takes over the activation socket left behind.
    auto third = CreateInstanceMutex(name);
    ASSERT_TRUE(third);
    // The killed holder could not remove its socket file; listening shows that the leftover did
    // not stop the new holder.
    ASSERT_TRUE(third->isListening());
    bool activated = false;
    QObject::connect(third.get(), &TInstanceMutex::activationRequested, [&] { activated = true; });
    QProcess fourth;
    startInstance(fourth, QStringLiteral("second"), name);
    // This process is the holder now, so waitForFinished() would block the very event loop that
    // must answer the fourth instance.
    EXPECT_TRUE(spinUntil([&] { return activated && fourth.state() == QProcess::NotRunning; }));
    EXPECT_EQ(fourth.exitCode(), 0);

    third.reset();
    EXPECT_FALSE(InstanceMutexExists(name));
    // Unlike the kill, a normal release also removes the socket file.
    EXPECT_FALSE(QFile::exists(platform::InstanceLock::socketPath(name)));
}

// The lock has to refuse its own process as well. A POSIX record lock taken with fcntl() would not
// do that, since it conflicts only between processes.
TEST(InstanceMutex, OneHolderPerNameWithinAProcessToo)
{
    const QString name = uniqueName();
    EXPECT_FALSE(InstanceMutexExists(name));
    auto lock = CreateInstanceMutex(name);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(CreateInstanceMutex(name));
    EXPECT_TRUE(InstanceMutexExists(name));
    // The returned object is a temporary and gives its lock up at the end of this statement.
    EXPECT_TRUE(CreateInstanceMutex(uniqueName())) << "other names are independent";
    lock.reset();
    EXPECT_FALSE(InstanceMutexExists(name));
    EXPECT_TRUE(CreateInstanceMutex(name));
}

TEST(InstanceMutex, NoHolderMeansNoActivation)
{
    EXPECT_FALSE(platform::InstanceLock::requestActivation(uniqueName(), 200));
}

TEST(InstanceMutex, NamesThatWouldLeaveTheRuntimeFolderAreRejected)
{
    // A slash, a backslash or an empty text cannot serve as a plain file name. Asking and creating
    // both refuse it with an exception, not with a "not held" answer.
    for (const char* bad : {"Global\\Tunelog", "../Tunelog", "a/b", ""}) {
        EXPECT_THROW(InstanceMutexExists(QString::fromLatin1(bad)), EAssertionFailed) << bad;
        EXPECT_THROW(CreateInstanceMutex(QString::fromLatin1(bad)), EAssertionFailed) << bad;
    }
}

// The wanted caption may stand anywhere in the title, as in "My Song list", while the class must
// match as a whole: "TTunelogForm2" fails although it begins with the wanted name.
TEST(FindInstanceWindow, CaptionIsCaseSensitiveClassIsNot)
{
    const struct {
        const char* caption;
        const char* windowClass;
        bool match;
    } cases[] = {
        {"Songübersicht V6.00", "TTunelogForm", true},
        {"My Song list", "ttunelogform", true},
        {"Song", "TTUNELOGFORM", true},
        {"songübersicht", "TTunelogForm", false}, // caption case matters
        {"Tunelog V6.00", "TTunelogForm", false},  // the English caption has no "Song"
        {"Songübersicht", "TTunelogForm2", false},
        {"Songübersicht", "TOtherForm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceWindowMatches(QString::fromUtf8(c.caption), QString::fromLatin1(c.windowClass),
                                        QStringLiteral("Song"), QStringLiteral("TTunelogForm")),
                  c.match)
            << c.caption << " / " << c.windowClass;
}

TEST(FindInstanceWindow, SearchesTheTopLevelWindowsOfThisProcess)
{
    QMainWindow other;
    // Has the same class as `main` but no "Song" in its title, so the class alone cannot decide
    // the search.
    other.setWindowTitle(QStringLiteral("Tunelog V6.00"));
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Songübersicht"));
    EXPECT_EQ(WindowClassName(&main), QStringLiteral("QMainWindow"));
    EXPECT_EQ(FindInstanceWindow(QStringLiteral("Song"), QStringLiteral("qmainwindow")), &main);
    // QMainWindow derives from QWidget, yet a base class name does not match.
    EXPECT_EQ(FindInstanceWindow(QStringLiteral("Song"), QStringLiteral("QWidget")), nullptr);
    EXPECT_EQ(FindInstanceWindow(QStringLiteral("song"), QStringLiteral("QMainWindow")), nullptr);
}

TEST(FindInstanceWindow, ActivationBringsTheOwnMainWindowBack)
{
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Tunelog V6.00"));
    main.show();
    main.setWindowState(Qt::WindowMinimized);
    ActivateOwnWindow(QStringLiteral("TTunelogForm")); // no window of that class: the main window
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(main.isVisible());
}

namespace {
// Includes hidden and system entries because sockets count as the latter. Sorting makes two
// listings comparable whatever order the folders are read in.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}
} // namespace

// The program itself as the second instance: it asks the first to come forward, ends with
// exit code 0 and leaves no file behind.
TEST(InstanceMutex, SecondProgramInstanceEndsQuietly)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    if (!QFile::exists(program))
        GTEST_SKIP() << "program not built: " << program.toStdString();

    // Must be the name the program itself locks; with uniqueName() it would start up as a first
    // instance and not end.
    const QString name = QStringLiteral("Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}");
    auto first = CreateInstanceMutex(name);
    ASSERT_TRUE(first);
    bool activated = false;
    QObject::connect(first.get(), &TInstanceMutex::activationRequested, [&] { activated = true; });

    const QString home = qEnvironmentVariable("HOME");
    const QString root = QDir(home).absoluteFilePath(QStringLiteral(".."));
    // Taken after the lock is held, so files of this holder appear in both listings and only what
    // the program leaves behind can differ.
    const QStringList before = filesBelow(root);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(program, {});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(spinUntil([&] { return activated && second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    QStringList after = filesBelow(root);
    after.removeAll(platform::InstanceLock::socketPath(name)); // our own listener
    QStringList expected = before;
    // Removed on both sides, so the comparison does not depend on when the listener created its
    // socket.
    expected.removeAll(platform::InstanceLock::socketPath(name));
    EXPECT_EQ(after, expected);
}
