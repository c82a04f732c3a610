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

} // namespace

// ---- TRecallStack -------------------------------------------------------------------------

TRecallStack::~TRecallStack()
{
    Clear();
}

TFont& TRecallStack::Push(TFont& font)
{
    FFontStack.emplace_back(&font, font);
    return font;
}

void TRecallStack::ForgetFont()
{
    if (FFontStack.empty())
        return;
    auto [target, saved] = std::move(FFontStack.back());
    FFontStack.pop_back();
    target->Assign(saved);
}

void TRecallStack::Clear()
{
    while (!FFontStack.empty())
        ForgetFont();
}

// ---- TCanvasRender ------------------------------------------------------------------------

TCanvasRender::~TCanvasRender() = default;

void TCanvasRender::Init()
{
    FChordFont = Font();
    UpdateFont();
    SetTextOutShadowOnly(clNone);
}

void TCanvasRender::SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight)
{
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
    UpdateFont();
}

void TCanvasRender::ClearFontStack()
{
    FRecallStack.Clear();
}

void TCanvasRender::PushFontColor()
{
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
    if (!name.isEmpty())
        Font().SetName(name);
}

void TCanvasRender::SwitchScript(bool& state, bool Value, bool subscript)
{
    if (Value == state)
        return;
    if (Value) {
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
    SwitchScript(FSuperScript, false, false);
    SwitchScript(FSubScript, Value, true);
}

void TCanvasRender::SetSuperScript(bool Value)
{
    SwitchScript(FSubScript, false, true);
    SwitchScript(FSuperScript, Value, false);
}

qint16 TCanvasRender::GetVarStore(QChar Index) const
{
    return FVarStore[EnsureRangeWord(Index.unicode(), 32, 127) - 32];
}

void TCanvasRender::SetVarStore(QChar Index, qint16 Value)
{
    FVarStore[EnsureRangeWord(Index.unicode(), 32, 127) - 32] = Value;
}

qint32 TCanvasRender::NextTabFromPos(qint32 APosition) const
{
    const qint64 step = std::max(1, FWidth / 9);
    return LayoutCoordinate(step * (APosition / step + 1));
}

qint32 TCanvasRender::GetTabs(qint32 Index) const
{
    return Index == -1 ? NextTabFromPos(FCurX) : 0;
}

// ---- TCanvasRenderGDI ---------------------------------------------------------------------

TCanvasRenderGDI::TCanvasRenderGDI(TCanvas& ACanvas) : FMasterCanvas(ACanvas)
{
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
    UpdateFont();
    return FMasterCanvas.TextWidth(CasedText(Text));
}

QString TCanvasRenderGDI::CasedText(const QString& Text) const
{
    return UpperCase() ? upper(Text) : Text;
}

void TCanvasRenderGDI::DrawImage(qint32 X, qint32 Y, const QImage& AGraphic)
{
    if (Shadow() || (OutLine() && OutLineWidth() >= 1))
        return;
    FMasterCanvas.Draw(X, Y, AGraphic);
}

void TCanvasRenderGDI::Polyline(const QList<QPoint>& Points)
{
    FMasterCanvas.Polyline(Points);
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
    if (Font().Color() == clNone)
        return;
    // Within the layout's range, the sums below (box edges, frame, mirroring) stay in 32 bits.
    const qint32 X = LayoutCoordinate(AX);
    const qint32 Y = LayoutCoordinate(AY);

    bool colourReplaced = false;
    if (DarkMode() && (Brush().Style() == TBrushStyle::Clear || Brush().Color() == 0x000000)) {
        PushFontColor();
        Font().SetColor(DarkModeColor(Font().Color()));
        colourReplaced = true;
    }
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
    if (SuperScript())
        offset = -OutlineTextmetric().otmptSuperscriptOffset;
    else if (SubScript())
        offset = OutlineTextmetric().otmptSubscriptOffset;
    const qint32 y = Y + offset;

    QString text = CasedText(Text);

    // One character more than fits; the device clips it. A surrogate pair stays whole.
    qint32 limit = Width();
    if (X < Left())
        limit = LayoutCoordinate(qint64(limit) + Left() - X);
    qint32 keep = GetTextMaxFittingChars(text, limit) + 1;
    if (keep < text.size() && keep > 0 && text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        ++keep;
    text.truncate(keep);

    const qint32 w = LayoutCoordinate(FMasterCanvas.TextWidth(text));

    if (Frame()) {
        const TPen savedPen = Pen();
        quint32 colour = Shadow() ? ShadowColor() : Font().Color();
        if (Flags() & crf_AllWhite)
            colour = clWhite;
        else if (TextOutShadowOnly() != clNone)
            colour = TextOutShadowOnly();
        Pen().SetColor(colour);
        Pen().SetWidth(FrameWidth());
        const qint32 p = FramePadding();
        FMasterCanvas.Rectangle(X - p, y - tm.tmAscent - p - 5, X + w + p, y + p + 5);
        Pen().Assign(savedPen);
    }

    if (Flags() & crf_ColoredBackgroundInsteadOfText) {
        const TBrush savedBrush = Brush();
        Brush().SetColor(Font().Color());
        FMasterCanvas.FillRect(TRect{X, y - tm.tmAscent, X + w, y + tm.tmDescent});
        Brush().Assign(savedBrush);
        return;
    }

    if (Flags() & crf_ShadingOnly) {
        if (Shading()) {
            const TBrush savedBrush = Brush();
            Brush().SetColor(ShadingColor());
            const qint32 e = (GetTextAlign() & TA_BASELINE) == TA_BASELINE ? tm.tmDescent : 0;
            const qint32 il = tm.tmInternalLeading;
            qint32 left = X - ShadingPadding() - il;
            qint32 right = X + w + ShadingPadding() + il;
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

    qint32 x = X;
    if (RTL())
        x = 2 * Left() + Width() - X - w; // mirrored inside the box

    if (TextOutShadowOnly() != clNone) {
        Font().SetColor(TextOutShadowOnly());
        DrawText(x, y, text);
        return;
    }

    if (Shadow()) {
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

    if (allWhite) {
        Font().SetColor(clWhite);
        SetOutLineColor(clWhite);
    }

    DrawTextAfterOutline(x, y, text);
}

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
    if (!allWhite)
        Font().SetColor(saved);
    DrawText(x, y, text);
}

void TCanvasRenderGDI::DrawTextAfterOutline(qint32 x, qint32 y, const QString& text)
{
    if (!OutLine()) {
        DrawText(x, y, text);
    } else if (OutLineWidth() <= 0) {
        BeginTextPath();
        DrawText(x, y, text);
        EndTextPath();
        Pen().SetWidth(std::abs(OutLineWidth()));
        StrokeAndFillTextPath();
        Pen().SetWidth(1);
        FMasterCanvas.SetBkMode(TRANSPARENT);
        DrawText(x, y, text);
    }
}

} // namespace tunelog
