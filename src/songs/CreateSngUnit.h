#pragma once
// One song file (".sng") in memory: the header tag lines, the song text and the song's chords.
//
// File format: header lines "#Tag=value" up to a separator line "---", then the text lines.
// Reading accepts CR LF, LF or CR and decodes by the one rule for song files (byte-order
// mark, else valid UTF-8, else Windows-1252). Writing produces UTF-8 with byte-order mark and
// CR LF after every line, through a temporary file that replaces the target atomically.
#include "foundation/Exceptions.h"
#include "songs/ChordListClasses.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace tunelog {

// Where a song's header ends, the one rule of every reader and writer of song files (the
// folder scan, this class, the preview, the write-back, the lookup): the first line that
// begins with "---" once blanks and control characters before it are passed over ("---",
// "----", "---x", " ---", "---" followed by blanks). Every line that any reader ever took
// for the separator is one, so no writer takes a text line for a header line. Writers never
// change a line after it unless the song text itself is being written, and keep the
// separator line itself as it stands (its blanks and any text after the dashes included).
bool IsSongSeparatorLine(QStringView line);

// The file has no separator line.
class ESngFileFormatError : public Exception { using Exception::Exception; };
// The file's "#Version" is newer than this program understands.
class ESngFileVersionError : public Exception { using Exception::Exception; };

class TSimpleSNG {
public:
    TSimpleSNG();
    virtual ~TSimpleSNG();
    TSimpleSNG(const TSimpleSNG&) = delete;
    TSimpleSNG& operator=(const TSimpleSNG&) = delete;

    QStringList& Text() { return FText; }
    const QStringList& Text() const { return FText; }
    QStringList& Tags() { return FTags; }
    const QStringList& Tags() const { return FTags; }
    TChordList& Chords() { return FChords; }
    const TChordList& Chords() const { return FChords; }

    // Reads the file (EFileError when it cannot be opened).
    void LoadFromFile(const QString& absoluteFileName);
    // Reads a song file from the stream's position to its end; `fileName` only serves the
    // error messages. Fails with ESngFileFormatError or ESngFileVersionError (the lists then
    // keep what was read) or ERangeError (a "#Version" outside 32 bits); bytes that cannot be
    // decoded (a UTF-8 mark before bytes that are not UTF-8) fail with EFileError, the lists
    // left empty.
    void LoadFromStream(QIODevice& stream, const QString& fileName);
    // Writes the song: header lines, the separator line as it was read ("---" for a song not
    // read from a file), text lines. Returns false when an existing file was not to be overwritten
    // (OverwriteQuestion); a failed write raises EFileError and leaves the old file as it was.
    bool SaveToFile(const QString& absoluteFileName);
    // Asked before an existing file is overwritten; this class always answers true.
    virtual bool OverwriteQuestion(const QString& fileName);
    // Header lines, "---", text lines (no "#Chords" line is added).
    void AssignTo(QStringList& dest) const;

    // Header tag access; names compared without regard to case, the first line counts.
    QString GetTag(const QString& name) const;
    // A non-empty value replaces the tag's line in place (or appends a line at the end of the
    // header); an empty value deletes the line. A value that holds a line break is refused
    // (EConvertError, the header left as it was) unless the line holds that value already.
    void SetTag(const QString& name, const QString& value);

