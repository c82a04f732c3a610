// Printing the song grid: the report printed to a PDF file without any window and read back
// with pdftotext; the design and style files before and after; damaged and unwritable
// files; the grid left as it was; the preview with its two commands; German texts.
#include "app/report/GridPrintCommand.h"
#include "app/TunelogTexts.h"
#include "app/dl_Tunelog.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "app/report/GridReportData.h"
#include "app/report/GridReportDialogs.h"
#include "app/report/GridReportRender.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/resource.h>

using namespace tunelog;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The text of a PDF (of one page when `page` > 0).
QString pdfText(const QString& pdf, int page = 0)
{
    QStringList arguments{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool containsLine(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

class GridPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delete IniPXT;
        IniPXT = new TIniPXT;
        IniData().Language = QStringLiteral("Deutsch");
        ASSERT_TRUE(songs.isValid());
        ASSERT_TRUE(data.isValid());
        previousPresenter = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
        writeSong("a.sng", "#Title=Amazing Grace\r\n#Key=C\r\n#Transpose=2\r\n#Author=John Newton\r\n#Melody=Trad.\r\n"
                           "#(c)=Public Domain\r\n#Songbook=Hymns\r\n");
        writeSong("b.sng", "#Title=Be Thou My Vision\r\n#Key=Eb\r\n#Author=Irish\r\n#Melody=Slane\r\n#(c)=PD Two\r\n"
                           "#Songbook=Celtic\r\n");
        writeSong("c.sng", "#Title=Christ the Lord\r\n#Author=Wesley\r\n#Melody=Easter Hymn\r\n#(c)=PD Three\r\n"
                           "#Songbook=Hymns\r\n");
    }
    void TearDown() override
    {
        form.reset();
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }

    void writeSong(const char* name, const char* header)
    {
        ASSERT_TRUE(test::writeFile(songs.filePath(QString::fromLatin1(name)), QByteArray(header) + "---\r\nLine one\r\n"));
    }

    TTunelogForm& makeForm()
    {
        form = std::make_unique<TTunelogForm>();
        form->SetSongDir(songs.path() + QLatin1Char('/'));
        form->WMPostShow();
        command().SetDataFolder(data.path() + QLatin1Char('/'));
        command().SetPreviewRunner([this](TGridPrintCommand& c, QPrinter& printer) {
            ++previews;
            selectedInPreview = c.SelectedStyleSheet();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(data.filePath(QStringLiteral("out.pdf")));
            pages = c.PrintReport(printer);
        });
        return *form;
    }
    TGridPrintCommand& command() { return *form->PrintCommand(); }

    // The print command as the toolbar runs it; the report's text.
    QString print()
    {
        QFile::remove(data.filePath(QStringLiteral("out.pdf")));
        form->btnPrint->trigger();
        return pdfText(data.filePath(QStringLiteral("out.pdf")));
    }
    QString designFile() const { return data.filePath(QStringLiteral("TunelogPrintDesign.cfg")); }
    QString styleFile() const { return data.filePath(QStringLiteral("TunelogPrintDesignStyles.ini")); }

    QTemporaryDir songs;
    QTemporaryDir data;
    std::unique_ptr<TTunelogForm> form;
    QStringList errors;
    ErrorPresenter previousPresenter;
    int previews = 0;
    int pages = 0;
    int selectedInPreview = -2;
};

TEST_F(GridPrintTest, FirstPrintUsesTheShippedDesignAndWritesBothFilesAfterwards)
{
    makeForm();
    ASSERT_FALSE(QFile::exists(designFile()));
    const QString text = print();
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Songübersicht"))) << text.toStdString();
    EXPECT_TRUE(containsLine(text, QStringLiteral("Seite 1 von 1\\s*$"))) << text.toStdString();
    // The date printed at the bottom left.
    EXPECT_TRUE(text.contains(QLocale(QLocale::German, QLocale::Germany).toString(QDate::currentDate(), QLocale::ShortFormat)));

    // Both files are there, the design in the binary form; the built-in sheet is "Standard".
    EXPECT_TRUE(test::readFile(designFile()).startsWith("TPF0"));
    TGridReportLink saved;
    LoadReportLinkFromFile(saved, designFile());
    EXPECT_EQ(SavePersistentToBytes(saved, true), SavePersistentToBytes(TGridReportLink(), true));
    const QList<TGridReportStyleSheet> sheets = LoadStyleSheets(styleFile());
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0], BuiltInStyleSheet());
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Standard"));
    EXPECT_FALSE(QFile::exists(designFile() + QStringLiteral(".bad")));
}

