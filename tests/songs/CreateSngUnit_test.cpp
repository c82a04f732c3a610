/*
 * Checks how TSimpleSNG reads, edits and writes songs, using real files where links, modes and
 * failed writes matter. Loading splits the input into header lines (Tags) and text lines (Text),
 * and ChordPro input also yields chords with positions. The typed getters and setters work on the
 * header lines, so many checks compare Tags() after a call. Saving joins the parts again as UTF-8
 * with a byte order mark and CRLF line ends. In-memory input goes through loadBytes and
 * loadChordPro, while the SongFiles tests work in a temporary folder.
 */
#include "songs/CreateSngUnit.h"

#include "foundation/Exceptions.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tunelog;
using tunelog::test::readFile;
using tunelog::test::writeFile;

namespace {

// No file is opened: the name is what the error messages quote. setData has to come before open,
// because an open QBuffer ignores it.
void loadBytes(TSimpleSNG& song, const QByteArray& bytes, const QString& name = QStringLiteral("t.sng"))
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    song.LoadFromStream(buf, name);
}

void loadChordPro(TSimpleSNG& song, const QByteArray& bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    song.LoadFromStreamChordPro(buf);
}

QStringList lines(std::initializer_list<const char*> l)
{
    QStringList out;
    for (const char* s : l)
        out << QString::fromUtf8(s);
    return out;
}

struct SongFiles : testing::Test {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

class NoOverwrite : public TSimpleSNG {
public:
    // Refuses and keeps the path it was asked about, so an empty asked means the question was not
    // put.
    bool OverwriteQuestion(const QString& name) override
    {
        asked = name;
        return false;
    }
    QString asked;
};

} // namespace

// ------------------------------------------------------------------------- reading

TEST(SngRead, SeparatorAndTrailingBlanks)
{
    TSimpleSNG song;
    // The input mixes CRLF, LF and a lone CR as line ends. Blanks before them are cut off, and
    // "---" followed by blanks still counts as the separator.
    loadBytes(song, "#Title=A  \r\n#Author=B\t\n---   \rline 1  \r\n\r\n---\r\nline 2");
    EXPECT_EQ(song.Tags(), lines({"#Title=A", "#Author=B"}));
    // The first "---" divides header and text; the later one stays in the text as an ordinary
    // line. The last line counts although it has no line end.
    EXPECT_EQ(song.Text(), lines({"line 1", "", "---", "line 2"}));
}

TEST(SngRead, MissingSeparator)
{
    TSimpleSNG song;
    try {
        loadBytes(song, "#Title=A\r\n--\r\n- --\r\ntext\r\n", QStringLiteral("/songs/a.sng"));
        FAIL() << "no error";
    } catch (const ESngFileFormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid SNG File \"/songs/a.sng\"."));
    }
    // "--" and "- --" are no separators: all lines are header lines.
    EXPECT_EQ(song.Tags(), lines({"#Title=A", "--", "- --", "text"}));
    // The lines read so far remain in the song although the load throws.
    EXPECT_TRUE(song.Text().isEmpty());
}

TEST(SngRead, NewerVersion)
{
    // The first input has no separator, so it would also be a format error. The version must be
    // judged first, or the user would be told that the file is broken when the program is too old.
    const struct {
        const char* bytes;
    } cases[] = {{"#Version=4\r\n#Title=A\r\n"}, {"#Version=4\r\n---\r\ntext\r\n"}};
    for (const auto& c : cases) {
        TSimpleSNG song;
        try {
            loadBytes(song, c.bytes, QStringLiteral("x.sng"));
            FAIL() << c.bytes;
        } catch (const ESngFileVersionError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("You need a newer Version of Lyrivox to open the file \"x.sng\"."));
        } catch (const ESngFileFormatError&) {
            FAIL() << "format error instead of version error";
        }
    }
    TSimpleSNG song;
    loadBytes(song, "#Version=3\r\n---\r\n");
    EXPECT_EQ(song.Version(), 3);
    EXPECT_THROW(loadBytes(song, "#Version=99999999999\r\n---\r\n"), ERangeError);
}

TEST(SngRead, Encodings)
{
    const QString expected = QStringLiteral(u"Gro\u00DFer Gott, wir loben dich");
    const QByteArray utf8 = "#Title=" + expected.toUtf8() + "\r\n---\r\n";
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    // Each QChar is split into its two bytes: U+00DF is appended as DF 00 in little endian and as
    // 00 DF in big endian.
    for (QChar c : QString::fromUtf8(utf8)) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        utf16le.append(lo).append(hi);
        utf16be.append(hi).append(lo);
    }
    // Without a mark, valid UTF-8 is taken as UTF-8. In the Windows-1252 case DF is followed by
    // "e", which is no UTF-8 continuation byte, so the fallback applies. That literal is split
    // after \xDF because the compiler would read the "e" as another hex digit.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 with mark", "\xEF\xBB\xBF" + utf8},
        {"utf-8 without mark", utf8},
        {"windows-1252", QByteArray("#Title=Gro\xDF" "er Gott, wir loben dich\r\n---\r\n")},
        {"utf-16 le", utf16le},
        {"utf-16 be", utf16be},
    };
    for (const auto& c : cases) {
        TSimpleSNG song;
        loadBytes(song, c.bytes);
        EXPECT_EQ(song.Title(), expected) << c.name;
    }
}

