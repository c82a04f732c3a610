/*
 * Keeps the state that text is drawn with and puts text, frames, shading and images on a canvas.
 * The base class holds the layout box, the effects and the stacks of fonts, colours, heights and
 * names, and can save and restore them as one snapshot around a pass. The GDI class measures and
 * draws through its master canvas. Its TextOut reads that state and works from back to front:
 * frame, shading, shadow, outline, then the text. Pushes and pops have to pair up, because later
 * text uses whatever they leave behind.
 */
#include "textrender/CanvasRender.h"

#include "platform/Rounding.h"

#include "foundation/DUtil.h"
#include "textrender/DarkModeColors.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace tunelog {

namespace {

QString upper(const QString& text)
{
    return QLocale().toUpper(text);
}

// The items of a stack from the bottom up; the stack is left as it was.
template <class Stack, class List>
List stackItems(Stack& stack)
{
    // Pop yields the top first, so prepending puts the bottom first: a stack filled with 1, 2, 3
    // gives the list 1, 2, 3. Pushing in that order rebuilds it, which is why the stack is taken
    // by non-const reference.
    List items;
    while (stack.Count() > 0)
        items.prepend(stack.Pop());
    for (const auto& item : items)
        stack.Push(item);
    return items;
}

template <class Stack, class List>
void setStackItems(Stack& stack, const List& items)
{
    // Entries left by unbalanced tags have to go first, or the saved ones would be stacked on top
    // of them.
    stack.Clear();
    for (const auto& item : items)
        stack.Push(item);
}

} // namespace

// ---- TRecallStack -------------------------------------------------------------------------

TRecallStack::~TRecallStack()
{
    Clear();
}

TFont& TRecallStack::Push(TFont& font)
{
    // Keeps the font's address together with a copy of its value, so the font has to live until
    // the entry is taken off.
    FFontStack.emplace_back(&font, font);
    return font;
}

void TRecallStack::ForgetFont()
{
    // A pop without a matching push changes nothing.
    if (FFontStack.empty())
        return;
    auto [target, saved] = std::move(FFontStack.back());
    FFontStack.pop_back();
    target->Assign(saved);
}

void TRecallStack::Clear()
{
    // Fonts are put back from the newest entry to the oldest, so a font pushed several times ends
    // with the value it had at its first push.
    while (!FFontStack.empty())
        ForgetFont();
}

// ---- TCanvasRender ------------------------------------------------------------------------

TCanvasRender::~TCanvasRender() = default;

void TCanvasRender::Init()
{
    // Chords start with a copy of the text font, taken before UpdateFont sets its override.
    FChordFont = Font();
    UpdateFont();
    SetTextOutShadowOnly(clNone);
}

void TCanvasRender::SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight)
{
    // Keeping the box within the layout's range lets later sums of edges and widths fit.
    FLeft = LayoutCoordinate(ALeft);
    FTop = LayoutCoordinate(ATop);
    FWidth = LayoutCoordinate(AWidth);
    FHeight = LayoutCoordinate(AHeight);
}

void TCanvasRender::PushFont()
{
    FRecallStack.Push(Font());
}

void TCanvasRender::PopFont()
{
    FRecallStack.ForgetFont();
    // Width, weight and quality are worked out from the font in force, so they are set anew after
    // it changes back.
    UpdateFont();
}

void TCanvasRender::ClearFontStack()
{
    FRecallStack.Clear();
}

void TCanvasRender::PushFontColor()
{
    // The stack holds signed numbers; casting there and back keeps all 32 bits, so large colour
    // values come back unchanged.
    FFontColorStack.Push(qint32(Font().Color()));
}

void TCanvasRender::PopFontColor()
{
    Font().SetColor(quint32(FFontColorStack.Pop()));
}

void TCanvasRender::PushFontHeight()
{
    FFontHeightStack.Push(Font().Height());
}

void TCanvasRender::PopFontHeight()
{
    const qint32 h = FFontHeightStack.Pop();
    // A popped 0 is not taken as a height; the font keeps the one it has.
    if (h != 0)
        Font().SetHeight(h);
}

void TCanvasRender::PushFontName()
{
    FFontNameStack.Push(Font().Name());
}

void TCanvasRender::PopFontName()
{
    const QString name = FFontNameStack.Pop();
    // As with the height, an empty name leaves the font as it is.
    if (!name.isEmpty())
        Font().SetName(name);
}

