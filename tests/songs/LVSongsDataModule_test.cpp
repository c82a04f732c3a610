// The record a song file's header gives (AppendSongRecord), as one table of cases.
#include "platform/AnsiCodePage.h"
#include "songs/LVSongsDataModule.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tunelog;

namespace {

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

struct Expect {
    SongField field;
    QVariant value; // invalid = Null
};

struct Case {
    const char* name;
    QStringList lines;
    std::vector<Expect> expect;
    QString fileName = QStringLiteral("/songs/a.sng");
    int lenSongFolder = 7; // "/songs/"
};

const QVariant Null;

std::vector<Case> cases()
{
    const QByteArray gruesseUtf8 = QStringLiteral("Grüße").toUtf8();
    return {
        {"header ends at a line beginning with ---",
         {"#Title=A", "---x", "#Author=B"},
         {{SongField::Title, "A"}, {SongField::Author, Null}}},
        {"without --- every line is header",
         {"#Title=A", "Verse 1", "#Author=B"},
         {{SongField::Title, "A"}, {SongField::Author, "B"}}},
        {"value after the first = untrimmed",
         {"#Title= a=b ", "---"},
         {{SongField::Title, " a=b "}}},
        {"tag names without case, first occurrence wins",
         {"#title=Foo", "#TITLE=Bar", "#Author=X", "#Author=Y", "---"},
         {{SongField::Title, "Foo"}, {SongField::Author, "X"}}},
        {"old title tag is not read", {"#Titel=Old", "---"}, {{SongField::Title, Null}}},
        {"plain tags reach their fields",
         {"#OTitle=o", "#Key=G", "#Melody=m", "#Translation=t", "#(c)=c", "#NatCopyright=n", "#Rights=r",
          "#Songbook=s", "#QuickFind=q", "#CCLI=123", "#Bible=b", "#ChurchSongID=7", "#AddCopyrightInfo=aci",
          "#TitleLang2=t2", "#TitleLang3=t3", "#TitleLang4=t4", "---"},
         {{SongField::OTitle, "o"}, {SongField::Key, "G"}, {SongField::Musik, "m"}, {SongField::Translation, "t"},
          {SongField::Copyright, "c"}, {SongField::NatCopyright, "n"}, {SongField::Rights, "r"},
          {SongField::SongBook, "s"}, {SongField::QuickFind, "q"}, {SongField::CCLI, "123"},
          {SongField::Bible, "b"}, {SongField::ChurchSongID, "7"}, {SongField::AddCopyrightInfo, "aci"},
          {SongField::TitleLang2, "t2"}, {SongField::TitleLang3, "t3"}, {SongField::TitleLang4, "t4"},
          {SongField::AblaufplanIndex, Null}}},
        {"values are stored whole beyond the field sizes",
         {"#CCLI=" + QString(40, u'9'), "---"},
         {{SongField::CCLI, QString(40, u'9')}}},
        {"SongQA TcP",
         {"#SongQA=TcP", "---"},
         {{SongField::SongQAText, 2}, {SongField::SongQACopyright, 1}, {SongField::SongQALayout, 0},
          {SongField::SongQASongID, 0}, {SongField::SongQAPublisher, 2}}},
        {"SongQA later letter wins", {"#SongQA=Tt", "---"}, {{SongField::SongQAText, 1}}},
        {"SongQA missing gives zeros",
         {"---"},
         {{SongField::SongQAText, 0}, {SongField::SongQAPublisher, 0}, {SongField::HasChords, false}}},
        {"LangCount with blanks", {"#LangCount= 2 ", "---"}, {{SongField::LangCount, 2}}},
        {"LangCount not a number", {"#LangCount=x", "---"}, {{SongField::LangCount, Null}}},
        {"LangCount missing", {"---"}, {{SongField::LangCount, Null}}},
        {"empty Chords", {"#Chords=", "---"}, {{SongField::HasChords, false}}},
        {"Chords with a value", {"#Chords=MCwwLEEN", "---"}, {{SongField::HasChords, true}}},
        {"TransposedKey C by 2", {"#Key=C", "#Transpose=2", "---"}, {{SongField::TransposedKey, "D"}}},
        {"TransposedKey C by 1 with flats",
         {"#Key=C", "#Transpose=1", "#TransposeAccidental=1", "---"},
         {{SongField::TransposedKey, "D<"}}},
        {"TransposedKey for transposition 0", {"#Key=C", "#Transpose=0", "---"}, {{SongField::TransposedKey, Null}}},
        {"TransposedKey for a transposition that is no number",
         {"#Key=C", "#Transpose=x", "---"},
         {{SongField::TransposedKey, Null}, {SongField::Key, "C"}}},
        {"TransposedKey hexadecimal transposition", {"#Key=C", "#Transpose=$2", "---"}, {{SongField::TransposedKey, "D"}}},
        {"comment with UTF-8 mark",
         {"#Comments=" + b64("\xEF\xBB\xBF" + gruesseUtf8), "---"},
         {{SongField::Comment, QStringLiteral("Grüße")}}},
        {"comment in Windows-1252",
         {"#Comments=" + b64(platform::toWindows1252(u"Grüße")), "---"},
         {{SongField::Comment, QStringLiteral("Grüße")}}},
        {"comment of UTF-8 bytes without mark is read as Windows-1252",
         {"#Comments=" + b64(gruesseUtf8), "---"},
         {{SongField::Comment, platform::fromWindows1252(gruesseUtf8)}}},
        {"Folder below a song folder with trailing separator",
         {"---"},
         {{SongField::Folder, "Praise/Old"}, {SongField::FileName, "a.sng"},
          {SongField::AbsoluteFileName, "/songs/Praise/Old/a.sng"}},
         QStringLiteral("/songs/Praise/Old/a.sng"), 7},
        {"Folder below a song folder without trailing separator",
         {"---"},
         {{SongField::Folder, "/Praise/Old"}, {SongField::FileName, "a.sng"}},
         QStringLiteral("/songs/Praise/Old/a.sng"), 6},
        {"file directly in the song folder", {"---"}, {{SongField::Folder, Null}}, QStringLiteral("/songs/a.sng"), 7},
        {"file directly in the song folder without trailing separator",
         {"---"},
         {{SongField::Folder, Null}},
         QStringLiteral("/songs/a.sng"), 6},
    };
}

TEST(AppendSongRecord, TableOfCases)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto rec = AppendSongRecord(c.fileName, c.lines, c.lenSongFolder);
        ASSERT_TRUE(rec.has_value());
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(songFieldName(e.field).toStdString());
            EXPECT_EQ(rec->value(e.field), e.value) << rec->text(e.field).toStdString();
        }
        // The text form (whole file, CR LF) gives the same record.
        const auto fromText = AppendSongRecordFromText(c.fileName, c.lines.join(QStringLiteral("\r\n")), c.lenSongFolder);
        ASSERT_TRUE(fromText.has_value());
        EXPECT_TRUE(*fromText == *rec);
    }
}

