// The record a song file's header gives (AppendSongRecord), as one table of cases.
#include "foundation/Exceptions.h"
#include "foundation/ProgressSink.h"
#include "foundation/QKDirectories.h"
#include "platform/AnsiCodePage.h"
#include "platform/SafeFile.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongTableModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;

namespace {

// Song file values are built as QString lines, so the encoded comment has to be text as well.
// Base64 output is pure ASCII, which is why the Latin-1 conversion loses nothing.
QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// One field to look at and the value it must hold. The comparison is made on QVariant, so the type
// matters too: LangCount is expected as the number 2, CCLI as the text "123".
struct Expect {
    SongField field;
    QVariant value; // invalid = Null
};

// A case names just the fields it cares about; a field left out of expect is not checked. The two
// defaults belong together: 7 is the length of "/songs/", so the default file lies directly in the
// song folder and its Folder is Null. A case that changes fileName has to give a fitting
// lenSongFolder.
struct Case {
    const char* name;
    QStringList lines;
    std::vector<Expect> expect;
    QString fileName = QStringLiteral("/songs/a.sng");
    int lenSongFolder = 7; // "/songs/"
};

// A default-constructed QVariant is invalid, which is how a record reports a field that has no
// value. It differs from an empty string, so expecting Null also proves that no empty text was
// stored.
const QVariant Null;

std::vector<Case> cases()
{
    // The same bytes serve two cases: behind the UTF-8 mark they must come back as the word
    // itself, and without the mark as the Windows-1252 reading of those bytes.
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
        {"a letter that folds onto an ASCII one (Kelvin sign) names the tag; others do not",
         {QStringLiteral("#\u212Aey=G"), QStringLiteral("#Ä=x"), QStringLiteral("#Authör=y"), "---"},
         {{SongField::Key, "G"}, {SongField::Author, Null}}},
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

// Runs each case through both entry points: the list of lines is checked field by field, and the
// joined text then only has to give an equal record.
TEST(AppendSongRecord, TableOfCases)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto rec = AppendSongRecord(c.fileName, c.lines, c.lenSongFolder);
        // The record is dereferenced below, so an empty optional must stop here. An ASSERT leaves
        // the whole test, which means the cases after a skipped file are not run.
        ASSERT_TRUE(rec.has_value());
        for (const Expect& e : c.expect) {
            // The trace adds the field's name to the case's name in a failure message, since the
            // values alone would not tell which field of a long case was wrong.
            SCOPED_TRACE(songFieldName(e.field).toStdString());
            EXPECT_EQ(rec->value(e.field), e.value) << rec->text(e.field).toStdString();
        }
        // The text form (whole file, CR LF) gives the same record.
        const auto fromText = AppendSongRecordFromText(c.fileName, c.lines.join(QStringLiteral("\r\n")), c.lenSongFolder);
        ASSERT_TRUE(fromText.has_value());
        // Comparing whole records also covers the fields that the case does not list, so a
        // difference between the two entry points shows up even where no expectation was written.
        EXPECT_TRUE(*fromText == *rec);
    }
}

// A value that does not convert costs the whole record and not just its field. This differs from
// "#LangCount=x" in the table of cases, which leaves the field Null and keeps the record: text
// that is no number is tolerated, a number that does not fit is not.
TEST(AppendSongRecord, ValuesThatCannotBeConvertedSkipTheFile)
{
    // The numbers lie just outside the signed or unsigned 32-bit range or far beyond it:
    // 4294967296 is 2 to the power of 32, and -2147483649 is one below the smallest signed value.
    // In "QUJDR" the first four characters decode to three bytes, and the fifth brings six bits,
    // too few for another byte.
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

// The text mixes a lone CR, a lone LF and a CR LF pair, and each must end a line. The empty line
// before the separator does not end the header; the line "---" does, so Rights stays Null. The
// length 3 is that of "/s/".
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

// The three mark bytes must be complete to count. With them, C3 A4 is one letter; without them the
// same two bytes are two Windows-1252 characters. The first two mark bytes alone are ordinary
// text, and a mark with nothing behind it gives an empty string.
TEST(UTF8OrAnsiToString, MarkDecidesTheEncoding)
{
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB\xBF\xC3\xA4")), QStringLiteral("ä"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xC3\xA4")), QStringLiteral("Ã¤"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB")), QStringLiteral("ï»"));
    EXPECT_EQ(UTF8OrAnsiToString(QByteArray("\xEF\xBB\xBF")), QString());
}

// ---------------------------------------------------------------------------------------
// The data module: scan, schedule load and single-record updates.

class FakeProgress : public IProgress {
public:
    // The maximum starts at -99, a value SetMaxProgress can never store because it raises negative
    // numbers to 0. A test can therefore tell a bar that was never set up from one set to 0.
    qint32 MaxProgress() const override { return m_max; }
    void SetMaxProgress(qint32 value) override { m_max = value < 0 ? 0 : value; }
    // Records the step first and raises the cancel flag afterwards, so the step that triggers the
    // cancel is itself in the list. The flag is never lowered again, which is why a scan that is
    // to run to its end needs a fresh object.
    void ProgressStepItTimed(qint32 p) override
    {
        steps.push_back(p);
        if (p == abortAt)
            m_aborted = true;
    }
    bool Aborted() const override { return m_aborted; }

    // With the default of -1 no step from 0 upwards matches, so the progress never cancels. A test
    // sets it to the zero-based step at which Aborted() is to turn true.
    int abortAt = -1;
    std::vector<qint32> steps;

private:
    qint32 m_max = -99;
    bool m_aborted = false;
};

// Runs `f` with this thread allowed on one processor only.
template <typename F>
void onOneProcessor(F f)
{
    // The thread's own mask is kept so that it can be put back after the call; otherwise the tests
    // that follow on this thread would stay on one processor.
    cpu_set_t saved;
    // Process number 0 means the calling thread. A failed ASSERT returns from this helper only: f
    // is then not run, the failure is recorded, and the calling test goes on.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest processor that the thread may already use. Processor 0 cannot be assumed,
    // because in a restricted environment it may lie outside the permitted set and the call below
    // would be refused.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    f();
    // Must come after f: the work inside has to see the narrowed mask for its whole duration,
    // including when it decides how many threads to use.
    sched_setaffinity(0, sizeof saved, &saved);
}

