/*
 * Fills the client's data objects from the answers of the service. The stream readers share one
 * path: parse the whole answer, take its "data" object, then copy the members out through the
 * typed helpers of songselectjson. A lyric part is read from a node that its caller has already
 * located, either a JSON object or an XML element. TLyrics builds its list of such parts from
 * "lyricParts", and Text joins them into one text in list order. The Assign methods copy between
 * objects of the same type without involving a stream.
 */
#include "songselect/SongSelectItems.h"

#include "foundation/DUtil.h"
#include "songselect/SongSelectJson.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QXmlStreamReader>

namespace tunelog {

using namespace songselectjson;

namespace {

// The pieces of `text` at every `separator`, each trimmed of blanks and control characters;
// an empty text has no pieces.
QStringList trimmedPieces(const QString& text, QChar separator)
{
    QStringList lines;
    // Needed because splitting an empty QString gives one empty piece, which would show as a blank
    // line.
    if (text.isEmpty())
        return lines;
    // Empty pieces in the middle are kept, so blank lines survive: "One \r\n\r\nTwo" split at "\n"
    // gives "One", "" and "Two", the "\r" going with the trimming.
    for (const QString& piece : text.split(separator))
        lines.append(TrimBlanks(piece));
    return lines;
}

} // namespace

// --- TLyricsPreview -----------------------------------------------------------------------------

const PersistentClass& TLyricsPreview::staticClass()
{
    // Created on the first call and shared from then on, so a reference to it stays valid and its
    // address identifies the class. The second argument links it to its parent class; the other
    // staticClass methods here follow the same pattern.
    static const PersistentClass cls(QStringLiteral("TLyricsPreview"), &TCollectionItem::staticClass());
    return cls;
}

// Copies field by field, like the other Assign methods here: a field added to the class must be
// added to this list too, or a copy keeps its old value.
void TLyricsPreview::Assign(const TPersistent& source)
{
    const TLyricsPreview& s = qklists::AssignSource(*this, source);
    FLyricsPreview = s.FLyricsPreview;
    FSongID = s.FSongID;
    FSongNumber = s.FSongNumber;
}

void TLyricsPreview::LoadFromStream(QIODevice& stream)
{
    // Emptied before parsing, so an answer that cannot be read leaves an empty preview and not the
    // one of the previous song.
    FLyricsPreview.clear();
    FSongID.clear();
    FSongNumber = 0;
    const QJsonObject data = ObjectMember(ParseAnswerObject(stream), "data");
    FSongNumber = Int32Member(data, "songNumber");
    FSongID = StringMember(data, "songID");
    // The service sends the preview as one string with line breaks; it is stored as separate
    // lines.
    FLyricsPreview = trimmedPieces(StringMember(data, "lyricsPreview"), QLatin1Char('\n'));
}

// --- TLyricPart ---------------------------------------------------------------------------------

const PersistentClass& TLyricPart::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TLyricPart"), &TCollectionItem::staticClass());
    return cls;
}

void TLyricPart::Assign(const TPersistent& source)
{
    const TLyricPart& s = qklists::AssignSource(*this, source);
    FPartTypeNumber = s.FPartTypeNumber;
    FPartType = s.FPartType;
    FLyrics = s.FLyrics;
    FPartLabel = s.FPartLabel;
}

void TLyricPart::LoadFromJson(const QJsonObject& node)
{
    FLyrics.clear();
    FPartTypeNumber = 0;
    FPartType.clear();
    FPartType = StringMember(node, "partType");
    FPartLabel = StringMember(node, "partLabel");
    FPartTypeNumber = Int32Member(node, "partTypeNumber");
    // In JSON the lines of a part are separated by line breaks, in the XML form by "|"; both
    // readers store them as a list of lines, so Text need not know the source.
    FLyrics = SplitTextFileLines(StringMember(node, "lyrics"));
}

void TLyricPart::LoadFromXML(QXmlStreamReader& node)
{
    FLyrics.clear();
    FPartTypeNumber = 0;
    FPartType.clear();
    // Expects the reader on the start tag of the part. Each readElementText ends at the child's
    // end tag, so the next call finds the following sibling, and the loop stops at the end tag of
    // the part itself.
    while (node.readNextStartElement()) {
        const QStringView name = node.name();
        const QString text = node.readElementText(QXmlStreamReader::IncludeChildElements);
        if (name == QLatin1String("Lyrics")) {
            // "Line one | Line two" gives the lines "Line one" and "Line two", as the blanks
            // around the bar are trimmed.
            FLyrics = trimmedPieces(text, QLatin1Char('|'));
        } else if (name == QLatin1String("PartType")) {
            FPartType = text;
        } else if (name == QLatin1String("PartTypeNumber")) {
            // toInt reports failure through ok for text that is empty, not a number or out of
            // range. " 2 " gives 2, while "2a" and "3000000000" raise; the message quotes the text
            // as received.
            bool ok = false;
            const qint32 n = text.trimmed().toInt(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            FPartTypeNumber = n;
        }
    }
}

// --- TLyrics ------------------------------------------------------------------------------------

const PersistentClass& TLyrics::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TLyrics"), &TCollectionItem::staticClass());
    return cls;
}

