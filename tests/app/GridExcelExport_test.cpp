// The Excel export: the workbook is read back with an independent reader (openpyxl, from
// python3) and compared cell by cell; failures leave an existing file as it was.
#include "app/GridExcelExport.h"
#include "app/GridGrouping.h"
#include "app/SongGridColumns.h"
#include "app/SongGridProxy.h"
#include "app/SongGridView.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace tunelog;

// Cut to 200 characters, because the comment compared below runs to many thousands and would flood
// the output of a failed check.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.left(200).toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The script turns values into text, so a number 2 and a text "2" have the same value here and
// differ only in type.
struct Cell {
    QString value;
    QString type; // openpyxl's data type: "s" for strings, "n" numbers, "f" formulas, "" empty
};

// Every row of the first worksheet as openpyxl reads it.
QList<QList<Cell>> readWorkbook(const QString& path)
{
    // Prints one JSON array per row, made of [value, type] pairs. An empty cell becomes two empty
    // strings, so it keeps its place and the columns stay aligned with the captions.
    static const char* script = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[["" if c.value is None else str(c.value), "" if c.value is None else c.data_type] for c in row]
        for row in ws.iter_rows()]
sys.stdout.write(json.dumps(rows))
)";
    // Debian's interpreter, which python3-openpyxl belongs to (not one first on the PATH).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    QList<QList<Cell>> rows;
    // waitForFinished also returns false when the interpreter could not be started. The caller
    // then gets an empty list, which is why the tests check the number of rows before they index
    // into it.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl failed: " << p.readAllStandardError().toStdString();
        return rows;
    }
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QList<Cell> cells;
        for (const QJsonValue& cell : row.toArray())
            cells << Cell{cell.toArray().at(0).toString(), cell.toArray().at(1).toString()};
        rows << cells;
    }
    return rows;
}

// Gives each test a fresh settings object and collects in errors what the program would otherwise
// show to the user.
class GridExcelExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings object is a global that an earlier test may have left behind; deleting a
        // null pointer does nothing.
        delete IniPXT;
        IniPXT = new TIniPXT;
        IniData().Language = QStringLiteral("Deutsch");
        previousPresenter = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
    }
    void TearDown() override
    {
        // The presenter set in SetUp holds this fixture's address, so it has to be replaced before
        // the fixture is gone.
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }
    void writeSong(const QString& name, const QByteArray& header)
    {
        // Adds the separator and one line of text, so header has to end with a line break of its
        // own.
        ASSERT_TRUE(test::writeFile(songs.filePath(name), header + "---\r\nLine one\r\n"));
    }

    QTemporaryDir songs;
    QTemporaryDir out;
    QStringList errors;
    ErrorPresenter previousPresenter;
};

