// Printing the song grid: the report printed to a PDF file without any window and read back
// with pdftotext; the design and style files before and after; damaged and unwritable
// files; the grid left as it was; the preview with its two commands; German texts.
#include "app/GridPrintCommand.h"
#include "app/GridReportData.h"
#include "app/GridReportDialogs.h"
#include "app/GridReportRender.h"
#include "app/SongGridColumns.h"
#include "app/SongGridProxy.h"
#include "app/SongGridView.h"
#include "app/TunelogTexts.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace tunelog;

// Without this gtest would print a QString as a list of its characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The -layout switch keeps the cells of a table row on one line, which the line patterns in the
// tests rely on, and the final "-" sends the text to standard output. A failure comes back as text
// too, so it appears in the message of whichever check then fails.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool containsLine(const QString& text, const QString& pattern)
{
    // With this option ^ and $ match at each line, not just at the ends of the whole text.
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

// Runs the print command of a real main window on three songs. The preview window is replaced by a
// runner that prints to a PDF file, and the design and style files live in a temporary folder, so
// a test can prepare them before a print and inspect them afterwards.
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
        // Key C with a transposition of 2 is shown as D, so a report that printed the stored key
        // would be noticed.
        writeSong("a.sng", "#Title=Amazing Grace\r\n#Key=C\r\n#Transpose=2\r\n#Author=John Newton\r\n#Melody=Trad.\r\n"
                           "#(c)=Public Domain\r\n#Songbook=Hymns\r\n");
        writeSong("b.sng", "#Title=Be Thou My Vision\r\n#Key=Eb\r\n#Author=Irish\r\n#Melody=Slane\r\n#(c)=PD Two\r\n"
                           "#Songbook=Celtic\r\n");
        // Has no key, which leaves a gap in that column of its printed row.
        writeSong("c.sng", "#Title=Christ the Lord\r\n#Author=Wesley\r\n#Melody=Easter Hymn\r\n#(c)=PD Three\r\n"
                           "#Songbook=Hymns\r\n");
    }
    void TearDown() override
    {
        // The window goes first, while the settings object and the error presenter it may still
        // use are in place.
        form.reset();
        SetErrorPresenter(previousPresenter);
        delete IniPXT;
        IniPXT = nullptr;
    }

    void writeSong(const char* name, const char* header)
    {
        ASSERT_TRUE(test::writeFile(songs.filePath(QString::fromLatin1(name)), QByteArray(header) + "---\r\nLine one\r\n"));
    }

    // Creates the window and points its print command at the temporary folder. Songs beyond the
    // three of SetUp have to be written before this call, and command() and print() may be used
    // only after it.
    TTunelogForm& makeForm()
    {
        form = std::make_unique<TTunelogForm>();
        form->SetSongDir(songs.path() + QLatin1Char('/'));
        form->WMPostShow();
        command().SetDataFolder(data.path() + QLatin1Char('/'));
        // Runs in place of the preview window. It notes which style sheet is selected at that
        // moment and prints at once, so the files the command writes on closing can be checked as
        // soon as the trigger returns.
        command().SetPreviewRunner([this](TGridPrintCommand& c, QPrinter& printer) {
            ++previews;
            selectedInPreview = c.SelectedStyleSheet();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(data.filePath(QStringLiteral("out.pdf")));
            pages = c.PrintReport(printer);
        });
        return *form;
    }
    // Dereferences form, so makeForm() must have run.
    TGridPrintCommand& command() { return *form->PrintCommand(); }

    // The print command as the toolbar runs it; the report's text.
    QString print()
    {
        // Without this a print that wrote nothing would pass with the text of the print before it.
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
    // No sheet has the index -2, so a runner that was never called cannot be mistaken for one that
    // saw the first sheet.
    int selectedInPreview = -2;
};

// Starts with an empty data folder: the print has to work from the built-in values and leave both
// files behind, with contents equal to those values.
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
    // Compares the two designs in their saved form, so whatever is written to the file takes part
    // in the comparison.
    EXPECT_EQ(SavePersistentToBytes(saved, true), SavePersistentToBytes(TGridReportLink(), true));
    const QList<TGridReportStyleSheet> sheets = LoadStyleSheets(styleFile());
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0], BuiltInStyleSheet());
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Standard"));
    // A missing file is no damaged one, so nothing may be put aside as ".bad".
    EXPECT_FALSE(QFile::exists(designFile() + QStringLiteral(".bad")));
}

