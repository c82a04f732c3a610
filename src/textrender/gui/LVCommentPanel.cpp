#include "textrender/gui/LVCommentPanel.h"

#include "platform/Rounding.h"

#include "textrender/CanvasHelper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace tunelog {

namespace {

QRect toQRect(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

} // namespace

QImage CloseButtonPicture(qint32 size, TCloseButtonState state)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    const QRectF face(0.5 * u, 0.5 * u, size - u, size - u);
    QColor fill, border, cross;
    switch (state) {
    case TCloseButtonState::Normal:
        fill = QColor(0, 0, 0, 0);
        border = QColor(0, 0, 0, 0);
        cross = QColor(96, 96, 96);
        break;
    case TCloseButtonState::Over:
        fill = QColor(232, 17, 35);
        border = QColor(200, 10, 25);
        cross = Qt::white;
        break;
    case TCloseButtonState::Down:
        fill = QColor(160, 10, 20);
        border = QColor(130, 5, 15);
        cross = Qt::white;
        break;
    }
    if (fill.alpha() > 0) {
        p.setPen(QPen(border, u));
        p.setBrush(fill);
        p.drawRoundedRect(face, 2 * u, 2 * u);
    }
    p.setPen(QPen(cross, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5 * u, 4.5 * u), QPointF(11.5 * u, 11.5 * u));
    p.drawLine(QPointF(11.5 * u, 4.5 * u), QPointF(4.5 * u, 11.5 * u));
    return image;
}

TCommentPanel::TCommentPanel(QWidget* parent) : QWidget(parent)
{
    FCloseBmp = CloseButtonPicture(16, TCloseButtonState::Normal);
    FOverBmp = CloseButtonPicture(16, TCloseButtonState::Over);
    FDownBmp = CloseButtonPicture(16, TCloseButtonState::Down);
    FClosePng32 = CloseButtonPicture(32, TCloseButtonState::Normal);
    FDownPng32 = CloseButtonPicture(32, TCloseButtonState::Down);
    FOverPng32 = CloseButtonPicture(32, TCloseButtonState::Over);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    FScaleFactor = float(logicalDpiX()) / 96.0f;
    resize(width(), 50);
    setVisible(false);
}

TCommentPanel::~TCommentPanel() = default;

void TCommentPanel::SetColor(quint32 value)
{
    FColor = value;
    update();
}

void TCommentPanel::SetText(const QString& value)
{
    FText = value;
    update();
}

void TCommentPanel::SetAllowClose(bool value)
{
    FAllowClose = value;
    update();
}

void TCommentPanel::SetScaleFactor(float value)
{
    FScaleFactor = value;
    updateGeometry();
    update();
}

void TCommentPanel::ChangeScale(qint32 M, qint32 D)
{
    if (D != 0)
        SetScaleFactor(float(M) * FScaleFactor / float(D));
}

qint32 TCommentPanel::ScaledValue(qint32 N) const
{
    return RoundHalfEven(double(N) * double(FScaleFactor));
}

TRect TCommentPanel::CloseButtonRect() const
{
    const qint32 right = width();
    return TRect{right - ScaledValue(19), ScaledValue(5), right - ScaledValue(3), ScaledValue(21)};
}

const QImage& TCommentPanel::ClosePicture() const
{
    // The device's own pixel ratio counts too, so a high-density screen gets the sharp set.
    const bool large = double(FScaleFactor) * devicePixelRatioF() > 1.1;
    if (FMouseInCloseBtn && FCloseBtnDown)
        return large ? FDownPng32 : FDownBmp;
    if (FMouseInCloseBtn)
        return large ? FOverPng32 : FOverBmp;
    return large ? FClosePng32 : FCloseBmp;
}

QSize TCommentPanel::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), ScaledValue(50));
}

bool TCommentPanel::InCloseBox(const QPointF& p) const
{
    return CloseButtonRect().Contains(qint32(std::floor(p.x())), qint32(std::floor(p.y())));
}

void TCommentPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorToQColor(FColor));
    const TRect box = CloseButtonRect();

    if (FAllowClose) {
        // Drawn into the box, so a 32-pixel picture never spills over a smaller box.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(toQRect(box), ClosePicture());
    }

    TPainterCanvas canvas(painter);
    canvas.Brush().SetStyle(TBrushStyle::Clear);
    // A margin of 10 on every side; with the close button, the text keeps as far from its box
    // as from the top edge, so no line runs under it.
    const qint32 right = FAllowClose ? box.Left - ScaledValue(10) : width() - ScaledValue(10);
    const TRect textRect{ScaledValue(10), ScaledValue(10), right - ScaledValue(10), height() - ScaledValue(20)};
    ICanvasHelperPtr helper = CreateCanvasHelper(canvas);
    helper->SetBounds(textRect); // right and bottom are the width and height of the text box
    helper->Cmd(FText);
    helper.reset(); // releasing the engine draws the text
}

void TCommentPanel::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    // While a button is held the panel keeps getting the moves but no Leave: a move outside
    // the control is the leaving, and it cancels a press on the close box.
    const QPointF pos = event->position();
    if (FCloseBtnDown && !rect().contains(QPoint(qint32(std::floor(pos.x())), qint32(std::floor(pos.y()))))) {
        FMouseInCloseBtn = false;
        FCloseBtnDown = false;
        update();
        return;
    }
    const bool inside = InCloseBox(pos);
    if (inside != FMouseInCloseBtn) {
        FMouseInCloseBtn = inside;
        update();
    }
}

void TCommentPanel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    FCloseBtnDown = false;
    if (FAllowClose && event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton
        && event->modifiers() == Qt::NoModifier && InCloseBox(event->position())) {
        FCloseBtnDown = true;
        update();
    }
}

void TCommentPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click never arms the button (the base class would
    // treat it as a plain press).
    event->accept();
    FCloseBtnDown = false;
}

void TCommentPanel::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    const bool close = FCloseBtnDown && event->button() == Qt::LeftButton && event->buttons() == Qt::NoButton
        && event->modifiers() == Qt::NoModifier && InCloseBox(event->position());
    FCloseBtnDown = false;
    update();
    if (close)
        hide();
}

void TCommentPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    FMouseInCloseBtn = false;
    FCloseBtnDown = false;
    update();
}

} // namespace tunelog
