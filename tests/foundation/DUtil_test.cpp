/*
 * Checks the helpers of DUtil.h: tolerant number parsing, integer and string tools, paths, the
 * debug stopwatch, the UI language test and the digit group decoder. The float table is run twice,
 * once under the locale the process has and once under German C and Qt locales, to show that
 * parsing does not depend on either. Several tests replace state of the whole process, such as
 * locales, environment variables, the message handler, the millisecond counter or the UI language
 * query, and undo this at their end. The path tests work on real folders found through the
 * environment.
 */
#include "foundation/DImports.h"
#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/LVConsts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace tunelog;

namespace {

// ---- Tolerant floats ---------------------------------------------------------------------

struct FloatCase {
    const char16_t* text;
    bool ok;
    // Compared only when ok is true; the rows that must fail carry 0 as a filler.
    double value;
};

// The separators are judged by their pattern, not by a locale. When both kinds occur, the last one
// is the decimal point: "1.234,5" and "1,234.5" are both 1234.5. One kind repeated groups
// thousands, so "1,000,000" is a million, while a lone separator is decimal, so "1.000" is 1.
// Blanks are accepted around the number but not inside it.
const FloatCase kFloatCases[] = {
    {u"2.500.000,25", true, 2500000.25},
    {u"1,234.5", true, 1234.5},
    {u"1.234,5", true, 1234.5},
    {u"1,5", true, 1.5},
    {u"1.5", true, 1.5},
    {u"1.000", true, 1.0},          // a single separator is the decimal point
    {u"1,000,000", true, 1000000.0},
    {u"-1,5", true, -1.5},
    {u"+2.25", true, 2.25},
    {u" 2,5 ", true, 2.5},
    {u"1e3", true, 1000.0},
    {u"2,5E-1", true, 0.25},
    {u",5", true, 0.5},
    {u"7", true, 7.0},
    {u"\u0661,\u0665", true, 1.5},  // Arabic-Indic digits
    {u"\uFF11\uFF12.\uFF15", true, 12.5}, // full-width digits
    {u"\u0968\u0966", true, 20.0},  // Devanagari digits
    {u"\U0001D7CF.\U0001D7D3", true, 1.5}, // mathematical bold digits (surrogate pairs)
    {u"\u206E1,5\u206F", true, 1.5}, // digit-shape controls are dropped
    {u"", false, 0},
    {u"abc", false, 0},
    {u"1.5x", false, 0},
    {u"1 000", false, 0},
    {u".", false, 0},
    {u"-", false, 0},
    {u"1e", false, 0},
    {u"$10", false, 0},
    {u"0x10", false, 0},
    {u"inf", false, 0},
    {u"-INF", false, 0},
    {u"nan", false, 0},
    {u"Infinity", false, 0},
    {u"1e999", false, 0},
    {u"\u00B2", false, 0},          // a superscript is no decimal digit
};

void expectFloatTable()
{
    // Shared by the plain test and the German locale fixture, so a new row is checked under both.
    for (const FloatCase& c : kFloatCases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // No row expects -99, so finding it after a failed call proves that the output was left
        // alone.
        double value = -99;
        EXPECT_EQ(TryStrToFloatTolerant(text, value), c.ok);
        if (c.ok)
            EXPECT_DOUBLE_EQ(value, c.value);
        else
            EXPECT_EQ(value, -99) << "a failed conversion leaves the value";
        // The variant with a default must agree with the Try variant on every row; 42 is no row's
        // value, so a result of 42 can only be the default.
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(text, 42.0), c.ok ? c.value : 42.0);
    }
}

TEST(DUtilTolerantFloat, TableOfCases)
{
    expectFloatTable();
}

