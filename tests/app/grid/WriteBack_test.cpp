#include "app/grid/WriteBack.h"
#include "songs/SongFileOnDisk.h"

#include "app/TunelogTexts.h"

#include "foundation/Exceptions.h"
#include "platform/FileNameBytes.h"
#include "platform/SafeFile.h"
#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileRead.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <optional>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace tunelog;

// Readable failure output for texts and text lists.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
using tunelog::test::readFile;
using tunelog::test::writeFile;

namespace {

QByteArray crlfFile(const QStringList& lines, bool bom = true)
{
    QByteArray out = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

} // namespace

// ------------------------------------------------------------------------------ on files

namespace {

class FakePreview : public TWriteBackContext {
public:
    QString Text;
    QString Path;
    QStringList Errors;
    QStringList Renames;

    bool TextModified = true;
    platform::FileStamp Stamp; // of the file StampPath, as a preview that read it holds it
    QString StampPath;

    QString SongMemoText() const override { return Text; }
    QString SongMemoSongFileName() const override { return Path; }
    bool SongMemoTextModified() const override { return TextModified; }
    platform::FileStamp SongMemoFileStamp() const override { return StampPath == Path ? Stamp : platform::FileStamp(); }
    void SongFileWritten(const platform::FileStamp& stamp) override
    {
        Stamp = stamp;
        StampPath = Path;
    }
    void SongFileRenamed(const QString& newPath) override
    {
        Renames << newPath;
        Path = newPath;
    }
    void ShowError(const QString& message) override { Errors << message; }
};

class WriteBackFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        installLanguage(QStringLiteral("English"));
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Song.sng"));
        // Windows-1252 without a mark, LF breaks: the write-back turns it into UTF-8 + CR LF.
        ASSERT_TRUE(writeFile(path, QByteArray("#title=Old\n#Editor=X\n#Chords=\n---\nGr\xFC\xDF Gott\n")));
        SongRecord r;
        r.setText(SongField::AbsoluteFileName, path);
        r.setText(SongField::FileName, QStringLiteral("Song.sng"));
        r.setText(SongField::Title, QStringLiteral("Old"));
        r.setInteger(SongField::LangCount, 1);
        r.setInteger(SongField::SongQACopyright, 1);
        table.appendRecord(r);
        preview.Path = path;
        preview.Text = QStringLiteral("Grüß Gott");
        table.setBeforePost([this](SongTable& t) { WriteBackSong(t, preview); });
    }

    void editAndPost(SongField field, const QVariant& value)
    {
        table.edit(0);
        table.setValue(field, value);
        table.post();
    }

    QTemporaryDir dir;
    QString path;
    SongTable table{SongTableKind::AllSongs};
    FakePreview preview;
};

} // namespace

// A song that is no song file now (replaced since the scan by a named pipe, whose blocking
// open would wait for a writer for good, or by a link to /dev/zero, which never ends), or
// one larger than any song file: a grid edit of it is refused at once with a message naming
// the file, nothing is read to its end or written, and the edit stays pending.
TEST(WriteBackOfWhatIsNoSong, IsRefusedNamingTheFileAndLeavesItAlone)
{
    installLanguage(QStringLiteral("English"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray song = "#Title=Old\r\n---\r\nText\r\n";
    const qint64 hugeSize = 16 * kMaxSongFileSize;
    for (const test::NotASongCase& c : test::kNotASongCases) {
        SCOPED_TRACE(c.kind);
        const bool huge = QByteArray(c.kind) == "huge";
        const QString path = dir.filePath(QString::fromLatin1(c.kind) + QStringLiteral(".sng"));
        ASSERT_TRUE(huge ? test::writeSparseFile(path, song, hugeSize) : writeFile(path, song));
        SongTable table{SongTableKind::AllSongs};
        const std::optional<SongRecord> scanned = ReadSongRecord(path, int(dir.path().size()) + 1);
        ASSERT_TRUE(scanned.has_value());
        EXPECT_EQ(scanned->text(SongField::Title), QStringLiteral("Old")); // listed all the same
        table.appendRecord(*scanned);
        FakePreview preview;
        preview.Path = path;
        preview.TextModified = false;
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        if (!huge) {
            ASSERT_TRUE(test::makeNotASongFile(path, c.kind));
        }
        const test::FifoRescue rescue(path);

        table.edit(0);
        table.setValue(SongField::Title, QStringLiteral("New"));
        QElapsedTimer took;
        took.start();
        try {
            table.post();
            ADD_FAILURE() << "the edit was written";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.message().contains(u'"' + path + u'"')) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1StringView(c.says))) << e.message().toStdString();
        }
        EXPECT_LT(took.elapsed(), test::kReturnsAtOnceMs);
        EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer";
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(table.editBuffer().text(SongField::Title), QStringLiteral("New"));
        if (huge) {
            EXPECT_EQ(QFileInfo(path).size(), hugeSize);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.read(song.size()), song);
        } else {
            EXPECT_TRUE(test::isNotASongFile(path, c.kind));
        }
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.$$$")}, QDir::AllEntries | QDir::System).isEmpty())
            << "no temporary file left";
        table.cancel();
    }
}

