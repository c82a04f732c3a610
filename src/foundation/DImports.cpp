/*
 * Orders strings in two ways and finds the language of the user interface. StrCmpLogical walks
 * both strings run by run and hands digit runs to a value comparison and other runs to a cached
 * collator, while CompareTextOrdinal uses no locale at all. The language comes from a replaceable
 * query held in a static; when that is empty, the system's first UI language goes through
 * LangIdFromLocale.
 */
#include "foundation/DImports.h"

#include <QCollator>
#include <QHash>

namespace tunelog {

namespace {

// The function-local static is built on first use, so a query can be set even while other statics
// are still being initialised.
std::function<quint16()>& uiLanguageQuery()
{
    static std::function<quint16()> query;
    return query;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One collator per locale name: building one is costly, comparisons are frequent.
const QCollator& collatorFor(const QLocale& locale)
{
    // Each thread keeps its own collators, so no lock is needed. The returned reference points
    // into this hash and a later insert may move entries: use it up before asking for another
    // locale.
    thread_local QHash<QString, QCollator> cache;
    auto it = cache.find(locale.name());
    if (it == cache.end()) {
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(false);
        collator.setIgnorePunctuation(false);
        it = cache.insert(locale.name(), collator);
    }
    return *it;
}

// Compares two digit runs by value without limiting their length: leading zeros are
// skipped, then the longer run is the larger number, else the digits decide.
int compareDigitRuns(QStringView a, QStringView b)
{
    // The last digit is kept even if it is zero: "000" becomes "0", not an empty run, and "007"
    // becomes "7".
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

} // namespace

qint32 StrCmpLogical(const QString& s1, const QString& s2)
{
    const QCollator& collator = collatorFor(QLocale());
    qsizetype i = 0, j = 0;
    while (i < s1.size() && j < s2.size()) {
        const bool d1 = isAsciiDigit(s1[i]);
        const bool d2 = isAsciiDigit(s2[j]);
        qsizetype e1 = i, e2 = j;
        // Both runs hold at least one character, so each round of the outer loop advances in both
        // strings.
        while (e1 < s1.size() && isAsciiDigit(s1[e1]) == d1)
            ++e1;
        while (e2 < s2.size() && isAsciiDigit(s2[e2]) == d2)
            ++e2;
        const QStringView run1 = QStringView(s1).mid(i, e1 - i);
        const QStringView run2 = QStringView(s2).mid(j, e2 - j);
        int r;
        if (d1 && d2)
            r = compareDigitRuns(run1, run2);
        else if (d1 != d2) {
            // A number against text: the first characters decide by the locale's order
            // (punctuation before digits before letters); digits first when that ties.
            r = collator.compare(run1.left(1), run2.left(1));
            if (r == 0)
                r = d1 ? -1 : 1;
        }
        else
            r = collator.compare(run1, run2);
        // Runs of different kinds never reach a tie here, so the walk only goes on after two digit
        // runs or two text runs. With "a2b" and "a10", "a" ties, then "2" is shorter than "10" and
        // gives -1; "b" is not looked at.
        if (r != 0)
            return r < 0 ? -1 : 1;
        i = e1;
        j = e2;
    }
    // With all compared runs equal, the string with something left is the greater one. A result of
    // 0 does not mean identical strings: "a01" and "a1" tie.
    if (i < s1.size())
        return 1;
    if (j < s2.size())
        return -1;
    return 0;
}

qint32 CompareTextOrdinal(const QString& s1, const QString& s2)
{
    const qsizetype n = qMin(s1.size(), s2.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Half of a surrogate pair has no upper case of its own, so such units compare as they are
        // and letters outside the 16-bit range stay case-sensitive.
        const QChar a = s1[i].isSurrogate() ? s1[i] : s1[i].toUpper();
        const QChar b = s2[i].isSurrogate() ? s2[i] : s2[i].toUpper();
        if (a != b)
            return a.unicode() < b.unicode() ? -1 : 1;
    }
    if (s1.size() == s2.size())
        return 0;
    return s1.size() < s2.size() ? -1 : 1;
}

quint16 LangIdFromLocale(const QLocale& locale)
{
    constexpr quint16 custom = 0x1000; // LOCALE_CUSTOM_UNSPECIFIED
    // Swiss German is primary 0x07 and sub-language 2: 2 << 10 is 0x0800, which gives 0x0807.
    const auto id = [](quint16 primary, quint16 sub) { return quint16((sub << 10) | primary); };
    switch (locale.language()) {
    case QLocale::C:
        return id(0x09, 1);
    case QLocale::German:
        switch (locale.territory()) {
        case QLocale::AnyTerritory:
        case QLocale::Germany: return id(0x07, 1);
        case QLocale::Switzerland: return id(0x07, 2);
        case QLocale::Austria: return id(0x07, 3);
        case QLocale::Luxembourg: return id(0x07, 4);
        case QLocale::Liechtenstein: return id(0x07, 5);
        default: return custom;
        }
    case QLocale::English:
        switch (locale.territory()) {
        case QLocale::UnitedKingdom: return id(0x09, 2);
        case QLocale::Australia: return id(0x09, 3);
        case QLocale::Canada: return id(0x09, 4);
        case QLocale::NewZealand: return id(0x09, 5);
        case QLocale::Ireland: return id(0x09, 6);
        // English of an unlisted country falls back to 0x0409, whereas German of an unlisted
        // country gives the custom value.
        default: return id(0x09, 1);
        }
    // From here on the territory is ignored: Canadian French also gives 0x040C.
    case QLocale::French: return id(0x0C, 1);
    case QLocale::Spanish: return id(0x0A, 1);
    case QLocale::Italian: return id(0x10, 1);
    case QLocale::Dutch: return id(0x13, 1);
    case QLocale::Portuguese: return id(0x16, 1);
    case QLocale::Russian: return id(0x19, 1);
    case QLocale::Romanian: return id(0x18, 1);
    case QLocale::Polish: return id(0x15, 1);
    case QLocale::Czech: return id(0x05, 1);
    case QLocale::Danish: return id(0x06, 1);
    case QLocale::Swedish: return id(0x1D, 1);
    case QLocale::Finnish: return id(0x0B, 1);
    case QLocale::NorwegianBokmal: return id(0x14, 1);
    case QLocale::Hungarian: return id(0x0E, 1);
    default:
        return custom;
    }
}

quint16 GetUserDefaultUILanguage()
{
    // The value of an installed query is passed on unchanged, 0 included.
    if (uiLanguageQuery())
        return uiLanguageQuery()();
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty())
        return 0;
    return LangIdFromLocale(QLocale(languages.first()));
}

void SetUILanguageQuery(std::function<quint16()> query)
{
    uiLanguageQuery() = std::move(query);
}

} // namespace tunelog