TEST(DUtilTolerantFloat, SingleOverloadRefusesValuesBeyondItsRange)
{
    float f = 0;
    EXPECT_TRUE(TryStrToFloatTolerant(QStringLiteral("2,5"), f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    f = 1;
    // 1e39 is above the largest float, about 3.4e38, but well within a double. The float overload
    // has to fail and keep the old 1 instead of storing infinity.
    EXPECT_FALSE(TryStrToFloatTolerant(QStringLiteral("1e39"), f));
    EXPECT_FLOAT_EQ(f, 1.0f);
    double d = 0;
    EXPECT_TRUE(TryStrToFloatTolerant(QStringLiteral("1e39"), d));
}

TEST(DUtilTolerantFloat, VariantConversionEntryPoints)
{
    double d = 0;
    // 0x0409 is US English, where a comma groups thousands, yet "2,5" still gives 2.5: the
    // language argument does not change how separators are read.
    EXPECT_EQ(VarR8FromStrTolerant(QStringLiteral("2,5"), 0x0409, 0, d), S_OK_RESULT);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(VarR8FromStrTolerant(QStringLiteral("zwei"), 0, 0, d), DISP_E_TYPEMISMATCH);
    float f = 0;
    EXPECT_EQ(VarR4FromStrTolerant(QStringLiteral("1.234,5"), 0, 0, f), S_OK_RESULT);
    EXPECT_FLOAT_EQ(f, 1234.5f);
    EXPECT_EQ(VarR4FromStrTolerant(QStringLiteral("nan"), 0, 0, f), DISP_E_TYPEMISMATCH);
}

// Makes the C library and Qt use German number formats in this process: the parsers must
// give the same results. Builds the C locale with localedef when the system lacks it.
class GermanLocale : public testing::Test {
protected:
    void SetUp() override
    {
        // With a null argument setlocale only reports the current locale. The text it points to
        // may be overwritten by the next call, so it is copied into a std::string before the
        // locale changes.
        m_oldLocale = std::setlocale(LC_ALL, nullptr);
        m_oldQtLocale = QLocale();
        qputenv("LC_ALL", "de_DE.UTF-8");
        // setlocale returns null and changes nothing when the system lacks the locale; only then
        // is one built in a temporary folder.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            m_localeDir = std::make_unique<QTemporaryDir>();
            // The last path part must equal the locale name, because the C library looks for a
            // folder of that name below LOCPATH.
            const QString target = m_localeDir->filePath(QStringLiteral("de_DE.UTF-8"));
            QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), target});
            // Must be set before the second setlocale call, which otherwise would not find the new
            // locale.
            qputenv("LOCPATH", QFile::encodeName(m_localeDir->path()));
            std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Asks the C library for its decimal point rather than trusting the steps above, since
        // localedef may be missing or fail. The test skips itself when this stays false.
        m_cLocaleIsGerman = std::localeconv()->decimal_point[0] == ',';
    }
    void TearDown() override
    {
        // The old locale is restored while the temporary folder still exists: the fixture's
        // members are destroyed only after TearDown.
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        QLocale::setDefault(m_oldQtLocale);
        qunsetenv("LC_ALL");
        qunsetenv("LOCPATH");
    }

    std::string m_oldLocale;
    QLocale m_oldQtLocale;
    // Owns the folder with the built locale and deletes it when the fixture is destroyed; stays
    // null when the system already had the locale.
    std::unique_ptr<QTemporaryDir> m_localeDir;
    bool m_cLocaleIsGerman = false;
};

TEST_F(GermanLocale, TolerantFloatsIgnoreTheLocale)
{
    if (!m_cLocaleIsGerman)
        GTEST_SKIP() << "no German C locale could be set up here";
    // The C library now reads "2,5" as 2.5 and stops at "." of "2.5".
    EXPECT_DOUBLE_EQ(std::strtod("2.5", nullptr), 2.0);
    // The strtod check above has shown that the C library stops at a point, so a parser built on
    // it without care would fail rows such as "1.5".
    expectFloatTable();
}

// ---- Integers ----------------------------------------------------------------------------

