#pragma once
// A read-only reader of Windows INI files with the home platform's rules: section and key
// names without regard to case, the first matching section and key win, values trimmed
// and one pair of surrounding quotes removed, lines starting with ";" are comments, a
// byte-order mark selects the encoding (else UTF-8 when valid, else Windows-1252).
// A "\" at the end of a value is an ordinary character (no line continuation).
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace tunelog {

class IniFileReader {
public:
    IniFileReader() = default;
    // Reads the file at once; a missing or unreadable file reads as empty, and so does one
    // larger than any settings file could be (kMaxFileSize), which is not read.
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

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };

    void parse(QByteArrayView bytes);
    const Entry* find(const QString& section, const QString& key) const;

    QList<Section> m_sections;
    bool m_loaded = false;
};

} // namespace tunelog
