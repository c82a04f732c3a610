// The real glyph source with the fonts the install script brings (Liberation, DejaVu).
#include "textrender/FreeTypeGlyphSource.h"

#include "textrender/LVShaping.h"
#include "textrender/LVWinFonts.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

using namespace tunelog;

namespace {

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

// The smallest rectangle around every pixel whose alpha is above `threshold`.
QRect inkBounds(const QImage& image, int threshold = 0)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (int(pixel(image, x, y) >> 24) > threshold)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The smallest rectangle around every pixel whose red is below 192 (a quarter of ink).
QRect darkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (((pixel(image, x, y) >> 16) & 0xFF) < 192)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

std::shared_ptr<TLVFontLayout> layoutFor(const QString& face, qint32 height, TLVFontGlyphAntiAlias antiAlias,
                                         TLVFontStyles style = {})
{
    return FontLayoutManager().GetFontLayout(face, height, style, 1, 1, antiAlias);
}

TLVGlyphList shape(const QString& face, const QString& text, quint32 align = TA_LEFT)
{
    TFreeTypeGlyphSourceFactory factory;
    auto source = factory.CreateGlyphSource(face, -20, {});
    TLVGlyphList glyphs;
    ShapeTextUniscribe(*source, text, align, glyphs);
    return glyphs;
}

} // namespace

TEST(FreeTypeGlyphSource, FaceNamesResolveThroughFontconfig)
{
    TFreeTypeGlyphSourceFactory factory;
    EXPECT_EQ(factory.MatchFontFile(QStringLiteral("Arial"), {}).FamilyName, QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(factory.MatchFontFile(QStringLiteral("Arial"), TLVFontStyle::Bold).FileName.contains(
        QStringLiteral("Bold")));
    EXPECT_TRUE(factory.MatchFontFile(QStringLiteral("DejaVu Sans"), TLVFontStyle::Italic)
                    .FileName.contains(QStringLiteral("Oblique")));
    // A face that is not installed gets a substitute, and it draws.
    auto layout = layoutFor(QStringLiteral("No Such Face 4711"), -20, TLVFontGlyphAntiAlias::Normal);
    EXPECT_GT(layout->TextWidth(QStringLiteral("Hello")), 20);
}

TEST(FreeTypeGlyphSource, ArialMetricsAtTwentyPixels)
{
    // Liberation Sans: em 2048, win ascent 1854, win descent 434.
    auto layout = layoutFor(QStringLiteral("Arial"), -20, TLVFontGlyphAntiAlias::Normal);
    const TLVFontTextMetric& tm = layout->TextMetric();
    EXPECT_EQ(tm.otmEMSquare, 2048);
    EXPECT_EQ(tm.tmAscent, 18); // the font's own 18 + 4 = 22 at 20 pixels
    EXPECT_EQ(tm.tmHeight, 22);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.otmptUnderscorePosition, -1);
    EXPECT_EQ(tm.otmptUnderscoreSize, 1);
    EXPECT_EQ(tm.tmAveCharWidth, 11);
    // Design advances: "i" is narrower than "W", and widths add up.
    EXPECT_LT(layout->TextWidth(QStringLiteral("i")), layout->TextWidth(QStringLiteral("W")));
    QSize size;
    qint32 fit = 0;
    EXPECT_TRUE(layout->GetTextExtentExPoint(QStringLiteral("Hello"), 1000, &fit, nullptr, size));
    EXPECT_EQ(fit, 5);
    EXPECT_NEAR(size.width(), layout->TextWidth(QStringLiteral("Hello")), 2);
}

