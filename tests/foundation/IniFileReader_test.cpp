/*
 * Fixes the rules by which IniFileReader finds values: how sections, keys, quotes, comments,
 * encodings and odd lines are treated. Small files are passed as bytes through fromBytes, while
 * the tests on missing and oversized files go through a real file on disk. Unplaceable lines do
 * not stop the reading; the first is reported by number and the rest of the file stays usable. The
 * last test repeats the lookup rules on a file of many sections.
 */
#include "foundation/IniFileReader.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// Parses the bytes anew for each lookup. The default text "<default>" appears in none of the test
// files, so a missing key can be told from one with an empty value.
QString read(const QByteArray& file, const char* section, const char* key, const char* def = "<default>")
{
    return IniFileReader::fromBytes(file).readString(QString::fromLatin1(section), QString::fromLatin1(key),
                                                     QString::fromLatin1(def));
}

TEST(IniFileReader, TrailingBackslashIsPartOfTheValue)
{
    // The backslash before the line end must neither join the next line to the value nor be
    // dropped as an escape; settings hold folder names that end this way.
    const QByteArray ini = "[Directories]\r\nFolienBaseDir=Songs\\\r\nBilder=Pictures\r\n";
    EXPECT_EQ(read(ini, "Directories", "FolienBaseDir"), QStringLiteral("Songs\\"));
    EXPECT_EQ(read(ini, "Directories", "Bilder"), QStringLiteral("Pictures")) << "no line continuation";
}

TEST(IniFileReader, HomePlatformRules)
{
    // Each line stands for one rule checked below. Lookups ignore case and blanks around names, so
    // "[ directories ]" is found as "DIRECTORIES". A semicolon starts a comment only at the
    // beginning of a line, as "Inline" shows.
    const QByteArray ini =
        "Orphan=before any section\n"
        "[General]\n"
        "; Language=Kommentar\n"
        "  Language  =  English  \n"
        "LANGUAGE=Deutsch\n"               // first match wins
        "Quoted=\"  a b  \"\n"
        "Single='x'\n"
        "Twice=\"\"x\"\"\n"
        "Mixed=\"x'\n"
        "Inline=a ; not a comment\n"
        "Empty=\n"
        "NoEqualsSign\n"
        "=no key\n"
        "[ directories ]\n"
        "FolienBaseDir=D:\\Lieder\\\n"
        "[General]\n"
        "Later=second section of the same name\n";
    EXPECT_EQ(read(ini, "general", "language"), QStringLiteral("English"));
    EXPECT_EQ(read(ini, "General", "Quoted"), QStringLiteral("  a b  ")) << "one pair of quotes removed after trimming";
    EXPECT_EQ(read(ini, "General", "Single"), QStringLiteral("x"));
    EXPECT_EQ(read(ini, "General", "Twice"), QStringLiteral("\"x\""));
    // Quotes are removed only when both ends carry the same kind, so a value that opens with a
    // double and closes with a single quote stays whole.
    EXPECT_EQ(read(ini, "General", "Mixed"), QStringLiteral("\"x'"));
    EXPECT_EQ(read(ini, "General", "Inline"), QStringLiteral("a ; not a comment"));
    EXPECT_EQ(read(ini, "General", "Empty"), QString()) << "an empty value is not the default";
    EXPECT_EQ(read(ini, "General", "NoEqualsSign"), QStringLiteral("<default>"));
    // A key above the first section header belongs to no section, not to the one that follows it.
    EXPECT_EQ(read(ini, "General", "Orphan"), QStringLiteral("<default>"));
    EXPECT_EQ(read(ini, "General", "Later"), QStringLiteral("<default>")) << "only the first section of a name counts";
    EXPECT_EQ(read(ini, "DIRECTORIES", "folienbasedir"), QStringLiteral("D:\\Lieder\\"));
    EXPECT_EQ(read(ini, "Missing", "Language"), QStringLiteral("<default>"));
}

TEST(IniFileReader, EncodingsAndLineEnds)
{
    // UTF-8 with mark, UTF-16 LE with mark, Windows-1252 without mark, old Mac line ends.
    const QString expected = QStringLiteral("Lieder \u00E4\u00F6\u00FC");
    EXPECT_EQ(read("\xEF\xBB\xBF[General]\nName=Lieder \xC3\xA4\xC3\xB6\xC3\xBC\n", "General", "Name"), expected);
    const QString text = QStringLiteral("[General]\r\nName=") + expected + QStringLiteral("\r\n");
    // The length is given because these bytes are the mark itself; the loop then appends each
    // character with its low byte first, as little-endian order requires.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    EXPECT_EQ(read(utf16, "General", "Name"), expected);
    // Without a mark, and with bytes that are not valid UTF-8, the text is read as Windows-1252.
    // The lone CR has to end a line here, or "Other" would become part of the name's value.
    EXPECT_EQ(read("[General]\rName=Lieder \xE4\xF6\xFC\rOther=1", "General", "Name"), expected);
    EXPECT_EQ(read("[General]\rName=Lieder \xE4\xF6\xFC\rOther=1", "General", "Other"), QStringLiteral("1"));
    EXPECT_EQ(read("", "General", "Name"), QStringLiteral("<default>"));
}