TEST_F(SongFiles, LoadFromFile)
{
    TSimpleSNG song;
    EXPECT_THROW(song.LoadFromFile(path(QStringLiteral("missing.sng"))), EFileError);
    song.LoadFromFile(test::fixturePath(QStringLiteral("songs/old-title.sng")));
    EXPECT_EQ(song.Title(), QStringLiteral(u"Lobe den Herren, den m\u00E4chtigen K\u00F6nig"));
    EXPECT_EQ(song.CCLI(), QStringLiteral("123"));
}

// Bytes that break their UTF-8 mark cannot be decoded: the song is not read (so it can never
// be saved in another encoding), as a file that cannot be read.
TEST_F(SongFiles, AFileWhoseBytesBreakItsUtf8MarkIsNotRead)
{
    const QString file = path(QStringLiteral("bad.sng"));
    const QByteArray bytes = readFile(test::fixturePath(QStringLiteral("songs/utf8-mark-invalid-byte.sng")));
    ASSERT_TRUE(writeFile(file, bytes));
    TSimpleSNG song;
    try {
        song.LoadFromFile(file);
        ADD_FAILURE() << "read as " << song.Author().toStdString();
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot read file \"%1\".").arg(file))) << e.message().toStdString();
    }
    EXPECT_TRUE(song.Tags().isEmpty());
    EXPECT_EQ(readFile(file), bytes);
}

// ------------------------------------------------------------------------- tags

TEST(SngTags, CaseInsensitiveReadAndInPlaceWrite)
{
    TSimpleSNG song;
    loadBytes(song, "#Title=A\r\n#ccli=123\r\n#CCLI=999\r\n#Author=B\r\n---\r\n");
    // The first match wins, whatever its case. Writing replaces that line in place, in the
    // setter's own spelling, and leaves the second "#CCLI" line alone.
    EXPECT_EQ(song.CCLI(), QStringLiteral("123"));
    song.SetCCLI(QStringLiteral("456"));
    EXPECT_EQ(song.Tags(), lines({"#Title=A", "#CCLI=456", "#CCLI=999", "#Author=B"}));

    song.SetSongBook(QStringLiteral("Hymns 12"));
    // A tag that has no line yet goes to the end of the header. An empty value, as for the author
    // below, removes the line.
    EXPECT_EQ(song.Tags().last(), QStringLiteral("#Songbook=Hymns 12"));
    song.SetAuthor(QString());
    EXPECT_FALSE(song.Tags().contains(QStringLiteral("#Author=B")));

    // Lines without "=" never count as tags; values may hold "=".
    loadBytes(song, "#Title\r\n#Bible=Ps 23=1\r\n---\r\n");
    EXPECT_EQ(song.GetTag(QStringLiteral("#Title")), QString());
    EXPECT_EQ(song.Bible(), QStringLiteral("Ps 23=1"));
    song.SetTitle(QStringLiteral("T"));
    EXPECT_EQ(song.Tags(), lines({"#Title", "#Bible=Ps 23=1", "#Title=T"}));
}

TEST(SngTags, PropertyNames)
{
    TSimpleSNG song;
    song.SetEditor(QStringLiteral("e"));
    song.SetOTitle(QStringLiteral("o"));
    song.SetMusik(QStringLiteral("m"));
    song.SetTime(QStringLiteral("3/4"));
    song.SetTranslation(QStringLiteral("tr"));
    song.SetRights(QStringLiteral("r"));
    song.SetCopyright(QStringLiteral("c"));
    song.SetNatCopyRight(QStringLiteral("n"));
    song.SetKeywords(QStringLiteral("k"));
    song.SetQuickFind(QStringLiteral("q"));
    song.SetID(QStringLiteral("i"));
    song.SetChurchSongID(QStringLiteral("cs"));
    song.SetVerseOrder(QStringLiteral("v"));
    song.SetCategories(QStringLiteral("ca"));
    song.SetAddCopyrightInfo(QStringLiteral("a"));
    song.SetBackgroundImage(QStringLiteral("b"));
    // Each call appends a line, so this is the call order. Some tags differ from the method names:
    // SetMusik writes "#Melody" and SetCopyright "#(c)". The strings are part of the file format,
    // so changing one would hide that value in existing songs.
    EXPECT_EQ(song.Tags(), lines({"#Editor=e", "#OTitle=o", "#Melody=m", "#Time=3/4", "#Translation=tr", "#Rights=r",
                                  "#(c)=c", "#NatCopyright=n", "#Keywords=k", "#QuickFind=q", "#ID=i",
                                  "#ChurchSongID=cs", "#VerseOrder=v", "#Categories=ca", "#AddCopyrightInfo=a",
                                  "#BackgroundImage=b"}));
}

