#include "textrender/LVWinFonts.h"

#include "foundation/Exceptions.h"
#include "platform/gui/Canvas.h"
#include "textrender/SyntheticGlyphSource.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::SyntheticFont;
using tunelog::test::SyntheticGlyphSource;
using tunelog::test::SyntheticGlyphSourceFactory;

namespace {

std::unique_ptr<TLVFontLayout> makeLayout(const std::shared_ptr<SyntheticFont>& font, qint32 height = -20,
                                          TLVFontGlyphAntiAlias antiAlias = TLVFontGlyphAntiAlias::None,
                                          float scaleX = 1, float scaleY = 1, TLVFontStyles style = {})
{
    return std::make_unique<TLVFontLayout>(std::make_unique<SyntheticGlyphSource>(font, height), QStringLiteral("Test"),
                                           height, style, scaleX, scaleY, antiAlias);
}

QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

quint32 pixel(const QImage& image, int x, int y)
{
    return reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
}

// The columns of row y that hold ink (alpha above 0).
QList<int> inkColumns(const QImage& image, int y)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (pixel(image, x, y) >> 24)
            columns << x;
    return columns;
}

QList<int> range(int from, int to)
{
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

} // namespace

// ---- Tables and blending ----------------------------------------------------------------

TEST(LVWinFontsBlend, TablesMatchTheirDefinition)
{
    EXPECT_EQ(BlendTable[0][200], 0);
    EXPECT_EQ(BlendTable[255][200], 200);
    EXPECT_EQ(BlendTable[128][255], 128);
    EXPECT_EQ(BlendTable[64][100], 25); // 25.1
    EXPECT_EQ(BlendTable[3][85], 1); // exactly 1
    EXPECT_EQ((std::array<quint8, 5>{0, 64, 128, 191, 255}), GrayLevels5);
    EXPECT_EQ(GrayLevels17[8], 128); // 127.5 rounds up, as MulDiv does
    EXPECT_EQ(GrayLevels17[16], 255);
    EXPECT_EQ(GrayLevels65[1], 4);
    EXPECT_EQ(GrayLevels65[64], 255);
}

TEST(LVWinFontsBlend, BlendPixelRows)
{
    struct Case {
        TColor32 color;
        TColor32 before;
        TColor32 after;
    };
    const Case cases[] = {
        {0x00FF0000u, 0x80112233u, 0x80112233u}, // alpha 0: unchanged
        {0xFF123456u, 0x80112233u, 0xFF123456u}, // alpha 255: replaced
        {0x80FF0000u, 0x00000000u, 0x40800000u}, // half over transparent: alpha 128²/255 = 64
        // The alpha byte blends like the others: α²/255 + (255 − α) × old / 255, so an opaque
        // pixel does not stay opaque.
        {0x80FFFFFFu, 0xFF000000u, 0xBF808080u}, // 64 + 127
        {0x40000000u, 0xFFFFFFFFu, 0xCFBFBFBFu}, // 16 + 191
    };
    for (const Case& c : cases) {
        TColor32 p = c.before;
        BlendPixel(c.color, p);
        EXPECT_EQ(p, c.after) << std::hex << c.color << " over " << c.before;
    }
}

TEST(LVWinFontsBlend, FloatToFixed)
{
    EXPECT_EQ(FloatToFixed(1.0f), 0x00010000u);
    EXPECT_EQ(FloatToFixed(1.5f), 0x00018000u);
    EXPECT_EQ(FloatToFixed(0.0f), 0u);
    EXPECT_EQ(FloatToFixed(2.25f), 0x00024000u); // 0.25 × 65535 = 16383.75 → 16384
    auto layout = makeLayout(std::make_shared<SyntheticFont>(), -20, TLVFontGlyphAntiAlias::None, 1.5f, 2.0f);
    EXPECT_EQ(layout->Matrix().eM11, 0x00018000u);
    EXPECT_EQ(layout->Matrix().eM22, 0x00020000u);
    EXPECT_EQ(layout->Matrix().eM12, 0u);
}

