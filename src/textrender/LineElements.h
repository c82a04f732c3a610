#pragma once
// The document model of the markup engine (CanvasHelper.h) and its layout: paragraphs
// holding line elements (text runs, formatting switches, line breaks, spacers, chords and
// chord spacers, images, free-standing text), each able to measure itself and draw itself
// on a renderer (CanvasRender.h), moving the renderer's current position.
//
// Lists own their elements; an element knows the list that holds it and its index there
// (kept equal to its position by every insert and removal). Elements do not own their
// renderer. A layout pass changes the model: wrapping activates line breaks for good and
// drawing merges words that no chord pushed apart.
#include "textrender/CanvasRender.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tunelog {

enum TParagraphAlign : quint8 { paLeft, paCenter, paRight, paKeep, paCustom, paRTL };
enum TVerticalAlign : quint8 { vaTop, vaMiddle, vaBottom, vaCustom };
enum TQKChordSpacerType : quint8 { cst_none, cst_space, cst_minus, cst_optionalMinus, cst_X, cst_unknown };
enum TQKLineBreakStyle : quint8 { lbs_WordWrap, lbs_Newline };

enum class TQKElementKind : quint8 {
    Text,
    Image,
    UnboundText,
    GenericChord,
    ChordSpacer,
    Formatting,
    SpecialCenter,
    Spacer,
    LineBreak,
    Paragraph,
};

class TQKLineElementList;
class TQKParagraph;

class TQKLineElement {
public:
    virtual ~TQKLineElement();
    TQKLineElement(const TQKLineElement&) = delete;
    TQKLineElement& operator=(const TQKLineElement&) = delete;

    TQKElementKind Kind() const { return FKind; }
    qint32 ListElemIndex() const { return FListElemIndex; }
    TQKLineElementList* ParagraphList() const { return FParagraphList; }
    qint32 Width() const { return FWidth; }
    qint32 Height() const { return FHeight; }

    virtual void Measure();
    virtual void Draw() = 0;

protected:
    TQKLineElement(TQKElementKind kind, TCanvasRender* ACanvasRender);
    // The paragraph that holds this element, or nullptr while it is in no list.
    TQKParagraph* Paragraph() const;

    const TQKElementKind FKind;
    qint32 FListElemIndex = -1;
    TCanvasRender* FCanvasRender;
    TQKLineElementList* FParagraphList = nullptr;
    qint32 FLineNr = 0;
    qint32 FWidth = 0;
    qint32 FHeight = 0;

    friend class TQKLineElementList;
    friend class TQKParagraph;
};

// A run of text drawn with one TextOut.
class TQKText : public TQKLineElement {
public:
    TQKText(TCanvasRender* ACanvasRender, const QString& AText);
    void Measure() override;
    void Draw() override;
    // Appends the other run: its text, its width; the larger ascent and height stay.
    void Combine(const TQKText& ASZText);
    const QString& Text() const { return FText; }
    qint32 Ascent() const { return FAscent; }
    qint32 Descent() const { return FDescent; }

private:
    QString FText;
    qint32 FAscent = 0;
    qint32 FDescent = 0;
};

// A picture loaded from a file when built; a file that cannot be read leaves it empty (0 × 0).
class TQKImage : public TQKLineElement {
public:
    TQKImage(TCanvasRender* ACanvasRender, const QString& Params);
    void Measure() override;
    void Draw() override;
    const QImage& Image() const { return FImage; }

private:
    QImage FImage;
};

// Text at a fixed place in the box (−1: centred); takes no room in its line.
class TQKUnboundText : public TQKLineElement {
public:
    TQKUnboundText(TCanvasRender* ACanvasRender, const QString& AText, qint32 APosX, qint32 APosY);
    void Measure() override;
    void Draw() override;
    const QString& Text() const { return FText; }
    qint32 PosX() const { return FPosX; }
    qint32 PosY() const { return FPosY; }

private:
    QString FText;
    qint32 FInternalWidth = 0;
    qint32 FInternalHeight = 0;
    qint32 FPosX;
    qint32 FPosY;
    qint32 FInternalAscent = 0;
    qint32 FInternalDescent = 0;
};

// A chord symbol above the text (QKChords.cpp).
class TQKGenericChord : public TQKLineElement {
public:
    TQKGenericChord(TCanvasRender* ACanvasRender, const QString& Text);
    void Measure() override;
    void Draw() override;
    bool ChordAsText() const { return FChordAsText; }
    const QString& Text() const { return FText; }
    qint32 Position() const { return FPosition; }
    qint32 LetterWidth() const { return FLetterWidth; }
    qint32 Ascent() const { return FAscent; }

    // Whether the flat and natural signs come from a font of their own; the default asks
    // the installed font families. Replaceable for tests (nullptr restores the default).
    static void SetHasLucidaSansUnicode(std::function<bool()> probe);
    static bool HasLucidaSansUnicode();
    static qint32 NaturalSignWidthFor(qint32 ascent);

private:
    void DrawNaturalSign(qint32 X, qint32 Y);
    qint32 NaturalSignWidth() const;

