#include "foundation/IniFileReader.h"

#include "platform/AnsiCodePage.h"

#include <QFile>

namespace tunelog {

IniFileReader::IniFileReader(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    parse(bytes);
    m_loaded = true;
}

IniFileReader IniFileReader::fromBytes(QByteArrayView bytes)
{
    IniFileReader reader;
    reader.parse(bytes);
    reader.m_loaded = true;
    return reader;
}

void IniFileReader::parse(QByteArrayView bytes)
{
    const QString text = bytes.isEmpty() ? QString() : platform::decodeText(bytes);
    Section* current = nullptr;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        pos = end;
        if (pos < text.size() && text[pos] == QLatin1Char('\r'))
            ++pos;
        if (pos < text.size() && text[pos] == QLatin1Char('\n'))
            ++pos;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0)
                close = line.size();
            m_sections.append(Section{line.mid(1, close - 1).trimmed(), {}});
            current = &m_sections.last();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        current->entries.append(Entry{key, value});
    }
}

const IniFileReader::Entry* IniFileReader::find(const QString& section, const QString& key) const
{
    for (const Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        // Only the first section of a name counts.
        for (const Entry& e : s.entries)
            if (e.key.compare(key, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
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
    return e ? e->value : defaultValue;
}

QStringList IniFileReader::sectionNames() const
{
    QStringList names;
    for (const Section& section : m_sections)
        if (!names.contains(section.name, Qt::CaseInsensitive))
            names << section.name;
    return names;
}

} // namespace tunelog
