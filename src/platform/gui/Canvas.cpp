/*
 * Draws text, shapes, images and text outlines through a QPainter, and turns font descriptions
 * into Qt fonts and pixel metrics read from the font's own tables. Measuring and drawing both go
 * through one process-wide cache of font entries, so a measured width and a drawn background come
 * from the same rounded advance sum. Setters on the font, brush and pen notify their canvas, and a
 * brush change also resets the background mode. Outlined text needs its calls in order: open the
 * path, output text, close it, then stroke and fill.
 */
#include "platform/gui/Canvas.h"

#include "platform/Rounding.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <cmath>

namespace tunelog {

namespace {

// MulDiv of the home platform: a × b / c rounded half away from zero.
qint32 mulDiv(qint32 a, qint32 b, qint32 c)
{
    // The product is formed in 64 bits, so two large 32-bit factors cannot overflow. Adding half
    // the divisor with the sign of the product works for a positive c, which is what both callers
    // pass: -11 × 72 / 96 gives (-792 - 48) / 96, cut to -8.
    const qint64 p = qint64(a) * b;
    const qint64 half = c / 2;
    return qint32((p >= 0 ? p + half : p - half) / c);
}

// Font tables store numbers high byte first, whatever the machine's order. An offset past the end
// reads as 0.
quint16 readU16(const QByteArray& t, int offset)
{
    if (offset + 2 > t.size())
        return 0;
    return quint16((quint8(t[offset]) << 8) | quint8(t[offset + 1]));
}

// Reinterprets the same 16 bits as signed, so 0xFFFF becomes -1.
qint16 readI16(const QByteArray& t, int offset)
{
    return qint16(readU16(t, offset));
}

// The design-unit values of a font file that the metrics need.
struct FontTables {
    bool valid = false;
    double unitsPerEm = 0;
    double winAscent = 0, winDescent = 0, xAvgCharWidth = 0;
    double subSizeY = 0, subOffsetY = 0, superSizeY = 0, superOffsetY = 0;
};

// Reads the raw tables behind `font`; the result stays invalid, with zero values, when the font or
// a long enough table is missing.
FontTables readTables(const QFont& font)
{
    FontTables t;
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return t;
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    // 78 and 20 bytes are the ends of the last fields read below: 76 + 2 in OS/2 and 18 + 2 in
    // head.
    if (os2.size() < 78 || head.size() < 20)
        return t;
    t.unitsPerEm = readU16(head, 18);
    t.xAvgCharWidth = readI16(os2, 2);
    t.subSizeY = readI16(os2, 12);
    t.subOffsetY = readI16(os2, 16);
    t.superSizeY = readI16(os2, 20);
    t.superOffsetY = readI16(os2, 24);
    t.winAscent = readU16(os2, 74);
    t.winDescent = readU16(os2, 76);
    // Both sums are divisors in makeEntry, so a font with a zero em or cell height counts as
    // having no metrics.
    t.valid = t.unitsPerEm > 0 && t.winAscent + t.winDescent > 0;
    return t;
}

// Cache key holding just what shapes the font. Colour and orientation are left out, so fonts
// differing in those alone share an entry.
struct FontKey {
    QString name;
    qint32 height;
    TFontStyles style;
    TFontQuality quality;
    std::optional<TFont::TOverride> over;
    bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& k, size_t seed = 0)
{
    // The override's quality is not hashed; keys that differ in it alone collide and are told
    // apart by operator==.
    return qHashMulti(seed, k.name, k.height, k.style, int(k.quality), k.over ? k.over->Width : -1,
                      k.over ? k.over->Weight : -1);
}

// Everything derived from one font description.
struct FontEntry {
    QFont font;
    TOutlineTextMetric tm;
    bool hasTm = false;
    QFontMetricsF metrics{QFont()};
    QHash<char32_t, qreal> advances;