TEST_F(WriteBackFile, WritesUtf8WithMarkAndCrLf)
{
    editAndPost(SongField::Title, QStringLiteral("New"));
    EXPECT_EQ(readFile(path), crlfFile({"#Title=New", "#Editor=Lyrivox Tunelog 6.00", "#Chords=", "#LangCount=1",
                                        "#SongQA=c", "---", "Grüß Gott"}));
    EXPECT_TRUE(preview.Errors.isEmpty());
    EXPECT_EQ(table.state(), SongTableState::Browse);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".$$$")));
}

TEST_F(WriteBackFile, KeepsTheFileModeAndFollowsSymbolicLinks)
{
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = dir.filePath(QStringLiteral("Link.sng"));
    ASSERT_TRUE(QFile::link(path, link));
    table.edit(0);
    table.setValue(SongField::AbsoluteFileName, link);
    table.post(); // record and preview disagree: nothing written
    preview.Path = link;
    table.edit(0);
    table.setValue(SongField::AbsoluteFileName, link);
    table.setValue(SongField::FileName, QStringLiteral("Link.sng"));
    table.setValue(SongField::Title, QStringLiteral("Through the link"));
    table.post();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(readFile(path).contains("#Title=Through the link\r\n"));
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                            | QFileDevice::WriteUser);
}

TEST_F(WriteBackFile, SyncErrorWritesNothingAndDropsTheChanges)
{
    const QByteArray before = readFile(path);
    preview.Path = dir.filePath(QStringLiteral("Other.sng"));
    editAndPost(SongField::Title, QStringLiteral("New"));
    EXPECT_EQ(preview.Errors, QStringList{QStringLiteral("Synchronization Error - The song could not be saved.")});
    EXPECT_EQ(readFile(path), before);
    // The grid shows what the file holds, not the refused value.
    EXPECT_EQ(table.state(), SongTableState::Browse);
    EXPECT_EQ(table.record(0).text(SongField::Title), QStringLiteral("Old"));
    EXPECT_EQ(table.record(0).integer(SongField::SongQACopyright), 1);

    // An empty path is refused the same way.
    preview.Errors.clear();
    preview.Path.clear();
    table.edit(0);
    table.setValue(SongField::AbsoluteFileName, QVariant());
    table.post();
    EXPECT_EQ(preview.Errors, QStringList{qtTrId("IDS_SyncError")});
    EXPECT_EQ(table.record(0).text(SongField::AbsoluteFileName), path);
}

TEST_F(WriteBackFile, NameThatIsNotUtf8IsReadButNotWrittenUntilRenamed)
{
    // "Café.sng" in Windows-1252, as the folder scan lists it: shown decoded, bytes kept.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/Caf\xE9.sng";
    const QByteArray content("#Title=Caf\xE9\r\n---\r\nText\r\n");
    ASSERT_TRUE(tunelog::test::writeFileAtNativePath(raw, content));
    const QString shown = dir.path() + QStringLiteral("/Café.sng");
    platform::RememberFileNameBytes(shown, raw);

    // The preview reads it through the shown path.
    EXPECT_EQ(ReadSongFileLines(shown), (QStringList{"#Title=Café", "---", "Text"}));

    // An edit is refused with the advice, the edit stays pending and the file as it was.
    preview.Path = shown;
    table.edit(0);
    table.setValue(SongField::AbsoluteFileName, shown);
    table.setValue(SongField::FileName, QStringLiteral("Café.sng"));
    table.setValue(SongField::Title, QStringLiteral("New"));
    try {
        table.post();
        ADD_FAILURE() << "the post went through";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("rename the file in the file manager"))) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains(shown));
    }
    EXPECT_EQ(table.state(), SongTableState::Edit);
    const int rfd = ::open(raw.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(rfd, 0);
    char buffer[256];
    const ssize_t got = ::read(rfd, buffer, sizeof buffer);
    ::close(rfd);
    EXPECT_EQ(QByteArray(buffer, int(got)), content);
    EXPECT_FALSE(QFileInfo::exists(shown)) << "nothing was written under the shown name";
    table.cancel();
    // A file named in UTF-8 is not affected.
    EXPECT_NO_THROW(CheckSongFileNameWritable(path));
    EXPECT_THROW(CheckSongFileNameWritable(shown), EFileError);
}

