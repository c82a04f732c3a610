#include "app/Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>

using namespace tunelog;

namespace {

TEST(TunelogCaption, FollowsTheLanguageSetting)
{
    EXPECT_EQ(MainFormCaption(QStringLiteral("Deutsch")), QStringLiteral("Song\u00FCbersicht V6.00"));
    EXPECT_EQ(MainFormCaption(QStringLiteral("English")), QStringLiteral("Tunelog V6.00"));
    EXPECT_EQ(MainFormCaption(QStringLiteral("deutsch")), QStringLiteral("Tunelog V6.00")) << "compared exactly";
    EXPECT_EQ(MainFormCaption(QString()), QStringLiteral("Tunelog V6.00"));
}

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
    const QString demo = qEnvironmentVariable("TUNELOG_SOURCE_DIR") + QStringLiteral("/examples/demo-data");
    if (!QFileInfo::exists(demo + QStringLiteral("/Lyrivox.ini")))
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
    const QString demo = qEnvironmentVariable("TUNELOG_SOURCE_DIR") + QStringLiteral("/examples/demo-data");
    if (!QFileInfo::exists(program) || !QFileInfo::exists(demo + QStringLiteral("/Lyrivox.ini")))
        GTEST_SKIP() << "program or demo data missing";

    for (int sig : {SIGTERM, SIGINT}) {
        const QString settings = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Lyrivox/Tunelog.cfg"));
        QFile::remove(settings);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, {QStringLiteral("-LVAppData"), demo});
        ASSERT_TRUE(child.waitForStarted());
        // The instance lock shows that start-up is under way; give the window time to appear.
        const QString lock = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                                 .filePath(QStringLiteral("Tunelog{05BFCBB2-B841-42BB-B6DC-BA9CEE33023E}.lock"));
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

} // namespace