TEST(DUtilIsValidInteger, TableOfCases)
{
    // Valid is an optional sign followed by decimal digits, or "$" followed by hex digits. The two
    // prefixes do not combine, so both "$-1" and "+$1" are refused, and blanks are not trimmed.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"12", true},     {"+12", true},  {"-0", true},   {"$1aF", true},  {"0", true},
        {"99999999999999999999", true}, // the size is the converter's business
        {"", false},      {"+", false},   {"-", false},   {"$", false},    {"1-", false},
        {"$-1", false},   {"+$1", false}, {" 1", false},  {"1 ", false},   {"1.0", false},
        {"$1g", false},   {"0x1", false}, {"--1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidInteger(QString::fromLatin1(c.text)), c.valid) << c.text;
    EXPECT_FALSE(IsValidInteger(QStringLiteral("\u0661\u0662"))) << "Unicode digits are not accepted";
    EXPECT_FALSE(IsValidInteger(QStringLiteral("1\u0662")));
}

TEST(DUtilNumbers, MakeInt64EnsureRangeWordCompareIntArrays)
{
    // The first argument is the low half and the second the high half, so (2, 1) is 1 * 2^32 + 2.
    // The low half must not be sign-extended, or 0xFFFFFFFF would become -1; the top bit of the
    // high half does become the sign.
    EXPECT_EQ(MakeInt64(0xFFFFFFFFu, 0), qint64(0xFFFFFFFF));
    EXPECT_EQ(MakeInt64(2, 1), (qint64(1) << 32) + 2);
    EXPECT_EQ(MakeInt64(0, 0x80000000u), std::numeric_limits<qint64>::min());

    EXPECT_EQ(EnsureRangeWord(5, 32, 127), 32);
    EXPECT_EQ(EnsureRangeWord(200, 32, 127), 127);
    EXPECT_EQ(EnsureRangeWord(64, 32, 127), 64);
    EXPECT_EQ(EnsureRangeWord(7, 7, 7), 7);
    // A lower bound above the upper one is a caller's mistake and throws instead of picking either
    // bound.
    EXPECT_THROW(EnsureRangeWord(5, 10, 9), EAssertionFailed);

    EXPECT_EQ(CompareIntArrays({1, 2, 3}, {1, 2, 3}), 0);
    // The first difference decides: 2 < 5 gives -1, although the 3 after it is greater than the 0.
    // Arrays of different length are not ordered at all but throw.
    EXPECT_EQ(CompareIntArrays({1, 2, 3}, {1, 5, 0}), -1);
    EXPECT_EQ(CompareIntArrays({-1}, {-2}), 1);
    EXPECT_EQ(CompareIntArrays({}, {}), 0);
    EXPECT_THROW(CompareIntArrays({1}, {1, 2}), EAssertionFailed);
}

TEST(DUtilDigits, FoldDigitsAndPrecompose)
{
    // Digits of other scripts become ASCII ones, the digit-shape control U+206E vanishes, and the
    // surrogate pair of the bold 9 shrinks to one character, so the result can be shorter than the
    // input.
    EXPECT_EQ(FoldDigits(QStringLiteral("a\u0661\u206E\u0662b\U0001D7D7")), QStringLiteral("a12b9"));
    EXPECT_EQ(FoldDigits(QStringLiteral("\U0001F600x")), QStringLiteral("\U0001F600x"))
        << "other supplementary characters stay";
    EXPECT_EQ(PrecomposeString(QStringLiteral("Gru\u0308\u00DFe")), QStringLiteral("Gr\u00FC\u00DFe"));
    EXPECT_EQ(PrecomposeString(QString()), QString());
}

// ---- Strings -----------------------------------------------------------------------------

TEST(DUtilSplitByChar, TableOfCases)
{
    // n separators give n + 1 items, so ";" gives two empty ones and a trailing separator adds an
    // empty last item. Empty text is the exception: it gives no items, not one empty item.
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"abc", {"abc"}},
        {"a;b", {"a", "b"}},
        {"a;b;", {"a", "b", ""}},
        {";", {"", ""}},
        {";;a", {"", "", "a"}},
    };
    for (const auto& c : cases) {
        const TRecStringDynArray r = SplitByChar(QString::fromLatin1(c.text), QLatin1Char(';'));
        EXPECT_EQ(r.Count, c.items.size()) << c.text;
        EXPECT_EQ(r.Items, c.items) << c.text;
    }
}