// ---- Layout set-up ----------------------------------------------------------------------

TEST(LVWinFontsLayout, DefaultAntiAliasChoosesBitmapsForSmallSizes)
{
    auto font = std::make_shared<SyntheticFont>();
    for (const qint32 height : {-9, -17, 12, 20})
        EXPECT_EQ(makeLayout(font, height, TLVFontGlyphAntiAlias::Default)->GlyphFormat(), TLVGlyphFormat::Bitmap)
            << height;
    for (const qint32 height : {-8, -18, 11, 21})
        EXPECT_EQ(makeLayout(font, height, TLVFontGlyphAntiAlias::Default)->GlyphFormat(), TLVGlyphFormat::Gray4)
            << height;
    // The vertical scale counts: −9 × 2 = −18 is no bitmap size.
    EXPECT_EQ(makeLayout(font, -9, TLVFontGlyphAntiAlias::Default, 1, 2)->GlyphFormat(), TLVGlyphFormat::Gray4);

    const std::pair<TLVFontGlyphAntiAlias, TLVGlyphFormat> fixed[] = {
        {TLVFontGlyphAntiAlias::None, TLVGlyphFormat::Bitmap},
        {TLVFontGlyphAntiAlias::Low, TLVGlyphFormat::Gray2},
        {TLVFontGlyphAntiAlias::Normal, TLVGlyphFormat::Gray4},
        {TLVFontGlyphAntiAlias::High, TLVGlyphFormat::Gray8},
    };
    for (const auto& [antiAlias, format] : fixed)
        EXPECT_EQ(makeLayout(font, -40, antiAlias)->GlyphFormat(), format);
}

TEST(LVWinFontsLayout, MetricsAreTheCanvasMetricsOfTheFont)
{
    // The layout of a font at a height stands on the same baseline and is as high as the
    // canvas's own metrics of that font say, for character heights (negative) and cell
    // heights (positive) alike.
    const char* const fonts[] = {"DejaVu Sans", "DejaVu Serif", "Arial", "Liberation Serif"};
    const qint32 heights[] = {-12, -20, -22, -40, -80, 12, 20, 40, 80};
    for (const char* name : fonts)
        for (const qint32 height : heights) {
            TFont font;
            font.SetName(QString::fromLatin1(name));
            font.SetHeight(height);
            TOutlineTextMetric canvas;
            ASSERT_TRUE(OutlineTextMetricsFor(font, canvas)) << name;
            const auto layout = FontLayoutManager().GetFontLayout(font.Name(), height, {}, 1, 1,
                                                                  TLVFontGlyphAntiAlias::Default);
            const TLVFontTextMetric& tm = layout->TextMetric();
            EXPECT_EQ(tm.tmAscent, canvas.Ascent) << name << " " << height;
            EXPECT_EQ(tm.tmDescent, canvas.Descent) << name << " " << height;
            EXPECT_EQ(tm.tmHeight, canvas.Height) << name << " " << height;
        }
}

TEST(LVWinFontsLayout, MetricsScaleTheCellHeightOfTheFirstReading)
{
    // Height −20: the first reading gives tmHeight 18 + 4 = 22; the second, at a cell height
    // of one em (2048), gives ascent 1660 and descent 388, scaled by 22 / 2048.
    auto font = std::make_shared<SyntheticFont>();
    auto layout = makeLayout(font, -20);
    EXPECT_EQ(font->MetricsHeights, (QList<qint32>{-20, 2048}));
    const TLVFontTextMetric& tm = layout->TextMetric();
    EXPECT_EQ(tm.otmEMSquare, 2048);
    EXPECT_EQ(tm.tmAscent, 18); // 1660 × 22 / 2048 = 17.8
    EXPECT_EQ(tm.tmHeight, 22);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmAveCharWidth, 9); // 809 × 22 / 2048 = 8.7
    EXPECT_EQ(tm.otmptUnderscorePosition, -2); // −194 × 22 / 2048 = −2.1
    EXPECT_EQ(tm.otmptUnderscoreSize, 1); // 134 × 22 / 2048 = 1.4
    EXPECT_EQ(tm.otmptSuperscriptOffset, 9); // 880 × 22 / 2048 = 9.5
    EXPECT_FLOAT_EQ(tm.OneUnitF, 22.0f / 2048.0f);
    EXPECT_EQ(layout->TextHeight(), 22);
}

