// Load Schedule of a schedule as large as real ones get (200,000 items): the window shows its
// progress dialog at once and takes input meanwhile, Cancel pressed on a display server (a
// click or Escape, through the server's test extension by a second process) ends the load
// within a second and leaves the grid as it was, and a termination request during the load
// ends the program within two seconds.
#include "app/MainFormFixture.h"
#include "app/Tunelog.h"
#include "app/dl_Tunelog.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/QKControls.h"
#include "platform/gui/TerminationSignals.h"
#include "songs/LVSongsDataModule.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tunelog;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 200000;
constexpr int kSongs = 20;

QString songName(int i)
{
    return QStringLiteral("s%1.sng").arg(i, 2, 10, QLatin1Char('0'));
}

// A schedule of kItems items, naming the library's kSongs songs over and over.
QByteArray largeScheduleText()
{
    QStringList names;
    names.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        names << songName(1 + i % kSongs);
    return test::scheduleText(names);
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class LargeScheduleLoad : public test::MainFormFixture {};

// Runs xdotool with `args` on this process's display; true when it did what it was asked.
bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("xdotool")), args) == 0;
}

// The global centre of `w`, as xdotool takes it.
QStringList centreOf(QWidget* w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    return {QString::number(at.x()), QString::number(at.y())};
}

} // namespace

// The child (run by the test below on an Xvfb of its own, with TUNELOG_TEST_CANCEL "click" or
// "escape"): the grid shows a small schedule; the large one is loaded by a click on the
// toolbar button, and once its progress dialog has been up for a moment, Cancel is clicked
// or Escape pressed, by xdotool.
TEST_F(LargeScheduleLoad, DISABLED_ChildCancelOnTheDisplayServer)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const bool byKey = qEnvironmentVariable("TUNELOG_TEST_CANCEL") == QLatin1String("escape");
    for (int i = 1; i <= kSongs; ++i)
        writeSong(songName(i), QStringLiteral("Song %1").arg(i, 2, 10, QLatin1Char('0')));
    TTunelogForm form;
    showForm(form, kSongs);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    writeSchedule(QStringList{songName(3), songName(1), songName(2)});
    form.btnLoadSchedule->trigger();
    const QStringList shown = gridTitles(form);
    ASSERT_EQ(shown, (QStringList{"Song 03", "Song 01", "Song 02"}));
    writeSchedule(largeScheduleText());

    // What happens when: the click on the toolbar button, the progress dialog on the screen,
    // xdotool's Cancel done, and the command returned.
    std::optional<Clock::time_point> clicked, dialogShown, returned;
    std::atomic<bool> cancelSent{false};
    std::atomic<Clock::rep> cancelledAt{0};
    bool cancelVisible = false;
    QPointer<TLVProgressDialog> dialog;
    QWidget* button = form.StandardBar()->widgetForAction(form.btnLoadSchedule);
    class Watch : public QObject {
    public:
        std::function<bool(QObject*, QEvent*)> seen;
        bool eventFilter(QObject* watched, QEvent* event) override { return seen(watched, event); }
    } watch;
    watch.seen = [&](QObject* watched, QEvent* event) {
        if (watched == button && event->type() == QEvent::MouseButtonRelease && !clicked)
            clicked = Clock::now();
        if (event->type() == QEvent::Show && !dialogShown)
            if (auto* d = qobject_cast<TLVProgressDialog*>(watched)) {
                dialogShown = Clock::now();
                dialog = d;
                cancelVisible = d->CancelBtn->isVisibleTo(d);
            }
        return false;
    };
    qApp->installEventFilter(&watch);
    QObject::connect(form.btnLoadSchedule, &QAction::triggered, &form, [&] { returned = Clock::now(); });
    // The reader has been at work for a moment: Cancel, from a second process.
    std::thread canceller;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cancelSent || !dialog || !dialogShown || msBetween(*dialogShown, Clock::now()) < 300)
            return;
        cancelSent = true;
        QStringList args = QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + centreOf(dialog->CancelBtn);
        args << (byKey ? QStringList{QStringLiteral("key"), QStringLiteral("Escape")}
                       : QStringList{QStringLiteral("click"), QStringLiteral("1")});
        canceller = std::thread([args, &cancelledAt] {
            if (xdotool(args))
                cancelledAt = Clock::now().time_since_epoch().count();
        });
    });
    poll.start(20);
    ASSERT_TRUE(xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync")} + centreOf(button)
                        + QStringList{QStringLiteral("click"), QStringLiteral("1")}));
    const bool done = QTest::qWaitFor([&] { return returned.has_value(); }, 240000);
    poll.stop();
    if (canceller.joinable())
        canceller.join();
    qApp->removeEventFilter(&watch);
    ASSERT_TRUE(done) << "the load never ended";
    ASSERT_TRUE(clicked.has_value()) << "the click did not reach the button";

    ASSERT_TRUE(dialogShown.has_value()) << "no progress dialog showed during the load";
    EXPECT_LT(msBetween(*clicked, *dialogShown), 1000) << "the progress dialog came late";
    EXPECT_TRUE(cancelVisible) << "the progress dialog has no Cancel";
    ASSERT_NE(cancelledAt.load(), 0) << "xdotool could not press Cancel";
    const Clock::time_point cancelDone{Clock::duration(cancelledAt.load())};
    EXPECT_LT(msBetween(cancelDone, *returned), 1000) << "the load went on after Cancel";
    // The grid as it was.
    EXPECT_EQ(gridTitles(form), shown);
    EXPECT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
    EXPECT_EQ(form.SongsDataModule().tbAblaufplan().recordCount(), 3);
    EXPECT_TRUE(form.WriteBackAttached());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST(LargeScheduleLoadTest, CancelOnTheDisplayServerEndsTheLoadAtOnceAndKeepsTheGrid)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool here";
    for (const char* how : {"click", "escape"}) {
        test::VirtualDisplay display;
        if (!display.isValid())
            GTEST_SKIP() << "no Xvfb here";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.display());
        env.insert(QStringLiteral("TUNELOG_TEST_CANCEL"), QLatin1String(how));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LargeScheduleLoad.DISABLED_ChildCancelOnTheDisplayServer"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(280000)) << how;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << how;
        EXPECT_EQ(child.exitCode(), 0) << how << ": the child test failed (see its output above)";
    }
}

