#include "textrender/CanvasRenders.h"

#include "platform/Colors.h"
#include "textrender/FreeTypeGlyphSource.h"

#include <QFontMetricsF>

#include <cmath>

namespace tunelog {

TCanvasRenderRecordingCanvas::TCanvasRenderRecordingCanvas(TLVRecordingCanvas& ACanvas)
    : TCanvasRenderGDI(ACanvas)
    , FRecordingCanvas(ACanvas)
{
}

void TCanvasRenderRecordingCanvas::GetLVTextMetrics(TLVTextMetric& tm)
{
    TLVFontTextMetric m;
    FRecordingCanvas.GetLVTextMetrics(m);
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

void TCanvasRenderRecordingCanvas::DrawTextAfterOutline(qint32 x, qint32 y, const QString& text)
{
    if (!OutLine())
        DrawText(x, y, text);
    else if (OutLineWidth() <= 0)
        RecordOutlinedText(-OutLineWidth(), x, y, text);
}

// ---- TCanvasRenderGDIPlus ----------------------------------------------------------------

namespace {

qint32 roundHalfEven(double v)
{
    return qint32(std::nearbyint(v));
}

} // namespace

bool FontFamilyMetrics(const QString& name, TFontStyles style, TLVFontFamilyMetrics& metrics)
{
    static TFreeTypeGlyphSourceFactory factory;
    try {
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
        return false;
    }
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
    FFamily = TLVFontFamilyMetrics{};
    if (!FFamilySource || !FFamilySource(FFont.Name(), FFont.Style(), FFamily) || FFamily.EmHeight <= 0)
        FFamily = TLVFontFamilyMetrics{};
    FFontInst = QFont(FFont.Name());
    FFontInst.setPixelSize(std::max(1, std::abs(FFont.Height())));
    FFontInst.setBold(FFont.Style() & fsBold);
    FFontInst.setItalic(FFont.Style() & fsItalic);
    FFontInst.setUnderline(FFont.Style() & fsUnderline);
    FFontInst.setStrikeOut(FFont.Style() & fsStrikeOut);
    FCanvas.setRenderHint(QPainter::TextAntialiasing, true);
}

void TCanvasRenderGDIPlus::GetLVTextMetrics(TLVTextMetric& tm)
{
    tm = TLVTextMetric{};
    const double s = std::abs(FFont.Height());
    const double em = FFamily.EmHeight > 0 ? FFamily.EmHeight : 2048;
    tm.tmAscent = roundHalfEven(FFamily.CellAscent * s / em);
    tm.tmDescent = roundHalfEven(FFamily.CellDescent * s / em);
    tm.tmHeight = roundHalfEven(s);
    tm.tmInternalLeading = roundHalfEven(FFamily.LineSpacing * s / em) - tm.tmAscent - tm.tmDescent;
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
    UpdateFont();
    return roundHalfEven(QFontMetricsF(FFontInst).horizontalAdvance(Text));
}

ICanvasHelperPtr CreateCanvasHelperGDIPlus(QPainter& ACanvas)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TCanvasRenderGDIPlus>(ACanvas));
}

// ---- TBitmap32CanvasRender ----------------------------------------------------------------

TBitmap32CanvasRender::TBitmap32CanvasRender(QImage& ABitmap32)
    : detail::TImageCanvasHolder(ABitmap32)
    , TCanvasRenderGDI(*ImageCanvas)
    , FBitmap32(ABitmap32)
{
}

TBitmap32CanvasRender::~TBitmap32CanvasRender()
{
    ImagePainter->end();
}

qint32 TBitmap32CanvasRender::TextWidth(const QString& Text)
{
    return ImageCanvas->TextWidth(UpperCase() ? Text.toUpper() : Text);
}

void TBitmap32CanvasRender::RenderText(qint32 x, qint32 y, const QString& text)
{
    const quint32 c = ColorToRGB(Font().Color());
    const TColor32 color = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    auto layout = FontLayoutManager().GetFontLayout(Font().Name(), Font().Height(),
                                                    TLVFontStyles::fromInt(Font().Style() & 0xF), 1, 1,
                                                    TLVFontGlyphAntiAlias::None);
    layout->SetTextAlign(TA_TOP);
    layout->TextOut(FBitmap32, x, y, text, color);
}

void TBitmap32CanvasRender::TextOut(qint32 X, qint32 Y, const QString& Text)
{
    if (Font().Color() == clNone)
        return;
    TLVTextMetric tm;
    GetLVTextMetrics(tm);
    const qint32 y0 = Y - tm.tmAscent;
    qint32 o = 0;
    if (SuperScript())
        o = -OutlineTextmetric().otmptSuperscriptOffset;
    else if (SubScript())
        o = OutlineTextmetric().otmptSubscriptOffset;
    const QString text = UpperCase() ? Text.toUpper() : Text;

    if (TextOutShadowOnly() != clNone) {
        Font().SetColor(TextOutShadowOnly());
        RenderText(X, y0, text);
        return;
    }
    const qint32 b = y0 + o;
    if (OutLine() && OutLineWidth() >= 1) {
        const quint32 saved = Font().Color();
        Font().SetColor((Flags() & crf_AllWhite) ? clWhite : OutLineColor());
        RenderText(X, b, text);
        for (const qint32 d : {1, 2}) {
            if (d == 2 && OutLineWidth() <= 1)
                break;
            RenderText(X - d, b - d, text);
            RenderText(X + d, b - d, text);
            RenderText(X - d, b + d, text);
            RenderText(X + d, b + d, text);
        }
        Font().SetColor(saved);
    }
    RenderText(X, b, text);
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
