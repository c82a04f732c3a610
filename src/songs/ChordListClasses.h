#pragma once
// The chords of a song: one chord at a character position of a text line (TChordItem), the
// list of a song's chords (TChordList) with its Base64 text form (the "#Chords" header value),
// editing by line, search, highlighting and transposition.
//
// Chord notation: root "A".."G" ("H" is read as "B"), then optionally "#" sharp, "<" flat
// ("b" is read as flat too), "=" natural, then "m" for minor, then the suffix ("M" = maj7,
// digits, "+", "-", sus, dim ...). A text may hold several chords separated by a blank, "(",
// ")", "/" or "|". A text beginning with "$$C=" (any case) is free text and never transposed.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace tunelog {

// Colours in $BBGGRR order.
inline constexpr quint32 kChordNormalColor = 0xDD0000; // blue 221
inline constexpr quint32 kChordHighlightColor = 0x0000FF; // red

// The on-screen label of a chord. The widget that implements it lives in songs/gui, so the
// song library itself needs no widgets.
class IChordLabel {
public:
    virtual ~IChordLabel() = default;
    virtual quint32 FontColor() const = 0;
    virtual void SetFontColor(quint32 color) = 0;
    virtual bool FontBold() const = 0;
    virtual void SetFontBold(bool bold) = 0;
};

class TChordItem {
public:
    qint32 Char = 0; // position in the text line, from 0; -1 stands before the first character
    qint32 Line = 0; // index of the text line in the song text, from 0
    bool HalfStep = false; // half a character further right
    QString Chord;
    // The label showing the chord, owned by the item (may be absent). A label that is a
    // child widget must be released from the item before its parent is destroyed.
    std::unique_ptr<IChordLabel> ML;

    TChordItem() = default;
    TChordItem(qint32 ch, qint32 line, bool halfStep, QString chord)
        : Char(ch), Line(line), HalfStep(halfStep), Chord(std::move(chord)) {}

    // Sets the label's font colour; bold for every colour but the normal one. Without a
    // label, or when the colour is already set, nothing happens.
    void SetHighLight(quint32 color);
};

class TChordList {
public:
    TChordList() = default;
    TChordList(const TChordList&) = delete;
    TChordList& operator=(const TChordList&) = delete;

    int Count() const { return int(m_items.size()); }
    TChordItem* Items(int index) const; // index must be valid
    TChordItem* Last() const; // nullptr for an empty list

    int Add(std::unique_ptr<TChordItem> item);
    // Adds nothing and returns -1 when `chord` is empty or only blanks and control characters;
    // the chord text is stored untrimmed.
    int Add(qint32 ch, qint32 line, bool halfStep, const QString& chord);
    void Clear();
    void Delete(qint32 ch, qint32 line); // every item at that position
    void DeleteLine(qint32 line); // the line's items go; later lines move up by one
    void InsertLine(qint32 line); // items at `line` or later move down by one
    TChordItem* Find(qint32 ch, qint32 line, bool half, bool findSimilar) const;
    // By Line, Char, HalfStep (false first); equal items keep their order.
    void Sort();

    // Chord list text (Base64 of Windows-1252 text). Loading empties the list first, then
    // reads; on a failure the list holds the items read before it (none when the text is
    // not Base64). Errors: EReadError (not Base64),
    // EConvertError (a position is no number), ERangeError (outside 32 bits, new form).
    void LoadFromMime(const QString& s); // either form, then sorted
    void LoadFromMimeNew(const QString& s);
    void LoadFromMimeOld(const QString& s);
    QString SaveToMime() const; // new form, list order; "" for an empty list

    // Transposes every chord text (free texts "$$C=..." excepted); nothing for 0.
    void Transpose(int halftones, int accType);
    // `value` transposed by `halftones` half-tones; accType 0 writes sharps, 1 flats, any
    // other value keeps root and accidental. Never fails: unknown text comes back unchanged.
    static QString TransposeChord(const QString& value, int halftones, int accType);
    static QString TransposeChordToken(const QString& token, int halftones, int accType);
    // Root letter and accidental ('\0', '#', '<' or '=') transposed in place.
    static void TransposeRoot(QChar& root, QChar& accidental, int halftones, int accType);
    static int NoteIndex(QChar root, QChar accidental); // 0..11
    static void NoteFromIndex(int index, int accType, QChar& root, QChar& accidental);

    // The item at (ch, line) red and bold when `highlight` is set; all others normal.
    void Highlight(qint32 ch, qint32 line, bool highlight);

private:
    void readNewForm(QString text); // decoded chord list text
    void readOldForm(QString text);

    std::vector<std::unique_ptr<TChordItem>> m_items;
};

} // namespace tunelog