TEST(SngTags, OldTitleMovesToNewName)
{
    TSimpleSNG song;
    loadBytes(song, "#Title=\r\n#Author=X\r\n#Titel=Alt\r\n---\r\n");
    EXPECT_EQ(song.Title(), QStringLiteral("Alt"));
    // The old "#Titel" value takes the place of the empty "#Title=" line, before the author, and
    // its own line disappears.
    EXPECT_EQ(song.Tags(), lines({"#Title=Alt", "#Author=X"}));

    loadBytes(song, "#Title=\r\n#Author=X\r\n---\r\n");
    EXPECT_EQ(song.Title(), QString());
    EXPECT_EQ(song.Tags(), lines({"#Author=X"}));

    loadBytes(song, "#Title=Neu\r\n#Titel=Alt\r\n---\r\n");
    EXPECT_EQ(song.Title(), QStringLiteral("Neu"));
    EXPECT_EQ(song.Tags().size(), 2);
}

TEST(SngTags, Integers)
{
    const struct {
        const char* value; // nullptr: no line
        // Tempo and Version fall back to 0, LangCount to 1. The fallback covers a missing, empty
        // or unreadable value, but not a real "0", which LangCount returns as 0. A leading blank
        // makes " 2" unreadable, while "$1F" is hexadecimal: 16 + 15 = 31.
        qint32 tempo, langCount;
    } cases[] = {
        {nullptr, 0, 1}, {"", 0, 1}, {"120", 120, 120}, {"+7", 7, 7}, {"-3", -3, -3},
        {"$1F", 31, 31}, {"x", 0, 1}, {" 2", 0, 1}, {"2.5", 0, 1}, {"0", 0, 0},
    };
    for (const auto& c : cases) {
        TSimpleSNG song;
        if (c.value) {
            song.SetTag(QStringLiteral("#Tempo"), QString::fromLatin1(c.value));
            song.SetTag(QStringLiteral("#LangCount"), QString::fromLatin1(c.value));
            song.SetTag(QStringLiteral("#Version"), QString::fromLatin1(c.value));
        }
        EXPECT_EQ(song.Tempo(), c.tempo) << (c.value ? c.value : "(none)");
        EXPECT_EQ(song.Version(), c.tempo) << (c.value ? c.value : "(none)");
        EXPECT_EQ(song.LangCount(), c.langCount) << (c.value ? c.value : "(none)");
    }

    TSimpleSNG song;
    // One above the largest 32-bit integer; the LangCount value below is one under the smallest.
    // Such numbers throw instead of giving the default.
    song.SetTag(QStringLiteral("#Tempo"), QStringLiteral("2147483648"));
    EXPECT_THROW(song.Tempo(), ERangeError);
    song.SetTag(QStringLiteral("#LangCount"), QStringLiteral("-2147483649"));
    EXPECT_THROW(song.LangCount(), ERangeError);

    song.Tags().clear();
    song.SetTempo(90);
    song.SetLangCount(2);
    song.SetVersion(0);
    EXPECT_EQ(song.Tags(), lines({"#Tempo=90", "#LangCount=2", "#Version=0"}));
    // A tempo or language count of 0 removes its line, whereas a version of 0 is written and kept.
    song.SetTempo(0);
    song.SetLangCount(0);
    EXPECT_EQ(song.Tags(), lines({"#Version=0"}));
}

TEST(SngTags, KeyNormalisation)
{
    // A lower-case note means minor, so a gives Am and h gives Bm, while H gives B. fis-moll takes
    // F# from fis and m from moll. Values that do not begin with a note letter, such as "-moll" or
    // " D", give an empty key.
    const struct {
        const char* value;
        const char* key; // "" = no "#Key" line
    } cases[] = {
        {"fis-moll", "F#m"}, {"Es-Dur", "Eb"}, {"a", "Am"}, {"h", "Bm"}, {"H", "B"}, {"Bb", "Bb"},
        {"F#m", "F#m"}, {"C", "C"}, {"cm", "Cm"}, {"Ebm", "Ebm"}, {"D Dur", "D"}, {"g moll", "Gm"},
        {"", ""}, {"-moll", ""}, {" D", ""},
    };
    for (const auto& c : cases) {
        TSimpleSNG song;
        song.SetTag(QStringLiteral("#Key"), QStringLiteral("old"));
        song.SetKey(QString::fromUtf8(c.value));
        EXPECT_EQ(song.Key(), QString::fromUtf8(c.key)) << c.value;
        EXPECT_EQ(song.Tags().size(), *c.key ? 1 : 0) << c.value;
    }
}

