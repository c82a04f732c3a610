#pragma once
// The application's own texts: id-based translations (qtTrId("IDS_...")) in German and
// English. German is the base every lookup falls back to; English is laid over it, so an
// id without an English text keeps the German one.
#include <QString>

namespace tunelog {

// True exactly for the product language value "Deutsch" (case-sensitive).
bool isGermanLanguage(const QString& language);

// Installs the texts for `language` into the application (replacing those installed by an
// earlier call): always the German table, the English table on top unless the language is
// German, and for German also Qt's own German texts (standard dialog buttons and the like).
// Returns true when the German interface was chosen.
bool installLanguage(const QString& language);

// True while the German interface is installed.
bool germanLanguageActive();

} // namespace tunelog