void TLyrics::Assign(const TPersistent& source)
{
    const TLyrics& s = qklists::AssignSource(*this, source);
    // Assigning an object to itself ends here, before the part list would be asked to replace its
    // items with its own. The Assign methods without such a list need no test, since copying a
    // plain field onto itself changes nothing.
    if (&s == this)
        return;
    FCCLID = s.FCCLID;
    FLyricParts.Assign(s.FLyricParts); // each part copied by its own Assign
    FDisclaimer = s.FDisclaimer;
    FTitle = s.FTitle;
    FSongNumber = s.FSongNumber;
    FAuthors = s.FAuthors;
    FSongID = s.FSongID;
    FCopyrights = s.FCopyrights;
}

void TLyrics::LoadFromStreamJson(QIODevice& stream)
{
    FAuthors.clear();
    FCopyrights.clear();
    // Emptied first because the loop below only appends; reading a second answer into the same
    // object would otherwise add its parts to the old ones.
    FLyricParts.Clear();
    const QJsonObject data = ObjectMember(ParseAnswerObject(stream), "data");
    FAuthors = PlainValuesMember(data, "authors");
    FCopyrights = PlainValuesMember(data, "copyrights");
    FSongNumber = Int32Member(data, "songNumber");
    FSongID = StringMember(data, "songID");
    FDisclaimer = StringMember(data, "disclaimer");
    FTitle = StringMember(data, "title");
    FCCLID = StringMember(data, "cclid");
    // Parts are added in the order of the array, which is also the order Text uses. If an element
    // is no object or cannot be read, the error leaves the parts added so far in the list.
    for (const QJsonValue& part : ArrayMember(data, "lyricParts")) {
        if (!part.isObject())
            throw EConvertError(QStringLiteral("Invalid class typecast"));
        FLyricParts.Add()->LoadFromJson(part.toObject());
    }
}

// Every part is followed by a line end of its own and one for its entry. For the parts "A", "B"
// and "C", the second round turns the first part back into the lines A and B, then adds an empty
// entry and the text of C, giving "A\r\nB\r\n\r\nC\r\n\r\n". One blank line thus separates parts,
// even if a part ends in several. The last part is not trimmed again, so the result ends in two
// line ends; without parts it is empty.
QString TLyrics::Text() const
{
    static const QString kLineEnd = QStringLiteral("\r\n");
    const auto textOf = [](const QStringList& lines) {
        QString text;
        for (const QString& line : lines)
            text += line + kLineEnd;
        return text;
    };
    QStringList entries;
    for (qint32 i = 0; i < FLyricParts.Count(); ++i) {
        // The entries so far become plain lines again, without blank lines at either end.
        entries = SplitTextFileLines(TrimBlanks(textOf(entries)));
        if (i > 0)
            entries.append(QString());
        entries.append(textOf(FLyricParts[i]->Lyrics()));
    }
    return textOf(entries);
}

// --- TSongInfo ----------------------------------------------------------------------------------

const PersistentClass& TSongInfo::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TSongInfo"), &TCollectionItem::staticClass());
    return cls;
}

void TSongInfo::Assign(const TPersistent& source)
{
    const TSongInfo& s = qklists::AssignSource(*this, source);
    FHasChordSheet = s.FHasChordSheet;
    FCatalogs = s.FCatalogs;
    FTempo = s.FTempo;
    FTitle = s.FTitle;
    FID = s.FID;
    FHasVocalSheet = s.FHasVocalSheet;
    FCopyrights = s.FCopyrights;
    FHasLyrics = s.FHasLyrics;
    FAlsoKnownAs = s.FAlsoKnownAs;
    FThemes = s.FThemes;
    FKeys = s.FKeys;
    FAuthors = s.FAuthors;
    FSongNumber = s.FSongNumber;
    FHasLeadSheet = s.FHasLeadSheet;
    FDefaultKey = s.FDefaultKey;
}

