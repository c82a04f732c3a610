#pragma once
// Further drawing targets of the markup engine besides the GDI renderer (CanvasRender.h).
//
// TCanvasRenderRecordingCanvas draws into a recording canvas (ScalableCanvas.h), which it
// does not own: frames, boxes and texts become recorded items and widths are measured with
// the recording canvas's glyph-cache layout. An outlined text is recorded as one text between
// outline depth and colour items (depth 0 after it), which a scalable target of the playback
// draws as outline and text; an outline width w ≤ 0 records depth −w. Everything else is as
// in the GDI renderer (a font colour of clNone draws nothing; the width factor and weight go
// into the font as its logical override, which the recording keeps and plays back).
//
// TBitmap32CanvasRender draws on a 32-bit ARGB image (not owned): the GDI renderer on a
// painter over the image, except text, which is rendered by the glyph-cache layouts (1-bit
// glyphs, opaque font colour) standing on the baseline Y, text alignment ignored. The font is
// the one the GDI renderer would draw (UpdateFont: width factor as a horizontal scale of the
// glyphs, weight), text widths are the GDI renderer's, and upper case follows the locale as
// there. A shadow-only colour renders once without the sub/superscript offset; an outline
// of width 1 or more renders the text at 4 or 8 offsets in the outline colour (white with
// crf_AllWhite) and then in the font colour; an outline of width 0 or below renders the
// plain text; clNone renders nothing.
//
// The factory functions of the markup engine for these targets live here, so the engine
// itself does not depend on them.
#include "textrender/CanvasHelper.h"
#include "textrender/CanvasRender.h"
#include "textrender/ScalableCanvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

namespace tunelog {

class TCanvasRenderRecordingCanvas : public TCanvasRenderGDI {
public:
    explicit TCanvasRenderRecordingCanvas(TLVRecordingCanvas& ACanvas);

    // As the GDI renderer's, so the width factor and the weight are recorded with the font;
    // the font changes (and is recorded again) only when they change.
    void UpdateFont() override;
    // The metrics of the recording canvas's current font (required first).
    void GetLVTextMetrics(TLVTextMetric& tm) override;

    TLVRecordingCanvas& RecordingCanvas() { return FRecordingCanvas; }

protected:
    void DrawOutlinedText(qint32 x, qint32 y, const QString& text, bool allWhite) override;
    void DrawTextAfterOutline(qint32 x, qint32 y, const QString& text) override;

private:
    void RecordOutlinedText(qint32 depth, qint32 x, qint32 y, const QString& text);

    TLVRecordingCanvas& FRecordingCanvas;
};

// The family values a GDI+-like renderer takes its metrics from, in design units.
struct TLVFontFamilyMetrics {
    double EmHeight = 2048;
    double CellAscent = 0;
    double CellDescent = 0;
    double LineSpacing = 0;
};
// The family metrics of a face name and style (the glyph-cache font source: OS/2 win ascent
// and descent, line spacing = their sum + external leading). False when there are none.
// Each name and style is read from its font file once per process.
using TLVFontFamilyMetricsSource = std::function<bool(const QString& name, TFontStyles style, TLVFontFamilyMetrics&)>;
bool FontFamilyMetrics(const QString& name, TFontStyles style, TLVFontFamilyMetrics& metrics);

// TCanvasRenderGDIPlus draws with its own font, brush and pen through an antialiased painter
// (not owned): text with its top tmAscent above Y whatever the alignment, in the opaque
// font colour (clNone: nothing), and none of the GDI renderer's further steps; images and
// lines are not drawn. Metrics: s = |Height|, ascent, descent and internal leading from the
// family's values scaled by s / em height, rounded half to even.
class TCanvasRenderGDIPlus : public TCanvasRender {
public:
    explicit TCanvasRenderGDIPlus(QPainter& ACanvas, TLVFontFamilyMetricsSource family = FontFamilyMetrics);

