#include "app/Tunelog.h"
#include "app/commands/SongCommands.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/IniFileReader.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "foundation/gui/ErrorDialog.h"
#include "foundation/gui/QKControls.h"
#include "platform/gui/TerminationSignals.h"
#include "support/ChildTest.h"
#include "support/PacedMailslotReader.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tunelog;

namespace {

TEST(TunelogCommandLine, CapturesEveryArgumentInOrder)
{
    char a0[] = "tunelog";
    char a1[] = "-LVAppData";
    char a2[] = "/home/me/Lieder \xC3\xA4";
    char* args[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(CaptureCommandLine(3, args),
              (QStringList{QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), QStringLiteral("/home/me/Lieder \u00E4")}));
}

// Start-up with the demo data, the main window through one turn of the message loop, and
// the shut-down; then a second start-up in the same process works as well.
TEST(TunelogStages, StartRunAndShutDownOnTheDemoData)
{
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    if (demo.isEmpty())
        GTEST_SKIP() << "no source tree";
    QStringList errors;
    const ErrorPresenter old = SetErrorPresenter([&](const QString&, const QString& m) { errors.append(m); });

    for (int run = 0; run < 2; ++run) {
        SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), demo});
        ASSERT_TRUE(StartUp());
        EXPECT_EQ(GetProductDataFolder(), demo + QLatin1Char('/'));
        EXPECT_EQ(IniData().Language, QStringLiteral("English"));

        const QString caption = QStringLiteral("Tunelog V6.00");
        bool shown = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                shown = shown || (w->isVisible() && w->windowTitle() == caption);
            QApplication::quit();
        });
        EXPECT_EQ(RunMainWindow(), 0);
        EXPECT_TRUE(shown) << "a main window with the caption was shown";
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_NE(w->windowTitle(), caption) << "the window is gone after the loop";
        ShutDown();
        ShutDown(); // a second shut-down finds nothing to do
    }
    SetCommandLine({});
    SetErrorPresenter(old);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A program ended by SIGTERM (logout, shutdown) or SIGINT closes as if the user closed its
// window: it exits normally and writes its settings file.
TEST(TunelogSignals, TerminationClosesTheWindowAndKeepsTheSettings)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    if (!QFileInfo::exists(program) || demo.isEmpty())
        GTEST_SKIP() << "program or demo data missing";

    for (int sig : {SIGTERM, SIGINT}) {
        const QString settings = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Lyrivox/Tunelog.cfg"));
        QFile::remove(settings);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The instance lock is taken after the signal handlers are installed, so its file
        // shows that start-up is under way. The file outlives its holder: the one the previous
        // round left must go first, or the signal could come before the handlers exist.
        const QString lock = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                 .filePath(QStringLiteral("Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}.lock"));
        QFile::remove(lock);
        ASSERT_FALSE(QFileInfo::exists(lock));
        child.start(program, {QStringLiteral("-LVAppData"), demo});
        ASSERT_TRUE(child.waitForStarted());
        // Then give the window time to appear.
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(lock) && wait.elapsed() < 20000)
            QThread::msleep(20);
        QThread::msleep(1500);
        ::kill(pid_t(child.processId()), sig);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "signal " << sig;
        EXPECT_EQ(child.exitCode(), 0) << "signal " << sig;
        EXPECT_TRUE(QFileInfo::exists(settings)) << "signal " << sig;
    }
}

// Waits up to `ms` for a file to appear.
bool waitForFile(const QString& path, int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(path) && wait.elapsed() < ms)
        QThread::msleep(20);
    return QFileInfo::exists(path);
}

// A termination signal that comes while a start-up error is shown (here: the settings file
// is damaged) ends the program once the dialog is gone, through the usual shut-down: the
// settings are written, the damaged file having been kept first.
TEST(TunelogSignals, TerminationDuringAStartUpErrorEndsTheProgramAfterTheDialog)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    if (!QFileInfo::exists(program) || demo.isEmpty())
        GTEST_SKIP() << "program or demo data missing";
    const QString settings = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Lyrivox/Tunelog.cfg"));
    const QString kept = settings + QStringLiteral(".bad");
    QDir().mkpath(QFileInfo(settings).absolutePath());
    const QByteArray damaged = "object IniPXT: TIniPXT\r\n  PrintVisibleColumns = \r\n";
    ASSERT_TRUE(test::writeFile(settings, damaged));
    QFile::remove(kept);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(program, {QStringLiteral("-LVAppData"), demo});
    ASSERT_TRUE(child.waitForStarted());
    // The copy is made just before the error is shown; the dialog then waits for the user.
    ASSERT_TRUE(waitForFile(kept, 60000));
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(30000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the termination request was lost";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(test::readFile(kept), damaged);
    EXPECT_TRUE(test::readFile(settings).endsWith("end\r\n")) << "the settings were written at shut-down";
}

