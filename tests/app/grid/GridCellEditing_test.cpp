// Editing cells of the main window's grid as a user does, with keys and the mouse on the real
// window: a text pasted into a one-line cell, the quality-check cells, the selection that
// edit mode keeps, and a cell edit that its song file refuses. Also the write-back's own
// refusal of a header value with a line break.
#include "app/MainFormFixture.h"
#include "app/WindowInput.h"
#include "app/commands/SongCommands.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/WriteBack.h"
#include "app/preview/SongPreview.h"
#include "songs/SongFileOnDisk.h"

#include <QClipboard>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLineEdit>
#include <QToolBar>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class GridCellEditingTest : public test::MainFormFixture {
protected:
    // Shows the form as the active window, so keys reach its focused widget.
    void showActive(TTunelogForm& form, int count)
    {
        showForm(form, count);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    static void key(TTunelogForm& form, int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form.windowHandle(), Qt::Key(key), modifiers);
    }
    static void pressToolbarButton(TTunelogForm& form, QAction* action)
    {
        test::clickAt(form.StandardBar()->widgetForAction(action));
    }
    // The header lines of a song file's bytes (UTF-8, CR LF), up to the separator.
    static QStringList headerOf(const QByteArray& bytes)
    {
        QStringList header;
        for (const QString& line : QString::fromUtf8(bytes).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"))) {
            if (line == QLatin1String("---"))
                break;
            header << line;
        }
        return header;
    }
};

// The common paste carries line breaks (a trailing one most of all). In a one-line cell each
// becomes one blank, so the song's header keeps its lines and its song text stays the text.
TEST_F(GridCellEditingTest, LineBreaksPastedIntoAOneLineCellBecomeBlanks)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    writeSong(QStringLiteral("b.sng"), QStringLiteral("Zulu"));
    TTunelogForm form;
    showActive(form, 2);
    pressToolbarButton(form, form.btnEdit);
    ASSERT_TRUE(form.btnEdit->isChecked());
    TSongGridView* grid = form.Grid();
    grid->setFocus();
    QAbstractItemModel* m = grid->model();

    struct Case {
        const char* field;
        QString pasted;
        QString cell;
    };
    const Case cases[] = {
        {"Title", QStringLiteral("Amazing Grace\n---\nInjected"), QStringLiteral("Amazing Grace --- Injected")},
        {"Title", QStringLiteral("Grace\r\n"), QStringLiteral("Grace ")},
        {"Copyright", QStringLiteral("2001 Someone\r\nAll rights reserved"), QStringLiteral("2001 Someone All rights reserved")},
        {"Copyright", QStringLiteral("A\rB\n\nC"), QStringLiteral("A B  C")},
        {"Author", QStringLiteral("A") + QChar(QChar::LineSeparator) + QStringLiteral("B") + QChar(QChar::ParagraphSeparator),
         QStringLiteral("A B ")},
    };
    QString title = QStringLiteral("Alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": " + c.pasted.toStdString());
        const int column = form.GridColumn(songGridColumnByField(QString::fromLatin1(c.field)));
        const int row = rowOfTitle(form, title);
        ASSERT_GE(row, 0);
        grid->setCurrentIndex(m->index(row, column));
        key(form, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        QGuiApplication::clipboard()->setText(c.pasted);
        key(form, Qt::Key_A, Qt::ControlModifier);
        key(form, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor->text(), c.cell);
        // Enter ends the editing; leaving the row writes the song.
        key(form, Qt::Key_Return);
        key(form, row == 0 ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(form.ShownTable().state(), SongTableState::Browse);
        if (QLatin1String(c.field) == QLatin1String("Title"))
            title = c.cell;
        const int now = rowOfTitle(form, title);
        ASSERT_GE(now, 0) << "the title is not in the grid";
        EXPECT_EQ(m->index(now, column).data().toString(), c.cell);

        const QByteArray bytes = test::readFile(a);
        const QStringList header = headerOf(bytes);
        const QString tag = QLatin1String(c.field) == QLatin1String("Copyright") ? QStringLiteral("#(c)")
                                                                                  : u'#' + QLatin1String(c.field);
        EXPECT_TRUE(header.contains(tag + u'=' + c.cell)) << bytes.constData();
        for (const QString& line : header)
            EXPECT_TRUE(line.startsWith(u'#') && line.contains(u'=')) << "a stray header line: " << line.toStdString();
        EXPECT_TRUE(bytes.endsWith("\r\n---\r\nLine one\r\n")) << bytes.constData();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// What reaches the write-back by another road than the cell editor is refused there: the
// message names the field, the file is not written and the edit stays pending.
TEST_F(GridCellEditingTest, TheWriteBackRefusesAHeaderValueWithALineBreak)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QByteArray before = test::readFile(a);
    class Context : public TWriteBackContext {
    public:
        QString path;
        QStringList shown;
        QString SongMemoText() const override { return QStringLiteral("Line one"); }
        QString SongMemoSongFileName() const override { return path; }
        void SongFileRenamed(const QString&) override {}
        bool SongMemoTextModified() const override { return false; }
        void ShowError(const QString& message) override { shown << message; }
    } context;
    context.path = a;
    SongTable table(SongTableKind::AllSongs);
    SongRecord r;
    r.setText(SongField::AbsoluteFileName, a);
    r.setText(SongField::FileName, QStringLiteral("a.sng"));
    r.setText(SongField::Title, QStringLiteral("Alpha"));
    table.appendRecord(r);
    table.setBeforePost([&context](SongTable& t) { WriteBackSong(t, context); });
    for (const auto& [field, tag] : {std::pair{SongField::Title, "#Title"}, std::pair{SongField::Rights, "#Rights"}}) {
        SCOPED_TRACE(tag);
        table.edit(0);
        table.setValue(field, QStringLiteral("first\nsecond"));
        try {
            table.post();
            ADD_FAILURE() << "written: " << test::readFile(a).constData();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(tag))) << e.message().toStdString();
        }
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(test::readFile(a), before);
        table.cancel();
    }
    EXPECT_TRUE(context.shown.isEmpty()) << context.shown.join(u'\n').toStdString();
}

