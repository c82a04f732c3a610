#pragma once
// A canvas that records instead of drawing, and the interface of targets that scale by
// themselves.
//
// TLVRecordingCanvas keeps every supported drawing call as a small command (TRCItem) with the
// font, pen and brush state the call needs: a tool is recorded when a call needs it and it
// changed since it was last recorded, so unchanged tools are recorded once. Text is measured
// while recording with the glyph-cache layouts (LVWinFonts.h), so layout decisions need no
// device; a new canvas measures with 12-pixel Arial until a text operation requires its font.
// A recording can be played any number of times onto any canvas, moved and scaled: a plain
// canvas gets every point transformed (font heights and pen widths stay as recorded); a
// TScalableCanvas is told the scale and scales coordinates, fonts and pens itself, and
// draws outlined and shaped text. Playing does not change the recording.
//
// Failures: Play on a recording of width or height 0 throws std::invalid_argument (its scale
// is the asked size over the recording's); PlayScaled does not use the size and plays any
// recording. Everything lives on the GUI thread.
#include "foundation/QKMath.h"
#include "platform/gui/Canvas.h"
#include "textrender/LVWinFonts.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

namespace tunelog {

// A target canvas that scales by itself (fonts included) and knows outlined and shaped text.
class TScalableCanvas : public TCanvas {
public:
    // Stores both scales and makes the matrix a zoom by them.
    virtual void SetScale(float AScaleX, float AScaleY);
    float ScaleX() const { return FScaleX; }
    float ScaleY() const { return FScaleY; }
    const T2DMatrix& Matrix() const { return FMatrix; }