TEST(SngTags, AssignToStringList)
{
    TSimpleSNG song;
    loadBytes(song, "#Title=A\r\n---\r\nx\r\ny\r\n");
    QStringList dest{QStringLiteral("old")};
    song.AssignTo(dest);
    EXPECT_EQ(dest, lines({"#Title=A", "---", "x", "y"}));
}

// ------------------------------------------------------------------------- writing

TEST_F(SongFiles, ATagValueWithALineBreakIsRefused)
{
    // Written as it stands, such a value would put a separator line and song text into the
    // header: SetTag refuses it as the header rewrites do, and the song stays as it was.
    const QString file = path(QStringLiteral("a.sng"));
    const QByteArray original = "\xEF\xBB\xBF#Title=A\r\n#CCLI=12\r\n---\r\nla\r\n";
    for (const char16_t* value : {u"12\n---\nInjected", u"12\r\n---", u"12\rx", u"12\u2028x", u"12\u2029x", u"\n"}) {
        // Needed in each round, because the save at the end adds a "#Chords=" line to the file.
        ASSERT_TRUE(writeFile(file, original));
        TSimpleSNG song;
        song.LoadFromFile(file);
        try {
            song.SetCCLI(QString::fromUtf16(value));
            ADD_FAILURE() << "accepted " << QString::fromUtf16(value).toStdString();
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("#CCLI"))) << e.message().toStdString();
        }
        EXPECT_THROW(song.SetTag(QStringLiteral("#Songbook"), QString::fromUtf16(value)), EConvertError);
        EXPECT_EQ(song.Tags(), lines({"#Title=A", "#CCLI=12"}));
        song.SaveToFile(file);
        EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF#Title=A\r\n#CCLI=12\r\n#Chords=\r\n---\r\nla\r\n"));
    }

    // A value the file holds already (a line separator, which no reader takes for a line end)
    // may be set again, and an old title holding one still moves to the new name.
    TSimpleSNG song;
    loadBytes(song, "#Title=\r\n#Titel=A\xE2\x80\xA8" "B\r\n#Author=X\xE2\x80\xA8Y\r\n---\r\n");
    EXPECT_NO_THROW(song.SetAuthor(QString::fromUtf16(u"X\u2028Y")));
    EXPECT_EQ(song.Title(), QString::fromUtf16(u"A\u2028B"));
    // The identical value was let through above. Z in place of Y makes it a new value, and its
    // U+2028 is refused.
    EXPECT_THROW(song.SetAuthor(QString::fromUtf16(u"X\u2028Z")), EConvertError);
}

TEST_F(SongFiles, ByteExactSave)
{
    const QString file = path(QStringLiteral("a.sng"));
    ASSERT_TRUE(writeFile(file, "#Title=Amazing  \n#Author=J. Newton\r---\n  Amazing grace   \n\nhow sweet"));
    TSimpleSNG song;
    song.LoadFromFile(file);
    EXPECT_TRUE(song.SaveToFile(file));
    // Saving adds the mark, turns LF and CR into CRLF, ends the last line and appends an empty
    // "#Chords=" line to the header. Trailing blanks are gone, leading ones stay.
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF#Title=Amazing\r\n#Author=J. Newton\r\n#Chords=\r\n---\r\n"
                                         "  Amazing grace\r\n\r\nhow sweet\r\n"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.$$$"))));

    // An existing "#Chords" line (any case) is kept exactly; no second one is added.
    ASSERT_TRUE(writeFile(file, "#chords=MCxDDQ==\r\n#Title=B\r\n---\r\nx\r\n"));
    song.LoadFromFile(file);
    song.Chords().Add(0, 0, false, QStringLiteral("G")); // not written: the loaded line wins
    song.SaveToFile(file);
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF#chords=MCxDDQ==\r\n#Title=B\r\n---\r\nx\r\n"));

    // A song without that line writes its chord list's text.
    TSimpleSNG fresh;
    fresh.SetTitle(QStringLiteral(u"Gr\u00FC\u00DFe"));
    fresh.Chords().Add(3, 0, true, QStringLiteral("Am"));
    fresh.Text() << QStringLiteral("la");
    fresh.SaveToFile(file);
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n#Chords=") +
                                  QByteArray("3.5,0,Am\r").toBase64() + "\r\n---\r\nla\r\n");
}