TEST_F(GridPrintTest, TheNextPrintStartsFromTheDesignTheLastOneClosedWith)
{
    makeForm();
    TGridReportLink changed;
    changed.FReportTitle = QStringLiteral("Unsere Lieder");
    changed.FPageFooter.FCenter = QStringLiteral("Gemeinde Süd");
    SaveReportLinkToFile(changed, designFile());
    const QString text = print();
    EXPECT_TRUE(text.contains(QStringLiteral("Unsere Lieder")));
    EXPECT_TRUE(text.contains(QStringLiteral("Gemeinde Süd")));
    EXPECT_FALSE(text.contains(QStringLiteral("Songübersicht")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GridPrintTest, WithoutTheOptionTheReportShowsTitleKeyAuthorAndMusikWhateverTheGridShows)
{
    TTunelogForm& f = makeForm();
    // The grid hides the author and shows the copyright, songbook first.
    f.Grid()->setColumnHidden(f.GridColumn(songGridColumnByField(u"Author")), true);
    QHeaderView* header = f.Grid()->horizontalHeader();
    header->moveSection(header->visualIndex(f.GridColumn(songGridColumnByField(u"Songbook"))), 0);
    ASSERT_FALSE(IniPXT->PrintVisibleColumns());

    const QString text = print();
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Titel\\s+Tonart\\s+Text \\(Author\\)\\s+Musik\\s*$"))) << text.toStdString();
    // The key as the grid shows it: transposed from C by two half-tones.
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Amazing Grace\\s+D\\s+John Newton\\s+Trad\\.\\s*$"))) << text.toStdString();
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Be Thou My Vision\\s+Eb\\s+Irish\\s+Slane\\s*$")));
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Christ the Lord\\s+Wesley\\s+Easter Hymn\\s*$")));
    EXPECT_FALSE(text.contains(QStringLiteral("Public Domain")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hymns")));
}

TEST_F(GridPrintTest, WithTheOptionTheReportShowsTheVisibleColumnsInGridOrderAndTheGridStaysAsItWas)
{
    TTunelogForm& f = makeForm();
    QHeaderView* header = f.Grid()->horizontalHeader();
    for (int design = 0; design < SongGridColumnCount; ++design)
        f.Grid()->setColumnHidden(f.GridColumn(design), true);
    for (const char16_t* field : {u"Title", u"Copyright", u"Songbook"})
        f.Grid()->setColumnHidden(f.GridColumn(songGridColumnByField(field)), false);
    header->moveSection(header->visualIndex(f.GridColumn(songGridColumnByField(u"Songbook"))), 0);
    // A filter (songbook "Hymns") and a sort (title descending) that the report follows.
    f.GridProxy()->setColumnFilter(f.GridColumn(songGridColumnByField(u"Songbook")),
                                   {TGridFilterCondition::Equal, QStringLiteral("hymns")});
    f.Grid()->sortByColumn(f.GridColumn(colTitle), Qt::DescendingOrder);
    f.btnPrintVisibleColumns->trigger(); // the option goes on
    ASSERT_TRUE(IniPXT->PrintVisibleColumns());

    const QByteArray headerState = header->saveState();
    const auto filters = f.GridProxy()->columnFilters();
    const QList<int> shownBefore = VisibleGridColumns(*header);

    const QString text = print();
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Songbuch\\s+Titel\\s+Copyright\\s*$"))) << text.toStdString();
    const qsizetype christ = text.indexOf(QStringLiteral("Christ the Lord"));
    const qsizetype amazing = text.indexOf(QStringLiteral("Amazing Grace"));
    ASSERT_GE(christ, 0);
    ASSERT_GE(amazing, 0);
    EXPECT_LT(christ, amazing); // descending
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Hymns\\s+Amazing Grace\\s+Public Domain\\s*$")));
    EXPECT_FALSE(text.contains(QStringLiteral("Be Thou"))); // filtered out

    // The grid shows the same columns, filter and sort as before.
    EXPECT_EQ(header->saveState(), headerState);
    EXPECT_EQ(VisibleGridColumns(*header), shownBefore);
    EXPECT_EQ(f.GridProxy()->columnFilters(), filters);
    EXPECT_EQ(f.GridProxy()->sortedColumn(), f.GridColumn(colTitle));
    EXPECT_EQ(f.GridProxy()->sortedOrder(), Qt::DescendingOrder);
    EXPECT_EQ(f.Grid()->model()->rowCount(), 2);

    // The option goes off again: the four columns.
    f.btnPrintVisibleColumns->trigger();
    EXPECT_FALSE(IniPXT->PrintVisibleColumns());
    EXPECT_EQ(command().ReportColumns().size(), 4);
}

TEST_F(GridPrintTest, GroupedGridPrintsItsGroupHeaders)
{
    TTunelogForm& f = makeForm();
    f.SetGroupColumns({f.GridColumn(songGridColumnByField(u"Songbook"))});
    const QString text = print();
    EXPECT_TRUE(text.contains(QStringLiteral("Hymns (2)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Celtic (1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Christ the Lord")));
}

TEST_F(GridPrintTest, ThePrintStartsWithTheLastSheetOfTheSavedCaptionAndKeepsItsCaption)
{
    makeForm();
    TGridReportStyleSheet mine = BuiltInStyleSheet();
    mine.caption = QStringLiteral("Mine");
    TGridReportStyleSheet other = mine;
    other.caption = QStringLiteral("Other");
    SaveStyleSheets(styleFile(), {other, mine, BuiltInStyleSheet(), mine});

    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));
    print();
    EXPECT_EQ(selectedInPreview, 3);
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Mine"));
    EXPECT_EQ(LoadStyleSheets(styleFile()).size(), 4);

    // Differing only in case: the first sheet, whose caption is kept from now on.
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("mine"));
    print();
    EXPECT_EQ(selectedInPreview, 0);
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Other"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GridPrintTest, DamagedFilesAreReportedOnceTheShippedDesignPrintsAndTheyAreKeptAsBad)
{
    makeForm();
    const QByteArray damagedDesign("TPF0\x0fTGridReportLink\x0eGridReportLink\x0bReportTitle\x06\x7f", 46);
    const QByteArray damagedStyles("[StyleSheet1]\r\nCaption=Mine\r\nHeader.Color=pink\r\n");
    ASSERT_TRUE(test::writeFile(designFile(), damagedDesign));
    ASSERT_TRUE(test::writeFile(styleFile(), damagedStyles));
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));

    const QString text = print();
    ASSERT_EQ(errors.size(), 1); // one report for both files
    EXPECT_TRUE(errors[0].contains(designFile())) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(styleFile()));
    EXPECT_EQ(previews, 1); // the print went on
    EXPECT_TRUE(text.contains(QStringLiteral("Songübersicht")));
    EXPECT_EQ(selectedInPreview, 0); // the built-in sheet

    EXPECT_EQ(test::readFile(designFile() + QStringLiteral(".bad")), damagedDesign);
    EXPECT_EQ(test::readFile(styleFile() + QStringLiteral(".bad")), damagedStyles);
    TGridReportLink saved;
    EXPECT_NO_THROW(LoadReportLinkFromFile(saved, designFile()));
    EXPECT_EQ(LoadStyleSheets(styleFile()), QList<TGridReportStyleSheet>{BuiltInStyleSheet()});
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Standard"));

    // The next print reads the new files without a word.
    errors.clear();
    print();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GridPrintTest, FilesThatCannotBeWrittenAreReportedAndTheSavedCaptionStays)
{
    makeForm();
    // A data folder below a plain file can never be created, not even by root.
    ASSERT_TRUE(test::writeFile(data.filePath(QStringLiteral("plain")), "x"));
    command().SetDataFolder(data.filePath(QStringLiteral("plain/sub/")));
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Before"));
    print();
    EXPECT_EQ(previews, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("TunelogPrintDesign"))) << errors[0].toStdString();
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Before"));
}