TEST_F(WriteBackFile, MissingFileRefusesThePostAndKeepsTheEdit)
{
    ASSERT_TRUE(QFile::remove(path));
    table.edit(0);
    table.setValue(SongField::Title, QStringLiteral("New"));
    EXPECT_THROW(table.post(), EFileError);
    EXPECT_EQ(table.state(), SongTableState::Edit);
    EXPECT_EQ(table.editBuffer().text(SongField::Title), QStringLiteral("New"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(WriteBackFile, RenameRules)
{
    struct Case {
        const char* name;
        QString newName;
        bool message; // IDS_Extension_invalid shown
        bool moved;
    };
    const Case cases[] = {
        {"extension compared without case", QStringLiteral("Renamed.SNG"), false, true},
        {"wrong extension", QStringLiteral("Renamed.txt"), true, false},
        {"no extension", QStringLiteral("Renamed"), true, false},
        {"empty name", QString(), true, false},
        {"name with a slash", QStringLiteral("sub/x.sng"), true, false},
        {"name with a backslash", QStringLiteral("..\\x.sng"), true, false},
        {"existing target: no message", QStringLiteral("Taken.sng"), false, false},
    };
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Taken.sng")), "#Title=Taken\r\n---\r\n"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString oldPath = table.record(0).text(SongField::AbsoluteFileName);
        preview.Path = oldPath;
        preview.Errors.clear();
        preview.Renames.clear();
        const QByteArray taken = readFile(dir.filePath(QStringLiteral("Taken.sng")));
        table.edit(0);
        table.setValue(SongField::FileName, c.newName);
        table.setValue(SongField::Title, QString::fromUtf8(c.name));
        table.post();
        const QString newPath = c.newName.isEmpty() ? QString() : dir.filePath(c.newName);
        if (c.message)
            EXPECT_EQ(preview.Errors, QStringList{QStringLiteral("Invalid file extension. Could not rename \"%1\" to \"%2\"")
                                                      .arg(oldPath, newPath)});
        else
            EXPECT_TRUE(preview.Errors.isEmpty());
        if (c.moved) {
            EXPECT_FALSE(QFileInfo::exists(oldPath));
            EXPECT_EQ(table.record(0).text(SongField::AbsoluteFileName), newPath);
            EXPECT_EQ(table.record(0).text(SongField::FileName), c.newName);
            EXPECT_EQ(preview.Renames, QStringList{newPath}); // the preview follows the file
        } else {
            EXPECT_TRUE(QFileInfo::exists(oldPath));
            EXPECT_EQ(table.record(0).text(SongField::AbsoluteFileName), oldPath);
            EXPECT_EQ(table.record(0).text(SongField::FileName), QFileInfo(oldPath).fileName());
            EXPECT_TRUE(preview.Renames.isEmpty());
        }
        // The rest of the record reached the file either way; another file was never touched.
        const QString now = table.record(0).text(SongField::AbsoluteFileName);
        EXPECT_TRUE(readFile(now).contains(QByteArray("#Title=") + c.name + "\r\n"));
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Taken.sng"))), taken);
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).isEmpty());
    }
}

TEST_F(WriteBackFile, EditsAfterARenameAreNotRefused)
{
    editAndPost(SongField::FileName, QStringLiteral("Moved.sng"));
    const QString moved = dir.filePath(QStringLiteral("Moved.sng"));
    ASSERT_TRUE(QFileInfo::exists(moved));
    editAndPost(SongField::Author, QStringLiteral("Someone"));
    EXPECT_TRUE(preview.Errors.isEmpty());
    EXPECT_TRUE(readFile(moved).contains("#Author=Someone\r\n"));
}

TEST_F(WriteBackFile, CopyrightRelevantEditsClearTheCopyrightCheck)
{
    TCopyrightCheckClearer clearer(table);
    editAndPost(SongField::CCLI, QStringLiteral("123")); // not copyright-relevant
    EXPECT_EQ(table.record(0).integer(SongField::SongQACopyright), 1);
    EXPECT_TRUE(readFile(path).contains("#SongQA=c\r\n"));

    // Assigning a field its own value (as the preview does to mark the record) clears nothing.
    editAndPost(SongField::Title, QStringLiteral("Old"));
    EXPECT_EQ(table.record(0).integer(SongField::SongQACopyright), 1);

    for (SongField f : {SongField::Author, SongField::Rights}) {
        table.edit(0);
        table.setValue(SongField::SongQACopyright, 2);
        table.post();
        editAndPost(f, QStringLiteral("changed %1").arg(int(f)));
        EXPECT_EQ(table.record(0).integer(SongField::SongQACopyright), 0);
        EXPECT_FALSE(readFile(path).contains("#SongQA"));
    }
}

