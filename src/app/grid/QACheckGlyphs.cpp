/*
 * Draws the small state images of the quality-check columns with QPainter and supplies the words
 * for them. A name is first resolved to a symbol, then a strip is painted with one image for each
 * value, and a single image is cut out of such a strip. Nothing is cached, so each request for one
 * image paints the whole strip again. Drawing uses logical units, while sizes and cuts of the
 * pixmap use device pixels.
 */
#include "app/grid/QACheckGlyphs.h"

#include "foundation/Exceptions.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tunelog {

namespace {
enum class Symbol { Text, Copyright, Layout, SongId, Publisher };

// Appends the suffix before comparing, so callers pass "layout" and not "layout_user". On false,
// `symbol` is left unset and must not be read.
bool symbolFor(const QString& name, Symbol& symbol)
{
    static const struct { const char* name; Symbol symbol; } kNames[] = {
        {"SPELLCHECK_USER", Symbol::Text},   {"COPYRIGHT_USER", Symbol::Copyright},
        {"LAYOUT_USER", Symbol::Layout},     {"SONGID_USER", Symbol::SongId},
        {"PUBLISHER_USER", Symbol::Publisher},
    };
    const QString resource = name + QStringLiteral("_user");
    for (const auto& n : kNames)
        if (resource.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            symbol = n.symbol;
            return true;
        }
    return false;
}

// Draws one 14 x 14 image at (x, 0): a rounded frame; value 0 leaves it empty with a faint
// symbol, value 1 fills it green with a white symbol, value 2 fills it amber.
void drawGlyph(QPainter& p, int x, Symbol symbol, int value)
{
    // The half-unit inset centres the 1.0 wide frame line on 0.5 and 13.5, so its stroke fills
    // exactly 0 to 14 and does not spill into the neighbouring image.
    const QRectF box(x + 0.5, 0.5, QAGlyphSize - 1.0, QAGlyphSize - 1.0);
    QColor frame, fill, ink;
    switch (value) {
    case 1: frame = QColor(0x2e, 0x7d, 0x32); fill = QColor(0x43, 0xa0, 0x47); ink = Qt::white; break;
    case 2: frame = QColor(0xc6, 0x7c, 0x00); fill = QColor(0xff, 0xb3, 0x00); ink = QColor(0x40, 0x2a, 0x00); break;
    default: frame = QColor(0xb0, 0xb0, 0xb0); fill = QColor(0xfa, 0xfa, 0xfa); ink = QColor(0xc0, 0xc0, 0xc0); break;
    }
    p.setPen(QPen(frame, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2.5, 2.5);

    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Most strokes share this 7 x 7 area in the middle of the image; every x coordinate includes
    // the image's offset in the strip.
    const qreal l = x + 3.5, r = x + 10.5, t = 3.5, b = 10.5, cx = x + 7.0;
    switch (symbol) {
    case Symbol::Text: { // a "T"
        p.drawLine(QPointF(l, t), QPointF(r, t));
        p.drawLine(QPointF(cx, t), QPointF(cx, b));
        break;
    }
    case Symbol::Copyright: { // a ring with a "c"
        p.drawEllipse(QRectF(l - 0.5, t - 0.5, 8.0, 8.0));
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting
        // at 45 and running 270 degrees leaves the right quarter open, which forms the "c".
        p.drawArc(QRectF(cx - 2.2, 7.0 - 2.2, 4.4, 4.4), 45 * 16, 270 * 16);
        break;
    }
    case Symbol::Layout: { // three lines of text
        p.drawLine(QPointF(l, t), QPointF(r, t));
        p.drawLine(QPointF(l, 7.0), QPointF(r - 2.0, 7.0));
        p.drawLine(QPointF(l, b), QPointF(r, b));
        break;
    }
    case Symbol::SongId: { // a "#"
        p.drawLine(QPointF(x + 5.5, t), QPointF(x + 5.0, b));
        p.drawLine(QPointF(x + 9.0, t), QPointF(x + 8.5, b));
        p.drawLine(QPointF(l, 5.6), QPointF(r, 5.6));
        p.drawLine(QPointF(l, 8.6), QPointF(r, 8.6));
        break;
    }
    case Symbol::Publisher: { // a "P"
        QPainterPath path;
        path.moveTo(x + 5.0, b);
        path.lineTo(x + 5.0, t);
        path.lineTo(x + 8.0, t);
        // arcTo takes whole degrees, unlike drawArc. It starts at the top of the bowl, at x + 8
        // where the line before it ended, and the negative sweep runs clockwise to the bottom.
        path.arcTo(QRectF(x + 6.0, t, 4.0, 3.8), 90, -180);
        path.lineTo(x + 5.0, t + 3.8);
        p.drawPath(path);
        break;
    }
    }
}
} // namespace

QPixmap qaGlyphStrip(const QString& name, qreal devicePixelRatio)
{
    Symbol symbol;
    if (!symbolFor(name, symbol))
        throw Exception(QStringLiteral("Resource %1 not found").arg(name.toUpper() + QStringLiteral("_USER")));
    // The size is in device pixels: 42 x 14 at ratio 1, 84 x 28 at ratio 2. Setting the ratio
    // before the painter opens lets drawGlyph keep its 14-unit coordinates.
    QPixmap strip(QSize(QAGlyphSize * QAGlyphCount, QAGlyphSize) * devicePixelRatio);
    strip.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before the rounded corners leave parts
    // of it unpainted.
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int v = 0; v < QAGlyphCount; ++v)
        drawGlyph(p, v * QAGlyphSize, symbol, v);
    return strip;
}

QPixmap qaGlyph(const QString& name, int value, qreal devicePixelRatio)
{
    // Checked before the name, so a value out of range gives a null pixmap even for an unknown
    // name.
    if (value < 0 || value >= QAGlyphCount)
        return {};
    const QPixmap strip = qaGlyphStrip(name, devicePixelRatio);
    // copy() works in device pixels, so the side is scaled: at ratio 1.5 it is 21, and value 2 is
    // cut from x = 42.
    const int side = static_cast<int>(std::nearbyint(QAGlyphSize * devicePixelRatio));
    QPixmap one = strip.copy(value * side, 0, side, side);
    one.setDevicePixelRatio(devicePixelRatio);
    return one;
}

QString qaCheckText(int value)
{
    switch (value) {
    case 1: return qtTrId("IDS_QAChecked");
    case 2: return qtTrId("IDS_QAPartlyChecked");
    default: return qtTrId("IDS_QANotChecked");
    }
}

} // namespace tunelog