    // Each code point is measured by itself and remembered. A text's width is the sum of these
    // values, which is why the font must have kerning off.
    qreal advance(char32_t c)
    {
        auto it = advances.constFind(c);
        if (it != advances.constEnd())
            return *it;
        const qreal a = metrics.horizontalAdvance(QString::fromUcs4(&c, 1));
        advances.insert(c, a);
        return a;
    }
};

// Builds an entry in a fixed order: find the tables, derive the em size from the height, then
// scale the metrics, and last apply any stretch.
FontEntry makeEntry(const FontKey& key)
{
    FontEntry e;
    const bool bold = key.over && key.over->Weight > 0 ? key.over->Weight >= 600 : (key.style & fsBold) != 0;
    const bool italic = (key.style & fsItalic) != 0;
    QFont base(key.name);
    base.setBold(bold);
    base.setItalic(italic);
    // The tables are in design units, so this size has no effect on the values read; the real one
    // is set on the copy below.
    base.setPixelSize(100);
    const FontTables t = readTables(base);

    // Height < 0: character (em) height; > 0: cell height; 0: the default size.
    double em = 12;
    if (key.height < 0)
        em = -double(key.height);
    else if (key.height > 0)
        em = t.valid ? key.height * t.unitsPerEm / (t.winAscent + t.winDescent) : key.height;
    // A cell height is converted to an em size first. With 2048 units per em and ascent + descent
    // of 2400, height 24 gives 24 × 2048 / 2400 = 20.48, so 20 pixels. The floor of 1 is there
    // because Qt takes no pixel size of 0.
    const qint32 ppem = std::max(1, RoundHalfEven(em));

    QFont f = base;
    f.setPixelSize(ppem);
    f.setUnderline(key.style & fsUnderline);
    f.setStrikeOut(key.style & fsStrikeOut);
    f.setKerning(false);
    // An override replaces the font's own quality even when the override's quality is Default.
    const TFontQuality q = key.over ? key.over->Quality : key.quality;
    if (q == TFontQuality::NonAntialiased || q == TFontQuality::Draft)
        f.setStyleStrategy(QFont::NoAntialias);
    else if (q == TFontQuality::Antialiased || q == TFontQuality::ClearType || q == TFontQuality::ClearTypeNatural)
        f.setStyleStrategy(QFont::PreferAntialias);

    if (t.valid) {
        const double s = ppem / t.unitsPerEm;
        TOutlineTextMetric& tm = e.tm;
        tm.Ascent = RoundHalfEven(t.winAscent * s);
        tm.Descent = RoundHalfEven(t.winDescent * s);
        // Summing the rounded parts keeps Height equal to Ascent + Descent, which the background
        // rectangle in TextOut relies on; rounding the sum itself could differ by a pixel.
        tm.Height = tm.Ascent + tm.Descent;
        tm.InternalLeading = std::max(0, tm.Height - ppem);
        tm.AveCharWidth = RoundHalfEven(t.xAvgCharWidth * s);
        tm.SubscriptSizeY = RoundHalfEven(t.subSizeY * s);
        tm.SuperscriptSizeY = RoundHalfEven(t.superSizeY * s);
        tm.SubscriptOffsetY = RoundHalfEven(t.subOffsetY * s);
        tm.SuperscriptOffsetY = RoundHalfEven(t.superOffsetY * s);
        e.hasTm = true;
        // A logical width other than the font's own average stretches the glyphs.
        if (key.over && key.over->Width > 0 && key.over->Width != tm.AveCharWidth && t.xAvgCharWidth > 0) {
            // The percentage is taken from the unrounded average: a natural width of 6.4 and a
            // wanted width of 8 give a stretch of 125. Qt accepts 1 to 4000. The metric then
            // reports the wanted width.
            const double natural = t.xAvgCharWidth * s;
            f.setStretch(std::clamp(RoundHalfEven(100.0 * key.over->Width / natural), 1, 4000));
            tm.AveCharWidth = key.over->Width;
        }
    }
    e.font = f;
    // Must be built from the finished font, since the advances measured with it have to include
    // the stretch.
    e.metrics = QFontMetricsF(f);
    return e;
}

// Font descriptions seen lately. Renderers switch back and forth between a handful of
// fonts; the cache is dropped as a whole when it grows past its bound. It lives as long as
// the process (never destroyed after the GUI application that its fonts belong to).
FontEntry& entryFor(const TFont& font)
{
    // The reference returned stays good just until a later call inserts or clears, as either may
    // move or destroy entries. Callers use it at once and do not keep it.
    static auto* cache = new QHash<FontKey, FontEntry>;
    static FontKey lastKey;
    static FontEntry* last = nullptr;
    FontKey key{font.Name(), font.Height(), font.Style(), font.Quality(), font.LogicalOverride()};
    // Shortcut for runs of calls with one font, which avoids hashing the key.
    if (last && key == lastKey)
        return *last;
    auto it = cache->find(key);
    if (it == cache->end()) {
        // Clearing before the insertion keeps the cache at 256 entries or fewer. It leaves `last`
        // dangling for a moment, so `last` has to be set again below before returning.
        if (cache->size() >= 256)
            cache->clear();
        it = cache->insert(key, makeEntry(key));
    }
    lastKey = key;
    last = &*it;
    return *it;
}

// Advances of the leading characters of Text, summed until MaxExtent is passed.
qint32 fittingChars(FontEntry& e, const QString& text, qreal maxExtent, qreal* total)
{
    qreal x = 0;
    qint32 fit = 0;
    // Once one character does not fit, later ones are not counted even if their advance is zero.
    // The loop still runs to the end because `total` needs the whole text.
    bool full = true;
    for (qint32 i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qint32 n = 1;
        // A valid pair is measured as one code point and moves the index by two, so the count
        // cannot end between its halves.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            n = 2;
        }
        x += e.advance(c);
        // The rounded sum is compared, not the exact one: three advances of 6.4 make 19.2, which
        // fits an extent of 19.
        if (full && RoundHalfEven(x) <= maxExtent)
            fit = i + n;
        else
            full = false;
        i += n;
    }
    if (total)
        *total = x;
    return fit;
}

} // namespace