// The clearer may outlive its table (as the main window's preview outlives the song tables
// at close): ending it then touches no freed memory (the sanitizer run sees any access).
// The record and the preview remember what the file held when they read it; a file changed
// since by another program (the product edits the same files) is not overwritten.
TEST(WriteBackChangedElsewhere, FileChangedSinceItWasReadIsNotOverwritten)
{
    installLanguage(QStringLiteral("English"));
    struct Case {
        const char* name;
        bool changeBeforePreviewReads; // the record is older than the preview
        bool touchOnly; // same bytes, another modification time
    };
    const Case cases[] = {
        {"changed after both read it", false, false},
        {"changed between the scan and the preview", true, false},
        {"saved again unchanged (another modification time)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Song.sng"));
        const QByteArray original = "\xEF\xBB\xBF#Title=Old\r\n---\r\nVerse as read\r\n";
        const QByteArray theirs = "\xEF\xBB\xBF#Title=Old\r\n---\r\nVerse fixed in the product\r\n";
        ASSERT_TRUE(writeFile(path, original));
        std::optional<SongRecord> record = ReadSongRecord(path, int(dir.path().size()));
        ASSERT_TRUE(record && record->fileStamp().isValid());
        SongTable table{SongTableKind::AllSongs};
        table.appendRecord(*record);
        FakePreview preview;
        preview.Path = path;
        preview.TextModified = false;
        auto otherProgramSaves = [&] {
            const QByteArray bytes = c.touchOnly ? original : theirs;
            ASSERT_TRUE(writeFile(path, bytes));
            // A later modification time than the read saw, whatever the clock's grain.
            const QDateTime later = QFileInfo(path).lastModified().addSecs(5);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
        };
        if (c.changeBeforePreviewReads)
            otherProgramSaves();
        const QByteArray previewBytes = ReadSongFileBytes(path);
        preview.Stamp = platform::fileStampOf(path, previewBytes);
        preview.StampPath = path;
        preview.Text = SongTextLines(SongFileLinesOf(previewBytes)).join(u'\n');
        if (!c.changeBeforePreviewReads)
            otherProgramSaves();
        const QByteArray onDisk = readFile(path);
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        table.edit(0);
        table.setValue(SongField::Author, QStringLiteral("Someone"));
        try {
            table.post();
            ADD_FAILURE() << "the changed file was overwritten";
        } catch (const ESongFileChanged& e) {
            EXPECT_EQ(e.FileName(), path);
            EXPECT_TRUE(e.message().contains(u'"' + path + u'"')) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("Escape"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("F5"))) << e.message().toStdString();
        }
        EXPECT_EQ(readFile(path), onDisk);
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(table.editBuffer().text(SongField::Author), QStringLiteral("Someone"));
        table.cancel();
    }
}

// After a write-back the record and the preview hold the stamp of what was written, so the
// next edit of the same song goes through; the write-back never trips over its own writes.
TEST(WriteBackChangedElsewhere, OwnWritesAreNoChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Song.sng"));
    ASSERT_TRUE(writeFile(path, "#Title=Old\r\n---\r\nVerse\r\n"));
    SongTable table{SongTableKind::AllSongs};
    table.appendRecord(*ReadSongRecord(path, int(dir.path().size())));
    FakePreview preview;
    preview.Path = path;
    preview.Text = QStringLiteral("Verse");
    preview.Stamp = platform::fileStampOf(path, readFile(path));
    preview.StampPath = path;
    table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
    for (const char* author : {"First", "Second", "Third"}) {
        table.edit(0);
        table.setValue(SongField::Author, QString::fromLatin1(author));
        table.post();
        EXPECT_TRUE(readFile(path).contains("#Author=" + QByteArray(author) + "\r\n"));
        EXPECT_EQ(table.record(0).fileStamp(), platform::fileStampOf(path, readFile(path)));
        EXPECT_EQ(preview.Stamp, table.record(0).fileStamp());
    }
}

