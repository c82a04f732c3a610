/*
 * Holds the other text renderers against the GDI renderer: the one that records its output, the
 * 32-bit bitmap one, the GDI+ one and the one that keeps colour and coverage in two planes. The
 * first tests look at single outputs through recorded items, logging subclasses or raw pixels. The
 * later ones run the same markup or drawing function through several renderers on white images,
 * search the pictures for ink of a given colour, and compare its boxes and baselines with the GDI
 * renderer's. Pictures are read only once their painter or renderer has finished.
 */
#include "textrender/CanvasRenders.h"

#include "support/FakeCanvas.h"
#include "support/TestSupport.h"

#include <QLocale>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// The recorded text and outline items in order ("depth 2", "colour 255", "text 10,20:Hi").
QStringList textItems(const TLVRecordingCanvas& canvas)
{
    // The casts pick out three kinds of item; fonts and whatever else was recorded are passed
    // over, so the lists compare only outline settings and texts in their order.
    QStringList items;
    for (const auto& item : canvas.Items()) {
        if (const auto* d = dynamic_cast<const TRCItemTextOutlineDepth*>(item.get()))
            items << QStringLiteral("depth %1").arg(d->OutlineDepth);
        else if (const auto* c = dynamic_cast<const TRCItemTextOutlineColor*>(item.get()))
            items << QStringLiteral("colour %1").arg(c->OutlineColor);
        else if (const auto* t = dynamic_cast<const TRCItemTextOut*>(item.get()))
            items << QStringLiteral("text %1,%2:%3").arg(t->P.x()).arg(t->P.y()).arg(t->Text);
    }
    return items;
}

} // namespace

TEST(CanvasRenderRecordingCanvas, OutlinesAreRecordedAroundOneText)
{
    struct Case {
        const char* what;
        bool outline;
        qint32 width;
        QStringList items;
    };
    // A depth item and a colour item come before the text, and a depth of 0 after it takes the
    // outline back so that it does not reach later texts. The sign of the width is dropped: -3 is
    // recorded as 3. With the outline off there are no such items, although a width of 2 is set.
    const Case cases[] = {
        {"outline width 2", true, 2,
         {QStringLiteral("depth 2"), QStringLiteral("colour 255"), QStringLiteral("text 10,20:Hi"),
          QStringLiteral("depth 0")}},
        {"outline width -3", true, -3,
         {QStringLiteral("depth 3"), QStringLiteral("colour 255"), QStringLiteral("text 10,20:Hi"),
          QStringLiteral("depth 0")}},
        {"outline off", false, 2, {QStringLiteral("text 10,20:Hi")}},
    };
    for (const Case& c : cases) {
        TLVRecordingCanvas canvas(500, 100);
        TCanvasRenderRecordingCanvas render(canvas);
        render.SetBounds(0, 0, 500, 100);
        render.SetOutLine(c.outline);
        render.SetOutLineWidth(c.width);
        render.SetOutLineColor(0xFF);
        render.Font().SetColor(0x00FF00);
        render.TextOut(10, 20, QStringLiteral("Hi"));
        EXPECT_EQ(textItems(canvas), c.items) << c.what;
    }
}

TEST(CanvasRenderRecordingCanvas, NoneColourRecordsNothingAndWidthsComeFromTheLayout)
{
    TLVRecordingCanvas canvas(500, 100);
    TCanvasRenderRecordingCanvas render(canvas);
    render.SetBounds(0, 0, 500, 100);
    render.Font().SetColor(clNone);
    render.TextOut(10, 20, QStringLiteral("Hi"));
    EXPECT_TRUE(textItems(canvas).isEmpty());

    // Name and height must match the request to the layout manager below, or the two measurements
    // would be of different fonts.
    render.Font().SetName(QStringLiteral("DejaVu Sans"));
    render.Font().SetHeight(-20);
    const auto layout = FontLayoutManager().GetFontLayout(QStringLiteral("DejaVu Sans"), -20, {}, 1, 1,
                                                          TLVFontGlyphAntiAlias::Default);
    // Widths are the layout's running sums of advances, rounded once.
    const auto extent = [&layout](const QString& text) {
        QSize size;
        layout->GetTextExtentExPoint(text, 0, nullptr, nullptr, size);
        return size.width();
    };
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), extent(QStringLiteral("Hallo")));
    render.SetUpperCase(true);
    // The case is changed before measuring: the renderer's width for "Hallo" is now the layout's
    // width for "HALLO".
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), extent(QStringLiteral("HALLO")));
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    EXPECT_EQ(tm.tmAscent, layout->TextMetric().tmAscent);
}

TEST(CanvasRenderRecordingCanvas, MarkedUpTextRecordsAndPlaysBack)
{
    // The inner block ends the helper's life before the recording is played.
    TLVRecordingCanvas canvas(400, 200);
    {
        ICanvasHelperPtr helper = CreateCanvasHelperRecording(canvas);
        helper->SetBounds(10, 10, 380, 180);
        helper->Cmd(QStringLiteral("Amazing <b>grace</b>"));
        helper->Draw();
    }
    TFakeCanvas target;
    // A scale of 2 in both directions turns the box from 10 to 390 into 20 to 780, and the
    // 400-pixel canvas into 800.
    canvas.PlayScaled(target, 0, 0, 2, 2);
    // The bold tag may split the sentence into several outputs, so the two words are looked for
    // one by one in the joined texts.
    const QString drawn = target.TextOuts().join(QLatin1Char('|'));
    EXPECT_TRUE(drawn.contains(QStringLiteral("Amazing"))) << qPrintable(drawn);
    EXPECT_TRUE(drawn.contains(QStringLiteral("grace"))) << qPrintable(drawn);
    for (const auto& call : target.CallsOf(QStringLiteral("TextOut"))) {
        EXPECT_GE(call.X, 20); // inside the box, doubled
        EXPECT_LT(call.X, 800);
    }
}