// ---- TFont, TBrush, TPen ------------------------------------------------------------------

TFont::TFont(const TFont& other)
    : FName(other.FName), FHeight(other.FHeight), FStyle(other.FStyle), FColor(other.FColor),
      FOrientation(other.FOrientation), FQuality(other.FQuality), FOverride(other.FOverride)
{
}

// The override has just been copied, so the change must not drop it. The generation is not copied:
// the target's own count goes up, and its handler runs once for the whole assignment.
TFont& TFont::operator=(const TFont& other)
{
    if (this != &other) {
        FName = other.FName;
        FHeight = other.FHeight;
        FStyle = other.FStyle;
        FColor = other.FColor;
        FOrientation = other.FOrientation;
        FQuality = other.FQuality;
        FOverride = other.FOverride;
        Changed(false);
    }
    return *this;
}

// The override and generation are updated before the handler runs, so a handler that reads the
// font sees its final state.
void TFont::Changed(bool dropOverride)
{
    if (dropOverride)
        FOverride.reset();
    ++FGeneration;
    if (OnChange)
        OnChange();
}

// There is no test for an equal value here, so setting the same name again still notifies.
void TFont::SetName(const QString& value)
{
    FName = value;
    Changed();
}

void TFont::SetHeight(qint32 value)
{
    // Setting the present height again is no change: the override stays and no handler runs.
    if (FHeight != value) {
        FHeight = value;
        Changed();
    }
}

qint32 TFont::Size() const
{
    // The default height of -11 gives 8 points.
    return -mulDiv(FHeight, 72, 96);
}

void TFont::SetSize(qint32 value)
{
    // The sign makes it a character height: 8 points give 768 / 72 = 10.67, rounded to a height of
    // -11.
    SetHeight(-mulDiv(value, 96, 72));
}

void TFont::SetStyle(TFontStyles value)
{
    if (FStyle != value) {
        FStyle = value;
        Changed();
    }
}

void TFont::SetColor(quint32 value)
{
    // The colour is no part of the logical font: a renderer's override stays.
    if (FColor != value) {
        FColor = value;
        Changed(false);
    }
}

