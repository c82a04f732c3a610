/*
 * Turns drawing calls into a list of small command objects and later replays that list on another
 * canvas. While recording, a tool change only clears a validity flag; the next call that needs the
 * tool first appends an item with its settings, then its own item. List order is therefore play
 * order, and a drawing item depends on the tool items before it. Text measuring goes through the
 * same font check, so a measurement can also add to the list and swap the layout it measures with.
 * During play each item receives one shared matrix, and items with coordinates pass them through
 * it before calling the target.
 */
#include "textrender/ScalableCanvas.h"

#include "foundation/DUtil.h"

#include <stdexcept>

namespace tunelog {

namespace {

// The two corners transformed one by one; a rectangle as wide as the whole 32-bit range
// transforms as any other, and only a corner that lands outside the range raises.
TRect transformed(double left, double top, double right, double bottom, const T2DMatrix& m)
{
    // Right and bottom are edges, not sizes, so both corners go through the same full transform,
    // including the move.
    const QPoint tl = TransformToPoint(left, top, m);
    const QPoint br = TransformToPoint(right, bottom, m);
    return TRect{tl.x(), tl.y(), br.x(), br.y()};
}

TRect transformed(const TRect& r, const T2DMatrix& m)
{
    return transformed(r.Left, r.Top, r.Right, r.Bottom, m);
}

// Masks the style down to the four flags named here, so any other bit in the set cannot reach the
// layout lookup.
TLVFontStyles layoutStyle(TFontStyles style)
{
    return TLVFontStyles::fromInt(style & (fsBold | fsItalic | fsUnderline | fsStrikeOut));
}

} // namespace

// ---- TScalableCanvas --------------------------------------------------------------------

void TScalableCanvas::SetScale(float AScaleX, float AScaleY)
{
    FScaleX = AScaleX;
    FScaleY = AScaleY;
    // Replaces the matrix instead of multiplying into it, so repeated calls do not accumulate: a
    // scale of 2 followed by 3 leaves 3, not 6.
    FMatrix = T2DMatrix::Zoom(AScaleX, AScaleY);
}

// ---- Items ------------------------------------------------------------------------------

void TRCItemPen::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    // The target's own pen is changed in place and not restored, so it stays in force for the
    // following items and after the play ends.
    TPen& pen = ACanvas.Pen();
    pen.SetColor(Color);
    pen.SetStyle(Style);
    pen.SetShape(Shape);
    pen.SetWidth(Width);
}

void TRCItemBrush::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    ACanvas.Brush().SetColor(Color);
    ACanvas.Brush().SetStyle(Style);
}

void TRCItemFont::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    TFont& font = ACanvas.Font();
    font.SetQuality(Quality);
    font.SetColor(Color);
    font.SetHeight(Height);
    font.SetName(Name);
    font.SetOrientation(Orientation);
    font.SetStyle(Style);
    if (Override)
        font.SetLogicalOverride(*Override);
}

void TRCItemTextAlign::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    ACanvas.SetTextAlign(Flags);
}

void TRCItemTextOutlineDepth::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    if (auto* scalable = dynamic_cast<TScalableCanvas*>(&ACanvas))
        scalable->SetOutlineDepth(OutlineDepth);
}

void TRCItemTextOutlineColor::Play(TCanvas& ACanvas, const T2DMatrix&) const
{
    if (auto* scalable = dynamic_cast<TScalableCanvas*>(&ACanvas))
        scalable->SetOutlineColor(OutlineColor);
}

void TRCItemMoveTo::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    const QPoint p = P * AMatrix;
    ACanvas.MoveTo(p.x(), p.y());
}

void TRCItemLineTo::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    const QPoint p = P * AMatrix;
    ACanvas.LineTo(p.x(), p.y());
}

void TRCItemPolyLine::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    // Points are transformed into a fresh list because the item is const and must give the same
    // result when played again.
    QList<QPoint> points;
    points.reserve(Points.size());
    for (const QPoint& p : Points)
        points << p * AMatrix;
    ACanvas.Polyline(points);
}

void TRCItemFillRect::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    ACanvas.FillRect(transformed(R, AMatrix));
}

void TRCItemFrameRect::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    ACanvas.FrameRect(transformed(R, AMatrix));
}