// Every message box shown while it watches the application, with its text.
class MessageBoxesShown : public QObject {
public:
    QStringList shown;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                shown << box->text();
        return false;
    }
};

// Runs the disabled child test `name` of this program (of the suite
// DISABLED_TunelogSignalsChild unless `suite` names another) in a process of its own (the
// child installs its own signal handlers and may be ended by them, or a dialog of its own
// for the whole process); fails when the child hangs for `ms` or its test fails.
void runChildTest(const QString& name, int ms, const QString& suite = QStringLiteral("DISABLED_TunelogSignalsChild"))
{
    test::runChildTest(suite + QLatin1Char('.') + name, ms);
}

// The body of the child process below: the whole program on the demo data, a termination
// signal raised as the first scan's progress dialog appears.
TEST(DISABLED_TunelogSignalsChild, SignalDuringTheFirstScan)
{
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    ASSERT_FALSE(demo.isEmpty());
    platform::InstallTerminationSignalHandlers();
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), demo});
    ASSERT_TRUE(StartUp());

    class RaiseOnProgress : public QObject {
    public:
        bool raised = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (!raised && event->type() == QEvent::Show && qobject_cast<TLVProgressDialog*>(watched)) {
                raised = true;
                ::raise(SIGTERM);
            }
            return false;
        }
    } raiser;
    qApp->installEventFilter(&raiser);
    // A lost request leaves the program running: the child ends itself then, failing.
    bool lost = false;
    QTimer::singleShot(20000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = RunMainWindow();
    qApp->removeEventFilter(&raiser);
    ShutDown();
    EXPECT_TRUE(raiser.raised);
    EXPECT_FALSE(lost) << "the termination request was lost";
    EXPECT_EQ(result, 0);
}

// A termination signal during the first scan (its progress dialog refuses to close) stops
// the scan and then closes the window; it is not lost.
TEST(TunelogSignals, TerminationDuringTheFirstScanIsNotLost)
{
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    if (demo.isEmpty())
        GTEST_SKIP() << "no source tree";
    runChildTest(QStringLiteral("SignalDuringTheFirstScan"), 120000);
}

// The body of the child processes below: the program on a library of one song whose file is
// read-only, with an edit of that song pending when the termination signal comes. With
// `asking`, the user closed the window first and its question (drop the edit and close, or
// keep the window open) is still open, unanswered, when the signal comes.
void runWithARefusedEditUntilTerminated(bool asking)
{
    QTemporaryDir data;
    const QString song = data.filePath(QStringLiteral("Songs/a.sng"));
    const QByteArray songDir = QFile::encodeName(QFileInfo(song).absolutePath()).replace('/', '\\');
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("Lyrivox.ini")),
                                "[Directories]\r\nFolienBaseDir=" + songDir + "\\\r\n[General]\r\nLanguage=English\r\n"));
    QDir().mkpath(QFileInfo(song).absolutePath());
    const QByteArray bytes = "#Title=Alpha\r\n---\r\nline\r\n";
    ASSERT_TRUE(test::writeFile(song, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0444), 0);

    InstallErrorDialog();
    platform::InstallTerminationSignalHandlers();
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), data.path()});
    ASSERT_TRUE(StartUp());

    // Every message box shown, with its text.
    MessageBoxesShown messages;
    qApp->installEventFilter(&messages);
    bool edited = false;
    bool raised = false;
    QElapsedTimer sinceSignal;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (raised)
            return;
        if (!edited) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TTunelogForm*>(w); form && form->StatusText() == QLatin1String("1 Songs")) {
                    // The user changed the title; the song file cannot take it.
                    SongTable& table = form->SongsDataModule().SongsMemTable();
                    table.edit(0);
                    table.setValue(SongField::Title, QStringLiteral("Changed"));
                    edited = true;
                    if (asking)
                        QTimer::singleShot(0, form, [form] { form->close(); }); // the question opens
                }
            if (!edited || asking)
                return;
        } else if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            return;
        }
        raised = true;
        sinceSignal.start();
        ::raise(SIGTERM);
    });
    poll.start(20);
    bool lost = false;
    QTimer::singleShot(20000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = RunMainWindow();
    const qint64 endedAfter = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    qApp->removeEventFilter(&messages);
    ShutDown();
    EXPECT_TRUE(raised);
    EXPECT_FALSE(lost) << "the program did not end";
    EXPECT_EQ(result, 0);
    EXPECT_LT(endedAfter, 2000) << "the window took too long to close";
    ASSERT_EQ(messages.shown.size(), asking ? 2 : 1) << messages.shown.join(QLatin1String(" | ")).toStdString();
    if (asking) {
        EXPECT_TRUE(messages.shown[0].contains(QStringLiteral("This change cannot be saved."))) << messages.shown[0].toStdString();
    }
    EXPECT_TRUE(messages.shown.last().contains(QStringLiteral("stays unsaved"))) << messages.shown.last().toStdString();
    EXPECT_EQ(test::readFile(song), bytes);
    ::chmod(QFile::encodeName(song).constData(), 0644);
}