TEST(LVWinFontsLayout, VerticalMetricsFollowTheVerticalScale)
{
    auto font = std::make_shared<SyntheticFont>();
    const TLVFontTextMetric plain = makeLayout(font, -20)->TextMetric();
    const TLVFontTextMetric wide = makeLayout(font, -20, TLVFontGlyphAntiAlias::None, 2, 1)->TextMetric();
    const TLVFontTextMetric tall = makeLayout(font, -20, TLVFontGlyphAntiAlias::None, 1, 2)->TextMetric();
    // Stretched horizontally: the ascent and height stay, the average width doubles.
    EXPECT_EQ(wide.tmAscent, plain.tmAscent);
    EXPECT_EQ(wide.tmHeight, plain.tmHeight);
    EXPECT_EQ(wide.otmptUnderscoreSize, plain.otmptUnderscoreSize);
    EXPECT_EQ(wide.tmAveCharWidth, 17); // 809 × 44 / 2048 = 17.4
    // Stretched vertically: h = 44.
    EXPECT_EQ(tall.tmAscent, 36); // 35.7
    EXPECT_EQ(tall.tmHeight, 44);
    EXPECT_EQ(tall.tmAveCharWidth, plain.tmAveCharWidth);
}

TEST(LVWinFontsLayout, MetricsFailures)
{
    // A font whose metrics cannot be read at its design size cannot make a layout.
    auto font = std::make_shared<SyntheticFont>();
    font->MetricsFail = true;
    EXPECT_THROW(makeLayout(font), EOSError);

    // A failing first reading is absorbed: the em square is taken as 2048 and the second
    // reading (at a cell height of 2048) still works. Without a cell height to scale to, the
    // vertical metrics are 0; widths are measured as always.
    auto first = std::make_shared<SyntheticFont>();
    first->FirstMetricsFail = true;
    first->Em = 1000;
    std::unique_ptr<TLVFontLayout> layout;
    ASSERT_NO_THROW(layout = makeLayout(first, -20));
    EXPECT_EQ(first->MetricsHeights, (QList<qint32>{-20, 2048}));
    EXPECT_EQ(layout->TextMetric().otmEMSquare, 2048);
    EXPECT_EQ(layout->TextMetric().tmHeight, 0);
    EXPECT_EQ(layout->TextMetric().tmAscent, 0);
    EXPECT_EQ(layout->TextWidth(QStringLiteral("ab")), 16);
}

TEST(LVWinFontsLayout, OutlineDepthTakesOnlyZeroToSix)
{
    auto layout = makeLayout(std::make_shared<SyntheticFont>());
    layout->SetOutlineDepth(3);
    layout->SetOutlineDepth(7);
    EXPECT_EQ(layout->OutlineDepth(), 3);
    layout->SetOutlineDepth(-1);
    EXPECT_EQ(layout->OutlineDepth(), 3);
    layout->SetOutlineDepth(6);
    EXPECT_EQ(layout->OutlineDepth(), 6);
    layout->SetOutlineDepth(0);
    EXPECT_EQ(layout->OutlineDepth(), 0);
}

