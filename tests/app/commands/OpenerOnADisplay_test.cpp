// Open Path and the terms page on a display server (xcb, on an Xvfb of the test's own), where
// the platform itself could start the desktop's opener, with an opener on PATH that starts and
// then fails (no handler for the address): the user is told, as when no opener can be started
// at all. The offscreen platform never opens anything, so only a display server shows this.
#include "app/MainFormFixture.h"
#include "app/preview/SongPreview.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeOpener.h"
#include "support/VirtualDisplay.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tunelog;

namespace {

class OpenerOnADisplay : public test::MainFormFixture {};

} // namespace

// The child process (run by the test below): the window on the display server, no session bus
// (so no file manager), the failing opener first on PATH.
TEST_F(OpenerOnADisplay, DISABLED_ChildOpenPathAndTheTermsPageTellTheFailure)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TSongSelectSettings services;
    services.TermsUrl = QStringLiteral("https://terms.invalid/songselect/");
    TSongSelectAPI api(services);
    SongSelectAPI = &api;
    const QString song = writeSong(QStringLiteral("Praise/a.sng"), QStringLiteral("Alpha"));
    {
        TTunelogForm form;
        showForm(form, 1);
        form.dxSongtextDockPanel->show();
        QAbstractItemView* grid = form.Grid();
        grid->setCurrentIndex(grid->model()->index(0, form.GridColumn(colTitle)));
        ASSERT_EQ(form.Preview()->SongMemoSongFileName(), song);
        form.btnOpenPath->trigger();
        form.btnCCLIDisclaimer->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return errors.size() >= 2; }, 10000)) << errors.join(u'|').toStdString();
        QTest::qWait(300); // each failure is told once
    }
    SongSelectAPI = nullptr;
    errors.sort();
    EXPECT_EQ(errors, (QStringList{QStringLiteral("No file manager could be started. Please open this folder yourself:\n\n")
                                       + QFileInfo(song).absolutePath(),
                                   QStringLiteral("No web browser could be started. Please open this address yourself:\n\n"
                                                  "https://terms.invalid/songselect/eula.htm")}));
}

TEST(OpenerOnADisplayTest, OpenPathAndTheTermsPageTellAnOpenerThatFails)
{
    test::VirtualDisplay display;
    if (!display.isValid())
        GTEST_SKIP() << "no Xvfb here";
    test::FakeOpener failing(test::FakeOpener::Kind::Fails);
    ASSERT_TRUE(failing.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tunelog-test-bus"));
    // A plain X session: the desktop's opener is what opens addresses there.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER", "DEFAULT_BROWSER"})
        env.remove(QString::fromLatin1(name));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OpenerOnADisplay.DISABLED_ChildOpenPathAndTheTermsPageTellTheFailure"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the child test failed (see its output above)";
    // The opener was asked for both (it started, and failed).
    EXPECT_EQ(failing.opened().size(), 2) << failing.opened().join(u'|').toStdString();
}