TEST_F(GridPrintTest, TheNextPrintStartsFromTheDesignTheLastOneClosedWith)
{
    makeForm();
    TGridReportLink changed;
    changed.FReportTitle = QStringLiteral("Unsere Lieder");
    changed.FPageFooter.FCenter = QStringLiteral("Gemeinde Süd");
    // Written where the command looks for its design, as if an earlier print had closed with these
    // changes.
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
    // moveSection counts in visual positions, hence the conversion from the column's logical
    // index. Only the display order changes.
    header->moveSection(header->visualIndex(f.GridColumn(songGridColumnByField(u"Songbook"))), 0);
    ASSERT_FALSE(IniPXT->PrintVisibleColumns());

    const QString text = print();
    // The patterns are tied to the start and the end of the line, so an extra column would make
    // them fail.
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Titel\\s+Tonart\\s+Text \\(Author\\)\\s+Musik\\s*$"))) << text.toStdString();
    // The key as the grid shows it: transposed from C by two half-tones.
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Amazing Grace\\s+D\\s+John Newton\\s+Trad\\.\\s*$"))) << text.toStdString();
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Be Thou My Vision\\s+Eb\\s+Irish\\s+Slane\\s*$")));
    // The song has no key; the run of blanks in its place is covered by one \s+.
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Christ the Lord\\s+Wesley\\s+Easter Hymn\\s*$")));
    EXPECT_FALSE(text.contains(QStringLiteral("Public Domain")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hymns")));
}

TEST_F(GridPrintTest, WithTheOptionTheReportShowsTheVisibleColumnsInGridOrderAndTheGridStaysAsItWas)
{
    TTunelogForm& f = makeForm();
    QHeaderView* header = f.Grid()->horizontalHeader();
    // Hides everything first, so the three columns shown next are the whole set whatever the grid
    // shows by default.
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

    // Taken after the test's own changes and just before the print, so a difference found later
    // can come only from printing. The saved state covers the order, widths and visibility of the
    // columns as well as the sort mark.
    const QByteArray headerState = header->saveState();
    const auto filters = f.GridProxy()->columnFilters();
    const QList<int> shownBefore = VisibleGridColumns(*header);

    const QString text = print();
    EXPECT_TRUE(containsLine(text, QStringLiteral("^\\s*Songbuch\\s+Titel\\s+Copyright\\s*$"))) << text.toStdString();
    const qsizetype christ = text.indexOf(QStringLiteral("Christ the Lord"));
    const qsizetype amazing = text.indexOf(QStringLiteral("Amazing Grace"));
    // indexOf gives -1 for a title that is missing, and -1 would pass the comparison below.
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
    // The two songs from "Hymns"; the filter still holds.
    EXPECT_EQ(f.Grid()->model()->rowCount(), 2);

    // The option goes off again: the four columns.
    f.btnPrintVisibleColumns->trigger();
    EXPECT_FALSE(IniPXT->PrintVisibleColumns());
    // Title, key, author and melody again, although the grid still shows its three columns.
    EXPECT_EQ(command().ReportColumns().size(), 4);
}

TEST_F(GridPrintTest, GroupedGridPrintsItsGroupHeaders)
{
    TTunelogForm& f = makeForm();
    f.SetGroupColumns({f.GridColumn(songGridColumnByField(u"Songbook"))});
    const QString text = print();
    // The number in brackets counts the songs of the group: two have the songbook "Hymns", one has
    // "Celtic".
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
    // "Mine" stands at positions 1 and 3. The later one has to win, so the runner is expected to
    // see 3.
    SaveStyleSheets(styleFile(), {other, mine, BuiltInStyleSheet(), mine});

    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));
    print();
    EXPECT_EQ(selectedInPreview, 3);
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Mine"));
    EXPECT_EQ(LoadStyleSheets(styleFile()).size(), 4);

    // Differing only in case: the first sheet, whose caption is kept from now on.
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("mine"));
    // No caption equals "mine" exactly, so the choice falls back to position 0, "Other", and that
    // caption replaces the saved one.
    print();
    EXPECT_EQ(selectedInPreview, 0);
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Other"));
    EXPECT_TRUE(errors.isEmpty());
}

// Both files are damaged at once. The print has to go on with the built-in design and sheet, keep
// the old bytes under ".bad" and leave readable files in their place.
TEST_F(GridPrintTest, DamagedFilesAreReportedOnceTheShippedDesignPrintsAndTheyAreKeptAsBad)
{
    makeForm();
    const QByteArray damagedDesign("TPF0\x0fTGridReportLink\x0eGridReportLink\x0bReportTitle\x06\x7f", 46);
    const QByteArray damagedStyles("[StyleSheet1]\r\nCaption=Mine\r\nHeader.Color=pink\r\n");
    ASSERT_TRUE(test::writeFile(designFile(), damagedDesign));
    ASSERT_TRUE(test::writeFile(styleFile(), damagedStyles));
    // The damaged style file holds a sheet of this name, so the test also shows that the sheet is
    // not used and the saved name changes.
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Mine"));

    const QString text = print();
    ASSERT_EQ(errors.size(), 1); // one report for both files
    EXPECT_TRUE(errors[0].contains(designFile())) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(styleFile()));
    EXPECT_EQ(previews, 1); // the print went on
    EXPECT_TRUE(text.contains(QStringLiteral("Songübersicht")));
    EXPECT_EQ(selectedInPreview, 0); // the built-in sheet

    // The copies have to match the damaged files byte for byte, so that nothing the user had is
    // lost.
    EXPECT_EQ(test::readFile(designFile() + QStringLiteral(".bad")), damagedDesign);
    EXPECT_EQ(test::readFile(styleFile() + QStringLiteral(".bad")), damagedStyles);
    TGridReportLink saved;
    // The files at the usual places are new ones by now, written when the print closed.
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
    // Replaces the folder set by makeForm(). The PDF still goes to the temporary folder, so the
    // report itself can be printed.
    command().SetDataFolder(data.filePath(QStringLiteral("plain/sub/")));
    IniPXT->SetSelectedStyleSheetName(QStringLiteral("Before"));
    print();
    EXPECT_EQ(previews, 1);
    // Neither file can be written, yet the user is told once.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("TunelogPrintDesign"))) << errors[0].toStdString();
    // The name must not move on to a sheet when the files that go with it were not saved.
    EXPECT_EQ(IniPXT->SelectedStyleSheetName(), QStringLiteral("Before"));
}

