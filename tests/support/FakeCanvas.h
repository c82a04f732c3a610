#pragma once
// A canvas for tests: fixed, predictable metrics and a log of every drawing call with the
// font, brush and pen state it was made in. Nothing is painted.
//
// Metrics for a font of em height h (|Height|, 12 for 0): every character (a surrogate
// pair counts once) is max(1, h / 2) pixels wide, or the logical override's width when a
// renderer set one; ascent Round(0.8 h), descent h − ascent, internal leading h / 10,
// average width h / 2, sub- and superscript size Round(0.6 h), subscript offset
// Round(0.2 h), superscript offset Round(0.4 h). Metrics can be replaced per test.
#include "platform/gui/Canvas.h"

#include <QStringList>

#include <functional>

namespace tunelog::test {

struct TFakeCall {
    QString Op;               // "TextOut", "Polyline", "Rectangle", "FillRect", ...
    qint32 X = 0, Y = 0;      // TextOut, LineTo, Draw; Rectangle's first corner
    QString Text;             // TextOut
    QList<QPoint> Points;     // Polyline
    TRect Rect;               // Rectangle, FillRect, FrameRect, StretchDraw
    bool InPath = false;      // the call went into an open path
    // State at the call.
    quint32 FontColor = 0;
    qint32 FontHeight = 0;
    QString FontName;
    TFontStyles FontStyle = 0;
    quint32 BrushColor = 0;
    bool BrushClear = false;
    quint32 PenColor = 0;
    qint32 PenWidth = 0;
    quint32 TextAlign = 0;
};

class TFakeCanvas : public TCanvas {
public:
    TFakeCanvas();

    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    QSize TextExtent(const QString& Text) override;
    qint32 TextMaxFittingChars(const QString& Text, qint32 MaxExtent) override;
    bool OutlineTextMetrics(TOutlineTextMetric& tm) override;
    void MoveTo(qint32 X, qint32 Y) override;
    void LineTo(qint32 X, qint32 Y) override;
    void Polyline(const QList<QPoint>& Points) override;
    void Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2) override;
    void FillRect(const TRect& Rect) override;
    void FrameRect(const TRect& Rect) override;
    void Draw(qint32 X, qint32 Y, const QImage& Graphic) override;
    void StretchDraw(const TRect& Rect, const QImage& Graphic) override;
    void BeginPath() override;
    void EndPath() override;
    void StrokeAndFillPath() override;

    // Width of one character in the current font.
    qint32 CharWidth() const;
    // Replaces the metrics rule (nullptr: the default); false from the rule = no outline metrics.
    std::function<bool(const TFont&, TOutlineTextMetric&)> MetricsRule;

    QList<TFakeCall> Calls;
    // The calls of one kind.
    QList<TFakeCall> CallsOf(const QString& op) const;
    // "x,y:text" of every TextOut, in order (the usual thing to compare).
    QStringList TextOuts() const;
    void ClearLog() { Calls.clear(); }

private:
    TFakeCall Record(const QString& op) const;
    bool FPathOpen = false;
};

// The default metrics rule.
TOutlineTextMetric FakeMetrics(const TFont& font);

} // namespace tunelog::test