// Gives each test its own empty song folder, since googletest makes a new fixture object per test
// and QTemporaryDir deletes its folder when it is destroyed. Tests write files with write() and
// song(), let a data module scan root, and read the table back with column().
class SongFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The song folder lies one level below the temporary folder. The path has no trailing
        // separator, so a test decides by adding one whether Folder values begin with a slash.
        root = m_dir.path() + QStringLiteral("/Songs");
        QDir().mkpath(root);
    }

    // Takes a path relative to root, makes the folders on the way and returns the absolute path,
    // the form in which the data module's single-record calls name a song. It uses EXPECT because
    // an ASSERT cannot stand in a function that returns a value.
    QString write(const QString& relative, const QByteArray& bytes)
    {
        const QString path = root + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(tunelog::test::writeFile(path, bytes));
        return path;
    }

    // Writes a small song with CR LF line ends and no encoding mark. The extra bytes go into the
    // header in front of the separator, so they have to end with their own line break; without it
    // the dashes would join the last tag's value and the header would not end there.
    QString song(const QString& relative, const QString& title, const QByteArray& extra = {})
    {
        return write(relative, "#Title=" + title.toUtf8() + "\r\n" + extra + "---\r\nText\r\n");
    }

    // Reads one field of all rows in the table's current order, so comparing the result checks
    // contents and sorting together. A Null field appears as an empty string here; where the
    // difference matters, isNull has to be asked.
    static QStringList column(const SongTable& t, SongField f)
    {
        QStringList out;
        for (int r = 0; r < t.recordCount(); ++r)
            out << t.record(r).text(f);
        return out;
    }

    QTemporaryDir m_dir;
    QString root;
};

// Mixes five readable songs with entries that must not become records. The text file and the
// hidden folder are not even counted, while the two songs with bad values and the dangling link
// are counted and then passed over, so eight entries give five records.
TEST_F(SongFolder, ScanMakesOneRecordPerReadableSong)
{
    song(QStringLiteral("b.sng"), QStringLiteral("Beta"));
    song(QStringLiteral("Praise/Old/a.SNG"), QStringLiteral("Alpha"));
    // The literal is split before the e because a hexadecimal escape takes in all hex digits that
    // follow: in one piece, the e would become part of the escape.
    write(QStringLiteral("Praise/c.sng"), "\xEF\xBB\xBF#Title=Gr\xC3\xBC\xC3\x9F" "e\r\n---\r\n");
    // The 40 bytes are the nineteen UTF-16 units of the text and the literal's closing zero unit,
    // which falls behind the separator and so outside the header. The units are copied in the
    // machine's own byte order, which must be little-endian to agree with the FF FE mark.
    write(QStringLiteral("Praise/d.sng"), QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"#Title=Utf16\r\n---\r\n"), 40));
    write(QStringLiteral("ansi.sng"), "#Title=Gr\xFC\xDF" "e 1252\r\n---\r\n");
    write(QStringLiteral("notes.txt"), "#Title=Not a song\r\n");
    song(QStringLiteral(".hidden/h.sng"), QStringLiteral("Hidden"));
    // Passed over while the scan goes on:
    song(QStringLiteral("skip1.sng"), QStringLiteral("Big transpose"), "#Transpose=99999999999\r\n");
    song(QStringLiteral("skip2.sng"), QStringLiteral("Bad comment"), "#Comments=QUJDR\r\n");
    // QFile::link takes the target first and the link's name second. The target does not exist, so
    // the entry is found by its name but cannot be opened.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere.sng"), root + QStringLiteral("/dangling.sng")));

    TSongsDataModule dm;
    SongTableModel model(dm.SongsMemTable());
    // The spies must be attached before the scan. They show that the views hear of one reset for
    // the whole scan and not of single inserted rows.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    FakeProgress progress;
    // The added separator counts towards the prefix that is cut off, so Folder becomes
    // "Praise/Old". The rescan further down passes root without it and gets "/Praise/Old".
    dm.AddUpdateAllSongs(root + u'/', &progress);

    const SongTable& t = dm.SongsMemTable();
    // The rows come in title order, not in the order of writing or listing. The list also shows
    // that UTF-8 with mark, UTF-16 with mark and Windows-1252 all decode to the proper letters.
    EXPECT_EQ(column(t, SongField::Title),
              (QStringList{"Alpha", "Beta", QStringLiteral("Grüße"), QStringLiteral("Grüße 1252"), "Utf16"}));
    EXPECT_EQ(progress.MaxProgress(), 7) << "eight .sng entries found, the dangling link among them";
    // There is one step for each entry found, including those that give no record. The steps count
    // from zero, which is why the maximum is 7 for eight entries.
    EXPECT_EQ(progress.steps.size(), 8u);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_FALSE(t.controlsDisabled());
    // The lower-case search text must find "Alpha". The result is a row number, and a title that
    // is not found gives a negative one, hence the check before it is used.
    const int alpha = t.locateTitle(u"alpha");
    ASSERT_GE(alpha, 0);
    EXPECT_EQ(t.record(alpha).text(SongField::Folder), "Praise/Old");
    EXPECT_EQ(t.record(alpha).text(SongField::FileName), "a.SNG");
    EXPECT_EQ(t.record(alpha).text(SongField::AbsoluteFileName), root + QStringLiteral("/Praise/Old/a.SNG"));
    EXPECT_EQ(dm.FLenAbsolutePath(), root.size() + 1);
    // Numbers are handed out to records and not to listed files: eight entries used just five
    // numbers.
    EXPECT_EQ(dm.FCurIdx(), 5);

    // A rescan replaces the records; the numbering goes on.
    dm.AddUpdateAllSongs(root, nullptr);
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_EQ(t.record(t.locateTitle(u"alpha")).text(SongField::Folder), "/Praise/Old");
    // The same module has now numbered five songs twice, so the counter stands at 10 although the
    // table again holds five rows.
    EXPECT_EQ(dm.FCurIdx(), 10);
    EXPECT_EQ(reset.count(), 2);

    // An empty folder name empties the table; the records of the scan before do not linger.
    dm.AddUpdateAllSongs(QString(), nullptr);
    EXPECT_EQ(t.recordCount(), 0);
}

// A file that begins with the UTF-8 mark but holds bytes that are not UTF-8 cannot be decoded:
// the scan passes it over without a message (it is never shown in Windows-1252, so nothing
// writes it back in that encoding), whether the bad byte stands in the header or only in the
// text below a plain ASCII header.
TEST_F(SongFolder, AFileWhoseBytesBreakItsUtf8MarkIsPassedOver)
{
    // The bytes are copied from a fixture into the song folder so that the scan meets them under a
    // normal song name.
    write(QStringLiteral("bad-header.sng"),
          tunelog::test::readFile(tunelog::test::fixturePath(QStringLiteral("songs/utf8-mark-invalid-byte.sng"))));
    // The header is plain ASCII and would read well on its own. The lone FC byte stands behind the
    // separator, so the file can only be rejected if the check covers its whole content and not
    // just the head.
    write(QStringLiteral("bad-text.sng"), "\xEF\xBB\xBF#Title=Ascii head\r\n---\r\nGr\xFC\xDF Gott\r\n");
    write(QStringLiteral("marked.sng"), "\xEF\xBB\xBF#Title=Marked\r\n---\r\nGr\xC3\xBC\xC3\x9F Gott\r\n");
    // This file holds the same bad bytes but has no mark, so it makes no promise of UTF-8 and is
    // read as Windows-1252. It marks the border of the rule: a broken mark rejects a file, odd
    // bytes alone do not.
    write(QStringLiteral("unmarked.sng"), "#Title=Unmarked \xFC\r\n---\r\nGr\xFC\xDF Gott\r\n");
    TSongsDataModule dm;
    dm.AddUpdateAllSongs(root, nullptr);
    EXPECT_EQ(column(dm.SongsMemTable(), SongField::Title), (QStringList{"Marked", QStringLiteral("Unmarked ü")}));
    // One file read alone (as the schedule's entries are) gives no record either.
    for (const char* name : {"bad-header.sng", "bad-text.sng"})
        EXPECT_FALSE(ReadSongRecord(root + u'/' + QLatin1String(name), int(root.size()) + 1)) << name;
}

