/*
 * Paints the strip along a dialog's bottom edge and supplies the open-hand cursor. The constructor
 * and SetScaleBy store the factor and then call ApplyHeight, so the fixed height keeps in step
 * with it. Painting asks the style for dark or light on each paint and stores no colour.
 */
#include "textrender/gui/Office2007Controls.h"

#include "foundation/gui/VUtil.h"
#include "platform/Rounding.h"
#include "platform/gui/Canvas.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tunelog {

TRXVistaDialogBottomPanelEx::TRXVistaDialogBottomPanelEx(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole area; its two
    // rectangles do.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FScaleBy = float(logicalDpiY()) / 96.0f;
    ApplyHeight();
}

void TRXVistaDialogBottomPanelEx::ApplyHeight()
{
    // A factor of 1.5 (144 DPI) gives 61.5, hence 62 pixels.
    setFixedHeight(RoundHalfEven(41.0 * double(FScaleBy)));
}

void TRXVistaDialogBottomPanelEx::SetScaleBy(float value)
{
    FScaleBy = value;
    ApplyHeight();
}

void TRXVistaDialogBottomPanelEx::ChangeScale(qint32 M, qint32 D)
{
    // Scales the current factor, so calls add up: 3 and 2 turn 1.0 into 1.5. A zero D changes
    // nothing.
    if (D != 0)
        SetScaleBy(float(M) * FScaleBy / float(D));
}

void TRXVistaDialogBottomPanelEx::paintEvent(QPaintEvent*)
{
    const bool dark = StyleClientIsBlack(this);
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), ColorToQColor(dark ? DarkLine : LightLine));
    painter.fillRect(QRect(0, 1, width(), height() - 1), ColorToQColor(dark ? DarkFill : LightFill));
}

namespace {

// An open hand, 32 × 32 in two colours (black outline, white inside), drawn once.
QCursor makeHandPanCursor()
{
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        QPainterPath hand;
        // Four fingers from the top, the thumb on the left, the palm below.
        const qreal fingers[4][2] = {{5, 1}, {9, 0}, {13, 1}, {17, 3}};
        for (const auto& f : fingers)
            hand.addRoundedRect(QRectF(f[0], f[1], 4, 12), 2, 2);
        hand.addRoundedRect(QRectF(0, 9, 4, 9), 2, 2);
        hand.addRoundedRect(QRectF(2, 8, 19, 13), 4, 4);
        // Merges the overlapping shapes, or the pen would also draw their inner edges.
        hand = hand.simplified();
        p.fillPath(hand, Qt::white);
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(hand);
    }
    // Two colours: opaque pixels become black or white, everything else transparent.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) < 128)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
            else
                image.setPixel(x, y, qGray(px) < 128 ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 255));
        }
    return QCursor(QPixmap::fromImage(image), 7, 1);
}

} // namespace

QCursor ScreenCursor(int id)
{
    if (id == crHandPan) {
        // Built on the first request, because a QPixmap needs the application object.
        static const QCursor hand = makeHandPanCursor();
        return hand;
    }
    return QCursor(Qt::ArrowCursor);
}

} // namespace tunelog
