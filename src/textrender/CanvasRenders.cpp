/*
 * Gives the markup engine four more drawing targets: a recording canvas, a QPainter, a 32-bit
 * image, and an RGB image with its own alpha plane. The recording and image renderers build on the
 * GDI renderer and replace selected steps, while the painter renderer keeps its own font and takes
 * its metrics from cached font family values. On the painter and the images, TextOut first calls
 * UpdateFont, because metrics and glyphs depend on it. The two image renderers share one TextOut
 * that works out the place, script offset and outline copies, then passes each copy to RenderText,
 * which reads its colour from the font. Each factory function wraps a renderer in a helper that
 * owns it; the target itself is only referenced.
 */
#include "textrender/CanvasRenders.h"

#include "platform/Colors.h"
#include "platform/Rounding.h"
#include "textrender/FreeTypeGlyphSource.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPair>

#include <cmath>

namespace tunelog {

TCanvasRenderRecordingCanvas::TCanvasRenderRecordingCanvas(TLVRecordingCanvas& ACanvas)
    : TCanvasRenderGDI(ACanvas)
    , FRecordingCanvas(ACanvas)
{
}

void TCanvasRenderRecordingCanvas::UpdateFont()
{
    // The GDI renderer's override (average width × TWMulti, weight, quality), from the plain
    // font's metrics, and set only when it changes: an unchanged font is recorded once.
    TFont& font = Font();
    // The layout is requested by name, height and style with both stretches at 1, so the width
    // comes from the unstretched font. Taken from the font with its override, the factor would be
    // applied again on each call. An average width of 7 with a factor of 1.5 gives 10.5, which
    // rounds half to even to 10.
    const auto plain = FontLayoutManager().GetFontLayout(
        font.Name(), font.Height(), TLVFontStyles::fromInt(font.Style() & (fsBold | fsItalic | fsUnderline | fsStrikeOut)),
        1, 1, TLVFontGlyphAntiAlias::Default);
    TFont::TOverride over;
    over.Width = RoundHalfEven(plain->TextMetric().tmAveCharWidth * TWMulti());
    over.Weight = font.Style() & fsBold ? 700 : 400;
    over.Quality = ClearType() ? TFontQuality::ClearType : TFontQuality::Antialiased;
    if (font.LogicalOverride() != over)
        font.SetLogicalOverride(over);
}

void TCanvasRenderRecordingCanvas::GetLVTextMetrics(TLVTextMetric& tm)
{
    TLVFontTextMetric m;
    FRecordingCanvas.CurrentFontMetrics(m);
    tm.tmAscent = m.tmAscent;
    tm.tmDescent = m.tmDescent;
    tm.tmHeight = m.tmHeight;
    tm.tmAveCharWidth = m.tmAveCharWidth;
    tm.tmInternalLeading = m.tmInternalLeading;
    tm.otmptSubscriptSize = m.otmptSubscriptSize;
    tm.otmptSuperscriptSize = m.otmptSuperscriptSize;
    tm.otmptSubscriptOffset = m.otmptSubscriptOffset;
    tm.otmptSuperscriptOffset = m.otmptSuperscriptOffset;
}

// Only the depth is reset afterwards, so that later plain texts get no outline. The outline colour
// stays as set, which does no harm to later outlined texts because each one sets its colour before
// drawing.
void TCanvasRenderRecordingCanvas::RecordOutlinedText(qint32 depth, qint32 x, qint32 y, const QString& text)
{
    FRecordingCanvas.SetOutlineDepth(depth);
    FRecordingCanvas.SetOutlineColor(OutLineColor());
    DrawText(x, y, text);
    FRecordingCanvas.SetOutlineDepth(0);
}

void TCanvasRenderRecordingCanvas::DrawOutlinedText(qint32 x, qint32 y, const QString& text, bool)
{
    // One outlined text stands for outline and text; the all-white colours come after it.
    RecordOutlinedText(OutLineWidth(), x, y, text);
}

// With an outline width of 1 or more nothing is drawn here, since DrawOutlinedText has already
// recorded outline and text as one item; drawing again would record the text twice. A width of -3
// is recorded with depth 3, a width of 0 with depth 0.
void TCanvasRenderRecordingCanvas::DrawTextAfterOutline(qint32 x, qint32 y, const QString& text)
{
    if (!OutLine())
        DrawText(x, y, text);
    else if (OutLineWidth() <= 0)
        RecordOutlinedText(-OutLineWidth(), x, y, text);
}

// ---- TCanvasRenderGDIPlus ----------------------------------------------------------------

namespace {

// The family metrics of a name and style as read from the font file.
bool ReadFontFamilyMetrics(const QString& name, TFontStyles style, TLVFontFamilyMetrics& metrics)
{
    static TFreeTypeGlyphSourceFactory factory;
    try {
        // The height of -12 is only a starting size for learning the em square. The second query
        // uses the em square itself as the height, so one pixel equals one design unit: with an em
        // square of 2048 the metrics are read at -2048.
        auto source = factory.CreateGlyphSource(name, -12, TLVFontStyles::fromInt(style & 0xF));
        TLVOutlineMetrics m;
        if (!source->OutlineMetrics(-12, m) || m.EMSquare <= 0 || !source->OutlineMetrics(-m.EMSquare, m))
            return false;
        metrics.EmHeight = m.EMSquare;
        metrics.CellAscent = m.tmAscent;
        metrics.CellDescent = m.tmDescent;
        metrics.LineSpacing = double(m.tmAscent) + m.tmDescent + m.tmExternalLeading;
        return true;
    } catch (const std::exception&) {
        // A font that throws while being read counts as one without metrics. The caller's values
        // are untouched, as they are written only after both queries succeed.
        return false;
    }
}

} // namespace

bool FontFamilyMetrics(const QString& name, TFontStyles style, TLVFontFamilyMetrics& metrics)
{
    // The installed fonts do not change under a running program: each name and style is read
    // from its file once (also when it has no metrics).
    struct TEntry {
        bool Found = false;
        TLVFontFamilyMetrics Metrics;
    };
    static QMutex lock;
    static QHash<QPair<QString, int>, TEntry> cache;
    // The lock is held while the file is read as well, so two threads asking for the same font do
    // not both read it, and no insertion can invalidate the iterator before its entry is copied.
    // It also guards the reader's static factory.
    const QMutexLocker locker(&lock);
    const QPair<QString, int> key(name, int(style & 0xF));
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        TEntry entry;
        entry.Found = ReadFontFamilyMetrics(name, style, entry.Metrics);
        it = cache.insert(key, entry);
    }
    // On failure the output parameter keeps what the caller put in it.
    if (it->Found)
        metrics = it->Metrics;
    return it->Found;
}