// Temporary files beside the songs: the scan removes those that a process of ours left when
// it was killed (its process is gone), and leaves every other one alone: those of running
// processes, of other machines and of other programs, and links and folders of such names.
TEST_F(SongFolder, ScanRemovesOnlyTheTemporaryFilesOfOurOwnEndedProcesses)
{
    song(QStringLiteral("a.sng"), QStringLiteral("A"));
    song(QStringLiteral("Sub/b.sng"), QStringLiteral("B"));
    // A process number that is free now: a process that has ended.
    QProcess ended;
    // Starts a short-lived program just to obtain a process number that was really in use.
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    // The number has to be fetched while the process is still known to QProcess, since processId()
    // gives 0 once it has finished.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    // Signal 0 delivers nothing and only asks whether the process exists. The call must fail;
    // otherwise the names built below would belong to a running process and the expectations would
    // be wrong.
    ASSERT_NE(::kill(pid_t(endedPid), 0), 0);
    // Our own name for a file, with another process number.
    const auto ours = [](const QString& path, qint64 pid) {
        // The program's own name ends in the process number followed by ".$$$". Everything behind
        // the last hyphen is replaced, so the rest of the name stays exactly as the program makes
        // it and only the process differs.
        QString name = platform::ownTemporaryPath(path);
        return name.left(name.lastIndexOf(u'-') + 1) + QString::number(pid) + QStringLiteral(".$$$");
    };
    struct Case {
        QString path;
        bool removed;
    };
    // Puts extra text behind the fixed prefix, so the name no longer carries this machine's part
    // although its process number has ended. The scan cannot judge processes of another machine
    // and must keep the file.
    const QString otherHost = ours(root + QStringLiteral("/a.sng"), endedPid)
                                  .replace(QStringLiteral("~tunelog-"), QStringLiteral("~tunelog-elsewhere"));
    // Three entries must go, one of them beside a song that does not exist, so removal does not
    // depend on the song. Process 1 serves as the running one because it exists as long as the
    // system runs.
    const Case cases[] = {
        {ours(root + QStringLiteral("/a.sng"), endedPid), true},
        {ours(root + QStringLiteral("/Sub/b.sng"), endedPid), true},
        {ours(root + QStringLiteral("/Sub/gone.sng"), endedPid), true},
        {platform::ownTemporaryPath(root + QStringLiteral("/a.sng")), false}, // this process
        {ours(root + QStringLiteral("/Sub/b.sng"), 1), false}, // a running process
        {otherHost, false},
        {root + QStringLiteral("/a.sng.$$$"), false}, // another program's
        {root + QStringLiteral("/a.$$$"), false},
        {root + QStringLiteral("/.hidden.sng.~tunelog-x-1.$$$"), false},
    };
    // The cases hold absolute paths while write() expects relative ones, so root and its separator
    // are cut off first.
    for (const Case& c : cases)
        write(c.path.mid(root.size() + 1), "partly written");
    // The link and the folder carry names with the ended process number, so their names alone
    // would qualify them for removal. What must keep them is that they are not plain files.
    const QString link = ours(root + QStringLiteral("/link.sng"), endedPid);
    ASSERT_EQ(::symlink("a.sng", QFile::encodeName(link).constData()), 0);
    const QString folder = ours(root + QStringLiteral("/folder.sng"), endedPid);
    ASSERT_TRUE(QDir().mkpath(folder));

    TSongsDataModule tables;
    tables.AddUpdateAllSongs(root, nullptr);
    // The leftovers, whether kept or removed, must not turn up as songs, although ".sng" occurs
    // inside their names.
    EXPECT_EQ(column(tables.SongsMemTable(), SongField::Title), (QStringList{"A", "B"}));
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    // Asks about the link itself. An existence check would follow it to a.sng and could not tell a
    // kept link from its target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(SongFolder, CancelKeepsTheFilesUpToTheCurrentOne)
{
    // Both sizes must obey the same rule, so how the reading is spread over threads must not
    // change which records a cancelled scan keeps.
    for (const int count : {10, 300}) { // read on the caller's thread, and on the worker pool
        SCOPED_TRACE(count);
        // The second round starts from an empty folder, so the ten files of the first are not
        // mixed into its count.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        for (int i = 0; i < count; ++i)
            song(QStringLiteral("f%1.sng").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("T%1").arg(i));
        // Which files come first is the folder listing's business: learn the order.
        TSongsDataModule all;
        all.AddUpdateAllSongs(root, nullptr);
        ASSERT_EQ(all.SongsMemTable().recordCount(), count);
        // A new module numbers its records from 1 in listing order, and this number stays with a
        // record when the table is sorted by title. The map therefore turns the sorted rows back
        // into the order in which the files were listed.
        std::map<qint32, QString> byIndex;
        for (int r = 0; r < count; ++r)
            byIndex[*all.SongsMemTable().record(r).integer(SongField::AblaufplanIndex)] =
                all.SongsMemTable().record(r).text(SongField::Title);

        // Cancels at a third: step 3 of 10 files and step 100 of 300. Because steps count from
        // zero and the file of the cancelling step is kept, 4 and 101 records remain.
        const int k = count / 3;
        TSongsDataModule dm;
        FakeProgress progress;
        progress.abortAt = k;
        dm.AddUpdateAllSongs(root, &progress);
        EXPECT_EQ(dm.SongsMemTable().recordCount(), k + 1);
        // No further step may follow the one that raised the cancel, even if files beyond it were
        // already being read.
        EXPECT_EQ(progress.steps.back(), k);
        QStringList expected, got;
        for (int i = 1; i <= k + 1; ++i)
            expected << byIndex[i];
        // The table is in its own title order, which need not match a plain string sort. Sorting
        // both lists the same way leaves only the question of which songs were kept.
        expected.sort();
        got = column(dm.SongsMemTable(), SongField::Title);
        got.sort();
        EXPECT_EQ(got, expected);
    }
}

// Builds a mixed tree, works out the expected records by listing the folder and reading its files
// one at a time, and compares them with what the scan produced. The reference uses the same
// listing, so the test depends on no particular folder order.
TEST_F(SongFolder, ScanGivesTheRecordsOfTheListedFilesInListingOrder)
{
    // Siblings, nested folders, empty folders and a few hundred files in all encodings: the
    // records must be those of the files the folder scan lists, one by one, in its order.
    int n = 0;
    // The number of files in a folder is (a + b) % 4 times 4, so 0, 4, 8 or 12; folder A1/B2 gets
    // 12. This puts empty folders between full ones and makes 172 files, to which the six top
    // songs are added.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            const QString folder = QStringLiteral("A%1/B%2/").arg(a).arg(b);
            QDir().mkpath(root + u'/' + folder + QStringLiteral("Empty"));
            for (int f = 0; f < (a + b) % 4 * 4; ++f, ++n) {
                const QByteArray title = "Song " + QByteArray::number(n) + " Gr\xC3\xBC\xC3\x9F" "e";
                QByteArray bytes = "#Title=" + title + "\r\n#Author=A" + QByteArray::number(n % 7) + "\r\n---\r\nText\r\n";
                // The encodings take turns: remainder 0 stays UTF-8 without a mark, 1 becomes
                // Windows-1252 and 2 becomes UTF-16 behind an FF FE mark. The text is the same in
                // kind, so a wrongly decoded file shows up in its title.
                if (n % 3 == 1)
                    bytes = platform::toWindows1252(QString::fromUtf8(bytes));
                else if (n % 3 == 2) {
                    const QString text = QString::fromUtf8(bytes);
                    bytes = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
                }
                write(folder + QStringLiteral("s%1.sng").arg(f), bytes);
            }
        }
        song(QStringLiteral("A%1/top.sng").arg(a), QStringLiteral("Top %1").arg(a));
    }
    TDirectoryScan listing;
    // The same folder without a trailing separator is given to the scan below, and ReadSongRecord
    // gets root.size() as its prefix length. All three must agree, or the Folder values would
    // differ by a slash.
    listing.Scan(root, QStringLiteral(".sng"), dsScanSubDirs, 255);
    QStringList expected;
    for (int i = 0; i < listing.Count(); ++i)
        if (const auto rec = ReadSongRecord(listing[i].FileName(), int(root.size())))
            expected << rec->text(SongField::AbsoluteFileName) + u'|' + rec->text(SongField::Title) + u'|'
                            + rec->text(SongField::Folder) + u'|' + rec->text(SongField::Author);
    // Guards the reference itself: had a file failed to read here, it would be missing from both
    // lists and the comparison could still succeed.
    ASSERT_EQ(expected.size(), n + 6);

    TSongsDataModule dm;
    FakeProgress progress;
    dm.AddUpdateAllSongs(root, &progress);
    const SongTable& t = dm.SongsMemTable();
    // The table is sorted by title, so the rows are gathered by their number. A std::map is walked
    // in rising key order, which restores the order of the scan.
    std::map<qint32, QString> byIndex;
    for (int r = 0; r < t.recordCount(); ++r) {
        const SongRecord& rec = t.record(r);
        byIndex[*rec.integer(SongField::AblaufplanIndex)] = rec.text(SongField::AbsoluteFileName) + u'|'
            + rec.text(SongField::Title) + u'|' + rec.text(SongField::Folder) + u'|' + rec.text(SongField::Author);
    }
    QStringList got;
    for (const auto& [index, text] : byIndex)
        got << text;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(progress.MaxProgress(), n + 6 - 1);
    EXPECT_EQ(progress.steps.size(), size_t(n + 6));
}