TEST_F(GridPrintTest, LongReportsBreakIntoPagesWithHeadersOnEachAndThePageRangeIsHonoured)
{
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(test::writeFile(songs.filePath(QStringLiteral("x%1.sng").arg(i, 3, 10, QLatin1Char('0'))),
                                    QStringLiteral("#Title=Lied %1\r\n---\r\nx\r\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8()));
    makeForm();
    const QString text = print();
    ASSERT_GT(pages, 2);
    EXPECT_EQ(text.count(QStringLiteral("Tonart")), pages);
    EXPECT_TRUE(text.contains(QStringLiteral("Seite %1 von %1").arg(pages)));
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(text.contains(QStringLiteral("Lied %1").arg(i, 3, 10, QLatin1Char('0')))) << i;

    // Only page 2 of the report.
    QPrinter printer(QPrinter::HighResolution);
    ApplyReportPageLayout(command().Link(), printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(data.filePath(QStringLiteral("page2.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    EXPECT_EQ(command().PrintReport(printer), pages);
    const QString second = pdfText(data.filePath(QStringLiteral("page2.pdf")));
    EXPECT_TRUE(second.contains(QStringLiteral("Seite 2 von %1").arg(pages))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Seite 1 von")));
}

TEST_F(GridPrintTest, ThePreviewHasDesignAndStyleSheetCommandsAndPaintsTheReport)
{
    makeForm();
    command().SetPreviewRunner({}); // the real preview window
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<TGridPrintPreview*>(QApplication::activeModalWidget());
        if (!preview)
            return;
        EXPECT_EQ(preview->windowTitle(), QStringLiteral("Druckvorschau: Songübersicht"));
        EXPECT_EQ(preview->designAction()->text(), QStringLiteral("Entwurf…"));
        EXPECT_EQ(preview->styleSheetsAction()->text(), QStringLiteral("Formatvorlagen…"));
        EXPECT_GE(preview->previewWidget()->pageCount(), 1);
        // The design dialog: a new title, taken over with OK.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TReportDesignDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->titleEdit()->setText(QStringLiteral("Neuer Titel"));
            dialog->accept();
        });
        preview->designAction()->trigger();
        checked = true;
        preview->reject();
    });
    form->btnPrint->trigger();
    EXPECT_TRUE(checked);
    TGridReportLink saved;
    LoadReportLinkFromFile(saved, designFile());
    EXPECT_EQ(saved.FReportTitle, QStringLiteral("Neuer Titel"));
}

// Shows `columns` (design indexes) in the grid and prints the visible columns.
void showOnly(TTunelogForm& f, const QList<int>& columns)
{
    for (int design = 0; design < SongGridColumnCount; ++design)
        f.Grid()->setColumnHidden(f.GridColumn(design), !columns.contains(design));
    if (!IniPXT->PrintVisibleColumns())
        f.btnPrintVisibleColumns->trigger();
}

bool containsWord(const QString& text, const QString& word)
{
    return QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QRegularExpression::escape(word)),
                              QRegularExpression::MultilineOption)
        .match(text)
        .hasMatch();
}

TEST_F(GridPrintTest, AWideReportGoesOnToPagesToTheRightWithoutFittingAndNeverBreaksANumber)
{
    const char* const numbers[] = {"4669344", "7065049", "25376", "1234567"};
    for (int i = 0; i < 4; ++i)
        writeSong(QStringLiteral("w%1.sng").arg(i).toLatin1().constData(),
                  QStringLiteral("#Title=Wide %1\r\n#CCLI=%2\r\n#ChurchSongID=%3\r\n#Author=Someone With A Long Name %1\r\n")
                      .arg(i)
                      .arg(QLatin1String(numbers[i]))
                      .arg(100 + i)
                      .toLatin1()
                      .constData());
    TTunelogForm& f = makeForm();
    QList<int> shown;
    for (int design = 0; design < 25; ++design)
        shown << design;
    ASSERT_TRUE(shown.contains(songGridColumnByField(u"CCLI")));
    showOnly(f, shown);
    ASSERT_EQ(command().ReportColumns().size(), 25);

    struct Case {
        bool fitToPage;
        bool onePageAcross;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.fitToPage ? "fitted to the page width" : "grid widths");
        TGridReportLink design;
        design.FAutoWidth = c.fitToPage;
        SaveReportLinkToFile(design, designFile());
        const QString text = print();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        if (c.onePageAcross)
            EXPECT_EQ(pages, 1);
        else
            EXPECT_GT(pages, 1); // one band of rows: every further page lies to the right
        EXPECT_TRUE(text.contains(QStringLiteral("Seite %1 von %1").arg(pages))) << text.toStdString();
        for (const char* number : numbers)
            EXPECT_TRUE(containsWord(text, QString::fromLatin1(number))) << number << "\n" << text.toStdString();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(containsWord(text, QString::number(100 + i))) << i;
        if (!c.onePageAcross) {
            // The columns at the grid's own widths: no word of a caption is cut or broken.
            for (int design : shown)
                for (const QString& word : songGridColumnCaption(design).split(QLatin1Char(' ')))
                    EXPECT_TRUE(containsWord(text, word)) << word.toStdString();
        }
    }
}

// Without fitting, every page to the right starts with the song titles, so each row can be
// placed; a report without the title column has none to repeat.
TEST_F(GridPrintTest, EveryPageToTheRightOfAWideReportStartsWithTheTitleColumn)
{
    for (int i = 0; i < 5; ++i)
        writeSong(QStringLiteral("w%1.sng").arg(i).toLatin1().constData(),
                  QStringLiteral("#Title=Wide %1\r\n#CCLI=%2\r\n#Author=Someone %1\r\n").arg(i).arg(4669340 + i).toLatin1().constData());
    TTunelogForm& f = makeForm();
    TGridReportLink design;
    design.FAutoWidth = false; // the grid's widths
    SaveReportLinkToFile(design, designFile());
    const QStringList titles{QStringLiteral("Amazing Grace"), QStringLiteral("Be Thou My Vision"),
                             QStringLiteral("Christ the Lord"), QStringLiteral("Wide 0"), QStringLiteral("Wide 4")};
    const QString titleCaption = songGridColumnCaption(colTitle);

    struct Case {
        const char* name;
        bool withTitle;
    };
    for (const Case c : {Case{"title printed", true}, Case{"title not printed", false}}) {
        SCOPED_TRACE(c.name);
        QList<int> shown;
        for (int design = 0; design < 25; ++design)
            if (design != colTitle || c.withTitle)
                shown << design;
        showOnly(f, shown);
        const QString out = data.filePath(QStringLiteral("out.pdf"));
        print();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_GT(pages, 2);
        for (int page = 1; page <= pages; ++page) {
            SCOPED_TRACE(page);
            const QString text = pdfText(out, page);
            for (const QString& title : titles) {
                // The title opens its row: nothing stands left of it on the page.
                const bool found = containsLine(text, QStringLiteral("^\\s*%1(\\s|$)").arg(QRegularExpression::escape(title)));
                EXPECT_EQ(found, c.withTitle) << title.toStdString() << "\n" << text.toStdString();
            }
            // The column header row starts with the title's caption (then the next column's).
            EXPECT_EQ(containsLine(text, QStringLiteral("^\\s*%1\\s\\s").arg(QRegularExpression::escape(titleCaption))), c.withTitle)
                << text.toStdString();
        }
        // The other columns are all there once: every number and author is printed.
        const QString all = pdfText(out);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(all.count(QString::number(4669340 + i)), 1) << i;
            EXPECT_EQ(all.count(QStringLiteral("Someone %1").arg(i)), 1) << i;
        }
    }
}

// Renders page `page` of a PDF at `dpi`.
QImage pdfPage(const QString& pdf, int page, int dpi = 96)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                         QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), pdf, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

bool nearColour(QRgb pixel, QColor colour, int tolerance = 12)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
           && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// A pixel of drawn content: dark, or clearly coloured (not the white paper, the grey grid
// lines or the pale header and row backgrounds).
bool isInk(QRgb p)
{
    const int lo = qMin(qRed(p), qMin(qGreen(p), qBlue(p)));
    const int hi = qMax(qRed(p), qMax(qGreen(p), qBlue(p)));
    return lo < 150 || hi - lo > 60;
}

// A pixel of a grid line: neutral grey, darker than the header's background.
bool isGridLine(QRgb p)
{
    const int lo = qMin(qRed(p), qMin(qGreen(p), qBlue(p)));
    const int hi = qMax(qRed(p), qMax(qGreen(p), qBlue(p)));
    return !isInk(p) && hi < 0xD8 && hi - lo < 16;
}

// The x of each vertical grid line of `page`: neutral grey through most of rows top..bottom
// (the header band), a line's neighbouring pixel columns taken as one (their middle).
QList<int> verticalGridLines(const QImage& page, int top, int bottom)
{
    QList<int> lines;
    int runStart = -1;
    for (int x = 0; x <= page.width(); ++x) {
        int grid = 0;
        for (int y = top; x < page.width() && y <= bottom; ++y)
            grid += isGridLine(page.pixel(x, y)) ? 1 : 0;
        const bool line = x < page.width() && grid * 10 >= (bottom - top + 1) * 8;
        if (line && runStart < 0)
            runStart = x;
        if (!line && runStart >= 0) {
            lines << (runStart + x - 1) / 2;
            runStart = -1;
        }
    }
    return lines;
}