TEST(DISABLED_TunelogSignalsChild, SignalWithARefusedEditPending)
{
    runWithARefusedEditUntilTerminated(false);
}

TEST(DISABLED_TunelogSignalsChild, SignalWhileTheWindowAsksAboutARefusedEdit)
{
    runWithARefusedEditUntilTerminated(true);
}

// A termination signal while an edit is pending that the song file refuses: the program
// ends after one message saying that the edit stays unsaved, without waiting for anyone.
// The same when the window's question about that edit is open: the question is cancelled,
// and the program still ends within two seconds.
TEST(TunelogSignals, TerminationWithARefusedEditEndsAfterOneMessage)
{
    runChildTest(QStringLiteral("SignalWithARefusedEditPending"), 60000);
    runChildTest(QStringLiteral("SignalWhileTheWindowAsksAboutARefusedEdit"), 60000);
}

QStringList g_debugLines;
QStringList g_warnings;
void captureDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "tunelog.debug") == 0)
        g_debugLines << message;
    else if (type == QtWarningMsg)
        g_warnings << message;
}

// A product data folder in `data` whose song folder holds `count` songs, "Song 0" and on.
void writeNumberedLibrary(const QTemporaryDir& data, int count)
{
    const QString songDir = data.filePath(QStringLiteral("Songs"));
    QDir().mkpath(songDir);
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(test::writeFile(songDir + QStringLiteral("/song%1.sng").arg(i),
                                    "#Title=Song " + QByteArray::number(i) + "\r\n---\r\nline\r\n"));
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("Lyrivox.ini")),
                                "[Directories]\r\nFolienBaseDir=" + QFile::encodeName(songDir).replace('/', '\\')
                                    + "\\\r\n[General]\r\nLanguage=English\r\n"));
}

// While the main window runs: once it shows all `count` songs, every song is added to the
// schedule and `then` runs with the window.
class AddEverySongOnceShown {
public:
    AddEverySongOnceShown(int count, std::function<void(TTunelogForm&)> then)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, count, then = std::move(then)] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TTunelogForm*>(w); f && f->StatusText() == QStringLiteral("%1 Songs").arg(count)) {
                    m_poll.stop();
                    f->Grid()->selectAll();
                    f->BtnAddToAblaufPlan->trigger();
                    then(*f);
                    return;
                }
        });
        m_poll.start(20);
    }

private:
    QTimer m_poll;
};

// Starts the program on the product data folder `data` as its main() does: with the real
// error dialog and the termination handlers.
void startProgramOn(const QTemporaryDir& data)
{
    InstallErrorDialog();
    platform::InstallTerminationSignalHandlers();
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), data.path()});
    ASSERT_TRUE(StartUp());
}