TEST_F(SongFolder, OnOneProcessorTheScanGivesTheSameRecordsAndHearsCancel)
{
    // With one usable processor the files are read on the caller's thread.
    for (int f = 0; f < 300; ++f)
        song(QStringLiteral("D%1/s%2.sng").arg(f % 7).arg(f), QStringLiteral("T%1").arg(f));
    // Gives the file path for each record number, so two scans can be compared whatever the row
    // order. The comparison works because each scan is made by a new module and its numbers start
    // at 1.
    const auto numbered = [](const SongTable& t) {
        std::map<qint32, QString> byIndex;
        for (int r = 0; r < t.recordCount(); ++r)
            byIndex[*t.record(r).integer(SongField::AblaufplanIndex)] = t.record(r).text(SongField::AbsoluteFileName);
        return byIndex;
    };
    // This reference scan runs before the thread is restricted, with all the processors the test
    // has.
    TSongsDataModule all;
    all.AddUpdateAllSongs(root, nullptr);

    TSongsDataModule dm;
    FakeProgress progress;
    TSongsDataModule cancelled;
    FakeProgress cancel;
    cancel.abortAt = 100;
    // Two modules scan under the restriction, one to the end and one cancelled at step 100, to
    // show that both results and cancelling are the same with a single processor.
    onOneProcessor([&] {
        dm.AddUpdateAllSongs(root, &progress);
        cancelled.AddUpdateAllSongs(root, &cancel);
    });

    EXPECT_EQ(numbered(dm.SongsMemTable()), numbered(all.SongsMemTable()));
    EXPECT_EQ(progress.MaxProgress(), 299);
    EXPECT_EQ(progress.steps.size(), 300u);
    auto kept = numbered(all.SongsMemTable());
    // Cancelling at step 100 keeps the files 0 to 100, which bear the numbers 1 to 101.
    // upper_bound(101) points at number 102, and all from there on is dropped from the expected
    // map.
    kept.erase(kept.upper_bound(101), kept.end());
    EXPECT_EQ(numbered(cancelled.SongsMemTable()), kept);
}

// Each scanned record must hold a ready-made sort key that equals the one the table's collator
// would make for its title, whether the scan used one processor or all of them.
TEST_F(SongFolder, ScannedSongsCarryTheirTitleKeyForTheTablesCollation)
{
    const char* const titles[] = {"Äpfel", "apfel", "Zebra", "birne"};
    for (const char* t : titles)
        song(QString::fromUtf8(t) + QStringLiteral(".sng"), QString::fromUtf8(t));
    // A song without a title also needs a key; the loop compares it with the key of the empty
    // string. A missing key would fail the null check.
    write(QStringLiteral("untitled.sng"), "#Author=A\r\n---\r\n");
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        TSongsDataModule dm;
        // The collator has to be set before the scan, because the records receive their keys while
        // they are scanned.
        dm.SongsMemTable().setTitleCollator(collator);
        if (one)
            onOneProcessor([&] { dm.AddUpdateAllSongs(root, nullptr); });
        else
            dm.AddUpdateAllSongs(root, nullptr);
        const SongTable& t = dm.SongsMemTable();
        ASSERT_EQ(t.recordCount(), 5);
        for (int r = 0; r < t.recordCount(); ++r) {
            const QCollatorSortKey* key = t.record(r).titleSortKey();
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(key->compare(collator.sortKey(t.record(r).text(SongField::Title))), 0);
        }
        // Shows that the keys follow the German order, where the umlaut sorts with a. By code
        // points alone it would stand behind b and the comparison would turn out the other way.
        EXPECT_LT(t.record(t.locateTitle(u"Äpfel")).titleSortKey()->compare(*t.record(t.locateTitle(u"birne")).titleSortKey()), 0);
    }
    // Without a collation no keys are made.
    TSongsDataModule plain;
    plain.AddUpdateAllSongs(root, nullptr);
    // With no collator the pointer is null, so code that uses the key has to test it first.
    EXPECT_EQ(plain.SongsMemTable().record(0).titleSortKey(), nullptr);
}

