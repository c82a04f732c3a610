/*
 * Pins down the text comparisons and the language id lookup that DImports.h declares, largely
 * through tables of inputs with expected results. Two settings shared by the whole process are
 * changed on the way, Qt's default locale and the UI language query. A test that changes one of
 * them puts it back before it ends, so the order of the tests does not matter.
 */
#include "foundation/DImports.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests rely on the sign of StrCmpLogical and
// not on its size: -7 gives 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Runs the test under a given default locale and restores the old one.
class WithLocale {
public:
    explicit WithLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~WithLocale() { QLocale::setDefault(m_old); }

private:
    // Members are initialised before the constructor body runs, so this default-constructed
    // QLocale holds the previous default by the time setDefault replaces it.
    QLocale m_old;
};

TEST(DImportsStrCmpLogical, NaturalOrderTable)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Song 10", "Song 9", 1},
        {"Song 9", "Song 10", -1},
        {"song a", "Song A", 0},
        {"Song 2", "song 2", 0},
        {"a2b", "a10b", -1},
        {"a10b", "a10c", -1},
        {"Psalm 23", "Psalm 23a", -1},
        {"x123456789012345678901234567890", "x99", 1}, // digit runs of any length
        {"x99", "x100", -1},
        {"1 Chronik", "Abend", -1},   // numbers before letters
        {"abc", "abcd", -1},
        {"", "a", -1},
        {"", "", 0},
        {"b", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(StrCmpLogical(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expected)
            << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign; a sort needs that consistency.
        EXPECT_EQ(sign(StrCmpLogical(QString::fromUtf8(c.b), QString::fromUtf8(c.a))), -c.expected)
            << "reversed: " << c.b << " / " << c.a;
    }
}

TEST(DImportsStrCmpLogical, LettersFollowTheUsersLocale)
{
    WithLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_LT(StrCmpLogical(QStringLiteral("\u00C4rger"), QStringLiteral("Bach")), 0) << "Ä sorts with A";
    EXPECT_EQ(StrCmpLogical(QStringLiteral("\u00E4rger 2"), QStringLiteral("\u00C4RGER 2")), 0);
    EXPECT_GT(StrCmpLogical(QStringLiteral("Lied 12"), QStringLiteral("lied 3")), 0);
}

TEST(DImportsCompareTextOrdinal, TableOfCases)
{
    // Results are compared without sign(), so exactly -1, 0 or 1 is required here.
    const struct {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"abc", u"ABC", 0},
        {u"a", u"b", -1},
        {u"b", u"a", 1},
        {u"\u00E4", u"\u00C4", 0},  // ordinal case folding of umlauts
        {u"_", u"a", 1},            // "A" (0x41) < "_" (0x5F)
        {u"a", u"ab", -1},
        {u"", u"", 0},
        {u"\u00DF", u"SS", 1},      // no special casing: ß stays ß
        {u"\u00C4", u"B", 1},       // code units, not the alphabet
        {u"\U0001D400", u"\U0001D400", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareTextOrdinal(QString::fromUtf16(c.a), QString::fromUtf16(c.b)), c.expected)
            << QString::fromUtf16(c.a).toStdString() << " / " << QString::fromUtf16(c.b).toStdString();
}

TEST(DImportsUILanguage, LanguageIdsOfLocales)
{
    // The low ten bits hold the language and the bits above them the regional variant: 0x0C07 is
    // variant 3 of language 7, German. A bare "de" counts as Germany, and "C" gives the same id as
    // en_US.
    const struct {
        const char* name;
        quint16 id;
    } cases[] = {
        {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
        {"de_BE", 0x1000}, {"de", 0x0407},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"fr_FR", 0x040C},
        {"C", 0x0409},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LangIdFromLocale(QLocale(QString::fromLatin1(c.name))), c.id) << c.name;
}

TEST(DImportsUILanguage, QueryCanBeReplaced)
{
    SetUILanguageQuery([] { return quint16(0x0C07); });
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C07);
    // An empty function brings back the system lookup. value(0) yields an empty name when the
    // system reports no languages, where indexing would be out of range.
    SetUILanguageQuery({});
    EXPECT_EQ(GetUserDefaultUILanguage(), LangIdFromLocale(QLocale(QLocale::system().uiLanguages().value(0))));
}

} // namespace
