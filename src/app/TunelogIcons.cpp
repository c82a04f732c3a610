/*
 * Draws the toolbar icons in code instead of loading image files. toolbarIcon asks render for a
 * pixmap per scale and mode, and render prepares a transparent canvas and lets draw paint the
 * chosen symbol. All coordinates are in a 32 by 32 unit square, whatever the pixel size. Shapes
 * are painted from back to front, and the painter's pen and brush carry over from one shape to the
 * next.
 */
#include "app/TunelogIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tunelog {

namespace {
const QColor kInk(0x3b, 0x4a, 0x5c);
const QColor kBlue(0x2f, 0x6f, 0xb8);
const QColor kGreen(0x2e, 0x8b, 0x57);
const QColor kAmber(0xe0, 0x9a, 0x1e);
const QColor kPaper(0xff, 0xff, 0xff);

QPen pen(const QColor& c, qreal w = 1.6)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves the ink pen and the paper brush set on the painter, so callers choose their own colours
// again afterwards.
void page(QPainter& p, const QRectF& r)
{
    p.setPen(pen(kInk));
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 1.5, 1.5);
}

void draw(QPainter& p, TToolbarIcon which)
{
    switch (which) {
    case TToolbarIcon::Print: {
        page(p, QRectF(9.5, 4.5, 13, 9));
        p.setPen(pen(kInk));
        p.setBrush(QColor(0xdc, 0xe3, 0xec));
        p.drawRoundedRect(QRectF(4.5, 12.5, 23, 11), 2.5, 2.5);
        // Painted after the body, so this sheet covers its lower edge and seems to come out of it,
        // while the first sheet is partly hidden behind it.
        page(p, QRectF(9.5, 19.5, 13, 8));
        p.setPen(pen(kInk, 1.2));
        p.drawLine(QPointF(12, 22.5), QPointF(20, 22.5));
        p.drawLine(QPointF(12, 25), QPointF(18, 25));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(23.5, 16), 1.3, 1.3);
        break;
    }
    case TToolbarIcon::ExportToExcel: {
        page(p, QRectF(7.5, 3.5, 19, 25));
        p.setPen(pen(kGreen, 1.1));
        // The lines lie at y = 10.5, 15, 19.5 and 24; the green square drawn later hides the left
        // part of the lower ones.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(10, 10.5 + i * 4.5), QPointF(24, 10.5 + i * 4.5));
        p.drawLine(QPointF(15.5, 8), QPointF(15.5, 24));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(3, 14, 12, 12), 2, 2);
        p.setPen(pen(Qt::white, 1.8));
        p.drawLine(QPointF(6, 17), QPointF(12, 23));
        p.drawLine(QPointF(12, 17), QPointF(6, 23));
        break;
    }
    case TToolbarIcon::Columns: {
        p.setPen(pen(kInk));
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(4.5, 6.5, 23, 19), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xcf, 0xe0, 0xf3));
        p.drawRect(QRectF(5.5, 7.5, 21, 4));
        p.setPen(pen(kInk, 1.3));
        p.drawLine(QPointF(12.5, 7), QPointF(12.5, 25));
        p.drawLine(QPointF(19.5, 7), QPointF(19.5, 25));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // Spans x = 13.2 to 18.8, which just fits between the two column lines at 12.5 and 19.5
        // with their width of 1.3.
        p.drawRect(QRectF(13.2, 12.5, 5.6, 12.5));
        break;
    }
    case TToolbarIcon::Folders: {
        p.setPen(pen(QColor(0xb7, 0x79, 0x10)));
        p.setBrush(QColor(0xf4, 0xc4, 0x50));
        QPainterPath path;
        path.moveTo(4.5, 9);
        path.lineTo(12, 9);
        path.lineTo(14.5, 11.5);
        path.lineTo(27.5, 11.5);
        path.lineTo(27.5, 25.5);
        path.lineTo(4.5, 25.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(QColor(0xfa, 0xd7, 0x7a));
        // The front covers the lower part of the outline above, leaving the tab visible; it keeps
        // the same brown pen.
        p.drawRect(QRectF(4.5, 14.5, 23, 11));
        break;
    }
    case TToolbarIcon::Text: {
        page(p, QRectF(6.5, 3.5, 19, 25));
        p.setPen(pen(kInk, 1.3));
        // Even lines end at x = 22 and odd ones at 19, which gives the ragged edge of text.
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(10, 9 + i * 4), QPointF(i % 2 ? 19 : 22, 9 + i * 4));
        break;
    }
    case TToolbarIcon::Edit: {
        // The pencil is drawn upright around the origin and then turned, so its tip at (0, 12)
        // lands near (7.5, 24.5), at the lower left. Save and restore keep the turn from affecting
        // later drawing.
        p.save();
        p.translate(16, 16);
        p.rotate(45);
        p.setPen(pen(kInk));
        p.setBrush(kAmber);
        p.drawRect(QRectF(-3.5, -12, 7, 18));
        p.setBrush(QColor(0xf3, 0xd9, 0xa9));
        QPainterPath tip;
        tip.moveTo(-3.5, 6);
        tip.lineTo(3.5, 6);
        tip.lineTo(0, 12);
        tip.closeSubpath();
        p.drawPath(tip);
        p.setBrush(QColor(0xe5, 0x73, 0x73));
        p.drawRect(QRectF(-3.5, -14, 7, 3));
        p.restore();
        break;
    }
    case TToolbarIcon::AddToSchedule:
    // Both icons share the list and the round badge; the badge's colour and its plus or down arrow
    // tell them apart. The badge is painted last and covers the ends of the lower list lines.
    case TToolbarIcon::LoadSchedule: {
        page(p, QRectF(5.5, 4.5, 17, 23));
        p.setPen(pen(kInk, 1.3));
        for (int i = 0; i < 4; ++i) {
            p.drawEllipse(QPointF(9.5, 9.5 + i * 4.5), 0.8, 0.8);
            p.drawLine(QPointF(12, 9.5 + i * 4.5), QPointF(19, 9.5 + i * 4.5));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(which == TToolbarIcon::AddToSchedule ? kGreen : kBlue);
        p.drawEllipse(QPointF(23, 22), 6.5, 6.5);
        p.setPen(pen(Qt::white, 2.0));
        if (which == TToolbarIcon::AddToSchedule) {
            p.drawLine(QPointF(23, 18.5), QPointF(23, 25.5));
            p.drawLine(QPointF(19.5, 22), QPointF(26.5, 22));
        } else {
            p.drawLine(QPointF(23, 18.5), QPointF(23, 25));
            p.drawLine(QPointF(20.2, 22.4), QPointF(23, 25.2));
            p.drawLine(QPointF(25.8, 22.4), QPointF(23, 25.2));
        }
        break;
    }
    case TToolbarIcon::SongSelect: {
        // A note under a magnifier.
        p.setPen(pen(kInk));
        p.setBrush(QColor(0xe8, 0xf1, 0xfb));
        p.drawEllipse(QPointF(13, 13), 8.5, 8.5);
        p.setPen(pen(kInk, 3.0));
        p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
        p.setPen(pen(kBlue, 1.6));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(11.2, 16.5), 2.2, 1.7);
        p.drawLine(QPointF(13.3, 16.3), QPointF(13.3, 8.5));
        p.drawLine(QPointF(13.3, 8.5), QPointF(16.5, 10.5));
        break;
    }
    }
}

QPixmap render(TToolbarIcon which, qreal dpr, QIcon::Mode mode)
{
    // A ratio of 2 gives 64 by 64 pixels. The ratio is set before the painter is created, so draw
    // can keep using 32 units.
    QPixmap pm(QSize(32, 32) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it must be cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to each shape as it is painted, so in the disabled look covered shapes
    // shine through a little.
    if (mode == QIcon::Disabled)
        p.setOpacity(0.38);
    draw(p, which);
    return pm;
}
} // namespace

QIcon toolbarIcon(TToolbarIcon which)
{
    QIcon icon;
    // Yields four pixmaps, 32 and 64 pixels wide for both modes. With a disabled one supplied, Qt
    // does not have to derive its own greyed version.
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(render(which, dpr, QIcon::Normal), QIcon::Normal);
        icon.addPixmap(render(which, dpr, QIcon::Disabled), QIcon::Disabled);
    }
    return icon;
}

} // namespace tunelog