TEST(LVWinFontsLayout, NoInitLayoutMeasuresNothing)
{
    auto layout = TLVFontLayout::CreateNoInit(QStringLiteral("X"), -12, {}, 1, 1, TLVFontGlyphAntiAlias::None);
    EXPECT_EQ(layout->TextWidth(QStringLiteral("abc")), 0);
    QImage image = transparentImage(20, 20);
    layout->TextOut(image, 0, 0, QStringLiteral("abc"), 0xFF000000u);
    EXPECT_EQ(image, transparentImage(20, 20));
}

// ---- Measuring --------------------------------------------------------------------------

TEST(LVWinFontsMeasure, TextWidthRoundsEachCharacterExtentRoundsTheSum)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Widths[u'a'] = {0.2f, 5.0f, 0.2f}; // 5.4
    font->Widths[u'b'] = {0.2f, 5.0f, 0.2f};
    auto layout = makeLayout(font);
    EXPECT_EQ(layout->TextWidth(QStringLiteral("ab")), 10); // 5 + 5

    TLVFontCharWidths dx;
    qint32 fit = -1;
    QSize size;
    EXPECT_TRUE(layout->GetTextExtentExPoint(QStringLiteral("ab"), 100, &fit, &dx, size));
    EXPECT_EQ(size, QSize(11, layout->TextHeight())); // round(10.8)
    EXPECT_EQ(dx, (TLVFontCharWidths{5, 11}));
    EXPECT_EQ(fit, 2);

    struct FitCase {
        qint32 maxExtent;
        qint32 fit;
    };
    for (const FitCase c : {FitCase{4, 0}, FitCase{0, 0}, FitCase{5, 1}, FitCase{10, 1}, FitCase{11, 2}}) {
        EXPECT_TRUE(layout->GetTextExtentExPoint(QStringLiteral("ab"), c.maxExtent, &fit, nullptr, size));
        EXPECT_EQ(fit, c.fit) << c.maxExtent;
    }
    // Empty text: nothing fits, nothing is wide.
    EXPECT_TRUE(layout->GetTextExtentExPoint(QString(), 10, &fit, &dx, size));
    EXPECT_EQ(fit, 0);
    EXPECT_TRUE(dx.isEmpty());
    EXPECT_EQ(size.width(), 0);
}

TEST(LVWinFontsMeasure, WidthsAreScaledAndMeasuredOnce)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Widths[QChar(0x05D0).unicode()] = {1, 4, 1}; // 6
    auto layout = makeLayout(font, -20, TLVFontGlyphAntiAlias::None, 1.5f, 1);
    const int atCreation = font->WidthCalls;
    EXPECT_EQ(atCreation, 256); // code units 0..255 at once
    EXPECT_EQ(layout->TextWidth(QStringLiteral("a")), 12); // 8 × 1.5
    EXPECT_EQ(font->WidthCalls, atCreation);
    EXPECT_EQ(layout->TextWidth(QString(2, QChar(0x05D0))), 18); // 9 + 9
    EXPECT_EQ(font->WidthCalls, atCreation + 1);
}

TEST(LVWinFontsMeasure, TextWidthPrecomposesExtentDoesNot)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Widths[u'e'] = {0, 7, 0};
    font->Widths[u'\u0301'] = {-3, 2, 1}; // a zero-advance mark
    font->Widths[u'\u00E9'] = {0, 9, 0};
    auto layout = makeLayout(font);
    EXPECT_EQ(layout->TextWidth(QStringLiteral("e\u0301")), 9); // measured as "é"
    QSize size;
    EXPECT_TRUE(layout->GetTextExtentExPoint(QStringLiteral("e\u0301"), 100, nullptr, nullptr, size));
    EXPECT_EQ(size.width(), 7);
}