void TRCItemRectangle::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    const TRect r = transformed(R, AMatrix);
    ACanvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void TRCItemDraw::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    // The far corner is position plus picture size, added as doubles so a position near the 32-bit
    // limit cannot overflow before the transform. A 16 × 16 picture at (10, 20) gives the corners
    // (10, 20) and (26, 36).
    ACanvas.StretchDraw(transformed(P.x(), P.y(), double(P.x()) + FGraphic.width(), double(P.y()) + FGraphic.height(),
                                    AMatrix),
                        FGraphic);
}

void TRCItemStretchDraw::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    ACanvas.StretchDraw(transformed(R, AMatrix), FGraphic);
}

void TRCItemTextOut::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    const QPoint p = P * AMatrix;
    ACanvas.TextOut(p.x(), p.y(), Text);
}

void TRCItemTextOutUniscribe::Play(TCanvas& ACanvas, const T2DMatrix& AMatrix) const
{
    const QPoint p = P * AMatrix;
    if (auto* scalable = dynamic_cast<TScalableCanvas*>(&ACanvas))
        scalable->TextOutUniscribe(p.x(), p.y(), Text);
    else
        ACanvas.TextOut(p.x(), p.y(), Text);
}

// ---- TLVRecordingCanvas -----------------------------------------------------------------

TLVRecordingCanvas::TLVRecordingCanvas(qint32 AWidth, qint32 AHeight) : FWidth(AWidth), FHeight(AHeight)
{
    // A layout is held from the start, so the metric getters that require no font have one to
    // read. The AddRef is balanced by the Release in TakeLayout or in the destructor.
    FFontLayout = FontLayoutManager().GetFontLayout(QStringLiteral("Arial"), 12, {}, 1, 1,
                                                    TLVFontGlyphAntiAlias::Default);
    FFontLayout->AddRef();
}

TLVRecordingCanvas::~TLVRecordingCanvas()
{
    FFontLayout->Release();
}

void TLVRecordingCanvas::FontChanged()
{
    // Only the flag is dropped here; nothing is recorded yet. Several font changes between two
    // text calls thus end up as one font item holding the last settings.
    FState &= quint8(~csFontValid);
}

void TLVRecordingCanvas::BrushChanged()
{
    FState &= quint8(~csBrushValid);
}

void TLVRecordingCanvas::PenChanged()
{
    FState &= quint8(~csPenValid);
}

void TLVRecordingCanvas::Refresh()
{
    // Clears the flags only: the current layout stays in use until a call requires the font again.
    FState = 0;
}

// Adds a default-built item and returns it for the caller to fill in. The list holds pointers, so
// the reference stays valid even when a later append makes the vector reallocate.
template<typename T>
T& TLVRecordingCanvas::Append()
{
    auto item = std::make_unique<T>();
    T& ref = *item;
    FRCItems.push_back(std::move(item));
    return ref;
}

void TLVRecordingCanvas::TakeLayout(const TFont& font)
{
    // Measured as the font draws: stretched by a renderer's width factor, with its weight.
    auto layout = FontLayoutManager().GetFontLayout(font.Name(), font.Height(), layoutStyle(DrawnStyleFor(font)),
                                                    GlyphStretchFor(font), 1, TLVFontGlyphAntiAlias::Default);
    // The new layout is acquired before the old one is released. If the lookup returns the layout
    // already held, its count never dips in between.
    layout->AddRef();
    FFontLayout->Release();
    FFontLayout = std::move(layout);
}

// Records the requested tools that are not yet valid. It must run before the caller appends its
// own item, or the tool would be played too late. With FState 1 (font) and a request for 2 (pen),
// needed is 2: a pen item is added and FState becomes 3. The same request again gives needed 0 and
// adds nothing.
void TLVRecordingCanvas::RequiredState(quint8 ReqState)
{
    const quint8 needed = ReqState & quint8(~FState);
    if (needed & csFontValid) {
        TFont& font = Font();
        auto& item = Append<TRCItemFont>();
        item.Color = font.Color();
        item.Height = font.Height();
        item.Name = font.Name();
        item.Orientation = font.Orientation();
        item.Style = font.Style();
        item.Quality = font.Quality();
        item.Override = font.LogicalOverride();
        // The layout changes together with the recorded font, so later measurements match the text
        // that will be played.
        TakeLayout(font);
    }
    if (needed & csPenValid) {
        TPen& pen = Pen();
        auto& item = Append<TRCItemPen>();
        item.Color = pen.Color();
        item.Style = pen.Style();
        item.Shape = pen.Shape();
        item.Width = pen.Width();
    }
    if (needed & csBrushValid) {
        auto& item = Append<TRCItemBrush>();
        item.Color = Brush().Color();
        item.Style = Brush().Style();
    }
    FState |= needed;
}