    TFont& GetFont() override { return FFont; }
    TBrush& GetBrush() override { return FBrush; }
    TPen& GetPen() override { return FPen; }
    void UpdateFont() override;
    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    void GetLVTextMetrics(TLVTextMetric& tm) override;
    qint32 TextWidth(const QString& Text) override;
    void DrawImage(qint32, qint32, const QImage&) override {}
    void Polyline(const QList<QPoint>&) override {}
    void SetTextAlign(quint32 Flags) override { FTextAlign = Flags; }
    quint32 GetTextAlign() override { return FTextAlign; }

private:
    TFont FFont;
    TBrush FBrush;
    TPen FPen;
    QPainter& FCanvas;
    TLVFontFamilyMetricsSource FFamilySource;
    TLVFontFamilyMetrics FFamily;
    QString FFamilyName; // what FFamily and FFontInst were made for
    TFontStyles FFamilyStyle = 0;
    qint32 FFontInstHeight = 0;
    bool FFontInstValid = false;
    QFont FFontInst;
    QFontMetricsF FFontMetrics{FFontInst};
    quint32 FTextAlign = TA_TOP | TA_LEFT;
};

ICanvasHelperPtr CreateCanvasHelperGDIPlus(QPainter& ACanvas);

namespace detail {
// The painter and canvas over an image, made before the GDI renderer that draws on them.
struct TImageCanvasHolder {
    explicit TImageCanvasHolder(QImage& image) : ImagePainter(std::make_unique<QPainter>(&image)), ImageCanvas(std::make_unique<TPainterCanvas>(*ImagePainter)) {}
    std::unique_ptr<QPainter> ImagePainter;
    std::unique_ptr<TPainterCanvas> ImageCanvas;
};
} // namespace detail

// The text steps the two bitmap renderers share (see above); RenderText draws.
class TBitmapTextCanvasRender : private detail::TImageCanvasHolder, public TCanvasRenderGDI {
public:
    ~TBitmapTextCanvasRender() override;

    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    void SetTextAlign(quint32) override {}
    // Text keeps its colour here in dark mode.
    quint32 TextColorFor(quint32 Color) override { return Color; }

protected:
    TBitmapTextCanvasRender(QImage& image, bool allWhiteOutline);
    // Renders Text with its top-left at (x, y) in the current font colour.
    virtual void RenderText(qint32 x, qint32 y, const QString& text) = 0;
    TPainterCanvas& ImageCanvasRef() { return *ImageCanvas; }

private:
    bool FAllWhiteOutline;
};

class TBitmap32CanvasRender : public TBitmapTextCanvasRender {
public:
    // `ABitmap32` must be Format_ARGB32 and outlive the renderer.
    explicit TBitmap32CanvasRender(QImage& ABitmap32);

protected:
    void RenderText(qint32 x, qint32 y, const QString& text) override;

private:
    QImage& FBitmap32;
};

// An RGB image with a separate 8-bit alpha plane of the same size.
struct TIEBitmap {
    TIEBitmap(int width, int height, quint8 alpha = 255);
    QImage Image; // Format_RGB888
    QImage Alpha; // Format_Grayscale8
    bool AlphaFullyOpaque = true;
};

// As TBitmap32CanvasRender, but every text is DrawAlphaText: the font colour painted hard-edged
// through the rendering's mask, the glyph edges' coverage merged into the alpha plane by
// maximum; the outline colour is always OutLineColor.
class TIEBitmapCanvasRender : public TBitmapTextCanvasRender {
public:
    explicit TIEBitmapCanvasRender(TIEBitmap& AIEBitmap);

protected:
    void RenderText(qint32 x, qint32 y, const QString& text) override;

private:
    TIEBitmap& FIEBitmap;
};

// Every pixel of `dest` under a non-black pixel of `source` (its rectangle `sourceRect` laid
// at `destPos`) gets `color`; clipped to both images (a negative position moves the source
// start). Nothing happens unless both are Format_RGB888.
void PaintColorThroughMask(const QImage& source, QImage& dest, quint32 color, const QRect& sourceRect, QPoint destPos);

ICanvasHelperPtr CreateCanvasHelperIEBitmap(TIEBitmap& AIEBitmap);

// The markup engine drawing into a 32-bit ARGB image (not owned).
ICanvasHelperPtr CreateCanvasHelperBitmap32(QImage& ABitmap32);

// The markup engine drawing into a recording canvas (not owned; it must outlive the engine).
ICanvasHelperPtr CreateCanvasHelperRecording(TLVRecordingCanvas& ACanvas);

} // namespace tunelog