// A quality-check cell is a check the user sets or clears: a click or Space toggles it, no
// key opens an editor or stores a number (2, the grey state, is set only by the product; 9
// is no state at all). Edit mode selects one row only, so the commands on the selected rows
// act on that row.
TEST_F(GridCellEditingTest, QualityChecksOnlyToggleAndEditModeKeepsOneRowSelected)
{
    const QString a = writeSong(QStringLiteral("a.sng"), QStringLiteral("Alpha"));
    const QString b = writeSong(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    const QString c = writeSong(QStringLiteral("c.sng"), QStringLiteral("Gamma"));
    TTunelogForm form;
    showActive(form, 3);
    TSongGridView* grid = form.Grid();
    grid->setFocus();
    QAbstractItemModel* m = grid->model();
    const int title = form.GridColumn(colTitle);
    auto cellCentre = [&](int row, int column) { return grid->visualRect(m->index(row, column)).center(); };

    // Three rows selected with the mouse, the focus on Beta.
    test::clickAt(grid->viewport(), cellCentre(rowOfTitle(form, "Alpha"), title));
    test::clickAt(grid->viewport(), cellCentre(rowOfTitle(form, "Gamma"), title), Qt::LeftButton, Qt::ShiftModifier);
    test::clickAt(grid->viewport(), cellCentre(rowOfTitle(form, "Beta"), title), Qt::LeftButton, Qt::ControlModifier);
    test::clickAt(grid->viewport(), cellCentre(rowOfTitle(form, "Beta"), title), Qt::LeftButton, Qt::ControlModifier);
    form.Commands()->CollectSelectedFileNames();
    ASSERT_EQ(form.Commands()->SelectedFileNames(), (QStringList{a, b, c}));
    ASSERT_EQ(form.GetSelectedFileName(), b);

    pressToolbarButton(form, form.btnEdit);
    ASSERT_TRUE(form.btnEdit->isChecked());
    form.Commands()->CollectSelectedFileNames();
    EXPECT_EQ(form.Commands()->SelectedFileNames(), QStringList{b});

    const int qa = form.GridColumn(songGridColumnByField(u"SongQAText"));
    const int row = rowOfTitle(form, "Beta");
    grid->setCurrentIndex(m->index(row, qa));
    const QModelIndex cell = m->index(row, qa);
    auto value = [&] { return cell.data(Qt::EditRole); };
    ASSERT_EQ(value().toInt(), 0);

    for (int k : {int(Qt::Key_2), int(Qt::Key_9), int(Qt::Key_1), int(Qt::Key_F2), int(Qt::Key_Return)}) {
        SCOPED_TRACE(k);
        key(form, k);
        EXPECT_FALSE(grid->isEditorOpen()) << "an editor opened";
        key(form, Qt::Key_Escape); // closes an editor that opened, keeping the old value
        EXPECT_EQ(value().toInt(), 0);
    }
    QTest::mouseDClick(test::windowOf(grid), Qt::LeftButton, {}, test::windowPoint(grid->viewport(), cellCentre(row, qa)));
    EXPECT_FALSE(grid->isEditorOpen()) << "an editor opened";
    key(form, Qt::Key_Escape);
    EXPECT_EQ(value().toInt(), 0);

    key(form, Qt::Key_Space);
    EXPECT_EQ(value().toInt(), 1);
    key(form, Qt::Key_Space);
    EXPECT_EQ(value().toInt(), 0);
    test::clickAt(grid->viewport(), cellCentre(row, qa));
    EXPECT_EQ(value().toInt(), 1);
    EXPECT_FALSE(grid->isEditorOpen());

    // Leaving the row writes the check into the song.
    key(form, Qt::Key_Down);
    EXPECT_EQ(form.ShownTable().state(), SongTableState::Browse);
    EXPECT_TRUE(test::readFile(b).contains("#SongQA=t\r\n")) << test::readFile(b).constData();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// A cell edit that its song file refuses (read-only, changed by another program) is never lost
// by moving on. Leaving its row with a click on another row or with Down is refused with the
// file's message: the grid stays on the row with the edit pending, and the preview on its song.
// Choosing another folder in the tree hides the row; the preview keeps the song, saying so.
// Once the file may be written, leaving again writes the edit; Escape drops the edit of a file
// that another program changed, which keeps that program's version.
TEST_F(GridCellEditingTest, ACellEditThatItsFileRefusesStaysUntilItIsSavedOrDropped)
{
    enum class Leave { Click, Down, Folder };
    const struct {
        const char* name;
        Leave leave;
    } leaves[] = {{"a click on another row", Leave::Click}, {"Down", Leave::Down}, {"another folder", Leave::Folder}};
    for (const auto& r : kRefusals) {
        for (const auto& l : leaves) {
            SCOPED_TRACE(std::string(r.name) + ", left by " + l.name);
            startOver();
            const QString a = writeSong(QStringLiteral("Praise/a.sng"), QStringLiteral("Alpha"));
            const QString b = writeSong(QStringLiteral("Praise/b.sng"), QStringLiteral("Beta"));
            writeSong(QStringLiteral("Hymns/h.sng"), QStringLiteral("Hymn"));
            TTunelogForm form;
            ASSERT_NO_FATAL_FAILURE(showActive(form, 3));
            pressToolbarButton(form, form.btnEdit);
            if (l.leave == Leave::Folder) {
                pressToolbarButton(form, form.btnShowFolders);
                ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
            }
            TSongGridView* grid = form.Grid();
            const int author = form.GridColumn(songGridColumnByField(u"Author"));
            const auto authorCell = [&] { return grid->model()->index(rowOfTitle(form, QStringLiteral("Alpha")), author); };
            const auto leave = [&] {
                switch (l.leave) {
                case Leave::Click:
                    clickRow(form, QStringLiteral("Beta"));
                    break;
                case Leave::Down:
                    key(form, Qt::Key_Down);
                    break;
                case Leave::Folder:
                    chooseFolder(form, QStringLiteral("Hymns"));
                    break;
                }
            };

            // The user types a new author into Alpha's cell and leaves the row with the editor open.
            grid->scrollTo(authorCell());
            test::clickAt(grid->viewport(), grid->visualRect(authorCell()).center());
            ASSERT_EQ(form.GetSelectedFileName(), a);
            ASSERT_NO_FATAL_FAILURE(refuse(r.refusal, a, QStringLiteral("Alpha")));
            const QByteArray file = test::readFile(a);
            key(form, Qt::Key_F2);
            ASSERT_TRUE(grid->isEditorOpen());
            key(form, Qt::Key_A, Qt::ControlModifier);
            for (const char c : QByteArrayLiteral("Newton"))
                QTest::keyClick(form.windowHandle(), c);
            ASSERT_NO_FATAL_FAILURE(leave());

            EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 5000)) << "no refusal was shown";
            QTest::qWait(200); // a preview that follows the grid does it within the next events
            EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
            for (const QString& e : std::as_const(errors))
                EXPECT_TRUE(e.contains(QLatin1String(r.message))) << e.toStdString();
            errors.clear();
            EXPECT_EQ(form.ShownTable().state(), SongTableState::Edit) << "the edit is gone";
            EXPECT_EQ(form.ShownTable().editBuffer().text(SongField::Author), QStringLiteral("Newton"));
            EXPECT_EQ(form.Preview()->SongMemoSongFileName(), a) << "the preview left the song";
            EXPECT_EQ(form.SongMemo->toPlainText(), QStringLiteral("Line one"));
            if (l.leave == Leave::Folder) {
                EXPECT_EQ(rowOfTitle(form, QStringLiteral("Alpha")), -1);
                EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(),
                          QStringLiteral("%1 (not saved: the song file refused the change; it stays pending until it "
                                         "is saved, Escape drops it)")
                              .arg(a));
            } else {
                EXPECT_EQ(form.GetSelectedFileName(), a) << "the grid left the row";
                EXPECT_EQ(authorCell().data().toString(), QStringLiteral("Newton"));
                EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), a);
            }
            EXPECT_EQ(test::readFile(a), file);

            if (r.refusal == Refusal::ReadOnly) {
                // Mended: leaving again writes the edit.
                ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0644), 0);
                if (l.leave == Leave::Folder) {
                    ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
                    clickRow(form, QStringLiteral("Beta"));
                } else {
                    ASSERT_NO_FATAL_FAILURE(leave());
                }
                const QByteArray written = test::readFile(a);
                EXPECT_TRUE(headerOf(written).contains(QStringLiteral("#Author=Newton"))) << written.constData();
                EXPECT_TRUE(written.endsWith("\r\n---\r\nLine one\r\n")) << written.constData();
                EXPECT_EQ(form.ShownTable().state(), SongTableState::Browse);
            } else {
                // Dropped: the row shows what the program read, and the file keeps the other version.
                key(form, Qt::Key_Escape);
                EXPECT_EQ(form.ShownTable().state(), SongTableState::Browse);
                if (l.leave == Leave::Folder) {
                    ASSERT_NO_FATAL_FAILURE(chooseFolder(form, QStringLiteral("Praise")));
                    clickRow(form, QStringLiteral("Beta"));
                } else {
                    EXPECT_EQ(authorCell().data().toString(), QString());
                    ASSERT_NO_FATAL_FAILURE(leave());
                }
                EXPECT_EQ(test::readFile(a), theirs(QStringLiteral("Alpha")));
            }
            // The grid has left the song, and the preview follows it.
            EXPECT_EQ(form.GetSelectedFileName(), b);
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.Preview()->SongMemoSongFileName() == b; }, 5000))
                << form.Preview()->SongMemoSongFileName().toStdString();
            EXPECT_EQ(form.dxSongtextDockPanel->windowTitle(), b);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        }
    }
}

} // namespace