// Not const, because reading the stacks empties and refills them. The current drawing position is
// not included. A field added here has to be added to RestoreLayoutState too, or a change made by
// markup would carry over into the next pass.
TCanvasRender::TLayoutState TCanvasRender::SaveLayoutState()
{
    TLayoutState s;
    s.ChordFont = FChordFont;
    s.Shadow = FShadow;
    s.ShadowColor = FShadowColor;
    s.OutLine = FOutLine;
    s.OutLineColor = FOutLineColor;
    s.OutLineWidth = FOutLineWidth;
    s.Frame = FFrame;
    s.FrameWidth = FFrameWidth;
    s.FramePadding = FFramePadding;
    s.Shading = FShading;
    s.ShadingColor = FShadingColor;
    s.ShadingPadding = FShadingPadding;
    s.ShadingMinWidth = FShadingMinWidth;
    s.DarkMode = FDarkMode;
    s.RTL = FRTL;
    s.Left = FLeft;
    s.Top = FTop;
    s.Width = FWidth;
    s.Height = FHeight;
    s.Fonts = FRecallStack.Entries();
    s.FontColors = stackItems<TIntStack, QList<qint32>>(FFontColorStack);
    s.FontHeights = stackItems<TIntStack, QList<qint32>>(FFontHeightStack);
    s.FontNames = stackItems<TStringStack, QStringList>(FFontNameStack);
    return s;
}

void TCanvasRender::RestoreLayoutState(const TLayoutState& s)
{
    FChordFont = s.ChordFont;
    FShadow = s.Shadow;
    FShadowColor = s.ShadowColor;
    FOutLine = s.OutLine;
    FOutLineColor = s.OutLineColor;
    FOutLineWidth = s.OutLineWidth;
    FFrame = s.Frame;
    FFrameWidth = s.FrameWidth;
    FFramePadding = s.FramePadding;
    FShading = s.Shading;
    FShadingColor = s.ShadingColor;
    FShadingPadding = s.ShadingPadding;
    FShadingMinWidth = s.ShadingMinWidth;
    FDarkMode = s.DarkMode;
    FRTL = s.RTL;
    FLeft = s.Left;
    FTop = s.Top;
    FWidth = s.Width;
    FHeight = s.Height;
    RestoreFontStacks(s);
}

// Separate from RestoreLayoutState because DoDraw, between measuring and drawing, resets the
// stacks but keeps the effects and the box.
void TCanvasRender::RestoreFontStacks(const TLayoutState& s)
{
    FRecallStack.SetEntries(s.Fonts);
    setStackItems(FFontColorStack, s.FontColors);
    setStackItems(FFontHeightStack, s.FontHeights);
    setStackItems(FFontNameStack, s.FontNames);
}

void TCanvasRender::SwitchScript(bool& state, bool Value, bool subscript)
{
    // Repeating the same value does nothing, so each switch on pushes one height and the matching
    // switch off pops it.
    if (Value == state)
        return;
    if (Value) {
        // The metrics are read while the font still has its full size. TextOut later takes the
        // vertical offset from this copy, not from the reduced font.
        GetLVTextMetrics(FOutlineTextmetric);
        PushFontHeight();
        Font().SetHeight(subscript ? FOutlineTextmetric.otmptSubscriptSize : FOutlineTextmetric.otmptSuperscriptSize);
    } else {
        PopFontHeight();
    }
    state = Value;
}

void TCanvasRender::SetSubScript(bool Value)
{
    // The other script is ended first, which brings the full height back; otherwise the new size
    // would be worked out from an already reduced font.
    SwitchScript(FSuperScript, false, false);
    SwitchScript(FSubScript, Value, true);
}

void TCanvasRender::SetSuperScript(bool Value)
{
    SwitchScript(FSubScript, false, true);
    SwitchScript(FSuperScript, Value, false);
}

qint32 TCanvasRender::MirroredX(qint32 X, qint32 width) const
{
    // The gap on the left becomes the gap on the right. With left 10, width 100, X 20 and a text
    // 30 wide the result is 70: the text ends at 100, 10 before the right edge at 110. The sum is
    // done in 64 bits.
    return LayoutCoordinate(2 * qint64(FLeft) + FWidth - X - width);
}

qint16 TCanvasRender::GetVarStore(QChar Index) const
{
    // The slots belong to the codes 32 to 127, so "A" (65) uses slot 33. Codes outside that range
    // share the first or the last slot.
    return FVarStore[EnsureRangeWord(Index.unicode(), 32, 127) - 32];
}