TEST(DUtilStrings, CuttingAndFetching)
{
    // FetchToken takes the token and its separator off the front of s. Without a separator the
    // whole text is the token and s ends up empty, which lets a caller loop until nothing is left.
    QString s = QStringLiteral("abc");
    EXPECT_EQ(FetchToken(s, QLatin1Char(';')), QStringLiteral("abc"));
    EXPECT_TRUE(s.isEmpty());
    s = QStringLiteral("a;b");
    EXPECT_EQ(FetchToken(s, QLatin1Char(';')), QStringLiteral("a"));
    EXPECT_EQ(s, QStringLiteral("b"));
    s = QStringLiteral(";x");
    EXPECT_EQ(FetchToken(s, QLatin1Char(';')), QString());
    EXPECT_EQ(s, QStringLiteral("x"));

    EXPECT_EQ(CopyUntil(QStringLiteral("key=value=x"), QLatin1Char('=')), QStringLiteral("key"));
    EXPECT_EQ(CopyUntil(QStringLiteral("plain"), QLatin1Char('=')), QStringLiteral("plain"));

    // CutString counts positions from 1 and removes from s what it returns. The steps below build
    // on each other: "abcdef" loses "ef", stays "abcd" through two calls that cut nothing, then
    // loses "ab".
    s = QStringLiteral("Hello World");
    EXPECT_EQ(CutString(s, 1, 6), QStringLiteral("Hello "));
    EXPECT_EQ(s, QStringLiteral("World"));
    s = QStringLiteral("abcdef");
    EXPECT_EQ(CutString(s, 5, 10), QStringLiteral("ef")) << "count beyond the end is cut short";
    EXPECT_EQ(s, QStringLiteral("abcd"));
    EXPECT_EQ(CutString(s, 9, 1), QString());
    EXPECT_EQ(CutString(s, 2, 0), QString());
    EXPECT_EQ(s, QStringLiteral("abcd"));
    EXPECT_EQ(CutString(s, 0, 2), QStringLiteral("ab")) << "positions below 1 count as 1; what is returned is removed";
    EXPECT_EQ(s, QStringLiteral("cd"));

    EXPECT_EQ(RemoveChars(QStringLiteral("a-b_c-d"), QStringLiteral("-_")), QStringLiteral("abcd"));
    EXPECT_EQ(CountChar(QStringLiteral("a;b;;"), QLatin1Char(';')), 3);
    // Empty text gives the null character, so callers can test the result without checking the
    // length first.
    EXPECT_EQ(FirstChar(QString()), QChar(u'\0'));
    EXPECT_EQ(LastChar(QString()), QChar(u'\0'));
    EXPECT_EQ(FirstChar(QStringLiteral("xy")), QLatin1Char('x'));
    EXPECT_EQ(LastChar(QStringLiteral("xy")), QLatin1Char('y'));

    qint32 a = 1, b = 2;
    SwapInt(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
}

TEST(DUtilStrings, TextComparisonsWithoutCase)
{
    // The prefix is the first argument and the text the second. A prefix longer than the text does
    // not match, and an empty prefix matches even empty text.
    EXPECT_TRUE(StartsTextAnsi(QStringLiteral("$$c="), QStringLiteral("$$C=abc")));
    EXPECT_TRUE(StartsTextAnsi(QString(), QString()));
    EXPECT_TRUE(StartsTextAnsi(QStringLiteral("\u00C4R"), QStringLiteral("\u00E4rger")));
    EXPECT_FALSE(StartsTextAnsi(QStringLiteral("abcd"), QStringLiteral("abc")));
    EXPECT_EQ(IndexTextAnsi(QStringLiteral("DEUTSCH"), {QStringLiteral("English"), QStringLiteral("Deutsch")}), 1);
    EXPECT_EQ(IndexTextAnsi(QStringLiteral("x"), {}), -1);
    // MatchTextAnsi compares whole items: "Titel" is not found in a list that only has "Titel #2".
    EXPECT_TRUE(MatchTextAnsi(QStringLiteral("titel #2"), {QStringLiteral("Titel #2")}));
    EXPECT_FALSE(MatchTextAnsi(QStringLiteral("Titel"), {QStringLiteral("Titel #2")}));
}

// ---- Paths -------------------------------------------------------------------------------

TEST(DUtilPaths, ExpandRelativePathTable)
{
    // A path that is absolute by itself, whether by slash, drive or URL scheme, is returned
    // without the base. The exception is a path with a leading slash under a drive base, which
    // keeps the drive: "C:/Prog" and "/Lieder" give "C:/Lieder". A base or path of fewer than two
    // characters gives empty text.
    const struct {
        const char* base;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/tunelog/", "Songs/", "/opt/tunelog/Songs/"},  // a trailing "/" stays
        {"/opt/tunelog", "Songs", "/opt/tunelog/Songs"},
        {"/opt/tunelog/", "../Lieder/./a", "/opt/Lieder/a"},
        {"/opt/tunelog/", "/srv/Lieder", "/srv/Lieder"},
        {"/opt/tunelog/", "//srv/share/x", "//srv/share/x"},
        {"/opt/tunelog/", "a:b", "/opt/tunelog/a:b"},       // ":" is legal in names here
        {"/opt/tunelog/", "https://example.org/a", "https://example.org/a"},
        {"/opt/tunelog/", "file:///tmp/x", "file:///tmp/x"},
        {"/opt/tunelog/", "x:/y", "x:/y"},                  // a drive path resolves on its own
        {"C:/Prog/", "Songs/", "C:/Prog/Songs/"},
        {"C:/Prog", "/Lieder", "C:/Lieder"},
        {"C:/Prog/", "D:/x", "D:/x"},
        {"//srv/share/", "/x", "/x"},
        {"", "Songs/", ""},
        {"/opt/tunelog/", "S", ""},
        {"/opt/tunelog/", "", ""},
        {"/", "Songs", ""},                                  // a base of one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandRelativePath(QString::fromLatin1(c.base), QString::fromLatin1(c.path)),
                  QString::fromLatin1(c.expected))
            << c.base << " + " << c.path;
}

TEST(DUtilPaths, NormalizeDelimitersAndFileNames)
{
    EXPECT_EQ(NormalizePathDelimiters(QStringLiteral("a\\b\\c")), QStringLiteral("a/b/c"));
    EXPECT_EQ(NormalizePathDelimiters(QStringLiteral("\\\\srv\\share\\a")), QStringLiteral("\\\\srv\\share\\a"));
    EXPECT_EQ(NormalizePathDelimiters(QStringLiteral("http://x\\y")), QStringLiteral("http://x\\y"));
    EXPECT_EQ(NormalizePathDelimiters(QStringLiteral("a/b")), QStringLiteral("a/b"));

    // Only the last extension is cut, so earlier points in the name survive. A point in a folder
    // name, as in "/songs.d/Amazing", is not taken for an extension.
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/songs/Amazing.Grace.sng")), QStringLiteral("Amazing.Grace"));
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/songs.d/Amazing")), QStringLiteral("Amazing"));
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("x.sng")), QStringLiteral("x"));
}

