#include "songs/ChordListClasses.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <limits>

namespace tunelog {
namespace {

// A text that IsValidInteger accepts: "$" and hex digits, or a sign and decimal digits.
// Fails with ERangeError when the value does not fit 64 bits.
qint64 convertValidInteger(const QString& s)
{
    bool ok = false;
    qint64 v = 0;
    if (s.startsWith(u'$')) {
        const quint64 u = s.mid(1).toULongLong(&ok, 16);
        v = qint64(u);
    } else {
        v = s.toLongLong(&ok, 10);
    }
    if (!ok)
        throw ERangeError(QStringLiteral("Range check error: \"%1\"").arg(s));
    return v;
}

// A position or line number of the chord list text: empty gives 0; other text must be an
// integer, possibly written in non-ASCII decimal digits.
qint64 numberToken(const QString& token, bool check32)
{
    if (token.isEmpty())
        return 0;
    QString s = token;
    if (!IsValidInteger(s)) {
        s = FoldDigits(s);
        if (!IsValidInteger(s))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(token));
    }
    const qint64 v = convertValidInteger(s);
    if (check32 && (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
        throw ERangeError(QStringLiteral("Range check error: \"%1\"").arg(token));
    return v;
}

QString decodeMime(const QString& s)
{
    if (s.isEmpty())
        return {};
    const QByteArray ascii = platform::toWindows1252(s);
    if (ascii.size() % 4 != 0)
        throw EReadError(QStringLiteral("Invalid Base64 chord text (length %1)").arg(ascii.size()));
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw EReadError(QStringLiteral("Invalid Base64 chord text"));
    return platform::fromWindows1252(*decoded);
}

bool isChordSeparator(QChar c)
{
    return c == u' ' || c == u'(' || c == u')' || c == u'/' || c == u'|';
}

bool isFreeText(const QString& chord)
{
    return chord.startsWith(QLatin1String("$$C="), Qt::CaseInsensitive);
}

} // namespace

void TChordItem::SetHighLight(quint32 color)
{
    if (!ML || ML->FontColor() == color)
        return;
    ML->SetFontColor(color);
    ML->SetFontBold(color != kChordNormalColor);
}

TChordItem* TChordList::Items(int index) const
{
    Q_ASSERT(index >= 0 && index < Count());
    return m_items[size_t(index)].get();
}

TChordItem* TChordList::Last() const
{
    return m_items.empty() ? nullptr : m_items.back().get();
}

int TChordList::Add(std::unique_ptr<TChordItem> item)
{
    m_items.push_back(std::move(item));
    return Count() - 1;
}

int TChordList::Add(qint32 ch, qint32 line, bool halfStep, const QString& chord)
{
    if (TrimBlanks(chord).isEmpty())
        return -1;
    return Add(std::make_unique<TChordItem>(ch, line, halfStep, chord));
}

void TChordList::Clear()
{
    m_items.clear();
}

void TChordList::Delete(qint32 ch, qint32 line)
{
    std::erase_if(m_items, [&](const auto& it) { return it->Char == ch && it->Line == line; });
}

void TChordList::DeleteLine(qint32 line)
{
    std::erase_if(m_items, [&](const auto& it) { return it->Line == line; });
    for (auto& it : m_items)
        if (it->Line > line)
            --it->Line;
}

void TChordList::InsertLine(qint32 line)
{
    for (auto& it : m_items)
        if (it->Line >= line)
            ++it->Line;
}

TChordItem* TChordList::Find(qint32 ch, qint32 line, bool half, bool findSimilar) const
{
    for (const auto& it : m_items)
        if (it->Char == ch && it->Line == line && it->HalfStep == half)
            return it.get();
    if (findSimilar)
        for (const auto& it : m_items)
            if (it->Char == ch && it->Line == line)
                return it.get();
    return nullptr;
}

void TChordList::Sort()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
        if (a->Line != b->Line)
            return a->Line < b->Line;
        if (a->Char != b->Char)
            return a->Char < b->Char;
        return !a->HalfStep && b->HalfStep;
    });
}

void TChordList::LoadFromMime(const QString& s)
{
    // Emptied first: a text that cannot be decoded leaves no chords of the song before.
    Clear();
    const QString text = decodeMime(s);
    if (text.contains(u'&') && text.contains(u'%'))
        readOldForm(text);
    else
        readNewForm(text);
    Sort();
}

void TChordList::LoadFromMimeNew(const QString& s)
{
    Clear();
    readNewForm(decodeMime(s));
}

void TChordList::LoadFromMimeOld(const QString& s)
{
    Clear();
    readOldForm(decodeMime(s));
}

void TChordList::readNewForm(QString text)
{
    Clear();
    for (;;) {
        text = TrimBlanks(text);
        if (text.isEmpty())
            break;
        const QString position = FetchToken(text, u',');
        text = TrimLeftBlanks(text);
        const qsizetype dot = position.indexOf(u'.');
        const QString charPart = dot < 0 ? position : position.left(dot);
        const bool half = dot >= 0 && position.mid(dot + 1) == QLatin1String("5");
        const qint32 ch = qint32(numberToken(charPart, true));
        const qint32 line = qint32(numberToken(FetchToken(text, u','), true));
        text = TrimLeftBlanks(text);
        const QString chord = FetchToken(text, u'\r');
        Add(std::make_unique<TChordItem>(ch, line, half, chord));
    }
}