void TCanvasRender::SetVarStore(QChar Index, qint16 Value)
{
    FVarStore[EnsureRangeWord(Index.unicode(), 32, 127) - 32] = Value;
}

qint32 TCanvasRender::NextTabFromPos(qint32 APosition) const
{
    // A tab is a ninth of the box width; at least 1 avoids a division by zero in a box narrower
    // than 9. With width 900 the step is 100, so 250 leads to 300, and 300, already on a stop, to
    // 400.
    const qint64 step = std::max(1, FWidth / 9);
    return LayoutCoordinate(step * (APosition / step + 1));
}

qint32 TCanvasRender::GetTabs(qint32 Index) const
{
    // -1 asks for the next stop after the current position; other indexes give 0.
    return Index == -1 ? NextTabFromPos(FCurX) : 0;
}

// ---- TCanvasRenderGDI ---------------------------------------------------------------------

TCanvasRenderGDI::TCanvasRenderGDI(TCanvas& ACanvas) : FMasterCanvas(ACanvas)
{
    // Called here and not in the base constructor, where the virtual UpdateFont would not yet
    // reach this class.
    Init();
}

void TCanvasRenderGDI::UpdateFont()
{
    TFont& font = Font();
    font.SetName(font.Name());
    TLVTextMetric tm;
    GetLVTextMetrics(tm);
    TFont::TOverride over;
    over.Width = RoundHalfEven(tm.tmAveCharWidth * TWMulti());
    // Halves round to the even neighbour: an average width of 7 times 1.5 is 10.5 and gives 10.
    over.Weight = font.Style() & fsBold ? 700 : 400;
    over.Quality = ClearType() ? TFontQuality::ClearType : TFontQuality::Antialiased;
    font.SetLogicalOverride(over);
}

void TCanvasRenderGDI::GetLVTextMetrics(TLVTextMetric& tm)
{
    TOutlineTextMetric otm;
    FMasterCanvas.OutlineTextMetrics(otm); // all 0 when the font has none
    tm.tmAscent = otm.Ascent;
    tm.tmDescent = otm.Descent;
    tm.tmHeight = otm.Height;
    tm.tmAveCharWidth = otm.AveCharWidth;
    tm.tmInternalLeading = otm.InternalLeading;
    tm.otmptSubscriptSize = otm.SubscriptSizeY;
    tm.otmptSuperscriptSize = otm.SuperscriptSizeY;
    tm.otmptSubscriptOffset = otm.SubscriptOffsetY;
    tm.otmptSuperscriptOffset = otm.SuperscriptOffsetY;
}

qint32 TCanvasRenderGDI::TextWidth(const QString& Text)
{
    // TextOut refreshes the font and applies the upper case in the same way, so measured and drawn
    // widths agree.
    UpdateFont();
    return FMasterCanvas.TextWidth(CasedText(Text));
}

QString TCanvasRenderGDI::CasedText(const QString& Text) const
{
    return UpperCase() ? upper(Text) : Text;
}

void TCanvasRenderGDI::DrawImage(qint32 X, qint32 Y, const QImage& AGraphic)
{
    // Images are left out while a shadow or an outline of width 1 or more is on; with an outline
    // width of 0 or less they are drawn.
    if (Shadow() || (OutLine() && OutLineWidth() >= 1))
        return;
    FMasterCanvas.Draw(RTL() ? MirroredX(X, AGraphic.width()) : X, Y, AGraphic);
}

void TCanvasRenderGDI::Polyline(const QList<QPoint>& Points)
{
    FMasterCanvas.Polyline(Points);
}

bool TCanvasRenderGDI::MapsForDarkMode()
{
    // Colours are mapped if the background brush is clear or black. On another brush colour the
    // text keeps its own colour, even in dark mode.
    return DarkMode() && (Brush().Style() == TBrushStyle::Clear || Brush().Color() == 0x000000);
}

quint32 TCanvasRenderGDI::TextColorFor(quint32 Color)
{
    return MapsForDarkMode() ? DarkModeColor(Color) : Color;
}

qint32 TCanvasRenderGDI::GetTextMaxFittingChars(const QString& Text, qint32 MaxExtent)
{
    return FMasterCanvas.TextMaxFittingChars(Text, MaxExtent);
}

void TCanvasRenderGDI::DrawText(qint32 X, qint32 Y, const QString& Text)
{
    FMasterCanvas.TextOut(X, Y, Text);
}