TEST(DUtilPaths, SpecialFoldersFollowXdg)
{
    // Expected paths are built from the environment at run time, so the test follows whatever home
    // and XDG folders the process was started with.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA, true), config + QLatin1Char('/'));
    EXPECT_EQ(GetLocalAppDataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/'));
    EXPECT_EQ(GetProfileFolder(), qEnvironmentVariable("HOME") + QLatin1Char('/'));
    EXPECT_EQ(GetProgramFilesFolder(), QStringLiteral("/usr/"));
    EXPECT_EQ(GetSpecialFolder(12345, true), QString()) << "unknown folders give the empty text";

    const QString docs = GetMyDocumentsFolder();
    EXPECT_TRUE(docs.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(docs).isDir()) << "created when missing";
    EXPECT_TRUE(GetMyPicturesFolder().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(GetMyVideosFolder().endsWith(QLatin1Char('/')));

    // Without creation a missing folder is not found, unless it need not exist.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Deletes the folder with all its contents, so the environment has to point the movies
    // location at a scratch folder. The calls below depend on their order: plain lookup finds
    // nothing, DONT_VERIFY names the path without creating it, and CREATE finally makes it.
    QDir(videos).removeRecursively();
    EXPECT_EQ(GetSpecialFolder(CSIDL_MYVIDEO, false), QString());
    EXPECT_EQ(GetSpecialFolder(CSIDL_MYVIDEO | CSIDL_FLAG_DONT_VERIFY, false), videos + QLatin1Char('/'));
    EXPECT_FALSE(QFileInfo::exists(videos));
    EXPECT_EQ(GetSpecialFolder(CSIDL_MYVIDEO | CSIDL_FLAG_CREATE, false), videos + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(videos).isDir());
}

TEST(DUtilPaths, AppDataFolderAddsOneSeparatorAndCreatesTheFolder)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(GetAppDataFolder(), config + QLatin1Char('/'));
    const QString lyrivox = GetAppDataFolder(QStringLiteral("Lyrivox"));
    EXPECT_EQ(lyrivox, config + QStringLiteral("/Lyrivox/"));
    EXPECT_TRUE(QFileInfo(lyrivox).isDir());
    // A name that already ends in a slash gives the same result as one without, so callers never
    // get a doubled separator.
    EXPECT_EQ(GetAppDataFolder(QStringLiteral("Lyrivox/")), config + QStringLiteral("/Lyrivox/"));
    EXPECT_EQ(GetAppDataFolder(QStringLiteral("a/b")), config + QStringLiteral("/a/b/"));
    EXPECT_TRUE(QFileInfo(config + QStringLiteral("/a/b")).isDir());
}

TEST(DUtilPaths, ExePathAndDriveKind)
{
    EXPECT_EQ(GetExePath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Drive letters have no meaning on this platform, so such a path has no root to examine.
    EXPECT_EQ(GetDriveKind(QStringLiteral("C:/Prog")), DRIVE_NO_ROOT_DIR);
    const qint32 kind = GetDriveKind(GetExePath());
    // The kind of disk that holds the test program depends on the machine, so any value from
    // removable to RAM disk is accepted.
    EXPECT_GE(kind, DRIVE_REMOVABLE);
    EXPECT_LE(kind, DRIVE_RAMDISK);
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir() &&
        QStorageInfo(QStringLiteral("/dev/shm")).fileSystemType() == "tmpfs") {
        // The path does not exist, so the kind must come from the file system it would lie on. The
        // check runs only where /dev/shm really is a tmpfs.
        EXPECT_EQ(GetDriveKind(QStringLiteral("/dev/shm/not/there")), DRIVE_RAMDISK);
    }
}

// ---- Debug channel and stopwatch ---------------------------------------------------------

QStringList g_debugMessages;

// Qt takes a plain function pointer as message handler, which cannot capture anything, so the
// messages go to a global list. The category may be null and is tested first. Messages of other
// categories are dropped while this handler is installed.
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("tunelog.debug"))
        g_debugMessages.append(message);
}