TEST_F(SongFiles, UndecodedUmlautsSurviveARoundTrip)
{
    // UTF-8 without a mark is read as UTF-8 (not Windows-1252), so nothing is double-encoded.
    const QString file = path(QStringLiteral("u.sng"));
    ASSERT_TRUE(writeFile(file, "#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n---\r\n"));
    TSimpleSNG song;
    song.LoadFromFile(file);
    song.SaveToFile(file);
    // Read as Windows-1252, the bytes C3 BC of the first umlaut would become two characters and be
    // saved as C3 83 C2 BC.
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBB\xBF#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n#Chords=\r\n---\r\n"));
}

TEST_F(SongFiles, SaveKeepsLinkAndModeAndAsksBeforeOverwriting)
{
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    const QString real = path(QStringLiteral("real/song.sng"));
    const QString link = path(QStringLiteral("link.sng"));
    ASSERT_TRUE(writeFile(real, "#Title=A\r\n---\r\n"));
    // 0640 differs from the mode a new file commonly gets, so a save that creates a new file and
    // loses the old mode is noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));

    TSimpleSNG song;
    song.LoadFromFile(link);
    song.SetCCLI(QStringLiteral("22025"));
    EXPECT_TRUE(song.SaveToFile(link));
    // A rename onto the link's own path would replace the link with a plain file, so the save has
    // to work on the file it points to.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readFile(real).contains("#CCLI=22025\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("real/song.$$$"))));

    NoOverwrite careful;
    careful.SetTitle(QStringLiteral("B"));
    EXPECT_FALSE(careful.SaveToFile(link));
    // The question names the path as the caller gave it, not the link's target. A refusal is
    // reported as false, not as an exception.
    EXPECT_EQ(careful.asked, link);
    EXPECT_TRUE(readFile(real).contains("#Title=A"));
    EXPECT_TRUE(careful.SaveToFile(path(QStringLiteral("new.sng"))));
    // asked still holds the link, so no question was put for the new file.
    EXPECT_TRUE(careful.asked == link);
}

TEST_F(SongFiles, FailedWriteIsReportedAndLeavesNoFile)
{
    TSimpleSNG song;
    song.SetTitle(QStringLiteral("A"));
    EXPECT_THROW(song.SaveToFile(path(QStringLiteral("no/such/folder/a.sng"))), EFileError);
    // A folder in the way of the target: the rename fails, the folder is untouched.
    QDir(dir.path()).mkdir(QStringLiteral("taken.sng"));
    EXPECT_THROW(song.SaveToFile(path(QStringLiteral("taken.sng"))), EFileError);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("taken.sng"))).isDir());
    // The rename comes last, when the new content is already on disk under another name, so a
    // failure there has to remove that file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("taken.$$$"))));
}

// ------------------------------------------------------------------------- section labels

