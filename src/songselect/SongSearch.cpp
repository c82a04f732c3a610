#include "songselect/SongSearch.h"

#include "foundation/DUtil.h"
#include "songselect/SongSelectErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamReader>

namespace tunelog {

namespace {

[[noreturn]] void memberError(const char* name, const char* kind)
{
    throw EReadError(QStringLiteral("Invalid search answer: \"%1\" is missing or not %2")
                         .arg(QLatin1String(name), QLatin1String(kind)));
}

QJsonObject objectMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isObject())
        memberError(name, "an object");
    return v.toObject();
}

QJsonArray arrayMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isArray())
        memberError(name, "an array");
    return v.toArray();
}

QString stringMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        memberError(name, "a string");
    return v.toString();
}

bool boolMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isBool())
        memberError(name, "a Boolean");
    return v.toBool();
}

qint64 integerMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    const qint64 value = v.isDouble() ? v.toInteger(kNone) : kNone;
    if (value == kNone)
        memberError(name, "an integer");
    return value;
}

// The text of a plain JSON value (string, number, Boolean); EReadError for others.
QString plainValueText(const QJsonValue& v, const char* name)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const qint64 whole = v.toInteger(std::numeric_limits<qint64>::min());
        return whole != std::numeric_limits<qint64>::min() ? QString::number(whole) : QString::number(v.toDouble(), 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        memberError(name, "a plain value");
    }
}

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

bool xmlBool(const QString& text)
{
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1");
}

} // namespace

// --- TSongSearchResult --------------------------------------------------------------------------

void TSongSearchResult::LoadFromJson(const QJsonObject& node)
{
    FAuthors.clear();
    const QJsonValue authors = node.value(QLatin1String("authors"));
    if (authors.isArray()) {
        for (const QJsonValue& a : authors.toArray())
            FAuthors.append(plainValueText(a, "authors"));
    }
    const QJsonObject content = objectMember(node, "content");
    FHasChordSheet = boolMember(objectMember(content, "chordSheet"), "exists");
    FHasVocalSheet = boolMember(objectMember(content, "vocalSheet"), "exists");
    FHasLeadSheet = boolMember(objectMember(content, "leadSheet"), "exists");
    FHasLyrics = boolMember(objectMember(content, "lyrics"), "exists");
    FHasChordPro = boolMember(objectMember(content, "chordpro"), "exists");
    FID = stringMember(node, "id");
    const qint64 number = integerMember(node, "songNumber");
    if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
        throw ERangeError(QStringLiteral("Range check error"));
    FSongNumber = qint32(number);
    const QJsonArray defaultKey = arrayMember(node, "defaultKey");
    if (!defaultKey.isEmpty())
        FDefaultKey = plainValueText(defaultKey.first(), "defaultKey");
    FTitle = stringMember(node, "title");
    const QString preview = stringMember(node, "lyricsPreview");
    QString lines;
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
    while (node.readNextStartElement()) {
        const QString name = node.name().toString();
        if (name == QLatin1String("Authors") || name == QLatin1String("Keys")) {
            const bool authors = name == QLatin1String("Authors");
            while (node.readNextStartElement()) {
                const QString child = node.name().toString();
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
    Clear();
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        throw ESongSelectException(QStringLiteral("Invalid JSon data"));
    const QJsonObject o = doc.object();
    FTotalResults = qint32(quint32(quint64(integerMember(objectMember(o, "pagination"), "totalItems"))));
    for (const QJsonValue& element : arrayMember(objectMember(o, "data"), "results")) {
        if (!element.isObject())
            memberError("results", "a list of objects");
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
    FItems.push_back(std::move(results));
    return FItems.back().get();
}

// --- Matching -----------------------------------------------------------------------------------

QString NormalizeSongText(const QString& s, bool joinLines)
{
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
        if (c == u'ß') {
            out.append(QLatin1String("SS"));
            continue;
        }
        if (isRemovedChar(c))
            continue;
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
    const QString text = NormalizeSongText(songText, true).toUpper();
    qint32 result = 0;
    bool matchedBefore = false;
    for (qint32 i = 0; i < results->Count(); ++i) {
        const TSongSearchResult* item = results->GetItem(i);
        bool match = true;
        bool anyLine = false;
        for (const QString& line : SplitTextFileLines(item->LyricsPreview())) {
            const QString normal = NormalizeSongText(line, false);
            if (normal.isEmpty())
                continue;
            anyLine = true;
            if (!text.contains(normal.toUpper())) {
                match = false;
                break;
            }
        }
        // A preview without a single non-empty line says nothing about the song.
        if (match && anyLine) {
            if (matchedBefore)
                return -1;
            matchedBefore = true;
            result = item->SongNumber();
        }
    }
    return result;
}

} // namespace tunelog