// The test sets this by hand in place of a clock, which makes the measured times exact.
quint32 g_fakeCounter = 0;
quint32 fakeCounter() { return g_fakeCounter; }

TEST(DUtilDebug, SpeedMeasureWritesTheMillisecondsSincePreviousMeasurement)
{
    g_debugMessages.clear();
    const QtMessageHandler old = qInstallMessageHandler(captureDebug);
    SetMillisecondCounter(&fakeCounter);

    g_fakeCounter = 1000;
    SpeedMeasureStart();
    g_fakeCounter = 1250;
    EXPECT_EQ(SpeedMeasure(QStringLiteral("Search")), 250u);
    g_fakeCounter = 1300;
    EXPECT_EQ(SpeedMeasure(), 50u) << "each call measures from the previous one";
    g_fakeCounter = 5;
    SpeedMeasureStart();
    // The difference is taken in unsigned 32-bit arithmetic: 2 - 5 wraps to 4294967293, or
    // 0xFFFFFFFD, the same number that the log text below expects.
    g_fakeCounter = 2; // the counter wrapped around
    EXPECT_EQ(SpeedMeasure(QStringLiteral("w")), 0xFFFFFFFDu);
    DebugLogInt(-42);
    DebugLog(QStringLiteral("plain"));

    // The fake counter and the handler are removed before the messages are compared, so a failure
    // is reported with Qt's normal output back in place.
    SetMillisecondCounter(nullptr);
    qInstallMessageHandler(old);
    EXPECT_EQ(g_debugMessages,
              (QStringList{QStringLiteral("SpeedMeasure (Search) 250"), QStringLiteral("SpeedMeasure: 50"),
                           QStringLiteral("SpeedMeasure (w) 4294967293"), QStringLiteral("-42"),
                           QStringLiteral("plain")}));
}

// ---- UI language -------------------------------------------------------------------------

TEST(DUtilLocale, GermanUILanguages)
{
    // Only the five listed German variants count. 0x1000, which LangIdFromLocale gives for de_BE,
    // and the neutral 0x0007 are both treated as not German.
    const struct {
        quint16 lang;
        bool german;
    } cases[] = {
        {0x0407, true}, {0x0807, true}, {0x0C07, true}, {0x1007, true}, {0x1407, true},
        {0x0409, false}, {0x040C, false}, {0x1000, false}, {0x0007, false},
    };
    for (const auto& c : cases) {
        // The function refers to the loop variable, so it must not outlive its round. The next
        // round replaces it, and the call after the loop replaces the last one.
        SetUILanguageQuery([&] { return c.lang; });
        EXPECT_EQ(IsGermanUILanguage(), c.german) << std::hex << c.lang;
    }
    // No UI language: the user's locale decides.
    SetUILanguageQuery([] { return quint16(0); });
    // A default-constructed QLocale is a copy of the current default, kept here so it can be
    // restored below.
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    EXPECT_TRUE(IsGermanUILanguage());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(IsGermanUILanguage());
    QLocale::setDefault(old);
    SetUILanguageQuery({});
}