// Three of the four songs pass the filter. The collapsed group and the selected row must make no
// difference: the export is expected to hold all three.
TEST_F(GridExcelExportTest, EveryRowTheGridShowsIsWrittenAsTextCells)
{
    // A 40,000-character comment with umlauts (stored the way song files keep comments).
    QString comment;
    // Each piece carries the length reached so far, so no two are alike and a cut or a shift at
    // the wrong place shows in the comparison.
    while (comment.size() < 40000)
        comment += QStringLiteral("Grüße aus Köln %1. ").arg(comment.size());
    comment.truncate(40000);
    const QByteArray encoded = (QByteArray("\xEF\xBB\xBF") + comment.toUtf8()).toBase64();
    // The second "=" belongs to the title, which is therefore "=1+1", a text that a spreadsheet
    // would take for a formula if it were not stored as a string.
    writeSong(QStringLiteral("a.sng"), "#Title==1+1\r\n#Author=M\xC3\xBCller\r\n#Comments=" + encoded + "\r\n");
    // The literal is split before the "e" because a hex escape would swallow it as another digit.
    // Key C moved up by two half-tones is the D checked below.
    writeSong(QStringLiteral("b.sng"), "#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n#Author=Anna\r\n#Key=C\r\n#Transpose=2\r\n");
    writeSong(QStringLiteral("c.sng"), "#Title=@at +49 -1\r\n#Author=M\xC3\xBCller\r\n#Songbook=Hymns\r\n");
    // The filter below says "other" in lower case, and this song is expected to drop out all the
    // same.
    writeSong(QStringLiteral("d.sng"), "#Title=Filtered\r\n#Author=Zed\r\n#Songbook=Other\r\n");

    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    // A filter, grouping by author with the "Müller" group collapsed, one row selected.
    form.GridProxy()->setColumnFilter(form.GridColumn(songGridColumnByField(u"Songbook")),
                                      {TGridFilterCondition::NotEqual, QStringLiteral("other")});
    form.SetGroupColumns({form.GridColumn(songGridColumnByField(u"Author"))});
    auto* grouped = qobject_cast<TGroupedSongModel*>(form.Grid()->model());
    ASSERT_NE(grouped, nullptr);
    // rowCount() is asked again on each pass, because collapsing a group takes its rows out of the
    // model while the loop runs.
    for (int row = 0; row < grouped->rowCount(); ++row)
        if (grouped->isGroupRow(row) && grouped->data(grouped->index(row, 0), TGroupedSongModel::GroupTextRole)
                                            .toString()
                                            .contains(QStringLiteral("Müller")))
            grouped->toggleExpanded(row);
    ASSERT_EQ(grouped->rowCount(), 3); // two group headers and Anna's song
    // Row 1 is Anna's song, between the two headers. Were the selection obeyed, the workbook would
    // hold one song instead of three.
    form.Grid()->selectionModel()->select(grouped->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    // Stands in for the file dialog, which would wait for a user.
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 4); // the captions and the three songs the grid shows
    QStringList expectedCaptions;
    // Takes the visible columns in the order the grid displays them, which the workbook's first
    // row has to match.
    for (int design : form.DisplayedColumns())
        if (form.ColumnVisible(design))
            expectedCaptions << songGridColumnCaption(design);
    QStringList captions;
    for (const Cell& c : rows[0]) {
        captions << c.value;
        EXPECT_EQ(c.type, QStringLiteral("s"));
    }
    ASSERT_EQ(captions, expectedCaptions);
    // Finds a cell by its column's caption, so the checks do not depend on the column order. A
    // column that is missing gives an empty cell, and the check fails instead of reading out of
    // range.
    const auto cell = [&](int row, const char16_t* field) -> const Cell& {
        // Static because the lambda returns a reference, which has to stay valid after the call.
        static const Cell empty;
        const qsizetype c = captions.indexOf(songGridColumnCaption(songGridColumnByField(field)));
        return c >= 0 && c < rows[row].size() ? rows[row][c] : empty;
    };

    // Grouped rows expanded, in the grid's order: Anna's song, then Müller's two.
    EXPECT_EQ(cell(1, u"Title").value, QStringLiteral("Grüße"));
    EXPECT_EQ(cell(1, u"Key").value, QStringLiteral("D")); // as the grid shows it
    QStringList muellerTitles{cell(2, u"Title").value, cell(3, u"Title").value};
    // The order inside the group is not what is tested here. After sorting, "=" comes before "@".
    muellerTitles.sort();
    EXPECT_EQ(muellerTitles, (QStringList{"=1+1", "@at +49 -1"}));
    const int formulaRow = cell(2, u"Title").value == QStringLiteral("=1+1") ? 2 : 3;
    EXPECT_EQ(cell(formulaRow, u"Title").type, QStringLiteral("s")); // text, not a formula
    EXPECT_EQ(cell(formulaRow, u"Author").value, QStringLiteral("Müller"));
    // left() gives the exact expectation because this text holds no surrogate pairs; the test
    // below covers those.
    EXPECT_EQ(cell(formulaRow, u"Comment").value, comment.left(ExcelCellMaxLength));
    EXPECT_EQ(cell(formulaRow, u"HasChords").value, QStringLiteral("No"));
    for (int r = 1; r < rows.size(); ++r)
        for (const Cell& c : rows[r])
            EXPECT_TRUE(c.type.isEmpty() || c.type == QStringLiteral("s")) << c.value.toStdString();
}

