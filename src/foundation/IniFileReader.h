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
#include <QList>
#include <QString>
#include <QStringList>

namespace tunelog {

class IniFileReader {
public:
    IniFileReader() = default;
    // Reads the file at once; a missing or unreadable file reads as empty.
    explicit IniFileReader(const QString& fileName);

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
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> firstEntry; // case-folded key -> index of its first entry
    };

    void parse(QByteArrayView bytes);
    const Entry* find(const QString& section, const QString& key) const;

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_firstSection; // case-folded name -> index of its first section
    QStringList m_sectionNames;               // each name once, as first written
    qsizetype m_firstUnreadableLine = 0;
    bool m_loaded = false;
};

} // namespace tunelog
