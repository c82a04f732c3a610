#pragma once
// Further drawing targets of the markup engine besides the GDI renderer (CanvasRender.h).
//
// TCanvasRenderRecordingCanvas draws into a recording canvas (ScalableCanvas.h), which it
// does not own: frames, boxes and texts become recorded items and widths are measured with
// the recording canvas's glyph-cache layout. An outlined text is recorded as one text between
// outline depth and colour items (depth 0 after it), which a scalable target of the playback
// draws as outline and text; an outline width w ≤ 0 records depth −w. UpdateFont does
// nothing; everything else is as in the GDI renderer (a font colour of clNone draws nothing).
//
// The factory functions of the markup engine for these targets live here, so the engine
// itself does not depend on them.
#include "textrender/CanvasHelper.h"
#include "textrender/CanvasRender.h"
#include "textrender/ScalableCanvas.h"

namespace tunelog {

class TCanvasRenderRecordingCanvas : public TCanvasRenderGDI {
public:
    explicit TCanvasRenderRecordingCanvas(TLVRecordingCanvas& ACanvas);

    void UpdateFont() override {}
    // The recording canvas's current layout metrics.
    void GetLVTextMetrics(TLVTextMetric& tm) override;

    TLVRecordingCanvas& RecordingCanvas() { return FRecordingCanvas; }

protected:
    void DrawOutlinedText(qint32 x, qint32 y, const QString& text, bool allWhite) override;
    void DrawTextAfterOutline(qint32 x, qint32 y, const QString& text) override;

private:
    void RecordOutlinedText(qint32 depth, qint32 x, qint32 y, const QString& text);

    TLVRecordingCanvas& FRecordingCanvas;
};

// The markup engine drawing into a recording canvas (not owned; it must outlive the engine).
ICanvasHelperPtr CreateCanvasHelperRecording(TLVRecordingCanvas& ACanvas);

} // namespace tunelog
