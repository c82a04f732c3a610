// Folder scan: filter, hidden entries, linked folders, depth, record contents and comparing.
#include "foundation/QKDirectories.h"
#include "foundation/Exceptions.h"
#include "platform/FileNameBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Gives each test its own temporary folder and helpers that take paths relative to it.
// QTemporaryDir removes the tree when the fixture is destroyed, so nothing carries over from one
// test to the next.
class ScanTree : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body, so no test goes on to build its tree
    // under an empty root path.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); root = m_dir.path(); }

    // Creates the missing parent folders first, so a test can name a deep path such as
    // "sub/deeper/d.Sng" without calling folder().
    void file(const QString& rel, const QByteArray& content = "x")
    {
        const QString p = root + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(p).path());
        ASSERT_TRUE(test::writeFile(p, content)) << qPrintable(p);
    }
    void folder(const QString& rel) { ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + rel)); }
    // The target is stored in the link as given and need not exist, which is how a dangling link
    // is made. Only the link's own path is taken relative to the root.
    void link(const QString& target, const QString& rel)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root + QLatin1Char('/') + rel).constData()), 0);
    }
    // Sets the last-write time of a file, in whole seconds since 1970.
    void setMTime(const QString& rel, qint64 seconds)
    {
        // The first entry is the access time, the second the write time. Both get whole seconds,
        // so comparisons do not depend on how fine the file system's clock is.
        timespec ts[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(root + QLatin1Char('/') + rel).constData(), ts, 0), 0);
    }

    // Keeps the order of the records, which the sorting and folder order tests rely on.
    static QStringList names(const TDirectoryScan& s)
    {
        QStringList out;
        for (int i = 0; i < s.Count(); ++i)
            out << s[i].FileName();
        return out;
    }
    // Scans with a fresh object and sorts the names, because the order in which a file system
    // lists a folder is not fixed. The sort is case-sensitive, so capitals come before small
    // letters in the expected lists.
    QStringList relScan(const QStringList& ext, TScanOptions opts, int depth = 255)
    {
        TDirectoryScan s;
        s.Scan(root, ext, opts | dsRelativePaths, depth);
        QStringList n = names(s);
        n.sort();
        return n;
    }

    QTemporaryDir m_dir;
    QString root;
};

TEST_F(ScanTree, ExtensionFilterIgnoresCaseAndSkipsFoldersAndHiddenEntries)
{
    file("a.SNG");
    file("b.sng");
    file("c.txt");
    file("noext");
    // A folder whose name passes the filter gets no record unless folders are asked for, yet it is
    // still entered and its inner.sng is found.
    folder("x.sng");
    file("x.sng/inner.sng");
    file(".hidden.sng");
    file(".secret/in-hidden.sng");
    file("sub/deeper/d.Sng");

    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs),
                ElementsAre("a.SNG", "b.sng", "sub/deeper/d.Sng", "x.sng/inner.sng"));
    // With hidden entries included the dot files and the dot folder's content come along.
    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs | dsIncludeHidden),
                ElementsAre(".hidden.sng", ".secret/in-hidden.sng", "a.SNG", "b.sng", "sub/deeper/d.Sng", "x.sng/inner.sng"));
    // Without dsScanSubDirs, or with depth 0, only the top level is listed.
    EXPECT_THAT(relScan({".sng"}, {}), ElementsAre("a.SNG", "b.sng"));
    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs, 0), ElementsAre("a.SNG", "b.sng"));
    // Depth counts folder levels below the root: x.sng is one level down and is entered, while
    // sub/deeper is two levels down, so d.Sng is missing.
    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs, 1), ElementsAre("a.SNG", "b.sng", "x.sng/inner.sng"));
    // Several extensions.
    EXPECT_THAT(relScan({".txt", ""}, dsScanSubDirs), ElementsAre("c.txt", "noext"));
}

