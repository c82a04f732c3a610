// Closing the main window while an edit is pending that its song file refuses. A file that
// cannot take the edit (read-only) makes the window ask: drop the edit and close, or keep the
// window open with it (Cancel, Escape). A file that another program changed is not asked
// about: the message says how to go on, and the window stays. (Only a termination request
// ends the program with the edit unsaved without asking; see Tunelog_test.)
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"

#include <QPlainTextEdit>
#include <QToolBar>

#include <sys/stat.h>

using namespace tunelog;

namespace {

enum class PendingEdit { GridCell, PreviewText };
enum class Refusal { ReadOnly, ChangedElsewhere };

class WindowCloseTest : public test::MainFormFixture {
protected:
    // The window shown on the folder of one song, active and in edit mode, and an edit of
    // the song pending that its file will refuse: its author changed in the grid, or text
    // typed at the start of the preview.
    void pendRefusedEdit(TTunelogForm& form, const QString& song, PendingEdit edit = PendingEdit::GridCell,
                         Refusal refusal = Refusal::ReadOnly)
    {
        showForm(form, 1, QFileInfo(song).absolutePath() + QLatin1Char('/'));
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        test::clickAt(form.StandardBar()->widgetForAction(form.btnEdit));
        ASSERT_TRUE(form.btnEdit->isChecked());
        if (edit == PendingEdit::GridCell) {
            QAbstractItemModel* m = form.Grid()->model();
            const QModelIndex author = m->index(0, form.GridColumn(songGridColumnByField(u"Author")));
            form.Grid()->setFocus();
            form.Grid()->setCurrentIndex(author);
            ASSERT_TRUE(m->setData(author, QStringLiteral("Neander")));
        } else {
            test::clickAt(form.StandardBar()->widgetForAction(form.btnShowText));
            ASSERT_TRUE(QTest::qWaitFor([&] { return form.SongMemo->toPlainText() == QStringLiteral("Line one"); }, 5000));
            test::clickAt(form.SongMemo->viewport(), QPoint(5, 5));
            QTest::keyClick(form.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
            for (const char c : QByteArray("New "))
                QTest::keyClick(form.windowHandle(), c);
            ASSERT_EQ(form.SongMemo->toPlainText(), QStringLiteral("New Line one"));
        }
        ASSERT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Edit);
        if (refusal == Refusal::ReadOnly)
            ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0444), 0);
        else
            ASSERT_TRUE(test::writeFile(song, "#Title=Alpha\r\n#Author=Another program\r\n---\r\nTheirs\r\n"));
    }
    static void pressEscape(QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }
    static void pressCancel(QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Cancel), Qt::LeftButton); }
    static void pressDrop(QMessageBox& box)
    {
        for (QAbstractButton* b : box.buttons())
            if (box.buttonRole(b) == QMessageBox::DestructiveRole) {
                EXPECT_EQ(b->text(), QStringLiteral("Drop Change and Close"));
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "the question offers no way to drop the change";
        box.reject();
    }
    // The window's own close request, as the title bar's button sends it, answered by
    // `answer`; the question's text (empty when none was asked).
    QString closeAnswering(TTunelogForm& form, void (*answer)(QMessageBox&))
    {
        QString asked;
        const QPointer<QTimer> watch = answerNextMessageBox(answer, &asked);
        form.windowHandle()->close();
        delete watch.data(); // a question is answered within the close request
        return asked;
    }
    static void expectAsksForReadOnly(const QString& asked, const QString& song)
    {
        EXPECT_TRUE(asked.contains(QStringLiteral("The file \"%1\" is read-only").arg(song))) << asked.toStdString();
        EXPECT_TRUE(asked.contains(QLatin1String("This change cannot be saved. Drop the change and close the window, "
                                                 "or keep the window open with the change (Cancel)?")))
            << asked.toStdString();
    }
};

// The window asks, and every answer but dropping keeps it open with the edit; once the file
// may be written, closing writes the edit.
TEST_F(WindowCloseTest, ARefusedEditKeepsTheWindowOpenUntilItIsMendedOrDropped)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QByteArray before = test::readFile(a);
    TTunelogForm form;
    ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a));
    SongTable& table = form.SongsDataModule().SongsMemTable();

    const struct {
        const char* name;
        void (*answer)(QMessageBox&);
    } keeps[] = {{"Escape", pressEscape}, {"Cancel", pressCancel}};
    for (const auto& k : keeps) {
        SCOPED_TRACE(k.name);
        errors.clear();
        expectAsksForReadOnly(closeAnswering(form, k.answer), a);
        EXPECT_TRUE(form.isVisible()) << "the window closed with the edit unsaved";
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(test::readFile(a), before);
    }

    // Mended: the file may be written now, and closing writes the edit without asking.
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0644), 0);
    errors.clear();
    EXPECT_EQ(closeAnswering(form, pressCancel), QString());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(test::readFile(a).contains("#Author=Neander\r\n"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

// Dropping in the question closes the window and leaves the file as it was, for an edit in
// the grid as for text typed into the preview; keeping it leaves the typed text in place.
TEST_F(WindowCloseTest, TheQuestionDropsTheRefusedEditAndTheWindowCloses)
{
    const struct {
        const char* name;
        PendingEdit edit;
    } cases[] = {{"grid cell", PendingEdit::GridCell}, {"preview text", PendingEdit::PreviewText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"), folder.path());
        const QByteArray before = test::readFile(a);
        TTunelogForm form;
        ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a, c.edit));
        if (c.edit == PendingEdit::PreviewText) {
            expectAsksForReadOnly(closeAnswering(form, pressEscape), a);
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.SongMemo->toPlainText(), QStringLiteral("New Line one"));
            EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Edit);
        }
        errors.clear();
        expectAsksForReadOnly(closeAnswering(form, pressDrop), a);
        EXPECT_FALSE(form.isVisible()) << "the window stayed open";
        EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(test::readFile(a), before);
        ::chmod(QFile::encodeName(a).constData(), 0644);
    }
}

TEST_F(WindowCloseTest, EscapeInTheWindowDropsTheRefusedEditAndTheWindowCloses)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QByteArray before = test::readFile(a);
    TTunelogForm form;
    ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a));

    expectAsksForReadOnly(closeAnswering(form, pressCancel), a);
    EXPECT_TRUE(form.isVisible());
    QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
    EXPECT_EQ(closeAnswering(form, pressCancel), QString());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(test::readFile(a), before);
    ::chmod(QFile::encodeName(a).constData(), 0644);
}

// A file that another program changed is not asked about: its message says that Escape
// drops the edit and F5 reads the files again, and the window stays open.
TEST_F(WindowCloseTest, AnEditOfAFileChangedElsewhereIsReportedAndTheWindowStays)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    TTunelogForm form;
    ASSERT_NO_FATAL_FAILURE(pendRefusedEdit(form, a, PendingEdit::PreviewText, Refusal::ChangedElsewhere));
    const QByteArray theirs = test::readFile(a);

    EXPECT_EQ(closeAnswering(form, pressCancel), QString());
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
    EXPECT_TRUE(errors[0].contains(QLatin1String("was changed by another program"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QLatin1String("Escape"))) << errors[0].toStdString();
    EXPECT_EQ(form.SongMemo->toPlainText(), QStringLiteral("New Line one"));

    errors.clear();
    QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(closeAnswering(form, pressCancel), QString());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(test::readFile(a), theirs);
}

} // namespace