// The program ends while the scan runs (here: on its last file): the scan stops, and what it
// read is neither put in order nor given to the views; the table is left empty.
TEST_F(SongFolder, AScanEndedByTheProgramsEndShowsNothing)
{
    // Since 7 and 50 have no common factor, the titles T0 to T49 each occur once but in a
    // different order from the file names. A table that was left unsorted would then be noticed.
    for (int i = 0; i < 50; ++i)
        song(QStringLiteral("f%1.sng").arg(i), QStringLiteral("T%1").arg((i * 7) % 50));
    // Notes how many rows the table holds at the moment each reset is reported, and counts
    // inserted and removed rows. That is what a view would see, which the final state of the table
    // alone does not tell.
    class Listener : public SongTableListener {
    public:
        void tableAboutToReset() override {}
        void tableReset() override { resets << table->recordCount(); }
        void rowAboutToBeInserted(int) override {}
        void rowInserted() override { ++rowSignals; }
        void rowAboutToBeRemoved(int) override {}
        void rowRemoved() override { ++rowSignals; }
        void rowChanged(int) override {}
        void rowAboutToBeMoved(int, int) override {}
        void rowMoved() override {}
        SongTable* table = nullptr;
        QList<int> resets;
        int rowSignals = 0;
    };
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the program ends" : "the scan ends");
        TSongsDataModule dm;
        bool lastFile = false;
        // The check reads both variables by reference when the scan asks, so it can turn true in
        // the middle of a scan. In the first round ending is false and the same scan runs to its
        // end.
        dm.SetEndingCheck([&] { return ending && lastFile; });
        Listener listener;
        listener.table = &dm.SongsMemTable();
        dm.SongsMemTable().addListener(&listener);
        // Passes the steps on and notes when the last one arrives. Fifty files give a maximum of
        // 49; testing for that number as well keeps a step from counting as the last before the
        // bar is set up for these files.
        class EndAtLast : public FakeProgress {
        public:
            explicit EndAtLast(bool& last) : m_last(last) {}
            void ProgressStepItTimed(qint32 p) override
            {
                FakeProgress::ProgressStepItTimed(p);
                m_last = p == MaxProgress() && MaxProgress() == 49;
            }
            bool& m_last;
        } endAtLast(lastFile);
        dm.AddUpdateAllSongs(root, &endAtLast);
        EXPECT_EQ(listener.rowSignals, 0);
        if (ending) {
            EXPECT_EQ(dm.SongsMemTable().recordCount(), 0);
            // One reset with an empty table is expected: the views learn that the old contents are
            // gone but never see the fifty records that were read.
            EXPECT_EQ(listener.resets, QList<int>{0});
        } else {
            EXPECT_EQ(dm.SongsMemTable().recordCount(), 50);
            EXPECT_EQ(listener.resets, QList<int>{50});
            // In the completed scan the first row is T0, which proves the sorting that the ended
            // scan leaves out.
            EXPECT_EQ(dm.SongsMemTable().record(0).text(SongField::Title), QStringLiteral("T0"));
        }
    }
}

TEST_F(SongFolder, ASongFileGivesTheRecordOfItsWholeText)
{
    // Only the head up to the separator is decoded; the record must be the one of the whole
    // decoded text, whatever the encoding, the line ends and where (or whether) "---" stands.
    const QStringList texts = {
        QStringLiteral("#Title=Grüße\r\n#Author=Ä\r\n---\r\n#Key=Text after the header\r\n"),
        QStringLiteral("#Title=Lines\nend\n#Key=E\n---\n#Author=after\n"),
        QStringLiteral("#Title=Mac\r#Key=D\r--- \r#Author=after"),
        QStringLiteral("#Title=No separator\r\n#Author=Öl"),
        QStringLiteral("#Title=Dashes -- inside\r\n#Author=x---y\r\n----\r\n#Key=G"),
        QStringLiteral("---\r\n#Title=After an empty header"),
    };
    int n = 0;
    for (const QString& text : texts) {
        // Each text is written in six forms. The marks are put in front by hand because the
        // encoders are used without the option that writes one.
        const QByteArray encoded[] = {
            "\xEF\xBB\xBF" + text.toUtf8(),
            text.toUtf8(),
            platform::toWindows1252(text),
            "\xEF\xBB\xBF" + platform::toWindows1252(text), // cannot be decoded when not ASCII
            "\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(text)),
            "\xFE\xFF" + QByteArray(QStringEncoder(QStringConverter::Utf16BE)(text)),
        };
        for (const QByteArray& bytes : encoded) {
            const QString path = write(QStringLiteral("f%1.sng").arg(n++), bytes);
            SCOPED_TRACE(bytes.toHex().toStdString());
            const auto read = ReadSongRecord(path, int(root.size()) + 1);
            // A Windows-1252 text behind a UTF-8 mark is broken only if it holds letters beyond
            // ASCII. For the pure ASCII texts the same form is valid, so the decoder is asked
            // instead of expecting a failure by position.
            if (!platform::canDecodeSongText(bytes)) {
                EXPECT_FALSE(read); // the mark's encoding broken: no record
                continue;
            }
            // The reference decodes all bytes and then takes the header from the text. It uses the
            // same prefix length as the read above, since Folder is part of the comparison.
            const auto whole = AppendSongRecordFromText(path, platform::decodeText(bytes), int(root.size()) + 1);
            ASSERT_TRUE(read && whole);
            EXPECT_TRUE(*read == *whole) << read->text(SongField::Title).toStdString();
        }
    }
}

