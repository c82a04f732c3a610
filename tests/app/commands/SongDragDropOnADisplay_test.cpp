// Songs dragged out of the grid into another program, with the window system's own drag: the
// program runs on a display server of the test's own (xcb on Xvfb), the other program is a
// small drop target in a process of its own, and the mouse is moved and pressed through the
// display server (XTest, by xdotool) as a user's hand would. On X11 the other program asks
// for the dragged data only after the drag has ended in the program, so only a real drag to
// another process shows whether the data is still there to give.
#include "app/MainFormFixture.h"
#include "app/commands/FolderTree.h"
#include "app/commands/SongDragDrop.h"
#include "support/VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <optional>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Where the other program's window lies on the screen (the program's window is at the top left).
constexpr int kTargetX = 900, kTargetY = 300, kTargetSize = 300;

bool waitForFile(const QString& path, int ms, const QProcess* mustRun = nullptr)
{
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(path) && wait.elapsed() < ms) {
        if (mustRun && mustRun->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(20);
    }
    return QFileInfo::exists(path);
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

// The environment of the processes on the display server; the program's side finds the file
// to write where it is and the file that tells it to end in it.
QProcessEnvironment displayEnvironment(const test::VirtualDisplay& display, const QString& from, const QString& done)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.display());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tunelog-test-bus"));
    env.insert(QStringLiteral("TUNELOG_TEST_DRAG_FROM"), from);
    env.insert(QStringLiteral("TUNELOG_TEST_DRAG_DONE"), done);
    return env;
}

// Runs the disabled test `name` of this program (the program's side) on the display server.
void startProgram(QProcess& program, const QProcessEnvironment& env, const QString& name)
{
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DISABLED_SongDragOutChild.") + name,
                                                            QStringLiteral("--gtest_also_run_disabled_tests")});
}

// What the program's side wrote: the point to press on, and where it asks the drop to land
// ("to"; none when the other program's window is the target).
struct DragPlan {
    QPoint from;
    std::optional<QPoint> to;
    QStringList files;
};

DragPlan readPlan(const QString& path)
{
    const QJsonObject plan = QJsonDocument::fromJson(test::readFile(path)).object();
    DragPlan out;
    out.from = QPoint(plan.value(QStringLiteral("x")).toInt(), plan.value(QStringLiteral("y")).toInt());
    if (plan.contains(QStringLiteral("toX")))
        out.to = QPoint(plan.value(QStringLiteral("toX")).toInt(), plan.value(QStringLiteral("toY")).toInt());
    for (const QJsonValue file : plan.value(QStringLiteral("files")).toArray())
        out.files << file.toString();
    return out;
}

void writePlan(const QPoint& from, const std::optional<QPoint>& to, const QStringList& files)
{
    QJsonObject plan{{QStringLiteral("x"), from.x()}, {QStringLiteral("y"), from.y()}, {QStringLiteral("files"), QJsonArray::fromStringList(files)}};
    if (to) {
        plan.insert(QStringLiteral("toX"), to->x());
        plan.insert(QStringLiteral("toY"), to->y());
    }
    QSaveFile out(qEnvironmentVariable("TUNELOG_TEST_DRAG_FROM"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(plan).toJson());
    ASSERT_TRUE(out.commit());
}

// The user's hand, through the display server: press on `from`, move across to `to` in steps
// (the drag starts once the pointer has moved by the drag distance), rest there until the
// target has answered, release.
void dragByHand(const QProcessEnvironment& env, const QPoint& from, const QPoint& to)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty()) << "xdotool is missing (tools/packages.txt installs it)";
    auto number = [](int n) { return QString::number(n); };
    QStringList hand{QStringLiteral("mousemove"), number(from.x()), number(from.y()), QStringLiteral("sleep"),
                     QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                     QStringLiteral("0.2")};
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step)
        hand << QStringLiteral("mousemove") << number(from.x() + (to.x() - from.x()) * step / kSteps)
             << number(from.y() + (to.y() - from.y()) * step / kSteps) << QStringLiteral("sleep") << QStringLiteral("0.05");
    hand << QStringLiteral("sleep") << QStringLiteral("0.4") << QStringLiteral("mousemove") << number(to.x() + 2)
         << number(to.y() + 2) << QStringLiteral("sleep") << QStringLiteral("0.4") << QStringLiteral("mouseup")
         << QStringLiteral("1");
    QProcess input;
    input.setProcessEnvironment(env);
    input.setProcessChannelMode(QProcess::ForwardedChannels);
    input.start(xdotool, hand);
    ASSERT_TRUE(input.waitForFinished(30000));
    ASSERT_EQ(input.exitCode(), 0) << "xdotool failed";
}