    // Reading moves an old "#Titel" tag to "#Title" when "#Title" is empty.
    QString Title();
    void SetTitle(const QString& v) { SetTag(QStringLiteral("#Title"), v); }
    QString Editor() const { return GetTag(QStringLiteral("#Editor")); }
    void SetEditor(const QString& v) { SetTag(QStringLiteral("#Editor"), v); }
    QString OTitle() const { return GetTag(QStringLiteral("#OTitle")); }
    void SetOTitle(const QString& v) { SetTag(QStringLiteral("#OTitle"), v); }
    QString Author() const { return GetTag(QStringLiteral("#Author")); }
    void SetAuthor(const QString& v) { SetTag(QStringLiteral("#Author"), v); }
    QString Musik() const { return GetTag(QStringLiteral("#Melody")); }
    void SetMusik(const QString& v) { SetTag(QStringLiteral("#Melody"), v); }
    QString Time() const { return GetTag(QStringLiteral("#Time")); }
    void SetTime(const QString& v) { SetTag(QStringLiteral("#Time"), v); }
    QString Translation() const { return GetTag(QStringLiteral("#Translation")); }
    void SetTranslation(const QString& v) { SetTag(QStringLiteral("#Translation"), v); }
    QString Rights() const { return GetTag(QStringLiteral("#Rights")); }
    void SetRights(const QString& v) { SetTag(QStringLiteral("#Rights"), v); }
    QString Copyright() const { return GetTag(QStringLiteral("#(c)")); }
    void SetCopyright(const QString& v) { SetTag(QStringLiteral("#(c)"), v); }
    QString NatCopyRight() const { return GetTag(QStringLiteral("#NatCopyright")); }
    void SetNatCopyRight(const QString& v) { SetTag(QStringLiteral("#NatCopyright"), v); }
    QString Keywords() const { return GetTag(QStringLiteral("#Keywords")); }
    void SetKeywords(const QString& v) { SetTag(QStringLiteral("#Keywords"), v); }
    QString Key() const { return GetTag(QStringLiteral("#Key")); }
    // Normalises the key name ("fis-moll" -> "F#m", "Es-Dur" -> "Eb", "h" -> "Bm").
    void SetKey(const QString& v);
    QString Bible() const { return GetTag(QStringLiteral("#Bible")); }
    void SetBible(const QString& v) { SetTag(QStringLiteral("#Bible"), v); }
    QString SongBook() const { return GetTag(QStringLiteral("#Songbook")); }
    void SetSongBook(const QString& v) { SetTag(QStringLiteral("#Songbook"), v); }
    QString CCLI() const { return GetTag(QStringLiteral("#CCLI")); }
    void SetCCLI(const QString& v) { SetTag(QStringLiteral("#CCLI"), v); }
    QString QuickFind() const { return GetTag(QStringLiteral("#QuickFind")); }
    void SetQuickFind(const QString& v) { SetTag(QStringLiteral("#QuickFind"), v); }
    QString ID() const { return GetTag(QStringLiteral("#ID")); }
    void SetID(const QString& v) { SetTag(QStringLiteral("#ID"), v); }
    qint32 Tempo() const; // 0 when missing or not a whole number
    void SetTempo(qint32 v); // 0 deletes the tag
    QString ChurchSongID() const { return GetTag(QStringLiteral("#ChurchSongID")); }
    void SetChurchSongID(const QString& v) { SetTag(QStringLiteral("#ChurchSongID"), v); }
    QString VerseOrder() const { return GetTag(QStringLiteral("#VerseOrder")); }
    void SetVerseOrder(const QString& v) { SetTag(QStringLiteral("#VerseOrder"), v); }
    QString Categories() const { return GetTag(QStringLiteral("#Categories")); }
    void SetCategories(const QString& v) { SetTag(QStringLiteral("#Categories"), v); }
    qint32 LangCount() const; // 1 when missing or not a whole number
    void SetLangCount(qint32 v); // 0 deletes the tag
    QString AddCopyrightInfo() const { return GetTag(QStringLiteral("#AddCopyrightInfo")); }
    void SetAddCopyrightInfo(const QString& v) { SetTag(QStringLiteral("#AddCopyrightInfo"), v); }
    QString BackgroundImage() const { return GetTag(QStringLiteral("#BackgroundImage")); }
    void SetBackgroundImage(const QString& v) { SetTag(QStringLiteral("#BackgroundImage"), v); }
    qint32 Version() const; // 0 when missing or not a whole number
    void SetVersion(qint32 v); // always written, 0 included

    // --- Import and clean-up of song texts from other sources ---

    // Replaces header and text by an import of the ChordPro text in the stream.
    void LoadFromStreamChordPro(QIODevice& stream);
    // Turns every "$$CHORDS=" line of the text into chords of the line below it.
    void FormatChords();
    // Trims the text; empty lines become part separators "---" (never two in a row).
    void FormatText();
    // Trims the text; bracketed lines ("[Verse 1]") become part separators.
    void FormatTextBrackets();
    // Saves into the folder `path` (created as needed) under a name made from the title.
    // Nothing is saved when the text is empty.
    void SaveToDir(const QString& path);
    // Empties text, header and chords.
    void Clear();

    // A section label line: "Verse 1", "Chorus", "Pre-Chorus 2", "Part B", ...
    static bool IsSongPartCaption(const QString& line);
    // "fis" -> "F#m", "Des" -> "D<", "h" -> "B", "Cmaj7" -> "CM7".
    static QString NormalizeChordToken(const QString& token);

protected:
    void ParseChordProLine(const QString& line, TChordList& chords);
    void ParseChordLine(const QString& text, qint32 line);
    void AddChordToken(qint32 column, const QString& token, qint32 line);

private:
    qint32 integerTag(const QString& name, qint32 fallback) const;
    int tagIndex(const QString& name) const;
    // SetTag without the line-break check: for a value the header holds already.
    void putTag(const QString& name, const QString& value);

    QStringList FTags;
    QStringList FText;
    QString FSeparatorLine; // the separator line as read, untrimmed; SaveToFile writes it back
    TChordList FChords;
};

} // namespace tunelog