TEST(AppendSongRecord, ValuesThatCannotBeConvertedSkipTheFile)
{
    const struct {
        const char* name;
        QStringList lines;
    } skipped[] = {
        {"Transpose beyond 32 bits", {"#Key=C", "#Transpose=4294967296", "---"}},
        {"TransposeAccidental beyond 32 bits", {"#TransposeAccidental=-2147483649", "---"}},
        {"LangCount beyond 32 bits", {"#LangCount=99999999999", "---"}},
        {"Comments of five Base64 characters", {"#Comments=QUJDR", "---"}},
    };
    for (const auto& s : skipped) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(AppendSongRecord(QStringLiteral("/songs/a.sng"), s.lines, 7).has_value());
    }
    // The 32-bit limits themselves convert.
    EXPECT_TRUE(AppendSongRecord(QStringLiteral("/songs/a.sng"), {"#Transpose=-2147483648", "---"}, 7).has_value());
    // A later duplicate is ignored, so it cannot spoil the file.
    EXPECT_TRUE(AppendSongRecord(QStringLiteral("/songs/a.sng"), {"#Transpose=1", "#Transpose=4294967296", "---"}, 7)
                    .has_value());
}

TEST(AppendSongRecord, TextFormSplitsEveryLineBreak)
{
    const auto rec = AppendSongRecordFromText(QStringLiteral("/s/a.sng"),
                                              u"#Title=A\r#Author=B\n#Key=C\r\n#CCLI=1\n\n---\n#Rights=R", 3);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->text(SongField::Title), "A");
    EXPECT_EQ(rec->text(SongField::Author), "B");
    EXPECT_EQ(rec->text(SongField::Key), "C");
    EXPECT_EQ(rec->text(SongField::CCLI), "1");
    EXPECT_TRUE(rec->isNull(SongField::Rights));
}

TEST(UTF8OrAnsiToString, MarkDecidesTheEncoding)
{
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB\xBF\xC3\xA4")), QStringLiteral("ä"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xC3\xA4")), QStringLiteral("Ã¤"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB")), QStringLiteral("ï»"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB\xBF")), QString());
}

} // namespace