void TLVRecordingCanvas::MoveTo(qint32 X, qint32 Y)
{
    // Moving draws nothing, so no pen is required and a pending pen change stays pending.
    TCanvas::MoveTo(X, Y);
    Append<TRCItemMoveTo>().P = QPoint(X, Y);
}

void TLVRecordingCanvas::LineTo(qint32 X, qint32 Y)
{
    RequiredState(csPenValid);
    Append<TRCItemLineTo>().P = QPoint(X, Y);
    // The base LineTo is not called, so the pen position is advanced to the end of the line here.
    FPenPos = QPoint(X, Y);
}

void TLVRecordingCanvas::Polyline(const QList<QPoint>& Points)
{
    RequiredState(csPenValid);
    Append<TRCItemPolyLine>().Points = Points;
}

void TLVRecordingCanvas::FillRect(const TRect& Rect)
{
    RequiredState(csBrushValid);
    Append<TRCItemFillRect>().R = Rect;
}

void TLVRecordingCanvas::FrameRect(const TRect& Rect)
{
    RequiredState(csPenValid);
    Append<TRCItemFrameRect>().R = Rect;
}

void TLVRecordingCanvas::Rectangle(qint32 X1, qint32 Y1, qint32 X2, qint32 Y2)
{
    // Both tools are requested before the shape is appended, since its item carries only the four
    // edges.
    RequiredState(csPenValid);
    RequiredState(csBrushValid);
    Append<TRCItemRectangle>().R = TRect{X1, Y1, X2, Y2};
}

void TLVRecordingCanvas::Draw(qint32 X, qint32 Y, const QImage& Graphic)
{
    // Pictures require no tool, so pending font, pen and brush changes are not recorded by this
    // call.
    auto& item = Append<TRCItemDraw>();
    item.SetGraphic(Graphic);
    item.P = QPoint(X, Y);
}

void TLVRecordingCanvas::StretchDraw(const TRect& Rect, const QImage& Graphic)
{
    auto& item = Append<TRCItemStretchDraw>();
    item.SetGraphic(Graphic);
    item.R = Rect;
}

void TLVRecordingCanvas::TextOut(qint32 X, qint32 Y, const QString& Text)
{
    // The choice is made while recording: changing the flag later does not affect text items
    // already in the list.
    if (FAlwaysUseUniScribe) {
        TextOutUniscribe(X, Y, Text);
        return;
    }
    RequiredState(csFontValid);
    auto& item = Append<TRCItemTextOut>();
    item.Text = Text;
    item.P = QPoint(X, Y);
}

void TLVRecordingCanvas::TextOutUniscribe(qint32 X, qint32 Y, const QString& Text)
{
    RequiredState(csFontValid);
    auto& item = Append<TRCItemTextOutUniscribe>();
    item.Text = Text;
    item.P = QPoint(X, Y);
}

void TLVRecordingCanvas::SetTextAlign(quint32 Flags)
{
    // Alignment is recorded at once, not on demand like the tools, so setting the same flags twice
    // adds two items. The outline setters below work the same way.
    TCanvas::SetTextAlign(Flags);
    FTextAlign = Flags;
    Append<TRCItemTextAlign>().Flags = Flags;
}

void TLVRecordingCanvas::SetOutlineDepth(qint32 ADepth)
{
    FOutlineDepth = ADepth;
    Append<TRCItemTextOutlineDepth>().OutlineDepth = ADepth;
}

void TLVRecordingCanvas::SetOutlineColor(quint32 AColor)
{
    FOutlineColor = AColor;
    Append<TRCItemTextOutlineColor>().OutlineColor = AColor;
}

QSize TLVRecordingCanvas::TextExtent(const QString& Text)
{
    if (FAlwaysUseUniScribe)
        return TextExtentUniscribe(Text);
    RequiredState(csFontValid);
    // The running sum of the advances, rounded once: as wide as the layout draws the text and
    // as a canvas measures it. (The layout's TextWidth rounds every advance first and falls
    // short by up to half a pixel a character.)
    QSize size;
    // Only the total size is wanted, so both optional outputs are null.
    FFontLayout->GetTextExtentExPoint(PrecomposeString(Text), 0, nullptr, nullptr, size);
    return size;
}

QSize TLVRecordingCanvas::TextExtentUniscribe(const QString& Text)
{
    RequiredState(csFontValid);
    return QSize(FFontLayout->TextWidthUniscribe(Text), FFontLayout->TextHeight());
}