TEST(FreeTypeGlyphSource, HgHasCoverageAlphaInsideTheGlyphsAndNothingOutside)
{
    TFreeTypeGlyphSourceFactory factory;
    auto source = factory.CreateGlyphSource(QStringLiteral("Arial"), -20, {});
    auto layout = layoutFor(QStringLiteral("Arial"), -20, TLVFontGlyphAntiAlias::Normal);
    ASSERT_EQ(layout->GlyphFormat(), TLVGlyphFormat::Gray4);
    QImage image = transparentImage(64, 32);
    const int x = 4;
    const int y = 2;
    layout->TextOut(image, x, y, QStringLiteral("Hg"), 0xFF000000u);

    // The glyph boxes as the layout places them: left at the pen + A, top from the ascent.
    QRect boxes[2];
    double pen = x;
    for (int i = 0; i < 2; ++i) {
        const char16_t c = i == 0 ? u'H' : u'g';
        TLVABCWidths abc;
        TLVGlyphMetrics gm;
        std::vector<quint8> data;
        ASSERT_TRUE(source->CharABCWidths(c, abc));
        ASSERT_TRUE(source->GlyphBitmap(c, false, TLVGlyphFormat::Gray4, 1, 1, gm, data));
        boxes[i] = QRect(int(std::nearbyint(pen + abc.A)), y - gm.gmptGlyphOriginY + layout->TextMetric().tmAscent,
                         int(gm.gmBlackBoxX), int(gm.gmBlackBoxY));
        pen += abc.A + abc.B + abc.C;
    }
    // Over a transparent pixel the blend gives alpha α²/255 for coverage α (opaque stays 255).
    QSet<quint32> coverageAlphas;
    for (const quint8 alpha : GrayLevels17)
        coverageAlphas.insert(alpha == 255 ? 255u : BlendTable[alpha][alpha]);
    int inkInside[2] = {0, 0};
    for (int py = 0; py < image.height(); ++py)
        for (int px = 0; px < image.width(); ++px) {
            const quint32 p = pixel(image, px, py);
            if (p == 0)
                continue;
            EXPECT_EQ(p & 0xFFFFFF, 0u);
            EXPECT_TRUE(coverageAlphas.contains(p >> 24)) << px << "," << py;
            const bool inH = boxes[0].contains(px, py);
            const bool inG = boxes[1].contains(px, py);
            EXPECT_TRUE(inH || inG) << "ink outside the glyph boxes at " << px << "," << py;
            inkInside[0] += inH;
            inkInside[1] += inG;
        }
    EXPECT_GT(inkInside[0], 20);
    EXPECT_GT(inkInside[1], 20);
    // "g" reaches below the baseline, "H" does not.
    const int baseline = y + layout->TextMetric().tmAscent;
    EXPECT_LE(boxes[0].bottom(), baseline);
    EXPECT_GT(boxes[1].bottom(), baseline);
}

TEST(FreeTypeGlyphSource, LandsWithinAPixelOfThePainter)
{
    auto layout = layoutFor(QStringLiteral("Liberation Sans"), -20, TLVFontGlyphAntiAlias::Normal);
    // On white, so that the darkness of a pixel is its coverage on both sides.
    QImage ours(64, 32, QImage::Format_ARGB32);
    ours.fill(0xFFFFFFFFu);
    layout->TextOut(ours, 4, 2, QStringLiteral("Hg"), 0xFF000000u);

    QImage theirs = ours;
    theirs.fill(0xFFFFFFFFu);
    {
        QPainter painter(&theirs);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(20);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, 2 + layout->TextMetric().tmAscent), QStringLiteral("Hg"));
    }
    // Faint edge pixels differ between rasterisers; the solid ink must line up.
    const QRect a = darkBounds(ours);
    const QRect b = darkBounds(theirs);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_LE(std::abs(a.left() - b.left()), 1) << a.left() << " " << b.left();
    EXPECT_LE(std::abs(a.right() - b.right()), 1) << a.right() << " " << b.right();
    EXPECT_LE(std::abs(a.top() - b.top()), 1) << a.top() << " " << b.top();
    EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1) << a.bottom() << " " << b.bottom();
}

TEST(FreeTypeGlyphSource, BitmapFormatIsHardEdged)
{
    auto layout = layoutFor(QStringLiteral("Arial"), -12, TLVFontGlyphAntiAlias::Default);
    ASSERT_EQ(layout->GlyphFormat(), TLVGlyphFormat::Bitmap);
    QImage image = transparentImage(64, 32);
    layout->TextOut(image, 2, 2, QStringLiteral("Hg"), 0x800000FFu);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const quint32 p = pixel(image, x, y);
            EXPECT_TRUE(p == 0 || p == 0xFF0000FFu) << std::hex << p;
            ink += p != 0;
        }
    EXPECT_GT(ink, 30);
}

