/*
 * Draws a chord name piece by piece, replacing some characters with music signs, and measures it
 * with the same code. DoDrawText walks the caption once and moves a pen position along. paintEvent
 * gives it a painter, while sizeHint gives it none and reads the size from the returned rectangle,
 * so the painted and the requested width come from one calculation. The small figures and the
 * natural sign are scaled from FontPixelHeight at each call, so they follow the font.
 */
#include "songs/gui/MusicLabel.h"

#include "platform/gui/Canvas.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <cstdlib>

namespace tunelog {
namespace {

int nearest(double v)
{
    return int(std::nearbyint(v)); // halves to even under the default rounding mode
}

QColor toQColor(quint32 c)
{
    // The lowest byte is red and the third is blue, so 0x0000FF is pure red.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

bool isSmallFigure(QChar c)
{
    return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9');
}

struct NaturalMetrics {
    int p, q, t, w1, r, v, s, width;
};

NaturalMetrics naturalMetrics(int h, int xHeight)
{
    NaturalMetrics m{};
    // With h = 22 and xHeight = 25: p = 3, q = 2, t = 3, w1 = nearest(2.5) = 2, r = 2, v = 22, s =
    // 14 and width = 6.
    m.p = h / 6;
    m.q = h / 11;
    m.t = nearest(h * 1.5 / 11);
    m.w1 = nearest(h * 1.25 / 11);
    m.r = nearest(h * 1.1 / 11);
    m.v = xHeight - m.p;
    m.s = (xHeight + m.p) / 2;
    m.width = 2 * m.q + m.w1;
    return m;
}

// The em in pixels of `font` set to a cell height (ascent + descent) of `cellHeight` pixels,
// as a canvas font with that positive height draws.
int cellHeightEm(const QFont& font, int cellHeight)
{
    TFont cell;
    cell.SetName(font.family());
    cell.SetStyle((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0));
    cell.SetHeight(cellHeight);
    return QFontFor(cell).pixelSize();
}

void drawNatural(QPainter* painter, int a, int b, const NaturalMetrics& m)
{
    // (a, b) is the top left corner. Both bars rise by p pixels from left to right, and as p + v
    // is xHeight, the right stem ends at the bottom of the text line. The outline pen paints the
    // end pixel too, hence the - 1 in the right edges.
    const int p = m.p, q = m.q, t = m.t, w1 = m.w1, r = m.r, v = m.v, s = m.s, W = m.width;
    const QPolygon polygons[4] = {
        // left stem
        QPolygon({QPoint(a, b), QPoint(a, b + s + r), QPoint(a + q - 1, b + s + r), QPoint(a + q - 1, b)}),
        // right stem
        QPolygon({QPoint(a + w1 + q, b + s - r - p), QPoint(a + w1 + q, b + p + v),
                  QPoint(a + w1 + 2 * q - 1, b + p + v), QPoint(a + w1 + 2 * q - 1, b + s - r - p)}),
        // upper bar
        QPolygon({QPoint(a, b + s - r - t), QPoint(a, b + s - r), QPoint(a + W - 1, b + s - r - p),
                  QPoint(a + W - 1, b + s - r - p - t)}),
        // lower bar
        QPolygon({QPoint(a, b + s + r + t), QPoint(a, b + s + r), QPoint(a + W - 1, b + s + r - p),
                  QPoint(a + W - 1, b + s + r - p + t)}),
    };
    // The pen and brush set here must not reach the pieces drawn later with the same painter.
    painter->save();
    QPen pen = painter->pen();
    pen.setWidth(1);
    painter->setPen(pen);
    painter->setBrush(QBrush(pen.color(), Qt::SolidPattern));
    for (const QPolygon& poly : polygons)
        painter->drawPolygon(poly);
    painter->restore();
}

} // namespace

TMusicLabel::TMusicLabel(QWidget* owner)
    : QLabel(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    QFont f = font();
    f.setFamily(QStringLiteral("Arial"));
    setFont(f);
    SetFontColor(m_color);
}

void TMusicLabel::SetFontColor(quint32 color)
{
    m_color = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, toQColor(color));
    setPalette(pal);
    update();
}

bool TMusicLabel::FontBold() const
{
    return font().bold();
}

void TMusicLabel::SetFontBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    // Bold text has other widths, so the layout must ask for sizeHint again; a new colour needs
    // only the repaint.
    updateGeometry();
    update();
}

