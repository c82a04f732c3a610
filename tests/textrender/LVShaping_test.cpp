#include "textrender/LVShaping.h"

#include "textrender/LVWinFonts.h"
#include "textrender/SyntheticGlyphSource.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::SyntheticFont;
using tunelog::test::SyntheticGlyphSource;

namespace {

std::unique_ptr<TLVFontLayout> makeLayout(const std::shared_ptr<SyntheticFont>& font, float scaleX = 1,
                                          TLVFontStyles style = {})
{
    return std::make_unique<TLVFontLayout>(std::make_unique<SyntheticGlyphSource>(font, -20), QStringLiteral("Test"),
                                           -20, style, scaleX, 1.0f, TLVFontGlyphAntiAlias::None);
}

// The glyph ids of the shaped text as characters (the synthetic font's glyph n is U+n).
QString shapedIds(const QString& text, quint32 align, const std::shared_ptr<SyntheticFont>& font = nullptr)
{
    SyntheticGlyphSource source(font ? font : std::make_shared<SyntheticFont>(), -20);
    TLVGlyphList glyphs;
    if (!ShapeTextUniscribe(source, text, align, glyphs))
        return QStringLiteral("<failed>");
    QString ids;
    for (const TLVGlyphItem& g : glyphs)
        ids += QChar(char16_t(g.GlyphID));
    return ids;
}

QList<int> inkColumns(const QImage& image, int y)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (reinterpret_cast<const quint32*>(image.constScanLine(y))[x] >> 24)
            columns << x;
    return columns;
}

QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

} // namespace

