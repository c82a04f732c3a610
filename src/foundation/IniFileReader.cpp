/*
 * Decodes the bytes of an INI file into one text and splits it in a single pass into sections and
 * entries that hold only positions in that text. A hash table over case-folded names leads to the
 * first section of each name and, in large sections, to the first entry of each key; small
 * sections are scanned. Every look-up ends in find, which needs the tables parse built and the
 * text they point into.
 */
#include "foundation/IniFileReader.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "platform/PlainFileRead.h"

namespace tunelog {

IniFileReader::IniFileReader(const QString& fileName)
{
    QByteArray bytes;
    const platform::PlainFileRead read = platform::readPlainFile(fileName, bytes, kMaxFileSize);
    switch (read.result) {
    case platform::PlainFileResult::Read:
        parse(bytes);
        // Set only on this path, so an empty file that was read differs from one that was not read
        // at all.
        m_loaded = true;
        return;
    case platform::PlainFileResult::NotAPlainFile:
        qCDebug(lcTunelogDebug, "settings: \"%s\" is no plain file; it is not read", qUtf8Printable(fileName));
        return;
    case platform::PlainFileResult::TooLarge:
        qCDebug(lcTunelogDebug, "settings: \"%s\" is larger than any settings file; it is not read",
                qUtf8Printable(fileName));
        return;
    case platform::PlainFileResult::Failed:
        return;
    }
}

IniFileReader IniFileReader::fromBytes(QByteArrayView bytes)
{
    IniFileReader reader;
    reader.parse(bytes);
    reader.m_loaded = true;
    // Moving the reader hands over the text's heap buffer, so the views held in m_index stay
    // valid.
    return reader;
}

namespace {

// Calls `f` with the case-folded code points of `text`.
template <typename F>
void forEachFolded(QStringView text, F&& f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) { // the usual case, without the table look-up
            f(c >= u'A' && c <= u'Z' ? c + 32 : c);
            continue;
        }
        // A surrogate pair is joined into one code point before folding, and the extra step of i
        // passes its low half. An unpaired surrogate is folded by itself.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        f(QChar::toCaseFolded(c));
    }
}

} // namespace

// Has to agree with operator==: names that differ only in case must give the same hash, hence the
// folded code points. The section number goes in first, so that one key text in two sections
// starts from different states.
size_t IniFileReader::Name::hash(const Name& name, size_t seed)
{
    size_t h = seed ^ (size_t(name.section) * 0x9E3779B97F4A7C15ull);
    forEachFolded(name.text, [&h](char32_t c) {
        h ^= c;
        h *= 1099511628211ull; // FNV-1a
    });
    // The table takes the low bits, which FNV leaves weakly mixed: fold the high ones in.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

void IniFileReader::parse(QByteArrayView bytes)
{
    m_text = bytes.isEmpty() ? QString() : platform::decodeText(bytes);
    const QStringView text(m_text);
    bool inFirst = false; // the lines belong to the first section of its name
    qsizetype pos = 0;
    qsizetype lineNumber = 0;
    const auto unreadable = [&] {
        if (m_firstUnreadableLine == 0)
            m_firstUnreadableLine = lineNumber;
    };
    // The span of `part` (a view into the text).
    const auto spanOf = [&](QStringView part) { return Span{part.data() - text.data(), part.size()}; };
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        // The trimmed view still points into m_text, which spanOf needs for its pointer
        // subtraction.
        const QStringView line = text.mid(pos, end - pos).trimmed();
        ++lineNumber;
        pos = end;
        // CR LF passes both tests and counts as one line break; a lone CR or LF passes one of
        // them. This keeps lineNumber right for each of the three styles.
        if (pos < text.size() && text[pos] == u'\r')
            ++pos;
        if (pos < text.size() && text[pos] == u'\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            qsizetype close = line.indexOf(u']');
            if (close < 0) {
                // A header without "]" still opens a section: "[Main" is noted as unreadable but
                // gives the name "Main".
                close = line.size();
                unreadable();
            }
            const QStringView name = line.mid(1, close - 1).trimmed();
            const qsizetype known = m_index.size();
            // The subscript inserts a missing name, so a grown table means that the name is new.
            // For a repeated name inFirst becomes false and its entries are skipped until a new
            // name comes.
            qsizetype& first = m_index[Name{-1, name}];
            inFirst = m_index.size() != known;
            if (inFirst) {
                first = qsizetype(m_sections.size());
                const auto entries = qsizetype(m_entries.size());
                // The range starts empty and grows with each entry. Only the newest section
                // receives entries, so its range has no gaps.
                m_sections.push_back(Section{spanOf(name), entries, entries});
            }
            continue;
        }
        // The first "=" divides the line: "a=b=c" gives key "a" and value "b=c", while "=x" has no
        // key and is unreadable.
        const qsizetype eq = line.indexOf(u'=');
        const QStringView key = eq > 0 ? line.left(eq).trimmed() : QStringView();
        if (m_sections.empty() || key.isEmpty()) {
            unreadable();
            continue;
        }
        if (!inFirst)
            continue; // only the first section of a name counts
        QStringView value = line.mid(eq + 1).trimmed();
        // The length test keeps a value of one lone quote as it is. Blanks inside the quotes
        // survive, since trimming came before.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        m_entries.push_back(Entry{spanOf(key), spanOf(value)});
        m_sections.back().endEntry = qsizetype(m_entries.size());
    }
    // The keys of large sections, each where it first stands.
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section& section = m_sections[s];
        // Sections of 33 entries and more are indexed. find applies the same limit; if the two
        // differed, it would look for keys that were never entered.
        if (section.endEntry - section.firstEntry <= kIndexedSection)
            continue;
        for (qsizetype e = section.firstEntry; e < section.endEntry; ++e) {
            const qsizetype known = m_index.size();
            qsizetype& first = m_index[Name{qsizetype(s), view(m_entries[size_t(e)].key)}];
            // A repeated key finds its name already in the table and leaves the first position
            // alone.
            if (m_index.size() != known)
                first = e;
        }
    }
}

// The names are compared as given, while the stored ones were trimmed, so a key with blanks around
// it finds nothing. The result points into m_entries and lasts only as long as the reader.
const IniFileReader::Entry* IniFileReader::find(const QString& sectionName, const QString& key) const
{
    const auto s = m_index.constFind(Name{-1, sectionName});
    if (s == m_index.cend())
        return nullptr;
    const Section& section = m_sections[size_t(*s)];
    if (section.endEntry - section.firstEntry > kIndexedSection) {
        const auto e = m_index.constFind(Name{*s, key});
        return e == m_index.cend() ? nullptr : &m_entries[size_t(*e)];
    }
    // Case folding keeps the length of a text, so only keys as long as `key` can match.
    for (qsizetype e = section.firstEntry; e < section.endEntry; ++e) {
        const Entry& entry = m_entries[size_t(e)];
        if (entry.key.length == key.size() && view(entry.key).compare(key, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

bool IniFileReader::hasKey(const QString& section, const QString& key) const
{
    return find(section, key) != nullptr;
}

QString IniFileReader::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Entry* e = find(section, key);
    return e ? view(e->value).toString() : defaultValue;
}

QStringList IniFileReader::sectionNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_sections.size()));
    for (const Section& section : m_sections)
        names << view(section.name).toString();
    return names;
}

} // namespace tunelog
