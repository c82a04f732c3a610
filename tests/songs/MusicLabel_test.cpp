/*
 * Checks how a chord caption is split into pieces, measured and painted by a label widget. The
 * fixture sets the label's font to a fixed pixel size, and the expected widths are sums of font
 * metrics for that same font, so no width is written down as a pixel count. Measuring and painting
 * go through one call, DoDrawText, whose flag selects measuring. Painting is judged by counting
 * non-transparent pixels in an image. The last test drives the label's colour and weight through
 * the chord item that owns it.
 */
#include "songs/gui/MusicLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace tunelog;

namespace {

// The small figures of a 20-pixel label have a cell 15 pixels high: with Arial's (Liberation
// Sans') cell of 2288 units to the em of 2048, an em of 13 pixels.
constexpr int kPixelHeight = 20;
constexpr int kSmallEm = 13;

struct LabelFixture : testing::Test {
    LabelFixture()
    {
        QFont f = label.font();
        f.setPixelSize(kPixelHeight);
        label.setFont(f);
        // Copied after setFont, so the small font differs from the label's in pixel size alone.
        small = label.font();
        small.setPixelSize(kSmallEm);
    }
    // Reads the label's font at each call, so it follows a test that changes the size, whereas
    // smallWidth stays at the em of 13.
    int normal(const QString& s) const { return QFontMetrics(label.font(), &label).horizontalAdvance(s); }
    int smallWidth(const QString& s) const { return QFontMetrics(small, &label).horizontalAdvance(s); }
    int measure(const QString& caption)
    {
        label.setText(caption);
        // With Left at 0 the right edge is the width itself.
        return label.DoDrawText(nullptr, TMusicLabel::TextRect{}, true).Right;
    }
    QImage render(const QString& caption, bool measureOnly, int* right = nullptr)
    {
        label.setText(caption);
        QImage img(200, 40, QImage::Format_ARGB32);
        // Starting from full transparency, a non-zero alpha marks a painted pixel, including faint
        // antialiased edges.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setPen(Qt::black);
        const auto r = label.DoDrawText(&p, TMusicLabel::TextRect{0, 0, 200, 40}, measureOnly);
        if (right)
            *right = r.Right;
        return img;
    }
    static int paintedPixels(const QImage& img)
    {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) != 0;
        return n;
    }

    TMusicLabel label;
    QFont small;
};

} // namespace