TEST_F(ScanTree, AllExtensionsAndFolderRecords)
{
    file("a.sng");
    file("sub/b.txt");
    folder("empty");

    EXPECT_THAT(relScan({".*"}, dsScanSubDirs), ElementsAre("a.sng", "sub/b.txt"));
    EXPECT_THAT(relScan({".*"}, dsScanSubDirs | dsIncludeFolders), ElementsAre("a.sng", "empty", "sub", "sub/b.txt"));
    // The extension filter applies to folders as well.
    folder("f.sng");
    // The filter decides about records, not about entering: "sub" and "empty" give no record here,
    // but "sub" is still walked, as the scans above show.
    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs | dsIncludeFolders), ElementsAre("a.sng", "f.sng"));

    // A subfolder's contents come before the subfolder's own record.
    TDirectoryScan s;
    s.Scan(root, ".*", dsScanSubDirs | dsIncludeFolders | dsRelativePaths, 255);
    const QStringList order = names(s);
    // A caller that handles the records in order therefore meets a folder's contents first, as is
    // needed for deleting a tree.
    EXPECT_LT(order.indexOf("sub/b.txt"), order.indexOf("sub"));
    EXPECT_EQ(s.FolderCount(), 3); // empty, f.sng, sub
}

TEST_F(ScanTree, RecordsHoldFullPathsSizesAndTimes)
{
    file("sub/a.sng", "12345");
    setMTime("sub/a.sng", 86400); // 1970-01-02 00:00 UTC
    TDirectoryScan s;
    // The slash at the end of the root must not be doubled in the full paths of the records.
    s.Scan(root + "/", ".sng", dsScanSubDirs, 255);
    ASSERT_EQ(s.Count(), 1);
    const TFileInfo& f = s[0];
    EXPECT_EQ(f.FileName(), root + "/sub/a.sng");
    EXPECT_EQ(f.FileSize(), 5);
    EXPECT_FALSE(f.Directory());
    EXPECT_FALSE(f.Hidden());
    // File times count units of 100 nanoseconds from 1601-01-01. The 11644473600 seconds lead from
    // there to 1970, and the factor of ten million turns seconds into units.
    EXPECT_EQ(f.LastWriteTime(), (11644473600LL + 86400) * 10000000LL);
    // Day 25569 is 1970-01-01, and 86400 seconds are one more day, which gives 25570.0 exactly.
    EXPECT_DOUBLE_EQ(f.LastWriteDateTime(), 25570.0);
    // Identity, volume and link count come only from the file itself.
    EXPECT_EQ(f.FileID(), 0);
    // Both identity values stay zero because this scan ran without dsIncludeFileID.
    EXPECT_EQ(f.VolumeSerial(), 0u);

    TDirectoryScan withId;
    withId.Scan(root, ".sng", dsScanSubDirs | dsIncludeFileID, 255);
    ASSERT_EQ(withId.Count(), 1);
    struct stat st;
    // Asks the system directly, so the inode number is checked against a source independent of the
    // scan.
    ASSERT_EQ(::stat(QFile::encodeName(root + "/sub/a.sng").constData(), &st), 0);
    EXPECT_EQ(withId[0].FileID(), qint64(st.st_ino));
    EXPECT_EQ(withId[0].FileSize(), 5);
    EXPECT_NE(withId[0].VolumeSerial(), 0u);

    // Scanning again into the same object appends.
    s.Scan(root, ".sng", dsScanSubDirs, 255);
    EXPECT_EQ(s.Count(), 2);
}

TEST_F(ScanTree, FileIdentityFailureEndsTheScanKeepingTheNameOnlyRecord)
{
    file("a.sng");
    link(root + "/missing-target", "broken.sng");

    TDirectoryScan plain;
    plain.Scan(root, ".sng", {}, 0);
    EXPECT_EQ(plain.Count(), 2); // the listing shows the dangling link

    TDirectoryScan s;
    // Reading the identity needs the file behind the link, which does not exist, so this scan
    // throws where the plain listing succeeded.
    EXPECT_THROW(s.Scan(root, ".sng", dsIncludeFileID | dsRelativePaths, 0), EFileError);
    // The record was added before its identity was read and stays in the list after the exception,
    // with size and time still zero. The lookup ignores case.
    TFileInfo* broken = s.FindItem("BROKEN.SNG");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->FileSize(), 0);
    EXPECT_EQ(broken->LastWriteTime(), 0);
}