qint32 TLVRecordingCanvas::GetTextMaxFittingChars(const QString& AText, qint32 AMaxWidth)
{
    if (FAlwaysUseUniScribe)
        return GetTextMaxFittingCharsUniscribe(AText, AMaxWidth);
    RequiredState(csFontValid);
    qint32 fit = 0;
    QSize size;
    // The text is passed as given, not precomposed as in TextExtent, so the count refers to the
    // caller's own string.
    FFontLayout->GetTextExtentExPoint(AText, AMaxWidth, &fit, nullptr, size);
    return fit;
}

qint32 TLVRecordingCanvas::GetTextMaxFittingCharsUniscribe(const QString& AText, qint32 AMaxWidth)
{
    RequiredState(csFontValid);
    qint32 fit = 0;
    QSize size;
    FFontLayout->GetTextExtentExPointUniscribe(AText, AMaxWidth, &fit, nullptr, size);
    return fit;
}

qint32 TLVRecordingCanvas::TextMaxFittingChars(const QString& Text, qint32 MaxExtent)
{
    // Takes the raw count and steps back when it would split a pair. For a letter followed by one
    // pair (size 3), a count of 2 ends on the high half and becomes 1. The test against the size
    // keeps Text[fit] in range when everything fits.
    qint32 fit = GetTextMaxFittingChars(Text, MaxExtent);
    // The canvas's promise: a surrogate pair fits whole or not at all.
    if (fit > 0 && fit < Text.size() && Text[fit - 1].isHighSurrogate() && Text[fit].isLowSurrogate())
        --fit;
    return fit;
}

void TLVRecordingCanvas::GetLVTextMetrics(TLVFontTextMetric& tm) const
{
    tm = FFontLayout->TextMetric();
}

void TLVRecordingCanvas::CurrentFontMetrics(TLVFontTextMetric& tm)
{
    // Requiring the font may append an item and replace the layout, which is why this method,
    // unlike GetLVTextMetrics, is not const.
    RequiredState(csFontValid);
    tm = FFontLayout->TextMetric();
}

bool TLVRecordingCanvas::OutlineTextMetrics(TOutlineTextMetric& tm)
{
    RequiredState(csFontValid);
    const TLVFontTextMetric& m = FFontLayout->TextMetric();
    tm.Ascent = m.tmAscent;
    tm.Descent = m.tmDescent;
    tm.Height = m.tmHeight;
    tm.AveCharWidth = m.tmAveCharWidth;
    tm.InternalLeading = m.tmInternalLeading;
    tm.SubscriptSizeY = m.otmptSubscriptSize;
    tm.SuperscriptSizeY = m.otmptSuperscriptSize;
    tm.SubscriptOffsetY = m.otmptSubscriptOffset;
    tm.SuperscriptOffsetY = m.otmptSuperscriptOffset;
    return true;
}

void TLVRecordingCanvas::PlayScaled(TCanvas& ACanvas, qint32 X, qint32 Y, float AScaleX, float AScaleY) const
{
    // A scalable target gets the scale through SetScale and a matrix that only moves; any other
    // canvas gets both in the matrix. Putting the zoom in both places would scale twice. SetScale
    // has to come before the first item, and the scale remains set on the target afterwards.
    T2DMatrix m = T2DMatrix::Move(X, Y);
    if (auto* scalable = dynamic_cast<TScalableCanvas*>(&ACanvas))
        scalable->SetScale(AScaleX, AScaleY);
    else
        m = m * T2DMatrix::Zoom(AScaleX, AScaleY);
    for (const auto& item : FRCItems)
        item->Play(ACanvas, m);
}

void TLVRecordingCanvas::Play(TScalableCanvas& ACanvas, qint32 X, qint32 Y, qint32 AWidth, qint32 AHeight) const
{
    // The recorded size is the divisor below, so zero is refused before anything reaches the
    // target.
    if (FWidth == 0 || FHeight == 0)
        throw std::invalid_argument("A recording of width or height 0 cannot be played to a size.");
    // Each axis has its own scale, so proportions may change: a 200 × 100 recording played into
    // 400 × 50 uses 2 across and 0.5 down. The casts to float keep the fraction that integer
    // division would drop.
    PlayScaled(ACanvas, X, Y, float(AWidth) / float(FWidth), float(AHeight) / float(FHeight));
}

} // namespace tunelog