TEST_F(LabelFixture, CreatedTransparentWithArial)
{
    TMusicLabel fresh;
    EXPECT_EQ(fresh.font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(fresh.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(label.FontPixelHeight(), kPixelHeight);
}

TEST_F(LabelFixture, MeasuresPiecesWithMusicSigns)
{
    const int natural = 2 * (kPixelHeight / 11) + 2; // 2q + nearest(20 * 1.25 / 11) = 2 + 2
    EXPECT_EQ(label.NaturalSignWidth(), natural);
    // Each piece is measured alone and the widths are added, so no kerning across pieces counts.
    // "<" is as wide as "b", and "M" becomes "maj" in normal size. After "$$C=" the rest is plain
    // text: its 7 stays large and its "<" stays a "<".
    const struct {
        const char* caption;
        int expected;
    } cases[] = {
        {"C#7", normal("C") + normal("#") + smallWidth("7")},
        {"D<", normal("D") + normal("b")},
        {"E=", normal("E") + natural},
        {"CM7", normal("C") + normal("maj") + smallWidth("7")},
        {"G+-", normal("G") + smallWidth("+") + smallWidth("-")},
        {"$$C=Fine 7<", normal("Fine 7<")},
        {"$$c=", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(measure(QString::fromLatin1(c.caption)), c.expected) << c.caption;

    label.setText(QStringLiteral("C#7"));
    // Right is counted from the given Left, but Bottom is the bare line height: the 3 is not added
    // to it.
    const auto r = label.DoDrawText(nullptr, TMusicLabel::TextRect{5, 3, 0, 0}, true);
    EXPECT_EQ(r.Left, 5);
    EXPECT_EQ(r.Right, 5 + normal("C") + normal("#") + smallWidth("7"));
    EXPECT_EQ(r.Bottom, QFontMetrics(label.font(), &label).height());
    EXPECT_EQ(label.sizeHint(), QSize(normal("C") + normal("#") + smallWidth("7"), r.Bottom));
}

TEST_F(LabelFixture, SmallFiguresHaveACellOfThreeQuartersTheHeight)
{
    // Round(0.75 × H) is a positive font height: the cell (ascent + descent, 2288 units of
    // Arial's em of 2048), not the em. Each case's em gives the digit another advance than an
    // em of the cell height would.
    const struct {
        int h;
        int cell;
        // 12 gives 10.74, 15 gives 13.43 and 18 gives 16.11 before rounding.
        int em; // Round(cell × 2048 / 2288)
    } cases[] = {{16, 12, 11}, {20, 15, 13}, {24, 18, 16}};
    for (const auto& c : cases) {
        QFont f = label.font();
        f.setPixelSize(c.h);
        label.setFont(f);
        QFont figures = f;
        figures.setPixelSize(c.em);
        QFont tooLarge = f;
        tooLarge.setPixelSize(c.cell);
        const int digit = QFontMetrics(figures, &label).horizontalAdvance(QStringLiteral("7"));
        // If both ems gave the same advance, the width check below could not tell them apart.
        ASSERT_NE(digit, QFontMetrics(tooLarge, &label).horizontalAdvance(QStringLiteral("7"))) << c.h;
        // Four digits turn a difference of one pixel per digit into four.
        EXPECT_EQ(measure(QStringLiteral("C7777")), normal("C") + 4 * digit) << c.h;
        // The drawn figures are that font's: a "7" stands as high as the em's "7".
        const int drawnHeight = [&] {
            label.setText(QStringLiteral("7"));
            QImage img(60, 60, QImage::Format_ARGB32);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setPen(Qt::black);
            label.DoDrawText(&p, TMusicLabel::TextRect{0, 0, 60, 60}, false);
            p.end();
            int top = -1, bottom = -1;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 128) {
                        if (top < 0)
                            top = y;
                        bottom = y;
                    }
            // Both rows count: 4 to 12 makes 9. An image without a strong pixel gives 0, which
            // fails the comparison below.
            return top < 0 ? 0 : bottom - top + 1;
        }();
        EXPECT_NEAR(drawnHeight, QFontMetrics(figures, &label).tightBoundingRect(QStringLiteral("7")).height(), 1) << c.h;
    }
}

TEST_F(LabelFixture, MeasuringDrawsNothingAndAgreesWithDrawing)
{
    for (const char* caption : {"C#7", "E=", "$$C=Fine", "B<M7"}) {
        int measuredRight = 0, drawnRight = 0;
        // A live painter is passed here too, so an empty image shows that the flag itself
        // suppresses drawing.
        const QImage measured = render(QString::fromLatin1(caption), true, &measuredRight);
        const QImage drawn = render(QString::fromLatin1(caption), false, &drawnRight);
        EXPECT_EQ(paintedPixels(measured), 0) << caption;
        EXPECT_GT(paintedPixels(drawn), 0) << caption;
        EXPECT_EQ(measuredRight, drawnRight) << caption;
    }
}

TEST_F(LabelFixture, NaturalSignIsDrawnAsFilledPolygons)
{
    const QImage img = render(QStringLiteral("="), false);
    // Everything lies within the sign's width; its left stem starts at the top edge.
    const int w = label.NaturalSignWidth();
    int outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = w + 1; x < img.width(); ++x)
            outside += qAlpha(img.pixel(x, y)) != 0;
    EXPECT_EQ(outside, 0);
    EXPECT_NE(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_GT(paintedPixels(img), 3 * w);
}

TEST_F(LabelFixture, HighlightThroughChordItem)
{
    TChordItem item(0, 0, false, QStringLiteral("Am"));
    auto owned = std::make_unique<TMusicLabel>();
    // Taken before the move, because the item then owns the label; the pointer stays valid while
    // the item keeps it.
    TMusicLabel* l = owned.get();
    item.ML = std::move(owned);
    item.SetHighLight(kChordNormalColor);
    EXPECT_EQ(l->FontColor(), kChordNormalColor);
    EXPECT_FALSE(l->FontBold());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0, 0, 0xDD));
    item.SetHighLight(kChordHighlightColor);
    EXPECT_TRUE(l->FontBold());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
}
