#pragma once
// Comparison routines and the user's UI language, standing in for system functions that
// the home platform binds late.
#include <QLocale>
#include <QString>
#include <functional>

namespace tunelog {

// Natural order: runs of digits compare by their value, letters without case and by the
// user's locale ("Song 9" before "Song 10", "song a" equals "Song A"). Below 0, 0 or above 0.
qint32 StrCmpLogical(const QString& s1, const QString& s2);

// Ordinal comparison without case: UTF-16 code units after simple upper-case mapping,
// then the length. -1, 0 or 1 ("_" against "a" gives 1, since "A" < "_").
qint32 CompareTextOrdinal(const QString& s1, const QString& s2);

// The user's UI language as a language identifier of the home platform (primary language
// in the low 10 bits, sub-language above: German/Germany $0407, English/US $0409). Taken
// from the first UI language of the system locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
// 0 when no language is set; $1000 for a language or country without an identifier.
quint16 GetUserDefaultUILanguage();

// Replaces the source of GetUserDefaultUILanguage (tests); an empty function restores it.
void SetUILanguageQuery(std::function<quint16()> query);

// The language identifier of a locale ($0409 for the C locale).
quint16 LangIdFromLocale(const QLocale& locale);

} // namespace tunelog