// The body of the child process below: the program on a library of forty songs, all added
// to the schedule and the window closed right away, once with a product that reads one song
// every 100 ms (far fewer than forty fit in its mailslot) and once with a product that
// holds its mailslot but reads nothing. The real error dialog is answered as a user would.
TEST(DISABLED_TunelogChild, CloseWhileSongsWaitForTheProduct)
{
    constexpr int kSongs = 40;
    QTemporaryDir data;
    writeNumberedLibrary(data, kSongs);
    struct Case {
        const char* what;
        bool reads;
    };
    for (const Case& c : {Case{"a product that reads one song every 100 ms", true}, Case{"a product that stopped reading", false}}) {
        SCOPED_TRACE(c.what);
        test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), 0, 100,
                                          c.reads ? test::PacedMailslotReader::Pace::Reads
                                                  : test::PacedMailslotReader::Pace::Never);
        ASSERT_TRUE(product.isBound());
        ASSERT_NO_FATAL_FAILURE(startProgramOn(data));
        QElapsedTimer sinceClose;
        AddEverySongOnceShown add(kSongs, [&](TTunelogForm& form) {
            sinceClose.start();
            form.close();
        });
        QTimer hung;
        hung.setSingleShot(true);
        QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        hung.start(30000);
        const int result = RunMainWindow();
        hung.stop();
        ASSERT_TRUE(sinceClose.isValid()) << "the songs were never added";
        const qint64 windowGone = sinceClose.elapsed();

        // The message boxes of the shut-down, each answered with OK half a second after it shows.
        QStringList shown;
        bool windowShownWithTheMessage = false;
        QElapsedTimer sinceAnswer;
        QPointer<QMessageBox> seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box != seen) {
                seen = box;
                shown << box->text();
                for (QWidget* w : QApplication::topLevelWidgets())
                    windowShownWithTheMessage = windowShownWithTheMessage || qobject_cast<TTunelogForm*>(w);
                return;
            }
            sinceAnswer.start();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start(500);
        ShutDown();
        answer.stop();
        const qint64 ended = sinceClose.elapsed();
        const qint64 afterAnswer = sinceAnswer.isValid() ? sinceAnswer.elapsed() : -1;
        // What the program handed over before it ended is in the product's mailslot: a product
        // that reads goes on taking it from there.
        if (c.reads)
            (void)QTest::qWaitFor([&] { return product.count() == kSongs; }, 5000); // checked below
        const int reached = c.reads ? int(product.count()) : int(product.drainNow().size());
        std::printf("[ figure   ] %s: the window went %lld ms after the close, the program ended after %lld ms; "
                    "%d of %d songs reached the product\n",
                    c.what, qlonglong(windowGone), qlonglong(ended), reached, kSongs);
        EXPECT_EQ(result, 0);
        EXPECT_LT(windowGone, 1000) << "the window waited for the product";
        if (c.reads) {
            EXPECT_EQ(reached, kSongs) << "songs were given up while the product was reading";
            EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1String(" | ")).toStdString();
        } else {
            ASSERT_LT(reached, kSongs);
            ASSERT_EQ(shown.size(), 1) << "the user was not told once: " << shown.join(QLatin1String(" | ")).toStdString();
            EXPECT_EQ(shown[0], QStringLiteral("%1 songs did not reach Lyrivox, because Lyrivox no longer takes messages "
                                               "(it does not respond or was closed). Please add them to the schedule "
                                               "again once Lyrivox responds.")
                                    .arg(kSongs - reached));
            EXPECT_FALSE(windowShownWithTheMessage) << "the window stayed until the product counted as gone";
            EXPECT_GE(afterAnswer, 0);
            EXPECT_LT(afterAnswer, 1000) << "the program did not end once the message was answered";
        }
    }
}

// Songs still waiting for the product when the window is closed: the window goes at once;
// a product that keeps reading gets every song before the program ends, and when the
// product stops reading the user is told once, after the window has gone, how many songs
// did not reach it.
TEST(TunelogClose, SongsWaitingWhenTheWindowClosesReachTheProductOrTheUserIsTold)
{
    runChildTest(QStringLiteral("CloseWhileSongsWaitForTheProduct"), 90000, QStringLiteral("DISABLED_TunelogChild"));
}

// The body of the child process below: the program's window closed while songs wait for a
// product that reads nothing (and that the program would wait for much longer than the test
// runs); a termination signal comes while the closed program waits.
TEST(DISABLED_TunelogSignalsChild, SignalWhileTheClosedProgramWaitsForTheProduct)
{
    constexpr int kSongs = 20;
    QTemporaryDir data;
    writeNumberedLibrary(data, kSongs);
    test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), 0, 0, test::PacedMailslotReader::Pace::Never);
    ASSERT_TRUE(product.isBound());
    ASSERT_NO_FATAL_FAILURE(startProgramOn(data));
    AddEverySongOnceShown add(kSongs, [](TTunelogForm& form) {
        form.Commands()->ProductMessages().SetStallLimit(600000);
        form.close();
    });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(RunMainWindow(), 0);

    MessageBoxesShown messages;
    qApp->installEventFilter(&messages);
    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    QElapsedTimer sinceSignal;
    int waiting = -1;
    QTimer::singleShot(1000, qApp, [&] {
        waiting = ExistingProductMessageQueue() ? ExistingProductMessageQueue()->Pending() : -1;
        sinceSignal.start();
        ::raise(SIGTERM);
    });
    QElapsedTimer wait;
    wait.start();
    ShutDown();
    const qint64 took = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    qInstallMessageHandler(previous);
    qApp->removeEventFilter(&messages);
    std::printf("[ figure   ] the closed program ended %lld ms after the termination signal, %d songs waiting\n",
                qlonglong(took), waiting);
    ASSERT_TRUE(sinceSignal.isValid()) << "the program ended after " << wait.elapsed() << " ms without waiting for the product";
    ASSERT_GT(waiting, 0);
    EXPECT_LT(took, 2000) << "the termination request did not end the program at once";
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(g_debugLines.contains(
        QStringLiteral("%1 message(s) to the mailslot Lyrivox\\Messages given up unsent at shut-down").arg(waiting)))
        << g_debugLines.join(QLatin1String(" | ")).toStdString();
    EXPECT_TRUE(g_warnings.contains(
        QStringLiteral("%1 song(s) did not reach Lyrivox: the program was ended while they waited.").arg(waiting)))
        << g_warnings.join(QLatin1String(" | ")).toStdString();
}