class DISABLED_SongDragOutChild : public test::MainFormFixture {
protected:
    // The main form at the top left of the screen on the song folder, shown.
    void showAtTopLeft(TTunelogForm& form, int count)
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        form.setGeometry(0, 0, 800, 600);
        showForm(form, count);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // Selects the rows of `titles`; the screen point of the first one's title.
    static QPoint select(TTunelogForm& form, const QStringList& titles)
    {
        QAbstractItemView* grid = form.Grid();
        QItemSelectionModel* selection = grid->selectionModel();
        selection->clearSelection();
        for (const QString& title : titles)
            selection->select(grid->model()->index(rowOfTitle(form, title), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QModelIndex first = grid->model()->index(rowOfTitle(form, titles.first()), form.GridColumn(colTitle));
        return grid->viewport()->mapToGlobal(grid->visualRect(first).center());
    }
};

} // namespace

// The program's side of the drag to another program (run by the test below in a process of its
// own, on the display server): two of three songs selected; then the program runs until the
// test says it is done.
TEST_F(DISABLED_SongDragOutChild, GridWithTwoSongsSelected)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    const QString c = writeSong(QStringLiteral("c.sng"), QStringLiteral("Charlie"));
    TTunelogForm form;
    showAtTopLeft(form, 3);
    writePlan(select(form, {QStringLiteral("Alpha"), QStringLiteral("Charlie")}), std::nullopt, {a, c});

