// The print design file and the style sheet file: the shipped design, round trips,
// damaged files, and which style sheet a print starts with.
#include "app/report/GridReportLink.h"
#include "app/TunelogTexts.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// Designs are compared by their stream bytes instead of member by member, so a property counts
// only if the stream carries it. Both sides of a comparison must use the same second argument.
QByteArray streamOf(const TGridReportLink& link)
{
    return SavePersistentToBytes(link, true);
}

TEST(GridReportLinkTest, ShippedDesign)
{
    const TGridReportLink link;
    EXPECT_EQ(link.FReportTitle, QStringLiteral("Songübersicht"));
    EXPECT_EQ(link.FDocumentCaption, QStringLiteral("Songübersicht"));
    EXPECT_EQ(link.FTitleFont.FName, QStringLiteral("Tahoma"));
    EXPECT_EQ(link.FTitleFont.FHeight, -19);
    EXPECT_EQ(link.FTitleFont.FStyle, fsBold);
    EXPECT_EQ(link.FTitleFont.FColor, 0);
    // Read as thousandths of a millimetre this is an A4 sheet, 210 by 297 mm. The margins of 12700
    // are then 12.7 mm, and header and footer stand at half of that.
    EXPECT_EQ(link.FPaperWidth, 210000);
    EXPECT_EQ(link.FPaperHeight, 297000);
    EXPECT_EQ(link.FOrientation, poPortrait);
    for (qint32 m : {link.FMarginLeft, link.FMarginTop, link.FMarginRight, link.FMarginBottom})
        EXPECT_EQ(m, 12700);
    EXPECT_EQ(link.FMarginHeader, 6350);
    EXPECT_EQ(link.FMarginFooter, 6350);
    EXPECT_EQ(link.FPageFooter.FLeft, QStringLiteral("[Date Printed]"));
    EXPECT_EQ(link.FPageFooter.FRight, QStringLiteral("[Page # of Pages #]"));
    EXPECT_TRUE(link.FAutoWidth);
    // A failed load ends on the shipped design, so that design has to pass the check itself.
    EXPECT_NO_THROW(link.Validate());
    // A 19-pixel title prints 14.25 points high and bold, in a sans serif that is installed.
    const QFont font = link.FTitleFont.toQFont();
    // The negative height counts pixels at 96 to the inch: 19 * 72 / 96 = 14.25 points.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 14.25);
    EXPECT_TRUE(font.bold());
}

// The changed values differ from the shipped ones: one lost on loading would leave the shipped
// value in the loaded link, and the two streams would differ.
TEST(GridReportLinkTest, DesignFileIsABinaryStreamThatLoadsBackWithEveryChange)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TunelogPrintDesign.cfg"));
    TGridReportLink link;
    link.FReportTitle.clear(); // an emptied title stays empty (not the shipped one)
    link.FOrientation = poLandscape;
    link.FMarginLeft = 20000;
    link.FTitleFont = TReportFont(QStringLiteral("DejaVu Serif"), -24, fsItalic | fsUnderline, 0x0000FF);
    link.FPageHeader.FCenter = QStringLiteral("Gemeinde \"Süd\"");
    link.FAutoWidth = false;
    SaveReportLinkToFile(link, file);
    // TPF0 is the signature that opens a Delphi binary component stream; the text form opens with
    // the word "object".
    EXPECT_TRUE(test::readFile(file).startsWith("TPF0"));

    TGridReportLink loaded;
    // The target already holds a title. The empty one in the file has to replace it, neither
    // keeping this text nor falling back on the shipped title.
    loaded.FReportTitle = QStringLiteral("left over");
    LoadReportLinkFromFile(loaded, file);
    EXPECT_EQ(streamOf(loaded), streamOf(link));
    EXPECT_EQ(loaded.FReportTitle, QString());
}