// A termination signal while the closed program waits for a product that stopped reading
// ends it at once, without a message nobody may be there to answer.
TEST(TunelogSignals, TerminationWhileTheClosedProgramWaitsForTheProductEndsAtOnce)
{
    runChildTest(QStringLiteral("SignalWhileTheClosedProgramWaitsForTheProduct"), 60000);
}

// The body of the child process below: the program on a library of twenty songs, all added
// to the schedule of a product that holds its mailslot but reads nothing (and that the
// program would wait for much longer than the test runs), then a termination signal.
TEST(DISABLED_TunelogSignalsChild, SignalWhileSongsWaitForAProductThatStoppedReading)
{
    constexpr int kSongs = 20;
    QTemporaryDir data;
    writeNumberedLibrary(data, kSongs);
    test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), 0, 0, test::PacedMailslotReader::Pace::Never);
    ASSERT_TRUE(product.isBound());
    ASSERT_NO_FATAL_FAILURE(startProgramOn(data));
    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.*=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);

    QPointer<TTunelogForm> form;
    int waiting = -1;
    int stable = 0;
    QElapsedTimer sinceSignal;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceSignal.isValid())
            return;
        if (!form) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* f = qobject_cast<TTunelogForm*>(w); f && f->StatusText() == QStringLiteral("%1 Songs").arg(kSongs)) {
                    form = f;
                    form->Commands()->ProductMessages().SetStallLimit(600000);
                    form->Grid()->selectAll();
                    form->BtnAddToAblaufPlan->trigger();
                }
            return;
        }
        // Once the product's queue is full the rest wait; then the program is ended.
        const int now = form->Commands()->ProductMessages().Pending();
        stable = now == waiting ? stable + 1 : 0;
        waiting = now;
        if (stable < 10 || waiting == 0)
            return;
        sinceSignal.start();
        ::raise(SIGTERM);
    });
    poll.start(20);
    bool lost = false;
    QTimer::singleShot(20000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = RunMainWindow();
    ShutDown();
    const qint64 took = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    qInstallMessageHandler(previous);
    std::printf("[ figure   ] the program ended %lld ms after the termination signal, %d songs waiting\n",
                qlonglong(took), waiting);
    ASSERT_TRUE(sinceSignal.isValid()) << "the songs never waited";
    EXPECT_FALSE(lost) << "the program did not end";
    EXPECT_LT(took, 2000) << "the termination request did not end the program at once";
    EXPECT_EQ(result, 0);
    // Given up is what never reached the product's queue (a song already on its way when the
    // signal came may still have got there on a busy machine).
    const qsizetype reached = product.drainNow().size();
    EXPECT_GT(kSongs - reached, 0);
    EXPECT_TRUE(g_debugLines.contains(
        QStringLiteral("%1 message(s) to the mailslot Lyrivox\\Messages given up unsent at shut-down").arg(kSongs - reached)))
        << "songs that reached the product: " << reached << "; " << g_debugLines.join(QLatin1String(" | ")).toStdString();
}

// A termination signal while songs wait for a product that stopped reading ends the program
// at once: the songs still waiting are given up (the debug channel says how many).
TEST(TunelogSignals, TerminationWhileSongsWaitForAProductEndsAtOnce)
{
    runChildTest(QStringLiteral("SignalWhileSongsWaitForAProductThatStoppedReading"), 60000);
}