// The first and last row of the header band: rows painted in the header's grey.
std::pair<int, int> headerBand(const QImage& page)
{
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        int grey = 0;
        for (int x = 0; x < page.width(); ++x)
            grey += nearColour(page.pixel(x, y), QColor(0xE0, 0xE0, 0xE0), 4) ? 1 : 0;
        if (grey > page.width() / 4) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    return {top, bottom};
}

// Fitted to the page width, a report of many columns keeps every word whole or elides it
// with "…" (never splits it), and its check boxes and images stay inside their cells.
TEST_F(GridPrintTest, AFittedWideReportBreaksOnlyBetweenWordsAndKeepsBoxesAndImagesInTheirCells)
{
    writeSong("d.sng", "#Title=Wonderful Merciful Saviour\r\n#Key=F#m\r\n#Author=Dawn Rodgers Wayne Fagerstrom\r\n"
                       "#Melody=Eric Wyse\r\n#(c)=Copyright Administration Unknown\r\n#Chords=Qw==\r\n#SongQA=TCLIP\r\n");
    writeSong("e.sng", "#Title=To God Be the Glory\r\n#Author=Fanny Crosby\r\n#Melody=Doane\r\n#SongQA=tclip\r\n"
                       "#Chords=Qw==\r\n");
    TTunelogForm& f = makeForm();
    QList<int> shown;
    for (int design = 0; design < 25; ++design)
        shown << design;
    showOnly(f, shown);
    TGridReportLink design;
    design.FAutoWidth = true;
    design.FMarginLeft = design.FMarginRight = 40000; // narrow columns: 25 of them on 130 mm
    SaveReportLinkToFile(design, designFile());
    const QString text = print();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(pages, 1);

    // Every word printed is a whole word of the report, or the start of one ended by "…".
    QStringList vocabulary{design.FReportTitle, QStringLiteral("Seite"), QStringLiteral("von")};
    for (int c : shown)
        vocabulary << songGridColumnCaption(c).split(QLatin1Char(' '));
    for (const char* value : {"Amazing Grace", "John Newton", "Trad.", "Public Domain", "Hymns", "Be Thou My Vision",
                              "Eb", "Irish", "Slane", "PD Two", "Celtic", "Christ the Lord", "Wesley", "Easter Hymn",
                              "PD Three", "Wonderful Merciful Saviour", "F#m", "Dawn Rodgers Wayne Fagerstrom",
                              "Eric Wyse", "Copyright Administration Unknown", "To God Be the Glory", "Fanny Crosby",
                              "Doane", "C", "D", "a.sng", "b.sng", "c.sng", "d.sng", "e.sng"})
        vocabulary << QString::fromUtf8(value).split(QLatin1Char(' '));
    const QString ellipsis(QChar(0x2026));
    int elided = 0;
    for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (vocabulary.contains(token) || QRegularExpression(QStringLiteral("^[0-9.:/]+$")).match(token).hasMatch())
            continue;
        bool ok = false;
        if (token.endsWith(ellipsis)) {
            ++elided;
            const QString start = token.chopped(1);
            for (const QString& word : vocabulary)
                ok = ok || word.startsWith(start);
        }
        EXPECT_TRUE(ok) << "split or unknown: " << token.toStdString() << "\n" << text.toStdString();
    }
    EXPECT_GT(elided, 0) << "the fixture must be too wide for some words";

    // The rendered page: no ink of a check box, an image or a text touches or crosses a
    // vertical grid line below the column headers (at 192 dpi a cell's content keeps 4 pixels
    // from its borders).
    const QImage page = pdfPage(data.filePath(QStringLiteral("out.pdf")), 1, 192);
    ASSERT_FALSE(page.isNull());
    const auto [headerTop, headerBottom] = headerBand(page);
    ASSERT_GT(headerBottom, headerTop + 10);
    // The vertical grid lines: columns of grid grey through most of the header band.
    QList<int> lines;
    for (int x = 0; x < page.width(); ++x) {
        int grid = 0;
        for (int y = headerTop; y <= headerBottom; ++y)
            grid += isGridLine(page.pixel(x, y)) ? 1 : 0;
        if (grid * 10 >= (headerBottom - headerTop + 1) * 8)
            lines << x;
    }
    ASSERT_GT(lines.size(), 20);
    // The rows: from below the header down the left border.
    int tableBottom = headerBottom;
    while (tableBottom + 1 < page.height() && !nearColour(page.pixel(lines.first(), tableBottom + 1), Qt::white, 8))
        ++tableBottom;
    ASSERT_GT(tableBottom, headerBottom + 5 * 30); // the five songs' rows
    int checkInk = 0;
    for (int x = lines.first() + 1; x < lines.last(); ++x) {
        int distance = page.width();
        for (int line : lines)
            distance = qMin(distance, std::abs(x - line));
        for (int y = headerBottom + 3; y < tableBottom - 2; ++y) {
            if (!isInk(page.pixel(x, y)))
                continue;
            ++checkInk;
            EXPECT_GT(distance, 1) << "ink at x " << x << ", y " << y << " on a grid line";
            if (distance <= 1)
                return;
        }
    }
    EXPECT_GT(checkInk, 0);
}

// Fitted columns narrower than a check box or a quality-check image (a small font makes the
// columns' least width small): the boxes and images shrink into their cells, clear of the
// cell's padding, and are still drawn.
TEST_F(GridPrintTest, CheckBoxesAndQualityImagesShrinkIntoNarrowFittedColumns)
{
    for (int i = 0; i < 4; ++i)
        writeSong(QStringLiteral("q%1.sng").arg(i).toLatin1().constData(),
                  QStringLiteral("#Title=Q%1\r\n#Chords=Qw==\r\n#SongQA=%2\r\n")
                      .arg(i)
                      .arg(QLatin1String(i % 2 ? "TCLIP" : "tclip"))
                      .toLatin1()
                      .constData());
    TTunelogForm& f = makeForm();
    QList<int> shown;
    for (int design = 0; design < SongGridColumnCount; ++design)
        shown << design;
    showOnly(f, shown);
    TGridReportLink design;
    design.FAutoWidth = true;
    design.FMarginLeft = design.FMarginRight = 40000;
    SaveReportLinkToFile(design, designFile());
    TGridReportStyleSheet small = BuiltInStyleSheet();
    small.caption = QStringLiteral("Small");
    for (TReportStyleKind kind : {TReportStyleKind::Header, TReportStyleKind::Content, TReportStyleKind::ContentEven}) {
        small.style(kind).fontName = QStringLiteral("DejaVu Sans");
        small.style(kind).fontHeight = -6;
    }
    SaveStyleSheets(styleFile(), {small});
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Small"));
    print();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(pages, 1);

    // The report's columns that hold boxes or images.
    const TGridReportData report = command().GenerateReport();
    QList<qsizetype> pictured;
    for (qsizetype c = 0; c < report.columns.size(); ++c)
        for (const TGridReportRow& row : report.rows)
            if (c < row.cells.size() && (row.cells[c].check >= 0 || !row.cells[c].image.isNull())) {
                pictured << c;
                break;
            }
    ASSERT_GE(pictured.size(), 6); // the chords box and the five quality checks

    constexpr int dpi = 192;
    constexpr int pad = 2 * dpi / 96; // a cell's padding on this raster
    const QImage page = pdfPage(data.filePath(QStringLiteral("out.pdf")), 1, dpi);
    ASSERT_FALSE(page.isNull());
    const auto [headerTop, headerBottom] = headerBand(page);
    ASSERT_GT(headerBottom, headerTop + 6);
    const QList<int> lines = verticalGridLines(page, headerTop, headerBottom);
    ASSERT_EQ(lines.size(), report.columns.size() + 1);
    int tableBottom = headerBottom;
    while (tableBottom + 1 < page.height() && !nearColour(page.pixel(lines.first(), tableBottom + 1), Qt::white, 8))
        ++tableBottom;
    for (qsizetype c : pictured) {
        SCOPED_TRACE(report.columns[c].caption.toStdString());
        const int left = lines[c];
        const int right = lines[c + 1];
        // Narrower than a check box (11 pixels) or an image (14) with the padding on both sides.
        EXPECT_LT(right - left, (11 + 4) * dpi / 96);
        int ink = 0;
        int nearest = right - left;
        for (int x = left - pad; x <= right + pad; ++x) {
            for (int y = headerBottom + 3; y < tableBottom - 2; ++y) {
                if (x < 0 || x >= page.width() || !isInk(page.pixel(x, y)))
                    continue;
                ++ink;
                nearest = qMin(nearest, qMin(std::abs(x - left), std::abs(right - x)));
            }
        }
        EXPECT_GT(ink, 20) << "nothing drawn in the column";
        // Inside the cell, clear of its padding (one raster pixel of smoothing allowed).
        EXPECT_GE(nearest, pad - 1) << "a box or image reaches to " << nearest << " pixels of its cell's border";
    }
}