// The child (run by the test below): the whole program on a library of kSongs songs whose
// product data folder holds the large schedule; once the first scan is done, Load Schedule;
// half a second into the load the marker file tells the parent, which sends SIGTERM.
TEST(DISABLED_LargeScheduleLoadChild, ProgramDuringTheLoad)
{
    const QString marker = qEnvironmentVariable("TUNELOG_TEST_MARKER");
    ASSERT_FALSE(marker.isEmpty());
    QTemporaryDir data;
    const QString songs = data.filePath(QStringLiteral("Songs"));
    ASSERT_TRUE(QDir().mkpath(songs));
    for (int i = 1; i <= kSongs; ++i)
        ASSERT_TRUE(test::writeFile(songs + u'/' + songName(i), "#Title=Song " + QByteArray::number(i) + "\r\n---\r\nLine\r\n"));
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("Lyrivox.ini")),
                                "[Directories]\r\nFolienBaseDir=" + QFile::encodeName(songs).replace('/', '\\')
                                    + "\\\r\n[General]\r\nLanguage=English\r\n"));
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("Autosave.col")), largeScheduleText()));
    platform::InstallTerminationSignalHandlers();
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), data.path()});
    ASSERT_TRUE(StartUp());

    bool started = false;
    bool marked = false;
    QElapsedTimer loading;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (marked)
            return;
        if (started) {
            if (loading.elapsed() >= 500) {
                marked = test::writeFile(marker, "loading");
            }
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TTunelogForm*>(w);
                form && !form->StatusText().isEmpty() && !QApplication::activeModalWidget()) {
                started = true;
                loading.start();
                // From the event loop, as a click's handler runs.
                QTimer::singleShot(0, form->btnLoadSchedule, &QAction::trigger);
            }
    });
    poll.start(20);
    // A lost request leaves the program running: the child ends itself then, failing.
    bool lost = false;
    QTimer::singleShot(240000, qApp, [&lost] {
        lost = true;
        QCoreApplication::exit(3);
    });
    const int result = RunMainWindow();
    ShutDown();
    EXPECT_TRUE(marked);
    EXPECT_FALSE(lost) << "the termination request was lost";
    EXPECT_EQ(result, 0);
}

TEST(LargeScheduleLoadTest, ATerminationRequestDuringTheLoadEndsTheProgramWithinTwoSeconds)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("loading"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TUNELOG_TEST_MARKER"), marker);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DISABLED_LargeScheduleLoadChild.ProgramDuringTheLoad"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(marker) && child.state() == QProcess::Running && wait.elapsed() < 240000)
        child.waitForFinished(20);
    if (!QFileInfo::exists(marker)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the child never got to the load";
    }
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(child.processId()), SIGTERM);
    const bool ended = child.waitForFinished(60000);
    const qint64 ms = ending.elapsed();
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the termination request was lost";
    EXPECT_LT(ms, 2000) << "the program ended " << ms << " ms after the termination request";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the child test failed (see its output above)";
}