// A library large enough that its scan takes a while: `count` songs in folders of 400,
// on a memory file system when there is one. The product's data folder beside it names it.
class LargeLibrary {
public:
    explicit LargeLibrary(int count)
        : m_dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/tunelog-library-XXXXXX")
                                                                    : QString())
    {
        QString folder;
        for (int i = 0; i < count; ++i) {
            if (i % 400 == 0) {
                folder = m_dir.filePath(QStringLiteral("Songs/Part %1/").arg(i / 400));
                QDir().mkpath(folder);
            }
            // Titles in no particular order, so the library needs sorting.
            const QByteArray title = "Song " + QByteArray::number((i * 7919) % count) + " of the library";
            QFile f(folder + QStringLiteral("s%1.sng").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write("#Title=" + title + "\r\n#Author=Someone\r\n---\r\nA line of the song\r\n");
        }
        QByteArray songs = QFile::encodeName(m_dir.filePath(QStringLiteral("Songs")));
        songs.replace('/', '\\');
        test::writeFile(m_dir.filePath(QStringLiteral("Lyrivox.ini")),
                        "[Directories]\r\nFolienBaseDir=" + songs + "\\\r\n[General]\r\nLanguage=English\r\n");
    }
    QString dataFolder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The program's debug lines (tunelog.debug) up to its end.
struct ChildLog {
    QProcess& child;
    QByteArray text;
    // Reads until a line containing `marker` came (false when the program ended first or
    // nothing came within the wait).
    bool waitFor(const QByteArray& marker, int ms)
    {
        QElapsedTimer wait;
        wait.start();
        while (!text.contains(marker) && wait.elapsed() < ms && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            text += child.readAllStandardError();
        }
        return text.contains(marker);
    }
    // The record counts of every reset of the song grid's table after `from`.
    QList<int> resetsOfSongTable() const
    {
        QList<int> counts;
        for (const QByteArray& line : text.split('\n')) {
            const qsizetype at = line.indexOf("SongsMemTable: the views are reset with ");
            if (at >= 0)
                counts << line.mid(at + 40).split(' ').value(0).toInt();
        }
        return counts;
    }
};

// A termination request during the first scan of a large library stops the scan, and what it
// read is neither put in order nor shown in the grid; one while the read songs are put in
// order stops the ordering part way; one after the scan leaves the records to the process's
// end instead of freeing them one by one (they are still in the heap when the program ends).
// Each time the program ends normally within 2 s of the request. (The program runs on one
// processor, which makes its scan and its ordering slow enough to be caught in them.)
TEST(TunelogSignals, TerminationDuringAndAfterTheScanOfALargeLibraryDoesNoFurtherWorkOnTheSongs)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "program missing";
    constexpr int kSongs = 40000;
    // What a song record of this library holds in the heap at the least (its texts alone
    // take more): the records left to the process's end are still there when it ends.
    constexpr qint64 kRecordBytes = 400;
    LargeLibrary library(kSongs);
    enum class When { Scan, Ordering, After };
    struct Case {
        const char* name;
        When when;
        QByteArray signalAfter; // the debug line after which the request comes
    };
    const Case cases[] = {
        {"during the scan", When::Scan, "song scan: started"},
        {"while the ordering runs", When::Ordering, "songs read, ordering them"},
        {"after the scan", When::After, "SongsMemTable: the views are reset with " + QByteArray::number(kSongs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ordering of this library takes a tenth of a second or so: a busy machine may let
        // it end before the request lands, and then the program is started again.
        const int tries = c.when == When::Ordering ? 6 : 1;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tunelog.*=true"));
            child.setProcessEnvironment(env);
            child.setChildProcessModifier([] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(0, &one);
                ::sched_setaffinity(0, sizeof one, &one);
            });
            // The debug lines come on standard error: a wait for output ends as soon as one comes.
            child.setReadChannel(QProcess::StandardError);
            child.start(program, {QStringLiteral("-LVAppData"), library.dataFolder()});
            ASSERT_TRUE(child.waitForStarted());
            ChildLog log{child, {}};
            const bool reached = log.waitFor(c.signalAfter, 120000);
            // Stopped at once, so the request comes at this very point.
            const pid_t pid = pid_t(child.processId());
            ::kill(pid, SIGSTOP);
            // What the program said before it stopped: the ordering must not have ended yet.
            while (child.waitForReadyRead(50))
                log.text += child.readAllStandardError();
            const bool orderedBeforeRequest = log.text.contains("song scan: ordered");
            if (c.when == When::Ordering && orderedBeforeRequest && attempt < tries) {
                child.kill();
                child.waitForFinished();
                std::printf("[ note     ] %s: the ordering had ended before the request; once more\n", c.name);
                continue;
            }
            ::kill(pid, SIGTERM);
            QElapsedTimer sinceRequest;
            sinceRequest.start();
            ::kill(pid, SIGCONT);
            const bool ended = child.waitForFinished(60000);
            const qint64 took = sinceRequest.elapsed();
            log.text += child.readAllStandardError();
            if (!ended) {
                child.kill();
                child.waitForFinished();
            }
            ASSERT_TRUE(reached) << log.text.toStdString();
            ASSERT_TRUE(ended) << "the program did not end";
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
            std::printf("[ figure   ] %s: the program ended %lld ms after the termination request\n", c.name, qlonglong(took));
            EXPECT_LT(took, 2000) << "the termination request did not end the program at once";
            if (c.when == When::After) {
                EXPECT_TRUE(log.text.contains("program end: " + QByteArray::number(kSongs) + " song records left to the process's end"))
                    << "the records were not left to the process's end";
                const QRegularExpression heap(QStringLiteral("program end: (-?\\d+) bytes of the heap in use"));
                const QRegularExpressionMatch m = heap.match(QString::fromUtf8(log.text));
                ASSERT_TRUE(m.hasMatch()) << "the program did not say what it left in the heap";
                std::printf("[ figure   ] %lld bytes of the heap in use at the program's end\n", m.captured(1).toLongLong());
                if (m.captured(1).toLongLong() >= 0) {
                    EXPECT_GT(m.captured(1).toLongLong(), kSongs * kRecordBytes) << "the records were freed one by one";
                }
                continue;
            }
            // Stopped part way, the records read are neither ordered nor shown.
            const QRegularExpression left(QStringLiteral("the (\\d+) songs read are left to the process's end"));
            const QRegularExpressionMatch m = left.match(QString::fromUtf8(log.text));
            EXPECT_TRUE(m.hasMatch()) << "the records read were not left to the process's end";
            if (c.when == When::Scan) {
                if (m.hasMatch()) {
                    EXPECT_LT(m.captured(1).toInt(), kSongs) << "the scan was not stopped part way";
                }
                EXPECT_FALSE(log.text.contains("ordering them")) << "the records read were put in order";
            } else {
                ASSERT_FALSE(orderedBeforeRequest)
                    << "the ordering had ended before the request came: the library is too small to catch it";
                if (m.hasMatch()) {
                    EXPECT_EQ(m.captured(1).toInt(), kSongs);
                }
                EXPECT_TRUE(log.text.contains("song scan: the ordering stopped part way"))
                    << "the ordering went on to its end after the request";
            }
            for (const int count : log.resetsOfSongTable())
                EXPECT_EQ(count, 0) << "the grid was given the records read";
            EXPECT_TRUE(log.text.contains("the program is ending; the scan is not shown")) << "the window showed the scan";
            break;
        }
    }
}