namespace {

class LoggingBitmap32Render : public TBitmap32CanvasRender {
public:
    using TBitmap32CanvasRender::TBitmap32CanvasRender;
    QStringList Log;

protected:
    // Called for each piece the base class renders, so the log shows the copies of an outline as
    // well as the text itself. The colour is read at that moment and written as six hex digits
    // with blue first: red appears as 0000ff.
    void RenderText(qint32 x, qint32 y, const QString& text) override
    {
        Log << QStringLiteral("%1,%2:%3 %4").arg(x).arg(y).arg(text).arg(Font().Color(), 6, 16, QLatin1Char('0'));
        TBitmap32CanvasRender::RenderText(x, y, text);
    }
};

QImage transparentImage()
{
    // A new QImage has undefined contents; the fill makes untouched pixels exactly 0, which the
    // ink test below relies on.
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

} // namespace

TEST(Bitmap32CanvasRender, ShadowOnlyRendersOnceUnshifted)
{
    QImage image = transparentImage();
    LoggingBitmap32Render render(image);
    render.SetBounds(0, 0, 200, 60);
    render.SetSubScript(true); // a smaller font, and an offset that shadow-only leaves out
    // Asked after subscript is on, because the expected position uses the smaller font's ascent: Y
    // = 40 is the baseline, while RenderText gets the top of the text, 40 - tmAscent.
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    render.SetTextOutShadowOnly(0x808080);
    render.TextOut(5, 40, QStringLiteral("Hi"));
    EXPECT_EQ(render.Log, QStringList{QStringLiteral("5,%1:Hi 808080").arg(40 - tm.tmAscent)});
}

TEST(Bitmap32CanvasRender, OutlineCopiesAndMends)
{
    struct Case {
        const char* what;
        bool outline;
        qint32 width;
        quint32 color;
        // Expected calls of RenderText. The totals are those of the GDI renderer's copies, 1 + 4 +
        // 1 for width 1 and 1 + 8 + 1 for width 2. Widths of 0 and below, for which the GDI
        // renderer strokes a path, give just the plain text here.
        int renders;
    };
    const Case cases[] = {
        {"outline 1: four copies and the text", true, 1, 0x0000FF, 6},
        {"outline 2: eight copies and the text", true, 2, 0x0000FF, 10},
        {"outline 0: the plain text", true, 0, 0x0000FF, 1},
        {"outline -2: the plain text", true, -2, 0x0000FF, 1},
        {"no outline", false, 2, 0x0000FF, 1},
        {"clNone: nothing", false, 0, clNone, 0},
    };
    for (const Case& c : cases) {
        QImage image = transparentImage();
        LoggingBitmap32Render render(image);
        render.SetBounds(0, 0, 200, 60);
        render.SetOutLine(c.outline);
        render.SetOutLineWidth(c.width);
        render.SetOutLineColor(0x00FF00);
        render.Font().SetColor(c.color);
        render.TextOut(20, 40, QStringLiteral("Hi"));
        EXPECT_EQ(render.Log.size(), c.renders) << c.what;
        // A single output has no copy in the outline colour to look for. Otherwise the copies come
        // first and the text in its font colour last, so that it lies on top.
        if (c.renders > 1) {
            EXPECT_TRUE(render.Log.first().endsWith(QStringLiteral("00ff00"))) << c.what;
            EXPECT_TRUE(render.Log.last().endsWith(QStringLiteral("0000ff"))) << c.what;
        }
    }
}

TEST(Bitmap32CanvasRender, DrawsOpaqueFontColourInsideTheTextBox)
{
    QImage image = transparentImage();
    {
        TBitmap32CanvasRender render(image);
        render.SetBounds(0, 0, 200, 60);
        render.Font().SetName(QStringLiteral("DejaVu Sans"));
        render.Font().SetHeight(-20);
        render.Font().SetColor(0x0000FF); // red
        render.TextOut(10, 40, QStringLiteral("Hg"));
    }
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Read as the raw 32-bit value to check alpha and colour together: 0xFFFF0000 is
            // opaque red in ARGB, while the font colour 0x0000FF has red in its lowest byte.
            const quint32 p = reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
            if (p == 0)
                continue;
            ++ink;
            EXPECT_EQ(p, 0xFFFF0000u);
            // Loose limits around two letters of a 20-pixel font on baseline 40: ink starts no
            // further left than X, and the descender of "g" ends above row 50.
            EXPECT_GE(x, 10);
            EXPECT_LT(x, 60);
            EXPECT_GT(y, 15);
            EXPECT_LT(y, 50);
        }
    // Without a minimum the checks in the loop would also pass on an empty image.
    EXPECT_GT(ink, 40);
}

TEST(CanvasRenderGDIPlus, MetricsFromTheFontFamily)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    // The callback supplies the family's metrics in font units, so the expected values do not
    // depend on an installed font. The first number is the size of the em.
    TCanvasRenderGDIPlus render(painter, [](const QString&, TFontStyles, TLVFontFamilyMetrics& m) {
        m = TLVFontFamilyMetrics{2048, 1854, 434, 2355};
        return true;
    });
    render.Font().SetHeight(-20);
    render.UpdateFont();
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    // One unit is 20 / 2048 pixels: the ascent 1854 gives 18.1, so 18, and the descent 434 gives
    // 4.2, so 4. The height is the em size, 20, and not their sum of 22. The leading matches what
    // the line spacing has left over: 2355 - 1854 - 434 = 67 units, 0.65 pixels, rounded to 1.
    EXPECT_EQ(tm.tmAscent, 18);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmInternalLeading, 1);
    EXPECT_EQ(tm.otmptSubscriptOffset, 0);
}

