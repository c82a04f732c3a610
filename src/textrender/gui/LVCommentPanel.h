#pragma once
// A coloured strip along the bottom of a dialog that shows a comment written in the tag
// markup (CanvasHelper.h: word wrap, colours, alignment), with an optional close button
// in its top-right corner; clicking it hides the panel. The owner shows the panel when it
// wants it seen (a new panel is hidden) and is not told when it closes. The text keeps a
// margin of 10 from every edge, and from the close box while the button is shown.
//
// Sizes scale with ScaleFactor (the widget's logical DPI / 96 by default; ChangeScale and
// SetScaleFactor change it): every design size N becomes ScaledValue(N) logical pixels.
// Qt scales logical pixels by the device pixel ratio itself, so the ratio is not part of
// ScaleFactor; it only helps choose the sharper picture set of the close button.
#include "platform/gui/Canvas.h"

#include <QWidget>

namespace tunelog {

class TCommentPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCommentPanel(QWidget* parent = nullptr);
    ~TCommentPanel() override;

    // $BBGGRR; $80FFFF (light yellow) at creation.
    quint32 Color() const { return FColor; }
    void SetColor(quint32 value);
    QString Text() const { return FText; }
    void SetText(const QString& value);
    bool AllowClose() const { return FAllowClose; }
    void SetAllowClose(bool value);

    float ScaleFactor() const { return FScaleFactor; }
    void SetScaleFactor(float value);
    // Scales by M / D, as a change of the screen's DPI does.
    void ChangeScale(qint32 M, qint32 D);
    // N × ScaleFactor, rounded half to even.
    qint32 ScaledValue(qint32 N) const;
    // The close box in client coordinates: 16s square, 3s from the right, 5s from the top.
    TRect CloseButtonRect() const;

    // The state of the close button.
    bool MouseInCloseButton() const { return FMouseInCloseBtn; }
    bool CloseButtonDown() const { return FCloseBtnDown; }
    // The picture the close button shows now: the 32-pixel set above a scale (times the
    // device pixel ratio) of 1.1, the 16-pixel set otherwise; pressed, hovered or normal.
    const QImage& ClosePicture() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool InCloseBox(const QPointF& p) const;

    QString FText;
    QImage FCloseBmp, FDownBmp, FOverBmp;
    QImage FClosePng32, FDownPng32, FOverPng32;
    bool FMouseInCloseBtn = false;
    bool FAllowClose = true;
    bool FCloseBtnDown = false;
    float FScaleFactor = 1.0f;
    quint32 FColor = 0x80FFFF;
};

// The close button's pictures ("X" on a button face): normal, mouse over, pressed; 16 or 32
// pixels square, with alpha.
enum class TCloseButtonState { Normal, Over, Down };
QImage CloseButtonPicture(qint32 size, TCloseButtonState state);

} // namespace tunelog