TEST(GridExcelExport, CellTextsAreCutAtTheCellLimitNeverInsideACharacter)
{
    const QString a(ExcelCellMaxLength + 10, QLatin1Char('a'));
    EXPECT_EQ(CutToExcelCell(a).size(), ExcelCellMaxLength);
    EXPECT_EQ(CutToExcelCell(QStringLiteral("kurz")), QStringLiteral("kurz"));
    // A character outside the basic plane across the limit is left out whole.
    const QString clef = QString(ExcelCellMaxLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001D11E") + QStringLiteral("b");
    // The clef takes two UTF-16 units and only the first would fit, so the result ends one unit
    // short of the limit.
    EXPECT_EQ(CutToExcelCell(clef), QString(ExcelCellMaxLength - 1, QLatin1Char('a')));
}

TEST(GridExcelExport, AFailedExportLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lieder.xlsx"));
    ASSERT_TRUE(test::writeFile(file, "old workbook"));
    const auto rows = [](int row, QStringList& cells) {
        // Fails halfway through the 1000 rows, when the export is well under way, and not before
        // it has begun.
        if (row == 500)
            throw EFileError(QStringLiteral("stopped"));
        cells << QString::number(row);
    };
    EXPECT_THROW(WriteXlsxFile(file, {QStringLiteral("N")}, 1000, rows), EFileError);
    EXPECT_EQ(test::readFile(file), QByteArray("old workbook"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Lieder.xlsx"}); // no temporary file left

    // A folder that does not exist: nothing is created.
    EXPECT_THROW(WriteXlsxFile(dir.filePath(QStringLiteral("missing/x.xlsx")), {QStringLiteral("N")}, 1, rows), EFileError);

    // A good export replaces the old file.
    WriteXlsxFile(file, {QStringLiteral("N")}, 3, [](int row, QStringList& cells) { cells << QString::number(row); });
    const QList<QList<Cell>> read = readWorkbook(file);
    // The caption row and rows 0 to 2, so the last one holds "2", stored as text although it looks
    // like a number.
    ASSERT_EQ(read.size(), 4);
    EXPECT_EQ(read[3][0].value, QStringLiteral("2"));
    EXPECT_EQ(read[3][0].type, QStringLiteral("s"));
}

TEST_F(GridExcelExportTest, ATextBeingTypedInACellIsExported)
{
    writeSong(QStringLiteral("a.sng"), "#Title=Old title\r\n");
    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    form.show();
    form.btnEdit->trigger();
    const QModelIndex title = form.Grid()->model()->index(0, form.GridColumn(colTitle));
    form.Grid()->setCurrentIndex(title);
    form.Grid()->edit(title);
    auto* editor = qobject_cast<QLineEdit*>(form.Grid()->indexWidget(title));
    ASSERT_NE(editor, nullptr);
    // Nothing here presses Enter or leaves the cell, so the text exists only in the open editor
    // when the export starts.
    editor->setText(QStringLiteral("Typed title"));

    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 2);
    // Searches the caption row for the title column; -1 means not found and is caught before it is
    // used as an index.
    const qsizetype c = [&] {
        for (qsizetype i = 0; i < rows[0].size(); ++i)
            if (rows[0][i].value == songGridColumnCaption(colTitle))
                return i;
        return qsizetype(-1);
    }();
    ASSERT_GE(c, 0);
    EXPECT_EQ(rows[1][c].value, QStringLiteral("Typed title"));
}

} // namespace