// Fitted to the page width (the shipped design), a title without blanks wraps between its
// characters, as Chinese and Japanese text does, onto the lines it needs, instead of being
// cut after its first characters; a single word too long for its cell is still cut with "…".
TEST_F(GridPrintTest, AFittedPageWrapsChineseAndJapaneseTitlesAndCutsOnlyAnOverlongWord)
{
    const QString chinese = QStringLiteral("奇异恩典何等甘甜我罪已得赦免前我失丧今被寻回瞎眼今得看见");
    const QString japanese = QStringLiteral("いつくしみ深き友なるイエスは罪とが憂いを取り去りたもう");
    const QString longWord = QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänsmützenabzeichen");
    writeSong("zh.sng", ("#Title=" + chinese + "\r\n#Author=John Newton\r\n").toUtf8().constData());
    writeSong("ja.sng", ("#Title=" + japanese + "\r\n#Author=Joseph Scriven\r\n").toUtf8().constData());
    writeSong("long.sng", ("#Title=Zum Schluss\r\n#Author=" + longWord + "\r\n").toUtf8().constData());
    makeForm();
    ASSERT_TRUE(TGridReportLink().FAutoWidth) << "the shipped design fits the columns to the page";
    // (Ligatures the text extraction gives back, "ﬀ", as their letters.)
    QString text = print();
    for (char16_t ligature = 0xFB00; ligature <= 0xFB06; ++ligature)
        text.replace(QChar(ligature), QString(QChar(ligature)).normalized(QString::NormalizationForm_KC));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(pages, 1);

    // Every character of both titles is printed, in order, each title on more than one line
    // of its cell; none is cut short.
    const QRegularExpression cjk(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]+"));
    QStringList runs;
    for (const QString& line : text.split(QLatin1Char('\n')))
        for (auto m = cjk.globalMatch(line); m.hasNext();)
            runs << m.next().captured();
    const QString printed = runs.join(QString());
    EXPECT_TRUE(printed == chinese + japanese || printed == japanese + chinese) << text.toStdString();
    EXPECT_GE(runs.size(), 4) << text.toStdString();
    EXPECT_FALSE(QRegularExpression(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}]\\s*…")).match(text).hasMatch())
        << text.toStdString();
    // The Latin titles and names still break only between words; the word too long for its
    // cell is cut and marked.
    EXPECT_TRUE(containsWord(text, QStringLiteral("Joseph Scriven"))) << text.toStdString();
    EXPECT_FALSE(text.contains(longWord)) << text.toStdString();
    const QRegularExpressionMatch cut =
        QRegularExpression(QStringLiteral("(^|\\s)(Donaudampf\\S*)…")).match(text);
    ASSERT_TRUE(cut.hasMatch()) << text.toStdString();
    EXPECT_TRUE(longWord.startsWith(cut.captured(2))) << cut.captured(2).toStdString();
}

// The number of pages of a PDF file.
int pdfPageCount(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Pixels of a clear colour (not white, black or a grey).
int colouredPixels(const QImage& page)
{
    int n = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            n += qMax(qRed(p), qMax(qGreen(p), qBlue(p))) - qMin(qRed(p), qMin(qGreen(p), qBlue(p))) > 24 ? 1 : 0;
        }
    return n;
}

