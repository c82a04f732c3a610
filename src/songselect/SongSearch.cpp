/*
 * Reads search answers from JSON or XML into result items, keeps the result sets for reuse, and
 * picks the one result whose lyric preview occurs in a given song text. A set clears itself, adds
 * one item per hit and lets that item read its own node. Of the two readers only the JSON one
 * fills the lyric preview, on which the matching depends. Matching puts the preview lines and the
 * song text through the same normalisation and upper-casing, so both sides must keep using the
 * same function.
 */
#include "songselect/SongSearch.h"

#include "foundation/DUtil.h"
#include "songselect/SongSelectErrors.h"
#include "songselect/SongSelectJson.h"

#include <QJsonArray>
#include <QXmlStreamReader>

namespace tunelog {

using namespace songselectjson;

namespace {

bool isRemovedChar(char16_t c)
{
    switch (c) {
    case u'!': case u'\'': case u'(': case u')': case u',': case u'-': case u'.': case u':': case u';': case u'?':
    case 0x0092:
        return true;
    default:
        return false;
    }
}

// Takes "true" in any case or "1", with blanks around it allowed. Any other text, an empty one
// included, counts as false and raises no error.
bool xmlBool(const QString& text)
{
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

} // namespace

// --- TSongSearchResult --------------------------------------------------------------------------

const PersistentClass& TSongSearchResult::staticClass()
{
    static const PersistentClass cls(QStringLiteral("TSongSearchResult"), &TCollectionItem::staticClass());
    return cls;
}

void TSongSearchResult::Assign(const TPersistent& source)
{
    // The class check throws before the first field is written, so a source of another class
    // leaves this item unchanged. A field added to the class must be added to this list too, or
    // copies lose it silently.
    const TSongSearchResult& s = qklists::AssignSource(*this, source);
    FHasSoundSample = s.FHasSoundSample;
    FHasChordSheet = s.FHasChordSheet;
    FTitle = s.FTitle;
    FID = s.FID;
    FHasVocalSheet = s.FHasVocalSheet;
    FHasLyrics = s.FHasLyrics;
    FKeys = s.FKeys;
    FAuthors = s.FAuthors;
    FSongNumber = s.FSongNumber;
    FHasLeadSheet = s.FHasLeadSheet;
    FHasChordPro = s.FHasChordPro;
    FDefaultKey = s.FDefaultKey;
    FLyricsPreview = s.FLyricsPreview;
}

void TSongSearchResult::LoadFromJson(const QJsonObject& node)
{
    // An answer without an "authors" array gives an empty list, not an error.
    FAuthors.clear();
    const QJsonValue authors = node.value(QLatin1String("authors"));
    if (authors.isArray()) {
        for (const QJsonValue& a : authors.toArray())
            FAuthors.append(PlainValueText(a, "authors"));
    }
    const QJsonObject content = ObjectMember(node, "content");
    FHasChordSheet = BoolMember(ObjectMember(content, "chordSheet"), "exists");
    FHasVocalSheet = BoolMember(ObjectMember(content, "vocalSheet"), "exists");
    FHasLeadSheet = BoolMember(ObjectMember(content, "leadSheet"), "exists");
    FHasLyrics = BoolMember(ObjectMember(content, "lyrics"), "exists");
    FHasChordPro = BoolMember(ObjectMember(content, "chordpro"), "exists");
    FID = StringMember(node, "id");
    // Read as 64 bits so that the range can be checked before narrowing: 3000000000 would
    // otherwise become -1294967296.
    const qint64 number = IntegerMember(node, "songNumber");
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Range check error"));
    FSongNumber = qint32(number);
    const QJsonArray defaultKey = ArrayMember(node, "defaultKey");
    // Only the first entry of the array is used; an empty array leaves the key as it was.
    if (!defaultKey.isEmpty())
        FDefaultKey = PlainValueText(defaultKey.first(), "defaultKey");
    FTitle = StringMember(node, "title");
    const QString preview = StringMember(node, "lyricsPreview");
    QString lines;
    // Splitting an empty text would still give one empty piece and so a blank line. The test keeps
    // "no preview" at no lines at all, a difference MatchSongNumber depends on. "a|b" becomes "a",
    // CR LF, "b", CR LF.
    if (!preview.isEmpty()) {
        for (const QString& piece : preview.split(QLatin1Char('|'))) {
            lines += TrimBlanks(piece);
            lines += QLatin1String("\r\n");
        }
    }
    FLyricsPreview = lines;
}

void TSongSearchResult::LoadFromXML(QXmlStreamReader& node)
{
    FAuthors.clear();
    FKeys.clear();
    FHasChordSheet = FHasVocalSheet = FHasLeadSheet = FHasLyrics = FHasSoundSample = false;
    FSongNumber = 0;
    // The loop ends at the end element of the hit. This works only if each pass consumes its child
    // element completely, whether its name is known or not.
    while (node.readNextStartElement()) {
        const QString name = node.name().toString();
        if (name == QLatin1String("Authors") || name == QLatin1String("Keys")) {
            const bool authors = name == QLatin1String("Authors");
            while (node.readNextStartElement()) {
                const QString child = node.name().toString();
                // The text is read before the name is compared, so that a child with another name
                // is consumed as well.
                const QString text = node.readElementText(QXmlStreamReader::IncludeChildElements);
                if (authors && child.compare(QLatin1String("Author"), Qt::CaseInsensitive) == 0)
                    FAuthors.append(text);
                else if (!authors && child.compare(QLatin1String("Key"), Qt::CaseInsensitive) == 0)
                    FKeys.append(text);
            }
            continue;
        }
        const QString text = node.readElementText(QXmlStreamReader::IncludeChildElements);
        if (name == QLatin1String("HasChordSheet"))
            FHasChordSheet = xmlBool(text);
        else if (name == QLatin1String("HasVocalSheet"))
            FHasVocalSheet = xmlBool(text);
        else if (name == QLatin1String("HasLeadSheet"))
            FHasLeadSheet = xmlBool(text);
        else if (name == QLatin1String("HasLyrics"))
            FHasLyrics = xmlBool(text);
        else if (name == QLatin1String("HasSoundSample"))
            FHasSoundSample = xmlBool(text);
        else if (name == QLatin1String("ID"))
            FID = text;
        else if (name == QLatin1String("Title"))
            FTitle = text;
        else if (name == QLatin1String("SongNumber")) {
            // The conversion fails for an empty text, for anything that is no number and for a
            // value outside 32 bits.
            bool ok = false;
            const qint32 n = text.trimmed().toInt(&ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            FSongNumber = n;
        }
    }
}

// --- TSongSearchResults -------------------------------------------------------------------------

void TSongSearchResults::LoadFromBytes(const QByteArray& json)
{
    // Clearing comes first, so a body that cannot be parsed leaves no items. An item is added
    // before it is read; when reading fails, the earlier items and the partly filled one stay in
    // the set.
    Clear();
    const QJsonObject o = ParseAnswerObject(json);
    FTotalResults = Int32Member(ObjectMember(o, "pagination"), "totalItems");
    for (const QJsonValue& element : ArrayMember(ObjectMember(o, "data"), "results")) {
        if (!element.isObject())
            MemberError("results", "a list of objects");
        Add()->LoadFromJson(element.toObject());
    }
}

TSongSearchResult* TSongSearchResults::FindSong(const QString& id) const
{
    for (qint32 i = 0; i < Count(); ++i) {
        if (GetItem(i)->ID().compare(id, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    }
    return nullptr;
}

// --- TSongSearchResultCache ---------------------------------------------------------------------

TSongSearchResults* TSongSearchResultCache::Find(const QString& keyword, bool mustHaveLyrics,
                                                 bool mustHaveChordSheet) const
{
    for (const auto& r : FItems) {
        if (r->SearchKeyword().compare(keyword, Qt::CaseInsensitive) == 0 && r->MustHaveLyrics() == mustHaveLyrics
            && r->MustHaveChordSheet() == mustHaveChordSheet)
            return r.get();
    }
    return nullptr;
}

TSongSearchResults* TSongSearchResultCache::Add(std::unique_ptr<TSongSearchResults> results)
{
    // The vector holds pointers, so a result set keeps its address when the vector grows, and
    // pointers handed out earlier stay valid. Duplicates are not checked: Find goes on returning
    // the older set.
    FItems.push_back(std::move(results));
    return FItems.back().get();
}

// --- Matching -----------------------------------------------------------------------------------

QString NormalizeSongText(const QString& s, bool joinLines)
{
    // Composing first makes a letter followed by a combining accent equal to the single accented
    // character.
    const QString composed = PrecomposeString(s);
    const qsizetype n = composed.size();
    const QChar* in = composed.constData();

    // Blanks before a hyphen, then blanks after one (what repeated replacement of " -" and
    // then of "- " by "-" leaves), "ß" as "SS", the removed characters, the line breaks.
    QString out;
    out.reserve(n + 8);
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = in[i].unicode();
        // Blanks are taken as a whole run, because only the character after the run decides
        // whether they stay. "a  -  b" becomes "ab": the run before the hyphen goes here, the
        // hyphen and the run after it in the next branch.
        if (c == u' ') {
            qsizetype j = i;
            while (j < n && in[j].unicode() == u' ')
                ++j;
            if (j < n && in[j].unicode() == u'-') {
                i = j; // the blanks before the hyphen go
                continue;
            }
            out.append(QString(j - i, QLatin1Char(' ')));
            i = j;
            continue;
        }
        if (c == u'-') {
            ++i;
            while (i < n && in[i].unicode() == u' ')
                ++i; // the blanks after it go; the hyphen itself is a removed character
            continue;
        }
        ++i;
        // The capitals do not disturb a lower-case word, because MatchSongNumber upper-cases both
        // sides afterwards.
        if (c == u'ß') {
            out.append(QLatin1String("SS"));
            continue;
        }
        if (isRemovedChar(c))
            continue;
        // A CR LF pair thus becomes exactly one blank: "a", CR LF, "b" gives "a b". The blank
        // comes from the CR alone.
        if (joinLines && c == u'\n')
            continue;
        if (joinLines && c == u'\r') {
            out.append(QLatin1Char(' '));
            continue;
        }
        out.append(QChar(c));
    }

    // Runs of blanks become one blank.
    QString collapsed;
    collapsed.reserve(out.size());
    // This needs a pass of its own, since removing characters can bring blanks together: "a , b"
    // is "a  b" after the first pass and "a b" after this one.
    bool lastBlank = false;
    for (const QChar ch : std::as_const(out)) {
        const bool blank = ch.unicode() == u' ';
        if (blank && lastBlank)
            continue;
        collapsed.append(ch);
        lastBlank = blank;
    }
    return collapsed;
}

// "Amazing Grace (2)" becomes "Amazing Grace". Blanks inside the title are not collapsed, so
// "Psalm 23 live" keeps two of them.
QString CleanSearchTitle(const QString& title)
{
    QString t;
    t.reserve(title.size());
    for (const QChar c : title) {
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            continue;
        t.append(c);
    }
    return t.trimmed();
}

qint32 MatchSongNumber(const TSongSearchResults* results, const QString& songText)
{
    if (!results || results->Count() == 0)
        return -2;
    // Joining the lines lets a preview line match across a line break of the song text. The test
    // below looks for a plain substring without word boundaries, so "grace" also occurs in
    // "disgraceful".
    const QString text = NormalizeSongText(songText, true).toUpper();
    const TSongSearchResult* matched = nullptr;
    bool matchedLine = false; // the match's preview had a line that did not normalise to nothing
    for (qint32 i = 0; i < results->Count(); ++i) {
        const TSongSearchResult* item = results->GetItem(i);
        // Every result takes part, whatever its number: two matches are never unique.
        const QStringList lines = SplitTextFileLines(item->LyricsPreview());
        // Starts as a match if the preview has lines at all; the first line not found in the text
        // ends it.
        bool match = !lines.isEmpty();
        bool anyLine = false;
        for (const QString& line : lines) {
            const QString normal = NormalizeSongText(line, false);
            if (normal.isEmpty())
                continue;
            anyLine = true;
            if (!text.contains(normal.toUpper())) {
                match = false;
                break;
            }
        }
        if (!match)
            continue;
        // A second match settles the answer, so the remaining results need not be tested.
        if (matched)
            return -1;
        matched = item;
        matchedLine = anyLine;
    }
    // The one match names the song only with a number a song can have and a preview that said
    // something about the text.
    return matched && matchedLine && matched->SongNumber() > 0 ? matched->SongNumber() : 0;
}

} // namespace tunelog