TEST(FreeTypeGlyphSource, AFontWithoutKerningPairsWorks)
{
    // DejaVu Sans Mono has no kerning; every advance is the same.
    auto layout = layoutFor(QStringLiteral("DejaVu Sans Mono"), -16, TLVFontGlyphAntiAlias::Normal);
    EXPECT_EQ(layout->TextWidth(QStringLiteral("AV")), 2 * layout->TextWidth(QStringLiteral("i")));
    EXPECT_EQ(layout->TextWidthUniscribe(QStringLiteral("AV")), layout->TextWidthUniscribe(QStringLiteral("ii")));
    QImage image = transparentImage(64, 32);
    layout->TextOutUniscribe(image, 0, 0, QStringLiteral("AV"), 0xFF000000u);
    EXPECT_FALSE(inkBounds(image).isEmpty());
}

TEST(FreeTypeGlyphSource, ShapesHebrewRightToLeftAndJoinsArabic)
{
    const QString face = QStringLiteral("DejaVu Sans");
    const qint32 alef = shape(face, QStringLiteral("\u05D0")).at(0).GlyphID;
    const qint32 gimel = shape(face, QStringLiteral("\u05D2")).at(0).GlyphID;
    const TLVGlyphList mixed = shape(face, QStringLiteral("ab \u05D0\u05D1\u05D2"));
    ASSERT_EQ(mixed.size(), 6u);
    EXPECT_EQ(mixed[3].GlyphID, gimel);
    EXPECT_EQ(mixed[5].GlyphID, alef);
    // Right-to-left paragraph: the Hebrew run comes first.
    const TLVGlyphList rtl = shape(face, QStringLiteral("ab \u05D0\u05D1\u05D2"), TA_RTLREADING);
    ASSERT_EQ(rtl.size(), 6u);
    EXPECT_EQ(rtl[0].GlyphID, gimel);

    // Lam + alef become one ligature glyph: fewer glyphs than characters.
    EXPECT_EQ(shape(face, QStringLiteral("\u0644\u0627")).size(), 1u);
    // A joining letter takes another form than it has alone.
    const qint32 beh = shape(face, QStringLiteral("\u0628")).at(0).GlyphID;
    const TLVGlyphList joined = shape(face, QStringLiteral("\u0628\u0628"));
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_NE(joined[1].GlyphID, beh); // the initial form stands right, last in visual order
}

TEST(FreeTypeGlyphSource, AScriptTheFontLacksIsNeitherDrawnNorMeasured)
{
    EXPECT_TRUE(shape(QStringLiteral("Liberation Sans"), QStringLiteral("ab \u0627\u0628")).empty());
    auto layout = layoutFor(QStringLiteral("Liberation Sans"), -20, TLVFontGlyphAntiAlias::Normal);
    EXPECT_EQ(layout->TextWidthUniscribe(QStringLiteral("ab \u0627\u0628")), 0);
    EXPECT_GT(layout->TextWidthUniscribe(QStringLiteral("ab \u05D0\u05D1")), 20);
    QImage image = transparentImage(64, 32);
    layout->TextOutUniscribe(image, 0, 0, QStringLiteral("ab \u0627\u0628"), 0xFF000000u);
    EXPECT_TRUE(inkBounds(image).isEmpty());
}

TEST(FreeTypeGlyphSource, ShapedAndPlainTextDrawAlike)
{
    // Latin text takes the same glyphs on both paths; only rounding of the advances differs.
    auto layout = layoutFor(QStringLiteral("Arial"), -20, TLVFontGlyphAntiAlias::Normal);
    QImage plain = transparentImage(120, 32);
    QImage shaped = transparentImage(120, 32);
    layout->TextOut(plain, 2, 2, QStringLiteral("Hallo"), 0xFF000000u);
    layout->TextOutUniscribe(shaped, 2, 2, QStringLiteral("Hallo"), 0xFF000000u);
    const QRect a = inkBounds(plain, 64);
    const QRect b = inkBounds(shaped, 64);
    EXPECT_EQ(a.top(), b.top());
    EXPECT_EQ(a.bottom(), b.bottom());
    EXPECT_LE(std::abs(a.left() - b.left()), 1);
    EXPECT_LE(std::abs(a.right() - b.right()), 3);
    EXPECT_LE(std::abs(layout->TextWidth(QStringLiteral("Hallo")) - layout->TextWidthUniscribe(QStringLiteral("Hallo"))), 3);
}