// Every TextWidth and TextOut updates the font; the family (a font file read) is asked again
// only when name or style changed.
TEST(CanvasRenderGDIPlus, FamilyMetricsAreAskedOncePerNameAndStyle)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    QStringList asked;
    // Logs name and style of each request. The ascent differs by name, 700 or 900 of 1000 units,
    // so the metrics below show which family is in use.
    TCanvasRenderGDIPlus render(painter, [&asked](const QString& name, TFontStyles style, TLVFontFamilyMetrics& m) {
        asked << QStringLiteral("%1/%2").arg(name).arg(style);
        m = TLVFontFamilyMetrics{1000, name == QLatin1String("Narrow") ? 700.0 : 900.0, 200, 1100};
        return true;
    });
    render.Font().SetName(QStringLiteral("Wide"));
    render.Font().SetHeight(-20);
    // Requests made during the set-up are not counted. The new name is asked for only at the first
    // TextWidth, which is why "Wide/0" still gets into the emptied log.
    asked.clear();
    for (int i = 0; i < 1000; ++i)
        render.TextWidth(QStringLiteral("abc"));
    render.TextOut(0, 5, QStringLiteral("x"));
    render.Font().SetHeight(-30); // a height change needs no new family
    render.UpdateFont();
    EXPECT_EQ(asked.join(QLatin1Char(' ')).toStdString(), "Wide/0");
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    // The family already read is scaled to the new height: 30 * 900 / 1000 = 27.
    EXPECT_EQ(tm.tmAscent, 27);

    render.Font().SetName(QStringLiteral("Narrow"));
    render.TextWidth(QStringLiteral("abc"));
    render.GetLVTextMetrics(tm);
    // 30 * 700 / 1000 = 21: the metrics of the new name have replaced the earlier ones.
    EXPECT_EQ(tm.tmAscent, 21);
    render.Font().SetStyle(fsBold | fsItalic);
    render.TextWidth(QStringLiteral("abc"));
    render.TextWidth(QStringLiteral("abc"));
    // Bold is 1 and italic 2, hence style 3; the second TextWidth with the same font adds no
    // entry.
    EXPECT_EQ(asked.join(QLatin1Char(' ')).toStdString(), "Wide/0 Narrow/0 Narrow/3");
}

TEST(CanvasRenderGDIPlus, RedTextWithItsTopAscentAboveY)
{
    // The limits below are the same for all three alignments: this renderer takes Y = 60 as the
    // baseline whatever is set.
    for (const quint32 align : {TA_TOP, TA_BASELINE, TA_BOTTOM}) {
        QImage image(200, 80, QImage::Format_ARGB32);
        image.fill(0xFFFFFFFFu);
        TLVTextMetric tm;
        {
            QPainter painter(&image);
            TCanvasRenderGDIPlus render(painter);
            render.SetTextAlign(align);
            render.Font().SetName(QStringLiteral("Arial"));
            render.Font().SetHeight(-40);
            render.Font().SetColor(0x0000FF);
            render.GetLVTextMetrics(tm);
            render.TextOut(10, 60, QStringLiteral("H"));
            // Neither the image nor the line may leave ink. A drawn line would begin in row 0,
            // above the ascent line, and cross x = 100, so the checks on the top row and on x
            // would both notice it.
            render.DrawImage(0, 0, QImage(5, 5, QImage::Format_ARGB32));
            render.Polyline({QPoint(0, 0), QPoint(199, 79)});
            render.Font().SetColor(clNone);
            render.TextOut(100, 60, QStringLiteral("H"));
        }
        int top = -1;
        int reddest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c == Qt::white)
                    continue;
                EXPECT_LT(x, 100) << "clNone text, image or line drawn";
                // Rows are scanned from the top, so the first one with ink is the top of the
                // letter.
                if (top < 0)
                    top = y;
                // An antialiased edge is a mix of red and white, in which red is at least as
                // strong as green.
                EXPECT_GE(c.red(), c.green());
                if (c.red() == 255 && c.green() == 0 && c.blue() == 0)
                    ++reddest;
            }
        EXPECT_GT(reddest, 20) << align;
        // The cap height of "H" lies a little below the ascent line (60 − tmAscent).
        EXPECT_GE(top, 60 - tm.tmAscent) << align;
        EXPECT_LE(top, 60 - tm.tmAscent + 10) << align;
    }
}

namespace {

// The renderer's whole life lies inside the call, so colour and alpha are both complete when it
// returns.
void drawIE(TIEBitmap& bitmap, qint32 x, const QString& text = QStringLiteral("Hg"))
{
    TIEBitmapCanvasRender render(bitmap);
    render.SetBounds(0, 0, bitmap.Image.width(), bitmap.Image.height());
    render.Font().SetName(QStringLiteral("DejaVu Sans"));
    render.Font().SetHeight(-24);
    render.Font().SetColor(0x0000FF); // red
    render.TextOut(x, 30, text);
}

} // namespace

TEST(IEBitmapCanvasRender, ColourIsHardEdgedAndCoverageGoesIntoAlpha)
{
    // The last argument fills the alpha plane: 0 starts it transparent, 255 opaque.
    TIEBitmap clear(80, 40, 0);
    drawIE(clear, 2);
    EXPECT_FALSE(clear.AlphaFullyOpaque);
    int partial = 0;
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            // The alpha plane is an image of its own, read here as a grey value. A pixel covered
            // even slightly has the full font colour, and only alpha tells how much of it is
            // covered; an uncovered pixel keeps its white.
            const int a = qGray(clear.Alpha.pixel(x, y));
            const QColor c = clear.Image.pixelColor(x, y);
            if (a > 0) {
                ++ink;
                EXPECT_EQ(c, QColor(Qt::red)) << x << "," << y;
                partial += a < 255;
            } else {
                EXPECT_EQ(c, QColor(Qt::white)) << x << "," << y;
            }
        }
    EXPECT_GT(ink, 40);
    EXPECT_GT(partial, 5); // antialiased edges live in the alpha plane

    TIEBitmap opaque(80, 40, 255);
    drawIE(opaque, 2);
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            // A plane that starts opaque stays at 255 under the text too, so the partial coverage
            // of the edges is not kept anywhere and the letters look hard-edged.
            EXPECT_EQ(qGray(opaque.Alpha.pixel(x, y)), 255);
            const QColor c = opaque.Image.pixelColor(x, y);
            EXPECT_TRUE(c == QColor(Qt::red) || c == QColor(Qt::white));
            red += c == QColor(Qt::red);
        }
    // Pixels with the faintest coverage turn red here as well; leaving them out would make this
    // count smaller than the ink counted on the clear bitmap.
    EXPECT_EQ(red, ink);
}

TEST(IEBitmapCanvasRender, NegativeXStartsInsideTheRenderedText)
{
    TIEBitmap atZero(80, 40, 0);
    drawIE(atZero, 0, QStringLiteral("W"));
    TIEBitmap shifted(80, 40, 0);
    drawIE(shifted, -5, QStringLiteral("W"));
    // The text at -5 must lose its first five columns instead of being moved to 0, so column x of
    // one image equals column x + 5 of the other. The loop ends at 75 to keep x + 5 inside the 80
    // columns.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x + 5 < 80; ++x)
            EXPECT_EQ(shifted.Image.pixelColor(x, y), atZero.Image.pixelColor(x + 5, y)) << x << "," << y;
}