TEST(LVWinFontsMeasure, EveryCodeUnitHasATableEntry)
{
    // U+FFFF and the last page of the tables are measured and drawn like any other code unit.
    auto layout = makeLayout(std::make_shared<SyntheticFont>());
    const QString last = QString(QChar(0xFFFF)) + QChar(0xFFFE) + QChar(0xD800);
    EXPECT_EQ(layout->TextWidth(last), 24);
    QImage image = transparentImage(40, 30);
    layout->SetTextAlign(TA_BASELINE);
    layout->TextOut(image, 0, 20, last, 0xFF000000u);
    EXPECT_EQ(inkColumns(image, 15), (range(1, 6) + range(9, 14) + range(17, 22)));
}

// ---- Drawing ----------------------------------------------------------------------------

TEST(LVWinFontsDraw, GlyphBoxesLandByAlignment)
{
    // Glyph boxes: 6 × 10 pixels, one pixel right of the pen, standing on the baseline.
    auto layout = makeLayout(std::make_shared<SyntheticFont>());
    const qint32 ascent = layout->TextMetric().tmAscent; // 19
    const qint32 descent = layout->TextMetric().tmDescent; // 5
    struct Case {
        quint32 align;
        int baseline; // of the text drawn at y = 30
    };
    for (const Case c : {Case{TA_BASELINE, 30}, Case{TA_TOP, 30 + ascent}, Case{TA_BOTTOM, 30 - descent}}) {
        QImage image = transparentImage(40, 60);
        layout->SetTextAlign(c.align);
        layout->TextOut(image, 3, 30, QStringLiteral("ab"), 0xFF0000FFu);
        EXPECT_EQ(inkColumns(image, c.baseline - 1), (range(4, 9) + range(12, 17))) << c.align;
        EXPECT_EQ(inkColumns(image, c.baseline - 10), (range(4, 9) + range(12, 17))) << c.align;
        EXPECT_TRUE(inkColumns(image, c.baseline).isEmpty()) << c.align;
        EXPECT_TRUE(inkColumns(image, c.baseline - 11).isEmpty()) << c.align;
        EXPECT_EQ(pixel(image, 4, c.baseline - 1), 0xFF0000FFu);
    }
}

TEST(LVWinFontsDraw, CombiningMarkIsPlacedBackByHalfTheAdvanceBeforeIt)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Widths[u'e'] = {1, 6, 1}; // advance 8
    font->Boxes[u'e'] = QSize(1, 10); // one column, at pen + 1
    font->Widths[u'\u20D7'] = {1, 2, -3}; // advance 0
    font->Boxes[u'\u20D7'] = QSize(2, 14);
    font->Boxes[u'y'] = QSize(1, 10);
    auto layout = makeLayout(font);
    layout->SetTextAlign(TA_BASELINE);
    QImage image = transparentImage(40, 30);
    layout->TextOut(image, 0, 20, QStringLiteral("e\u20D7y"), 0xFF000000u);
    // The mark starts at 8 − 4 + 1 = 5 (without the shift it would be at 9); "y" continues
    // at 8 + 1 = 9 as if the mark were not there.
    EXPECT_EQ(inkColumns(image, 8), (QList<int>{5, 6})); // mark only (above the boxes)
    EXPECT_EQ(inkColumns(image, 15), (QList<int>{1, 5, 6, 9}));

    // "e" + a combining acute is one precomposed character when drawn.
    font->Widths[u'\u00E9'] = {1, 3, 1};
    QImage composed = transparentImage(40, 30);
    layout->TextOut(composed, 0, 20, QStringLiteral("e\u0301"), 0xFF000000u);
    EXPECT_EQ(inkColumns(composed, 15), range(1, 3));
}