// Song text the user did not edit keeps the file's bytes: characters a text editor would turn
// into line breaks or lose (U+2028, U+2029, U+FDD0, a lone surrogate) and its encoding; only
// its line ends become the header's CR LF. Only the header is rewritten.
TEST(WriteBackKeepsText, UntouchedTextKeepsTheFileBytes)
{
    auto utf16 = [](const std::u16string& text, bool le) {
        QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (char16_t c : text) {
            const char lo = char(c & 0xFF), hi = char(c >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        return out;
    };
    struct Case {
        const char* name;
        QByteArray file;
        QString author; // the new header value
        QByteArray expected;
    };
    const Case cases[] = {
        {"UTF-8 with separators and a noncharacter, LF breaks, no final break",
         "\xEF\xBB\xBF#Title=T\n---\nA\xE2\x80\xA8" "B\nC\xE2\x80\xA9" "D\xEF\xB7\x90\n\nlast",
         QStringLiteral("Ann"),
         "\xEF\xBB\xBF#Title=T\r\n#Author=Ann\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\n"
         "A\xE2\x80\xA8" "B\r\nC\xE2\x80\xA9" "D\xEF\xB7\x90\r\n\r\nlast"},
        {"UTF-8 without a mark gets one; the separator line stays as it is",
         "#Title=T\r\n--- \r\nx\r\n", QStringLiteral("Ann"),
         "\xEF\xBB\xBF#Title=T\r\n#Author=Ann\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n--- \r\nx\r\n"},
        {"UTF-16 LE with a lone surrogate",
         utf16(u"#Title=T\r\n---\r\nA\xD800" u"B\r\n", true), QStringLiteral("Ann"),
         utf16(u"#Title=T\r\n#Author=Ann\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\nA\xD800" u"B\r\n", true)},
        {"UTF-16 BE", utf16(u"#Title=T\r---\rZ\r", false), QStringLiteral("\u00C5sa"),
         utf16(u"#Title=T\r\n#Author=\u00C5sa\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\nZ\r\n", false)},
        {"Windows-1252 stays Windows-1252", "#Title=T\n---\nGr\xFC\xDF Gott\n", QStringLiteral("M\u00FCller"),
         "#Title=T\r\n#Author=M\xFCller\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\nGr\xFC\xDF Gott\r\n"},
        {"Windows-1252 with a header it cannot hold becomes UTF-8", "#Title=T\n---\nGr\xFC\xDF\n",
         QStringLiteral("\u0141ukasz"),
         "\xEF\xBB\xBF#Title=T\r\n#Author=\xC5\x81ukasz\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\n"
         "Gr\xC3\xBC\xC3\x9F\r\n"},
        {"Windows-1252 text that would pass as UTF-8 under a plain header becomes UTF-8",
         "#Title=\xE9t\xE9\n---\n\xC3\xBC\n", QStringLiteral("Ann"),
         "\xEF\xBB\xBF#Title=T\r\n#Author=Ann\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\n\xC3\x83\xC2\xBC\r\n"},
        {"no separator: nothing after the header", "#Title=T\r\n", QStringLiteral("Ann"),
         "\xEF\xBB\xBF#Title=T\r\n#Author=Ann\r\n#LangCount=1\r\n#Editor=Lyrivox Tunelog 6.00\r\n---\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongRecord r;
        r.setText(SongField::Title, QStringLiteral("T"));
        r.setText(SongField::Author, c.author);
        EXPECT_EQ(RewriteSongFileKeepingText(c.file, r), c.expected);
    }

    // Through the write-back: an unedited preview keeps the text; an edited one is written.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Song.sng"));
    ASSERT_TRUE(writeFile(path, cases[0].file));
    SongTable table{SongTableKind::AllSongs};
    table.appendRecord(*ReadSongRecord(path, int(dir.path().size())));
    FakePreview preview;
    preview.Path = path;
    preview.Text = QStringLiteral("what a text editor made of it");
    preview.TextModified = false;
    table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
    table.edit(0);
    table.setValue(SongField::Author, QStringLiteral("Ann"));
    table.post();
    EXPECT_EQ(readFile(path), cases[0].expected);
    preview.TextModified = true;
    table.edit(0);
    table.setValue(SongField::Author, QStringLiteral("Bob"));
    table.post();
    EXPECT_TRUE(readFile(path).endsWith("---\r\nwhat a text editor made of it\r\n"));
}


// A value the file already holds is no line break the edit writes: a song whose Author holds
// U+2028 and whose copyright holds U+2029 (which no reader of song files takes for a line
// end) has its title edited, with or without the preview's text; those lines stay as they
// are. Writing such a character into a value is still refused, and nothing is written.
TEST(WriteBackKeepsText, AValueTheEditDoesNotTouchMayHoldALineSeparator)
{
    installLanguage(QStringLiteral("English"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Song.sng"));
    const QByteArray author = "#Author=John Newton\xE2\x80\xA8" "1779\r\n";
    const QByteArray copyright = "#(c)=Public domain\xE2\x80\xA9" "Arr. 2001\r\n";
    const QByteArray file = "\xEF\xBB\xBF#Title=Old\r\n" + author + copyright + "---\r\nText\r\n";
    for (const bool textTyped : {false, true}) {
        SCOPED_TRACE(textTyped ? "the preview's text typed into" : "the preview's text untouched");
        ASSERT_TRUE(writeFile(path, file));
        SongTable table{SongTableKind::AllSongs};
        table.appendRecord(*ReadSongRecord(path, int(dir.path().size())));
        ASSERT_TRUE(table.record(0).text(SongField::Author).contains(QChar::LineSeparator));
        FakePreview preview;
        preview.Path = path;
        preview.Text = QStringLiteral("Text");
        preview.TextModified = textTyped;
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        table.edit(0);
        table.setValue(SongField::Title, QStringLiteral("New"));
        ASSERT_NO_THROW(table.post());
        const QByteArray written = readFile(path);
        EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF#Title=New\r\n" + author + copyright)) << written.constData();
        EXPECT_TRUE(written.endsWith("---\r\nText\r\n")) << written.constData();

        // A value with such a character that is not the file's own is refused.
        table.edit(0);
        table.setValue(SongField::Author, QStringLiteral("Ann") + QChar(QChar::LineSeparator) + QStringLiteral("Bob"));
        EXPECT_THROW(table.post(), EConvertError);
        EXPECT_EQ(readFile(path), written);
        table.cancel();
    }
}

TEST(CopyrightCheckClearer, MayOutliveItsTable)
{
    auto table = std::make_unique<SongTable>(SongTableKind::AllSongs);
    auto clearer = std::make_unique<TCopyrightCheckClearer>(*table);
    table.reset();
    clearer.reset();
    SUCCEED();
}

TEST(WriteBackGolden, SongFilesInOtherEncodingsAreRewrittenAsUtf8)
{
    struct Case {
        const char* fixture;
        std::function<void(SongRecord&)> fill;
    };
    const Case cases[] = {
        {"utf16le-old-header",
         [](SongRecord& r) {
             r.setText(SongField::Title, QStringLiteral("Großer Gott, wir loben dich"));
             r.setText(SongField::Author, QStringLiteral("Ignaz Franz"));
             r.setInteger(SongField::LangCount, 2);
             r.setText(SongField::Comment, QStringLiteral("Grüße"));
             r.setInteger(SongField::SongQAText, 2);
         }},
        {"ansi-cr-no-separator",
         [](SongRecord& r) {
             r.setText(SongField::Title, QStringLiteral("Ärger"));
             r.setText(SongField::Key, QStringLiteral("D"));
         }},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString name = QString::fromLatin1(c.fixture);
        const QString path = dir.filePath(name + QStringLiteral(".sng"));
        ASSERT_TRUE(writeFile(path, readFile(tunelog::test::fixturePath(QStringLiteral("writeback/%1.sng").arg(name)))));
        SongRecord r;
        r.setText(SongField::AbsoluteFileName, path);
        r.setText(SongField::FileName, QFileInfo(path).fileName());
        c.fill(r);
        SongTable table{SongTableKind::AllSongs};
        table.appendRecord(r);
        FakePreview preview;
        preview.Path = path;
        // What the preview shows of the file.
        preview.Text = SongTextLines(ReadSongFileLines(path)).join(u'\n');
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        table.edit(0);
        table.post();
        EXPECT_EQ(readFile(path), readFile(tunelog::test::fixturePath(QStringLiteral("writeback/%1.expected.sng").arg(name))));
    }
}

// ------------------------------------------------------------------------------ fault injection

namespace {

// The role of a re-run of this test program: an endless loop of write-backs that the
// parent kills.
QString childRole()
{
    return qEnvironmentVariable("TUNELOG_WRITEBACK_CHILD");
}

QStringList childSongs(const QString& folder)
{
    QStringList songs;
    for (int i = 0; i < 4; ++i)
        songs << QDir(folder).filePath(QStringLiteral("Song%1.sng").arg(i));
    return songs;
}

// Content `variant` (0 or 1) of a song as the write-back writes it, long enough that a torn
// write would show.
void setVariant(SongTable& table, FakePreview& preview, const QString& song, int variant)
{
    const int row = table.findFileName(song);
    ASSERT_GE(row, 0);
    preview.Path = song;
    QString text;
    for (int l = 0; l < 400; ++l)
        text += QStringLiteral("Variant %1 line %2\n").arg(variant).arg(l);
    preview.Text = text;
    table.edit(row);
    table.setValue(SongField::Title, QStringLiteral("Variant %1").arg(variant));
    table.post();
}

void fillTable(SongTable& table, const QStringList& songs)
{
    for (const QString& s : songs) {
        SongRecord r;
        r.setText(SongField::AbsoluteFileName, s);
        r.setText(SongField::FileName, QFileInfo(s).fileName());
        table.appendRecord(r);
    }
}

platform::WriteFaultPoint g_killPoint = platform::WriteFaultPoint::HalfWritten;
int g_writesSeen = 0;

void killAtThirdWrite(platform::WriteFaultPoint point)
{
    if (point == g_killPoint && ++g_writesSeen == 3)
        ::raise(SIGKILL);
}

void startChild(const QString& role, const QString& folder, QProcess& p)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TUNELOG_WRITEBACK_CHILD"), role + u':' + folder);
    // The killed child cannot remove its temporary home; it goes into ours.
    const QString tmp = QFileInfo(folder).dir().filePath(QStringLiteral("child-tmp"));
    QDir().mkpath(tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=DISABLED_WriteBackChild.Run"), QStringLiteral("--gtest_also_run_disabled_tests")});
}

} // namespace

// Not a test of its own: the body of the child processes started below.
TEST(DISABLED_WriteBackChild, Run)
{
    const QString role = childRole().section(u':', 0, 0);
    const QString folder = childRole().section(u':', 1);
    ASSERT_FALSE(folder.isEmpty());
    SongTable table{SongTableKind::AllSongs};
    FakePreview preview;
    if (role == QLatin1String("half") || role == QLatin1String("rename")) {
        // Writes the other variant into every song, killed at that point of the third write.
        g_killPoint = role == QLatin1String("half") ? platform::WriteFaultPoint::HalfWritten
                                                    : platform::WriteFaultPoint::BeforeRename;
        fillTable(table, childSongs(folder));
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        platform::SetWriteFaultHookForTesting(&killAtThirdWrite);
        for (const QString& song : childSongs(folder))
            setVariant(table, preview, song, 1);
        platform::SetWriteFaultHookForTesting(nullptr);
    }
    if (role == QLatin1String("loop")) {
        fillTable(table, childSongs(folder));
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        for (int round = 0;; ++round) {
            for (const QString& song : childSongs(folder))
                setVariant(table, preview, song, (round + 1) % 2);
            if (round == 0) {
                printf("ready\n");
                fflush(stdout);
            }
        }
    }
    fflush(stdout);
}

namespace {

// Drops the file-system identity of the calling thread to "nobody" while it lives, when the
// test runs as root (whose writes no folder mode stops).
class OrdinaryFileUser {
public:
    OrdinaryFileUser()
    {
        if (geteuid() == 0) {
            setfsgid(65534);
            setfsuid(65534);
            m_dropped = true;
        }
    }
    ~OrdinaryFileUser()
    {
        if (m_dropped) {
            setfsuid(0);
            setfsgid(0);
        }
    }

private:
    bool m_dropped = false;
};

class WriteBackFault : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The write-back may run as another user: the folders must be reachable for it.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
        folder = dir.filePath(QStringLiteral("songs"));
        ASSERT_TRUE(QDir().mkpath(folder));
        songs = childSongs(folder);
        // Both contents of every song as the write-back writes them.
        SongTable table{SongTableKind::AllSongs};
        FakePreview preview;
        for (const QString& s : songs)
            ASSERT_TRUE(writeFile(s, "#Title=Start\r\n---\r\n"));
        fillTable(table, songs);
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        for (const QString& song : songs) {
            setVariant(table, preview, song, 1);
            variant1 << readFile(song);
            setVariant(table, preview, song, 0);
            variant0 << readFile(song);
            ASSERT_NE(variant0.last(), variant1.last());
        }
    }

    QTemporaryDir dir;
    QString folder;
    QStringList songs;
    QList<QByteArray> variant0, variant1;
};

} // namespace

TEST_F(WriteBackFault, ReadOnlyFolderLeavesTheFileAndKeepsTheEdit)
{
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
    SongTable table{SongTableKind::AllSongs};
    FakePreview preview;
    fillTable(table, songs);
    table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
    {
        // Root may write anywhere: this thread's file access runs as an ordinary user.
        OrdinaryFileUser user;
        EXPECT_THROW(setVariant(table, preview, songs[0], 1), EFileError);
    }
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    EXPECT_EQ(table.state(), SongTableState::Edit);
    EXPECT_EQ(table.editBuffer().text(SongField::Title), QStringLiteral("Variant 1"));
    EXPECT_EQ(readFile(songs[0]), variant0[0]);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), songs.size()); // no temporary file left

    // Once the folder is writable again, the pending edit goes through.
    table.post();
    EXPECT_EQ(readFile(songs[0]), variant1[0]);
}

// A file the user may not write is not replaced, although the folder would allow the rename:
// the write fails with a message naming the file, and the edit stays pending.
TEST_F(WriteBackFault, ReadOnlyFileIsRefusedAndKeepsTheEdit)
{
    struct Case {
        const char* name;
        QFileDevice::Permissions mode;
        bool asOrdinaryUser;
    };
    const Case cases[] = {
        {"marked read-only (0444), refused even to root", QFileDevice::Permissions(0x4444), false},
        {"writable by its owner only (0644), for another user", QFileDevice::Permissions(0x6644), true},
    };
    // Everybody may create and rename files in the folder.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asOrdinaryUser && geteuid() != 0)
            continue; // the file is the test user's own: nobody else to be
        ASSERT_TRUE(QFile::setPermissions(songs[0], c.mode));
        SongTable table{SongTableKind::AllSongs};
        FakePreview preview;
        fillTable(table, songs);
        table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
        try {
            std::optional<OrdinaryFileUser> user;
            if (c.asOrdinaryUser)
                user.emplace();
            setVariant(table, preview, songs[0], 1);
            ADD_FAILURE() << "the write-back was not refused";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.message().contains(songs[0])) << e.message().toStdString();
        }
        EXPECT_EQ(table.state(), SongTableState::Edit);
        EXPECT_EQ(readFile(songs[0]), variant0[0]);
        const QFileDevice::Permissions modeBits(0x7077); // owner, group, others (not "this user")
        EXPECT_EQ(QFileInfo(songs[0]).permissions() & modeBits, c.mode & modeBits);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), songs.size());
        table.cancel();
    }
    QFile::setPermissions(songs[0], QFileDevice::Permissions(0x6644));
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
}

