#include "textrender/CanvasRenders.h"

#include "support/FakeCanvas.h"

#include <QPainter>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

using namespace tunelog;
using tunelog::test::TFakeCanvas;

namespace {

// The recorded text and outline items in order ("depth 2", "colour 255", "text 10,20:Hi").
QStringList textItems(const TLVRecordingCanvas& canvas)
{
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

    render.Font().SetName(QStringLiteral("DejaVu Sans"));
    render.Font().SetHeight(-20);
    const auto layout = FontLayoutManager().GetFontLayout(QStringLiteral("DejaVu Sans"), -20, {}, 1, 1,
                                                          TLVFontGlyphAntiAlias::Default);
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), layout->TextWidth(QStringLiteral("Hallo")));
    render.SetUpperCase(true);
    EXPECT_EQ(render.TextWidth(QStringLiteral("Hallo")), layout->TextWidth(QStringLiteral("HALLO")));
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    EXPECT_EQ(tm.tmAscent, layout->TextMetric().tmAscent);
}

TEST(CanvasRenderRecordingCanvas, MarkedUpTextRecordsAndPlaysBack)
{
    TLVRecordingCanvas canvas(400, 200);
    {
        ICanvasHelperPtr helper = CreateCanvasHelperRecording(canvas);
        helper->SetBounds(10, 10, 380, 180);
        helper->Cmd(QStringLiteral("Amazing <b>grace</b>"));
        helper->Draw();
    }
    TFakeCanvas target;
    canvas.PlayScaled(target, 0, 0, 2, 2);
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
    void RenderText(qint32 x, qint32 y, const QString& text) override
    {
        Log << QStringLiteral("%1,%2:%3 %4").arg(x).arg(y).arg(text).arg(Font().Color(), 6, 16, QLatin1Char('0'));
        TBitmap32CanvasRender::RenderText(x, y, text);
    }
};

QImage transparentImage()
{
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
            const quint32 p = reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
            if (p == 0)
                continue;
            ++ink;
            EXPECT_EQ(p, 0xFFFF0000u);
            EXPECT_GE(x, 10);
            EXPECT_LT(x, 60);
            EXPECT_GT(y, 15);
            EXPECT_LT(y, 50);
        }
    EXPECT_GT(ink, 40);
}

TEST(CanvasRenderGDIPlus, MetricsFromTheFontFamily)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    TCanvasRenderGDIPlus render(painter, [](const QString&, TFontStyles, TLVFontFamilyMetrics& m) {
        m = TLVFontFamilyMetrics{2048, 1854, 434, 2355};
        return true;
    });
    render.Font().SetHeight(-20);
    render.UpdateFont();
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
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
    TCanvasRenderGDIPlus render(painter, [&asked](const QString& name, TFontStyles style, TLVFontFamilyMetrics& m) {
        asked << QStringLiteral("%1/%2").arg(name).arg(style);
        m = TLVFontFamilyMetrics{1000, name == QLatin1String("Narrow") ? 700.0 : 900.0, 200, 1100};
        return true;
    });
    render.Font().SetName(QStringLiteral("Wide"));
    render.Font().SetHeight(-20);
    asked.clear();
    for (int i = 0; i < 1000; ++i)
        render.TextWidth(QStringLiteral("abc"));
    render.TextOut(0, 5, QStringLiteral("x"));
    render.Font().SetHeight(-30); // a height change needs no new family
    render.UpdateFont();
    EXPECT_EQ(asked.join(QLatin1Char(' ')).toStdString(), "Wide/0");
    TLVTextMetric tm;
    render.GetLVTextMetrics(tm);
    EXPECT_EQ(tm.tmAscent, 27);

    render.Font().SetName(QStringLiteral("Narrow"));
    render.TextWidth(QStringLiteral("abc"));
    render.GetLVTextMetrics(tm);
    EXPECT_EQ(tm.tmAscent, 21);
    render.Font().SetStyle(fsBold | fsItalic);
    render.TextWidth(QStringLiteral("abc"));
    render.TextWidth(QStringLiteral("abc"));
    EXPECT_EQ(asked.join(QLatin1Char(' ')).toStdString(), "Wide/0 Narrow/0 Narrow/3");
}

TEST(CanvasRenderGDIPlus, RedTextWithItsTopAscentAboveY)
{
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
                if (top < 0)
                    top = y;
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
    TIEBitmap clear(80, 40, 0);
    drawIE(clear, 2);
    EXPECT_FALSE(clear.AlphaFullyOpaque);
    int partial = 0;
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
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
            EXPECT_EQ(qGray(opaque.Alpha.pixel(x, y)), 255);
            const QColor c = opaque.Image.pixelColor(x, y);
            EXPECT_TRUE(c == QColor(Qt::red) || c == QColor(Qt::white));
            red += c == QColor(Qt::red);
        }
    EXPECT_EQ(red, ink);
}

