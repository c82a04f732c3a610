// The Excel export: the workbook is read back with an independent reader (openpyxl, from
// python3) and compared cell by cell; failures leave an existing file as it was.
#include "app/report/GridExcelExport.h"
#include "app/dl_Tunelog.h"
#include "app/grid/GridGrouping.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/gui/ErrorDialog.h"
#include "foundation/PlugInUtil.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardPaths>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.left(200).toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

struct Cell {
    QString value;
    QString type; // openpyxl's data type: "s" for strings, "n" numbers, "b" booleans, "f" formulas, "" empty
};

struct Sheet {
    QList<QList<Cell>> rows;
    QList<double> widths; // of the header row's columns, in the sheet's character units
};

// The first worksheet as openpyxl reads it.
Sheet readSheet(const QString& path)
{
    static const char* script = R"(
import json, sys, openpyxl
from openpyxl.utils import get_column_letter
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[["" if c.value is None else str(c.value), "" if c.value is None else c.data_type] for c in row]
        for row in ws.iter_rows()]
widths = [ws.column_dimensions[get_column_letter(i + 1)].width for i in range(len(rows[0]) if rows else 0)]
sys.stdout.write(json.dumps({"rows": rows, "widths": widths}))
)";
    // Debian's interpreter, which python3-openpyxl belongs to (not one first on the PATH).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    Sheet sheet;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl failed: " << p.readAllStandardError().toStdString();
        return sheet;
    }
    const QJsonObject read = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const QJsonValue& row : read.value(QStringLiteral("rows")).toArray()) {
        QList<Cell> cells;
        for (const QJsonValue& cell : row.toArray())
            cells << Cell{cell.toArray().at(0).toString(), cell.toArray().at(1).toString()};
        sheet.rows << cells;
    }
    for (const QJsonValue& width : read.value(QStringLiteral("widths")).toArray())
        sheet.widths << width.toDouble(-1);
    return sheet;
}

QList<QList<Cell>> readWorkbook(const QString& path)
{
    return readSheet(path).rows;
}

// The column of the sheet whose header row holds `caption`, or -1.
qsizetype columnCaptioned(const QList<QList<Cell>>& rows, const QString& caption)
{
    for (qsizetype i = 0; !rows.isEmpty() && i < rows[0].size(); ++i)
        if (rows[0][i].value == caption)
            return i;
    return -1;
}

// A column width as the file keeps it, in pixels: the file counts widths in digits of the
// default font (7 pixels wide), the cell's padding included.
int widthInPixels(double width)
{
    return int(std::nearbyint(width * 7));
}

class GridExcelExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete IniPXT;
        IniPXT = new TIniPXT;
        IniData().Language = QStringLiteral("Deutsch");
        previousPresenter = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
    }
    void TearDown() override
    {
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }
    void writeSong(const QString& name, const QByteArray& header)
    {
        ASSERT_TRUE(test::writeFile(songs.filePath(name), header + "---\r\nLine one\r\n"));
    }

    QTemporaryDir songs;
    QTemporaryDir out;
    QStringList errors;
    ErrorPresenter previousPresenter;
};

