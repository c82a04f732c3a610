/*
 * Checks how a song file, header tag lines above a separator line and song text below it, is
 * rewritten from a SongRecord or from single tag values. The first tests work on lists of lines in
 * memory and compare the complete result, so tag order, removed lines and the kept separator are
 * all pinned. The header-end test then writes real files and sends the same bytes through the
 * record reader, the TSimpleSNG object and the rewriting functions, which must agree on where the
 * header stops. The last test repeats one rewrite over several encodings and line-end styles. The
 * expected strings spell out the editor tag, so a change to that text breaks many of them at once.
 */
#include "songs/SongFileOnDisk.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tunelog;

// Readable failure output for texts and text lists.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
using tunelog::test::writeFile;

namespace {

// Sets just a title and a language count, which is why nearly every expected list in the table
// holds #Title=New and #LangCount=1. All other fields stay Null, and a Null text field removes its
// header line: a case that wants to keep #Author=A has to set the author itself.
SongRecord baseRecord()
{
    SongRecord r;
    r.setText(SongField::Title, QStringLiteral("New"));
    r.setInteger(SongField::LangCount, 1);
    return r;
}

} // namespace

// ------------------------------------------------------------------------------ pure rewrite

TEST(WriteBackRewrite, TableOfCases)
{
    // One rewrite: the file's lines, an edit made on top of baseRecord, the preview text that
    // becomes the song text, and the complete list of lines that must come out.
    struct Case {
        const char* name;
        QStringList file;
        // May be left empty ({}), in which case the loop uses the base record unchanged; calling
        // an empty std::function would throw.
        std::function<void(SongRecord&)> change;
        // Replaces whatever stood below the separator. In the first case "old text" gives way to
        // "la"; an empty preview leaves nothing after the separator.
        QString preview;
        // Tags already in the file keep their position, while missing ones are added at the
        // header's end in the writer's own order. So a file with only #LangCount=3 yields
        // LangCount first, then Title, then Editor.
        QStringList expected;
    };
    const QString sep = QStringLiteral("---");
    const Case cases[] = {
        {"lower-case tag replaced in place, later duplicate kept",
         {"#Author=A", "#title=Old", "#Foo=1", "#Title=Second", "---", "old text"},
         [](SongRecord& r) { r.setText(SongField::Author, QStringLiteral("A")); },
         "la",
         {"#Author=A", "#Title=New", "#Foo=1", "#Title=Second", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep,
          "la"}},
        {"empty value removes the line (author Null, songbook empty)",
         {"#Title=New", "#Songbook=Old book", "#Author=Someone", "---"},
         [](SongRecord& r) { r.setText(SongField::SongBook, QString()); },
         "",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep}},
        {"Null LangCount is written as 1",
         {"#LangCount=3", "---"},
         [](SongRecord& r) { r.setInteger(SongField::LangCount, std::nullopt); },
         "",
         {"#LangCount=1", "#Title=New", "#Editor=Lyrivox Tunelog 6.00", sep}},
        {"Editor is always replaced",
         {"#Editor=Other program 1.0", "---", "x"},
         {},
         "x",
         {"#Editor=Lyrivox Tunelog 6.00", "#Title=New", "#LangCount=1", sep, "x"}},
        {"quality-check letters",
         {"#SongQA=TCLIP", "---"},
         [](SongRecord& r) {
             r.setInteger(SongField::SongQAText, 1);
             r.setInteger(SongField::SongQACopyright, 2);
             r.setInteger(SongField::SongQALayout, 0);
             r.setInteger(SongField::SongQASongID, 1);
             r.setInteger(SongField::SongQAPublisher, std::nullopt);
         },
         "",
         {"#SongQA=tCi", "#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep}},
        {"no QA mark left removes #SongQA",
         {"#SongQA=c", "---"},
         [](SongRecord& r) { r.setInteger(SongField::SongQACopyright, 0); },
         "",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep}},
        {"comment as Base64 of its Windows-1252 bytes",
         {"---"},
         [](SongRecord& r) { r.setText(SongField::Comment, QStringLiteral("Grüße")); },
         "",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", "#Comments=R3L832U=", sep}},
        {"separator with blanks around it cuts the file and stays as it is",
         {"#Title=Old", "  ---  ", "text", "---", "more"},
         {},
         "new text",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", "  ---  ", "new text"}},
        {"separator with a trailing blank or tab cuts the file and stays as it is",
         {"#Title=Old", "---\t", "text"},
         {},
         "text",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", "---\t", "text"}},
        {"a line beginning with --- is the separator and stays as it is",
         {"#Title=Old", "---x", "----"},
         {},
         "",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", "---x"}},
        {"without separator every line is header",
         {"#Title=Old", "Verse 1", "Line"},
         {},
         "Verse 1\nLine",
         {"#Title=New", "Verse 1", "Line", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep, "Verse 1", "Line"}},
        {"unknown lines, #Chords and other tags keep their place",
         {"#Chords=abc", "no tag here", "#Title=Old", "=x", "#VerseOrder=1,2", "---"},
         {},
         "",
         {"#Chords=abc", "no tag here", "#Title=New", "=x", "#VerseOrder=1,2", "#LangCount=1",
          "#Editor=Lyrivox Tunelog 6.00", sep}},
        {"preview text: every break starts a line, CR LF and CR alike",
         {"---"},
         {},
         "a\r\nb\rc\n\nd\n",
         {"#Title=New", "#LangCount=1", "#Editor=Lyrivox Tunelog 6.00", sep, "a", "b", "c", "", "d", ""}},
    };
    for (const Case& c : cases) {
        SongRecord r = baseRecord();
        if (c.change)
            c.change(r);
        // The case name is the only hint at which table row failed, since the loop carries on
        // after a mismatch.
        EXPECT_EQ(RewriteSongLines(c.file, r, c.preview), c.expected) << c.name;
    }
}

// Starts from an empty file, so no existing line can influence the order. LangCount is set after
// all the texts and still comes out between #QuickFind and #Editor, which shows that the order is
// the writer's and not that of the setter calls.
TEST(WriteBackRewrite, WritesTheTwentyTwoTagsInOrder)
{
    SongRecord r;
    const std::pair<SongField, const char*> texts[] = {
        {SongField::Title, "T"},          {SongField::OTitle, "O"},        {SongField::Key, "G"},
        {SongField::Author, "A"},         {SongField::Musik, "M"},         {SongField::Translation, "Tr"},
        {SongField::Copyright, "C"},      {SongField::NatCopyright, "N"},  {SongField::Rights, "R"},
        {SongField::SongBook, "S"},       {SongField::CCLI, "123"},        {SongField::QuickFind, "Q"},
        {SongField::Bible, "B"},          {SongField::ChurchSongID, "7"},  {SongField::Comment, "x"},
        {SongField::AddCopyrightInfo, "Add"}, {SongField::TitleLang2, "T2"}, {SongField::TitleLang3, "T3"},
        {SongField::TitleLang4, "T4"},
    };
    for (const auto& [f, v] : texts)
        r.setText(f, QString::fromUtf8(v));
    r.setInteger(SongField::LangCount, 2);
    // A single mark of 2 yields the one upper-case letter in #SongQA=P; the other marks are Null
    // and add nothing.
    r.setInteger(SongField::SongQAPublisher, 2);
    const QStringList expected{
        "#Title=T", "#OTitle=O", "#Key=G", "#Author=A", "#Melody=M", "#Translation=Tr", "#(c)=C",
        "#NatCopyright=N", "#Rights=R", "#Songbook=S", "#CCLI=123", "#QuickFind=Q", "#LangCount=2",
        "#Editor=Lyrivox Tunelog 6.00", "#Bible=B", "#ChurchSongID=7", "#Comments=eA==", "#AddCopyrightInfo=Add",
        "#TitleLang2=T2", "#TitleLang3=T3", "#TitleLang4=T4", "#SongQA=P", "---", "Line"};
    EXPECT_EQ(RewriteSongLines({}, r, QStringLiteral("Line")), expected);
    // The 19 texts plus LangCount, Editor and SongQA make 22. A tag added to the writer needs both
    // this count and the list above extended.
    EXPECT_EQ(WriteBackTags(r).size(), 22);
}

TEST(WriteBackRewrite, CommentsOutsideWindows1252KeepTheirCharacters)
{
    // In Windows-1252 the word is the five bytes 47 72 FC DF 65, which give eight Base64
    // characters. UTF-8 would need seven bytes and give a different string.
    EXPECT_EQ(EncodeSongComment(QStringLiteral("Grüße")), QStringLiteral("R3L832U="));
    // The euro sign is the single byte 80 in Windows-1252, unlike in Latin-1, which has no euro
    // sign.
    EXPECT_EQ(EncodeSongComment(QStringLiteral("5 €")), QString::fromLatin1(QByteArray("5 \x80").toBase64()));
    EXPECT_EQ(EncodeSongComment(QString()), QString());
    // Cyrillic has no Windows-1252 bytes: marked UTF-8 instead of question marks.
    const QString cyr = QStringLiteral("Слава");
    // The mark sits inside the Base64, in front of the text: 3 bytes plus 5 letters of 2 bytes
    // each, 13 bytes in all.
    EXPECT_EQ(QByteArray::fromBase64(EncodeSongComment(cyr).toLatin1()), QByteArray("\xEF\xBB\xBF") + cyr.toUtf8());
}

TEST(WriteBackRewrite, NullToTextAndSeparatorRule)
{
    // QString compares a null string equal to an empty one, so these two checks accept either as
    // the result.
    EXPECT_EQ(NullToText(QVariant()), QString());
    EXPECT_EQ(NullToText(QVariant(QString())), QString());
    EXPECT_EQ(NullToText(QVariant(12)), QStringLiteral("12"));
    EXPECT_EQ(NullToText(QVariant(QStringLiteral("a"))), QStringLiteral("a"));

    EXPECT_EQ(FindSongTextSeparator({"#Title=x", "--- ", "a"}), 1);
    // The three dashes must stand together; a blank among them makes the line an ordinary one, and
    // -1 reports that no separator exists.
    EXPECT_EQ(FindSongTextSeparator({"#Title=x", "-- -", "a"}), -1);
    // Only the first separator cuts. A later line of dashes is song text and must come back with
    // it.
    EXPECT_EQ(SongTextLines({"#Title=x", " --- ", "a", "---", "b"}), (QStringList{"a", "---", "b"}));
    // Two dashes do not end the header, so the cut falls at "---x" and "a" still counts as header.
    EXPECT_EQ(SongTextLines({"#Title=x", "--", "a", "---x", "b"}), (QStringList{"b"}));
    EXPECT_TRUE(SongTextLines({"#Title=x", "a"}).isEmpty());
}

// ------------------------------------------------------------------------------ header end and line ends

// One rule for where the header ends, in every reader and writer: a "#CCLI=999" line below
// the candidate line is in the record exactly when it is a header line, and no write ever
// drops it (an edited title, the lookup's number, the song-file object's reading).
//
// Every writer also keeps the separator line byte for byte: a write changes only the header
// lines it sets.
TEST(SongHeaderEnd, EveryReaderAndWriterAgrees)
{
    // A candidate separator line and whether it must end the header. The same file is built around
    // each one, so the line alone decides what the rest of the file means.
    struct Case {
        const char* line; // nullptr: no such line at all
        bool endsHeader;
    };
    const Case cases[] = {{"---", true},   {"---x", true},        {"----", true}, {" ---", true},
                          {"---\t", true}, {"---   ", true},      {"--- Refrain", true},
                          {"--", false},   {nullptr, false}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no separator)");
        QByteArray file = "#Title=Old\r\n";
        if (c.line)
            file += QByteArray(c.line) + "\r\n";
        // These two lines stand below the candidate in every round. If it ends the header they are
        // song text; if not, both are header lines, and 999 is the song's number.
        file += "#CCLI=999\r\nText line\r\n";
        const QString path = dir.filePath(QStringLiteral("song.sng"));
        ASSERT_TRUE(writeFile(path, file));

        // The scan's record.
        const std::optional<SongRecord> record = ReadSongRecord(path, int(dir.path().size()));
        ASSERT_TRUE(record);
        // NullToText turns a missing number into an empty string, so one comparison serves both
        // outcomes.
        EXPECT_EQ(NullToText(record->value(SongField::CCLI)), c.endsHeader ? QString() : QStringLiteral("999"));
        // The same file in UTF-16 (the scan finds the header's end in its code units).
        for (const bool le : {true, false}) {
            QByteArray wide = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            // Widening byte by byte is correct only because the file is pure ASCII: '#' becomes 23
            // 00 in little-endian and 00 23 in big-endian order.
            for (const char ch : file) {
                wide += le ? ch : '\0';
                wide += le ? '\0' : ch;
            }
            // Uses a second file name because the checks further down still read song.sng in its
            // 8-bit form.
            const QString widePath = dir.filePath(QStringLiteral("wide.sng"));
            ASSERT_TRUE(writeFile(widePath, wide));
            const std::optional<SongRecord> wideRecord = ReadSongRecord(widePath, int(dir.path().size()));
            ASSERT_TRUE(wideRecord);
            EXPECT_EQ(NullToText(wideRecord->value(SongField::CCLI)), c.endsHeader ? QString() : QStringLiteral("999"))
                << (le ? "UTF-16 LE" : "UTF-16 BE");
            // Guards the check before it: an empty number would also result if the wide file had
            // not been decoded at all.
            EXPECT_EQ(NullToText(wideRecord->value(SongField::Title)), QStringLiteral("Old"));
        }
        // The song-file object.
        TSimpleSNG sng;
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // A file without a separator must be refused with exactly this exception type, and one
        // with a separator must load; any other exception fails the test.
        try {
            sng.LoadFromStream(in, path);
            EXPECT_TRUE(c.endsHeader);
        } catch (const ESngFileFormatError&) {
            EXPECT_FALSE(c.endsHeader);
        }
        // Also runs after a refused load, so the object has to keep the header lines it read
        // before it threw.
        EXPECT_EQ(sng.Tags().contains(QStringLiteral("#CCLI=999")), !c.endsHeader);
        EXPECT_EQ(sng.Text().contains(QStringLiteral("#CCLI=999")), c.endsHeader);
        // The preview's and the lookup's song text.
        const QStringList text = SongTextLines(ReadSongFileLines(path));
        EXPECT_EQ(text.contains(QStringLiteral("#CCLI=999")), c.endsHeader);

        // The write-back of an edited title keeps every line the record was not read from.
        SongRecord edited = *record;
        // Where the header ended early, the record's number is Null, and a Null field removes its
        // tag from the header. The #CCLI=999 line in the text must survive that; in the other
        // rounds it is written back from the record.
        edited.setText(SongField::Title, QStringLiteral("New"));
        const QStringList written = SongFileLinesOf(RewriteSongFileKeepingText(file, edited));
        EXPECT_TRUE(written.contains(QStringLiteral("#CCLI=999"))) << written.join(u'|').toStdString();
        EXPECT_TRUE(written.contains(QStringLiteral("Text line")));
        // A separator carrying more than dashes and blanks stays as it is.
        if (c.line && std::string(c.line) == "---x") {
            EXPECT_EQ(written.count(QStringLiteral("---x")), 1);
        }
        // This rewrite takes the song text from its argument and not from the file, so the text
        // read above is passed back in to make a round trip.
        const QStringList rewritten = RewriteSongLines(SongFileLinesOf(file), edited, text.join(u'\n'));
        EXPECT_TRUE(rewritten.contains(QStringLiteral("#CCLI=999"))) << rewritten.join(u'|').toStdString();
        // The lookup's number goes into the header and leaves the text's line alone.
        if (c.endsHeader) {
            const QStringList looked = SongFileLinesOf(RewriteSongFileKeepingText(file, {{QStringLiteral("#CCLI"),
                                                                                          QStringLiteral("123")}}));
            // Index 1 is directly behind #Title=Old, the last place in the header. A writer that
            // looked too far down would have overwritten the 999 line instead.
            EXPECT_EQ(looked.indexOf(QStringLiteral("#CCLI=123")), 1) << looked.join(u'|').toStdString();
            EXPECT_TRUE(looked.contains(QStringLiteral("#CCLI=999")));
        }

        // The bytes each writer leaves: the header lines it sets, then the separator line
        // exactly as the file held it, then the text.
        if (!c.endsHeader)
            continue;
        // Reached only by rounds that have a separator. The leading CR LF closes whichever header
        // line comes last in the expected bytes below.
        const QByteArray separatorAndText = "\r\n" + QByteArray(c.line) + "\r\n#CCLI=999\r\nText line\r\n";
        // The input has no byte order mark, but each of the writers below puts the UTF-8 one in
        // front.
        const QByteArray bom("\xEF\xBB\xBF");
        // The lookup's number.
        EXPECT_EQ(RewriteSongFileKeepingText(file, {{QStringLiteral("#CCLI"), QStringLiteral("123")}}),
                  bom + "#Title=Old\r\n#CCLI=123" + separatorAndText);
        // The grid's write-back of a record.
        EXPECT_EQ(RewriteSongFileKeepingText(file, edited),
                  bom + "#Title=New\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00" + separatorAndText);
        // The write-back with the preview's text.
        EXPECT_EQ(EncodeSongFileLines(rewritten),
                  bom + "#Title=New\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00" + separatorAndText);
        // The song-file object, loaded from the file, its number set and saved.
        TSimpleSNG object;
        object.LoadFromFile(path);
        object.SetCCLI(QStringLiteral("123"));
        ASSERT_TRUE(object.SaveToFile(path));
        // Unlike the record's write-back, saving the object adds no #LangCount or #Editor line,
        // but it does add an empty #Chords= line after the number.
        EXPECT_EQ(test::readFile(path), bom + "#Title=Old\r\n#CCLI=123\r\n#Chords=" + separatorAndText);
    }
}

// After a write the whole file has one line-end style, CR LF, whatever the file had, in
// every encoding; the characters of every line are kept.
TEST(SongLineEnds, EveryWriteLeavesCrLfThroughout)
{
    using platform::TextEncoding;
    // Puts the byte order mark in front for the two UTF-16 forms only; UTF-8 comes back bare, and
    // the loop adds its mark where the table asks for one.
    auto encode = [](const QString& text, TextEncoding e) {
        switch (e) {
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            const bool le = e == TextEncoding::Utf16LE;
            QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (const QChar c : text) {
                // Splits each code unit into its two bytes: U+00FC gives low FC and high 00, and
                // the byte order decides which goes first.
                const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
                out += le ? lo : hi;
                out += le ? hi : lo;
            }
            return out;
        }
        case TextEncoding::Ansi:
            return platform::toWindows1252(text);
        case TextEncoding::Utf8:
            break;
        }
        return text.toUtf8();
    };
    // All four hold the same lines, with an empty one before "End". In the mixed text that spot
    // reads LF, CR LF, which is two breaks and must not collapse into one; that text also ends
    // without a break.
    const struct {
        const char* name;
        QString text;
    } inputs[] = {
        {"LF", QStringLiteral("#Title=Gr\u00FC\u00DFe\n---\nVerse 1\nLine \u00E4\n\nEnd\n")},
        {"CR", QStringLiteral("#Title=Gr\u00FC\u00DFe\r---\rVerse 1\rLine \u00E4\r\rEnd\r")},
        {"CRLF", QStringLiteral("#Title=Gr\u00FC\u00DFe\r\n---\r\nVerse 1\r\nLine \u00E4\r\n\r\nEnd\r\n")},
        {"mixed", QStringLiteral("#Title=Gr\u00FC\u00DFe\r\n---\nVerse 1\rLine \u00E4\n\r\nEnd")},
    };
    const struct {
        const char* name;
        TextEncoding encoding;
        bool bom;
    } encodings[] = {{"UTF-8 with mark", TextEncoding::Utf8, true},
                     {"UTF-8", TextEncoding::Utf8, false},
                     {"UTF-16 LE", TextEncoding::Utf16LE, true},
                     {"UTF-16 BE", TextEncoding::Utf16BE, true},
                     {"Windows-1252", TextEncoding::Ansi, false}};
    for (const auto& e : encodings) {
        for (const auto& in : inputs) {
            SCOPED_TRACE(std::string(e.name) + ", " + in.name);
            QByteArray file = encode(in.text, e.encoding);
            // The UTF-16 entries have the flag set too, but encode has already written their mark,
            // and a second one would become part of the first line.
            if (e.bom && e.encoding == TextEncoding::Utf8)
                file.prepend("\xEF\xBB\xBF");
            SongRecord r;
            r.setText(SongField::Title, QStringLiteral("Gr\u00FC\u00DFe"));
            // The file has no author, so the rewrite has to insert a new line among the old ones
            // instead of only replacing the title with an equal one.
            r.setText(SongField::Author, QStringLiteral("Ann"));
            const QString written = platform::decodeText(RewriteSongFileKeepingText(file, r));
            QString withoutCrLf = written;
            // Once every CR LF pair is taken out, any CR or LF still present was a single one.
            withoutCrLf.remove(QStringLiteral("\r\n"));
            EXPECT_FALSE(withoutCrLf.contains(u'\r') || withoutCrLf.contains(u'\n')) << written.toStdString();
            const QStringList lines = SplitTextFileLines(written);
            const QStringList textLines = lines.mid(lines.indexOf(QStringLiteral("---")) + 1);
            // Compares four lines and ignores what follows, since the inputs differ in whether a
            // break stands after "End".
            EXPECT_EQ(textLines.mid(0, 4),
                      (QStringList{QStringLiteral("Verse 1"), QStringLiteral("Line \u00E4"), QString(), QStringLiteral("End")}));
        }
    }
}