TEST_F(SongFolder, SongsWhoseNamesAreNotUtf8AreListedAndRead)
{
    // Windows-1252 names of a folder and a file, as an old archive unpacks them.
    const QByteArray base = QFile::encodeName(root);
    // The folder is made with the system call because Qt would encode a QString name itself; only
    // raw bytes can give a name that is not valid UTF-8.
    ASSERT_EQ(::mkdir((base + "/Lieder f\xFCr").constData(), 0755), 0);
    const QByteArray content("#Title=K\xE4se\r\n---\r\n");
    for (const QByteArray& name : {base + "/Lieder f\xFCr/K\xE4se.sng", base + "/Caf\xE9.sng"}) {
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }
    song(QStringLiteral("Grüße.sng"), QStringLiteral("UTF-8"));
    TSongsDataModule dm;
    dm.AddUpdateAllSongs(root + u'/', nullptr);
    const SongTable& t = dm.SongsMemTable();
    QStringList files = column(t, SongField::FileName);
    files.sort();
    // The names must appear with their letters read as Windows-1252, beside a name that is proper
    // UTF-8, and not with replacement characters.
    EXPECT_EQ(files, (QStringList{QStringLiteral("Café.sng"), QStringLiteral("Grüße.sng"), QStringLiteral("Käse.sng")}));
    for (int r = 0; r < t.recordCount(); ++r) {
        const SongRecord& rec = t.record(r);
        if (rec.text(SongField::FileName) == QStringLiteral("Käse.sng")) {
            EXPECT_EQ(rec.text(SongField::Folder), QStringLiteral("Lieder für"));
            EXPECT_EQ(rec.text(SongField::Title), QStringLiteral("Käse"));
            // Read again by its shown path.
            dm.UpdateSong(rec.text(SongField::AbsoluteFileName));
            // UpdateSong has changed the table, so neither rec nor the row numbers of this loop
            // can be relied on any more.
            break;
        }
    }
    // The count is still three: the update found the file through its decoded path and replaced
    // the record. Had the path not led back to the raw name, the song could not have been read
    // again.
    EXPECT_EQ(t.recordCount(), 3);
    EXPECT_GE(t.locateTitle(u"Käse"), 0);
}

TEST_F(SongFolder, CancelIsHeardWhileTheFoldersAreListed)
{
    // A link to "/" makes the listing long; Cancel (here: before the first file) ends it
    // without waiting for the walk through the whole file system.
    song(QStringLiteral("a.sng"), QStringLiteral("A"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), root + QStringLiteral("/everything")));
    // Reports a cancel from the start, so the scan can learn of it while it is still listing
    // folders and not only between two song files.
    class Cancelled : public FakeProgress {
    public:
        bool Aborted() const override { return true; }
        void KeepAlive() override { ++keepAlive; }
        int keepAlive = 0;
    } progress;
    TSongsDataModule dm;
    dm.AddUpdateAllSongs(root, &progress);
    // Either result is right: the listing may or may not have reached a.sng before the cancel was
    // noticed. What counts is that at most one file was read.
    EXPECT_LE(dm.SongsMemTable().recordCount(), 1);
    EXPECT_LE(progress.steps.size(), 1u);
}

// The hook set with setBeforePost reacts to posted edits. Scanning, adding, updating and removing
// change the tables too, but must not trigger it, and must leave it in place afterwards.
TEST_F(SongFolder, BulkChangesDetachTheWriteBack)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("A"));
    TSongsDataModule dm;
    int calls = 0;
    dm.SongsMemTable().setBeforePost([&](SongTable&) { ++calls; });
    dm.tbAblaufplan().setBeforePost([&](SongTable&) { ++calls; });
    dm.AddUpdateAllSongs(root, nullptr);
    dm.AddSong(a);
    dm.UpdateCCLI(a, 1234);
    dm.UpdateSong(a);
    // No record has this path. Removing nothing must also return with the hooks attached.
    dm.Remove(QStringLiteral("/elsewhere.sng"));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(bool(dm.SongsMemTable().beforePost()));
    EXPECT_TRUE(bool(dm.tbAblaufplan().beforePost()));
    // An edit followed by a post is the route of a user's change. It must call the hook exactly
    // once, which shows that the hook still works and is not merely still stored.
    dm.SongsMemTable().edit(0);
    dm.SongsMemTable().post();
    EXPECT_EQ(calls, 1) << "the user's own edits still reach the hook";
}

TEST_F(SongFolder, SingleRecordUpdates)
{
    const QString a = song(QStringLiteral("a.sng"), QStringLiteral("A"));
    const QString b = song(QStringLiteral("Sub/b.sng"), QStringLiteral("B"));
    // The schedule lists a.sng twice and names the other song with a backslash, so the calls below
    // must reach several rows of one file, and the stored path has to be turned into one that
    // exists here.
    write(QStringLiteral("plan.col"),
          "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n    item\r\n      FileName = 'a.sng'\r\n"
          "      Props = []\r\n    end\r\n    item\r\n      FileName = 'Sub\\b.sng'\r\n      Props = []\r\n"
          "    end\r\n    item\r\n      FileName = 'a.sng'\r\n      Props = []\r\n    end>\r\nend\r\n");
    TSongsDataModule dm;
    dm.AddUpdateAllSongs(root, nullptr);
    dm.LoadAblaufplan(root + QStringLiteral("/plan.col"), root);
    SongTable& all = dm.SongsMemTable();
    SongTable& plan = dm.tbAblaufplan();
    ASSERT_EQ(plan.recordCount(), 3);

    dm.UpdateCCLI(a.toUpper(), 99);
    EXPECT_EQ(column(all, SongField::CCLI), (QStringList{"", ""})) << "the path is compared exactly";
    dm.UpdateCCLI(a, 99);
    EXPECT_EQ(column(all, SongField::CCLI), (QStringList{"99", ""}));
    // One call reaches three records: one in the song table and both entries of the schedule.
    EXPECT_EQ(column(plan, SongField::CCLI), (QStringList{"99", "", "99"})) << "both tables";

    // A file changed on disk: UpdateSong reads it anew under the next number.
    song(QStringLiteral("a.sng"), QStringLiteral("A2"), "#CCLI=5\r\n");
    // The number is remembered so that the expectation does not depend on how many the scan and
    // the schedule load have used.
    const qint32 before = dm.FCurIdx();
    dm.UpdateSong(a);
    EXPECT_EQ(column(all, SongField::Title), (QStringList{"A2", "B"}));
    EXPECT_EQ(all.record(0).integer(SongField::AblaufplanIndex), before + 1);

    // A file that cannot be read adds no row and raises no error.
    dm.AddSong(root + QStringLiteral("/missing.sng"));
    EXPECT_EQ(all.recordCount(), 2);
    dm.AddSong(b);
    // AddSong does not look for an existing record of the file, so b.sng now stands in the table
    // twice. A caller that wants to replace a record uses UpdateSong.
    EXPECT_EQ(all.recordCount(), 3);

    dm.Remove(a);
    EXPECT_EQ(column(all, SongField::Title), (QStringList{"B", "B"}));
    // Remove drops all records of the path from both tables: the schedule loses its first and
    // third entry and keeps the one between them.
    EXPECT_EQ(column(plan, SongField::Title), (QStringList{"B"}));
}

