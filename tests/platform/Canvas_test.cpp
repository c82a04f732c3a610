/*
 * Checks fonts, brushes, pens and text output, first as plain state and measurements, then as
 * pixels, and last on the fake canvas that records its calls. The painting tests draw on a white
 * image inside an inner block, so that canvas and painter are gone before the result is examined.
 * Several measurements use the tables of DejaVu Sans and DejaVu Sans Mono, so their numbers hold
 * only where these fonts are installed.
 */
#include "platform/gui/Canvas.h"
#include "support/FakeCanvas.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// Bounding box of the pixels that differ from `background`; empty when none do.
QRect inkBox(const QImage& image, QRgb background)
{
    // Starts as a null rectangle, which a union ignores, so the first differing pixel alone sets
    // the box. QRect's right and bottom are the last column and row inside it.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(Canvas, FontSizeAndHeightFollowTheSignRule)
{
    TFont f;
    f.SetSize(12);
    // A negative height is a character height at 96 pixels per inch: 12 * 96 / 72 = 16. Size goes
    // the other way with the sign turned, so a height of 20 below gives -20 * 72 / 96 = -15.
    EXPECT_EQ(f.Height(), -16);
    EXPECT_EQ(f.Size(), 12);
    f.SetHeight(-11);
    EXPECT_EQ(f.Size(), 8); // 8.25 points
    f.SetHeight(20);        // a cell height gives a negative size
    EXPECT_EQ(f.Size(), -15);
}

TEST(Canvas, LogicalOverrideIsDroppedByEveryChangeButColour)
{
    TFont f;
    int changes = 0;
    f.OnChange = [&] { ++changes; };
    f.SetLogicalOverride({30, 700, TFontQuality::ClearType});
    f.SetColor(clRed);
    ASSERT_TRUE(f.LogicalOverride().has_value());
    f.SetName(f.Name()); // assigning the same name again returns to the plain font
    EXPECT_FALSE(f.LogicalOverride().has_value());
    // The override, the colour and the repeated name each count as one change, even though the
    // name's value stayed the same.
    EXPECT_EQ(changes, 3);

    TFont copy(f);
    EXPECT_FALSE(copy.OnChange); // the handler stays with its font
    copy.SetHeight(-30);
    f.Assign(copy);
    EXPECT_EQ(f.Height(), -30);
    // Only the Assign is added: the copy has no handler, so its own SetHeight went uncounted.
    EXPECT_EQ(changes, 4);
}

TEST(Canvas, BrushColourMakesItSolidAndSetsTheBackgroundMode)
{
    test::TFakeCanvas canvas;
    canvas.Brush().SetStyle(TBrushStyle::Clear);
    EXPECT_EQ(canvas.BkMode(), TRANSPARENT);
    canvas.Brush().SetColor(clRed);
    EXPECT_EQ(canvas.Brush().Style(), TBrushStyle::Solid);
    EXPECT_EQ(canvas.BkMode(), OPAQUE);
    canvas.SetBkMode(TRANSPARENT); // kept until the brush changes again
    EXPECT_EQ(canvas.BkMode(), TRANSPARENT);
}

TEST(Canvas, OutlineMetricsComeFromTheFontTables)
{
    TFont f;
    f.SetName(QStringLiteral("DejaVu Sans"));
    f.SetHeight(-20);
    TOutlineTextMetric tm;
    ASSERT_TRUE(OutlineTextMetricsFor(f, tm));
    // DejaVu Sans: 2048 units per em, Windows ascent 1901, descent 483.
    EXPECT_EQ(tm.Ascent, 19);
    // At 20 pixels per em the ascent is 20 * 1901 / 2048 = 18.6, rounded to 19, and the descent 20
    // * 483 / 2048 = 4.7, rounded to 5. Their sum is the height 24, and what exceeds the em of 20
    // is the internal leading of 4.
    EXPECT_EQ(tm.Descent, 5);
    EXPECT_EQ(tm.Height, 24);
    EXPECT_EQ(tm.InternalLeading, 4);
    EXPECT_GT(tm.AveCharWidth, 0);
    EXPECT_GT(tm.SubscriptSizeY, 0);
    EXPECT_GT(tm.SuperscriptOffsetY, 0);

    f.SetHeight(24); // by its cell height: a character height of 20.6, rounded to 21
    ASSERT_TRUE(OutlineTextMetricsFor(f, tm));
    EXPECT_EQ(tm.Height, 24);
    // Ascent and descent together are 2384 units, so a cell of 24 pixels belongs to an em of 24 *
    // 2048 / 2384 = 20.6.
    EXPECT_EQ(tm.Height - tm.InternalLeading, 21);
}

TEST(Canvas, WidthsAndFittingCharacters)
{
    TFont f;
    f.SetName(QStringLiteral("DejaVu Sans Mono"));
    f.SetHeight(-20);
    const qint32 w = TextWidthFor(f, QStringLiteral("m"));
    ASSERT_GT(w, 0);
    EXPECT_NEAR(TextWidthFor(f, QStringLiteral("mmmm")), 4 * w, 2);
    EXPECT_EQ(TextMaxFittingCharsFor(f, QStringLiteral("mmmm"), 2 * w), 2);
    EXPECT_EQ(TextMaxFittingCharsFor(f, QStringLiteral("mmmm"), 0), 0);
    EXPECT_EQ(TextMaxFittingCharsFor(f, QStringLiteral("mmmm"), 10000), 4);
    // A surrogate pair fits whole or not at all.
    const QString pair = QStringLiteral("m") + QString::fromUcs4(U"\U0001D11E") + QStringLiteral("m");
    // Results count UTF-16 units: 1 for the m and 2 for the pair. An answer of 2 would cut the
    // pair in half.
    const qint32 fit = TextMaxFittingCharsFor(f, pair, w + 1);
    EXPECT_TRUE(fit == 1 || fit == 3) << fit;

    // A logical width twice the average stretches the text.
    TFont wide = f;
    TOutlineTextMetric tm;
    OutlineTextMetricsFor(f, tm);
    wide.SetLogicalOverride({tm.AveCharWidth * 2, 400, TFontQuality::Antialiased});
    // Every m becomes twice as wide, so four of them measure 8 * w; the tolerance leaves room for
    // rounding.
    EXPECT_NEAR(TextWidthFor(wide, QStringLiteral("mmmm")), 8 * w, 4);
}

TEST(Canvas, PainterDrawsTextAtTheAlignedPosition)
{
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.Font().SetName(QStringLiteral("DejaVu Sans"));
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clBlack);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        // With this alignment, y = 40 in TextOut is the baseline and not the top of the text.
        canvas.SetTextAlign(TA_BASELINE);
        canvas.TextOut(10, 40, QStringLiteral("Hxg"));
    }
    const QRect box = inkBox(image, qRgb(255, 255, 255));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.left(), 10);
    EXPECT_LE(box.top(), 40 - 12); // the H stands on the baseline
    EXPECT_GT(box.bottom(), 40);   // the g goes below it
    EXPECT_LT(box.bottom(), 40 + 6);
}

