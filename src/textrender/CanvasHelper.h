#pragma once
// The markup engine: formatted text arrives as commands in a small tag markup (plain text
// with tags in angle brackets: a name, optionally ":" and comma-separated parameters), is
// parsed into paragraphs of line elements (LineElements.h), laid out in the renderer's box
// and drawn on the renderer (CanvasRender.h).
//
// Callers hold the engine through the shared ICanvasHelper; releasing the last reference
// draws whatever was given and not yet drawn. The engine owns its renderer and its
// paragraphs. Nothing in the markup raises an error: unknown tags do nothing, numbers that
// are not numbers fall back to their defaults, font heights are kept within ±4096 pixels.
//
// Every pass over the text (Draw, DrawShadow, DrawAllWhite, TryDraw, DrawRect, DrawSize)
// starts from the renderer's state as the caller left it and leaves it so; only the model
// keeps what a pass did to it (activated wraps, merged words).
// GUI thread only.
#include "textrender/LineElements.h"

#include <QRect>
#include <QSize>

#include <memory>

namespace tunelog {

class ICanvasHelper {
public:
    virtual ~ICanvasHelper() = default;

    virtual void SetWordWrap(bool Value) = 0;
    virtual void SetOutLine(quint32 Value) = 0;
    virtual TFont& GetChordFont() = 0;
    virtual qint16 GetVarStore(QChar Index) = 0;
    virtual void SetVarStore(QChar Index, qint16 Value) = 0;
    virtual quint32 GetChordColorBass() = 0;
    virtual void SetChordColorBass(quint32 Value) = 0;
    virtual void Cmd(const QString& Cmd) = 0;
    virtual void NewLine() = 0;
    virtual void NewLineIfNotEmpty() = 0;
    virtual void SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight) = 0;
    // Right and Bottom of the rectangle are taken as width and height.
    virtual void SetBounds(const TRect& Rect) = 0;
    virtual void Draw() = 0;
    virtual bool TryDraw() = 0;
    virtual TRect DrawRect() = 0;
    virtual QSize DrawSize() = 0;
    virtual void Clear() = 0;
    virtual void DrawShadow(quint32 ShadowColor) = 0;
    virtual void DrawAllWhite() = 0;
    virtual void SetFlags(TQKCanvasRenderFlags Flags) = 0;
    virtual void Tag_C(quint32 AColor) = 0;
    virtual void Tag_H(qint32 AHeight) = 0;
    virtual void Tag_UnboundText(qint32 x, qint32 y, const QString& AText) = 0;
    virtual void UpdateFont() = 0;
};

using ICanvasHelperPtr = std::shared_ptr<ICanvasHelper>;

class TCanvasHelper : public ICanvasHelper {
public:
    // The GDI renderer on ACanvas (not owned; it must outlive the engine).
    explicit TCanvasHelper(TCanvas& ACanvas);
    // Takes over a renderer of any kind.
    explicit TCanvasHelper(std::unique_ptr<TCanvasRender> ACanvasRender);
    // Draws pending paragraphs first; a failure there is reported on the debug channel and
    // never leaves the destructor.
    ~TCanvasHelper() override;
    TCanvasHelper(const TCanvasHelper&) = delete;
    TCanvasHelper& operator=(const TCanvasHelper&) = delete;

    void SetWordWrap(bool Value) override;
    void SetOutLine(quint32 Value) override;
    TFont& GetChordFont() override { return FCanvasRender->ChordFont(); }
    qint16 GetVarStore(QChar Index) override { return FCanvasRender->GetVarStore(Index); }
    void SetVarStore(QChar Index, qint16 Value) override { FCanvasRender->SetVarStore(Index, Value); }
    quint32 GetChordColorBass() override { return FCanvasRender->ChordColorBass(); }
    void SetChordColorBass(quint32 Value) override { FCanvasRender->SetChordColorBass(Value); }
    void Cmd(const QString& Cmd) override;
    void NewLine() override { NewParagraph(); }
    void NewLineIfNotEmpty() override;
    void SetBounds(qint32 ALeft, qint32 ATop, qint32 AWidth, qint32 AHeight) override;
    void SetBounds(const TRect& Rect) override;
    void Draw() override;
    bool TryDraw() override;
    TRect DrawRect() override;
    QSize DrawSize() override;
    void Clear() override { FParagraphList.Clear(); }
    void DrawShadow(quint32 ShadowColor) override;
    void DrawAllWhite() override;
    void SetFlags(TQKCanvasRenderFlags Flags) override { FCanvasRender->SetFlags(Flags); }
    void Tag_C(quint32 AColor) override;
    void Tag_H(qint32 AHeight) override;
    void Tag_UnboundText(qint32 x, qint32 y, const QString& AText) override;
    void UpdateFont() override { FCanvasRender->UpdateFont(); }

    bool HasChords() const { return FHasChords; }
    void SetHasChords(bool v) { FHasChords = v; }
    TCanvasRender& CanvasRender() { return *FCanvasRender; }
    const TQKParagraphList& Paragraphs() const { return FParagraphList; }
    TVerticalAlign VAlign() const { return FVAlign; }
    float VAlignCustom() const { return FVAlignCustom; }
    bool WordWrap() const { return FWordWrap; }

private:
    TQKParagraph* NewParagraph();
    TQKParagraph* LastParagraph();
    void DoDraw(bool ADraw);
    void HandleTag(const QString& FormatString);
    void HandleText(const QString& Text);

    bool FHasChords = false;
    std::unique_ptr<TCanvasRender> FCanvasRender;
    TQKParagraphList FParagraphList;
    bool FWordWrap = false;
    TVerticalAlign FVAlign = vaTop;
    float FVAlignCustom = 0;
    qint32 FDrawHeight = 0;
    qint32 FDrawWidth = 0;
    // The box the last pass laid out in (a "bounds" tag may have set it).
    qint32 FLayoutWidth = 0;
    qint32 FLayoutHeight = 0;
};

// An engine with the GDI renderer on ACanvas.
ICanvasHelperPtr CreateCanvasHelper(TCanvas& ACanvas);

} // namespace tunelog