TEST_F(WriteBackFault, KilledMidWayEverySongIsOldOrNew)
{
    // The writer is killed exactly in its third write-back: once when half of the temporary
    // file is written, once just before the rename. The songs written before hold the new
    // bytes, the song being written and those after it the old ones.
    for (const char* point : {"half", "rename"}) {
        SCOPED_TRACE(point);
        for (int i = 0; i < songs.size(); ++i)
            ASSERT_TRUE(writeFile(songs[i], variant0[i]));
        QProcess child;
        startChild(QString::fromLatin1(point), folder, child);
        ASSERT_TRUE(child.waitForStarted(30000));
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the writer was not killed in its write";
        for (int i = 0; i < songs.size(); ++i)
            EXPECT_EQ(readFile(songs[i]), i < 2 ? variant1[i] : variant0[i]) << qPrintable(songs[i]);
        // The killed writer left its temporary file beside the song; the next scan of the
        // song folder removes it, since its process is gone.
        const QStringList temporaries{QStringLiteral("*.$$$")};
        EXPECT_EQ(QDir(folder).entryList(temporaries, QDir::Files | QDir::Hidden).size(), 1);
        TSongsDataModule tables;
        tables.AddUpdateAllSongs(folder, nullptr);
        EXPECT_EQ(tables.SongsMemTable().recordCount(), songs.size());
        EXPECT_EQ(QDir(folder).entryList(temporaries, QDir::Files | QDir::Hidden), QStringList());
    }
    // A writer killed at any moment of an endless run of write-backs leaves old or new bytes.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess child;
        startChild(QStringLiteral("loop"), folder, child);
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray seen;
        while (!seen.contains("ready\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            seen += child.readAllStandardOutput();
        }
        ASSERT_TRUE(seen.contains("ready\n"));
        QThread::usleep(QRandomGenerator::global()->bounded(50000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        for (int i = 0; i < songs.size(); ++i) {
            const QByteArray now = readFile(songs[i]);
            EXPECT_TRUE(now == variant0[i] || now == variant1[i]) << "attempt " << attempt << ": " << qPrintable(songs[i])
                                                                   << " holds " << now.size() << " bytes";
        }
    }
    // A temporary file of that song by another program (the product writes "<name>.$$$"
    // files) neither blocks the next write-back nor is touched by it.
    SongTable table{SongTableKind::AllSongs};
    FakePreview preview;
    fillTable(table, songs);
    table.setBeforePost([&preview](SongTable& t) { WriteBackSong(t, preview); });
    for (int row = 0; row < songs.size(); ++row) {
        ASSERT_TRUE(writeFile(songs[row] + QStringLiteral(".$$$"), "being written"));
        setVariant(table, preview, songs[row], 1);
        EXPECT_EQ(readFile(songs[row]), variant1[row]);
        EXPECT_EQ(readFile(songs[row] + QStringLiteral(".$$$")), QByteArray("being written"));
    }
}
