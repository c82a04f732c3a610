// Every writer that changes only a song's header keeps its song text. What "kept" means here:
// - the rewrite of the header (RewriteSongFileKeepingText, and through it the grid's
//   write-back of an edit whose preview was not typed into and the SongSelect lookup's
//   "#CCLI" line) writes the file in its own encoding (UTF-8 gains a mark) and ends it with
//   the separator line as the file holds it, CR LF, and the bytes that followed the
//   separator line's end in the file, byte for byte, except that every line end among them
//   (CR LF, LF or a lone CR) is CR LF: the same bytes, code unit for code unit, with the file's
//   line ends made one style;
// - the song file object (TSimpleSNG) writes every file as UTF-8 with a mark, line by line:
//   it keeps the song text's lines, character for character (less trailing blanks, which the
//   texts here do not have).
// Both are asked over files with no, one, two and three byte-order marks (the decoding passes
// over a second UTF-8 mark, so the text's place must be found on the bytes), in UTF-8,
// Windows-1252 and UTF-16, with CR LF, LF, CR and mixed line ends, and with separator lines
// that end in an ASCII or a non-ASCII letter.
#include "app/TunelogTexts.h"
#include "app/commands/SongSelectLookup.h"
#include "app/grid/WriteBack.h"
#include "app/u_Settings.h"
#include "foundation/gui/QKMsgBoxes.h"
#include "platform/AnsiCodePage.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tunelog;
using platform::TextEncoding;

namespace {

struct Encoding {
    const char* name;
    TextEncoding encoding;
    int marks; // byte-order marks before the header
};

const Encoding kEncodings[] = {
    {"UTF-8 without a mark", TextEncoding::Utf8, 0},
    {"UTF-8, one mark", TextEncoding::Utf8, 1},
    {"UTF-8, two marks", TextEncoding::Utf8, 2},
    {"UTF-8, three marks", TextEncoding::Utf8, 3},
    {"Windows-1252", TextEncoding::Ansi, 0},
    {"UTF-16 LE, one mark", TextEncoding::Utf16LE, 1},
    {"UTF-16 LE, two marks", TextEncoding::Utf16LE, 2},
    {"UTF-16 BE, one mark", TextEncoding::Utf16BE, 1},
};

struct LineEnds {
    const char* name;
    QStringList ends; // line i ends with ends[i % size]
    bool last; // the last line has a line end
};

const LineEnds kLineEnds[] = {
    {"CR LF", {QStringLiteral("\r\n")}, true},
    {"LF", {QStringLiteral("\n")}, true},
    {"CR", {QStringLiteral("\r")}, true},
    {"mixed, no end after the last line", {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")}, false},
};

const QString kSeparators[] = {
    QStringLiteral("---"),
    QStringLiteral("--- Refr\u00E4n"), // a letter of two UTF-8 bytes ends it
    QStringLiteral(" ----"),
};

const QStringList kHeader{QStringLiteral("#Editor=Someone"), QStringLiteral("#Title=Amazing Grace"),
                          QStringLiteral("#Author=J\u00F6hn Newton")};

// The song text: what the lookup's preview matches, a part separator, letters beyond ASCII
// (every one of them in Windows-1252 for that encoding, which the text's bytes then keep, as
// they are no UTF-8), an empty line.
QStringList textLines(TextEncoding encoding)
{
    QStringList lines{QStringLiteral("Amazing grace, how sweet the sound"), QStringLiteral("that saved a wretch like me"),
                      QStringLiteral("--- Refrain"), QStringLiteral("Gr\u00FC\u00DFe \u2013 \u00FCnd \u00C4rger"),
                      QString(), QStringLiteral("last")};
    if (encoding != TextEncoding::Ansi)
        lines[3] += QStringLiteral(" \U0001F3B5 \u2028 \u05E9\u05DC\u05D5\u05DD");
    return lines;
}

QByteArray encode(const QString& text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return platform::toWindows1252(text);
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        break;
    }
    QByteArray out;
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += encoding == TextEncoding::Utf16LE ? lo : hi;
        out += encoding == TextEncoding::Utf16LE ? hi : lo;
    }
    return out;
}

QByteArray mark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return "\xEF\xBB\xBF";
    case TextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TextEncoding::Utf16BE:
        return "\xFE\xFF";
    case TextEncoding::Ansi:
        break;
    }
    return {};
}

// The lines joined with the line ends, as a file holds them.
QString joined(const QStringList& lines, const LineEnds& ends)
{
    QString out;
    for (int i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || ends.last)
            out += ends.ends[i % ends.ends.size()];
    }
    return out;
}

