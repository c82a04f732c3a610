#pragma once
// The drawing surface of the text renderers: a small canvas with the notions of the home
// platform's device contexts, so drawing code written against them keeps its meaning.
//
// - A font (name, Height, style, colour): Height < 0 is the character height in pixels,
//   Height > 0 the cell height (ascent + descent), 0 the default size; Size is in points at
//   96 pixels per inch. A renderer may give the font a logical override (average character
//   width, weight, quality); any later change of the font's description drops it again.
// - A brush (colour, solid or clear; a colour makes a clear brush solid) and a pen (colour,
//   width, style, joins). Width 0 is the thinnest pen.
// - State kept between calls: text alignment (TA_*), background mode, fill mode, the pen
//   position and an open path.
// - Colours are $BBGGRR values (platform/Colors.h); clNone paints nothing.
//
// TCanvas is the interface; TPainterCanvas draws through a QPainter. Tests use the fake
// of tests/support/FakeCanvas.h. Everything here lives on the GUI thread.
#include "platform/Colors.h"
#include "platform/TextAlign.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QColor;
class QFont;
class QPainter;
class QPainterPath;

namespace tunelog {

// A rectangle as the home platform gives it: Right and Bottom lie just outside.
struct TRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    qint32 Width() const { return Right - Left; }
    qint32 Height() const { return Bottom - Top; }
    bool Contains(qint32 x, qint32 y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TRect&) const = default;
};

// Background modes: text backgrounds are left alone (transparent) or painted in the brush
// colour (opaque). Changing the brush sets the mode from its style.
inline constexpr qint32 TRANSPARENT = 1;
inline constexpr qint32 OPAQUE = 2;
// Fill modes of paths.
inline constexpr qint32 ALTERNATE = 1;
inline constexpr qint32 WINDING = 2;

// Font styles (a set).
using TFontStyles = quint8;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

// Font qualities with the home platform's values.
enum class TFontQuality : quint8 {
    Default = 0,
    Draft = 1,
    Proof = 2,
    NonAntialiased = 3,
    Antialiased = 4,
    ClearType = 5,
    ClearTypeNatural = 6,
};

class TFont {
public:
    TFont() = default;
    // Copies the description and override; the change handler stays with the target.
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);
    void Assign(const TFont& other) { *this = other; }

    QString Name() const { return FName; }
    void SetName(const QString& value); // always drops the logical override
    qint32 Height() const { return FHeight; }
    void SetHeight(qint32 value);
    // Points at 96 pixels per inch: Size = −Height × 72 / 96, rounded (a cell height gives a
    // negative size); SetSize sets Height = −Size × 96 / 72, rounded.
    qint32 Size() const;
    void SetSize(qint32 value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    quint32 Color() const { return FColor; }
    void SetColor(quint32 value);
    qint32 Orientation() const { return FOrientation; } // tenths of a degree, kept only
    void SetOrientation(qint32 value);
    TFontQuality Quality() const { return FQuality; }
    void SetQuality(TFontQuality value);

    // The logical override of a renderer: average character width in pixels (0: the
    // font's own), weight (0: from the style; 700 and above bold) and quality.
    struct TOverride {
        qint32 Width = 0;
        qint32 Weight = 0;
        TFontQuality Quality = TFontQuality::Default;
        bool operator==(const TOverride&) const = default;
    };
    const std::optional<TOverride>& LogicalOverride() const { return FOverride; }
    void SetLogicalOverride(const TOverride& value);

    // Called after every change (also by Assign).
    std::function<void()> OnChange;
    // Grows with every change; lets a canvas cache what it derived from the font.
    quint64 Generation() const { return FGeneration; }

private:
    void Changed(bool dropOverride = true);

    QString FName = QStringLiteral("Tahoma");
    qint32 FHeight = -11;
    TFontStyles FStyle = 0;
    quint32 FColor = clWindowText;
    qint32 FOrientation = 0;
    TFontQuality FQuality = TFontQuality::Default;
    std::optional<TOverride> FOverride;
    quint64 FGeneration = 0;
};

enum class TBrushStyle : quint8 { Solid, Clear };

class TBrush {
public:
    TBrush() = default;
    TBrush(const TBrush& other) : FColor(other.FColor), FStyle(other.FStyle) {}
    TBrush& operator=(const TBrush& other);
    void Assign(const TBrush& other) { *this = other; }

    quint32 Color() const { return FColor; }
    void SetColor(quint32 value); // a clear brush becomes solid
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);

    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    quint32 FColor = clWhite;
    TBrushStyle FStyle = TBrushStyle::Solid;
};

enum class TPenStyle : quint8 { Solid, Dash, Dot, Clear };
// Cosmetic pens have round ends; the geometric form has mitred joins and flat ends.
enum class TPenShape : quint8 { Cosmetic, GeometricMiterFlat };

class TPen {
public:
    TPen() = default;
    TPen(const TPen& other) : FColor(other.FColor), FWidth(other.FWidth), FStyle(other.FStyle), FShape(other.FShape) {}
    TPen& operator=(const TPen& other);
    void Assign(const TPen& other) { *this = other; }