void TFont::SetOrientation(qint32 value)
{
    if (FOrientation != value) {
        FOrientation = value;
        Changed();
    }
}

void TFont::SetQuality(TFontQuality value)
{
    if (FQuality != value) {
        FQuality = value;
        Changed();
    }
}

void TFont::SetLogicalOverride(const TOverride& value)
{
    FOverride = value;
    // Passing true here would erase the override just stored.
    Changed(false);
}

TBrush& TBrush::operator=(const TBrush& other)
{
    if (this != &other) {
        FColor = other.FColor;
        FStyle = other.FStyle;
        Changed();
    }
    return *this;
}

// The style is settled before the handler runs, because the canvas derives its background mode
// from it. An equal colour still notifies, and so still resets that mode.
void TBrush::SetColor(quint32 value)
{
    FColor = value;
    if (FStyle == TBrushStyle::Clear)
        FStyle = TBrushStyle::Solid;
    Changed();
}

void TBrush::SetStyle(TBrushStyle value)
{
    FStyle = value;
    Changed();
}

TPen& TPen::operator=(const TPen& other)
{
    if (this != &other) {
        FColor = other.FColor;
        FWidth = other.FWidth;
        FStyle = other.FStyle;
        FShape = other.FShape;
        Changed();
    }
    return *this;
}

void TPen::SetColor(quint32 value)
{
    FColor = value;
    Changed();
}

void TPen::SetWidth(qint32 value)
{
    FWidth = value;
    Changed();
}

void TPen::SetStyle(TPenStyle value)
{
    FStyle = value;
    Changed();
}

void TPen::SetShape(TPenShape value)
{
    FShape = value;
    Changed();
}

// ---- Free functions -----------------------------------------------------------------------

