#pragma once
// The drawing target and drawing state of the markup engine (CanvasHelper.h): the text box
// and the current position, the font, brush and pen, the style switches of the markup
// (shadow, outline, frame, shading, sub- and superscript, upper case, dark mode, width
// factor, ClearType), stacks that restore fonts and font attributes, a small variable
// store, the chord font and the colour of bass notes.
//
// TCanvasRender leaves measuring and drawing to its descendants; TCanvasRenderGDI does
// them on a TCanvas (platform/gui/Canvas.h), which it does not own. A descendant must call
// Init() at the end of its constructor, once its target is ready: Init takes the chord
// font from the target's font and makes the output font match the settings.
//
// Renderers live on the GUI thread, one at a time per canvas.
#include "foundation/DClasses.h"
#include "platform/gui/Canvas.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

namespace tunelog {

// Positions, widths and heights of the layout stay within ±2^28 pixels, far beyond any
// screen: a renderer's sum of a few of them cannot leave the 32-bit range. LayoutCoordinate
// clamps a sum taken in 64 bits into that range, so markup values that would push a position
// past it saturate instead of wrapping.
inline constexpr qint64 MaxLayoutCoordinate = qint64(1) << 28;
inline qint32 LayoutCoordinate(qint64 v)
{
    return qint32(std::clamp<qint64>(v, -MaxLayoutCoordinate, MaxLayoutCoordinate));
}

// Nine font metrics in this order; the last four are the vertical parts of the outline
// text metrics.
struct TLVTextMetric {
    qint32 tmAscent = 0;
    qint32 tmDescent = 0;
    qint32 tmHeight = 0;
    qint32 tmAveCharWidth = 0;
    qint32 tmInternalLeading = 0;
    qint32 otmptSubscriptSize = 0;
    qint32 otmptSuperscriptSize = 0;
    qint32 otmptSubscriptOffset = 0;
    qint32 otmptSuperscriptOffset = 0;
    bool operator==(const TLVTextMetric&) const = default;
};

// The variable store: one SmallInt for each of the characters #32..#127.
using TInt26Array = std::array<qint16, 96>;

using TQKCanvasRenderFlags = quint8;
inline constexpr TQKCanvasRenderFlags crf_AllWhite = 1;
inline constexpr TQKCanvasRenderFlags crf_ColoredBackgroundInsteadOfText = 2;
inline constexpr TQKCanvasRenderFlags crf_ShadingOnly = 4;

// Font snapshots: Push copies a font, ForgetFont writes the last copy back into the font it
// was taken from, Clear writes every copy back in reverse order. The fonts must outlive
// the stack's entries; destroying the stack clears it.
class TRecallStack {
public:
    TRecallStack() = default;
    ~TRecallStack();
    TRecallStack(const TRecallStack&) = delete;
    TRecallStack& operator=(const TRecallStack&) = delete;

    TFont& Push(TFont& font);
    void ForgetFont();
    void Clear();
    qint32 Count() const { return qint32(FFontStack.size()); }

    // The copies as they stand, and a saved set put back in their place (no font is written).
    using TEntries = std::vector<std::pair<TFont*, TFont>>;
    const TEntries& Entries() const { return FFontStack; }
    void SetEntries(const TEntries& entries) { FFontStack = entries; }

private:
    TEntries FFontStack;
};

class TCanvasRender {
public:
    // What a layout pass may change on the renderer besides the font, brush, pen and the
    // switches the engine's own snapshot restores (TCanvasStateStorage, LineElements.h): the
    // chord font, the shadow, outline, frame, shading and dark-mode settings, the box, the
    // right-to-left flag and the four font stacks. The engine saves it before a pass and puts
    // it back after, so no pass leaves anything to the next (CanvasHelper.h). The caller's own
    // settings, which no markup changes (flags, shadow-only colour, bass colour, variable
    // store), are not part of it.
    struct TLayoutState {
        TFont ChordFont;
        bool Shadow = false;
        quint32 ShadowColor = 0;
        bool OutLine = false;
        quint32 OutLineColor = 0;
        qint32 OutLineWidth = 0;
        bool Frame = false;
        qint32 FrameWidth = 0;
        qint32 FramePadding = 0;
        bool Shading = false;
        quint32 ShadingColor = 0;
        qint32 ShadingPadding = 0;
        qint32 ShadingMinWidth = 0;
        bool DarkMode = false;
        bool RTL = false;
        qint32 Left = 0, Top = 0, Width = 0, Height = 0;
        TRecallStack::TEntries Fonts;
        QList<qint32> FontColors;
        QList<qint32> FontHeights;
        QStringList FontNames;
    };

    virtual ~TCanvasRender();
    TCanvasRender(const TCanvasRender&) = delete;
    TCanvasRender& operator=(const TCanvasRender&) = delete;