namespace {

// Marked-up text drawn into an image of `imageSize` with the engine's box at `bounds`. Each
// renderer gives the picture as opaque ARGB on white (the ImageEn bitmap with its alpha plane
// laid over white; the recording played back onto an image) and the text box the engine
// measured before drawing.
const QSize imageSize(420, 240);
// Leaves 40 pixels of the image free on the left and right and 30 above and below, so that ink
// outside the box has room to show up.
const QRect bounds(40, 30, 340, 180);

// A song's marked-up text with chords, a shadow and an outline.
const QString amazingGrace = QStringLiteral(
    "<font:DejaVu Sans><h:-22><c:clBlue><shadow:clGray><o:clRed><outlinewidth:2>"
    "<chord:G>Amazing <chord:D7>grace, how <chord:Em>sweet\n"
    "<chord:C>the <chord:G/B>sound that <chord:D>saved");

struct RenderedSong {
    QImage picture;
    QRect box;
};

// Draws the markup and returns the text box the engine measured for it.
QRect drawSong(ICanvasHelper& helper, const QString& markup)
{
    // The chord font is set outright, so that chords are measured and drawn with the same font
    // whatever a renderer starts with.
    helper.GetChordFont().SetName(QStringLiteral("DejaVu Sans"));
    helper.GetChordFont().SetHeight(-16);
    helper.GetChordFont().SetColor(clBlack);
    helper.SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    helper.Cmd(markup);
    const QSize size = helper.DrawSize();
    helper.Draw();
    return QRect(bounds.topLeft(), size);
}

QImage whiteImage(QSize size = imageSize)
{
    // Without the fill the undefined pixels of a new QImage would count as ink.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// An ImageEn bitmap (transparent where nothing was drawn) laid over white.
QImage overWhite(const TIEBitmap& bitmap)
{
    // Coverage is not blended in: each pixel with an alpha above 0 is copied in its full colour.
    // The picture therefore has hard edges, and faint edge pixels count as solid ink in the colour
    // searches below.
    QImage image = whiteImage(bitmap.Image.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(bitmap.Alpha.pixel(x, y)) > 0)
                image.setPixel(x, y, bitmap.Image.pixel(x, y));
    return image;
}

struct SongRenderer {
    const char* name;
    // Each call builds its own image or bitmap and finishes drawing before it returns, so no
    // picture carries ink over from another.
    std::function<RenderedSong(const QString& markup)> draw;
    bool gdiPlus = false; // keeps its own line metrics: only its baselines must agree
    bool frames = true;   // draws the frame of framed text
};

// The order matters: element 0 is the GDI renderer, which the tests take as their reference, and
// one test expects GDI, Graphics32 and ImageEn in this order after leaving out the others. That
// test knows the recording by its name, so the string must be the same in both places.
const SongRenderer songRenderers[] = {
    {"GDI",
     [](const QString& markup) {
         QImage image = whiteImage();
         QRect box;
         {
             // Painter and canvas end with this block, before the image is copied into the result.
             QPainter painter(&image);
             TPainterCanvas canvas(painter);
             canvas.Brush().SetStyle(TBrushStyle::Clear);
             // The helper is a temporary that lives until the end of the statement, so it is gone
             // before the canvas and the painter it draws on.
             box = drawSong(*CreateCanvasHelper(canvas), markup);
         }
         return RenderedSong{image, box};
     }},
    {"GDI+",
     [](const QString& markup) {
         QImage image = whiteImage();
         QRect box;
         {
             QPainter painter(&image);
             box = drawSong(*CreateCanvasHelperGDIPlus(painter), markup);
         }
         return RenderedSong{image, box};
     },
     true, false},
    {"Graphics32",
     [](const QString& markup) {
         QImage image = whiteImage();
         const QRect box = drawSong(*CreateCanvasHelperBitmap32(image), markup);
         return RenderedSong{image, box};
     },
     false, false},
    {"ImageEn",
     [](const QString& markup) {
         // Alpha starts at 0, so overWhite can tell drawn pixels from untouched ones.
         TIEBitmap bitmap(imageSize.width(), imageSize.height(), 0);
         const QRect box = drawSong(*CreateCanvasHelperIEBitmap(bitmap), markup);
         return RenderedSong{overWhite(bitmap), box};
     },
     false, false},
    {"recording, played back",
     [](const QString& markup) {
         TLVRecordingCanvas recording(imageSize.width(), imageSize.height());
         recording.Brush().SetStyle(TBrushStyle::Clear);
         const QRect box = drawSong(*CreateCanvasHelperRecording(recording), markup);
         QImage image = whiteImage();
         {
             QPainter painter(&image);
             TPainterCanvas canvas(painter);
             canvas.Brush().SetStyle(TBrushStyle::Clear);
             // Played without a shift at a scale of 1, so positions compare directly with those of
             // the other renderers.
             recording.PlayScaled(canvas, 0, 0, 1, 1);
         }
         return RenderedSong{image, box};
     }},
};

bool isWhite(QRgb p)
{
    return p == qRgb(255, 255, 255);
}

// Strongly coloured pixels (glyph bodies, not their antialiased edges).
bool isBlue(QRgb p)
{
    // A blue pixel half covered over white is about (128, 128, 255) and fails on red and green;
    // only nearly full coverage counts.
    return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90;
}

bool isGreen(QRgb p)
{
    // clGreen is the dark green (0, 128, 0), so the lower limit is 90 instead of the 180 used for
    // blue. Half covered over white it is about (128, 192, 128) and fails on red.
    return qGreen(p) > 90 && qRed(p) < 60 && qBlue(p) < 60;
}

bool isBlack(QRgb p)
{
    // All three parts must be dark, so that pure blue with its 255 and clGreen with its 128 are
    // not taken for black.
    return qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90;
}

QRect inkBox(const QImage& image, const std::function<bool(QRgb)>& is, const QRect& within = QRect())
{
    // A null rectangle means the whole image; any other is clipped to the image, because pixel()
    // may not be asked for a position outside it.
    const QRect area = within.isNull() ? image.rect() : within & image.rect();
    // Uniting a null rectangle with another gives the other one, so the box starts at the first
    // matching pixel, and it stays null if there is none.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (is(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The baselines of the text lines in one colour: every run of rows holding such pixels is a
// line, and its baseline lies below the last row that holds at least a quarter of the pixels
// of the run's busiest row (descenders, commas and subscripts hold fewer).
QList<int> baselines(const QImage& image, const std::function<bool(QRgb)>& is)
{
    QList<int> counts;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += is(image.pixel(x, y));
        counts << n;
    }
    QList<int> result;
    for (int y = 0; y < counts.size();) {
        if (counts[y] == 0) {
            ++y;
            continue;
        }
        int end = y;
        int busiest = 0;
        // Afterwards `end` is the first row without such pixels, or the image height if the run
        // touches the bottom.
        while (end < counts.size() && counts[end] > 0)
            busiest = std::max(busiest, counts[end++]);
        int last = end - 1;
        // Stops at the busiest row at the latest, so it cannot leave the run. With 40 pixels in
        // the busiest row, a row of 9 is skipped (36 < 40) and one of 10 is kept.
        while (counts[last] * 4 < busiest)
            --last;
        // The baseline is the row below the letters, hence the 1: letters whose last row is 149
        // stand on 150.
        result << last + 1;
        y = end;
    }
    return result;
}

std::string describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Every edge of `box` within `tolerance` pixels of the same edge of `reference`.
::testing::AssertionResult sameBox(const QRect& box, const QRect& reference, int tolerance = 2)
{
    // An empty box fails before any edge is compared, so missing ink cannot match a reference that
    // is empty as well.
    if (!box.isEmpty() && std::abs(box.left() - reference.left()) <= tolerance
        && std::abs(box.right() - reference.right()) <= tolerance && std::abs(box.top() - reference.top()) <= tolerance
        && std::abs(box.bottom() - reference.bottom()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(box) << " against " << describe(reference);
}

::testing::AssertionResult sameLines(const QList<int>& lines, const QList<int>& reference, int tolerance = 2)
{
    // Lists of different length end the comparison before the first element, so reference[i] is
    // read only where both lists have a value.
    bool same = lines.size() == reference.size();
    for (qsizetype i = 0; same && i < lines.size(); ++i)
        same = std::abs(lines[i] - reference[i]) <= tolerance;
    if (same)
        return ::testing::AssertionSuccess();
    QStringList a, b;
    for (int y : lines)
        a << QString::number(y);
    for (int y : reference)
        b << QString::number(y);
    return ::testing::AssertionFailure() << "baselines " << a.join(QLatin1Char(',')).toStdString() << " against "
                                         << b.join(QLatin1Char(',')).toStdString();
}

} // namespace

TEST(MarkedUpSong, EveryRendererInksInsideTheTextBoxAndNowhereElse)
{
    // The measured box holds the text; its outline copies (2 pixels around for width 2) and
    // antialiased edges may reach this far past it, nothing more.
    constexpr int edge = 2;
    const RenderedSong gdi = songRenderers[0].draw(amazingGrace);
    const QRect gdiText = inkBox(gdi.picture, isBlue);
    for (const SongRenderer& renderer : songRenderers) {
        SCOPED_TRACE(renderer.name);
        const RenderedSong song = renderer.draw(amazingGrace);
        ASSERT_EQ(song.picture.size(), imageSize);
        ASSERT_TRUE(bounds.contains(song.box)) << song.box.width() << "x" << song.box.height();
        // The song must really have been laid out: a box far too small is reported here and not
        // further down as stray ink.
        ASSERT_GT(song.box.width(), 150);
        ASSERT_GT(song.box.height(), 40);
        const QRect ink = inkBox(song.picture, [](QRgb p) { return !isWhite(p); });
        int outside = 0;
        // The shadow fits into the same margin: for heights from 11 to 36, which takes in both the
        // lyrics and the chords, the GDI renderer shifts it by 2 pixels.
        const QRect allowed = song.box.adjusted(-edge, -edge, edge, edge);
        for (int y = 0; y < imageSize.height(); ++y)
            for (int x = 0; x < imageSize.width(); ++x)
                outside += !isWhite(song.picture.pixel(x, y)) && !allowed.contains(x, y);
        EXPECT_EQ(outside, 0) << "ink " << describe(ink) << ", box " << describe(song.box);
        // The text in its font colour stands where the GDI renderer puts it, within 2
        // pixels (GDI+ keeps its own line metrics and widths).
        const QRect text = inkBox(song.picture, isBlue);
        ASSERT_FALSE(text.isEmpty());
        if (!renderer.gdiPlus)
            EXPECT_TRUE(sameBox(text, gdiText));
        // The ink fills the box: both lines and the chords above them, left to right.
        EXPECT_LE(ink.left(), song.box.left() + 10);
        EXPECT_GE(ink.right(), song.box.right() - 10);
        EXPECT_LE(ink.top(), song.box.top() + 10);
        EXPECT_GE(ink.bottom(), song.box.bottom() - 10);
    }
}

namespace {

// Logs the baseline and colour of every text the engine gives the GDI+ renderer.
class BaselineLoggingGDIPlus : public TCanvasRenderGDIPlus {
public:
    explicit BaselineLoggingGDIPlus(QPainter& painter) : TCanvasRenderGDIPlus(painter) {}
    QList<std::pair<int, quint32>> Outputs;
    // Y is logged as the engine passes it, before the renderer turns it into a position for the
    // glyphs, because the test compares the drawn letters with exactly this value.
    void TextOut(qint32 X, qint32 Y, const QString& Text) override
    {
        Outputs << std::pair<int, quint32>(Y, Font().Color());
        TCanvasRenderGDIPlus::TextOut(X, Y, Text);
    }
};

} // namespace

TEST(MarkedUpSong, EveryRendererStandsOnTheGDIRenderersBaselines)
{
    // One song with chords, a width factor, a superscript, a subscript, an outline and a
    // frame, through all five paths. Lyrics are blue, chords black, the framed word green;
    // no lyric has a descender, so a line's baseline is where its letters end.
    const QString song = QStringLiteral(
        "<font:Arial><h:-22><c:clBlue>"
        "<chord:D>Lobe den <chord:A>Herrn, o <chord:G>meine Seele\n"
        "<twmulti:1.4>Ich will ihn loben</twmulti> allezeit<super>1</super>\n"
        "<o:clRed><outlinewidth:1>Ehre</o> sei dem Herrn<sub>2</sub> <c:clGreen><frame:1,3>Amen</frame></c>");
    const RenderedSong gdi = songRenderers[0].draw(song);
    const QList<int> gdiLyrics = baselines(gdi.picture, isBlue);
    const QList<int> gdiChords = baselines(gdi.picture, isBlack);
    // The counts are asserted first, since the reference has to be right before others are held
    // against it. Only the first line of the song has chords, so they give one baseline against
    // three for the lyrics. The subscript 2 is blue too, but the few pixels it has below the line
    // do not move the third baseline.
    ASSERT_EQ(gdiLyrics.size(), 3);
    ASSERT_EQ(gdiChords.size(), 1);
    const QRect gdiFrame = inkBox(gdi.picture, isGreen);
    // The framed word: the green inside the one-pixel frame.
    const QRect gdiAmen = inkBox(gdi.picture, isGreen, gdiFrame.adjusted(1, 1, -1, -1));
    ASSERT_FALSE(gdiAmen.isEmpty());
    for (const SongRenderer& renderer : songRenderers) {
        if (renderer.gdiPlus)
            continue; // below
        SCOPED_TRACE(renderer.name);
        const RenderedSong drawn = renderer.draw(song);
        EXPECT_TRUE(sameBox(drawn.box, gdi.box));
        EXPECT_TRUE(sameLines(baselines(drawn.picture, isBlue), gdiLyrics));
        EXPECT_TRUE(sameLines(baselines(drawn.picture, isBlack), gdiChords));
        // All ink but the frame's colour (the bitmap renderers draw no frames).
        const auto inkButGreen = [](QRgb p) { return !isWhite(p) && !isGreen(p); };
        EXPECT_TRUE(sameBox(inkBox(drawn.picture, inkButGreen), inkBox(gdi.picture, inkButGreen)));
        EXPECT_TRUE(sameBox(inkBox(drawn.picture, isBlue), inkBox(gdi.picture, isBlue)));
        EXPECT_TRUE(sameBox(inkBox(drawn.picture, isBlack), inkBox(gdi.picture, isBlack)));
        const QRect green = inkBox(drawn.picture, isGreen);
        // Without a frame all the green belongs to the word, so it is compared with the green
        // inside the GDI renderer's frame; with one, the outer box and the inside are compared
        // separately.
        if (renderer.frames) {
            EXPECT_TRUE(sameBox(green, gdiFrame));
            EXPECT_TRUE(sameBox(inkBox(drawn.picture, isGreen, green.adjusted(1, 1, -1, -1)), gdiAmen));
        } else {
            EXPECT_TRUE(sameBox(green, gdiAmen));
        }
    }

    // The GDI+ renderer keeps its own line metrics (a line is as high as its em size), so its
    // lines stand at other heights; its text must stand on the baselines the engine gives it.
    QImage image = whiteImage();
    QList<std::pair<int, quint32>> outputs;
    {
        QPainter painter(&image);
        auto render = std::make_unique<BaselineLoggingGDIPlus>(painter);
        // The helper takes over the renderer in the next statement. The reference keeps the log
        // within reach, and the outputs are copied out before the helper destroys the renderer at
        // the end of the block.
        BaselineLoggingGDIPlus& logged = *render;
        TCanvasHelper helper(std::move(render));
        drawSong(helper, song);
        outputs = logged.Outputs;
    }
    QList<int> lyrics, chords;
    for (const auto& [y, colour] : outputs) {
        // Blue outputs are lyrics and the rest chords. Green is left out because the searches for
        // blue and black pixels do not see the framed word. Several texts share a line, so a Y
        // already listed is not added again.
        QList<int>& lines = colour == clBlue ? lyrics : chords;
        if (colour != clGreen && !lines.contains(y))
            lines << y;
    }
    // The baselines found in the picture run from top to bottom, while the outputs are in the
    // order the engine made them.
    std::sort(lyrics.begin(), lyrics.end());
    std::sort(chords.begin(), chords.end());
    SCOPED_TRACE("GDI+");
    EXPECT_TRUE(sameLines(baselines(image, isBlue), lyrics));
    EXPECT_TRUE(sameLines(baselines(image, isBlack), chords));
}

namespace {

enum class Target { GDI, Graphics32, ImageEn };

// Runs `draw` on a renderer of the target over a white image of `size` (box: the whole image,
// text on its baseline) and gives the picture as opaque ARGB.
QImage drawOn(Target target, QSize size, const std::function<void(TCanvasRender&)>& draw)
{
    // The common set-up runs before the drawing function, which can therefore replace any part of
    // it. The baseline alignment gives Y the same meaning on all targets.
    const auto prepare = [&](TCanvasRender& render) {
        render.SetBounds(0, 0, size.width(), size.height());
        render.SetTextAlign(TA_BASELINE);
        render.Font().SetColor(clBlack);
        draw(render);
    };
    switch (target) {
    case Target::GDI: {
        QImage image = whiteImage(size);
        QPainter painter(&image);
        TPainterCanvas canvas(painter);
        canvas.Brush().SetStyle(TBrushStyle::Clear);
        TCanvasRenderGDI render(canvas);
        prepare(render);
        // Canvas and renderer are still alive at the return, unlike in the other cases with their
        // inner blocks, so the painter is ended explicitly before the image is handed out.
        painter.end();
        return image;
    }
    case Target::Graphics32: {
        QImage image = whiteImage(size);
        {
            TBitmap32CanvasRender render(image);
            prepare(render);
        }
        return image;
    }
    case Target::ImageEn: {
        TIEBitmap bitmap(size.width(), size.height(), 0);
        {
            TIEBitmapCanvasRender render(bitmap);
            prepare(render);
        }
        return overWhite(bitmap);
    }
    }
    // Each enumerator returns above; this gives a null image for any other value.
    return {};
}

} // namespace

TEST(Bitmap32CanvasRender, TextStandsOnTheGDIRenderersBaseline)
{
    // "H" on baseline 150: its stems end on row 149 through every renderer, and its top lies
    // where the GDI renderer's does.
    for (const char* name : {"Arial", "DejaVu Sans"})
        for (const qint32 height : {-22, -40, -80}) {
            const auto drawH = [&](TCanvasRender& render) {
                render.Font().SetName(QString::fromLatin1(name));
                render.Font().SetHeight(height);
                render.TextOut(10, 150, QStringLiteral("H"));
            };
            const QRect gdi = inkBox(drawOn(Target::GDI, QSize(120, 200), drawH), isBlack);
            // Asserted before the loop: if the reference itself were off the baseline, agreement
            // with it would prove nothing.
            ASSERT_EQ(gdi.bottom(), 149) << name << " " << height;
            for (const Target target : {Target::Graphics32, Target::ImageEn}) {
                const QRect ink = inkBox(drawOn(target, QSize(120, 200), drawH), isBlack);
                EXPECT_EQ(ink.bottom(), 149) << name << " " << height << " target " << int(target);
                EXPECT_TRUE(sameBox(ink, gdi, 1)) << name << " " << height << " target " << int(target);
            }
        }
}

TEST(Bitmap32CanvasRender, WidthFactorAndWeightAreTheGDIRenderers)
{
    // "<twmulti:1.6>" with bold text: the bitmap renderers measure what the GDI renderer
    // measures and draw it as wide.
    const QString markup = QStringLiteral("<font:DejaVu Sans><h:-30><twmulti:1.6><b>Halleluja");
    // The bold width at factor 1, taken inside the drawing function; the picture made along the
    // way is not needed.
    qint32 plain = 0;
    drawOn(Target::GDI, QSize(700, 100), [&](TCanvasRender& render) {
        render.Font().SetName(QStringLiteral("DejaVu Sans"));
        render.Font().SetHeight(-30);
        render.Font().SetStyle(fsBold);
        plain = render.TextWidth(QStringLiteral("Halleluja"));
    });
    QList<qint32> widths;
    QList<QRect> inks;
    for (const Target target : {Target::GDI, Target::Graphics32, Target::ImageEn}) {
        // Filled through the lambda's reference capture, because the renderer that can measure
        // exists only while drawOn runs.
        qint32 width = 0;
        const QImage image = drawOn(target, QSize(700, 100), [&](TCanvasRender& render) {
            render.SetTWMulti(1.6);
            render.Font().SetName(QStringLiteral("DejaVu Sans"));
            render.Font().SetHeight(-30);
            render.Font().SetStyle(fsBold);
            width = render.TextWidth(QStringLiteral("Halleluja"));
            render.TextOut(10, 60, QStringLiteral("Halleluja"));
        });
        widths << width;
        inks << inkBox(image, isBlack);
    }
    // The factor must hold within 5 % of the plain width: a plain width of 100 would allow 155 to
    // 165.
    EXPECT_NEAR(widths[0], 1.6 * plain, 0.05 * plain);
    // Equal, not nearly equal: a line wraps as soon as its text is one pixel wider than the box,
    // so a difference of a single pixel could break lines at other words.
    EXPECT_EQ(widths[1], widths[0]);
    EXPECT_EQ(widths[2], widths[0]);
    EXPECT_TRUE(sameBox(inks[1], inks[0]));
    EXPECT_TRUE(sameBox(inks[2], inks[0]));

    // Through the markup engine the measured box is the GDI renderer's too.
    QList<QSize> sizes;
    // Leaves GDI, Graphics32 and ImageEn. The names are compared as QLatin1String because != on
    // two char pointers would compare addresses and not text.
    for (const SongRenderer& renderer : songRenderers)
        if (!renderer.gdiPlus && QLatin1String(renderer.name) != QLatin1String("recording, played back"))
            sizes << renderer.draw(markup).box.size();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[1], sizes[0]);
    EXPECT_EQ(sizes[2], sizes[0]);
}

namespace {

// Logs the text the bitmap renderers render.
template <typename Base>
class LoggingTextRender : public Base {
public:
    using Base::Base;
    QStringList Texts;

protected:
    // Gets the text as it is rendered, after the renderer has changed its case; a log of what
    // TextOut is given would show the small letters.
    void RenderText(qint32 x, qint32 y, const QString& text) override
    {
        Texts << text;
        Base::RenderText(x, y, text);
    }
};

// Sets the default locale for the scope.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
    // Members are initialised before the constructor's body runs, so this default-constructed
    // QLocale still holds the old default, which the destructor puts back. Filling it after
    // setDefault would save the new locale instead.
    QLocale saved;
};

} // namespace

TEST(Bitmap32CanvasRender, UpperCaseFollowsTheLocaleAsTheGDIRenderer)
{
    // A named object, so the Turkish default lasts to the end of the test and is then taken back.
    // In Turkish a small "i" becomes a capital with a dot, where English rules would give a plain
    // "I".
    const DefaultLocale turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString expected = QStringLiteral("\u0130STANBUL"); // a dotted capital I
    {
        QImage image = whiteImage(QSize(300, 60));
        LoggingTextRender<TBitmap32CanvasRender> render(image);
        render.SetBounds(0, 0, 300, 60);
        render.SetUpperCase(true);
        render.TextOut(5, 40, QStringLiteral("istanbul"));
        EXPECT_EQ(render.Texts, QStringList{expected});
    }
    {
        TIEBitmap bitmap(300, 60, 0);
        LoggingTextRender<TIEBitmapCanvasRender> render(bitmap);
        render.SetBounds(0, 0, 300, 60);
        render.SetUpperCase(true);
        render.TextOut(5, 40, QStringLiteral("istanbul"));
        EXPECT_EQ(render.Texts, QStringList{expected});
    }
}

namespace {

// The painter canvas that logs the frames and texts the GDI renderer draws.
class LoggingPainterCanvas : public TPainterCanvas {
public:
    using TPainterCanvas::TPainterCanvas;
    QList<TRect> Frames;
    QStringList Texts; // "y:text height h"