TEST(SongPartCaption, Table)
{
    // A caption is a known word in upper or lower case, alone or followed by one blank and a
    // number. The number may carry a sign or be hexadecimal, so "Coda $A" passes. Part also takes
    // a capital letter, Verse does not. Two blanks before the number or a second number rule the
    // line out.
    const struct {
        const char* line;
        bool label;
    } cases[] = {
        {"Verse 1", true}, {"Chorus", true}, {"Pre-Chorus 2", true}, {"Part B", true}, {"Teil 3", true},
        {"Chorus ", true}, {"refrain", true}, {"STROPHE 12", true}, {"Bridge +2", true}, {"Coda $A", true},
        {"Unknown", true}, {"Verse A", false}, {"Verse  1", false}, {"Outro", false}, {"$$M=Verse", false},
        {"", false}, {" ", false}, {"Part b", false}, {"Verse 1 2", false}, {"Amazing grace", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSimpleSNG::IsSongPartCaption(QString::fromUtf8(c.line)), c.label) << '"' << c.line << '"';
}

// ------------------------------------------------------------------------- ChordPro

TEST(ChordPro, HeaderDirectives)
{
    TSimpleSNG song;
    // Directive names match in either case and blanks before the brace are allowed, but a blank
    // after it, as in "{ subtitle", makes the line ignored. In the last subtitle the value ends at
    // the first "}".
    loadChordPro(song, "# a comment\n"
                       "{title: Amazing Grace}\n"
                       "  {artist: John Newton}  \n"
                       "{ subtitle: ignored}\n"
                       "{soc}\n"
                       "{KEY: fis-moll}\n"
                       "{tempo: 72}\n"
                       "{time: 3/4}\n"
                       "{ccli: 22025}\n"
                       "{copyright: Public Domain}\n"
                       "{composer: Traditional}\n"
                       "{subtitle: From a hymnal}   }\n"
                       "Stray lyrics are ignored here\n");
    EXPECT_EQ(song.Tags().value(0), QStringLiteral("#LangCount=1"));
    EXPECT_EQ(song.Title(), QStringLiteral("Amazing Grace"));
    EXPECT_EQ(song.Author(), QStringLiteral("John Newton"));
    // The subtitle is stored as the translation; likewise artist becomes the author and composer
    // the Musik value.
    EXPECT_EQ(song.Translation(), QStringLiteral("From a hymnal"));
    EXPECT_EQ(song.Key(), QStringLiteral("F#m"));
    EXPECT_EQ(song.Tempo(), 72);
    EXPECT_EQ(song.Time(), QStringLiteral("3/4"));
    EXPECT_EQ(song.CCLI(), QStringLiteral("22025"));
    EXPECT_EQ(song.Copyright(), QStringLiteral("Public Domain"));
    EXPECT_EQ(song.Musik(), QStringLiteral("Traditional"));
    // In the tests below an empty line ends the header. There is none here, so the lyric line
    // still counts as header and is dropped.
    EXPECT_TRUE(song.Text().isEmpty());

    loadChordPro(song, "{t: Short}\n{tempo: fast}\n");
    EXPECT_EQ(song.Title(), QStringLiteral("Short"));
    EXPECT_EQ(song.Tempo(), 0);
    EXPECT_EQ(song.Tags(), lines({"#LangCount=1", "#Title=Short"}));

    EXPECT_THROW(loadChordPro(song, "{tempo: 99999999999}\n"), ERangeError);
}

TEST(ChordPro, BodyLinesAndChordPositions)
{
    TSimpleSNG song;
    loadChordPro(song, "{title: Amazing Grace}\n"
                       "\n"
                       "{comment: Verse 1}\n"
                       "[G]Amazing [D]grace\n"
                       "[G] Amazing{line_wrap} [C]  \n"
                       "\n"
                       "\n"
                       "{Comment: pre - chorus}\n"
                       "{comment: Schluss}\n"
                       "{c: Verse 1}\n"
                       "{comment: Just a remark}\n"
                       "{soc}\n"
                       "No [ ]chord [Em\n"
                       "[A]x[B]y\n");
    // A spelled-out comment becomes a caption when its text names a section: "pre - chorus" is
    // tidied to "Pre-Chorus" and "Schluss" is translated to "Ending". The plain remark and the
    // short "{c:" form leave no line. The two empty lines give one "---" each.
    EXPECT_EQ(song.Text(), lines({"Verse 1", "Amazing grace", "Amazing", "---", "---", "Pre-Chorus", "Ending",
                                  "No chord", "xy"}));
    const TChordList& c = song.Chords();
    const struct { int ch, line; const char* chord; } expected[] = {
        {0, 1, "G"}, {8, 1, "D"}, {-1, 2, "G"}, {8, 2, "C"}, {0, 8, "A"}, {1, 8, "B"},
    };
    ASSERT_EQ(c.Count(), int(std::size(expected)));
    for (int i = 0; i < c.Count(); ++i) {
        EXPECT_EQ(c.Items(i)->Char, expected[i].ch) << i;
        EXPECT_EQ(c.Items(i)->Line, expected[i].line) << i;
        EXPECT_EQ(c.Items(i)->Chord, QString::fromLatin1(expected[i].chord)) << i;
        EXPECT_FALSE(c.Items(i)->HalfStep);
    }
    EXPECT_EQ(song.LangCount(), 1);
}

TEST(ChordPro, Encodings)
{
    TSimpleSNG song;
    loadChordPro(song, "{title: Caf\xC3\xA9}\n");
    EXPECT_EQ(song.Title(), QStringLiteral(u"Caf\u00E9"));
    loadChordPro(song, "{title: Caf\xE9}\n");
    EXPECT_EQ(song.Title(), QStringLiteral(u"Caf\u00E9"));
    loadChordPro(song, "\xEF\xBB\xBF{title: Caf\xC3\xA9}\n");
    EXPECT_EQ(song.Title(), QStringLiteral(u"Caf\u00E9"));
    // Decomposed text is composed: "e" + combining acute.
    loadChordPro(song, "{title: Cafe\xCC\x81}\n\nCafe\xCC\x81\n");
    EXPECT_EQ(song.Title(), QStringLiteral(u"Caf\u00E9"));
    EXPECT_EQ(song.Text(), QStringList{QStringLiteral(u"Caf\u00E9")});
}

TEST(ChordPro, ReplacesChordsOnlyWhenFound)
{
    TSimpleSNG song;
    song.Chords().Add(0, 0, false, QStringLiteral("X"));
    // Input without chords leaves the existing list in place, so X survives. The load with "[D]"
    // below replaces the list and does not add to it.
    loadChordPro(song, "{title: t}\n\nno chords here\n");
    ASSERT_EQ(song.Chords().Count(), 1);
    EXPECT_EQ(song.Chords().Items(0)->Chord, QStringLiteral("X"));
    loadChordPro(song, "{title: t}\n\n[D]one\n");
    ASSERT_EQ(song.Chords().Count(), 1);
    EXPECT_EQ(song.Chords().Items(0)->Chord, QStringLiteral("D"));
}

// ------------------------------------------------------------------------- chord lines

TEST(ChordLines, NormalizeChordToken)
{
    // Flats are written with "<" here, while SetKey writes "b". A lower-case d gets an m before
    // what follows, so d7 gives Dm7, but h gives a plain B. maj is shortened to M in either case.
    const struct {
        const char* token;
        const char* expected;
    } cases[] = {
        {"fis", "F#m"}, {"Des", "D<"}, {"h", "B"}, {"H7", "B7"}, {"Cmaj7", "CM7"}, {"CMAJ", "CM"}, {"a", "Am"},
        {"Fis", "F#"}, {"es", "Ems"}, {"d7", "Dm7"}, {"G", "G"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSimpleSNG::NormalizeChordToken(QString::fromLatin1(c.token)), QString::fromLatin1(c.expected))
            << c.token;
}

TEST(ChordLines, FormatChords)
{
    TSimpleSNG song;
    // A "$$CHORDS=" line belongs to the text line below it. Its columns count from behind the "=",
    // so G in "C   G" stands at 4. A tab or no-break space separates chords like a blank and
    // counts as one column.
    song.Text() = lines({"$$CHORDS=C   G", "Amazing grace", "Verse 2", "$$chords=G/h\tfis\u00A0 /D", "how sweet",
                         "$$CHORDS=E", "$$CHORDS=A", "the sound"});
    song.FormatChords();
    // A second chord line right below a first one is not examined.
    EXPECT_EQ(song.Text(), lines({"Amazing grace", "Verse 2", "how sweet", "$$CHORDS=A", "the sound"}));
    const TChordList& c = song.Chords();
    const struct { int ch, line; const char* chord; } expected[] = {
        {0, 0, "C"}, {4, 0, "G"}, {0, 2, "G/B"}, {4, 2, "F#m"}, {9, 2, "D"}, {0, 3, "E"},
    };
    ASSERT_EQ(c.Count(), int(std::size(expected)));
    for (int i = 0; i < c.Count(); ++i) {
        EXPECT_EQ(c.Items(i)->Char, expected[i].ch) << i;
        EXPECT_EQ(c.Items(i)->Line, expected[i].line) << i;
        EXPECT_EQ(c.Items(i)->Chord, QString::fromUtf8(expected[i].chord)) << i;
    }
}

// ------------------------------------------------------------------------- text clean-up

TEST(TextCleanUp, FormatText)
{
    TSimpleSNG song;
    // Blank lines at the start and end disappear, and a run of them in between becomes a single
    // "---". Indentation stays, as in "  C".
    song.Text() = lines({" ", "A  ", "", "\t", "B", "", "  C", ""});
    song.FormatText();
    EXPECT_EQ(song.Text(), lines({"A", "---", "B", "---", "  C"}));
    song.Text() = lines({"", "---", "", "x"});
    song.FormatText();
    EXPECT_EQ(song.Text(), lines({"---", "x"}));
}

TEST(TextCleanUp, FormatTextBrackets)
{
    TSimpleSNG song;
    // Bracket lines give way to separators, except before the first section, where nothing stands
    // above. Lines are trimmed on both sides here, unlike in FormatText, and "[]" with nothing
    // inside stays as text.
    song.Text() = lines({"", "[Verse 1]", " line 1 ", "[Chorus]", "line 2", "[]", "  "});
    song.FormatTextBrackets();
    EXPECT_EQ(song.Text(), lines({"line 1", "---", "line 2", "[]"}));
}

TEST(TextCleanUp, Clear)
{
    TSimpleSNG song;
    song.SetTitle(QStringLiteral("t"));
    song.Text() << QStringLiteral("x");
    song.Chords().Add(0, 0, false, QStringLiteral("C"));
    song.Clear();
    EXPECT_TRUE(song.Tags().isEmpty());
    EXPECT_TRUE(song.Text().isEmpty());
    EXPECT_EQ(song.Chords().Count(), 0);
}

// ------------------------------------------------------------------------- saving into a folder

TEST_F(SongFiles, SaveToDirNames)
{
    const QString target = path(QStringLiteral("new/sub"));
    TSimpleSNG song;
    song.SetTitle(QStringLiteral(u"Gr\u00FC\u00DFe: Gott ist gut!"));
    song.Text() << QStringLiteral("x");
    // Creates both missing folder levels. The file name leaves out the colon and the exclamation
    // mark but keeps the umlauts.
    song.SaveToDir(target);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral(u"/Gr\u00FC\u00DFe Gott ist gut.sng")));

    TSimpleSNG long_;
    // Without a title the first text line gives the name, here without "!?" and cut to 50
    // characters.
    long_.Text() << QString(60, u'a') + QStringLiteral("!?");
    long_.SaveToDir(target + u'/');
    EXPECT_TRUE(QFile::exists(target + u'/' + QString(50, u'a') + QStringLiteral(".sng")));

    TSimpleSNG old;
    old.SetTag(QStringLiteral("#Titel"), QStringLiteral("Alt"));
    old.Text() << QStringLiteral("x");
    old.SaveToDir(target);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/Alt.sng")));
    // Saving moved the old title to the new tag in the song object itself.
    EXPECT_EQ(old.Tags(), lines({"#Title=Alt"}));

    const QString unnamed = path(QStringLiteral("unnamed"));
    TSimpleSNG blank;
    // No title and an empty first line leave nothing to name the file by. The test leaves the
    // number in the name open and looks up the one file in a separate folder.
    blank.Text() << QString() << QStringLiteral("x");
    blank.SaveToDir(unnamed);
    const QStringList files = QDir(unnamed).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Unbenannt \\d{1,6}\\.sng$")).match(files[0]).hasMatch())
        << files[0].toStdString();

    const QString none = path(QStringLiteral("none"));
    TSimpleSNG empty;
    empty.SetTitle(QStringLiteral("Nothing"));
    empty.SaveToDir(none);
    // A song without text is not written, even with a title. entryList is empty for a missing
    // folder too, so this does not tell whether the folder was made.
    EXPECT_TRUE(QDir(none).entryList(QDir::Files).isEmpty());
}