// ---- Digit groups ------------------------------------------------------------------------

// Encodes a length-prefixed string the way DecodeDigitGroups expects it.
QByteArray encodeDigitGroups(const QByteArray& text)
{
    // The length has to fit in one byte, so text may be at most 255 bytes long.
    QByteArray bytes = char(text.size()) + text;
    // Values are made from pairs of bytes, so an odd count gets a filler blank. The decoder drops
    // it again because the length byte does not count it.
    if (bytes.size() % 2)
        bytes += ' ';
    QByteArray digits;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        // The first byte of a pair is the low one. "Hi" becomes the bytes 2, 'H', 'i', ' ' and so
        // the values 0x4802 = 18434 and 0x2069 = 8297, before the offset is added.
        const int value = quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8);
        // The decoder splits its input into groups of five digits, so each number has to fill
        // exactly five places.
        digits += QByteArray::number(value + DigitGroupOffset).rightJustified(5, '0');
    }
    return digits;
}

TEST(DUtilDigitGroups, DecodesWhatWasEncoded)
{
    for (const QByteArray& text : {QByteArray("Hi"), QByteArray("abc"), QByteArray("\xE4\xF6\xFC\x01 x", 6),
                                   QByteArray(200, 'z'), QByteArray(255, '\xFF')}) {
        EXPECT_EQ(DecodeDigitGroups(encodeDigitGroups(text)), text) << text.size();
    }
    // The result buffer starts as 35 blanks and takes its length from the first decoded byte. With
    // no groups, that length is never set.
    EXPECT_EQ(DecodeDigitGroups(QByteArray()), QByteArray(35, ' ')) << "nothing decoded: the prepared 35 blanks";
    // One value sets the length and the first character; the prepared blanks fill the rest.
    EXPECT_EQ(DecodeDigitGroups(QByteArray::number(DigitGroupOffset + 3)), QByteArray("\0  ", 3));
    // A short last group is a number of its own.
    EXPECT_EQ(DecodeDigitGroups(QByteArray::number(DigitGroupOffset + 1 + ('A' << 8))), QByteArray("A"));
}

TEST(DUtilDigitGroups, RefusesBadInput)
{
    EXPECT_THROW(DecodeDigitGroups("1000x"), EConvertError);
    EXPECT_THROW(DecodeDigitGroups("12 34"), EConvertError);
    EXPECT_THROW(DecodeDigitGroups("09999"), ERangeError);                     // below 0 after the offset
    // Two bytes hold at most 65535, so 65536 after removing the offset is out of range. Characters
    // that are not digits raise a conversion error instead.
    EXPECT_THROW(DecodeDigitGroups(QByteArray::number(DigitGroupOffset + 65536)), ERangeError);
    // 128 groups are 256 bytes, exactly one length byte and the 255 characters it can describe.
    // One digit more starts a 129th group.
    const QByteArray maxGroups = QByteArray::number(DigitGroupOffset + 1).repeated(128);
    EXPECT_NO_THROW(DecodeDigitGroups(maxGroups));
    EXPECT_THROW(DecodeDigitGroups(maxGroups + "1"), ERangeError) << "more than 128 groups";
}

TEST(LVConstsCheck, VersionTextsAreNumbers)
{
    EXPECT_TRUE(LVConstsAreValid());
}

} // namespace

TEST(DUtilLines, TrimAndSplitTable)
{
    // Blank means any character of code 32 or below, so tabs, line ends and even code 1 are
    // trimmed, but blanks inside the text stay.
    EXPECT_EQ(TrimBlanks(QStringLiteral(" \t a b \r\n")), QStringLiteral("a b"));
    EXPECT_EQ(TrimLeftBlanks(QStringLiteral("  a ")), QStringLiteral("a "));
    EXPECT_EQ(TrimRightBlanks(QStringLiteral("  a \x01")), QStringLiteral("  a"));
    EXPECT_EQ(TrimBlanks(QStringLiteral("\u00A0x")), QStringLiteral("\u00A0x")); // only code 32 and below

    // CR LF is one line end, while LF CR is two and leaves an empty line between them. A line end
    // closes a line and does not open another, so "a\r\n" is one line and "\r\n" is a single empty
    // one.
    const struct { QString text; QStringList lines; } cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\nb\nc\rd"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitTextFileLines(c.text), c.lines) << c.text.toStdString();
}