TCanvasRenderGDIPlus::TCanvasRenderGDIPlus(QPainter& ACanvas, TLVFontFamilyMetricsSource family)
    : FCanvas(ACanvas)
    , FFamilySource(std::move(family))
{
    UpdateFont();
    Init();
}

void TCanvasRenderGDIPlus::UpdateFont()
{
    FCanvas.setRenderHint(QPainter::TextAntialiasing, true);
    // Family and font are made anew only when name, height or style changed: the family
    // means reading the font file.
    const TFontStyles style = FFont.Style() & 0xF;
    // The colour is not compared, because neither the family nor the QFont depends on it; TextOut
    // reads it at each call.
    if (FFontInstValid && FFamilyName == FFont.Name() && FFamilyStyle == style && FFontInstHeight == FFont.Height())
        return;
    // A change of height alone keeps the family, whose values are in design units. This test must
    // run before the remembered name and style are overwritten below.
    if (!FFontInstValid || FFamilyName != FFont.Name() || FFamilyStyle != style) {
        FFamily = TLVFontFamilyMetrics{};
        // A failed source may have left partial values, so the defaults are restored: an em height
        // of 2048, which keeps the later divisions away from zero, and ascent, descent and spacing
        // of 0.
        if (!FFamilySource || !FFamilySource(FFont.Name(), style, FFamily) || FFamily.EmHeight <= 0)
            FFamily = TLVFontFamilyMetrics{};
    }
    FFamilyName = FFont.Name();
    FFamilyStyle = style;
    FFontInstHeight = FFont.Height();
    FFontInstValid = true;
    FFontInst = QFont(FFont.Name());
    // The sign of the height is dropped, and a height of 0 becomes 1 because QFont accepts only
    // pixel sizes above zero.
    FFontInst.setPixelSize(std::max(1, std::abs(FFont.Height())));
    FFontInst.setBold(FFont.Style() & fsBold);
    FFontInst.setItalic(FFont.Style() & fsItalic);
    FFontInst.setUnderline(FFont.Style() & fsUnderline);
    FFontInst.setStrikeOut(FFont.Style() & fsStrikeOut);
    FFontMetrics = QFontMetricsF(FFontInst);
}