int TMusicLabel::FontPixelHeight() const
{
    const QFont f = font();
    // pixelSize() is -1 for a font set in points. The point size is then converted by the DPI: 9
    // pt at 96 DPI gives 12 pixels.
    if (f.pixelSize() > 0)
        return std::abs(f.pixelSize());
    return std::abs(nearest(f.pointSizeF() * logicalDpiY() / 72.0));
}

int TMusicLabel::NaturalSignWidth() const
{
    return naturalMetrics(FontPixelHeight(), QFontMetrics(font(), this).height()).width;
}

TMusicLabel::TextRect TMusicLabel::DoDrawText(QPainter* painter, TextRect r, bool measureOnly) const
{
    const bool draw = !measureOnly && painter;
    const QString caption = text();
    const QFont normalFont = font();
    const int h = FontPixelHeight();
    QFont smallFont = normalFont;
    // For h = 22, 0.75 * h is 16.5 and rounds to 16. The lower bound keeps a tiny font from asking
    // for height 0.
    smallFont.setPixelSize(cellHeightEm(normalFont, std::max(1, nearest(0.75 * h))));
    const QFontMetrics normalMetrics(normalFont, this);
    const QFontMetrics smallMetrics(smallFont, this);
    const int xHeight = normalMetrics.height();

    if (draw)
        painter->setFont(normalFont);
    int x = r.Left;
    // Each piece hangs from r.Top by its own ascent, which puts small figures at the top instead
    // of on the common baseline. x advances when measuring too.
    auto piece = [&](const QString& s, bool small) {
        const QFontMetrics& fm = small ? smallMetrics : normalMetrics;
        if (draw) {
            if (small)
                painter->setFont(smallFont);
            painter->drawText(QPoint(x, r.Top + fm.ascent()), s);
            if (small)
                painter->setFont(normalFont);
        }
        x += fm.horizontalAdvance(s);
    };

    if (caption.startsWith(QLatin1String("$$C="), Qt::CaseInsensitive)) {
        piece(caption.mid(4), false);
    } else {
        // "CM7" becomes "C", "maj" and a small "7"; a lower-case "m" stays as it is.
        for (QChar c : caption) {
            if (isSmallFigure(c)) {
                piece(QString(c), true);
            } else if (c == u'<') {
                piece(QStringLiteral("b"), false);
            } else if (c == u'=') {
                const NaturalMetrics m = naturalMetrics(h, xHeight);
                if (draw)
                    drawNatural(painter, x, r.Top, m);
                x += m.width;
            } else if (c == u'M') {
                piece(QStringLiteral("maj"), false);
            } else {
                piece(QString(c), false);
            }
        }
    }
    r.Right = x;
    r.Bottom = xHeight;
    return r;
}

QSize TMusicLabel::sizeHint() const
{
    const TextRect r = DoDrawText(nullptr, TextRect{}, true);
    const QMargins m = contentsMargins();
    return QSize(r.Right + m.left() + m.right(), r.Bottom + m.top() + m.bottom());
}

QSize TMusicLabel::minimumSizeHint() const
{
    return sizeHint();
}

void TMusicLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(toQColor(m_color));
    const QRect cr = contentsRect();
    // QRect's right() and bottom() are the last pixels inside, so + 1 gives the outer edges
    // TextRect uses.
    DoDrawText(&painter, TextRect{cr.left(), cr.top(), cr.right() + 1, cr.bottom() + 1}, false);
}

} // namespace tunelog