struct SongCase {
    std::string name;
    TextEncoding encoding;
    QString separator;
    QStringList text;
    QByteArray file;
    QByteArray keptText; // the text's bytes as a header rewrite must end the file with them
};

QList<SongCase> songCases()
{
    QList<SongCase> cases;
    for (const Encoding& e : kEncodings)
        for (const LineEnds& ends : kLineEnds)
            for (const QString& separator : kSeparators) {
                SongCase c;
                c.name = std::string(e.name) + ", " + ends.name + ", separator \"" + separator.toStdString() + '"';
                c.encoding = e.encoding;
                c.separator = separator;
                c.text = textLines(e.encoding);
                for (int m = 0; m < e.marks; ++m)
                    c.file += mark(e.encoding);
                c.file += encode(joined(kHeader + QStringList{separator} + c.text, ends), e.encoding);
                c.keptText = encode(separator + QStringLiteral("\r\n") + joined(c.text, LineEnds{"", {QStringLiteral("\r\n")}, ends.last}),
                                    e.encoding);
                cases.append(c);
            }
    return cases;
}

// The file's bytes after its mark, and the encoding its mark and bytes give.
TextEncoding encodingOf(const QByteArray& file, QByteArray* afterMark = nullptr)
{
    TextEncoding found = TextEncoding::Ansi;
    platform::decodeText(file, &found);
    int length = 0;
    platform::encodingFromBom(file, &length);
    if (afterMark)
        *afterMark = file.mid(length);
    return found;
}

// The header rewrite kept the text (see the top of this file).
::testing::AssertionResult keptByteForByte(const SongCase& c, const QByteArray& written)
{
    if (!platform::canDecodeSongText(written))
        return ::testing::AssertionFailure() << "the written file cannot be decoded";
    QByteArray body;
    const TextEncoding encoding = encodingOf(written, &body);
    if (encoding != c.encoding)
        return ::testing::AssertionFailure() << "written in another encoding";
    if (c.encoding == TextEncoding::Utf8 && !written.startsWith("\xEF\xBB\xBF"))
        return ::testing::AssertionFailure() << "UTF-8 without its mark";
    // The separator line is a whole line of the header's: a CR LF before it.
    if (!body.endsWith(encode(QStringLiteral("\r\n"), c.encoding) + c.keptText))
        return ::testing::AssertionFailure() << "the text's bytes are not kept; the file ends with\n"
                                             << written.right(c.keptText.size() + 8).toHex(' ').toStdString()
                                             << "\ninstead of\n" << c.keptText.toHex(' ').toStdString();
    const QStringList lines = SongTextLines(SongFileLinesOf(written));
    if (lines != c.text)
        return ::testing::AssertionFailure() << "the song text reads as\n" << lines.join(u'|').toStdString();
    return ::testing::AssertionSuccess();
}

// TSimpleSNG kept the text (see the top of this file).
::testing::AssertionResult keptLineForLine(const SongCase& c, const QByteArray& written)
{
    if (!written.startsWith("\xEF\xBB\xBF") || encodingOf(written) != TextEncoding::Utf8)
        return ::testing::AssertionFailure() << "not UTF-8 with a mark";
    const QStringList lines = SongTextLines(SongFileLinesOf(written));
    if (lines != c.text)
        return ::testing::AssertionFailure() << "the song text reads as\n" << lines.join(u'|').toStdString();
    return ::testing::AssertionSuccess();
}

class GridPreview : public TWriteBackContext {
public:
    QString Path;
    QStringList Errors;
    QString SongMemoText() const override { return QStringLiteral("what a text editor made of it"); }
    QString SongMemoSongFileName() const override { return Path; }
    bool SongMemoTextModified() const override { return false; }
    void SongFileRenamed(const QString&) override {}
    void ShowError(const QString& message) override { Errors << message; }
};

} // namespace