    void Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2) override
    {
        Frames << TRect{X1, Y1, X2, Y2};
        TPainterCanvas::Rectangle(X1, Y1, X2, Y2);
    }
    void TextOut(qint32 X, qint32 Y, const QString& Text) override
    {
        // The height is the font's at the moment of output. The wording matches the strings built
        // from the recording further down, so the two lists can be compared as they are.
        Texts << QStringLiteral("%1:%2 height %3").arg(Y).arg(Text).arg(Font().Height());
        TPainterCanvas::TextOut(X, Y, Text);
    }
};

QString rectText(const TRect& r)
{
    return QStringLiteral("%1,%2-%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

} // namespace

TEST(CanvasRenderRecordingCanvas, MetricsAreTheCurrentFontsNotTheLastTexts)
{
    // A framed −40 text after a chord line: the frame is built from the −40 font's ascent,
    // not the chord font's. A subscript right after <h:-60> has the −60 font's subscript size.
    const struct {
        const char* what;
        const char* markup;
    } cases[] = {
        {"frame after chords", "<font:Arial><h:-20><chord:G>Amen\n<h:-40><frame:2,3>Halleluja"},
        {"subscript after a height", "<font:Arial><h:-20>x <h:-60><sub>2</sub>"},
    };
    for (const auto& c : cases) {
        // Released at the end of the statement: draws what it was given.
        const auto draw = [&c](ICanvasHelperPtr helper) {
            helper->GetChordFont().SetName(QStringLiteral("Arial"));
            helper->GetChordFont().SetHeight(-14);
            helper->SetBounds(0, 0, 400, 200);
            helper->Cmd(QString::fromUtf8(c.markup));
        };
        QStringList gdiFrames, gdiTexts;
        {
            QImage image = whiteImage(QSize(400, 200));
            QPainter painter(&image);
            LoggingPainterCanvas canvas(painter);
            canvas.Brush().SetStyle(TBrushStyle::Clear);
            // The helper is destroyed by the end of this statement and has drawn by then, so
            // frames and texts are read only afterwards.
            draw(CreateCanvasHelper(canvas));
            for (const TRect& r : canvas.Frames)
                gdiFrames << rectText(r);
            // Copied out because the canvas ends with this block.
            gdiTexts = canvas.Texts;
        }
        TLVRecordingCanvas recording(400, 200);
        recording.Brush().SetStyle(TBrushStyle::Clear);
        draw(CreateCanvasHelperRecording(recording));
        QStringList frames, texts;
        // Font changes are items of their own in the recording, so the last height seen is carried
        // along to the texts that follow it.
        qint32 height = 0;
        for (const auto& item : recording.Items()) {
            if (const auto* f = dynamic_cast<const TRCItemFont*>(item.get()))
                height = f->Height;
            else if (const auto* r = dynamic_cast<const TRCItemRectangle*>(item.get()))
                frames << rectText(r->R);
            else if (const auto* t = dynamic_cast<const TRCItemTextOut*>(item.get()))
                texts << QStringLiteral("%1:%2 height %3").arg(t->P.y()).arg(t->Text).arg(height);
        }
        EXPECT_EQ(texts, gdiTexts) << c.what;
        // The subscript case has no frame in its markup, so there the comparison rests on the
        // texts and their heights.
        ASSERT_EQ(frames.size(), gdiFrames.size()) << c.what;
        EXPECT_EQ(frames, gdiFrames) << c.what;
    }
}

TEST(MarkedUpSong, HugeMarkupValuesLandFarOffTheImage)
{
    // The markup fuzzer's overflow seeds through every renderer (run under UBSan in CI): the
    // positions pass 2^31 and saturate far to the right of the image.
    for (const char* seed : {"overflow-posx.txt", "overflow-incposx.txt"}) {
        const QString markup =
            QString::fromUtf8(test::readFile(test::fixturePath(QStringLiteral("fuzz/markup/") + QLatin1String(seed))));
        // An empty markup would draw nothing, and the check for a white picture would then pass
        // without testing the large values.
        ASSERT_FALSE(markup.isEmpty()) << seed;
        for (const SongRenderer& renderer : songRenderers) {
            const RenderedSong drawn = renderer.draw(markup);
            EXPECT_TRUE(inkBox(drawn.picture, [](QRgb p) { return !isWhite(p); }).isEmpty()) << seed << " " << renderer.name;
        }
    }
}

TEST(Bitmap32CanvasRender, StrikeOutAndUnderlinesOfSmallFontsAsTheOtherRenderers)
{
    // The lines of a style are what drawing with the style adds to drawing without it (full
    // stops, so no glyph hides where a line ends). Every renderer draws them, at least one
    // pixel thick, where the GDI renderer does.
    const auto lineOf = [](Target target, const QString& name, qint32 height, TFontStyles style) {
        // The same stops at the same place with the given style, so two pictures of one font
        // differ only by the line.
        const auto draw = [&](TFontStyles s) {
            return drawOn(target, QSize(200, 80), [&](TCanvasRender& render) {
                render.Font().SetName(name);
                render.Font().SetHeight(height);
                render.Font().SetStyle(s);
                render.TextOut(10, 50, QStringLiteral(". . . . . ."));
            });
        };
        const QImage plain = draw(0);
        const QImage styled = draw(style);
        // Collects the pixels that are white without the style and inked with it, which keeps the
        // stops themselves out. The box stays empty if the style adds nothing.
        QRect line;
        for (int y = 0; y < styled.height(); ++y)
            for (int x = 0; x < styled.width(); ++x)
                if (!isWhite(styled.pixel(x, y)) && isWhite(plain.pixel(x, y)))
                    line |= QRect(x, y, 1, 1);
        return line;
    };
    for (const char* name : {"DejaVu Sans", "Arial"})
        for (const qint32 height : {-7, -8, -12, -40})
            for (const TFontStyles style : {fsStrikeOut, fsUnderline}) {
                const QString font = QString::fromLatin1(name);
                const std::string what = std::string(name) + " " + std::to_string(height)
                    + (style == fsStrikeOut ? " strike-out" : " underline");
                const QRect gdi = lineOf(Target::GDI, font, height, style);
                // Even the 7-pixel font must get a line from the reference; without one there
                // would be no place to compare the other targets with.
                ASSERT_FALSE(gdi.isEmpty()) << what;
                for (const Target target : {Target::Graphics32, Target::ImageEn}) {
                    const QRect line = lineOf(target, font, height, style);
                    EXPECT_TRUE(sameBox(line, gdi)) << what << " target " << int(target);
                }
            }
}