// Printing to a PDF file through the preview's print dialog: the file holds what the dialog
// asked for, as a printer would print it: the copies (collated, or each page repeated), the
// pages from the last to the first, and greyscale without a trace of colour.
TEST_F(GridPrintTest, APdfFileHoldsTheCopiesPageOrderAndColourModeOfThePrintDialog)
{
    for (int i = 0; i < 130; ++i)
        ASSERT_TRUE(test::writeFile(songs.filePath(QStringLiteral("x%1.sng").arg(i, 3, 10, QLatin1Char('0'))),
                                    QStringLiteral("#Title=Lied %1\r\n---\r\nx\r\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8()));
    makeForm();
    command().SetPreviewRunner({}); // the real preview window
    TGridReportStyleSheet orange = BuiltInStyleSheet();
    orange.caption = QStringLiteral("Orange");
    orange.style(TReportStyleKind::Header).color = 0x0080FF;
    SaveStyleSheets(styleFile(), {orange});
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Orange"));
    const QString out = data.filePath(QStringLiteral("dialog.pdf"));

    struct Case {
        const char* name;
        int copies;
        bool collate;
        bool reverse;
        bool grey;
    };
    const Case cases[] = {{"one copy in colour", 1, true, false, false},
                          {"last page first", 1, true, true, false},
                          {"in grey", 1, true, false, true},
                          {"two copies collated", 2, true, false, false},
                          {"three copies, each page repeated, last page first", 3, false, true, false}};
    int reportPages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out);
        // The preview's "Print", then its print dialog: print to a file with the case's
        // options, OK.
        bool printAsked = false;
        bool dialogDone = false;
        QString dialogProblem;
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* preview = qobject_cast<TGridPrintPreview*>(modal); preview && !printAsked) {
                for (QAction* action : preview->findChildren<QAction*>())
                    if (action->text() == QStringLiteral("Drucken")) {
                        printAsked = true;
                        QTimer::singleShot(0, action, &QAction::trigger);
                        break;
                    }
                return;
            }
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            auto* copies = dialog->findChild<QSpinBox*>(QStringLiteral("copies"));
            auto* collate = dialog->findChild<QCheckBox*>(QStringLiteral("collate"));
            auto* reverse = dialog->findChild<QCheckBox*>(QStringLiteral("reverse"));
            auto* grey = dialog->findChild<QRadioButton*>(QLatin1String(c.grey ? "grayscale" : "color"));
            if (!printers || !file || !copies || !collate || !reverse || !grey) {
                dialogProblem = QStringLiteral("the print dialog lacks a control");
                dialog->reject();
                return;
            }
            const int pdf = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
            if (pdf < 0) {
                dialogProblem = QStringLiteral("the print dialog offers no PDF file");
                dialog->reject();
                return;
            }
            printers->setCurrentIndex(pdf);
            file->setText(out);
            copies->setValue(c.copies);
            if (collate->isChecked() != c.collate)
                collate->click();
            if (reverse->isChecked() != c.reverse)
                reverse->click();
            grey->click();
            if (!copies->isEnabled() || !reverse->isEnabled() || !grey->isEnabled())
                dialogProblem = QStringLiteral("an option is disabled");
            dialog->accept();
            dialogDone = true;
        });
        QTimer::singleShot(30000, poll, &QObject::deleteLater);
        poll->start();
        form->btnPrint->trigger();
        ASSERT_TRUE(dialogDone) << dialogProblem.toStdString();
        ASSERT_TRUE(dialogProblem.isEmpty()) << dialogProblem.toStdString();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

        // The report's pages as the file holds them, by their page numbers.
        const int filePages = pdfPageCount(out);
        if (reportPages == 0)
            reportPages = filePages;
        ASSERT_GE(reportPages, 3);
        EXPECT_EQ(filePages, reportPages * c.copies);
        QList<int> order;
        for (int p = 1; p <= filePages; ++p) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Seite (\\d+) von %1").arg(reportPages)).match(pdfText(out, p));
            order << (m.hasMatch() ? m.captured(1).toInt() : -1);
        }
        QList<int> once;
        for (int p = 1; p <= reportPages; ++p)
            once << p;
        if (c.reverse)
            std::reverse(once.begin(), once.end());
        QList<int> expected;
        for (int copy = 0; copy < c.copies; ++copy)
            if (c.collate)
                expected << once;
        for (int p : once)
            for (int copy = 0; !c.collate && copy < c.copies; ++copy)
                expected << p;
        EXPECT_EQ(order, expected);

        // The orange header band is orange in colour, grey in greyscale, on every page.
        for (int p : {1, filePages}) {
            const QImage page = pdfPage(out, p);
            ASSERT_FALSE(page.isNull());
            if (c.grey)
                EXPECT_EQ(colouredPixels(page), 0) << "page " << p;
            else
                EXPECT_GT(colouredPixels(page), 1000) << "page " << p;
        }
    }
}

TEST_F(GridPrintTest, TheChosenStyleSheetsHeaderColourAndFontReachThePrintedPage)
{
    makeForm();
    TGridReportStyleSheet orange = BuiltInStyleSheet();
    orange.caption = QStringLiteral("Orange");
    orange.style(TReportStyleKind::Header) = {QStringLiteral("DejaVu Sans"), -30, fsBold, 0x800000, 0x0080FF};
    // The same sheet with a regular header face: the weight must reach the page too.
    TGridReportStyleSheet thin = orange;
    thin.caption = QStringLiteral("Thin");
    thin.style(TReportStyleKind::Header).fontStyle = 0;
    SaveStyleSheets(styleFile(), {BuiltInStyleSheet(), orange, thin});

    struct Case {
        const char* sheet;
        QColor background;
        QColor text;
        int minHeight;
        int maxHeight;
    };
    // The header band is as high as its font: 30 pixels and more for the big font, about
    // 17 for the built-in 11 pixels.
    const Case cases[] = {{"Orange", QColor(0xFF, 0x80, 0x00), QColor(0x00, 0x00, 0x80), 34, 60},
                          {"Standard", QColor(0xE0, 0xE0, 0xE0), QColor(0, 0, 0), 12, 24},
                          {"Thin", QColor(0xFF, 0x80, 0x00), QColor(0x00, 0x00, 0x80), 34, 60}};
    QMap<QString, int> inkOf; // the caption's dark pixels per sheet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        IniPXT->SetSelectedStyleSheetName(QString::fromLatin1(c.sheet));
        print();
        const QImage page = pdfPage(data.filePath(QStringLiteral("out.pdf")), 1);
        ASSERT_FALSE(page.isNull());
        // The header band: the first run of rows in which the first header cell (from the
        // left margin, 12.7 mm = 48 pixels) shows the header colour beside its caption.
        const auto bandRow = [&](int y) {
            int n = 0;
            for (int x = 50; x < 150; ++x)
                n += nearColour(page.pixel(x, y), c.background) ? 1 : 0;
            return n >= 10;
        };
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < page.height() && bottom < 0; ++y) {
            if (bandRow(y)) {
                if (top < 0)
                    top = y;
            } else if (top >= 0) {
                bottom = y;
            }
        }
        // Inside the band the caption is written in the sheet's text colour: dark strokes,
        // of which the bold 30-pixel face has many.
        int textPixels = 0;
        for (int y = top; y < bottom; ++y)
            for (int xx = 48; xx < 48 + 150; ++xx)
                textPixels += nearColour(page.pixel(xx, y), c.text, 40) ? 1 : 0;
        EXPECT_GT(textPixels, c.minHeight > 30 ? 150 : 10);
        inkOf[QString::fromLatin1(c.sheet)] = textPixels;
    }
    // The bold face of the same size writes the same captions with clearly thicker strokes.
    EXPECT_GT(inkOf.value(QStringLiteral("Orange")), inkOf.value(QStringLiteral("Thin")) * 5 / 4)
        << inkOf.value(QStringLiteral("Orange")) << " against " << inkOf.value(QStringLiteral("Thin"));
}

// Runs `handle` on the next modal dialog that opens.
void onNextDialog(std::function<void(QWidget*)> handle)
{
    QTimer::singleShot(0, [handle] { handle(QApplication::activeModalWidget()); });
}

QPushButton* buttonNamed(QWidget* dialog, const char* id)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == qtTrId(id))
            return button;
    return nullptr;
}