TEST(SongTextKept, EveryWriterThatChangesTheHeaderKeepsTheText)
{
    installLanguage(QStringLiteral("English"));
    const QList<SongCase> cases = songCases();
    // The cases read as meant: the file's song text is the text's lines.
    for (const SongCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::canDecodeSongText(c.file));
        ASSERT_EQ(encodingOf(c.file), c.encoding);
        ASSERT_EQ(SongTextLines(SongFileLinesOf(c.file)), c.text);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One folder of songs for each writer that writes files.
    const QString gridDir = dir.filePath(QStringLiteral("grid"));
    const QString lookupDir = dir.filePath(QStringLiteral("lookup"));
    const QString objectDir = dir.filePath(QStringLiteral("object"));
    for (const QString& folder : {gridDir, lookupDir, objectDir})
        ASSERT_TRUE(QDir().mkpath(folder));
    const auto songPath = [](const QString& folder, int i) { return folder + QStringLiteral("/song%1.sng").arg(i, 3, 10, QLatin1Char('0')); };
    for (int i = 0; i < cases.size(); ++i)
        for (const QString& folder : {gridDir, lookupDir, objectDir})
            ASSERT_TRUE(test::writeFile(songPath(folder, i), cases[i].file));

    // The rewrites themselves, from a scanned record and with one tag.
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::optional<SongRecord> record = ReadSongRecord(songPath(gridDir, i), int(dir.path().size()));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->text(SongField::Title), QStringLiteral("Amazing Grace"));
        EXPECT_TRUE(keptByteForByte(cases[i], RewriteSongFileKeepingText(cases[i].file, *record))) << "record";
        EXPECT_TRUE(keptByteForByte(cases[i], RewriteSongFileKeepingText(cases[i].file, {{QStringLiteral("#CCLI"), QStringLiteral("22025")}})))
            << "one tag";
    }

    // A grid edit of every song whose preview was not typed into.
    {
        TSongsDataModule songs;
        songs.AddUpdateAllSongs(gridDir, nullptr);
        SongTable& table = songs.SongsMemTable();
        ASSERT_EQ(table.recordCount(), cases.size());
        GridPreview preview;
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        for (int row = 0; row < table.recordCount(); ++row) {
            preview.Path = table.record(row).text(SongField::AbsoluteFileName);
            table.edit(row);
            table.setValue(SongField::Author, QStringLiteral("Ann"));
            ASSERT_NO_THROW(table.post()) << preview.Path.toStdString();
        }
        table.setBeforePost({});
        EXPECT_TRUE(preview.Errors.isEmpty()) << preview.Errors.join(u'\n').toStdString();
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const QByteArray written = test::readFile(songPath(gridDir, i));
            EXPECT_TRUE(written.contains(encode(QStringLiteral("#Author=Ann\r\n"), cases[i].encoding)));
            EXPECT_TRUE(keptByteForByte(cases[i], written)) << "grid edit";
        }
    }

    // The SongSelect lookup of every song, one walk.
    {
        test::FakeSongSelectServer server;
        ASSERT_TRUE(server.isValid());
        test::FakeSong found;
        found.number = 22025;
        found.title = QStringLiteral("Amazing Grace");
        found.lyricsPreview = QStringLiteral("Amazing grace how sweet the sound|that saved a wretch");
        server.addSong(found);
        TSongSelectAPI api{server.settings()};
        api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
        api.Config().Setoauth2_access_token(QStringLiteral("tok"));
        api.Config().Setoauth2_refresh_token(QStringLiteral("ref"));
        api.Config().Setoauth2_access_token_expiry(1e9);
        api.SaveConfig();
        server.acceptTokens(QStringLiteral("tok"), QStringLiteral("ref"));
        TIniPXT settings;
        TSongsDataModule songs;
        songs.AddUpdateAllSongs(lookupDir, nullptr);
        TSongSelectLookup lookup{api, settings, songs, nullptr};
        QStringList errors;
        lookup.SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
        lookup.SetDelay([](quint32) {});
        lookup.SetShowError([&errors](const QString& m) { errors << m; });
        QList<TLookupRow> rows;
        const SongTable& table = songs.SongsMemTable();
        for (int row = 0; row < table.recordCount(); ++row) {
            const SongRecord& r = table.record(row);
            rows.append({r.text(SongField::AbsoluteFileName), r.text(SongField::Title), QString(), r.fileStamp()});
        }
        ASSERT_EQ(rows.size(), cases.size());
        ASSERT_NO_THROW(lookup.Execute(rows));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const QByteArray written = test::readFile(songPath(lookupDir, i));
            EXPECT_TRUE(written.contains(encode(QStringLiteral("#CCLI=22025\r\n"), cases[i].encoding)));
            EXPECT_TRUE(keptByteForByte(cases[i], written)) << "lookup";
        }
    }

    // The song file object: loaded, a tag set, saved.
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString path = songPath(objectDir, i);
        TSimpleSNG song;
        ASSERT_NO_THROW(song.LoadFromFile(path));
        song.SetCCLI(QStringLiteral("22025"));
        ASSERT_NO_THROW(song.SaveToFile(path));
        EXPECT_TRUE(keptLineForLine(cases[i], test::readFile(path))) << "TSimpleSNG";
    }
}