QColor ColorToQColor(quint32 color)
{
    // Handled before ColorToRGB, since clNone stands for no painting and not for a colour.
    if (color == clNone)
        return QColor(Qt::transparent);
    const quint32 rgb = ColorToRGB(color);
    // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

QFont QFontFor(const TFont& font)
{
    // Returned by value, so the font outlives the cache entry it came from.
    return entryFor(font).font;
}

bool OutlineTextMetricsFor(const TFont& font, TOutlineTextMetric& tm)
{
    const FontEntry& e = entryFor(font);
    tm = e.hasTm ? e.tm : TOutlineTextMetric{};
    return e.hasTm;
}

float GlyphStretchFor(const TFont& font)
{
    const int stretch = entryFor(font).font.stretch();
    // Qt reports 0 when no stretch was set, which counts as a scale of 1; 125 gives 1.25.
    return stretch > 0 ? float(stretch) / 100.0f : 1.0f;
}

TFontStyles DrawnStyleFor(const TFont& font)
{
    TFontStyles style = font.Style();
    // The limit of 600 has to match the one in makeEntry, or the reported style would differ from
    // the font drawn.
    if (const auto& over = font.LogicalOverride(); over && over->Weight > 0)
        style = over->Weight >= 600 ? style | fsBold : style & ~fsBold;
    return style;
}

qint32 TextWidthFor(const TFont& font, const QString& Text)
{
    qreal total = 0;
    // The extent of 0 has no effect on the total; the fitting count is discarded.
    fittingChars(entryFor(font), Text, 0, &total);
    return RoundHalfEven(total);
}

qint32 TextMaxFittingCharsFor(const TFont& font, const QString& Text, qint32 MaxExtent)
{
    return fittingChars(entryFor(font), Text, MaxExtent, nullptr);
}

// ---- TCanvas ------------------------------------------------------------------------------

TCanvas::TCanvas()
{
    // The handlers capture this canvas's address, which holds because canvases cannot be copied.
    FFont.OnChange = [this] { FontChanged(); };
    FBrush.OnChange = [this] {
        // A brush change overwrites an earlier SetBkMode, so a caller wanting another mode must
        // set it after the brush.
        FBkMode = FBrush.Style() == TBrushStyle::Solid ? OPAQUE : TRANSPARENT;
        BrushChanged();
    };
    FPen.OnChange = [this] { PenChanged(); };
}

TCanvas::~TCanvas() = default;

// ---- TPainterCanvas -----------------------------------------------------------------------

TPainterCanvas::TPainterCanvas(QPainter& painter) : FPainter(painter)
{
}

// Defined here, where QPainterPath is complete, because the header just declares it and the
// unique_ptr member must be able to delete it.
TPainterCanvas::~TPainterCanvas() = default;

// Finds the left edge and the baseline from the alignment flags, then either adds outlines to the
// open path or paints background and glyphs. The pen position is not moved.
void TPainterCanvas::TextOut(qint32 X, qint32 Y, const QString& Text)
{
    FontEntry& e = entryFor(Font());
    qreal width = 0;
    fittingChars(e, Text, 0, &width);
    const qint32 w = RoundHalfEven(width);
    const quint32 align = TextAlign();
    qint32 x = X;
    // The centre value 6 contains the right bit 2, so it is compared in full and tested first. The
    // same goes for baseline (24) and bottom (8) below.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= w / 2;
    else if (align & TA_RIGHT)
        x -= w;
    qint32 baseline = Y + e.tm.Ascent;
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = Y;
    else if (align & TA_BOTTOM)
        baseline = Y - e.tm.Descent;

    // An open path takes glyph outlines alone; background and text colour play no part.
    if (FPathOpen) {
        FPath->addText(QPointF(x, baseline), e.font, Text);
        return;
    }
    // Both tests are needed, since SetBkMode can make the mode opaque while the brush is clear.
    if (BkMode() == OPAQUE && Brush().Style() == TBrushStyle::Solid)
        FPainter.fillRect(QRect(x, baseline - e.tm.Ascent, w, e.tm.Height), ColorToQColor(Brush().Color()));
    // Tested after the background, which is still painted for text without a colour.
    if (Font().Color() == clNone)
        return;
    FPainter.setFont(e.font);
    FPainter.setPen(ColorToQColor(Font().Color()));
    FPainter.drawText(QPointF(x, baseline), Text);
}

QSize TPainterCanvas::TextExtent(const QString& Text)
{
    FontEntry& e = entryFor(Font());
    qreal width = 0;
    fittingChars(e, Text, 0, &width);
    // A font without usable tables falls back to the height Qt reports.
    return QSize(RoundHalfEven(width), e.hasTm ? e.tm.Height : RoundHalfEven(e.metrics.height()));
}

qint32 TPainterCanvas::TextMaxFittingChars(const QString& Text, qint32 MaxExtent)
{
    return fittingChars(entryFor(Font()), Text, MaxExtent, nullptr);
}

bool TPainterCanvas::OutlineTextMetrics(TOutlineTextMetric& tm)
{
    return OutlineTextMetricsFor(Font(), tm);
}

// Loads the canvas's pen into the painter; drawing with the painter's pen must call this first, as
// TextOut leaves the text colour in it.
void TPainterCanvas::ApplyPen()
{
    const TPen& p = Pen();
    if (p.Style() == TPenStyle::Clear || p.Color() == clNone) {
        FPainter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ColorToQColor(p.Color()));
    // Qt draws a pen of width 0 one pixel wide under any transformation; negative widths are
    // treated as 0.
    pen.setWidth(std::max(0, p.Width()));
    switch (p.Style()) {
    case TPenStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case TPenStyle::Dot: pen.setStyle(Qt::DotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    if (p.Shape() == TPenShape::GeometricMiterFlat) {
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    FPainter.setPen(pen);
}

void TPainterCanvas::LineTo(qint32 X, qint32 Y)
{
    ApplyPen();
    FPainter.drawLine(FPenPos, QPoint(X, Y));
    // The position advances even when the pen is clear, so a chain of lines continues from the
    // right point.
    FPenPos = QPoint(X, Y);
}

void TPainterCanvas::Polyline(const QList<QPoint>& Points)
{
    if (Points.size() < 2)
        return;
    ApplyPen();
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawPolyline(Points.constData(), int(Points.size()));
}

// Fills and outlines with whole pixel rectangles instead of a stroked pen, so the edges stay
// exact: X from 10 to 20 covers pixels 10 to 19.
void TPainterCanvas::Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2)
{
    if (X2 <= X1 || Y2 <= Y1)
        return;
    if (Brush().Style() == TBrushStyle::Solid)
        FPainter.fillRect(QRect(X1, Y1, X2 - X1, Y2 - Y1), ColorToQColor(Brush().Color()));
    if (Pen().Style() == TPenStyle::Clear)
        return;
    // The outline lies inside the rectangle, as wide as the pen.
    const qint32 w = std::max(1, Pen().Width());
    const QColor c = ColorToQColor(Pen().Color());
    // The bars are limited to the rectangle's size. With a pen of 6 and a height of 4, the top and
    // bottom bars are both 4 high and start at Y1.
    FPainter.fillRect(QRect(X1, Y1, X2 - X1, std::min(w, Y2 - Y1)), c);
    FPainter.fillRect(QRect(X1, std::max(Y1, Y2 - w), X2 - X1, std::min(w, Y2 - Y1)), c);
    FPainter.fillRect(QRect(X1, Y1, std::min(w, X2 - X1), Y2 - Y1), c);
    FPainter.fillRect(QRect(std::max(X1, X2 - w), Y1, std::min(w, X2 - X1), Y2 - Y1), c);
}

void TPainterCanvas::FillRect(const TRect& Rect)
{
    if (Rect.Width() > 0 && Rect.Height() > 0 && Brush().Style() == TBrushStyle::Solid)
        FPainter.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), ColorToQColor(Brush().Color()));
}

void TPainterCanvas::FrameRect(const TRect& Rect)
{
    if (Rect.Width() <= 0 || Rect.Height() <= 0 || Brush().Style() != TBrushStyle::Solid)
        return;
    const QColor c = ColorToQColor(Brush().Color());
    FPainter.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), 1), c);
    // Bottom and Right lie just outside, so the last row and column are one less.
    FPainter.fillRect(QRect(Rect.Left, Rect.Bottom - 1, Rect.Width(), 1), c);
    FPainter.fillRect(QRect(Rect.Left, Rect.Top, 1, Rect.Height()), c);
    FPainter.fillRect(QRect(Rect.Right - 1, Rect.Top, 1, Rect.Height()), c);
}