// Each case writes its bytes over the same file and loads them into a changed link. The load must
// raise an exception that names the file and must put the link back to the shipped design.
TEST(GridReportLinkTest, DamagedDesignRaisesAndLeavesTheShippedDesign)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TunelogPrintDesign.cfg"));
    TGridReportLink valid;
    SaveReportLinkToFile(valid, file);
    const QByteArray good = test::readFile(file);

    // Applies one change to a shipped design and streams it directly, so that nothing but this one
    // value can make the load fail.
    const auto withValue = [](auto change) {
        TGridReportLink link;
        change(link);
        return SavePersistentToBytes(link, false);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not a stream", QByteArray("garbage\x01\x02", 9)},
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() / 2)},
        {"paper of zero width", withValue([](TGridReportLink& l) { l.FPaperWidth = 0; })},
        {"margins wider than the paper", withValue([](TGridReportLink& l) { l.FMarginLeft = l.FMarginRight = 100000; })},
        {"landscape margins too high", withValue([](TGridReportLink& l) {
             // Turned to landscape, the side of 210000 becomes the height, and the two margins
             // take 200000 of it. Upright, the same margins would leave 97000 of 297000.
             l.FOrientation = poLandscape;
             l.FMarginTop = l.FMarginBottom = 100000;
         })},
        {"title font of height 0", withValue([](TGridReportLink& l) { l.FTitleFont.FHeight = 0; })},
        {"document caption of 20 MB", withValue([](TGridReportLink& l) { l.FDocumentCaption = QString(20 << 20, u'x'); })},
        {"report title one character too long",
         withValue([](TGridReportLink& l) { l.FReportTitle = QString(MaxReportTextLength + 1, u'x'); })},
        {"page footer one character too long",
         withValue([](TGridReportLink& l) { l.FPageFooter.FCenter = QString(MaxReportTextLength + 1, u'x'); })},
        {"title font name of 256 characters", withValue([](TGridReportLink& l) { l.FTitleFont.FName = QString(256, u'F'); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(file, c.bytes));
        TGridReportLink link;
        // Without this change the stream comparison below would also pass for a link that the
        // failed load never touched.
        link.FReportTitle = QStringLiteral("changed");
        // A try block instead of EXPECT_THROW, because the message is checked too.
        try {
            LoadReportLinkFromFile(link, file);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(file)) << e.message().toStdString();
        }
        EXPECT_EQ(streamOf(link), streamOf(TGridReportLink()));
    }
    // Texts up to the limit are a design like any other.
    TGridReportLink longest;
    // Together with the cases of one character more, this pins the limit as inclusive:
    // MaxReportTextLength loads, MaxReportTextLength + 1 raises.
    longest.FDocumentCaption = QString(MaxReportTextLength, u'x');
    longest.FPageHeader.FLeft = QString(MaxReportTextLength, u'y');
    SaveReportLinkToFile(longest, file);
    TGridReportLink loaded;
    LoadReportLinkFromFile(loaded, file);
    EXPECT_EQ(streamOf(loaded), streamOf(longest));
}

TEST(GridReportLinkTest, StyleSheetsRoundTripInOrderWithTheirCaptionsAsWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("TunelogPrintDesignStyles.ini"));
    TGridReportStyleSheet second = BuiltInStyleSheet();
    // Outer blanks and inner quotes are easily lost in an ini value, so the caption carries both.
    second.caption = QStringLiteral("  Blau \"hell\" ");
    second.style(TReportStyleKind::Title) = {QStringLiteral("DejaVu Serif"), -30, fsBold | fsItalic, 0xFF0000, 0x00FFFF};
    second.style(TReportStyleKind::Group).color = clNone;
    TGridReportStyleSheet third;
    third.caption = QStringLiteral("Grüße");
    // The second sheet appears twice: sheets with equal captions must neither be merged nor change
    // places.
    const QList<TGridReportStyleSheet> sheets{BuiltInStyleSheet(), second, third, second};
    SaveStyleSheets(file, sheets);
    const QList<TGridReportStyleSheet> loaded = LoadStyleSheets(file);
    // Stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(loaded.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loaded[i], sheets[i]) << i;
    // Sections are numbered from 1 by position, so the fourth sheet gets its own section although
    // its caption repeats the second.
    EXPECT_TRUE(test::readFile(file).contains("[StyleSheet4]"));
}

