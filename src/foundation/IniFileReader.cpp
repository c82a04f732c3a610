#include "foundation/IniFileReader.h"

#include "platform/AnsiCodePage.h"

#include <QFile>

namespace tunelog {

IniFileReader::IniFileReader(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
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
    qsizetype lineNumber = 0;
    const auto unreadable = [&] {
        if (m_firstUnreadableLine == 0)
            m_firstUnreadableLine = lineNumber;
    };
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QStringView line = QStringView(text).mid(pos, end - pos).trimmed();
        ++lineNumber;
        pos = end;
        if (pos < text.size() && text[pos] == QLatin1Char('\r'))
            ++pos;
        if (pos < text.size() && text[pos] == QLatin1Char('\n'))
            ++pos;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            qsizetype close = line.indexOf(QLatin1Char(']'));
            if (close < 0) {
                close = line.size();
                unreadable();
            }
            const QString name = line.mid(1, close - 1).trimmed().toString();
            const QString folded = name.toCaseFolded();
            m_sections.append(Section{name, {}, {}});
            current = &m_sections.last();
            if (!m_firstSection.contains(folded)) {
                m_firstSection.insert(folded, m_sections.size() - 1);
                m_sectionNames << name;
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QStringView key = eq > 0 ? line.left(eq).trimmed() : QStringView();
        if (!current || key.isEmpty()) {
            unreadable();
            continue;
        }
        QStringView value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        current->entries.append(Entry{key.toString(), value.toString()});
        const QString folded = key.toString().toCaseFolded();
        if (!current->firstEntry.contains(folded))
            current->firstEntry.insert(folded, current->entries.size() - 1);
    }
}

const IniFileReader::Entry* IniFileReader::find(const QString& section, const QString& key) const
{
    // Only the first section of a name counts, and in it the first key of a name.
    const auto s = m_firstSection.constFind(section.toCaseFolded());
    if (s == m_firstSection.constEnd())
        return nullptr;
    const Section& found = m_sections[*s];
    const auto e = found.firstEntry.constFind(key.toCaseFolded());
    return e == found.firstEntry.constEnd() ? nullptr : &found.entries[*e];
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
    return m_sectionNames;
}

} // namespace tunelog