    QString FText;
    qint32 FAscent = 0;
    qint32 FDescent = 0;
    qint32 FLetterWidth = 0;
    qint8 FPosition = 0;
    bool FChordAsText = false;
};

// The texts that replace "M7" and "M9" in chord names.
extern QString ChordReplaceM7;
extern QString ChordReplaceM9;

// The gap before a chord or after a word; widened when chords would overlap.
class TQKChordSpacer : public TQKLineElement {
public:
    TQKChordSpacer(TCanvasRender* ACanvasRender, TQKChordSpacerType ChordSpacerType);
    void Measure() override;
    void Draw() override;
    TQKChordSpacerType ChordSpacerType() const { return FChordSpacerType; }
    // The paragraph's chord rule widens the gap.
    void SetWidth(qint32 value) { FWidth = value; }

private:
    void SetType(TQKChordSpacerType type);

    TQKChordSpacerType FChordSpacerType;
    QChar FText = QLatin1Char(' ');

    friend class TQKParagraph;
};

// A formatting switch: one of 50 actions, by tag name or by number.
class TQKFormatting : public TQKLineElement {
public:
    // Fixed ordinals: callers pass actions by number.
    enum TActions : quint8 {
        fa_None, fa_Bold, fa_BoldOff, fa_Italic, fa_ItalicOff, fa_Underline, fa_UnderlineOff,
        fa_Strike, fa_StrikeOff, fa_Height, fa_HeightOff, fa_Size, fa_SizeOff, fa_Sub, fa_SubOff,
        fa_Super, fa_SuperOff, fa_Color, fa_ColorOff, fa_TWMulti, fa_TWMultiOff, fa_ClearType,
        fa_ClearTypeOff, fa_Shadow, fa_ChordFontH, fa_ChordFontI, fa_ChordFontIOff, fa_ChordFontB,
        fa_ChordFontBOff, fa_ChordFont, fa_Font, fa_FontOff, fa_Outline, fa_OutlineOff,
        fa_OutlineWidth, fa_BgColor, fa_BgColorOff, fa_PosX, fa_PosY, fa_Bounds, fa_SpecialCenter,
        fa_Frame, fa_FrameOff, fa_Shading, fa_ShadingOff, fa_ShadingMinWidth, fa_UpperCase,
        fa_UpperCaseOff, fa_DarkMode, fa_DarkModeOff,
    };
    static constexpr qint32 ActionCount = 50;

    TQKFormatting(TCanvasRender* ACanvasRender, const QString& FormatString);
    TQKFormatting(TCanvasRender* ACanvasRender, TActions AAction, qint64 Param);
    void Measure() override;
    void Draw() override;

    TActions Action() const { return FAction; }
    qint64 P1() const { return FP1; }
    QChar VarStore() const { return FVarStore; }
    const QString& AllParams() const { return FAllParams; }
    // The action of a tag name (lower case); fa_None for unknown names.
    static TActions ActionOf(const QString& name);

protected:
    TQKFormatting(TQKElementKind kind, TCanvasRender* ACanvasRender, const QString& FormatString);

private:
    qint32 Value() const;

    TActions FAction = fa_None;
    qint64 FP1 = -1;
    QChar FVarStore;
    QString FAllParams;
};

// The centring point "@": the part of a line before it is what the alignment centres.
class TQKSpecialCenter : public TQKFormatting {
public:
    TQKSpecialCenter(TCanvasRender* ACanvasRender, const QString& FormatString);
};

// "incposx", "incposy" and "tab": room of a fixed width or height, or up to the next tab stop.
class TQKSpacer : public TQKLineElement {
public:
    TQKSpacer(TCanvasRender* ACanvasRender, const QString& FormatString);
    void Measure() override;
    void Draw() override;
    const QString& FormatString() const { return FFormatString; }

private:
    QString FFormatString;
    qint32 FCurParaWidth = 0;

    friend class TQKParagraph;
};

// A line break: active ones end a line; inactive ones are opportunities that wrapping may
// activate.
class TQKLineBreak : public TQKLineElement {
public:
    explicit TQKLineBreak(TQKLineBreakStyle AStyle);
    void Measure() override {}
    void Draw() override {}
    TQKLineBreakStyle Style() const { return FStyle; }
    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; }

private:
    TQKLineBreakStyle FStyle;
    bool FActive;
};

class TQKLineElementList {
public:
    TQKLineElementList() = default;
    TQKLineElementList(const TQKLineElementList&) = delete;
    TQKLineElementList& operator=(const TQKLineElementList&) = delete;

    TQKParagraph* Paragraph() const { return FParagraph; }
    void SetParagraph(TQKParagraph* p) { FParagraph = p; }