    // The eleven operations of a drawing target.
    virtual TFont& GetFont() = 0;
    virtual TBrush& GetBrush() = 0;
    virtual TPen& GetPen() = 0;
    virtual void UpdateFont() = 0;
    virtual void TextOut(qint32 X, qint32 Y, const QString& Text) = 0;
    virtual void GetLVTextMetrics(TLVTextMetric& tm) = 0;
    virtual qint32 TextWidth(const QString& Text) = 0;
    virtual void DrawImage(qint32 X, qint32 Y, const QImage& AGraphic) = 0;
    virtual void Polyline(const QList<QPoint>& Points) = 0;
    virtual void SetTextAlign(quint32 Flags) = 0;
    virtual quint32 GetTextAlign() = 0;
    // The colour a text output in `Color` shows: where TextOut maps colours for dark mode,
    // the mapped one, else `Color` itself. Lines drawn beside text (the natural sign of a
    // chord) take it, so they show as the text does.
    virtual quint32 TextColorFor(quint32 Color) { return Color; }

    TFont& Font() { return GetFont(); }
    TBrush& Brush() { return GetBrush(); }
    TPen& Pen() { return GetPen(); }

    void SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight);
    qint32 Left() const { return FLeft; }
    qint32 Top() const { return FTop; }
    qint32 Width() const { return FWidth; }
    qint32 Height() const { return FHeight; }

    // Font stacks.
    void PushFont();
    void PopFont();
    void ClearFontStack();
    void PushFontColor();
    void PopFontColor();   // black when the stack is empty
    void PushFontHeight();
    void PopFontHeight();  // an empty stack leaves the height
    void PushFontName();
    void PopFontName();    // an empty stack leaves the name

    TLayoutState SaveLayoutState();
    void RestoreLayoutState(const TLayoutState& state);
    // Only the four font stacks of a saved state; no font is written.
    void RestoreFontStacks(const TLayoutState& state);

    qint16 GetVarStore(QChar Index) const;
    void SetVarStore(QChar Index, qint16 Value);
    // The next tab stop strictly after APosition; stops every Width div 9 pixels (at least 1).
    qint32 NextTabFromPos(qint32 APosition) const;
    // −1: the next tab stop after the current x; 0 for every other index.
    qint32 GetTabs(qint32 Index) const;
    void SetTabs(qint32, qint32) {}
    bool WordWrapNeeded(qint32 Position) const { return Position > FWidth; }

    double TWMulti() const { return FTWMulti; }
    void SetTWMulti(double v) { FTWMulti = v; }
    bool ClearType() const { return FClearType; }
    void SetClearType(bool v) { FClearType = v; }
    bool Frame() const { return FFrame; }
    void SetFrame(bool v) { FFrame = v; }
    bool RTL() const { return FRTL; }
    void SetRTL(bool v) { FRTL = v; }
    // Right to left: where something `width` wide placed at X lands, mirrored inside the box.
    qint32 MirroredX(qint32 X, qint32 width) const;
    bool SubScript() const { return FSubScript; }
    void SetSubScript(bool Value);
    bool SuperScript() const { return FSuperScript; }
    void SetSuperScript(bool Value);
    const TLVTextMetric& OutlineTextmetric() const { return FOutlineTextmetric; }
    // Writes the sub- and superscript state back as a snapshot holds it (no font change).
    void RestoreScriptState(bool super, bool sub, const TLVTextMetric& tm)
    {
        FSuperScript = super;
        FSubScript = sub;
        FOutlineTextmetric = tm;
    }
    bool UpperCase() const { return FUppercase; }
    void SetUpperCase(bool v) { FUppercase = v; }
    quint32 ChordColorBass() const { return FChordColorBass; }
    void SetChordColorBass(quint32 v) { FChordColorBass = v; }
    TFont& ChordFont() { return FChordFont; }
    quint32 TextOutShadowOnly() const { return FTextOutShadowOnly; }
    void SetTextOutShadowOnly(quint32 v) { FTextOutShadowOnly = v; }
    bool Shadow() const { return FShadow; }
    void SetShadow(bool v) { FShadow = v; }
    bool OutLine() const { return FOutLine; }
    void SetOutLine(bool v) { FOutLine = v; }
    quint32 OutLineColor() const { return FOutLineColor; }
    void SetOutLineColor(quint32 v) { FOutLineColor = v; }
    quint32 ShadowColor() const { return FShadowColor; }
    void SetShadowColor(quint32 v) { FShadowColor = v; }
    qint32 OutLineWidth() const { return FOutLineWidth; }
    void SetOutLineWidth(qint32 v) { FOutLineWidth = v; }
    qint32 FrameWidth() const { return FFrameWidth; }
    void SetFrameWidth(qint32 v) { FFrameWidth = v; }
    qint32 FramePadding() const { return FFramePadding; }
    void SetFramePadding(qint32 v) { FFramePadding = v; }
    quint32 ShadingColor() const { return FShadingColor; }
    void SetShadingColor(quint32 v) { FShadingColor = v; }
    bool Shading() const { return FShading; }
    void SetShading(bool v) { FShading = v; }
    TQKCanvasRenderFlags Flags() const { return FFlags; }
    void SetFlags(TQKCanvasRenderFlags v) { FFlags = v; }
    qint32 ShadingPadding() const { return FShadingPadding; }
    void SetShadingPadding(qint32 v) { FShadingPadding = v; }
    qint32 ShadingMinWidth() const { return FShadingMinWidth; }
    void SetShadingMinWidth(qint32 v) { FShadingMinWidth = v; }
    bool DarkMode() const { return FDarkMode; }
    void SetDarkMode(bool v) { FDarkMode = v; }

