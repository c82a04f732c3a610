// A song the schedule lists twice, edited in both rows of the grid: after every write or
// rename of its file, each record of that file (both schedule rows and the all-songs record)
// holds what the file holds, so either row can be edited next; the preview edits the row the
// grid shows; and a song changed by another program points the user to what reads the
// schedule again, not to F5 (which reads the all-songs table only).
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "foundation/QKDirectories.h"
#include "foundation/PlugInUtil.h"

#include <QPlainTextEdit>
#include <QToolBar>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class ScheduleDuplicatesTest : public test::MainFormFixture {
protected:
    QString song(const QString& name, const QString& title)
    {
        const QString path = writeSong(name, title);
        EXPECT_TRUE(test::writeFile(path, "#Title=" + title.toUtf8() + "\r\n---\r\n" + title.toUtf8() + " text\r\n"));
        return path;
    }
    // The form on the song folder, active, showing the schedule in edit mode with the preview.
    void openSchedule(TTunelogForm& form, int songCount, int scheduleCount)
    {
        showForm(form, songCount);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        press(form, form.btnShowText);
        press(form, form.btnLoadSchedule);
        ASSERT_EQ(&form.ShownTable(), &form.SongsDataModule().tbAblaufplan());
        ASSERT_EQ(form.Grid()->model()->rowCount(), scheduleCount);
        press(form, form.btnEdit);
        ASSERT_TRUE(form.btnEdit->isChecked());
    }
    static void press(TTunelogForm& form, QAction* action) { test::clickAt(form.StandardBar()->widgetForAction(action)); }
    static void key(TTunelogForm& form, int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form.windowHandle(), Qt::Key(key), modifiers);
    }
    static void clickCell(TTunelogForm& form, int row, int column)
    {
        const QModelIndex cell = form.Grid()->model()->index(row, column);
        form.Grid()->scrollTo(cell);
        test::clickAt(form.Grid()->viewport(), form.Grid()->visualRect(cell).center());
    }
    // Types `text` into the cell (its old text replaced) and leaves the row for `leaveTo`.
    static void editCell(TTunelogForm& form, int row, int column, const QString& text, int leaveTo)
    {
        clickCell(form, row, column);
        key(form, Qt::Key_F2);
        ASSERT_TRUE(form.Grid()->isEditorOpen());
        key(form, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            QTest::keyClick(form.windowHandle(), c.toLatin1());
        key(form, Qt::Key_Return);
        clickCell(form, leaveTo, form.GridColumn(colTitle));
    }
    // Every record of the song file `path` in both tables: table name, values and stamp.
    struct Copy {
        const SongTable* table;
        SongRecord record;
    };
    static QList<Copy> recordsOf(TTunelogForm& form, const QString& path)
    {
        QList<Copy> copies;
        for (SongTable* t : {&form.SongsDataModule().SongsMemTable(), &form.SongsDataModule().tbAblaufplan()})
            for (int r = 0; r < t->recordCount(); ++r)
                if (t->record(r).text(SongField::AbsoluteFileName) == path)
                    copies << Copy{t, t->record(r)};
        return copies;
    }
    // All three records of the song (two schedule rows, one library record) hold `author`
    // and the stamp of what the file holds now.
    static void expectAllRecordsHold(TTunelogForm& form, const QString& path, const QString& author)
    {
        const QList<Copy> copies = recordsOf(form, path);
        ASSERT_EQ(copies.size(), 3) << "records of " << path.toStdString();
        const platform::FileStamp now = platform::fileStampOf(path, test::readFile(path));
        for (const Copy& c : copies) {
            SCOPED_TRACE(c.table->name().toStdString());
            EXPECT_EQ(c.record.text(SongField::Author), author);
            EXPECT_EQ(c.record.text(SongField::FileName), QFileInfo(path).fileName());
            EXPECT_TRUE(c.record.fileStamp() == now) << "a stale stamp";
        }
    }
};

