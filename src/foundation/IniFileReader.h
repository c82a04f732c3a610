#pragma once
// A read-only reader of Windows INI files with the home platform's rules: section and key
// names without regard to case, the first matching section and key win, values trimmed
// and one pair of surrounding quotes removed, lines starting with ";" are comments, a
// byte-order mark selects the encoding (else UTF-8 when valid, else Windows-1252).
// A "\" at the end of a value is an ordinary character (no line continuation).
//
// Reading is linear in the file's size and every look-up takes constant time, so files of
// many thousand sections (the print style sheets) open without a wait.
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace tunelog {

class IniFileReader {
public:
    IniFileReader() = default;
    // Reads the file at once, without waiting (platform/PlainFileRead.h); a missing or
    // unreadable file reads as empty, and so does one that is no plain file (a named pipe, a
    // link to a device) or larger than any settings file could be (kMaxFileSize), which is
    // not read (the debug channel names it).
    explicit IniFileReader(const QString& fileName);
    static constexpr qint64 kMaxFileSize = qint64(16) << 20;

    static IniFileReader fromBytes(QByteArrayView bytes);

    // The file was found and read.
    bool isLoaded() const { return m_loaded; }

    bool hasKey(const QString& section, const QString& key) const;
    // The value, or defaultValue when the section or key is missing. A key with an empty
    // value gives the empty text.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The section names in file order, as written (a repeated name once, where it first stands).
    QStringList sectionNames() const;
    // The number (from 1) of the first line that is none of: blank, comment, "[section]",
    // "key=value" inside a section. 0 when every line is one of them. Such lines are
    // passed over when reading; a reader that must not guess can refuse the file.
    qsizetype firstUnreadableLine() const { return m_firstUnreadableLine; }

private:
    // Positions in m_text, so that reading allocates nothing per line.
    struct Span {
        qsizetype pos = 0;
        qsizetype length = 0;
    };
    struct Entry {
        Span key;
        Span value;
    };
    // The first section of a name; its entries stand together in m_entries.
    struct Section {
        Span name;
        qsizetype firstEntry = 0;
        qsizetype endEntry = 0;
    };
    // A name in a section (section -1: a section's own name), compared and hashed without
    // regard to case (by case folding, as QString's case-insensitive comparison does).
    struct Name {
        qsizetype section;
        QStringView text;
        friend bool operator==(const Name& a, const Name& b)
        {
            return a.section == b.section && a.text.compare(b.text, Qt::CaseInsensitive) == 0;
        }
        static size_t hash(const Name& name, size_t seed);
        friend size_t qHash(const Name& name, size_t seed) { return hash(name, seed); }
    };
    // Sections of up to this many entries are searched entry by entry (a handful of short
    // comparisons, in memory that lies together); larger ones get their keys indexed.
    static constexpr qsizetype kIndexedSection = 32;

    void parse(QByteArrayView bytes);
    QStringView view(Span span) const { return QStringView(m_text).mid(span.pos, span.length); }
    const Entry* find(const QString& section, const QString& key) const;

    QString m_text; // never changed after parsing: the views below point into it
    // The entries of the first section of each name (later sections of a name are passed
    // over: only the first one counts), the sections in file order.
    std::vector<Entry> m_entries;
    std::vector<Section> m_sections;
    // Section names -> index in m_sections; for the sections of more than kIndexedSection
    // entries also their keys -> index of the key's first entry.
    QHash<Name, qsizetype> m_index;
    qsizetype m_firstUnreadableLine = 0;
    bool m_loaded = false;
};

} // namespace tunelog