TEST_F(GridPrintTest, TheStyleSheetDialogAddsACopyOfTheSelectedSheetRenamesAndDeletes)
{
    makeForm();
    TGridReportStyleSheet mine = BuiltInStyleSheet();
    mine.caption = QStringLiteral("Mine");
    mine.style(TReportStyleKind::Header).color = 0x0000FF;
    mine.style(TReportStyleKind::Content) = {QStringLiteral("DejaVu Serif"), -14, fsItalic, 0x008000, 0xFFFFFF};
    SaveStyleSheets(styleFile(), {BuiltInStyleSheet(), mine});
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));
    command().SetPreviewRunner({}); // the real preview and its command

    QList<TGridReportStyleSheet> inDialog;
    bool done = false;
    onNextDialog([&](QWidget* w) {
        auto* preview = qobject_cast<TGridPrintPreview*>(w);
        ASSERT_NE(preview, nullptr);
        onNextDialog([&](QWidget* d) {
            auto* dialog = qobject_cast<TStyleSheetsDialog*>(d);
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->list()->currentRow(), 1); // the sheet the print runs with
            const auto answerPrompt = [](const QString& expectedText, const QString& answer, bool ok) {
                onNextDialog([=](QWidget* p) {
                    auto* prompt = qobject_cast<QInputDialog*>(p);
                    ASSERT_NE(prompt, nullptr);
                    if (!expectedText.isNull()) {
                        EXPECT_EQ(prompt->textValue(), expectedText);
                    }
                    prompt->setTextValue(answer);
                    ok ? prompt->accept() : prompt->reject();
                });
            };
            // Add, cancelled at the prompt: nothing.
            answerPrompt(QString(), QStringLiteral("Never"), false);
            QTest::mouseClick(buttonNamed(dialog, "IDS_PrintStyleAdd"), Qt::LeftButton);
            EXPECT_EQ(dialog->sheets().size(), 2);
            // Add: a copy of the selected sheet under the new caption, selected.
            answerPrompt(QString(), QStringLiteral("Kopie"), true);
            QTest::mouseClick(buttonNamed(dialog, "IDS_PrintStyleAdd"), Qt::LeftButton);
            ASSERT_EQ(dialog->sheets().size(), 3);
            TGridReportStyleSheet copy = mine;
            copy.caption = QStringLiteral("Kopie");
            EXPECT_EQ(dialog->sheets()[2], copy);
            EXPECT_EQ(dialog->list()->currentRow(), 2);
            // Rename: the prompt offers the caption; the list follows.
            answerPrompt(QStringLiteral("Kopie"), QStringLiteral("Neu"), true);
            QTest::mouseClick(buttonNamed(dialog, "IDS_PrintStyleRename"), Qt::LeftButton);
            EXPECT_EQ(dialog->sheets()[2].caption, QStringLiteral("Neu"));
            EXPECT_EQ(dialog->list()->item(2)->text(), QStringLiteral("Neu"));
            EXPECT_EQ(dialog->sheets()[1], mine); // the original is unchanged
            // Delete asks; "No" keeps the sheet, "Yes" removes it.
            dialog->list()->setCurrentRow(0);
            for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
                onNextDialog([answer](QWidget* q) {
                    auto* box = qobject_cast<QMessageBox*>(q);
                    ASSERT_NE(box, nullptr);
                    EXPECT_TRUE(box->text().contains(QStringLiteral("Standard"))) << box->text().toStdString();
                    box->button(answer)->click();
                });
                QTest::mouseClick(buttonNamed(dialog, "IDS_PrintStyleDelete"), Qt::LeftButton);
            }
            ASSERT_EQ(dialog->sheets().size(), 2);
            EXPECT_EQ(dialog->sheets()[0].caption, QStringLiteral("Mine"));
            EXPECT_EQ(dialog->list()->count(), 2);
            EXPECT_EQ(dialog->list()->currentRow(), 0);
            dialog->list()->setCurrentRow(1); // "Neu" is the sheet to print with
            inDialog = dialog->sheets();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        preview->styleSheetsAction()->trigger();
        done = true;
        preview->reject();
    });
    form->btnPrint->trigger();
    ASSERT_TRUE(done);
    ASSERT_EQ(inDialog.size(), 2);
    // What the dialog left is what the print keeps: the file and the chosen sheet's caption.
    EXPECT_EQ(LoadStyleSheets(styleFile()), inDialog);
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Neu"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(GridPrintTest, ADesignWithAnEndlessCaptionIsKeptAsBadAndNoWindowTitleGetsMoreThanItCanHold)
{
    makeForm();
    command().SetPreviewRunner({}); // the real preview window, whose title names the document
    struct Case {
        const char* name;
        qsizetype captionLength;
        bool damaged;
    };
    for (const Case c : {Case{"20 MB caption", 20 * 1024 * 1024, true}, Case{"a caption as long as allowed", MaxReportTextLength, false}}) {
        SCOPED_TRACE(c.name);
        errors.clear();
        QFile::remove(designFile() + QStringLiteral(".bad"));
        TGridReportLink design;
        design.FDocumentCaption = QString(c.captionLength, QLatin1Char('x'));
        SaveReportLinkToFile(design, designFile());
        const qint64 size = QFileInfo(designFile()).size();
        QString title;
        onNextDialog([&](QWidget* w) {
            if (!w)
                return;
            title = w->windowTitle();
            qobject_cast<QDialog*>(w)->reject();
        });
        form->btnPrint->trigger();
        EXPECT_LE(title.size(), MaxWindowTitleLength);
        if (c.damaged) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains(designFile()));
            // The copy keeps at most what is ever read of a design.
            EXPECT_EQ(QFileInfo(designFile() + QStringLiteral(".bad")).size(), std::min(size, kMaxPrintDesignFileSize));
            EXPECT_EQ(title, QStringLiteral("Druckvorschau: Songübersicht"));
            TGridReportLink saved;
            LoadReportLinkFromFile(saved, designFile());
            EXPECT_EQ(saved.FDocumentCaption, QStringLiteral("Songübersicht"));
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            EXPECT_TRUE(title.startsWith(QStringLiteral("Druckvorschau: xxx")));
            EXPECT_TRUE(title.endsWith(QChar(0x2026)));
            EXPECT_FALSE(QFile::exists(designFile() + QStringLiteral(".bad")));
        }
    }
}

TEST_F(GridPrintTest, AStyleFileThatCannotBeReadIsKeptAsBadSaidOnceAndTheShippedSheetPrints)
{
    makeForm();
    TGridReportStyleSheet mine = BuiltInStyleSheet();
    mine.caption = QStringLiteral("Mine");
    const QByteArray valid = StyleSheetsToIni({mine});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x01", 18)},
        {"a section the reader does not know", valid + "[Colours]\r\nHeader=1\r\n"},
        {"lines outside any section", "Caption=Mine\r\n" + valid},
        {"a font name of 5 MB", valid + "[StyleSheet2]\r\nCaption=Big\r\nHeader.FontName=" + QByteArray(5 * 1024 * 1024, 'F')
                                    + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        ASSERT_TRUE(test::writeFile(styleFile(), c.bytes));
        IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));
        print();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(styleFile())) << errors[0].toStdString();
        EXPECT_EQ(selectedInPreview, 0);
        EXPECT_EQ(command().StyleSheets(), QList<TGridReportStyleSheet>{BuiltInStyleSheet()});
        EXPECT_EQ(test::readFile(styleFile() + QStringLiteral(".bad")), c.bytes);
        EXPECT_EQ(LoadStyleSheets(styleFile()), QList<TGridReportStyleSheet>{BuiltInStyleSheet()});
        // Said once: the next print reads the new file without a word.
        errors.clear();
        print();
        EXPECT_TRUE(errors.isEmpty());
    }
}