TEST(Canvas, OpaqueBackgroundAndClearedColourNone)
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.Font().SetHeight(-20);
        canvas.Font().SetColor(clNone);
        // Setting a colour makes the brush solid and the background mode opaque, so TextOut fills
        // the text's box in red although no letters appear.
        canvas.Brush().SetColor(clRed);
        canvas.TextOut(0, 0, QStringLiteral("ab")); // background only
    }
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
}

TEST(Canvas, PathTextIsFilledAndStroked)
{
    QImage image(120, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.Font().SetName(QStringLiteral("DejaVu Sans"));
        canvas.Font().SetHeight(-80);
        canvas.SetTextAlign(TA_BASELINE);
        canvas.BeginPath();
        canvas.TextOut(10, 80, QStringLiteral("H"));
        canvas.EndPath();
        EXPECT_EQ(image.pixel(30, 50), qRgb(255, 255, 255)); // nothing drawn while the path is open
        canvas.Pen().SetColor(clBlue);
        canvas.Pen().SetWidth(2);
        canvas.Brush().SetColor(clRed);
        canvas.StrokeAndFillPath();
    }
    bool blue = false, red = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Exact colours are looked for, so at least one pixel has to be covered fully by the
            // stroke and one by the filling; blended edge pixels do not count.
            blue |= p == qRgb(0, 0, 255);
            red |= p == qRgb(255, 0, 0);
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(red);
}

TEST(Canvas, RectanglesAndLinesStayInside)
{
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.Brush().SetColor(clYellow);
        canvas.Pen().SetColor(clBlack);
        canvas.Pen().SetWidth(2);
        canvas.Rectangle(10, 10, 20, 20);
    }
    // Right and bottom are exclusive: 10 to 20 covers the pixels 10 to 19. The pen of width 2 lies
    // wholly inside, so pixel 11 is still border and 15 already filling.
    EXPECT_EQ(inkBox(image, qRgb(255, 255, 255)), QRect(10, 10, 10, 10));
    EXPECT_EQ(image.pixel(11, 11), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(15, 15), qRgb(255, 255, 0));
}

TEST(FakeCanvas, FixedMetricsAndLog)
{
    test::TFakeCanvas canvas;
    canvas.Font().SetHeight(-20);
    // The fake gives each character half the font height, here 10 pixels: three take 30, and 25
    // pixels hold two.
    EXPECT_EQ(canvas.TextWidth(QStringLiteral("abc")), 30);
    EXPECT_EQ(canvas.TextMaxFittingChars(QStringLiteral("abcd"), 25), 2);
    TOutlineTextMetric tm;
    ASSERT_TRUE(canvas.OutlineTextMetrics(tm));
    EXPECT_EQ(tm.Ascent, 16);
    EXPECT_EQ(tm.Descent, 4);
    canvas.Font().SetColor(clRed);
    canvas.TextOut(1, 2, QStringLiteral("x"));
    canvas.Polyline({QPoint(0, 0), QPoint(1, 1)});
    // Only the two drawing calls are logged; setting the font and asking for metrics leave no
    // entry.
    ASSERT_EQ(canvas.Calls.size(), 2);
    EXPECT_EQ(canvas.TextOuts(), QStringList{QStringLiteral("1,2:x")});
    EXPECT_EQ(canvas.Calls[0].FontColor, clRed);
    EXPECT_EQ(canvas.CallsOf(QStringLiteral("Polyline")).front().Points.size(), 2);
}