TEST_F(ScanTree, LinkToAncestorIsEnteredOnce)
{
    file("a.sng");
    file("sub/b.sng");
    link(root, "sub/loop");

    // The loop link is met at sub/loop (entered) and again at sub/loop/sub/loop (skipped).
    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs),
                UnorderedElementsAre("a.sng", "sub/b.sng", "sub/loop/a.sng", "sub/loop/sub/b.sng"));
    // The scan forgets its links between runs: a second scan finds the same.
    TDirectoryScan s;
    s.Scan(root, ".sng", dsScanSubDirs | dsRelativePaths, 255);
    s.Scan(root, ".sng", dsScanSubDirs | dsRelativePaths, 255);
    // Two runs with four records each, appended to one list. If the links of the first run were
    // still remembered, the second would skip sub/loop and the count would be 6.
    EXPECT_EQ(s.Count(), 8);
}

// That a folder was already reached through one link is no reason to skip another link to it, so
// the same song is listed once under each path.
TEST_F(ScanTree, TwoLinksToOneFolderAreBothEnteredAndHiddenLinksNever)
{
    file("real/a.sng");
    link(root + "/real", "l1");
    link(root + "/real", "l2");
    link(root + "/real", ".hiddenlink");

    EXPECT_THAT(relScan({".sng"}, dsScanSubDirs | dsIncludeHidden),
                UnorderedElementsAre("real/a.sng", "l1/a.sng", "l2/a.sng"));
    // The hidden link gets no folder record either, even though hidden entries are asked for.
    EXPECT_THAT(relScan({".*"}, dsScanSubDirs | dsIncludeFolders | dsIncludeHidden),
                UnorderedElementsAre("real", "real/a.sng", "l1", "l1/a.sng", "l2", "l2/a.sng"));
}

TEST(DirectoryScan, MissingFolderGivesNoRecords)
{
    TDirectoryScan s;
    // A folder that cannot be found ends in an empty result, not in an exception, so callers that
    // must tell it from an empty folder have to check for themselves.
    s.Scan("/nonexistent/folder/of/tunelog", ".sng", dsScanSubDirs, 255);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.FindItem("x"), nullptr);
}