    quint32 Color() const { return FColor; }
    void SetColor(quint32 value);
    qint32 Width() const { return FWidth; }
    void SetWidth(qint32 value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    TPenShape Shape() const { return FShape; }
    void SetShape(TPenShape value);

    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    quint32 FColor = clBlack;
    qint32 FWidth = 1;
    TPenStyle FStyle = TPenStyle::Solid;
    TPenShape FShape = TPenShape::Cosmetic;
};

// Metrics of the selected font as its own tables give them (pixels, rounded): the vertical
// parts of the outline text metrics.
struct TOutlineTextMetric {
    qint32 Ascent = 0;
    qint32 Descent = 0;
    qint32 Height = 0;
    qint32 AveCharWidth = 0;
    qint32 InternalLeading = 0;
    qint32 SubscriptSizeY = 0;
    qint32 SuperscriptSizeY = 0;
    qint32 SubscriptOffsetY = 0;
    qint32 SuperscriptOffsetY = 0;
    bool operator==(const TOutlineTextMetric&) const = default;
};

class TCanvas {
public:
    TCanvas();
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont& Font() { return FFont; }
    TBrush& Brush() { return FBrush; }
    TPen& Pen() { return FPen; }

    // Text in the current font and colour at (X, Y) as the text alignment says; the
    // background in the brush colour when the background mode is OPAQUE. Into the path
    // instead while one is open.
    virtual void TextOut(qint32 X, qint32 Y, const QString& Text) = 0;
    // Width (sum of the character advances, no kerning) and cell height of Text.
    virtual QSize TextExtent(const QString& Text) = 0;
    qint32 TextWidth(const QString& Text) { return TextExtent(Text).width(); }
    qint32 TextHeight(const QString& Text) { return TextExtent(Text).height(); }
    // How many leading UTF-16 units of Text fit into MaxExtent pixels; a surrogate pair
    // counts whole or not at all.
    virtual qint32 TextMaxFittingChars(const QString& Text, qint32 MaxExtent) = 0;
    // False (and tm all 0) when the font has no outline metrics.
    virtual bool OutlineTextMetrics(TOutlineTextMetric& tm) = 0;

    virtual void MoveTo(qint32 X, qint32 Y) { FPenPos = QPoint(X, Y); }
    virtual void LineTo(qint32 X, qint32 Y) = 0;
    virtual void Polyline(const QList<QPoint>& Points) = 0;
    // Outline with the pen, inside with the brush; (X2, Y2) lies just outside.
    virtual void Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2) = 0;
    virtual void FillRect(const TRect& Rect) = 0;
    // A one-pixel frame in the brush colour.
    virtual void FrameRect(const TRect& Rect) = 0;
    virtual void Draw(qint32 X, qint32 Y, const QImage& Graphic) = 0;
    virtual void StretchDraw(const TRect& Rect, const QImage& Graphic) = 0;

    virtual void SetTextAlign(quint32 Flags) { FTextAlign = Flags; }
    virtual quint32 TextAlign() const { return FTextAlign; }
    virtual void SetBkMode(qint32 Mode) { FBkMode = Mode; }
    qint32 BkMode() const { return FBkMode; }
    virtual void SetPolyFillMode(qint32 Mode) { FPolyFillMode = Mode; }
    qint32 PolyFillMode() const { return FPolyFillMode; }
    QPoint PenPos() const { return FPenPos; }

    // Paths: between BeginPath and EndPath text outputs become outlines of a path;
    // StrokeAndFillPath fills it with the brush (the fill mode's rule), strokes it with
    // the pen and discards it.
    virtual void BeginPath() = 0;
    virtual void EndPath() = 0;
    virtual void StrokeAndFillPath() = 0;

protected:
    // The font, brush or pen changed; derived canvases drop what they cached.
    virtual void FontChanged() {}
    virtual void BrushChanged() {}
    virtual void PenChanged() {}

    QPoint FPenPos;

private:
    TFont FFont;
    TBrush FBrush;
    TPen FPen;
    quint32 FTextAlign = TA_TOP | TA_LEFT;
    qint32 FBkMode = OPAQUE;
    qint32 FPolyFillMode = ALTERNATE;
};

// The QFont that draws `font` (family, pixel size from the Height rule, style, stretch from
// the logical width, weight, antialiasing from the quality; kerning off). Results are
// cached per font description.
QFont QFontFor(const TFont& font);
// The outline metrics of `font` from its own tables (OS/2, hhea, head); false with all 0
// when it has none.
bool OutlineTextMetricsFor(const TFont& font, TOutlineTextMetric& tm);
// How `font` draws its glyphs under a renderer's logical override: the horizontal scale its
// logical width gives them (a whole percentage, as the font is stretched; 1 without an
// override) and its style with the override's weight in place of the bold bit.
float GlyphStretchFor(const TFont& font);
TFontStyles DrawnStyleFor(const TFont& font);
// Width of Text in `font` as TCanvas::TextExtent measures it, and the fitting count of
// TCanvas::TextMaxFittingChars; what a painter-less canvas can measure with.
qint32 TextWidthFor(const TFont& font, const QString& Text);
qint32 TextMaxFittingCharsFor(const TFont& font, const QString& Text, qint32 MaxExtent);

QColor ColorToQColor(quint32 color);

// The canvas over a painter (not owned) whose device it draws on. The painter's own pen,
// brush and font are set by each call; its clipping and transformation are left alone.
class TPainterCanvas : public TCanvas {
public:
    explicit TPainterCanvas(QPainter& painter);
    ~TPainterCanvas() override;

    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    QSize TextExtent(const QString& Text) override;
    qint32 TextMaxFittingChars(const QString& Text, qint32 MaxExtent) override;
    bool OutlineTextMetrics(TOutlineTextMetric& tm) override;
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

    QPainter& Painter() { return FPainter; }

private:
    void ApplyPen();

    QPainter& FPainter;
    std::unique_ptr<QPainterPath> FPath;
    bool FPathOpen = false;
};

} // namespace tunelog