TEST_F(ScheduleDuplicatesTest, AnEditOfEitherRowReachesEveryRecordOfTheSong)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng"), QStringLiteral("a.sng")});
    TTunelogForm form;
    openSchedule(form, 2, 3);
    const int author = form.GridColumn(songGridColumnByField(u"Author"));

    // The first row of the song, then the second: each takes its edit.
    editCell(form, 0, author, QStringLiteral("Neander"), 1);
    EXPECT_TRUE(test::readFile(a).contains("#Author=Neander\r\n")) << test::readFile(a).constData();
    expectAllRecordsHold(form, a, QStringLiteral("Neander"));
    editCell(form, 2, author, QStringLiteral("Gerhardt"), 1);
    EXPECT_TRUE(test::readFile(a).contains("#Author=Gerhardt\r\n")) << test::readFile(a).constData();
    expectAllRecordsHold(form, a, QStringLiteral("Gerhardt"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(ScheduleDuplicatesTest, ThePreviewEditsTheRowTheGridShows)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng"), QStringLiteral("a.sng")});
    TTunelogForm form;
    openSchedule(form, 2, 3);
    SongTable& schedule = form.SongsDataModule().tbAblaufplan();

    // The second row of the song: the preview's text goes with that row's record.
    clickCell(form, 2, form.GridColumn(colTitle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Alpha text"); }, 5000));
    test::clickAt(form.SongMemo->viewport(), QPoint(5, 5));
    key(form, Qt::Key_Home, Qt::ControlModifier);
    for (const QChar c : QStringLiteral("More "))
        QTest::keyClick(form.windowHandle(), c.toLatin1());
    ASSERT_EQ(schedule.state(), SongTableState::Edit);
    EXPECT_EQ(schedule.editRow(), 2) << "the preview edits another row of the song";
    clickCell(form, 1, form.GridColumn(colTitle));
    EXPECT_TRUE(test::readFile(a).endsWith("---\r\nMore Alpha text\r\n")) << test::readFile(a).constData();
    expectAllRecordsHold(form, a, QString());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(ScheduleDuplicatesTest, ARenameInOneRowMovesEveryRecordOfTheSong)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng"), QStringLiteral("a.sng")});
    TTunelogForm form;
    openSchedule(form, 2, 3);
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    const int fileName = form.GridColumn(songGridColumnByField(u"FileName"));

    editCell(form, 0, fileName, QStringLiteral("a2.sng"), 1);
    const QString a2 = songs.filePath(QStringLiteral("a2.sng"));
    ASSERT_TRUE(QFileInfo::exists(a2));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(recordsOf(form, a).isEmpty()) << "a record names the old file";
    expectAllRecordsHold(form, a2, QString());
    // The song's other row edits the renamed file.
    editCell(form, 2, author, QStringLiteral("Tersteegen"), 1);
    EXPECT_TRUE(test::readFile(a2).contains("#Author=Tersteegen\r\n")) << test::readFile(a2).constData();
    expectAllRecordsHold(form, a2, QStringLiteral("Tersteegen"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// F5 reads the all-songs table only: for a schedule row whose song another program changed,
// the message says what helps (Escape, then Load Schedule), and F5 neither drops the edit
// nor claims to read the song again.
TEST_F(ScheduleDuplicatesTest, AScheduleSongChangedElsewhereIsNotSentToF5)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    writeSchedule({QStringLiteral("a.sng"), QStringLiteral("b.sng")});
    TTunelogForm form;
    openSchedule(form, 2, 2);
    SongTable& schedule = form.SongsDataModule().tbAblaufplan();
    const int author = form.GridColumn(songGridColumnByField(u"Author"));

    const QByteArray theirs = "#Title=Alpha\r\n---\r\nAlpha text from the product\r\n";
    ASSERT_TRUE(test::writeFile(a, theirs));
    editCell(form, 0, author, QStringLiteral("Neander"), 1);
    EXPECT_EQ(test::readFile(a), theirs);
    ASSERT_EQ(schedule.state(), SongTableState::Edit);
    ASSERT_FALSE(errors.isEmpty());
    for (const QString& message : std::as_const(errors)) {
        EXPECT_TRUE(message.contains(u'"' + a + u'"')) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("F5"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("Load Schedule"))) << message.toStdString();
    }
    errors.clear();

    key(form, Qt::Key_F5);
    EXPECT_EQ(schedule.state(), SongTableState::Edit) << "F5 dropped the edit";
    EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    for (const QString& message : std::as_const(errors)) {
        EXPECT_FALSE(message.contains(QLatin1String("F5"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("read again"))) << message.toStdString();
    }
    errors.clear();

    // What the message says helps: Escape, then Load Schedule; the song takes the edit then.
    key(form, Qt::Key_Escape);
    ASSERT_EQ(schedule.state(), SongTableState::Browse);
    press(form, form.btnLoadSchedule);
    editCell(form, 0, author, QStringLiteral("Neander"), 1);
    const QByteArray now = test::readFile(a);
    EXPECT_TRUE(now.contains("#Author=Neander\r\n")) << now.constData();
    EXPECT_TRUE(now.endsWith("---\r\nAlpha text from the product\r\n")) << now.constData();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