void TCanvasRenderGDI::BeginTextPath()
{
    // With an opaque background the path would take in the character boxes instead of the glyph
    // outlines. Winding fill keeps overlapping parts of a glyph solid.
    FMasterCanvas.SetBkMode(TRANSPARENT);
    FMasterCanvas.SetPolyFillMode(WINDING);
    FMasterCanvas.BeginPath();
    FPathOpen = true;
}

void TCanvasRenderGDI::EndTextPath()
{
    FMasterCanvas.EndPath();
    FPathOpen = false;
}

void TCanvasRenderGDI::StrokeAndFillTextPath()
{
    // The copy includes the width DrawTextAfterOutline has just set, so that width is still in
    // force after the restore.
    const TPen savedPen = Pen();
    const TBrush savedBrush = Brush();
    Pen().SetColor(OutLineColor());
    Brush().SetColor(Font().Color());
    FMasterCanvas.StrokeAndFillPath();
    Brush().Assign(savedBrush);
    Pen().Assign(savedPen);
}

void TCanvasRenderGDI::TextOut(qint32 AX, qint32 AY, const QString& Text)
{
    // A colour of clNone hides the text together with its frame and shading.
    if (Font().Color() == clNone)
        return;
    // Within the layout's range, the sums below (box edges, frame, mirroring) stay in 32 bits.
    const qint32 X = LayoutCoordinate(AX);
    const qint32 Y = LayoutCoordinate(AY);

    bool colourReplaced = false;
    if (MapsForDarkMode()) {
        PushFontColor();
        Font().SetColor(DarkModeColor(Font().Color()));
        colourReplaced = true;
    }
    // Pops the replaced colour on every way out, since the function has several early returns.
    struct RestoreColour {
        TCanvasRender* render;
        bool active;
        ~RestoreColour()
        {
            if (active)
                render->PopFontColor();
        }
    } restore{this, colourReplaced};

    UpdateFont();
    TLVTextMetric tm;
    GetLVTextMetrics(tm);

    qint32 offset = 0;
    // y grows downwards, so a superscript is moved by a negative offset and a subscript by a
    // positive one.
    if (SuperScript())
        offset = -OutlineTextmetric().otmptSuperscriptOffset;
    else if (SubScript())
        offset = OutlineTextmetric().otmptSubscriptOffset;
    const qint32 y = Y + offset;

    QString text = CasedText(Text);

    // One character more than fits; the device clips it. A surrogate pair stays whole.
    qint32 limit = Width();
    // A text starting left of the box may use the part outside as well: with left 10, width 100
    // and X -10 the limit is 120.
    if (X < Left())
        limit = LayoutCoordinate(qint64(limit) + Left() - X);
    qint32 keep = GetTextMaxFittingChars(text, limit) + 1;
    if (keep < text.size() && keep > 0 && text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        ++keep;
    text.truncate(keep);

    // Measured after the cut, so frame, shading and mirroring follow the text that is really
    // drawn.
    const qint32 w = LayoutCoordinate(FMasterCanvas.TextWidth(text));
    // Right to left: mirrored inside the box once, before the frame, the boxes and the text.
    const qint32 x = RTL() ? MirroredX(X, w) : X;

    if (Frame()) {
        const TPen savedPen = Pen();
        // The all-white flag comes before the shadow-only colour, and that before the shadow and
        // font colours.
        quint32 colour = Shadow() ? ShadowColor() : Font().Color();
        if (Flags() & crf_AllWhite)
            colour = clWhite;
        else if (TextOutShadowOnly() != clNone)
            colour = TextOutShadowOnly();
        Pen().SetColor(colour);
        Pen().SetWidth(FrameWidth());
        const qint32 p = FramePadding();
        FMasterCanvas.Rectangle(x - p, y - tm.tmAscent - p - 5, x + w + p, y + p + 5);
        Pen().Assign(savedPen);
    }

    // Fills the area from ascent to descent in the font's colour and draws no text.
    if (Flags() & crf_ColoredBackgroundInsteadOfText) {
        const TBrush savedBrush = Brush();
        Brush().SetColor(Font().Color());
        FMasterCanvas.FillRect(TRect{x, y - tm.tmAscent, x + w, y + tm.tmDescent});
        Brush().Assign(savedBrush);
        return;
    }

    // A shading pass ends here even if no shading is set, so it draws no text.
    if (Flags() & crf_ShadingOnly) {
        if (Shading()) {
            const TBrush savedBrush = Brush();
            Brush().SetColor(ShadingColor());
            // The whole mask is compared, because TA_BASELINE contains the bit of TA_BOTTOM and a
            // plain non-zero test would accept both.
            const qint32 e = (GetTextAlign() & TA_BASELINE) == TA_BASELINE ? tm.tmDescent : 0;
            const qint32 il = tm.tmInternalLeading;
            qint32 left = x - ShadingPadding() - il;
            qint32 right = x + w + ShadingPadding() + il;
            // The minimum is a percentage of the box width, and the widened area is centred in the
            // box, not on the text. With left 0, width 300 and 50 percent, an 80 wide area becomes
            // 150 wide, from 75 to 225.
            const qint32 m = RoundHalfEven(ShadingMinWidth() / 100.0 * Width());
            if (right - left < m) {
                const qint32 c = Left() + Width() / 2;
                left = c - m / 2;
                right = c + m / 2;
            }
            const qint32 top = y - tm.tmAscent - il - ShadingPadding() - 5 + e;
            const qint32 bottom = y + ShadingPadding() + 5 + e;
            FMasterCanvas.FillRect(TRect{left, top, right, bottom});
            Brush().Assign(savedBrush);
        }
        return;
    }

    if (TextOutShadowOnly() != clNone) {
        // The colour is not put back here; DrawShadow saves the font before the pass and restores
        // it afterwards.
        Font().SetColor(TextOutShadowOnly());
        DrawText(x, y, text);
        return;
    }

    if (Shadow()) {
        // Font heights can be negative, hence the absolute value. A height of -10 moves the shadow
        // by 1, -30 by 2 and 40 by 3.
        const qint32 h = std::abs(Font().Height());
        const qint32 d = h <= 10 ? 1 : h <= 36 ? 2 : 3;
        PushFont();
        Font().SetColor(ShadowColor());
        DrawText(x + d, y + d, text);
        PopFont();
    }

    const bool allWhite = Flags() & crf_AllWhite;
    if (OutLine() && OutLineWidth() >= 1)
        DrawOutlinedText(x, y, text, allWhite);

    // Both colours stay white after the call. In DrawAllWhite the font comes back through PopFont
    // and the outline colour through DoDraw's snapshot.
    if (allWhite) {
        Font().SetColor(clWhite);
        SetOutLineColor(clWhite);
    }

    DrawTextAfterOutline(x, y, text);
}

// Builds the outline from shifted copies: one in the centre and four diagonal ones at distance 1,
// plus four at distance 2 for widths above 1. A width of 5 therefore looks like 2. The text itself
// comes last, on top of them.
void TCanvasRenderGDI::DrawOutlinedText(qint32 x, qint32 y, const QString& text, bool allWhite)
{
    const quint32 saved = Font().Color();
    Font().SetColor(allWhite ? clWhite : OutLineColor());
    DrawText(x, y, text);
    DrawText(x - 1, y - 1, text);
    DrawText(x + 1, y - 1, text);
    DrawText(x - 1, y + 1, text);
    DrawText(x + 1, y + 1, text);
    if (OutLineWidth() > 1) {
        DrawText(x - 2, y - 2, text);
        DrawText(x + 2, y - 2, text);
        DrawText(x - 2, y + 2, text);
        DrawText(x + 2, y + 2, text);
    }
    // In an all-white pass the font stays white, so the final copy matches its outline.
    if (!allWhite)
        Font().SetColor(saved);
    DrawText(x, y, text);
}

// Handles text without an outline and outlines of width 0 or less. For a width of 1 or more it
// draws nothing, because DrawOutlinedText has already put the text on top.
void TCanvasRenderGDI::DrawTextAfterOutline(qint32 x, qint32 y, const QString& text)
{
    if (!OutLine()) {
        DrawText(x, y, text);
    } else if (OutLineWidth() <= 0) {
        BeginTextPath();
        DrawText(x, y, text);
        EndTextPath();
        // The sign just selects this path method; its size is the pen width, so -3 strokes with 3.
        Pen().SetWidth(std::abs(OutLineWidth()));
        StrokeAndFillTextPath();
        Pen().SetWidth(1);
        FMasterCanvas.SetBkMode(TRANSPARENT);
        // The stroke runs along both sides of the glyph's edge, so drawing the text again covers
        // its inner part.
        DrawText(x, y, text);
    }
}

} // namespace tunelog