TEST_F(SongFolder, ScheduleLoad)
{
    song(QStringLiteral("a.sng"), QStringLiteral("A"));
    song(QStringLiteral("Sub/b.SNG"), QStringLiteral("B"));
    // The content is a valid song, so it is the file's extension that keeps it out of the
    // schedule.
    song(QStringLiteral("c.txt"), QStringLiteral("C"));
    QTemporaryDir outside;
    const QString elsewhere = outside.path() + QStringLiteral("/x/far.sng");
    QDir().mkpath(outside.path() + QStringLiteral("/x"));
    ASSERT_TRUE(tunelog::test::writeFile(elsewhere, "#Title=Far\r\n---\r\n"));

    TSongsDataModule dm;
    dm.AddUpdateAllSongs(root, nullptr); // three numbers used
    // The schedule's records continue the numbering of the scan; the counter is read here so that
    // the expected numbers follow from it.
    const qint32 start = dm.FCurIdx();
    // Attached after the scan and before the load, so the spy counts just the resets that schedule
    // loads cause.
    SongTableModel model(dm.tbAblaufplan());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    dm.LoadAblaufplan(tunelog::test::fixturePath(QStringLiteral("schedule/songs.col")), root);
    const SongTable& plan = dm.tbAblaufplan();
    // The same song may stand in a schedule more than once, and the rows keep the schedule's order
    // instead of being sorted by title.
    EXPECT_EQ(column(plan, SongField::Title), (QStringList{"A", "B", "A"})) << "c.txt and the label give none";
    EXPECT_EQ(column(plan, SongField::AblaufplanIndex),
              (QStringList{QString::number(start + 1), QString::number(start + 2), QString::number(start + 3)}));
    EXPECT_EQ(column(plan, SongField::Folder), (QStringList{"", "/Sub", ""}));
    EXPECT_EQ(reset.count(), 1) << "one reset for the whole load";

    // An absolute entry outside the song folder: empty Folder, the path in AbsoluteFileName.
    write(QStringLiteral("outside.col"), "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n    item\r\n"
                                         "      FileName = '" + elsewhere.toUtf8() + "'\r\n      Props = []\r\n    end>\r\nend\r\n");
    dm.LoadAblaufplan(root + QStringLiteral("/outside.col"), root);
    ASSERT_EQ(plan.recordCount(), 1);
    EXPECT_TRUE(plan.record(0).isNull(SongField::Folder));
    EXPECT_EQ(plan.record(0).text(SongField::AbsoluteFileName), elsewhere);

    // A schedule file that does not exist gives an empty table and no exception, in contrast to
    // the truncated file below.
    dm.LoadAblaufplan(root + QStringLiteral("/missing.col"), root);
    EXPECT_EQ(plan.recordCount(), 0);

    dm.LoadAblaufplan(tunelog::test::fixturePath(QStringLiteral("schedule/songs.col")), root);
    ASSERT_EQ(plan.recordCount(), 3);
    // The schedule was filled again just before, so the empty table after the exception is the
    // work of the failed load and not a leftover of the missing file.
    const int resets = reset.count();
    EXPECT_THROW(dm.LoadAblaufplan(tunelog::test::fixturePath(QStringLiteral("schedule/truncated.bin.col")), root),
                 EReadError);
    // A load that throws part way leaves no partial schedule. The views must be told as well,
    // which the model's row count and the further reset confirm.
    EXPECT_EQ(plan.recordCount(), 0);
    EXPECT_FALSE(plan.controlsDisabled()) << "display updates resumed";
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_GT(reset.count(), resets);
}

// A load of a large schedule that is stopped part way (Cancel, or the program ending) ends
// within a second of the request and leaves both tables as they were; the bar follows the
// schedule's items meanwhile.
TEST_F(SongFolder, AStoppedScheduleLoadEndsAtOnceAndLeavesBothTablesAsTheyWere)
{
    // Few songs but very many items: the files are quick to create, while the load has enough to
    // do that the request to stop arrives in the middle of it.
    constexpr int kSongs = 20;
    constexpr int kItems = 200000;
    const auto name = [](int i) { return QStringLiteral("s%1.sng").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= kSongs; ++i)
        song(name(i), QStringLiteral("Song %1").arg(i));
    // Writes a schedule in text form. Each item after the first begins by closing the one before
    // it, and the return line closes the last, so the list of names must not be empty.
    const auto scheduleOf = [](const QStringList& names) {
        QByteArray text = "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <";
        for (qsizetype i = 0; i < names.size(); ++i)
            text += QByteArray(i ? "\r\n    end" : "") + "\r\n    item\r\n      FileName = '" + names[i].toUtf8()
                    + "'\r\n      Props = []";
        return text + "\r\n    end>\r\nend\r\n";
    };
    write(QStringLiteral("small.col"), scheduleOf({name(3), name(1), name(2)}));
    QStringList many;
    for (int i = 0; i < kItems; ++i)
        many << name(1 + i % kSongs);
    write(QStringLiteral("large.col"), scheduleOf(many));

    // Asks to stop while the song files are read (the bar has moved), or a moment into the
    // load (the schedule file is read then, at this size, unless the machine is idle).
    class StopAMomentIn : public FakeProgress {
    public:
        void ProgressStepItTimed(qint32 p) override
        {
            // Cancelling waits for a step above 0, which proves that the load has reached its
            // items. The call to KeepAlive at the end lets the time-based stop be noticed during
            // steps too.
            FakeProgress::ProgressStepItTimed(p);
            if (p > 0 && whileReadingSongs && !stopAsked.isValid())
                stopAsked.start();
            KeepAlive();
        }
        void KeepAlive() override
        {
            if (!running.isValid())
                running.start();
            // The clock starts with the first sign of life from the load, and the stop is asked
            // for at the first call after 300 milliseconds. Starting stopAsked marks the request
            // and also measures how long the load takes to obey.
            if (!whileReadingSongs && !stopAsked.isValid() && running.elapsed() >= 300)
                stopAsked.start();
        }
        // Cancel is reported only in the first round. In the second, the request reaches the
        // module through the ending check alone, so the two ways of stopping are tested apart.
        bool Aborted() const override { return byCancel && stopAsked.isValid(); }
        bool byCancel = true;
        bool whileReadingSongs = true;
        QElapsedTimer running;
        QElapsedTimer stopAsked;
    };
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "Cancel while the songs are read" : "the program's end a moment in");
        TSongsDataModule dm;
        dm.AddUpdateAllSongs(root, nullptr);
        // A completed load returns true and a stopped one false. The small schedule gives the
        // table contents that the stopped load has to leave untouched.
        ASSERT_TRUE(dm.LoadAblaufplan(root + QStringLiteral("/small.col"), root));
        const QStringList titles = column(dm.tbAblaufplan(), SongField::Title);
        const QStringList positions = column(dm.tbAblaufplan(), SongField::AblaufplanIndex);
        ASSERT_EQ(titles, (QStringList{"Song 3", "Song 1", "Song 2"}));
        const qint32 lastIndex = dm.FCurIdx();
        StopAMomentIn progress;
        progress.byCancel = byCancel;
        progress.whileReadingSongs = byCancel;
        dm.SetEndingCheck([&progress] { return !progress.byCancel && progress.stopAsked.isValid(); });
        // Created after the small load, so the count of resets concerns the large load only.
        SongTableModel model(dm.tbAblaufplan());
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        EXPECT_FALSE(dm.LoadAblaufplan(root + QStringLiteral("/large.col"), root, &progress));
        // Without this the time below would mean nothing, because a load that finished before the
        // request never had to stop.
        ASSERT_TRUE(progress.stopAsked.isValid()) << "the load ended before the stop was asked for";
        EXPECT_LT(progress.stopAsked.elapsed(), 1000) << "the load went on after it was asked to stop";
        EXPECT_EQ(column(dm.tbAblaufplan(), SongField::Title), titles);
        EXPECT_EQ(column(dm.tbAblaufplan(), SongField::AblaufplanIndex), positions);
        // The counter is unchanged as well, so records read before the stop have used up no
        // numbers.
        EXPECT_EQ(dm.FCurIdx(), lastIndex);
        EXPECT_EQ(reset.count(), 0) << "the views were told of a change";
        EXPECT_FALSE(dm.tbAblaufplan().controlsDisabled());
        // These checks hold for the first round only: there the stop was triggered by a moving
        // bar, whereas a stop by time may come before the items are reached.
        if (byCancel) {
            EXPECT_EQ(progress.MaxProgress(), kItems - 1) << "the bar counts the schedule's items";
            EXPECT_FALSE(progress.steps.empty()) << "the bar never moved";
        }
    }
}

} // namespace