TEST(LVShaping, RunsAppearInVisualOrder)
{
    // Hebrew letters א ב stand for U+05D0, U+05D1; within a right-to-left run the shaper gives
    // its glyphs left to right, so they come reversed.
    struct Case {
        const char* what;
        QString text;
        quint32 align;
        QString visual;
    };
    const Case cases[] = {
        {"left-to-right paragraph", QStringLiteral("ab \u05D0\u05D1 cd"), TA_LEFT,
         QStringLiteral("ab \u05D1\u05D0 cd")},
        {"right-to-left paragraph: the runs change places", QStringLiteral("ab \u05D0\u05D1 cd"), TA_RTLREADING,
         QStringLiteral("cd \u05D1\u05D0 ab")},
        {"numbers stay left to right inside Hebrew", QStringLiteral("\u05D0 12 \u05D1"), TA_RTLREADING,
         QStringLiteral("\u05D1 12 \u05D0")},
        {"Latin only", QStringLiteral("abc"), TA_RTLREADING, QStringLiteral("abc")},
        {"an embedded Latin phrase keeps its word order", QStringLiteral("\u05D0 ab cd \u05D1"), TA_RTLREADING,
         QStringLiteral("\u05D1 ab cd \u05D0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapedIds(c.text, c.align), c.visual) << c.what;
}

TEST(LVShaping, EmptyTextAndFailures)
{
    auto font = std::make_shared<SyntheticFont>();
    EXPECT_EQ(shapedIds(QString(), TA_LEFT, font), QString());
    font->MissingScripts.insert(USCRIPT_ARABIC);
    // One run the font cannot shape empties the whole list.
    EXPECT_EQ(shapedIds(QStringLiteral("ab \u0627\u0628 cd"), TA_LEFT, font), QStringLiteral("<failed>"));
    EXPECT_EQ(shapedIds(QStringLiteral("ab \u05D0"), TA_LEFT, font), QStringLiteral("ab \u05D0"));
    // A surrogate pair is one character of one run.
    EXPECT_EQ(shapedIds(QStringLiteral("a\U0001F600b"), TA_LEFT, font).size(), 4);
}

TEST(LVShaping, UnshapeableTextDrawsNothingAndMeasuresZero)
{
    auto font = std::make_shared<SyntheticFont>();
    font->MissingScripts.insert(USCRIPT_ARABIC);
    auto layout = makeLayout(font);
    for (const QString& text : {QStringLiteral("ab \u0627\u0628"), QString()}) {
        EXPECT_EQ(layout->TextWidthUniscribe(text), 0);
        qint32 fit = -1;
        TLVFontCharWidths dx;
        QSize size(-1, -1);
        EXPECT_TRUE(layout->GetTextExtentExPointUniscribe(text, 100, &fit, &dx, size));
        EXPECT_EQ(fit, 0);
        EXPECT_EQ(size.width(), 0);
        EXPECT_EQ(dx, TLVFontCharWidths(text.size(), 0));
        QImage image = transparentImage(60, 30);
        layout->TextOutUniscribe(image, 0, 0, text, 0xFF000000u);
        EXPECT_EQ(image, transparentImage(60, 30));
    }
}

TEST(LVShaping, WidthIsTheScaledSumOfAdvances)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Advances[u'a'] = 7;
    font->Advances[u'b'] = 8;
    auto layout = makeLayout(font, 1.5f);
    EXPECT_EQ(layout->TextWidthUniscribe(QStringLiteral("ab")), 22); // 22.5, half to even
    TLVFontCharWidths dx;
    qint32 fit = 0;
    QSize size;
    EXPECT_TRUE(layout->GetTextExtentExPointUniscribe(QStringLiteral("ab"), 21, &fit, &dx, size));
    EXPECT_EQ(dx, (TLVFontCharWidths{10, 22})); // 10.5 and 22.5
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(size, QSize(22, layout->TextHeight()));
}

TEST(LVShaping, ExtentsAreBoundedByTheTextLength)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Dropped.insert(u'x'); // "axb" shapes to two glyphs
    font->Doubled.insert(u'd'); // "dd" shapes to four
    auto layout = makeLayout(font);
    TLVFontCharWidths dx{-1, -1, -1};
    qint32 fit = 0;
    QSize size;
    EXPECT_TRUE(layout->GetTextExtentExPointUniscribe(QStringLiteral("axb"), 100, &fit, &dx, size));
    EXPECT_EQ(dx, (TLVFontCharWidths{8, 16, -1})); // only the first glyph-count entries
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(size.width(), 16);

    dx.clear();
    EXPECT_TRUE(layout->GetTextExtentExPointUniscribe(QStringLiteral("dd"), 100, &fit, &dx, size));
    EXPECT_EQ(dx, (TLVFontCharWidths{8, 16}));
    EXPECT_EQ(fit, 2); // never more than the text's length
    EXPECT_EQ(size.width(), 32); // the whole shaped width
}

TEST(LVShaping, TextOutPlacesGlyphsInVisualOrder)
{
    auto font = std::make_shared<SyntheticFont>();
    font->Boxes[u'a'] = QSize(1, 10);
    font->Boxes[u'\u05D0'] = QSize(3, 10);
    font->Boxes[u'\u05D1'] = QSize(5, 10);
    auto layout = makeLayout(font, 1, TLVFontStyle::Underline);
    layout->SetTextAlign(TA_BASELINE);
    QImage image = transparentImage(60, 30);
    layout->TextOutUniscribe(image, 3, 20, QStringLiteral("a\u05D0\u05D1"), 0xFF000000u);
    // a at 3 + 1; then ב (5 wide) at 11 + 1, then א (3 wide) at 19 + 1.
    EXPECT_EQ(inkColumns(image, 15), (QList<int>{4, 12, 13, 14, 15, 16, 20, 21, 22}));
    // The underline runs from x to the end of the shaped text, below the baseline.
    EXPECT_EQ(inkColumns(image, 22).size(), 24);
    EXPECT_EQ(inkColumns(image, 22).first(), 3);

    // Outlined, the same glyphs grow by the depth around the same places.
    QImage outlined = transparentImage(60, 30);
    layout->SetOutlineDepth(1);
    layout->TextOutUniscribe(outlined, 3, 20, QStringLiteral("a"), 0xFF000000u);
    EXPECT_EQ(inkColumns(outlined, 10), (QList<int>{3, 4, 5}));
}