// The result counts days from 1899-12-30 with the time of day as the fraction. Half a day before
// that date is day -1 at noon, so the value is -1.5 and not the plain difference of -0.5. Input
// that cannot be converted gives 0.0, the same value as the base date itself.
TEST(FileTimes, ConversionToDateTime)
{
    struct Case {
        qint64 fileTime;
        double expected;
    } cases[] = {
        {UnixTimeToFileTime(0, 0), 25569.0},
        {UnixTimeToFileTime(43200, 0), 25569.5},
        {UnixTimeToFileTime(-2209161600LL, 0), 0.0},            // 1899-12-30
        // Before 1899-12-30 the time of day is subtracted from the negative day.
        {UnixTimeToFileTime(-2209161600LL - 43200, 0), -1.5},   // 1899-12-29 12:00
        {UnixTimeToFileTime(-2209161600LL - 86400 - 21600, 0), -2.75}, // 1899-12-28 06:00
        {0, -109205.0},                                         // 1601-01-01
        {-1, 0.0},                                              // not convertible
        {UnixTimeToFileTime(253402300800LL, 0), 0.0},           // year 10000
        {UnixTimeToFileTime(253402300799LL, 0), 2958465.0 + 86399.0 / 86400.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(FileTimeToDateTime(c.fileTime), c.expected, 1e-9) << c.fileTime;
}

// Each file stands for one outcome of the comparison. The write times are set by hand, because
// files created in quick succession could otherwise differ or agree by chance.
TEST_F(ScanTree, CompareAgainstGivesKindsInWalkOrder)
{
    file("same.sng", "same");
    file("gone.sng");
    file("Newer.sng", "n");
    file("older.sng", "o");
    file("sub/grown.sng", "1");
    setMTime("same.sng", 1000);
    setMTime("Newer.sng", 1000);
    setMTime("older.sng", 5000);
    setMTime("sub/grown.sng", 1000);

    TDirectoryScan before;
    before.Scan(root, ".sng", dsScanSubDirs | dsRelativePaths, 255);
    TDirectoryScan unchanged;
    unchanged.Scan(root, ".sng", dsScanSubDirs | dsRelativePaths, 255);
    // Two separate scans of an untouched tree must agree completely, which shows that the
    // comparison looks at the contents of the records and not at the objects.
    EXPECT_EQ(unchanged.CompareAgainst(before).Count(), 0);

    ASSERT_TRUE(QFile::remove(root + "/gone.sng"));
    file("added.sng");
    setMTime("Newer.sng", 2000);
    setMTime("older.sng", 3000);
    file("sub/grown.sng", "12");
    // Rewriting the file moved its write time, so it is set back to 1000. With equal times only
    // the size differs, 1 byte against 2, and the result is ddChanged rather than ddNewer.
    setMTime("sub/grown.sng", 1000);

    TDirectoryScan after;
    after.Scan(root, ".sng", dsScanSubDirs | dsRelativePaths, 255);
    // A reference into the scan, so the entries are copied to strings before the list is filled
    // anew further down. The expected order ignores case: "Newer.sng" stands between "gone.sng"
    // and "older.sng", where a case-sensitive order would put it first.
    const TDiffList& d = after.CompareAgainst(before);
    QStringList got;
    for (int i = 0; i < d.Count(); ++i)
        got << QStringLiteral("%1=%2").arg(d[i].FileName).arg(int(d[i].DiffType));
    // Walk order is the ordinal order without case of the names.
    EXPECT_THAT(got, ElementsAre(QString("added.sng=%1").arg(int(ddNew)),
                                 QString("gone.sng=%1").arg(int(ddDeleted)),
                                 QString("Newer.sng=%1").arg(int(ddNewer)),
                                 QString("older.sng=%1").arg(int(ddOlder)),
                                 QString("sub/grown.sng=%1").arg(int(ddChanged))));
    // The list belongs to the scan and is refilled by the next call.
    EXPECT_EQ(&after.CompareAgainst(after), &after.DiffList());
    EXPECT_EQ(after.DiffList().Count(), 0);
}

TEST_F(ScanTree, SortOrders)
{
    for (const char* n : {"Song 10.sng", "song 9.sng", "Song 1.sng", "_x.sng"})
        file(n);
    setMTime("Song 10.sng", 300);
    setMTime("song 9.sng", 100);
    setMTime("Song 1.sng", 200);
    setMTime("_x.sng", 400);
    TDirectoryScan s;
    s.Scan(root, ".sng", dsRelativePaths, 0);

    s.Sort();
    // Digits are compared as numbers here, so 9 comes before 10, and the underscore sorts ahead of
    // the letters.
    EXPECT_THAT(names(s), ElementsAre("_x.sng", "Song 1.sng", "song 9.sng", "Song 10.sng"));
    s.SortForCompare();
    // Character by character "10" comes before "9". The underscore goes last because letters are
    // compared as capitals: its code 95 lies above "S" (83) but below "s" (115), so folding to
    // small letters would put it first.
    EXPECT_THAT(names(s), ElementsAre("Song 1.sng", "Song 10.sng", "song 9.sng", "_x.sng"));
    s.SortByModifiedDate();
    EXPECT_THAT(names(s), ElementsAre("song 9.sng", "Song 1.sng", "Song 10.sng", "_x.sng"));
    // The lookup works while the list is in date order, so it does not depend on a particular sort
    // having been done before. It returns the address of the record in the list, not of a copy.
    EXPECT_EQ(s.FindItem("SONG 9.SNG"), &s[0]);
}

} // namespace

// --- bounds, foreign names and streaming ---------------------------------------------------

TEST_F(ScanTree, PseudoFileSystemsAreNeverEntered)
{
    file(QStringLiteral("song.sng"));
    // The link points to the system's real /proc, so the test needs a machine that has one. The
    // scan below allows a depth of 3, so only the rule for pseudo file systems keeps it out.
    link(QStringLiteral("/proc"), QStringLiteral("proc"));
    link(QStringLiteral("/sys"), QStringLiteral("sys"));
    // Folder records show which folders were entered: the links themselves, nothing below.
    EXPECT_THAT(relScan({QStringLiteral(".*")}, dsScanSubDirs | dsIncludeFolders, 3),
                UnorderedElementsAre("proc", "song.sng", "sys"));
    // Nor is a pseudo file system scanned when it is the folder asked for.
    TDirectoryScan s;
    // The slash at the end checks that the folder is recognised however its path is spelled.
    s.Scan(QStringLiteral("/proc/"), QStringLiteral(".*"), dsScanSubDirs | dsIncludeFolders, 1);
    EXPECT_EQ(s.Count(), 0);
    s.Scan(QStringLiteral("/sys"), QStringLiteral(".*"), dsIncludeFolders, 0);
    EXPECT_EQ(s.Count(), 0);
}

TEST_F(ScanTree, CancelCheckEndsTheWalkBetweenFolders)
{
    // A chain of folders, one song at its end.
    file(QStringLiteral("a/b/c/d/4.sng"));
    int asked = 0;
    TDirectoryScan s;
    // Answers true from the third question on. The check stays set on the object, so the ScanNames
    // call below uses it too without setting it again.
    s.SetCancelCheck([&asked] { return ++asked >= 3; });
    s.Scan(root, QStringLiteral(".sng"), dsScanSubDirs, 255);
    EXPECT_EQ(asked, 3) << "asked before the root, a and b; b is not listed";
    EXPECT_EQ(s.Count(), 0);
    // The names-only walk stops the same way.
    asked = 0;
    int seen = 0;
    // Hands matching entries to the callback instead of adding records to the scan.
    s.ScanNames(root, {QStringLiteral(".sng")}, dsScanSubDirs, 255, [&seen](const TScanEntry&) { ++seen; });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(seen, 0);
    // Without the check the song is found after five folders.
    s.SetCancelCheck([&asked] { ++asked; return false; });
    // The check holds a reference to the counter, so resetting it after the check was set still
    // works.
    asked = 0;
    s.Scan(root, QStringLiteral(".sng"), dsScanSubDirs, 255);
    // The question is asked once per folder, not per file: root, a, b, c and d make five.
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(s.Count(), 1);
}

TEST_F(ScanTree, NamesThatAreNotUtf8KeepTheirBytes)
{
    // "Café.sng" in a folder "Lieder für" as an old Windows archive would unpack them.
    const QByteArray base = QFile::encodeName(root);
    // Made with the system call and raw bytes, since a path passed as a QString would be encoded
    // by Qt and reach the disk as UTF-8.
    ASSERT_EQ(::mkdir((base + "/Lieder f\xFCr").constData(), 0755), 0);
    for (const QByteArray& name : {base + "/Caf\xE9.sng", base + "/Lieder f\xFCr/K\xE4se.sng"}) {
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    file(QStringLiteral("Grüße.sng"));

    TDirectoryScan s;
    s.Scan(root, QStringLiteral(".sng"), dsScanSubDirs, 255);
    QStringList shown = names(s);
    shown.sort();
    EXPECT_THAT(shown, ElementsAre(root + QStringLiteral("/Café.sng"), root + QStringLiteral("/Grüße.sng"),
                                   root + QStringLiteral("/Lieder für/Käse.sng")));
    for (int i = 0; i < s.Count(); ++i) {
        const TFileInfo& f = s[i];
        const bool utf8 = f.FileName().endsWith(QStringLiteral("Grüße.sng"));
        // Raw bytes are kept only where the name is not valid UTF-8. An empty RawFileName
        // therefore means that the shown name can be encoded in the ordinary way.
        EXPECT_EQ(f.RawFileName().isEmpty(), utf8) << qPrintable(f.FileName());
        EXPECT_EQ(platform::FileNameNeedsRenaming(f.FileName()), !utf8);
        // The shown path leads to the file on disk.
        struct stat st;
        // This works because the scan recorded the bytes of each such name; a plain UTF-8 encoding
        // of the shown path would name a file that does not exist.
        EXPECT_EQ(::stat(platform::EncodeFileName(f.FileName()).constData(), &st), 0) << qPrintable(f.FileName());
        if (!utf8) {
            EXPECT_EQ(f.RawFileName(), platform::EncodeFileName(f.FileName()));
        }
    }
    // Relative names keep relative bytes.
    s.Clear();
    s.Scan(root, QStringLiteral(".sng"), dsScanSubDirs | dsRelativePaths, 255);
    for (int i = 0; i < s.Count(); ++i)
        if (s[i].FileName() == QStringLiteral("Lieder für/Käse.sng")) {
            // Both the folder and the file part keep their single bytes FC and E4, and the root is
            // left out as it is in the shown name.
            EXPECT_EQ(s[i].RawFileName(), QByteArray("Lieder f\xFCr/K\xE4se.sng"));
        }
}

TEST_F(ScanTree, ScanStreamsAsACollectionAndReadsBack)
{
    file(QStringLiteral("a.sng"), "12345");
    file(QStringLiteral("sub/b.sng"), "1");
    TDirectoryScan s;
    s.Scan(root, QStringLiteral(".*"), dsScanSubDirs | dsIncludeFileID | dsIncludeFolders, 255);
    // a.sng, the folder sub and sub/b.sng, so both kinds of record pass through the stream.
    ASSERT_EQ(s.Count(), 3);
    for (const bool asText : {false, true}) {
        SCOPED_TRACE(asText);
        const QByteArray bytes = SavePersistentToBytes(s, asText);
        TDirectoryScan back;
        // The return value tells which form was read: true for binary, false for text.
        EXPECT_EQ(LoadPersistentFromBytes(back, bytes), !asText);
        ASSERT_EQ(back.Count(), s.Count());
        for (int i = 0; i < s.Count(); ++i) {
            EXPECT_EQ(back[i].FileName(), s[i].FileName());
            EXPECT_EQ(back[i].Directory(), s[i].Directory());
            EXPECT_EQ(back[i].CreationTime(), s[i].CreationTime());
            EXPECT_EQ(back[i].LastWriteTime(), s[i].LastWriteTime());
            EXPECT_EQ(back[i].LastAccessTime(), s[i].LastAccessTime());
            EXPECT_EQ(back[i].FileID(), s[i].FileID());
            EXPECT_EQ(back[i].VolumeSerial(), s[i].VolumeSerial());
            EXPECT_EQ(back[i].FileSize(), s[i].FileSize());
            // Reading restores the stream properties only.
            EXPECT_EQ(back[i].LastWriteDateTime(), 0.0);
        }
    }
}

TEST(DirectoryScanStream, PropertiesInTheirOrderAndForm)
{
    // The values are chosen to show the widths of the fields: FileID is 2^32 + 1 and would come
    // back as 1 if cut to 32 bits, and VolumeSerial is the largest unsigned 32-bit number, which a
    // signed reading would turn negative. The second item has no Directory line, so reading has to
    // leave that property at false.
    const QByteArray text = "object DirectoryScan: TDirectoryScan\r\n"
                            "  items = <\r\n"
                            "    item\r\n"
                            "      FileName = '/songs/sub'\r\n"
                            "      Directory = True\r\n"
                            "      FileDates = (\r\n"
                            "        133000000000000000\r\n"
                            "        133000000010000000\r\n"
                            "        0)\r\n"
                            "      FileID = 4294967297\r\n"
                            "      VolumeSerial = 4294967295\r\n"
                            "      FileSize = 4096\r\n"
                            "    end\r\n"
                            "    item\r\n"
                            "      FileName = 'a.sng'\r\n"
                            "      FileDates = (\r\n"
                            "        0\r\n"
                            "        0\r\n"
                            "        0)\r\n"
                            "      FileID = 0\r\n"
                            "      VolumeSerial = 0\r\n"
                            "      FileSize = 0\r\n"
                            "    end>\r\n"
                            "end\r\n";
    TDirectoryScan s;
    LoadPersistentFromBytes(s, text);
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s[0].FileName(), "/songs/sub");
    EXPECT_TRUE(s[0].Directory());
    // FileDates is a list without names, so only position tells its values apart: creation, last
    // write, last access. Swapping two of them would still read without an error, which is why the
    // three differ here.
    EXPECT_EQ(s[0].CreationTime(), 133000000000000000LL);
    EXPECT_EQ(s[0].LastWriteTime(), 133000000010000000LL);
    EXPECT_EQ(s[0].LastAccessTime(), 0);
    EXPECT_EQ(s[0].FileID(), 4294967297LL);
    EXPECT_EQ(s[0].VolumeSerial(), 4294967295u);
    EXPECT_EQ(s[0].FileSize(), 4096);
    EXPECT_FALSE(s[1].Directory());
    // Written back the same way, "Directory" only where it is true.
    EXPECT_EQ(SavePersistentToBytes(s, true), text);
}