    // The layout's position (CanvasHelper.h): where the current paragraph started, the
    // current point; set and read directly by the layout passes.
    qint32 FLastParagraphStart = 0;
    qint32 FCurY = 0;
    qint32 FCurX = 0;

protected:
    TCanvasRender() = default;
    // Called by the most derived constructor once its target is ready.
    void Init();

private:
    void SwitchScript(bool& state, bool Value, bool subscript);

    double FTWMulti = 1.0;
    bool FClearType = false;
    bool FFrame = false;
    bool FRTL = false;
    qint32 FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FSubScript = false;
    bool FSuperScript = false;
    TLVTextMetric FOutlineTextmetric;
    bool FUppercase = false;
    quint32 FChordColorBass = clDefault;
    TFont FChordFont;
    quint32 FTextOutShadowOnly = clNone;
    TRecallStack FRecallStack;
    TIntStack FFontColorStack;
    TStringStack FFontNameStack;
    TIntStack FFontHeightStack;
    bool FShadow = false;
    bool FOutLine = false;
    quint32 FOutLineColor = clBlack;
    quint32 FShadowColor = clBlack;
    qint32 FOutLineWidth = 0;
    TInt26Array FVarStore{};
    qint32 FFrameWidth = 0;
    qint32 FFramePadding = 0;
    quint32 FShadingColor = 0;
    bool FShading = false;
    TQKCanvasRenderFlags FFlags = 0;
    qint32 FShadingPadding = 4;
    qint32 FShadingMinWidth = 0;
    bool FDarkMode = false;
};

// Draws on a TCanvas through its font, brush, pen and text alignment.
//
// TextOut: nothing in colour clNone; in dark mode the colour is mapped (DarkModeColor)
// when the brush is clear or black and restored afterwards, also when drawing fails; the
// text is cut one character after what fits into the box (never inside a surrogate
// pair); right to left, its place is mirrored inside the box; then frame, coloured
// background, shading box, or the text with shadow and outline (copies for widths ≥ 1, a
// stroked path for widths ≤ 0). DrawImage mirrors an image's place the same way.
class TCanvasRenderGDI : public TCanvasRender {
public:
    explicit TCanvasRenderGDI(TCanvas& ACanvas);

    TFont& GetFont() override { return FMasterCanvas.Font(); }
    TBrush& GetBrush() override { return FMasterCanvas.Brush(); }
    TPen& GetPen() override { return FMasterCanvas.Pen(); }
    // The plain font again, then its average width × TWMulti, weight 700/400 and the
    // ClearType or antialiased quality as a logical override.
    void UpdateFont() override;
    void TextOut(qint32 X, qint32 Y, const QString& Text) override;
    // All 0 for a font without outline metrics.
    void GetLVTextMetrics(TLVTextMetric& tm) override;
    qint32 TextWidth(const QString& Text) override;
    // Nothing while a shadow or a copy outline is on.
    void DrawImage(qint32 X, qint32 Y, const QImage& AGraphic) override;
    void Polyline(const QList<QPoint>& Points) override;
    void SetTextAlign(quint32 Flags) override { FMasterCanvas.SetTextAlign(Flags); }
    quint32 GetTextAlign() override { return FMasterCanvas.TextAlign(); }
    quint32 TextColorFor(quint32 Color) override;

    TCanvas& Canvas() { return FMasterCanvas; }

protected:
    // Text as TextOut and TextWidth draw and measure it: upper-cased by the current locale's
    // rules ("i" becomes a dotted capital I in a Turkish locale) while UpperCase is on.
    QString CasedText(const QString& Text) const;
    // The steps of TextOut that other targets do their own way: the outline as copies
    // around the text (OutLine with a width of 1 or more), and what follows the all-white
    // switch (the plain text, or the text with a stroked path outline for widths ≤ 0).
    virtual void DrawOutlinedText(qint32 x, qint32 y, const QString& text, bool allWhite);
    virtual void DrawTextAfterOutline(qint32 x, qint32 y, const QString& text);
    void DrawText(qint32 X, qint32 Y, const QString& Text);

private:
    // Dark mode maps the colour of text on a clear or black brush.
    bool MapsForDarkMode();
    qint32 GetTextMaxFittingChars(const QString& Text, qint32 MaxExtent);
    void BeginTextPath();
    void EndTextPath();
    void StrokeAndFillTextPath();

    bool FPathOpen = false;
    TCanvas& FMasterCanvas;
};

} // namespace tunelog