TEST_F(GridExcelExportTest, EveryRowTheGridShowsIsWrittenTextsAsText)
{
    // A 40,000-character comment with umlauts (stored the way song files keep comments).
    QString comment;
    while (comment.size() < 40000)
        comment += QStringLiteral("Grüße aus Köln %1. ").arg(comment.size());
    comment.truncate(40000);
    const QByteArray encoded = (QByteArray("\xEF\xBB\xBF") + comment.toUtf8()).toBase64();
    writeSong(QStringLiteral("a.sng"), "#Title==1+1\r\n#Author=M\xC3\xBCller\r\n#Comments=" + encoded + "\r\n");
    writeSong(QStringLiteral("b.sng"), "#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n#Author=Anna\r\n#Key=C\r\n#Transpose=2\r\n");
    writeSong(QStringLiteral("c.sng"), "#Title=@at +49 -1\r\n#Author=M\xC3\xBCller\r\n#Songbook=Hymns\r\n");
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
    for (int row = 0; row < grouped->rowCount(); ++row)
        if (grouped->isGroupRow(row) && grouped->data(grouped->index(row, 0), TGroupedSongModel::GroupTextRole)
                                            .toString()
                                            .contains(QStringLiteral("Müller")))
            grouped->toggleExpanded(row);
    ASSERT_EQ(grouped->rowCount(), 3); // two group headers and Anna's song
    form.Grid()->selectionModel()->select(grouped->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 4); // the captions and the three songs the grid shows
    QStringList expectedCaptions;
    for (int design : form.DisplayedColumns())
        if (form.ColumnVisible(design))
            expectedCaptions << songGridColumnCaption(design);
    QStringList captions;
    for (const Cell& c : rows[0]) {
        captions << c.value;
        EXPECT_EQ(c.type, QStringLiteral("s"));
    }
    ASSERT_EQ(captions, expectedCaptions);
    const auto cell = [&](int row, const char16_t* field) -> const Cell& {
        static const Cell empty;
        const qsizetype c = captions.indexOf(songGridColumnCaption(songGridColumnByField(field)));
        return c >= 0 && c < rows[row].size() ? rows[row][c] : empty;
    };

    // Grouped rows expanded, in the grid's order: Anna's song, then Müller's two.
    EXPECT_EQ(cell(1, u"Title").value, QStringLiteral("Grüße"));
    EXPECT_EQ(cell(1, u"Key").value, QStringLiteral("D")); // as the grid shows it
    QStringList muellerTitles{cell(2, u"Title").value, cell(3, u"Title").value};
    muellerTitles.sort();
    EXPECT_EQ(muellerTitles, (QStringList{"=1+1", "@at +49 -1"}));
    const int formulaRow = cell(2, u"Title").value == QStringLiteral("=1+1") ? 2 : 3;
    EXPECT_EQ(cell(formulaRow, u"Title").type, QStringLiteral("s")); // text, not a formula
    EXPECT_EQ(cell(formulaRow, u"Author").value, QStringLiteral("Müller"));
    EXPECT_EQ(cell(formulaRow, u"Comment").value, comment.left(ExcelCellMaxLength));
    EXPECT_EQ(cell(formulaRow, u"HasChords").value, QStringLiteral("Nein"));
    const qsizetype index = captions.indexOf(songGridColumnCaption(colAblaufplanIndex));
    for (int r = 1; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            if (c != index) { // the only number column shown here
                EXPECT_TRUE(rows[r][c].type.isEmpty() || rows[r][c].type == QStringLiteral("s")) << rows[r][c].value.toStdString();
            }
}

TEST(GridExcelExport, CellTextsAreCutAtTheCellLimitNeverInsideACharacter)
{
    const QString a(ExcelCellMaxLength + 10, QLatin1Char('a'));
    EXPECT_EQ(CutToExcelCell(a).size(), ExcelCellMaxLength);
    EXPECT_EQ(CutToExcelCell(QStringLiteral("kurz")), QStringLiteral("kurz"));
    // A character outside the basic plane across the limit is left out whole.
    const QString clef = QString(ExcelCellMaxLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001D11E") + QStringLiteral("b");
    EXPECT_EQ(CutToExcelCell(clef), QString(ExcelCellMaxLength - 1, QLatin1Char('a')));
}

TEST(GridExcelExport, AFailedExportLeavesTheOldFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lieder.xlsx"));
    ASSERT_TRUE(test::writeFile(file, "old workbook"));
    const auto rows = [](int row, QVariantList& cells) {
        if (row == 500)
            throw EFileError(QStringLiteral("stopped"));
        cells << QString::number(row);
    };
    const QList<TXlsxColumn> columns{{QStringLiteral("N"), 0}};
    EXPECT_THROW(WriteXlsxFile(file, columns, 1000, rows), EFileError);
    EXPECT_EQ(test::readFile(file), QByteArray("old workbook"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Lieder.xlsx"}); // no temporary file left

    // A folder that does not exist: nothing is created.
    EXPECT_THROW(WriteXlsxFile(dir.filePath(QStringLiteral("missing/x.xlsx")), columns, 1, rows), EFileError);

    // A good export replaces the old file.
    WriteXlsxFile(file, columns, 3, [](int row, QVariantList& cells) { cells << QString::number(row); });
    const QList<QList<Cell>> read = readWorkbook(file);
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
    editor->setText(QStringLiteral("Typed title"));

    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 2);
    const qsizetype c = columnCaptioned(rows, songGridColumnCaption(colTitle));
    ASSERT_GE(c, 0);
    EXPECT_EQ(rows[1][c].value, QStringLiteral("Typed title"));
}

} // namespace

namespace {

// Runs `act` on the first modal dialog of class T that comes up: the real dialog, from
// inside its own event loop. A file dialog may still be listing its folder and let the first
// Save pass, as a user's first click can: `act` runs again until the dialog has closed.
template <class T>
void whenModal(std::function<void(T&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    struct Acted {
        bool once = false;
        QPointer<T> dialog;
    };
    auto acted = std::make_shared<Acted>();
    QObject::connect(timer, &QTimer::timeout, [timer, act, acted] {
        if (acted->once && (!acted->dialog || !acted->dialog->isVisible())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        acted->once = true;
        acted->dialog = dialog;
        act(*dialog);
    });
    timer->start();
}

} // namespace

// Characters XML cannot carry never reach the workbook's XML: the file opens in an
// independent reader whatever a cell or a caption holds, each such character shown as
// U+FFFD and everything around it kept (also after a U+0000).
TEST(GridExcelExport, CharactersXmlCannotCarryLeaveTheWorkbookReadable)
{
    const QChar high(char16_t(0xD834));
    const QChar low(char16_t(0xDD1E));
    const QString clef = QString(high) + low;
    const QString replaced(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QString text;
        QString read; // as the reader gives it back
    } cases[] = {
        {"U+FFFE", QStringLiteral("Amazing\uFFFEGrace"), QStringLiteral("Amazing") + replaced + QStringLiteral("Grace")},
        {"U+FFFF", QStringLiteral("\uFFFF at the start"), replaced + QStringLiteral(" at the start")},
        {"U+0000", QStringLiteral("before") + QChar(0) + QStringLiteral("after"), QStringLiteral("before") + replaced + QStringLiteral("after")},
        {"a high surrogate alone", QStringLiteral("a") + high + QStringLiteral("b"), QStringLiteral("a") + replaced + QStringLiteral("b")},
        {"a low surrogate alone", low + QStringLiteral("b") + high, replaced + QStringLiteral("b") + replaced},
        {"two high surrogates, then a pair", QString(high) + high + low, replaced + clef},
        {"a character outside the basic plane", QStringLiteral("G ") + clef, QStringLiteral("G ") + clef},
        {"tab and line breaks", QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        // The writer carries these itself, escaped in the form spreadsheets read back (which
        // this reader leaves as it stands).
        {"other control characters", QStringLiteral("a\x01" "b\x1F"), QStringLiteral("a_x0001_b_x001F_")},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lieder.xlsx"));
    QList<TXlsxColumn> columns{{QStringLiteral("Case"), 0}};
    for (const auto& c : cases)
        columns << TXlsxColumn{QStringLiteral("Title ") + c.text, 0}; // the header row too
    WriteXlsxFile(file, columns, int(std::size(cases)), [&](int row, QVariantList& cells) {
        cells << QString::fromLatin1(cases[row].name);
        for (qsizetype c = 0; c < row; ++c)
            cells << QVariant();
        cells << cases[row].text;
    });
    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)) + 1);
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_GT(rows[i + 1].size(), i + 1);
        EXPECT_EQ(rows[0][i + 1].value, QStringLiteral("Title ") + cases[i].read);
        EXPECT_EQ(rows[i + 1][i + 1].value, cases[i].read);
    }
}

// The same from the grid: a song whose title holds U+FFFE and whose author holds U+FFFF
// is exported with the rest of the library into a workbook that opens.
TEST_F(GridExcelExportTest, ASongWithANonCharacterIsExportedReadably)
{
    writeSong(QStringLiteral("a.sng"), "#Title=Gro\xC3\x9F ist\xEF\xBF\xBE" "der Herr\r\n#Author=\xEF\xBF\xBFN. N.\r\n");
    writeSong(QStringLiteral("b.sng"), "#Title=Lobe den Herren\r\n#Author=Neander\r\n");
    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    ASSERT_EQ(form.Grid()->model()->rowCount(), 2);
    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 3);
    const qsizetype title = columnCaptioned(rows, songGridColumnCaption(colTitle));
    ASSERT_GE(title, 0);
    QStringList titles{rows[1][title].value, rows[2][title].value};
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Groß ist\uFFFDder Herr"), QStringLiteral("Lobe den Herren")}));
    QStringList all;
    for (const Cell& cell : rows[1] + rows[2])
        all << cell.value;
    EXPECT_TRUE(all.contains(QStringLiteral("\uFFFDN. N."))) << all.join('|').toStdString();
}

TEST(GridExcelExport, NumberColumnsHoldNumbersOnlyForPlainDigits)
{
    const struct {
        const char* text;
        QVariant cell;
    } cases[] = {
        {"4669344", 4669344.0},
        {" 12 ", 12.0},
        {"0", 0.0},
        {"123456789012345", 123456789012345.0},
        {"", QVariant()},
        {"   ", QVariant()},
        {"007", QStringLiteral("007")}, // a leading zero would be lost
        {"1234567890123456", QStringLiteral("1234567890123456")}, // more digits than a number keeps
        {"12a", QStringLiteral("12a")},
        {"12 345", QStringLiteral("12 345")},
        {"1.5", QStringLiteral("1.5")},
        {"-3", QStringLiteral("-3")},
        {"\u0661\u0662", QStringLiteral("\u0661\u0662")},
    };
    for (const auto& k : cases) {
        const QVariant cell = ExcelNumberCell(QString::fromUtf8(k.text));
        EXPECT_EQ(cell, k.cell) << k.text;
        EXPECT_EQ(cell.typeId(), k.cell.typeId()) << k.text;
    }
}

// The read-back of an export: numbers as numbers, the chords check box and the quality
// checks as words in the interface's language, every column as wide as in the grid.
TEST_F(GridExcelExportTest, CellsHoldNumbersAndWordsInTheGridsWidths)
{
    writeSong(QStringLiteral("a.sng"), "#Title=Alpha\r\n#CCLI=4669344\r\n#ChurchSongID=12\r\n#Chords=MTIsMCxD\r\n"
                                       "#SongQA=tCl\r\n");
    writeSong(QStringLiteral("b.sng"), "#Title=Beta\r\n#ChurchSongID=12a\r\n");
    writeSong(QStringLiteral("c.sng"), "#Title=Gamma\r\n#CCLI=12 345\r\n#ChurchSongID=007\r\n#SongQA=i\r\n");
    const struct {
        const char* language;
        const char* yes;
        const char* no;
        const char* notChecked;
        const char* checked;
        const char* partly;
    } languages[] = {
        {"Deutsch", "Ja", "Nein", "Nicht geprüft", "Geprüft", "Teilweise geprüft"},
        {"English", "Yes", "No", "Not checked", "Checked", "Partly checked"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        IniData().Language = QString::fromLatin1(l.language);
        TTunelogForm form;
        form.SetSongDir(songs.path() + QLatin1Char('/'));
        form.WMPostShow();
        // The user has widened the title column and narrowed the folder column.
        QHeaderView* header = form.Grid()->horizontalHeader();
        header->resizeSection(form.GridColumn(colTitle), 300);
        header->resizeSection(form.GridColumn(colFolder), 40);

        const QString file = out.filePath(QStringLiteral("%1.xlsx").arg(QLatin1String(l.language)));
        form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
        form.btnExportToExcel->trigger();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

        const Sheet sheet = readSheet(file);
        ASSERT_EQ(sheet.rows.size(), 4);
        QList<int> shown; // design columns in the sheet's order
        for (int design : form.DisplayedColumns())
            if (form.ColumnVisible(design))
                shown << design;
        ASSERT_EQ(sheet.rows[0].size(), shown.size());
        ASSERT_EQ(sheet.widths.size(), shown.size());
        const double scale = form.Grid()->logicalDpiX() / 96.0;
        for (qsizetype c = 0; c < shown.size(); ++c) {
            EXPECT_EQ(sheet.rows[0][c].value, songGridColumnCaption(shown[c]));
            const int gridWidth = int(std::nearbyint(header->sectionSize(form.GridColumn(shown[c])) / scale));
            EXPECT_EQ(widthInPixels(sheet.widths[c]), gridWidth) << songGridColumnCaption(shown[c]).toStdString();
        }
        EXPECT_EQ(widthInPixels(sheet.widths[shown.indexOf(colTitle)]), int(std::nearbyint(300 / scale)));

        const auto cell = [&](int row, const char16_t* field) -> Cell {
            const qsizetype c = shown.indexOf(songGridColumnByField(field));
            return c >= 0 && c < sheet.rows[row].size() ? sheet.rows[row][c] : Cell{QStringLiteral("<no column>"), {}};
        };
        const auto text = [](const char* s) { return Cell{QString::fromUtf8(s), QStringLiteral("s")}; };
        const auto number = [](const char* s) { return Cell{QString::fromUtf8(s), QStringLiteral("n")}; };
        const Cell empty;
        const struct {
            int row;
            const char16_t* field;
            Cell expected;
        } cells[] = {
            {1, u"Title", text("Alpha")},
            {1, u"CCLI", number("4669344")},
            {1, u"ChurchSongID", number("12")},
            {1, u"HasChords", text(l.yes)},
            {1, u"SongQAText", text(l.checked)},
            {1, u"SongQACopyright", text(l.partly)},
            {1, u"SongQALayout", text(l.checked)},
            {1, u"SongQASongID", text(l.notChecked)},
            {2, u"Title", text("Beta")},
            {2, u"CCLI", empty},
            {2, u"ChurchSongID", text("12a")},
            {2, u"HasChords", text(l.no)},
            {2, u"SongQAText", text(l.notChecked)},
            {3, u"CCLI", text("12 345")},
            {3, u"ChurchSongID", text("007")},
            {3, u"SongQASongID", text(l.checked)},
        };
        for (const auto& k : cells) {
            const Cell got = cell(k.row, k.field);
            EXPECT_EQ(got.value, k.expected.value) << k.row << " " << QString::fromUtf16(k.field).toStdString();
            EXPECT_EQ(got.type, k.expected.type) << k.row << " " << QString::fromUtf16(k.field).toStdString();
        }
        // The running number of the all-songs table.
        for (int row = 1; row <= 3; ++row) {
            const Cell index = cell(row, u"AblaufplanIndex");
            EXPECT_EQ(index.type, QStringLiteral("n"));
            EXPECT_GT(index.value.toInt(), 0) << index.value.toStdString();
        }
        // The quality-check words are the grid's own: the tool tips of its images.
        const QAbstractItemModel& grid = *form.GridProxy();
        for (int row = 0; row < 3; ++row)
            for (const char16_t* field : {u"SongQAText", u"SongQACopyright", u"SongQALayout", u"SongQASongID"})
                EXPECT_EQ(cell(row + 1, field).value,
                          grid.index(row, form.GridColumn(songGridColumnByField(field))).data(Qt::ToolTipRole).toString());
    }
}

// The schedule's positions are numbers too.
TEST_F(GridExcelExportTest, ScheduleIndexesAreNumbers)
{
    writeSong(QStringLiteral("a.sng"), "#Title=Alpha\r\n");
    writeSong(QStringLiteral("b.sng"), "#Title=Beta\r\n");
    QDir().mkpath(GetProductDataFolder());
    ASSERT_TRUE(test::writeFile(GetProductDataFolder() + QStringLiteral("Autosave.col"),
                                "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n"
                                "    item\r\n      FileName = 'b.sng'\r\n      Props = []\r\n    end\r\n"
                                "    item\r\n      Caption = 'Predigt'\r\n      Props = []\r\n    end\r\n"
                                "    item\r\n      FileName = 'a.sng'\r\n      Props = []\r\n    end>\r\nend\r\n"));
    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    form.btnLoadSchedule->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QString file = out.filePath(QStringLiteral("Ablauf.xlsx"));
    form.ExcelExport()->SetFileChooser([&](QWidget*) { return file; });
    form.btnExportToExcel->trigger();
    const QList<QList<Cell>> rows = readWorkbook(file);
    ASSERT_EQ(rows.size(), 3);
    qsizetype titleColumn = -1, indexColumn = -1;
    for (qsizetype c = 0; c < rows[0].size(); ++c) {
        if (rows[0][c].value == songGridColumnCaption(colTitle))
            titleColumn = c;
        if (rows[0][c].value == songGridColumnCaption(colAblaufplanIndex))
            indexColumn = c;
    }
    ASSERT_GE(titleColumn, 0);
    ASSERT_GE(indexColumn, 0);
    EXPECT_EQ(rows[1][titleColumn].value, QStringLiteral("Beta"));
    EXPECT_EQ(rows[2][titleColumn].value, QStringLiteral("Alpha"));
    for (int r = 1; r < rows.size(); ++r)
        EXPECT_EQ(rows[r][indexColumn].type, QStringLiteral("n")) << rows[r][indexColumn].value.toStdString();
    EXPECT_EQ(rows[2][indexColumn].value.toInt(), rows[1][indexColumn].value.toInt() + 1) << "in schedule order";
}

// The save dialog as the user meets it: it starts in the documents folder, then in the
// folder of the last export (kept in the settings file); cancelling it writes nothing.
TEST_F(GridExcelExportTest, TheSaveDialogStartsInTheDocumentsOrTheLastExportFolder)
{
    writeSong(QStringLiteral("a.sng"), "#Title=Alpha\r\n");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_NE(QDir(documents).canonicalPath(), QDir::current().canonicalPath());
    QTemporaryDir elsewhere;
    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    form.show();

    struct Step {
        const char* name;
        QString startsIn;
        QString chosen; // empty: the user cancels
    };
    const QString first = out.filePath(QStringLiteral("Lieder.xlsx"));
    const QString second = elsewhere.filePath(QStringLiteral("Zweite.xlsx"));
    const Step steps[] = {
        {"no export yet", documents, first},
        {"after an export", out.path(), QString()},
        {"after a cancel", out.path(), second},
        {"after another export", elsewhere.path(), QString()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QStringList before = QDir(out.path()).entryList(QDir::Files) + QDir(elsewhere.path()).entryList(QDir::Files);
        QString startedIn;
        whenModal<QFileDialog>([&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath();
            if (step.chosen.isEmpty()) {
                dialog.reject();
                return;
            }
            // The user types the whole path into the name field and saves; selectFile()
            // leaves the field alone while it has the focus.
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(step.chosen);
            static_cast<QDialog&>(dialog).accept(); // as the Save button does
        });
        form.btnExportToExcel->trigger();
        EXPECT_EQ(QDir(startedIn).canonicalPath(), QDir(step.startsIn).canonicalPath());
        const QStringList after = QDir(out.path()).entryList(QDir::Files) + QDir(elsewhere.path()).entryList(QDir::Files);
        if (step.chosen.isEmpty()) {
            EXPECT_EQ(after, before) << "a cancelled dialog writes nothing";
        } else {
            EXPECT_EQ(readWorkbook(step.chosen).size(), 2);
            EXPECT_EQ(IniPXT->ExcelExportFolder(), QFileInfo(step.chosen).absolutePath());
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    }

    // The folder is kept in the settings file; one that is gone gives the documents folder.
    const QString settings = out.filePath(QStringLiteral("Tunelog.cfg"));
    IniPXT->LoadFromFile(settings);
    IniPXT->SaveToFile();
    TIniPXT reread;
    reread.LoadFromFile(settings);
    EXPECT_EQ(reread.ExcelExportFolder(), elsewhere.path());
    IniPXT->SetExcelExportFolder(out.filePath(QStringLiteral("gone")));
    EXPECT_EQ(QDir(TGridExcelExport::StartFolder()).canonicalPath(), QDir(documents).canonicalPath());
}

// A failed export shows the error dialog and leaves nothing half-written: an old file of
// the chosen name stays as it was, and no temporary file is left beside it.
TEST_F(GridExcelExportTest, AFailedExportIsShownAndLeavesNothingHalfWritten)
{
    for (int i = 0; i < 40; ++i)
        writeSong(QStringLiteral("s%1.sng").arg(i), "#Title=Song " + QByteArray::number(i) + "\r\n#Author=Someone\r\n");
    TTunelogForm form;
    form.SetSongDir(songs.path() + QLatin1Char('/'));
    form.WMPostShow();
    form.show();
    InstallErrorDialog(); // the real dialog; the fixture puts its own presenter back at the end

    const QString file = out.filePath(QStringLiteral("Lieder.xlsx"));
    ASSERT_TRUE(test::writeFile(file, "old workbook"));
    const struct {
        const char* name;
        QString target;
        rlim_t fileSizeLimit; // a disk that fills up while the workbook is written
    } cases[] = {
        {"the disk fills up", file, 3000},
        {"a folder nobody may write", QStringLiteral("/proc/Lieder.xlsx"), RLIM_INFINITY},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        form.ExcelExport()->SetFileChooser([&](QWidget*) { return k.target; });
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModal<QMessageBox>([&](QMessageBox& box) {
            shown = box.text();
            icon = box.icon();
            box.accept();
        });
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = std::min(k.fileSizeLimit, old.rlim_max);
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        form.btnExportToExcel->trigger();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousSignal);

        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_TRUE(shown.contains(QStringLiteral("Lieder.xlsx"))) << shown.toStdString();
        EXPECT_EQ(test::readFile(file), QByteArray("old workbook"));
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Lieder.xlsx"});
        EXPECT_NE(IniPXT->ExcelExportFolder(), QFileInfo(k.target).absolutePath()) << "a failed export's folder is not kept";
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/Lieder.xlsx")));
}