void TPainterCanvas::Draw(qint32 X, qint32 Y, const QImage& Graphic)
{
    if (!Graphic.isNull())
        FPainter.drawImage(QPoint(X, Y), Graphic);
}

void TPainterCanvas::StretchDraw(const TRect& Rect, const QImage& Graphic)
{
    if (!Graphic.isNull() && Rect.Width() > 0 && Rect.Height() > 0)
        FPainter.drawImage(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Graphic);
}

void TPainterCanvas::BeginPath()
{
    // Replaces a path that was never stroked. TextOut is the one output that goes into the path;
    // lines and rectangles are still painted directly.
    FPath = std::make_unique<QPainterPath>();
    FPathOpen = true;
}

void TPainterCanvas::EndPath()
{
    // The path itself is kept for StrokeAndFillPath, which refuses to run while it is open.
    FPathOpen = false;
}

void TPainterCanvas::StrokeAndFillPath()
{
    if (!FPath || FPathOpen)
        return;
    FPath->setFillRule(PolyFillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    // Saving keeps the antialiasing hint and the pen set here from reaching later drawing.
    FPainter.save();
    FPainter.setRenderHint(QPainter::Antialiasing, true);
    if (Brush().Style() == TBrushStyle::Solid)
        FPainter.fillPath(*FPath, ColorToQColor(Brush().Color()));
    // The stroke follows the fill so that it lies on top of it.
    ApplyPen();
    if (Pen().Style() != TPenStyle::Clear)
        FPainter.strokePath(*FPath, FPainter.pen());
    FPainter.restore();
    // Without a new BeginPath, a second call finds no path and does nothing.
    FPath.reset();
}

} // namespace tunelog