// A user who starts the program from a terminal sees none of its debug lines unless they
// turn them on as for any Qt program; warnings are not silenced with them. The program runs
// on the demo library through the measuring walk (first scan, folder tree, sort, filter,
// F5, schedule), which ends it by itself.
TEST(TunelogDebugChannel, DebugLinesReachTheTerminalOnlyWhenTheUserTurnsThemOn)
{
    const QString program = qEnvironmentVariable("TUNELOG_BINARY_DIR") + QStringLiteral("/tunelog");
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "program missing";
    QTemporaryDir copy;
    const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
    if (demo.isEmpty())
        GTEST_SKIP() << "no source tree";

    struct Case {
        const char* name;
        const char* rules; // QT_LOGGING_RULES; nullptr: not set
        bool debugLines;
    };
    for (const Case& c : {Case{"a plain start", nullptr, false}, Case{"turned on", "tunelog.*=true", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TUNELOG_RESPONSIVENESS_REPORT"), runtime.filePath(QStringLiteral("report.txt")));
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_LOGGING_CONF"));
        if (c.rules)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(program, {QStringLiteral("-LVAppData"), demo});
        ASSERT_TRUE(child.waitForStarted());
        const bool ended = child.waitForFinished(120000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(runtime.filePath(QStringLiteral("report.txt")))) << "the walk did not finish";
        const QByteArray terminal = child.readAllStandardError() + child.readAllStandardOutput();
        EXPECT_EQ(terminal.contains("tunelog.debug: "), c.debugLines) << terminal.left(4000).toStdString();
    }

    // In this process too, with Qt's own filter as the program has it: without a rule the
    // channel keeps its warnings only; the user's rule turns the rest on.
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        return;
    const QLoggingCategory::CategoryFilter testFilter = test::useQtLoggingFilter();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(lcTunelogDebug().isDebugEnabled());
    EXPECT_FALSE(lcTunelogDebug().isInfoEnabled());
    EXPECT_TRUE(lcTunelogDebug().isWarningEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.*=true"));
    EXPECT_TRUE(lcTunelogDebug().isDebugEnabled());
    QLoggingCategory::setFilterRules(QString());
    QLoggingCategory::installFilter(testFilter);
}

// The peak of this process's resident memory since the last resetPeakMemory() (VmHWM).
qint64 peakMemoryBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The body of the child process below: the program starts (and ends) once for every file it
// reads at start-up, with that file replaced by what is no plain file or by a sparse file of
// a gigabyte. While the program runs, files beyond 256 MiB cannot be written by this process,
// so a copy without bound fails instead of filling the disk.
TEST(DISABLED_TunelogStartChild, StartsWhateverStandsUnderTheNamesOfItsFiles)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit limited = unlimited;
    limited.rlim_cur = rlim_t(256) << 20;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Lyrivox/");
    struct File {
        const char* name;
        QString folder; // empty: the product data folder
        bool damagedPath; // refused through the error that names it and keeps a copy
        qint64 limit; // the most that is read of it (and kept of it)
    };
    const File files[] = {
        {"Tunelog.cfg", config, true, TIniPXT::kMaxFileSize},
        {"SongSelect.cfg", QString(), true, qint64(4) << 20},
        {"Lyrivox.ini", QString(), false, IniFileReader::kMaxFileSize},
        {"TunelogServices.ini", config, false, IniFileReader::kMaxFileSize},
    };
    const QByteArray head = "[General]\r\nLanguage=English\r\n";
    constexpr qint64 kSparseSize = qint64(1) << 30;
    for (const File& f : files) {
        for (const char* kind : {"fifo", "zero", "sparse"}) {
            SCOPED_TRACE(std::string(f.name) + ", " + kind);
            QTemporaryDir copy;
            const QString demo = test::copyDemoData(copy.filePath(QStringLiteral("demo")));
            ASSERT_FALSE(demo.isEmpty());
            const QString path = (f.folder.isEmpty() ? demo + QLatin1Char('/') : f.folder) + QLatin1String(f.name);
            const QString kept = path + QStringLiteral(".bad");
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile::remove(kept);
            QFile::remove(path); // what the case before left
            const bool sparse = qstrcmp(kind, "sparse") == 0;
            ASSERT_TRUE(sparse ? test::writeSparseFile(path, head, kSparseSize) : test::makeNotASongFile(path, kind));
            const test::FifoRescue rescue(path);
            QStringList errors;
            const ErrorPresenter old = SetErrorPresenter([&](const QString&, const QString& m) { errors.append(m); });
            g_debugLines.clear();
            const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
            resetPeakMemory();
            const qint64 memoryBefore = peakMemoryBytes();

            ::setrlimit(RLIMIT_FSIZE, &limited);
            SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), demo});
            const bool started = StartUp();
            bool shown = false;
            if (started) {
                QTimer::singleShot(0, [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        shown = shown || (w->isVisible() && w->windowTitle() == QStringLiteral("Tunelog V6.00"));
                    QApplication::quit();
                });
                EXPECT_EQ(RunMainWindow(), 0);
            }
            ShutDown();
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
            const qint64 memoryPeak = peakMemoryBytes();
            qInstallMessageHandler(previous);
            SetErrorPresenter(old);
            SetCommandLine({});

            EXPECT_TRUE(started);
            EXPECT_TRUE(shown) << "the window did not show";
            EXPECT_FALSE(rescue.freedAReader()) << "an open waited for a writer of the pipe";
            EXPECT_LT(memoryPeak - memoryBefore, qint64(256) << 20) << "the file was read into memory";
            const QString said = errors.join(QStringLiteral(" | "));
            if (f.damagedPath) {
                ASSERT_FALSE(errors.isEmpty());
                EXPECT_TRUE(errors[0].contains(u'"' + path + u'"')) << said.toStdString();
                EXPECT_TRUE(errors[0].contains(QStringLiteral("is damaged"))) << said.toStdString();
            } else {
                EXPECT_TRUE(errors.isEmpty()) << said.toStdString();
                EXPECT_TRUE(g_debugLines.join(u'\n').contains(u'"' + path + u'"'))
                    << "the debug channel does not name the file";
            }
            if (sparse) {
                // The copy kept of a damaged file holds at most what is ever read of it.
                if (f.damagedPath) {
                    EXPECT_EQ(QFileInfo(kept).size(), f.limit);
                    EXPECT_TRUE(test::readFile(kept).startsWith(head));
                } else {
                    EXPECT_FALSE(QFileInfo::exists(kept));
                }
            } else {
                // Nothing is made of what is no plain file: it stays as it was, and no copy.
                EXPECT_TRUE(test::isNotASongFile(path, kind));
                EXPECT_FALSE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink());
            }
        }
    }
}

// The program starts when any file it reads at start-up (its settings, the SongSelect file,
// the product's settings, the services' settings) is a named pipe (never waited for), a link
// to /dev/zero (never read to its end) or a sparse file of a gigabyte (refused by its size;
// of a damaged file a copy of at most the size limit is kept); the two files that have a
// "damaged" path say so, naming the file.
TEST(TunelogStart, StartsWhateverStandsUnderTheNamesOfItsFiles)
{
    QTemporaryDir copy;
    if (test::copyDemoData(copy.filePath(QStringLiteral("demo"))).isEmpty())
        GTEST_SKIP() << "no source tree";
    runChildTest(QStringLiteral("StartsWhateverStandsUnderTheNamesOfItsFiles"), 300000,
                 QStringLiteral("DISABLED_TunelogStartChild"));
}

} // namespace