    ASSERT_TRUE(QTest::qWaitFor([] { return QFileInfo::exists(qEnvironmentVariable("TUNELOG_TEST_DRAG_DONE")); }, 60000));
    EXPECT_FALSE(form.DragDrop()->Dragging());
    // A drop on another program moves nothing here.
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().recordCount(), 3);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The program's side of a drag onto its own folder tree: the window system delivers the drop to
// the tree while the drag is still running in the program, and the songs move into the folder.
TEST_F(DISABLED_SongDragOutChild, SongsDraggedOntoTheTree)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    const QString c = writeSong(QStringLiteral("c.sng"), QStringLiteral("Charlie"));
    writeSong(QStringLiteral("Sub/s.sng"), QStringLiteral("Sierra"));
    TTunelogForm form;
    showAtTopLeft(form, 4);
    form.btnShowFolders->trigger();
    TFolderTreeView* tree = form.FolderTree();
    tree->RevealPath(songs.filePath("Sub"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->IndexOfPath(songs.filePath("Sub")).isValid(); }, 10000));
    QTest::qWait(200);
    const QPoint sub = tree->viewport()->mapToGlobal(tree->visualRect(tree->IndexOfPath(songs.filePath("Sub"))).center());
    writePlan(select(form, {QStringLiteral("Alpha"), QStringLiteral("Charlie")}), sub, {a, c});

    const SongTable& all = form.SongsDataModule().SongsMemTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return all.findFileName(songs.filePath("Sub/c.sng")) >= 0; }, 60000))
        << "the songs did not arrive in the folder";
    QTest::qWait(100);
    EXPECT_FALSE(form.DragDrop()->Dragging());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(c));
    QStringList paths;
    for (int row = 0; row < all.recordCount(); ++row)
        paths << all.record(row).text(SongField::AbsoluteFileName);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{songs.filePath("Sub/a.sng"), songs.filePath("Sub/c.sng"), songs.filePath("Sub/s.sng"), b}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST(SongDragOutOnADisplay, SongsDraggedOutOfTheGridReachAnotherProgramWithTheirFiles)
{
    test::VirtualDisplay display;
    if (!display.isValid())
        GTEST_SKIP() << "no display server could be started (Xvfb)";
    const QString dropTarget = QCoreApplication::applicationDirPath() + QStringLiteral("/tunelog_test_drop_target");
    ASSERT_TRUE(QFileInfo(dropTarget).isExecutable()) << dropTarget.toStdString();
    QTemporaryDir work;
    const QString report = work.filePath(QStringLiteral("received.json"));
    const QString from = work.filePath(QStringLiteral("from.json"));
    const QString done = work.filePath(QStringLiteral("done"));
    const QProcessEnvironment env = displayEnvironment(display, from, done);

    QProcess target;
    target.setProcessEnvironment(env);
    target.setProcessChannelMode(QProcess::ForwardedChannels);
    target.start(dropTarget, {report, QString::number(kTargetX), QString::number(kTargetY), QString::number(kTargetSize),
                              QString::number(kTargetSize)});
    const auto stopTarget = qScopeGuard([&] { stop(target); });
    ASSERT_TRUE(waitForFile(report + QStringLiteral(".ready"), 30000, &target)) << "the drop target did not show";

    QProcess program;
    startProgram(program, env, QStringLiteral("GridWithTwoSongsSelected"));
    const auto stopProgram = qScopeGuard([&] { stop(program); });
    ASSERT_TRUE(waitForFile(from, 60000, &program)) << "the program did not show its grid";
    const DragPlan plan = readPlan(from);
    dragByHand(env, plan.from, QPoint(kTargetX + kTargetSize / 2, kTargetY + kTargetSize / 2));

    const bool received = waitForFile(report, 20000);
    ASSERT_TRUE(test::writeFile(done, "done\n"));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << "the program's side failed (see its output above)";
    ASSERT_TRUE(received) << "the other program got no drop";

    const QJsonObject got = QJsonDocument::fromJson(test::readFile(report)).object();
    const QJsonObject formats = got.value(QStringLiteral("formats")).toObject();
    QStringList urls;
    for (const QJsonValue url : got.value(QStringLiteral("urls")).toArray())
        urls << url.toString();
    QStringList expected;
    for (const QString& file : plan.files)
        expected << QUrl::fromLocalFile(file).toString();
    EXPECT_EQ(urls, expected) << "bytes of text/uri-list received: " << formats.value(QStringLiteral("text/uri-list")).toInt();
    // The file managers' own format comes with the files too.
    EXPECT_GT(formats.value(QStringLiteral("x-special/gnome-copied-files")).toInt(), 0)
        << QJsonDocument(formats).toJson().toStdString();
}

TEST(SongDragOutOnADisplay, SongsDraggedOntoTheProgramsOwnTreeMoveThere)
{
    test::VirtualDisplay display;
    if (!display.isValid())
        GTEST_SKIP() << "no display server could be started (Xvfb)";
    QTemporaryDir work;
    const QString from = work.filePath(QStringLiteral("from.json"));
    const QProcessEnvironment env = displayEnvironment(display, from, work.filePath(QStringLiteral("done")));
    QProcess program;
    startProgram(program, env, QStringLiteral("SongsDraggedOntoTheTree"));
    const auto stopProgram = qScopeGuard([&] { stop(program); });
    ASSERT_TRUE(waitForFile(from, 60000, &program)) << "the program did not show its grid";
    const DragPlan plan = readPlan(from);
    ASSERT_TRUE(plan.to.has_value());
    dragByHand(env, plan.from, *plan.to);
    ASSERT_TRUE(program.waitForFinished(90000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << "the program's side failed (see its output above)";
}