TEST(IEBitmapCanvasRender, NegativeXStartsInsideTheRenderedText)
{
    TIEBitmap atZero(80, 40, 0);
    drawIE(atZero, 0, QStringLiteral("W"));
    TIEBitmap shifted(80, 40, 0);
    drawIE(shifted, -5, QStringLiteral("W"));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x + 5 < 80; ++x)
            EXPECT_EQ(shifted.Image.pixelColor(x, y), atZero.Image.pixelColor(x + 5, y)) << x << "," << y;
}

namespace {

// A song's marked-up text with chords, a shadow and an outline, drawn into an image of
// `imageSize` with the engine's box at `bounds`. Each renderer gives the picture as opaque
// ARGB on white (the ImageEn bitmap with its alpha plane laid over white) and the text box the
// engine measured before drawing.
const QSize imageSize(420, 240);
const QRect bounds(40, 30, 340, 180);

struct RenderedSong {
    QImage picture;
    QRect box;
};

// Draws the song and returns the text box the engine measured for it.
QRect drawSong(ICanvasHelper& helper)
{
    helper.GetChordFont().SetName(QStringLiteral("DejaVu Sans"));
    helper.GetChordFont().SetHeight(-16);
    helper.SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    helper.Cmd(QStringLiteral("<font:DejaVu Sans><h:-22><c:clBlue><shadow:clGray><o:clRed><outlinewidth:2>"
                              "<chord:G>Amazing <chord:D7>grace, how <chord:Em>sweet\n"
                              "<chord:C>the <chord:G/B>sound that <chord:D>saved"));
    const QSize size = helper.DrawSize();
    helper.Draw();
    return QRect(bounds.topLeft(), size);
}

QImage whiteImage()
{
    QImage image(imageSize, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

struct SongRenderer {
    const char* name;
    std::function<RenderedSong()> draw;
};

const SongRenderer songRenderers[] = {
    {"GDI",
     [] {
         QImage image = whiteImage();
         QRect box;
         {
             QPainter painter(&image);
             TPainterCanvas canvas(painter);
             canvas.Brush().SetStyle(TBrushStyle::Clear);
             box = drawSong(*CreateCanvasHelper(canvas));
         }
         return RenderedSong{image, box};
     }},
    {"GDI+",
     [] {
         QImage image = whiteImage();
         QRect box;
         {
             QPainter painter(&image);
             box = drawSong(*CreateCanvasHelperGDIPlus(painter));
         }
         return RenderedSong{image, box};
     }},
    {"Graphics32",
     [] {
         QImage image = whiteImage();
         const QRect box = drawSong(*CreateCanvasHelperBitmap32(image));
         return RenderedSong{image, box};
     }},
    {"ImageEn",
     [] {
         TIEBitmap bitmap(imageSize.width(), imageSize.height(), 0);
         const QRect box = drawSong(*CreateCanvasHelperIEBitmap(bitmap));
         QImage image = whiteImage();
         for (int y = 0; y < imageSize.height(); ++y)
             for (int x = 0; x < imageSize.width(); ++x)
                 if (qGray(bitmap.Alpha.pixel(x, y)) > 0)
                     image.setPixel(x, y, bitmap.Image.pixel(x, y));
         return RenderedSong{image, box};
     }},
};

} // namespace

TEST(MarkedUpSong, EveryRendererInksInsideTheTextBoxAndNowhereElse)
{
    // The measured box holds the text; its outline copies (2 pixels around for width 2) and
    // antialiased edges may reach this far past it, nothing more.
    constexpr int edge = 2;
    for (const SongRenderer& renderer : songRenderers) {
        SCOPED_TRACE(renderer.name);
        const RenderedSong song = renderer.draw();
        ASSERT_EQ(song.picture.size(), imageSize);
        ASSERT_TRUE(bounds.contains(song.box)) << song.box.width() << "x" << song.box.height();
        ASSERT_GT(song.box.width(), 150);
        ASSERT_GT(song.box.height(), 40);
        QRect ink;
        int outside = 0;
        bool fontColour = false;
        const QRect allowed = song.box.adjusted(-edge, -edge, edge, edge);
        for (int y = 0; y < imageSize.height(); ++y)
            for (int x = 0; x < imageSize.width(); ++x) {
                const QRgb p = song.picture.pixel(x, y);
                if (p == qRgb(255, 255, 255))
                    continue;
                ink |= QRect(x, y, 1, 1);
                outside += !allowed.contains(x, y);
                fontColour |= qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
            }
        EXPECT_EQ(outside, 0) << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
                              << ", box " << song.box.x() << "," << song.box.y() << " " << song.box.width() << "x"
                              << song.box.height();
        EXPECT_TRUE(fontColour);
        // The ink fills the box: both lines and the chords above them, left to right.
        EXPECT_LE(ink.left(), song.box.left() + 10);
        EXPECT_GE(ink.right(), song.box.right() - 10);
        EXPECT_LE(ink.top(), song.box.top() + 10);
        EXPECT_GE(ink.bottom(), song.box.bottom() - 10);
    }
}