TEST(IniFileReader, MissingFileReadsAsEmpty)
{
    QTemporaryDir dir;
    // The file is read on construction, so this object stays empty even after the file is written
    // below; a second reader is needed to see it.
    const IniFileReader missing(dir.filePath(QStringLiteral("Lyrivox.ini")));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.readString(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("English")),
              QStringLiteral("English"));

    ASSERT_TRUE(test::writeFile(dir.filePath(QStringLiteral("Lyrivox.ini")), "[General]\nLanguage=Deutsch\n"));
    const IniFileReader present(dir.filePath(QStringLiteral("Lyrivox.ini")));
    EXPECT_TRUE(present.isLoaded());
    EXPECT_TRUE(present.hasKey(QStringLiteral("general"), QStringLiteral("LANGUAGE")));
    EXPECT_EQ(present.readString(QStringLiteral("General"), QStringLiteral("Language"), QString()),
              QStringLiteral("Deutsch"));
}

// A file larger than any settings file could be (here: a real one padded with comment lines)
// is not read: it reads as empty, as an unreadable one does.
TEST(IniFileReader, AFileLargerThanAnySettingsFileIsNotRead)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Lyrivox.ini"));
    QByteArray text = "[General]\r\nLanguage=Deutsch\r\n";
    const QByteArray comment = "; " + QByteArray(1022, 'x') + "\r\n";
    // Stops as soon as the text is larger than the limit, so the file is too big by at most one
    // comment line of 1026 bytes.
    while (text.size() <= IniFileReader::kMaxFileSize)
        text += comment;
    ASSERT_TRUE(test::writeFile(name, text));
    const IniFileReader big(name);
    EXPECT_FALSE(big.isLoaded());
    EXPECT_EQ(big.readString(QStringLiteral("General"), QStringLiteral("Language"), QStringLiteral("English")),
              QStringLiteral("English"));
    // At the limit it is read.
    ASSERT_TRUE(QFile::resize(name, IniFileReader::kMaxFileSize));
    EXPECT_TRUE(IniFileReader(name).isLoaded());
}

TEST(IniFileReader, TheFirstLineItCannotPlaceIsNamed)
{
    struct Case {
        const char* text;
        // Counted from 1; 0 means that every line could be placed. Comments, blank lines and keys
        // with an empty value are not reported, and of several bad lines the first one counts.
        qsizetype line;
    };
    const Case cases[] = {
        {"", 0},
        {"; only a comment\r\n\r\n[A]\r\nKey=Value\r\nEmpty=\r\n", 0},
        {"Orphan=before any section\n[A]\nKey=1\n", 1},
        {"[A]\nKey=1\nNoEqualsSign\nOther\n", 3},
        {"[A]\n=no key\n", 2},
        {"[A]\r\nKey=1\r\n[Unclosed\r\n", 3},
        {"\x89PNG\r\n\x1a\n", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniFileReader::fromBytes(QByteArray(c.text)).firstUnreadableLine(), c.line) << c.text;
    // Such lines are passed over: what can be read still reads.
    EXPECT_EQ(read("[A]\nNoEqualsSign\nKey=1\n", "A", "Key"), QStringLiteral("1"));
    // A header without its closing bracket is reported as unreadable, yet it still opens a
    // section: X is found under "unclosed" and not under "A".
    EXPECT_EQ(read("[A]\r\nKey=1\r\n[Unclosed\r\nX=2\r\n", "unclosed", "x"), QStringLiteral("2"));
}

TEST(IniFileReader, ManySectionsAreEachNamedOnceAndEveryValueFound)
{
    // 30,000 sections of three keys, the names in mixed case: every section named once in
    // file order, every value found; a repeated section name still counts only where it first
    // stands. How fast this goes is measured by bench/print_styles_bench.
    constexpr int count = 30000;
    QByteArray file;
    file.reserve(count * 64);
    for (int i = 0; i < count; ++i)
        file += "[StyleSheet" + QByteArray::number(i) + "]\r\nCaption=Sheet " + QByteArray::number(i)
                + "\r\nHeader.Color=$00FF00\r\nheader.color=second\r\n";
    // Repeats section 7 in other case. It must add no name to the list, and its caption must not
    // replace "Sheet 7".
    file += "[STYLESHEET7]\r\nCaption=later\r\n";
    const IniFileReader ini = IniFileReader::fromBytes(file);
    const QStringList names = ini.sectionNames();
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const QString section = QStringLiteral("stylesheet%1").arg(i);
        // A comparison that holds adds 1, so two hits for each section give 60000 in the end.
        // Counting keeps a failure to one message instead of thousands.
        found += ini.readString(section, QStringLiteral("caption"), QString()) == QStringLiteral("Sheet %1").arg(i);
        found += ini.readString(section, QStringLiteral("HEADER.COLOR"), QString()) == QStringLiteral("$00FF00");
    }
    // ASSERT ends the test on a wrong count, so the index and last() below are not used on a list
    // that is too short.
    ASSERT_EQ(names.size(), count);
    EXPECT_EQ(names[7], QStringLiteral("StyleSheet7"));
    EXPECT_EQ(names.last(), QStringLiteral("StyleSheet%1").arg(count - 1));
    EXPECT_EQ(found, 2 * count);
}

} // namespace