TEST(LVWinFontsDraw, CoverageGivesGlyphAlphaColourAlphaOnlyTheUnderline)
{
    auto font = std::make_shared<SyntheticFont>();
    font->CoverageLevel = 2; // of 4: alpha 128
    auto layout = makeLayout(font, -20, TLVFontGlyphAntiAlias::Low, 1, 1, TLVFontStyle::Underline);
    layout->SetTextAlign(TA_BASELINE);
    for (const TColor32 color : {0xFF00FF00u, 0x1000FF00u, 0x0000FF00u}) {
        QImage image = transparentImage(40, 30);
        layout->TextOut(image, 0, 20, QStringLiteral("a"), color);
        EXPECT_EQ(pixel(image, 1, 15), 0x40008000u) << std::hex << color; // alpha 128 over nothing

        // The underline (row baseline + 2, one pixel thick, from x to the pen) blends by the
        // colour's own alpha.
        TColor32 expected = 0;
        BlendPixel(color, expected);
        EXPECT_EQ(pixel(image, 0, 22), expected) << std::hex << color;
        EXPECT_EQ(pixel(image, 7, 22), expected) << std::hex << color;
        EXPECT_EQ(pixel(image, 8, 22), 0u);
        EXPECT_EQ(pixel(image, 0, 23), 0u);
    }

    // 1-bit glyphs are opaque whatever the colour's alpha.
    auto mono = makeLayout(font);
    mono->SetTextAlign(TA_BASELINE);
    QImage image = transparentImage(40, 30);
    mono->TextOut(image, 0, 20, QStringLiteral("a"), 0x00123456u);
    EXPECT_EQ(pixel(image, 1, 15), 0xFF123456u);
}

TEST(LVWinFontsDraw, OutlineGlyphIsTheBorderOfASquareAroundEachPixel)
{
    // A one-pixel glyph at depth 2 becomes the 16 pixels on the border of a 5 × 5 square; the
    // middle (where the plain pixel was) stays empty. Gray glyphs take the maximum, 1-bit
    // glyphs the OR.
    for (const auto antiAlias : {TLVFontGlyphAntiAlias::None, TLVFontGlyphAntiAlias::Normal}) {
        auto font = std::make_shared<SyntheticFont>();
        font->Boxes[u'.'] = QSize(1, 1);
        font->Widths[u'.'] = {2, 1, 2};
        auto layout = makeLayout(font, -20, antiAlias);
        layout->SetTextAlign(TA_BASELINE);
        layout->SetOutlineDepth(2);
        QImage image = transparentImage(20, 20);
        layout->TextOut(image, 10, 10, QStringLiteral(".."), 0xFF000000u);
        // Plain pixels at x 12 and 17, row 9; squares 10..14 and 15..19, rows 7..11.
        EXPECT_EQ(inkColumns(image, 7), range(10, 19));
        EXPECT_EQ(inkColumns(image, 9), (QList<int>{10, 14, 15, 19}));
        EXPECT_EQ(inkColumns(image, 11), range(10, 19));
        EXPECT_TRUE(inkColumns(image, 6).isEmpty());
        EXPECT_TRUE(inkColumns(image, 12).isEmpty());
        // The advance is the plain one: the second square starts 5 pixels on.
        EXPECT_EQ(layout->TextWidth(QStringLiteral("..")), 10);
    }
}

TEST(LVWinFontsDraw, OutlineOfAWideGlyphAtDepthOneFillsTheRing)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Boxes[u'a'] = QSize(3, 2);
    auto layout = makeLayout(font);
    layout->SetTextAlign(TA_BASELINE);
    layout->SetOutlineDepth(1);
    QImage image = transparentImage(20, 20);
    layout->TextOut(image, 5, 10, QStringLiteral("a"), 0xFF000000u);
    // Plain box: columns 6..8, rows 8..9; grown by one on every side.
    for (int y = 7; y <= 10; ++y)
        EXPECT_EQ(inkColumns(image, y), range(5, 9)) << y;
    EXPECT_TRUE(inkColumns(image, 6).isEmpty());
    EXPECT_TRUE(inkColumns(image, 11).isEmpty());
}