    virtual void GetLVTextMetrics(TLVFontTextMetric& tm) = 0;
    virtual qint32 GetTextMaxFittingChars(const QString& AText, qint32 AMaxWidth) = 0;
    void SetTextAlign(quint32 Flags) override = 0;
    virtual void SetOutlineDepth(qint32 AValue) = 0;
    virtual void SetOutlineColor(quint32 AColor) = 0;
    virtual void TextOutUniscribe(qint32 X, qint32 Y, const QString& Text) = 0;

protected:
    float FScaleX = 1;
    float FScaleY = 1;
    T2DMatrix FMatrix;
};

// One recorded call; Play draws it on a canvas through the matrix.
class TRCItem {
public:
    virtual ~TRCItem() = default;
    virtual void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const = 0;
};

class TRCItemPen : public TRCItem {
public:
    quint32 Color = 0;
    TPenStyle Style = TPenStyle::Solid;
    TPenShape Shape = TPenShape::Cosmetic;
    qint32 Width = 1; // not scaled
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemBrush : public TRCItem {
public:
    quint32 Color = 0;
    TBrushStyle Style = TBrushStyle::Solid;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemFont : public TRCItem {
public:
    quint32 Color = 0;
    qint32 Height = 0; // not scaled
    QString Name;
    qint32 Orientation = 0;
    TFontStyles Style = 0;
    TFontQuality Quality = TFontQuality::Default;
    std::optional<TFont::TOverride> Override; // a renderer's width, weight and quality
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemTextAlign : public TRCItem {
public:
    quint32 Flags = 0;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

// Played on scalable targets only.
class TRCItemTextOutlineDepth : public TRCItem {
public:
    qint32 OutlineDepth = 0;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

// Played on scalable targets only.
class TRCItemTextOutlineColor : public TRCItem {
public:
    quint32 OutlineColor = 0;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemMoveTo : public TRCItem {
public:
    QPoint P;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemLineTo : public TRCItem {
public:
    QPoint P;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemPolyLine : public TRCItem {
public:
    QList<QPoint> Points;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemRect : public TRCItem {
public:
    TRect R;
    void Play(TCanvas&, const T2DMatrix&) const override {}
};

class TRCItemFillRect : public TRCItemRect {
public:
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemFrameRect : public TRCItemRect {
public:
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemRectangle : public TRCItemRect {
public:
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

// Holds its own copy of the picture, independent of the caller's.
class TRCItemGraphic : public TRCItem {
public:
    void SetGraphic(const QImage& AGraphic) { FGraphic = AGraphic.copy(); }
    const QImage& Graphic() const { return FGraphic; }
    void Play(TCanvas&, const T2DMatrix&) const override {}

protected:
    QImage FGraphic;
};

// Plays as StretchDraw into the picture's own size at P.
class TRCItemDraw : public TRCItemGraphic {
public:
    QPoint P;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemStretchDraw : public TRCItemGraphic {
public:
    TRect R;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

class TRCItemTextOut : public TRCItem {
public:
    QString Text;
    QPoint P;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

// Shaped text on a scalable target, plain TextOut on any other canvas.
class TRCItemTextOutUniscribe : public TRCItem {
public:
    QString Text;
    QPoint P;
    void Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const override;
};

using TRCItems = std::vector<std::unique_ptr<TRCItem>>;

class TLVRecordingCanvas : public TCanvas {
public:
    // The recording's logical size; Play scales it to the size asked for.
    TLVRecordingCanvas(qint32 AWidth, qint32 AHeight);
    ~TLVRecordingCanvas() override;

    // Recorded calls.
    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    void MoveTo(qint32 X, qint32 Y) override;
    void LineTo(qint32 X, qint32 Y) override;
    void Polyline(const QList<QPoint>& Points) override;
    void Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2) override;
    void FillRect(const TRect& Rect) override;
    void FrameRect(const TRect& Rect) override;
    void Draw(qint32 X, qint32 Y, const QImage& Graphic) override;
    void StretchDraw(const TRect& Rect, const QImage& Graphic) override;
    void SetTextAlign(quint32 Flags) override;
    void TextOutUniscribe(qint32 X, qint32 Y, const QString& Text);
    void SetOutlineColor(quint32 AColor);
    void SetOutlineDepth(qint32 ADepth);
    quint32 GetTextAlign() const { return FTextAlign; }
    quint32 OutlineColor() const { return FOutlineColor; }
    qint32 OutlineDepth() const { return FOutlineDepth; }

    // Paths are not recorded.
    void BeginPath() override {}
    void EndPath() override {}
    void StrokeAndFillPath() override {}

    // Measuring through the current layout (the font is required first). TextExtent's width
    // is the precomposed text's running sum of advances, rounded once (what the layout draws).
    QSize TextExtent(const QString& Text) override;
    QSize TextExtentUniscribe(const QString& Text);
    qint32 TextMaxFittingChars(const QString& Text, qint32 MaxExtent) override;
    qint32 GetTextMaxFittingChars(const QString& AText, qint32 AMaxWidth);
    qint32 GetTextMaxFittingCharsUniscribe(const QString& AText, qint32 AMaxWidth);
    // The current layout's metrics (no font requirement): the layout of the font that the
    // last text operation required, which need not be the font set now.
    void GetLVTextMetrics(TLVFontTextMetric& tm) const;
    // The metrics of the font set now: the font is required first (and recorded when it
    // changed). OutlineTextMetrics does the same.
    void CurrentFontMetrics(TLVFontTextMetric& tm);
    bool OutlineTextMetrics(TOutlineTextMetric& tm) override;

    // The next operations record font, pen and brush afresh.
    void Refresh();

    bool AlwaysUseUniscribe() const { return FAlwaysUseUniScribe; }
    void SetAlwaysUseUniscribe(bool value) { FAlwaysUseUniScribe = value; }

    // Plays every item onto ACanvas at (X, Y), scaled.
    void PlayScaled(TCanvas& ACanvas, qint32 X, qint32 Y, float AScaleX, float AScaleY) const;
    // Plays onto a scalable canvas into AWidth × AHeight at (X, Y).
    void Play(TScalableCanvas& ACanvas, qint32 X, qint32 Y, qint32 AWidth, qint32 AHeight) const;

    qint32 Width() const { return FWidth; }
    qint32 Height() const { return FHeight; }
    const TRCItems& Items() const { return FRCItems; }
    const TLVFontLayout& FontLayout() const { return *FFontLayout; }

protected:
    void FontChanged() override;
    void BrushChanged() override;
    void PenChanged() override;

private:
    enum TState : quint8 { csFontValid = 1, csPenValid = 2, csBrushValid = 4 };
    void RequiredState(quint8 ReqState);
    void TakeLayout(const TFont& font);
    template<typename T> T& Append();

    quint8 FState = 0;
    std::shared_ptr<TLVFontLayout> FFontLayout;
    TRCItems FRCItems;
    quint32 FTextAlign = TA_TOP | TA_LEFT;
    qint32 FOutlineDepth = 0;
    quint32 FOutlineColor = 0;
    qint32 FWidth = 0;
    qint32 FHeight = 0;
    bool FAlwaysUseUniScribe = false;
};

} // namespace tunelog
