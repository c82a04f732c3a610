/*
 * Switches the interface language by swapping Qt translators that one function-local static owns.
 * installLanguage drops the previous set, records the choice and loads the new tables.
 * germanLanguageActive later reads only that recorded choice.
 */
#include "app/TunelogTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace tunelog {

namespace {
struct Installed {
    std::unique_ptr<QTranslator> german;
    std::unique_ptr<QTranslator> english;
    std::unique_ptr<QTranslator> qtGerman;
    // Already true before the first installLanguage call, when no table is loaded yet.
    bool isGerman = true;
};

Installed& installed()
{
    static Installed s;
    return s;
}

void drop(std::unique_ptr<QTranslator>& t)
{
    if (t) {
        QCoreApplication::removeTranslator(t.get());
        t.reset();
    }
}

std::unique_ptr<QTranslator> load(const QString& file, const QString& dir)
{
    auto t = std::make_unique<QTranslator>();
    // A table that fails to load is never installed; the null result leaves its slot empty, which
    // drop() skips next time.
    if (!t->load(file, dir))
        return nullptr;
    QCoreApplication::installTranslator(t.get());
    return t;
}
} // namespace

bool isGermanLanguage(const QString& language)
{
    return language == QLatin1String("Deutsch");
}

bool installLanguage(const QString& language)
{
    Installed& s = installed();
    drop(s.english);
    drop(s.qtGerman);
    drop(s.german);
    s.isGerman = isGermanLanguage(language);
    // Translators installed later are asked first; the German table goes in first so that
    // it answers whatever the English one lacks.
    s.german = load(QStringLiteral("tunelog_de"), QStringLiteral(":/i18n"));
    if (s.isGerman)
        s.qtGerman = load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    else
        s.english = load(QStringLiteral("tunelog_en"), QStringLiteral(":/i18n"));
    // Reports the choice, not load success: "Deutsch" gives true even if a table was missing,
    // "deutsch" gives false.
    return s.isGerman;
}

bool germanLanguageActive()
{
    return installed().isGerman;
}

} // namespace tunelog