// A song written back brings every record of its file up to date, in the song table and in a
// schedule that lists it twice, for less than the cost of two passes that read a field of every
// record at 100,000 songs: not a search of the table for every field of every record. The new
// title moves the song's row in the song table.
TEST(ForEachRecordOfSongFile, BringsAWrittenSongsRecordsUpToDateForLessThanTwoPassesOverTheTable)
{
    constexpr int kSongs = 100000;
    constexpr int kChosen = kSongs - 1234; // far down the schedule
    SongTable songs(SongTableKind::AllSongs), schedule(SongTableKind::Schedule);
    // Integer division puts 400 songs into each folder; song 98766 becomes "/songs/Part
    // 246/s98766.sng". The long common beginnings make comparing paths realistic work.
    const auto pathOf = [](int i) { return QStringLiteral("/songs/Part %1/s%2.sng").arg(i / 400).arg(i); };
    {
        // Both tables hold back their updates while 100,000 records are appended. The block ends
        // before the timing starts, so the work done when the guards are released is not measured.
        SongTableUpdateGuard songsUpdates(songs), scheduleUpdates(schedule);
        for (int i = 0; i < kSongs; ++i) {
            auto rec = std::make_unique<SongRecord>();
            // 7919 is prime and shares no factor with 100,000, so each title number occurs once,
            // in scattered order. The product stays below 800 million and fits an int.
            rec->setText(SongField::Title, QStringLiteral("Song %1").arg((i * 7919) % kSongs));
            rec->setText(SongField::AbsoluteFileName, pathOf(i));
            auto listed = std::make_unique<SongRecord>(*rec);
            listed->setValue(SongField::AblaufplanIndex, i + 1);
            songs.appendRecord(std::move(rec));
            schedule.appendRecord(std::move(listed));
        }
        // Copies the chosen entry to the end of the schedule under the number 100001. The file
        // then has two records there, at numbers 98767 and 100001.
        auto again = std::make_unique<SongRecord>(schedule.record(kChosen));
        again->setValue(SongField::AblaufplanIndex, kSongs + 1);
        schedule.appendRecord(std::move(again));
    }
    const QString path = pathOf(kChosen);
    // The sum gives the measured loop a result that is used afterwards, so the reads cannot be
    // dropped as having no effect.
    qsizetype read = 0;
    const qint64 onePassNs = test::fastestNs([&] {
        for (int r = 0; r < songs.recordCount(); ++r)
            read += songs.record(r).text(SongField::AbsoluteFileName).size();
    });
    ASSERT_GT(read, 0);

    // A copy and not a reference: the update changes and moves the table's own record while these
    // values are being handed to it.
    SongRecord written = songs.record(songs.findFileName(path));
    platform::FileStamp stamp;
    int round = 0;
    const qint64 updateNs = test::fastestNs([&] {
        ++round;
        // Each round writes a title and an author that differ from the round before, such as
        // "Written 99998", then "Written 2", so a repeated run never finds its values already in
        // place.
        written.setText(SongField::Title, QStringLiteral("Written %1").arg(round % 2 ? 99999 - round : round));
        written.setText(SongField::Author, QStringLiteral("Author %1").arg(round));
        stamp = {round, round, quint64(round)};
        ForEachRecordOfSongFile({&songs, &schedule}, path, [&](SongTable& table, qint32 recNo) {
            AssignWrittenSongRecord(table, recNo, written, stamp);
        });
    });
    std::printf("[ figure   ] the update took %lld µs, one pass over the song table %lld µs\n", updateNs / 1000,
                onePassNs / 1000);
    // The bound is relative to a pass measured on the same machine, so it holds on slow and fast
    // ones. The fixed two milliseconds absorb jitter when a pass is very short.
    EXPECT_LT(updateNs, 2 * onePassNs + 2'000'000)
        << "the update took " << updateNs / 1000 << " µs, one pass over the song table " << onePassNs / 1000 << " µs";

    // Every record of the file took the written values and stamp, and kept its own place in
    // its table; no other record changed.
    std::vector<qint32> positions;
    for (SongTable* table : {&songs, &schedule}) {
        int found = 0;
        for (int r = 0; r < table->recordCount(); ++r) {
            const SongRecord& rec = table->record(r);
            // The other records all have titles beginning with "Song", so finding the written
            // title in one of them would mean the update hit the wrong row.
            if (rec.text(SongField::AbsoluteFileName) != path) {
                EXPECT_NE(rec.text(SongField::Title), written.text(SongField::Title)) << r;
                continue;
            }
            ++found;
            EXPECT_EQ(rec.text(SongField::Title), written.text(SongField::Title));
            EXPECT_EQ(rec.text(SongField::Author), written.text(SongField::Author));
            EXPECT_EQ(rec.fileStamp(), stamp);
            // The new title may have moved the row, so the lookup from record number to row must
            // still lead back to the row where the record was found.
            EXPECT_EQ(table->rowOfRecNo(rec.recNo()), r);
            if (table == &schedule)
                positions.push_back(rec.integer(SongField::AblaufplanIndex).value_or(-1));
        }
        EXPECT_EQ(found, table == &songs ? 1 : 2);
    }
    // The written record comes from the song table and carries no schedule number. The two entries
    // must keep theirs, 98767 and 100001, so the assignment may not copy that field over them.
    EXPECT_EQ(positions, (std::vector<qint32>{kChosen + 1, kSongs + 1}));
}