TEST(LVWinFontsDraw, GlyphsAreClippedToTheImage)
{
    auto layout = makeLayout(std::make_shared<SyntheticFont>());
    layout->SetTextAlign(TA_BASELINE);
    QImage image = transparentImage(10, 8);
    layout->TextOut(image, -4, 5, QStringLiteral("ab"), 0xFF000000u);
    EXPECT_EQ(inkColumns(image, 0), (range(0, 2) + range(5, 9)));
    EXPECT_EQ(inkColumns(image, 4), (range(0, 2) + range(5, 9)));
    EXPECT_TRUE(inkColumns(image, 5).isEmpty());
    // Far outside: nothing is touched, nothing breaks.
    QImage untouched = transparentImage(10, 8);
    for (const QPoint p : {QPoint(-1000, 5), QPoint(1000, 5), QPoint(0, -1000), QPoint(0, 1000),
                           QPoint(2147483000, 2147483000), QPoint(-2147483000, -2147483000)})
        layout->TextOut(untouched, p.x(), p.y(), QStringLiteral("ab"), 0xFF000000u);
    EXPECT_EQ(untouched, transparentImage(10, 8));
    // Only 32-bit ARGB images are drawn on.
    QImage rgb(10, 8, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    const QImage before = rgb;
    layout->TextOut(rgb, 0, 5, QStringLiteral("ab"), 0xFF000000u);
    EXPECT_EQ(rgb, before);
}

TEST(LVWinFontsDraw, GlyphsAreRenderedOncePerDepth)
{
    auto font = std::make_shared<SyntheticFont>();
    auto layout = makeLayout(font);
    QImage image = transparentImage(100, 30);
    layout->TextOut(image, 0, 0, QStringLiteral("Hello"), 0xFF000000u);
    EXPECT_EQ(font->BitmapCalls, 4); // H e l o
    layout->TextOut(image, 0, 0, QStringLiteral("Hello"), 0xFF000000u);
    layout->SetOutlineDepth(2);
    layout->TextOut(image, 0, 0, QStringLiteral("Hello"), 0xFF000000u);
    EXPECT_EQ(font->BitmapCalls, 4); // outline glyphs grow from the plain ones
}

TEST(LVWinFontsDraw, TablesAreAllocatedInPagesOnFirstUse)
{
    auto layout = makeLayout(std::make_shared<SyntheticFont>());
    QImage image = transparentImage(100, 30);
    layout->SetOutlineDepth(1);
    layout->TextOut(image, 0, 0, QStringLiteral("Hello"), 0xFF000000u);
    // A few kilobytes, where full tables would take 65,536 slots per depth.
    EXPECT_LT(layout->MemoryUsage(), 32 * 1024);
    const qint64 small = layout->MemoryUsage();
    layout->TextOut(image, 0, 0, QStringLiteral("\u4E00\u4E01\uAC00"), 0xFF000000u);
    EXPECT_GT(layout->MemoryUsage(), small); // new pages for the new code units
}

// ---- The cache --------------------------------------------------------------------------

TEST(LVWinFontsCache, SameParametersSameLayout)
{
    auto factory = std::make_shared<SyntheticGlyphSourceFactory>();
    TLVFontLayoutManager manager(factory);
    const auto aa = TLVFontGlyphAntiAlias::Default;
    const auto a = manager.GetFontLayout(QStringLiteral("Arial"), -12, TLVFontStyle::Bold, 1, 1, aa);
    EXPECT_EQ(a->RefCount(), 0); // not raised by the cache
    EXPECT_EQ(manager.GetFontLayout(QStringLiteral("Arial"), -12, TLVFontStyle::Bold, 1.00005f, 0.99995f, aa), a);
    struct Differ {
        const char* what;
        QString name;
        qint32 height;
        TLVFontStyles style;
        float scaleX;
        TLVFontGlyphAntiAlias antiAlias;
    };
    const Differ differ[] = {
        {"case of the name", QStringLiteral("arial"), -12, TLVFontStyle::Bold, 1, aa},
        {"height", QStringLiteral("Arial"), 12, TLVFontStyle::Bold, 1, aa},
        {"style", QStringLiteral("Arial"), -12, {}, 1, aa},
        {"scale beyond the tolerance", QStringLiteral("Arial"), -12, TLVFontStyle::Bold, 1.001f, aa},
        {"anti-alias", QStringLiteral("Arial"), -12, TLVFontStyle::Bold, 1, TLVFontGlyphAntiAlias::High},
    };
    for (const Differ& d : differ) {
        a->AddRef(); // keep a cached while the others come and go
        EXPECT_NE(manager.GetFontLayout(d.name, d.height, d.style, d.scaleX, 1, d.antiAlias), a) << d.what;
        a->Release();
    }
    // Small scales compare within 0.0001.
    const auto tiny = manager.GetFontLayout(QStringLiteral("Arial"), -12, {}, 0.00001f, 1, aa);
    EXPECT_EQ(manager.GetFontLayout(QStringLiteral("Arial"), -12, {}, 0.00009f, 1, aa), tiny);
}

TEST(LVWinFontsCache, AMissDropsUnusedLayoutsButTheMostRecent)
{
    TLVFontLayoutManager manager(std::make_shared<SyntheticGlyphSourceFactory>());
    const auto get = [&](const char* name) {
        return manager.GetFontLayout(QString::fromLatin1(name), -12, {}, 1, 1, TLVFontGlyphAntiAlias::None);
    };
    std::weak_ptr<TLVFontLayout> a = get("A");
    const auto b = get("B");
    std::weak_ptr<TLVFontLayout> c = get("C");
    b->AddRef(); // counts A 0, B 1, C 0
    const auto d = get("D");
    ASSERT_EQ(manager.Layouts().Count(), 3);
    EXPECT_TRUE(a.expired()); // freed: unused and not the most recent
    EXPECT_EQ(manager.Layouts()[0], b); // in use
    EXPECT_EQ(manager.Layouts()[1], c.lock()); // the most recent before the miss
    EXPECT_EQ(manager.Layouts()[2], d);

    // A hit makes a layout the most recent one.
    EXPECT_EQ(get("C"), c.lock());
    b->Release();
    get("E");
    ASSERT_EQ(manager.Layouts().Count(), 2);
    EXPECT_EQ(manager.Layouts()[0], c.lock());
    EXPECT_EQ(manager.Layouts()[1]->FaceName(), QStringLiteral("E"));
}

TEST(LVWinFontsCache, DroppedLayoutsLiveOnWithTheirHolders)
{
    // A caller that holds a layout without counting itself, or across ClearCache, still draws
    // with it: the cache only lets go of its own share.
    TLVFontLayoutManager manager(std::make_shared<SyntheticGlyphSourceFactory>());
    auto held = manager.GetFontLayout(QStringLiteral("A"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None);
    manager.GetFontLayout(QStringLiteral("B"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None);
    manager.GetFontLayout(QStringLiteral("C"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None); // drops A
    EXPECT_EQ(manager.Layouts().Find(QStringLiteral("A"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None), nullptr);
    manager.ClearCache();
    EXPECT_EQ(manager.Layouts().Count(), 0);
    QImage image = transparentImage(20, 30);
    held->TextOut(image, 0, 0, QStringLiteral("a"), 0xFF000000u);
    EXPECT_FALSE(inkColumns(image, 15).isEmpty());
    EXPECT_EQ(held->TextWidth(QStringLiteral("ab")), 16);
}

TEST(LVWinFontsCache, FailedCreationReachesTheCaller)
{
    auto factory = std::make_shared<SyntheticGlyphSourceFactory>();
    TLVFontLayoutManager manager(factory);
    manager.GetFontLayout(QStringLiteral("A"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None);
    factory->Font->MetricsFail = true;
    EXPECT_THROW(manager.GetFontLayout(QStringLiteral("B"), -20, {}, 1, 1, TLVFontGlyphAntiAlias::None), EOSError);
    EXPECT_EQ(manager.Layouts().Count(), 1);
}