void TSongInfo::LoadFromStreamJSon(QIODevice& stream)
{
    // Reset before the parse, so that a failed read does not leave these values of the previous
    // song behind.
    FAlsoKnownAs.clear();
    FAuthors.clear();
    FCatalogs.clear();
    FCopyrights.clear();
    FKeys.clear();
    FHasChordSheet = FHasVocalSheet = FHasLeadSheet = FHasLyrics = false;
    FID.clear();
    FTempo.clear();
    FTitle.clear();
    FSongNumber = 0;

    const QJsonObject data = ObjectMember(ParseAnswerObject(stream), "data");
    FAlsoKnownAs = PlainValuesMember(data, "alsoKnownAs");
    FAuthors = PlainValuesMember(data, "authors");
    FCatalogs = PlainValuesMember(data, "catalogs");
    FCopyrights = PlainValuesMember(data, "copyrights");
    // Each kind of sheet is an object of its own inside "content", with an "exists" flag, as in
    // {"content": {"lyrics": {"exists": true}}}.
    const QJsonObject content = ObjectMember(data, "content");
    FHasChordSheet = BoolMember(ObjectMember(content, "chordSheet"), "exists");
    FHasVocalSheet = BoolMember(ObjectMember(content, "vocalSheet"), "exists");
    FHasLeadSheet = BoolMember(ObjectMember(content, "leadSheet"), "exists");
    FHasLyrics = BoolMember(ObjectMember(content, "lyrics"), "exists");
    FID = StringMember(data, "id");
    // The service gives the default key as an array; its first element is used and any further
    // ones are ignored.
    const QJsonArray defaultKey = ArrayMember(data, "defaultKey");
    if (!defaultKey.isEmpty())
        FDefaultKey = PlainValueText(defaultKey.first(), "defaultKey");
    FSongNumber = Int32Member(data, "songNumber");
    // The tempo is optional. A missing member and a JSON null both become an empty text here, so
    // PlainValueText only gets a value that is really there.
    const QJsonValue tempo = data.value(QLatin1String("Tempo"));
    FTempo = tempo.isUndefined() || tempo.isNull() ? QString() : PlainValueText(tempo, "Tempo");
    FThemes = PlainValuesMember(data, "themes");
    FTitle = StringMember(data, "title");
}

// --- TSongSelectAccessRights --------------------------------------------------------------------

void TSongSelectAccessRights::LoadFromStreamJson(QIODevice& stream)
{
    const QJsonObject data = ObjectMember(ParseAnswerObject(stream), "data");
    FLinkedOrganization = StringMember(data, "linkedOrganization");
    FAccountNumber = StringMember(data, "accountNumber");
    // Each right is an object with a "hasAccess" flag, for example {"lyrics": {"hasAccess":
    // true}}. The lambda holds data by reference, so it must not outlive this method.
    const auto access = [&data](const char* name) { return BoolMember(ObjectMember(data, name), "hasAccess"); };
    FHasAccessToSongMetaData = access("songMetadata");
    FHasAccessToChordSheet = access("chordSheet");
    FHasAccessToChordPro = access("chordPro");
    FHasAccessToLyrics = access("lyrics");
    FHasAccessToReportStreamUsageOnRecordings = access("reportStreamUsageOnRecordings");
    FHasAccessToReportUsageOnSongs = access("reportUsageOnSongs");
    FHasAccessToReportRehearseUsageOnRecordings = access("reportRehearseUsageOnRecordings");
}

// --- TSongSelectVersion -------------------------------------------------------------------------

void TSongSelectVersion::Clear()
{
    FVersion.clear();
    FApiName.clear();
    FBuild.clear();
    FCopyright.clear();
}

void TSongSelectVersion::LoadFromStreamJson(QIODevice& stream)
{
    // The parse comes before the first assignment and Clear is not called, so if parsing raises,
    // the former values stay.
    const QJsonObject data = ObjectMember(ParseAnswerObject(stream), "data");
    FApiName = StringMember(data, "apiName");
    FVersion = StringMember(data, "version");
    FBuild = StringMember(data, "build");
    FCopyright = StringMember(data, "copyright");
}

// --- Chord sheets -------------------------------------------------------------------------------

QString ChordSheetStyleName(TChordSheetStyle style)
{
    // Without a default branch, a compiler can warn when a new style has no name here. The return
    // after the switch covers a value outside the listed styles, such as one cast from a number.
    switch (style) {
    case TChordSheetStyle::Standard:
        return QStringLiteral("Standard");
    case TChordSheetStyle::Number:
        return QStringLiteral("Number");
    case TChordSheetStyle::DoReMiFixed:
        return QStringLiteral("DoReMiFixed");
    case TChordSheetStyle::DoReMiMovable:
        return QStringLiteral("DoReMiMovable");
    }
    return QStringLiteral("Standard");
}

QString ReadChordProAnswer(QIODevice& stream)
{
    // The text is handed back as one string, without the splitting into lines and trimming that
    // previews get.
    return StringMember(ObjectMember(ParseAnswerObject(stream), "data"), "chordPro");
}

} // namespace tunelog