// Whatever stands under the design's or the style sheets' name: a named pipe is refused
// without waiting for a writer, a link to /dev/zero without reading it, a sparse file of a
// gigabyte by its size; each is reported naming the file, and the print goes on with the
// shipped design and sheet. What is no plain file stays as it is (nothing is put in its
// place, no copy); of the huge file a copy of at most the size limit is kept.
TEST_F(GridPrintTest, ADesignOrStyleFileThatIsNoPlainFileOrHugeIsRefusedAtOnceAndThePrintGoesOn)
{
    makeForm();
    struct File {
        const char* what;
        QString path;
        qint64 limit;
    };
    const File files[] = {{"design", designFile(), kMaxPrintDesignFileSize}, {"style sheets", styleFile(), kMaxPrintStyleFileSize}};
    for (const File& f : files) {
        for (const char* kind : {"fifo", "zero", "sparse"}) {
            SCOPED_TRACE(std::string(f.what) + ", " + kind);
            for (const QString& file : {designFile(), styleFile()}) {
                QFile::remove(file);
                QFile::remove(file + QStringLiteral(".bad"));
            }
            const bool sparse = qstrcmp(kind, "sparse") == 0;
            ASSERT_TRUE(sparse ? test::writeSparseFile(f.path, "[StyleSheet1]\r\n", qint64(1) << 30)
                               : test::makeNotASongFile(f.path, kind));
            const test::FifoRescue rescue(f.path);
            errors.clear();
            const int previewsBefore = previews;
            const qint64 readBefore = test::bytesReadByThisProcess();
            const QString text = print();
            const qint64 read = test::bytesReadByThisProcess() - readBefore;
            EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer of the pipe";
            EXPECT_LT(read, f.limit + (qint64(8) << 20)) << "bytes read: " << read;
            EXPECT_EQ(previews, previewsBefore + 1) << "the print did not go on";
            EXPECT_TRUE(text.contains(QStringLiteral("Songübersicht")));
            ASSERT_FALSE(errors.isEmpty());
            EXPECT_TRUE(errors[0].contains(u'"' + f.path + u'"')) << errors[0].toStdString();
            EXPECT_TRUE(errors[0].contains(QStringLiteral("ist beschädigt"))) << errors[0].toStdString();
            const QString kept = f.path + QStringLiteral(".bad");
            if (sparse) {
                EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
                EXPECT_EQ(QFileInfo(kept).size(), f.limit);
                EXPECT_LT(QFileInfo(f.path).size(), f.limit) << "a fresh file took its place";
            } else {
                EXPECT_TRUE(test::isNotASongFile(f.path, kind));
                EXPECT_FALSE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink());
            }
        }
    }
}

// Files beyond `bytes` cannot be written by this process while it lives, as on a full disk
// (the write fails with EFBIG instead of ENOSPC).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_previous{};
    void (*m_signal)(int) = nullptr;
};

TEST_F(GridPrintTest, APdfThatCannotBeWrittenIsReportedAndNothingBrokenIsLeftUnderItsName)
{
    makeForm();
    struct Case {
        const char* name;
        const char* earlier; // what the chosen name held before; nullptr: nothing
        bool diskFull;       // else the folder is missing
    };
    const Case cases[] = {{"full disk, new file", nullptr, true},
                          {"full disk, earlier file", "%PDF earlier report", true},
                          {"missing folder", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        const QString target = c.diskFull ? data.filePath(QStringLiteral("songs.pdf")) : data.filePath(QStringLiteral("gone/songs.pdf"));
        QFile::remove(target);
        if (c.earlier) {
            ASSERT_TRUE(test::writeFile(target, c.earlier));
        }
        const QStringList before = QDir(data.path()).entryList(QDir::Files);
        command().SetPreviewRunner([&](TGridPrintCommand& command, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(target);
            std::optional<FileSizeLimit> limit;
            if (c.diskFull)
                limit.emplace(1024);
            pages = command.PrintReport(printer);
        });
        form->btnPrint->trigger();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(qtTrId("IDS_PrintFileNotWritten").section(QLatin1Char('\n'), 0, 0)))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("songs"))) << errors[0].toStdString();
        if (c.earlier) {
            EXPECT_EQ(test::readFile(target), QByteArray(c.earlier));
        } else {
            EXPECT_FALSE(QFile::exists(target));
        }
        // Nothing half written beside it either (the design files were written after the preview).
        QStringList after = QDir(data.path()).entryList(QDir::Files);
        for (const QString& name : {QStringLiteral("TunelogPrintDesign.cfg"), QStringLiteral("TunelogPrintDesignStyles.ini")})
            if (!before.contains(name))
                after.removeAll(name);
        EXPECT_EQ(after, before);
    }
    // With room on the disk the same print writes the file.
    errors.clear();
    QString target = data.filePath(QStringLiteral("songs.pdf"));
    command().SetPreviewRunner([&](TGridPrintCommand& command, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        pages = command.PrintReport(printer);
    });
    form->btnPrint->trigger();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(pdfText(target).contains(QStringLiteral("Amazing Grace")));
}

TEST(GridPrintTexts, PrintDialogsAreGermanOnlyForExactlyDeutsch)
{
    struct Case {
        const char* language;
        bool german;
    };
    for (const Case c : {Case{"Deutsch", true}, Case{"deutsch", false}, Case{"English", false}}) {
        SCOPED_TRACE(c.language);
        installLanguage(QString::fromLatin1(c.language));
        QPrinter printer;
        TGridPrintPreview preview(&printer, nullptr, {}, {});
        EXPECT_EQ(preview.windowTitle(), c.german ? QStringLiteral("Druckvorschau") : QStringLiteral("Print Preview"));
        QStringList actions;
        for (QAction* a : preview.findChildren<QAction*>())
            actions << a->text();
        EXPECT_TRUE(actions.contains(c.german ? QStringLiteral("Drucken") : QStringLiteral("Print")));
        EXPECT_TRUE(actions.contains(c.german ? QStringLiteral("Seite einrichten") : QStringLiteral("Page setup")));
        EXPECT_TRUE(actions.contains(c.german ? QStringLiteral("Formatvorlagen…") : QStringLiteral("Style sheets…")));

        QPrintDialog dialog(&printer);
        EXPECT_EQ(dialog.windowTitle(), c.german ? QStringLiteral("Drucken") : QStringLiteral("Print"));
        QStringList items;
        for (QComboBox* box : dialog.findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
        EXPECT_TRUE(items.contains(c.german ? QStringLiteral("Alle Seiten") : QStringLiteral("All Pages")))
            << items.join('|').toStdString();

        TReportDesignDialog design{TGridReportLink()};
        EXPECT_EQ(design.windowTitle(), c.german ? QStringLiteral("Berichtsentwurf") : QStringLiteral("Report Design"));
        EXPECT_EQ(design.orientationBox()->itemText(1), c.german ? QStringLiteral("Querformat") : QStringLiteral("Landscape"));
        const auto* buttons = design.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                  c.german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
    }
    installLanguage(QStringLiteral("Deutsch"));
}

TEST(GridPrintTexts, PageFieldsAreFilledIn)
{
    installLanguage(QStringLiteral("English"));
    const QDateTime printed(QDate(2026, 3, 4), QTime(5, 6));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Page # of Pages #]"), 2, 7, printed), QStringLiteral("Page 2 of 7"));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("S. [Page #]/[Pages #] [x]"), 2, 7, printed), QStringLiteral("S. 2/7 [x]"));
    installLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Page # of Pages #]"), 2, 7, printed), QStringLiteral("Seite 2 von 7"));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Date Printed] [Time Printed]"), 1, 1, printed), QStringLiteral("04.03.26 05:06"));
}

} // namespace