// A real combining mark: shaping places the acute over the "x" (there is no precomposed
// form), so the mark's ink lies inside the base glyph's horizontal extent, above it.
TEST(FreeTypeGlyphSource, CombiningMarkIsShapedOntoItsBase)
{
    for (const QString& face : {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Serif")}) {
        auto layout = layoutFor(face, -40, TLVFontGlyphAntiAlias::Normal);
        layout->SetTextAlign(TA_BASELINE);
        QImage base = transparentImage(120, 70);
        layout->TextOutUniscribe(base, 20, 55, QStringLiteral("x"), 0xFF000000u);
        QImage marked = transparentImage(120, 70);
        layout->TextOutUniscribe(marked, 20, 55, QStringLiteral("x\u0301"), 0xFF000000u);
        const QRect b = inkBounds(base, 64);
        const QRect m = inkBounds(marked, 64);
        ASSERT_FALSE(b.isEmpty()) << face.toStdString();
        // The mark alone: ink of the marked text above the base's top.
        QImage markOnly = marked.copy(0, 0, marked.width(), b.top() - 1);
        const QRect mark = inkBounds(markOnly, 64);
        ASSERT_FALSE(mark.isEmpty()) << face.toStdString();
        EXPECT_GE(mark.left(), b.left()) << face.toStdString();
        EXPECT_LE(mark.right(), b.right()) << face.toStdString();
        EXPECT_EQ(m.left(), b.left()) << face.toStdString();
        EXPECT_EQ(m.right(), b.right()) << face.toStdString();
        EXPECT_EQ(m.bottom(), b.bottom()) << face.toStdString();
        // The mark takes no advance of its own.
        EXPECT_EQ(layout->TextWidthUniscribe(QStringLiteral("x\u0301")), layout->TextWidthUniscribe(QStringLiteral("x")));
        layout->SetTextAlign(TA_TOP | TA_LEFT);
    }
}

// TA_RTLREADING set on the layout makes the shaped paragraph right-to-left: in mixed text the
// Hebrew run stands left and the Latin word at the right end, drawn as it draws alone there.
TEST(FreeTypeGlyphSource, RightToLeftReadingThroughTheLayoutsAlignment)
{
    auto layout = layoutFor(QStringLiteral("DejaVu Sans"), -20, TLVFontGlyphAntiAlias::Normal);
    const QString mixed = QStringLiteral("ab \u05D0\u05D1\u05D2");
    const qint32 total = layout->TextWidthUniscribe(mixed);
    const qint32 latin = layout->TextWidthUniscribe(QStringLiteral("ab"));
    ASSERT_GT(total, latin);
    const auto drawn = [&](quint32 align, const QString& text, qint32 x) {
        layout->SetTextAlign(align);
        QImage image = transparentImage(200, 32);
        layout->TextOutUniscribe(image, x, 24, text, 0xFF000000u);
        return image;
    };
    const QImage ltr = drawn(TA_BASELINE, mixed, 10);
    const QImage rtl = drawn(TA_BASELINE | TA_RTLREADING, mixed, 10);
    EXPECT_NE(ltr, rtl);
    // Left to right "ab" starts the line; right to left it ends it.
    EXPECT_EQ(ltr.copy(0, 0, 10 + latin, 32), drawn(TA_BASELINE, QStringLiteral("ab"), 10).copy(0, 0, 10 + latin, 32));
    const qint32 end = 10 + total - latin;
    EXPECT_EQ(rtl.copy(end, 0, 200 - end, 32), drawn(TA_BASELINE, QStringLiteral("ab"), end).copy(end, 0, 200 - end, 32));
    // The Hebrew run, drawn alone, stands at the left in the right-to-left line.
    const qint32 hebrew = layout->TextWidthUniscribe(QStringLiteral("\u05D0\u05D1\u05D2"));
    const QImage alone = drawn(TA_BASELINE | TA_RTLREADING, QStringLiteral("\u05D0\u05D1\u05D2"), 10);
    EXPECT_EQ(rtl.copy(0, 0, 10 + hebrew, 32), alone.copy(0, 0, 10 + hebrew, 32));
    layout->SetTextAlign(TA_TOP | TA_LEFT);
}