TEST(GridReportLinkTest, StyleFileWithAnInvalidValueRaises)
{
    // Colours end at 0xFFFFFF: $1000000 is hexadecimal for 16777216, one more than that, and -5
    // lies below the range.
    const char* cases[] = {
        "[StyleSheet1]\nHeader.TextColor=red\n",
        "[StyleSheet1]\nHeader.Color=$1000000\n",
        "[StyleSheet1]\nHeader.Color=-5\n",
        "[StyleSheet1]\nContent.FontName=Tahoma\nContent.FontHeight=huge\n",
        "[StyleSheet1]\nContent.FontName=Tahoma\nContent.FontHeight=0\n",
        "[StyleSheet1]\nContent.FontName=Tahoma\nContent.FontStyle=fsBold,fsWide\n",
        // Not a file of style sheets: a section of another kind, lines outside any section,
        // lines that are no value at all.
        "[Other]\nCaption=No\n[StyleSheet1]\nCaption=Yes\n",
        "Caption=No\n[StyleSheet1]\nCaption=Yes\n",
        "[StyleSheet1]\nCaption=Yes\n\x01\x02garbage\n",
        "\x89PNG\r\n\x1a\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StyleSheetsFromIni(QByteArray(text), QStringLiteral("x.ini")), EReadError);
    }
    // Comments and unknown keys are passed over; colours in any spelling.
    const QList<TGridReportStyleSheet> sheets = StyleSheetsFromIni(
        QByteArray("; comment\n[stylesheet7]\nCaption=Yes\nHeader.Color=16711680\n"
                   "Header.TextColor=CLNONE\nUnknown=1\nContent.FontName=Tahoma\nContent.FontStyle= fsbold , fsItalic\n"),
        QStringLiteral("x.ini"));
    // One sheet from a section numbered 7 and written in lower case: numbers need not start at 1,
    // and case does not matter.
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].caption, QStringLiteral("Yes"));
    // 16711680 is 0xFF0000 in decimal.
    EXPECT_EQ(sheets[0].style(TReportStyleKind::Header).color, 0xFF0000);
    EXPECT_EQ(sheets[0].style(TReportStyleKind::Header).textColor, clNone);
    EXPECT_EQ(sheets[0].style(TReportStyleKind::Content).fontStyle, fsBold | fsItalic);
    // The text names a font but no height, so the height becomes -11.
    EXPECT_EQ(sheets[0].style(TReportStyleKind::Content).fontHeight, -11);
}

TEST(GridReportLinkTest, StyleTextsLongerThanAnyoneWritesMakeTheFileDamaged)
{
    TGridReportStyleSheet sheet = BuiltInStyleSheet();
    // Captures the sheet by reference, so each call writes the sheet as it stands at that moment.
    const auto ini = [&] { return StyleSheetsToIni({sheet}); };
    sheet.caption = QString(1000, u'c');
    sheet.style(TReportStyleKind::Header).fontName = QString(255, u'F');
    EXPECT_EQ(StyleSheetsFromIni(ini(), QStringLiteral("x.ini")), QList<TGridReportStyleSheet>{sheet});
    sheet.caption += u'c';
    EXPECT_THROW(StyleSheetsFromIni(ini(), QStringLiteral("x.ini")), EReadError);
    // Back to 1000 characters, so that only the font name of 256 can cause the next exception.
    sheet.caption.chop(1);
    sheet.style(TReportStyleKind::Header).fontName += u'F';
    EXPECT_THROW(StyleSheetsFromIni(ini(), QStringLiteral("x.ini")), EReadError);
}

TEST(GridReportLinkTest, AStyleFileThatCannotBeReadRaises)
{
    QTemporaryDir dir;
    EXPECT_THROW(LoadStyleSheets(dir.filePath(QStringLiteral("missing.ini"))), EFileError);
    EXPECT_THROW(LoadStyleSheets(dir.path()), EReadError); // a folder: no plain file, so damaged
}

TEST(GridReportLinkTest, ThePrintStartsWithTheLastSheetOfTheSavedCaptionElseTheFirst)
{
    // Builds sheets with nothing but a caption, as the choice depends on captions alone.
    const auto sheets = [](std::initializer_list<const char*> captions) {
        QList<TGridReportStyleSheet> list;
        for (const char* c : captions)
            list << TGridReportStyleSheet{QString::fromUtf8(c), {}};
        return list;
    };
    struct Case {
        QList<TGridReportStyleSheet> repository;
        const char* saved;
        int expected;
    };
    // In the first case "Mine" stands at 1 and 3, and the later index wins. An empty saved caption
    // is searched for like any other, so it finds index 1 in the fifth case and falls back to 0 in
    // the fourth. An empty repository gives -1.
    const Case cases[] = {
        {sheets({"Standard", "Mine", "Other", "Mine"}), "Mine", 3},
        {sheets({"Standard", "Mine"}), "mine", 0},   // with case
        {sheets({"Standard", "Mine "}), "Mine", 0},  // exactly
        {sheets({"A", "B"}), "", 0},
        {sheets({"A", ""}), "", 1},
        {sheets({}), "Mine", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStyleSheet(c.repository, QString::fromUtf8(c.saved)), c.expected) << c.saved;
}

TEST(GridReportLinkTest, BuiltInSheetIsCalledStandardInGermanAndDefaultOtherwise)
{
    // BuiltInStyleSheet takes no language and follows the one installed last, so the order of
    // these calls matters. English stays installed when the test ends.
    installLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(BuiltInStyleSheet().caption, QStringLiteral("Standard"));
    installLanguage(QStringLiteral("English"));
    EXPECT_EQ(BuiltInStyleSheet().caption, QStringLiteral("Default"));
}

} // namespace