void TCanvasRenderGDIPlus::GetLVTextMetrics(TLVTextMetric& tm)
{
    tm = TLVTextMetric{};
    const double s = std::abs(FFont.Height());
    const double em = FFamily.EmHeight > 0 ? FFamily.EmHeight : 2048;
    tm.tmAscent = RoundHalfEven(FFamily.CellAscent * s / em);
    tm.tmDescent = RoundHalfEven(FFamily.CellDescent * s / em);
    tm.tmHeight = RoundHalfEven(s);
    // The leading is what remains of the rounded line spacing after the rounded ascent and
    // descent, so the three add up to it exactly. With em 2048, ascent 1854, descent 434, spacing
    // 2355 and height -16, the ascent is 14, the descent 3, the spacing 18 and the leading 1.
    tm.tmInternalLeading = RoundHalfEven(FFamily.LineSpacing * s / em) - tm.tmAscent - tm.tmDescent;
}

void TCanvasRenderGDIPlus::TextOut(qint32 X, qint32 Y, const QString& Text)
{
    if (FFont.Color() == clNone)
        return;
    UpdateFont();
    TLVTextMetric tm;
    GetLVTextMetrics(tm);
    const double em = FFamily.EmHeight > 0 ? FFamily.EmHeight : 2048;
    const double top = double(Y) - tm.tmAscent;
    // The top uses the rounded ascent and the baseline the exact one, so the baseline may lie up
    // to half a pixel from Y. An exact ascent of 14.48 with Y = 100 gives a top of 86 and a
    // baseline of 100.48.
    const double baseline = top + FFamily.CellAscent * std::abs(FFont.Height()) / em;
    FCanvas.save();
    FCanvas.setFont(FFontInst);
    QColor colour = ColorToQColor(ColorToRGB(FFont.Color()));
    colour.setAlpha(255);
    FCanvas.setPen(colour);
    FCanvas.drawText(QPointF(X, baseline), Text);
    FCanvas.restore();
}

qint32 TCanvasRenderGDIPlus::TextWidth(const QString& Text)
{
    // The font may have been changed through Font() since the last call, and FFontMetrics is
    // renewed only in UpdateFont.
    UpdateFont();
    return RoundHalfEven(FFontMetrics.horizontalAdvance(Text));
}

ICanvasHelperPtr CreateCanvasHelperGDIPlus(QPainter& ACanvas)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TCanvasRenderGDIPlus>(ACanvas));
}

// ---- TBitmap32CanvasRender ----------------------------------------------------------------

TBitmapTextCanvasRender::TBitmapTextCanvasRender(QImage& image, bool allWhiteOutline)
    : detail::TImageCanvasHolder(image)
    , TCanvasRenderGDI(*ImageCanvas)
    , FAllWhiteOutline(allWhiteOutline)
{
}

TBitmapTextCanvasRender::~TBitmapTextCanvasRender()
{
    // Ends painting while the canvas and the GDI base still exist. The image must still exist too,
    // since a QPainter may not outlive its device while active.
    ImagePainter->end();
}