// ------------------------------------------------------------------------- bundled demo songs

TEST(DemoSongs, AllLoadWithTheirEncodingsAndChords)
{
    // Depends on the TUNELOG_SOURCE_DIR environment variable. If it is unset, the path starts at
    // "/examples" and the file count below normally fails.
    const QString root = qEnvironmentVariable("TUNELOG_SOURCE_DIR") + QStringLiteral("/examples/demo-data/Songs");
    QStringList files;
    for (const QString& sub : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& f : QDir(root + u'/' + sub).entryList({QStringLiteral("*.sng")}, QDir::Files))
            files << root + u'/' + sub + u'/' + f;
    ASSERT_GE(files.size(), 10);
    int withChords = 0, bilingual = 0;
    for (const QString& f : files) {
        TSimpleSNG song;
        ASSERT_NO_THROW(song.LoadFromFile(f)) << f.toStdString();
        EXPECT_FALSE(song.Title().isEmpty()) << f.toStdString();
        EXPECT_EQ(song.Copyright(), QStringLiteral("Public Domain")) << f.toStdString();
        // value(0) returns an empty string for a song without text, which is no caption, so such a
        // song fails here without an index error.
        EXPECT_TRUE(TSimpleSNG::IsSongPartCaption(song.Text().value(0))) << f.toStdString();
        TChordList chords;
        ASSERT_NO_THROW(chords.LoadFromMime(song.GetTag(QStringLiteral("#Chords")))) << f.toStdString();
        for (int i = 0; i < chords.Count(); ++i) {
            const TChordItem* c = chords.Items(i);
            // ASSERT and not EXPECT, because the next line uses c->Line as an index. Char may
            // equal the length of the line: a chord can stand right behind its last character.
            ASSERT_LT(c->Line, song.Text().size()) << f.toStdString();
            EXPECT_LE(c->Char, song.Text()[c->Line].size()) << f.toStdString();
        }
        withChords += chords.Count() > 0;
        bilingual += song.LangCount() == 2;
        // U+FFFD is what a decoder puts in for bytes it cannot read. U+00C3 is the typical trace
        // of UTF-8 read as Windows-1252, where one umlaut turns into two characters beginning with
        // it.
        for (const QString& line : song.Tags() + song.Text())
            EXPECT_FALSE(line.contains(QChar(0xFFFD)) || line.contains(QStringLiteral(u"\u00C3"))) << f.toStdString();
    }
    EXPECT_GE(withChords, 3);
    EXPECT_GE(bilingual, 2);

    TSimpleSNG ansi;
    ansi.LoadFromFile(root + QStringLiteral(u"/Deutsch/Gro\u00DFer Gott wir loben dich.sng"));
    EXPECT_EQ(ansi.Title(), QStringLiteral(u"Gro\u00DFer Gott, wir loben dich"));
    EXPECT_EQ(ansi.Text().last(), QStringLiteral(u"\u201EHeilig, heilig, heilig!\u201C zu."));
}
