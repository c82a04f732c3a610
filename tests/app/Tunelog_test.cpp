#include "app/Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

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

} // namespace