void TBitmapTextCanvasRender::TextOut(qint32 AX, qint32 AY, const QString& Text)
{
    if (Font().Color() == clNone)
        return;
    const qint32 X = LayoutCoordinate(AX);
    const qint32 Y = LayoutCoordinate(AY);
    // The font as the GDI renderer draws it: width factor, weight and quality applied.
    UpdateFont();
    TLVTextMetric tm;
    GetLVTextMetrics(tm);
    const qint32 y0 = Y - tm.tmAscent;
    // A superscript moves the text up and a subscript moves it down, as y grows downwards: a
    // superscript offset of 5 gives o = -5.
    qint32 o = 0;
    if (SuperScript())
        o = -OutlineTextmetric().otmptSuperscriptOffset;
    else if (SubScript())
        o = OutlineTextmetric().otmptSubscriptOffset;
    const QString text = CasedText(Text);

    if (TextOutShadowOnly() != clNone) {
        Font().SetColor(TextOutShadowOnly());
        RenderText(X, y0, text);
        return;
    }
    const qint32 b = y0 + o;
    if (OutLine() && OutLineWidth() >= 1) {
        const quint32 saved = Font().Color();
        Font().SetColor(FAllWhiteOutline && (Flags() & crf_AllWhite) ? clWhite : OutLineColor());
        RenderText(X, b, text);
        // The copies go to the four diagonals at distance 1 and, from width 2 on, at distance 2 as
        // well; larger widths add no more. With X = 10 and b = 20 the first round draws at (9,19),
        // (11,19), (9,21) and (11,21).
        for (const qint32 d : {1, 2}) {
            if (d == 2 && OutLineWidth() <= 1)
                break;
            RenderText(X - d, b - d, text);
            RenderText(X + d, b - d, text);
            RenderText(X - d, b + d, text);
            RenderText(X + d, b + d, text);
        }
        // The last RenderText takes its colour from the font, so the text colour must be back
        // before it.
        Font().SetColor(saved);
    }
    RenderText(X, b, text);
}

TBitmap32CanvasRender::TBitmap32CanvasRender(QImage& ABitmap32)
    : TBitmapTextCanvasRender(ABitmap32, true)
    , FBitmap32(ABitmap32)
{
}

void TBitmap32CanvasRender::RenderText(qint32 x, qint32 y, const QString& text)
{
    const TFont& font = Font();
    const quint32 c = ColorToRGB(font.Color());
    // ColorToRGB has red in the lowest byte, TColor32 has blue there, so the two swap: 0x112233
    // becomes 0xFF332211.
    const TColor32 color = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    // The glyphs as the canvas draws this font: stretched by its width factor, bold by its
    // weight (the logical override UpdateFont gave it).
    const TFontStyles style = DrawnStyleFor(font) & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    auto layout = FontLayoutManager().GetFontLayout(font.Name(), font.Height(), TLVFontStyles::fromInt(style),
                                                    GlyphStretchFor(font), 1, TLVFontGlyphAntiAlias::None);
    // y is the top of the text as the canvas's metrics place it; the glyphs stand on the
    // baseline those metrics give, whatever the layout's own ascent.
    TLVTextMetric tm;
    GetLVTextMetrics(tm);
    layout->SetTextAlign(TA_BASELINE);
    // Adding the ascent undoes its subtraction in TextOut: Y = 50 with ascent 14 arrives as 36 and
    // returns to 50, plus any script offset.
    layout->TextOut(FBitmap32, x, LayoutCoordinate(qint64(y) + tm.tmAscent), text, color);
}

// ---- TIEBitmapCanvasRender ----------------------------------------------------------------

TIEBitmap::TIEBitmap(int width, int height, quint8 alpha)
    : Image(width, height, QImage::Format_RGB888)
    , Alpha(width, height, QImage::Format_Grayscale8)
    , AlphaFullyOpaque(alpha == 255)
{
    // A QImage made from a size has uninitialised pixels, so both planes must be filled.
    Image.fill(Qt::white);
    Alpha.fill(alpha);
}