    qint32 Count() const { return qint32(FItems.size()); }
    TQKLineElement* GetItem(qint32 i) const { return FItems[size_t(i)].get(); }
    TQKLineElement* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    TQKLineElement* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    TQKLineElement* Add(std::unique_ptr<TQKLineElement> element);
    TQKLineElement* Insert(qint32 index, std::unique_ptr<TQKLineElement> element);
    void SetItem(qint32 index, std::unique_ptr<TQKLineElement> element);
    // Removes and frees the element at index.
    void Delete(qint32 index);
    void Remove(TQKLineElement* element);
    void Clear() { FItems.clear(); }
    void UpdateListElemIndexes(qint32 StartIndex);

    // The sum of the widths of texts and images.
    qint32 Width() const;
    // The extent of elements AFrom..ATo up to the first centring point.
    qint32 LineWidth(qint32 AFrom, qint32 ATo) const;
    // The first active line break at or after StartIndex, −1 when there is none.
    qint32 NextActiveLineBreak(qint32 StartIndex) const;

private:
    void Adopt(TQKLineElement* element, qint32 index);
    std::vector<std::unique_ptr<TQKLineElement>> FItems;
    TQKParagraph* FParagraph = nullptr;
};

class TQKParagraph : public TQKLineElement {
public:
    explicit TQKParagraph(TCanvasRender* ACanvasRender);
    void Measure() override;
    void Draw() override;

    TQKLineElement* Add(std::unique_ptr<TQKLineElement> ALineElement);
    // Appends a chord spacer after settling a cst_unknown type from what precedes it.
    void AddChordSpacer(std::unique_ptr<TQKChordSpacer> ALineElement);
    bool ContainsText() const;

    TQKLineElementList& Elements() { return FLineElementList; }
    const TQKLineElementList& Elements() const { return FLineElementList; }

    TParagraphAlign Align() const { return FAlign; }
    void SetAlign(TParagraphAlign v) { FAlign = v; }
    float AlignCustom() const { return FAlignCustom; }
    void SetAlignCustom(float v) { FAlignCustom = v; }
    float LineSpacing() const { return FLineSpacing; }
    void SetLineSpacing(float v) { FLineSpacing = v; }
    bool KeepAlign() const { return FKeepAlign; }
    void SetKeepAlign(bool v) { FKeepAlign = v; }
    qint32 ParagraphWidth() const { return FParagraphWidth; }
    qint32 ParagraphHeight() const { return FParagraphHeight; }
    qint32 MaxLineHeight() const { return FMaxLineHeight; }
    qint32 MaxAscent() const { return FMaxAscent; }
    qint32 MaxDescent() const { return FMaxDescent; }
    qint32 ChordHeight() const { return FChordHeight; }
    qint32 Lines() const { return FLines; }
    // Whether the last Measure activated a break opportunity: the elements after it were
    // measured as if the line went on, so a tab or a chord there needs measuring again.
    bool BreaksActivated() const { return FBreaksActivated; }

private:
    void MergeWords();

    TParagraphAlign FAlign = paLeft;
    float FAlignCustom = 0;
    qint32 FParagraphWidth = 0;
    qint32 FParagraphHeight = 0;
    qint32 FMaxLineHeight = 0;
    qint32 FMaxAscent = 0;
    qint32 FMaxDescent = 0;
    float FLineSpacing = 1.0f;
    qint32 FChordHeight = 0;
    bool FKeepAlign = false;
    bool FSpecialCenter = false;
    TQKChordSpacerType FLastChordSpacerType = cst_none;
    qint32 FLines = 0;
    bool FBreaksActivated = false;
    TQKLineElementList FLineElementList;
};

class TQKParagraphList {
public:
    qint32 Count() const { return qint32(FItems.size()); }
    TQKParagraph* GetItem(qint32 i) const { return FItems[size_t(i)].get(); }
    TQKParagraph* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
    TQKParagraph* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    TQKParagraph* Add(std::unique_ptr<TQKParagraph> p);
    TQKParagraph* Insert(qint32 index, std::unique_ptr<TQKParagraph> p);
    // Puts p in the place of the paragraph at index, which is freed.
    TQKParagraph* SetItem(qint32 index, std::unique_ptr<TQKParagraph> p);
    void Remove(TQKParagraph* p);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TQKParagraph>> FItems;
};

// A snapshot of the renderer state that a layout pass restores: font, brush, pen, sub- and
// superscript, the outline metrics taken with them, width factor, ClearType, upper case.
class TCanvasStateStorage {
public:
    void Store(TCanvasRender& Source);
    void Recall();

private:
    TFont FFont;
    TBrush FBrush;
    TPen FPen;
    TCanvasRender* FCanvas = nullptr;
    bool FSuper = false;
    bool FSub = false;
    TLVTextMetric FOutlineTextmetric;
    double FTWMulti = 1.0;
    bool FClearType = false;
    bool FUpperCase = false;
};

// A colour of the markup: "#RRGGBB", a colour name ("clRed"), or an integer ($BBGGRR
// in hexadecimal after "$"); black for anything else.
quint32 ParseColor(const QString& Ident);
// The integer value of a markup text: decimal with sign or "$" hexadecimal; 0 otherwise
// (also when it does not fit into 64 bits).
qint64 MarkupInteger(const QString& text);

} // namespace tunelog
