#include "textrender/CanvasRenders.h"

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

ICanvasHelperPtr CreateCanvasHelperRecording(TLVRecordingCanvas& ACanvas)
{
    return std::make_shared<TCanvasHelper>(std::make_unique<TCanvasRenderRecordingCanvas>(ACanvas));
}

} // namespace tunelog