void PaintColorThroughMask(const QImage& source, QImage& dest, quint32 color, const QRect& sourceRect, QPoint destPos)
{
    if (source.format() != QImage::Format_RGB888 || dest.format() != QImage::Format_RGB888)
        return;
    QRect src = sourceRect & source.rect();
    QPoint pos = destPos;
    if (pos.x() < 0) {
        // setLeft keeps the right edge, so the rectangle also shrinks: at x = -3 a source 10 wide
        // starts at column 3 and is 7 wide.
        src.setLeft(src.left() - pos.x());
        pos.setX(0);
    }
    if (pos.y() < 0) {
        src.setTop(src.top() - pos.y());
        pos.setY(0);
    }
    // Either size may come out at zero or below when nothing overlaps; the loops then write no
    // pixel.
    const int w = std::min(src.width(), dest.width() - pos.x());
    const int h = std::min(src.height(), dest.height() - pos.y());
    const quint32 rgb = ColorToRGB(color);
    for (int r = 0; r < h; ++r) {
        const uchar* s = source.constScanLine(src.top() + r) + 3 * src.left();
        uchar* d = dest.scanLine(pos.y() + r) + 3 * pos.x();
        for (int j = 0; j < w; ++j)
            if (s[3 * j] | s[3 * j + 1] | s[3 * j + 2]) {
                d[3 * j] = uchar(rgb & 0xFF);
                d[3 * j + 1] = uchar((rgb >> 8) & 0xFF);
                d[3 * j + 2] = uchar((rgb >> 16) & 0xFF);
            }
    }
}

TIEBitmapCanvasRender::TIEBitmapCanvasRender(TIEBitmap& AIEBitmap)
    : TBitmapTextCanvasRender(AIEBitmap.Image, false)
    , FIEBitmap(AIEBitmap)
{
}

void TIEBitmapCanvasRender::RenderText(qint32 x, qint32 y, const QString& text)
{
    const quint32 color = Font().Color();
    // The added X makes the mask wider than the text, leaving room for glyphs that reach past
    // their own extent.
    const QSize size = ImageCanvasRef().TextExtent(text + QLatin1Char('X'));
    if (size.isEmpty())
        return;
    QImage mask(size, QImage::Format_RGB888);
    mask.fill(Qt::black);
    {
        // The inner block ends the painter before the mask's pixels are read and changed below.
        QPainter painter(&mask);
        TPainterCanvas canvas(painter);
        canvas.Font().Assign(Font());
        canvas.Font().SetColor(clWhite);
        canvas.SetBkMode(TRANSPARENT);
        canvas.SetTextAlign(TA_TOP | TA_LEFT);
        canvas.TextOut(0, 0, text);
    }
    QImage alpha(size, QImage::Format_Grayscale8);
    for (int r = 0; r < size.height(); ++r) {
        uchar* m = mask.scanLine(r);
        uchar* a = alpha.scanLine(r);
        for (int j = 0; j < size.width(); ++j) {
            // The coverage must be taken before the pixel is raised to full white: a value of 90
            // stays 90 in the alpha plane while the mask pixel becomes 255.
            a[j] = m[3 * j + 2]; // the blue value of the white-on-black rendering
            if (a[j])
                m[3 * j] = m[3 * j + 1] = m[3 * j + 2] = 255;
        }
    }
    PaintColorThroughMask(mask, FIEBitmap.Image, color, mask.rect(), QPoint(x, y));
    FIEBitmap.AlphaFullyOpaque = false;
    for (int r = 0; r < size.height(); ++r) {
        // The text may lie partly or wholly outside the image, so rows and columns are checked one
        // by one before the plane is written.
        const int ty = y + r;
        if (ty < 0 || ty >= FIEBitmap.Alpha.height())
            continue;
        const uchar* a = alpha.constScanLine(r);
        uchar* d = FIEBitmap.Alpha.scanLine(ty);
        for (int j = 0; j < size.width(); ++j) {
            const int tx = x + j;
            // The maximum keeps overlapping texts from lowering coverage: 90 drawn over 200 leaves
            // 200, and a plane filled with 255 keeps its values.
            if (tx >= 0 && tx < FIEBitmap.Alpha.width())
                d[tx] = std::max(d[tx], a[j]);
        }
    }
}

ICanvasHelperPtr CreateCanvasHelperIEBitmap(TIEBitmap& AIEBitmap)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TIEBitmapCanvasRender>(AIEBitmap));
}

ICanvasHelperPtr CreateCanvasHelperBitmap32(QImage& ABitmap32)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TBitmap32CanvasRender>(ABitmap32));
}

ICanvasHelperPtr CreateCanvasHelperRecording(TLVRecordingCanvas& ACanvas)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TCanvasRenderRecordingCanvas>(ACanvas));
}

} // namespace tunelog