TEST_F(GridPrintTest, LongReportsBreakIntoPagesWithHeadersOnEachAndThePageRangeIsHonoured)
{
    // Written before makeForm(). The numbers are padded to three digits, because "Lied 1" would
    // also be found in "Lied 10" and hide a missing row.
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(test::writeFile(songs.filePath(QStringLiteral("x%1.sng").arg(i, 3, 10, QLatin1Char('0'))),
                                    QStringLiteral("#Title=Lied %1\r\n---\r\nx\r\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8()));
    makeForm();
    const QString text = print();
    ASSERT_GT(pages, 2);
    // "Tonart" is a column caption and occurs in no song, so its count is the number of pages that
    // carry the header.
    EXPECT_EQ(text.count(QStringLiteral("Tonart")), pages);
    // arg() fills both places with the same number, which gives the footer of the last page.
    EXPECT_TRUE(text.contains(QStringLiteral("Seite %1 von %1").arg(pages)));
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(text.contains(QStringLiteral("Lied %1").arg(i, 3, 10, QLatin1Char('0')))) << i;

    // Only page 2 of the report.
    QPrinter printer(QPrinter::HighResolution);
    // This printer does not come from the print command, so it needs the report's page layout
    // first. With another paper size or other margins the page breaks, and so the page count,
    // could differ.
    ApplyReportPageLayout(command().Link(), printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(data.filePath(QStringLiteral("page2.pdf")));
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    // The result is the length of the whole report, not the number of pages sent to the printer;
    // the footer "2 of n" depends on it.
    EXPECT_EQ(command().PrintReport(printer), pages);
    const QString second = pdfText(data.filePath(QStringLiteral("page2.pdf")));
    EXPECT_TRUE(second.contains(QStringLiteral("Seite 2 von %1").arg(pages))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Seite 1 von")));
}

TEST_F(GridPrintTest, ThePreviewHasDesignAndStyleSheetCommandsAndPaintsTheReport)
{
    makeForm();
    // An empty runner takes out the one set by makeForm(), and the command opens its own window.
    command().SetPreviewRunner({}); // the real preview window
    bool checked = false;
    // The preview is modal, so the trigger below does not return until it closes. The timer is
    // therefore set beforehand and fires inside the preview's own event loop.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<TGridPrintPreview*>(QApplication::activeModalWidget());
        // If some other window is active the function leaves early; checked then stays false and
        // the test fails at the end.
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
        // Closes the preview so that the outer trigger can return. The new title has to be saved
        // even though the window was not accepted.
        preview->reject();
    });
    form->btnPrint->trigger();
    EXPECT_TRUE(checked);
    TGridReportLink saved;
    LoadReportLinkFromFile(saved, designFile());
    EXPECT_EQ(saved.FReportTitle, QStringLiteral("Neuer Titel"));
}

// Only the exact spelling "Deutsch" gives German texts; "deutsch" is expected to behave like
// English. Both the program's own dialogs and the print dialog of Qt are checked.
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
        // The window is never shown or run; its title and its actions are there to be read once it
        // is constructed.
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
        // Gathers the entries of all the combo boxes, so the test need not know which one holds
        // the page choice.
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
        // The button text may contain "&" to mark its shortcut key, which is taken out before
        // comparing.
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                  c.german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
    }
    installLanguage(QStringLiteral("Deutsch"));
}

TEST(GridPrintTexts, PageFieldsAreFilledIn)
{
    installLanguage(QStringLiteral("English"));
    const QDateTime printed(QDate(2026, 3, 4), QTime(5, 6));
    // The combined field is worded in the interface's language, while the single fields below give
    // just the number. A bracketed text that is no field, such as [x], stays as it is.
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Page # of Pages #]"), 2, 7, printed), QStringLiteral("Page 2 of 7"));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("S. [Page #]/[Pages #] [x]"), 2, 7, printed), QStringLiteral("S. 2/7 [x]"));
    installLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Page # of Pages #]"), 2, 7, printed), QStringLiteral("Seite 2 von 7"));
    // A fixed date and time make the result repeatable: 4 March 2026, 5:06, in the short German
    // form with two digits for each part.
    EXPECT_EQ(ExpandReportFields(QStringLiteral("[Date Printed] [Time Printed]"), 1, 1, printed), QStringLiteral("04.03.26 05:06"));
}

} // namespace