void TChordList::readOldForm(QString text)
{
    Clear();
    while (text.contains(u'&')) {
        const qsizetype pct = text.indexOf(u'%');
        // Without a "%" there is no number: the entry's position reads as 0.
        const QString numberText = pct < 0 ? QString() : text.left(pct);
        const qint64 n = numberToken(numberText, false);
        if (pct >= 0)
            text.remove(0, pct + 1);
        const QString chord = FetchToken(text, u'&');
        auto item = std::make_unique<TChordItem>();
        item->Line = qint32((n >> 10) & 1023);
        item->Char = qint32((n & 1023) - 1);
        item->HalfStep = (n >> 21) == 1;
        item->Chord = chord;
        Add(std::move(item));
    }
}

QString TChordList::SaveToMime() const
{
    if (m_items.empty())
        return {};
    QString text;
    for (const auto& it : m_items) {
        text += QString::number(it->Char);
        if (it->HalfStep)
            text += QLatin1String(".5");
        text += u',';
        text += QString::number(it->Line);
        text += u',';
        text += it->Chord;
        text += u'\r';
    }
    return QString::fromLatin1(platform::toWindows1252(text).toBase64());
}

void TChordList::Transpose(int halftones, int accType)
{
    if (halftones == 0)
        return;
    for (auto& it : m_items)
        if (!isFreeText(it->Chord))
            it->Chord = TransposeChord(it->Chord, halftones, accType);
}

QString TChordList::TransposeChord(const QString& value, int halftones, int accType)
{
    if (halftones % 12 == 0)
        return value;
    QString result;
    QString token;
    for (QChar c : value) {
        if (isChordSeparator(c)) {
            result += TransposeChordToken(token, halftones, accType);
            result += c;
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.isEmpty())
        result += TransposeChordToken(token, halftones, accType);
    return result;
}

QString TChordList::TransposeChordToken(const QString& token, int halftones, int accType)
{
    if (token.isEmpty())
        return {};
    QChar root = token[0];
    if (root < u'A' || root > u'H')
        return token;
    QChar accidental; // '\0' = none
    QString suffix;
    bool minor = false;
    for (qsizetype i = 1; i < token.size(); ++i) {
        const QChar c = token[i];
        if ((c == u'#' || c == u'<' || c == u'=') && suffix.isEmpty())
            accidental = c;
        else if (c == u'b' && suffix.isEmpty())
            accidental = u'<';
        else if (c == u'm' && suffix.isEmpty())
            minor = true;
        else
            suffix += c;
    }
    TransposeRoot(root, accidental, halftones, accType);
    QString result(root);
    if (accidental == u'#' || accidental == u'<')
        result += accidental;
    if (minor)
        result += u'm';
    return result + suffix;
}

void TChordList::TransposeRoot(QChar& root, QChar& accidental, int halftones, int accType)
{
    if (accType != 0 && accType != 1)
        return;
    int index = (NoteIndex(root, accidental) + halftones % 12) % 12;
    if (index < 0)
        index += 12;
    NoteFromIndex(index, accType, root, accidental);
}

int TChordList::NoteIndex(QChar root, QChar accidental)
{
    int base = 0;
    switch (root.unicode()) {
    case u'C': base = 0; break;
    case u'D': base = 2; break;
    case u'E': base = 4; break;
    case u'F': base = 5; break;
    case u'G': base = 7; break;
    case u'A': base = 9; break;
    case u'B':
    case u'H': base = 11; break;
    default: break;
    }
    if (accidental == u'#')
        ++base;
    else if (accidental == u'<')
        --base;
    return (base % 12 + 12) % 12;
}

void TChordList::NoteFromIndex(int index, int accType, QChar& root, QChar& accidental)
{
    static constexpr char kRoots[2][12] = {
        {'C', 'C', 'D', 'D', 'E', 'F', 'F', 'G', 'G', 'A', 'A', 'B'},
        {'C', 'D', 'D', 'E', 'E', 'F', 'G', 'G', 'A', 'A', 'B', 'B'},
    };
    static constexpr char kAcc[2][12] = {
        {0, '#', 0, '#', 0, 0, '#', 0, '#', 0, '#', 0},
        {0, '<', 0, '<', 0, 0, '<', 0, '<', 0, '<', 0},
    };
    if ((accType != 0 && accType != 1) || index < 0 || index > 11)
        return;
    root = QChar(kRoots[accType][index]);
    accidental = QChar(kAcc[accType][index]);
}

void TChordList::Highlight(qint32 ch, qint32 line, bool highlight)
{
    for (auto& it : m_items) {
        const bool here = it->Char == ch && it->Line == line;
        it->SetHighLight(here && highlight ? kChordHighlightColor : kChordNormalColor);
    }
}

} // namespace tunelog
