// Every file the program writes goes through a temporary file beside it and a rename: these
// tests hold every writer to the same rules. A file the user may not write is refused (the
// rename alone would need only the folder's permission); a file of a shared folder keeps its
// group and mode; a song of any name length is saved; the temporary file a kill left behind
// goes at the next scan or start, wherever the save put it, and nothing else does.
#include "app/TunelogTexts.h"
#include "app/report/GridReportData.h"
#include "app/report/GridReportLink.h"
#include "app/report/GridReportRender.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/Exceptions.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKPersistent.h"
#include "platform/SafeFile.h"
#include "songs/CreateSngUnit.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"
#include "songselect/SongSelectAPIv2.h"
#include "songselect/SongSelectSettings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <grp.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tunelog;

namespace {

// A writer of one kind of file, as the program calls it; a refusal raises EFileError.
struct Writer {
    const char* name;
    std::function<void(const QString& path)> write;
};

void throwUnless(bool ok, const QString& error)
{
    if (!ok)
        throw EFileError(error.isEmpty() ? QStringLiteral("refused without a word") : error);
}

QList<Writer> everyWriter()
{
    return {
        {"song file (SaveSongFileBytes)",
         [](const QString& p) { SaveSongFileBytes(p, "\xEF\xBB\xBF#Title=Written\r\n---\r\n"); }},
        {"song file object (TSimpleSNG)",
         [](const QString& p) {
             TSimpleSNG song;
             song.SetTitle(QStringLiteral("Written"));
             song.SaveToFile(p);
         }},
        {"Tunelog.cfg (TIniPXT)",
         [](const QString& p) {
             QStringList errors;
             const ErrorPresenter old = SetErrorPresenter([&](const QString&, const QString& m) { errors << m; });
             TIniPXT ini;
             ini.LoadFromFile(p);
             ini.SetSelectedStyleSheetName(QStringLiteral("Written"));
             ini.SaveToFile();
             SetErrorPresenter(old);
             throwUnless(errors.isEmpty(), errors.join(u'\n'));
         }},
        {"SongSelect.cfg (TSongSelectAPI)",
         [](const QString& p) {
             TSongSelectAPI api{TSongSelectSettings{}};
             api.LoadConfig(p);
             api.SaveConfig();
         }},
        {"print design (SaveReportLinkToFile)", [](const QString& p) { SaveReportLinkToFile(TGridReportLink(), p); }},
        {"print style sheets (SaveStyleSheets)", [](const QString& p) { SaveStyleSheets(p, {}); }},
        {"PDF output (TGridReportRenderer)",
         [](const QString& p) {
             TGridReportData data;
             TGridReportColumn column;
             column.caption = QStringLiteral("Title");
             data.columns = {column};
             TGridReportCell cell;
             cell.text = QStringLiteral("Song");
             data.rows.push_back(TGridReportRow{-1, QString(), {cell}});
             QPrinter printer;
             printer.setOutputFormat(QPrinter::PdfFormat);
             printer.setOutputFileName(p);
             TGridReportRenderer(TGridReportLink(), nullptr, data).print(printer);
         }},
        {"WriteFileThroughTemporary", [](const QString& p) { WriteFileThroughTemporary(p, "written"); }},
        {"writeFileAtomically",
         [](const QString& p) {
             QString error;
             throwUnless(platform::writeFileAtomically(p, "written", platform::ownTemporaryPath(p), &error), error);
         }},
        {"SafeReplaceFile",
         [](const QString& p) {
             const QString replacement = platform::ownTemporaryPath(p);
             QString error;
             throwUnless(platform::writeNewFileDurably(replacement, "written", 0600, &error), error);
             const bool ok = SafeReplaceFile(p, replacement, QString(), &error);
             QFile::remove(replacement);
             throwUnless(ok, error);
         }},
    };
}

struct FileIdentity {
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, mode_t(st.st_mode & 07777), st.st_uid, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Drops the file-system identity of this thread to "nobody" while it lives (the test runs as
// root, whom no mode stops).
class AsNobody {
public:
    AsNobody()
    {
        setfsgid(65534);
        setfsuid(65534);
    }
    ~AsNobody()
    {
        setfsuid(0);
        setfsgid(0);
    }
};

// The name of the temporary file this process would write for `target`, with the process
// number `pid` in place of its own.
QString temporaryOfProcess(const QString& ownTemporary, qint64 pid)
{
    return ownTemporary.left(ownTemporary.lastIndexOf(u'-') + 1) + QString::number(pid) + QStringLiteral(".$$$");
}

// A process number that is free now: that of a process that has ended.
qint64 endedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    if (!ended.waitForStarted())
        return -1;
    const qint64 pid = ended.processId();
    if (!ended.waitForFinished())
        return -1;
    return ::kill(pid_t(pid), 0) != 0 ? pid : -1;
}

QStringList temporaryFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.$$$")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

} // namespace

// (The schedule's writer, whose header cannot stand beside the print design's, has the same
// test in tests/songs/ScheduleSave_test.cpp.)
// Every safe replacement refuses a file the user may not write, as the song writer always
// did: one marked read-only (0444; refused to root as well, whom the system would let
// through) and another user's file in a folder where everybody may create files. The file
// keeps its contents, its identity, its mode and its owner; no temporary file stays.
TEST(SafeWrites, EveryWriterRefusesAFileTheUserMayNotWrite)
{
    installLanguage(QStringLiteral("English"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Everybody may create and rename files in the folder (and reach it).
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
    struct Case {
        const char* name;
        mode_t mode;
        bool anotherUsersFile; // owned by another user, written as "nobody"
    };
    const Case cases[] = {
        {"marked read-only (0444)", 0444, false},
        {"another user's file (0644)", 0644, true},
    };
    for (const Writer& w : everyWriter()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            if (c.anotherUsersFile && ::geteuid() != 0)
                continue; // nobody else to be
            const QString path = dir.filePath(QStringLiteral("target.file"));
            QFile::remove(path);
            ASSERT_NO_THROW(w.write(path)) << "a plain first write";
            ASSERT_TRUE(QFileInfo::exists(path));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
            if (c.anotherUsersFile) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
            }
            const QByteArray before = test::readFile(path);
            const FileIdentity identity = identityOf(path);
            QString message;
            {
                std::optional<AsNobody> nobody;
                if (c.anotherUsersFile)
                    nobody.emplace();
                try {
                    w.write(path);
                } catch (const EFileError& e) {
                    message = e.message();
                }
            }
            EXPECT_FALSE(message.isEmpty()) << "the write was not refused";
            EXPECT_TRUE(message.contains(path)) << message.toStdString();
            EXPECT_EQ(test::readFile(path), before);
            EXPECT_TRUE(identityOf(path) == identity) << "the file was replaced";
            EXPECT_TRUE(temporaryFilesIn(dir.path()).isEmpty()) << temporaryFilesIn(dir.path()).join(u' ').toStdString();
            ::chmod(QFile::encodeName(path).constData(), 0644);
        }
    }
}

// A song whose name takes 250 bytes (or the 255 a name may have) is saved: the temporary
// file's name shortens the song's part and keeps the tag whole, and the scan still knows such
// a temporary file as ours (it removes one of an ended process, and no other).
TEST(SafeWrites, ASongWithANameOf250BytesIsSaved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QString fileName;
    } names[] = {
        {"250 ASCII bytes", QString(246, u'a') + QStringLiteral(".sng")},
        {"250 bytes of two-byte characters", QString(123, u'\u00FC') + QStringLiteral(".sng")},
        {"250 bytes of three-byte characters", QString(81, u'\u20AC') + QStringLiteral("abc.sng")},
        {"250 bytes of four-byte characters", QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(61) + QStringLiteral("ab.sng")},
        {"255 bytes, the longest name", QString(251, u'b') + QStringLiteral(".sng")},
    };
    const QList<Writer> writers = {everyWriter()[0], everyWriter()[1], everyWriter()[7]};
    const qint64 ended = endedProcess();
    ASSERT_GT(ended, 0);
    for (const auto& n : names) {
        const QString path = dir.filePath(n.fileName);
        const QByteArray nameBytes = QFile::encodeName(n.fileName);
        ASSERT_TRUE(nameBytes.size() == 250 || nameBytes.size() == 255) << nameBytes.size();
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(n.name) + ", " + w.name);
            QFile::remove(path);
            try {
                w.write(path);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not saved: " << ExceptionMessage(e).toStdString();
            }
            EXPECT_TRUE(QFileInfo(path).size() > 0);
            EXPECT_TRUE(temporaryFilesIn(dir.path()).isEmpty());
        }
        const QString temporary = platform::ownTemporaryPath(path);
        const QByteArray temporaryName = QFile::encodeName(QFileInfo(temporary).fileName());
        EXPECT_LE(temporaryName.size(), 255);
        EXPECT_TRUE(temporaryName.endsWith(
            QFile::encodeName(QFileInfo(temporary).fileName().section(u'-', -2, -2)) + '-' + QByteArray::number(::getpid()) + ".$$$"));
        EXPECT_TRUE(temporaryName.contains(".~tunelog-"));
        EXPECT_TRUE(n.fileName.startsWith(QFile::decodeName(temporaryName.left(temporaryName.indexOf(".~tunelog-")))));

        // Left by a process that has ended: the scan removes it; one of this process stays.
        const QString left = temporaryOfProcess(temporary, ended);
        ASSERT_TRUE(test::writeFile(left, "partly written"));
        ASSERT_TRUE(test::writeFile(temporary, "being written"));
        TSongsDataModule tables;
        tables.AddUpdateAllSongs(dir.path(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(left));
        EXPECT_TRUE(QFileInfo::exists(temporary));
        QFile::remove(temporary);
        QFile::remove(path);
    }
}

// --- a song folder a team shares ------------------------------------------------------------

namespace {

// Ids of an ordinary user and of the groups of a shared song folder (none of them needs to
// exist in the user database).
constexpr uid_t kOwner = 4242; // the user the shared files belong to
constexpr uid_t kEditor = 4243; // the ordinary user who saves them
constexpr gid_t kEditorGroup = 4243; // the editor's own group
constexpr gid_t kTeam = 4244; // a group the editor is in
constexpr gid_t kStrangers = 4245; // a group the editor is not in

// The files of a shared folder, each owned by kOwner: one of the team, writable through the
// group; one of a group the editor is not in, writable by everybody.
struct SharedCase {
    const char* name;
    gid_t group;
    mode_t mode;
};
constexpr SharedCase kSharedCases[] = {
    {"team", kTeam, 0664},
    {"strangers", kStrangers, 0666},
};

QString sharedFile(const QString& folder, const SharedCase& c, int writer)
{
    return folder + QStringLiteral("/%1-%2.file").arg(QLatin1String(c.name)).arg(writer);
}

const char kChildVariable[] = "TUNELOG_SAFEWRITES_CHILD";

// Whether every folder above `path` lets other users through.
bool reachableByOthers(const QString& path)
{
    for (QString folder = QFileInfo(path).absolutePath(); !folder.isEmpty() && folder != QLatin1String("/");
         folder = QFileInfo(folder).absolutePath()) {
        struct stat st {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// Runs this test program as kEditor (groups kEditorGroup and kTeam) with the role `role`
// ("write": every writer saves its shared files once; "kill": one song write in place, killed
// half way) on the shared folder `folder`. The child's own temporary home goes below `base`.
void runAsEditor(const QString& role, const QString& folder, const QString& base, QProcess& child)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable), role + u':' + folder);
    const QString tmp = base + QStringLiteral("/child-tmp");
    QDir().mkpath(tmp);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DISABLED_SafeWritesChild.AsAnOrdinaryUser"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
}

void killHalfWayInPlace(platform::WriteFaultPoint point)
{
    static bool copied = false; // the copy beside the target is made
    if (point == platform::WriteFaultPoint::BeforeRename)
        copied = true;
    else if (copied)
        ::raise(SIGKILL);
}

// A team's song folder below a temporary folder that other users may reach: the team may
// create files in it, and a new file gets its maker's group. The tests need root (to be
// another user and to give files to other users) and skip without.
class SharedSongFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        installLanguage(QStringLiteral("English"));
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to be another user and to give files to other users";
        ASSERT_TRUE(base.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        folder = base.filePath(QStringLiteral("Songs"));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!reachableByOthers(folder))
            GTEST_SKIP() << "the temporary folder " << base.path().toStdString() << " is out of other users' reach";
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, kTeam), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    }

    QTemporaryDir base;
    QString folder;
};

QByteArray largeSong(char fill)
{
    return "\xEF\xBB\xBF#Title=Large\r\n---\r\n" + QByteArray(300 * 1024, fill) + "\r\n";
}

} // namespace

// Not a test of its own: the body of the child processes started below.
TEST(DISABLED_SafeWritesChild, AsAnOrdinaryUser)
{
    const QString role = qEnvironmentVariable(kChildVariable).section(u':', 0, 0);
    const QString folder = qEnvironmentVariable(kChildVariable).section(u':', 1);
    ASSERT_FALSE(folder.isEmpty());
    const gid_t groups[] = {kEditorGroup, kTeam};
    ASSERT_EQ(::setgroups(2, groups), 0);
    ASSERT_EQ(::setresgid(kEditorGroup, kEditorGroup, kEditorGroup), 0);
    ASSERT_EQ(::setresuid(kEditor, kEditor, kEditor), 0);
    if (role == QLatin1String("kill")) {
        platform::SetWriteFaultHookForTesting(&killHalfWayInPlace);
        SaveSongFileBytes(folder + QStringLiteral("/song.sng"), largeSong('n'));
        ADD_FAILURE() << "not killed";
        return;
    }
    const QList<Writer> writers = everyWriter();
    for (int i = 0; i < writers.size(); ++i)
        for (const SharedCase& c : kSharedCases) {
            try {
                writers[i].write(sharedFile(folder, c, i));
            } catch (const std::exception& e) {
                ADD_FAILURE() << writers[i].name << ", " << c.name << ": " << ExceptionMessage(e).toStdString();
            }
        }
}

// A song folder a team shares: its files belong to one user and are written by the others
// through their group. Saved by an ordinary user of the team, every file keeps its group and
// its mode, so the rest of the team can still write it: the replacement takes the group before
// it is renamed. A file of a group the saving user is not in (written through the permission
// for everybody) cannot be given that group: it is written in place and keeps its owner, group,
// mode and identity. Nothing is left beside them.
TEST_F(SharedSongFolder, EveryWriterKeepsTheGroupAndModeOfAFile)
{
    const QList<Writer> writers = everyWriter();
    QMap<QString, FileIdentity> before;
    for (int i = 0; i < writers.size(); ++i)
        for (const SharedCase& c : kSharedCases) {
            SCOPED_TRACE(std::string(writers[i].name) + ", " + c.name);
            const QString path = sharedFile(folder, c, i);
            ASSERT_NO_THROW(writers[i].write(path)) << "a plain first write";
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOwner, c.group), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
            before[path] = identityOf(path);
        }

    QProcess child;
    runAsEditor(QStringLiteral("write"), folder, base.path(), child);
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.constData();

    for (int i = 0; i < writers.size(); ++i)
        for (const SharedCase& c : kSharedCases) {
            SCOPED_TRACE(std::string(writers[i].name) + ", " + c.name);
            const QString path = sharedFile(folder, c, i);
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            const FileIdentity now = identityOf(path);
            EXPECT_TRUE(now.inode != before[path].inode || now.modifiedNs != before[path].modifiedNs) << "not written";
            EXPECT_EQ(st.st_gid, c.group) << "the group";
            EXPECT_EQ(st.st_mode & 07777, c.mode) << "the mode";
            if (c.group == kStrangers) {
                EXPECT_EQ(st.st_uid, kOwner) << "the owner";
                EXPECT_EQ(now.inode, before[path].inode) << "replaced, not written in place";
            }
        }
    const QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".~tunelog-"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// A write in place that breaks off half way (the process killed) leaves what the file held in
// the flushed copy beside it, which no scan removes.
TEST_F(SharedSongFolder, AWriteInPlaceKilledHalfWayLeavesTheOldContentsBesideIt)
{
    const QString song = folder + QStringLiteral("/song.sng");
    const QByteArray old = largeSong('o');
    ASSERT_TRUE(test::writeFile(song, old));
    ASSERT_EQ(::chown(QFile::encodeName(song).constData(), kOwner, kStrangers), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0666), 0);

    QProcess child;
    runAsEditor(QStringLiteral("kill"), folder, base.path(), child);
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().constData();

    TSongsDataModule tables;
    tables.AddUpdateAllSongs(folder, nullptr);
    const QStringList copies = QDir(folder).entryList({QStringLiteral("song.sng.~tunelog-copy-*.bak")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), 1) << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    EXPECT_EQ(test::readFile(folder + u'/' + copies[0]), old);
    const QByteArray halfWritten = test::readFile(song);
    EXPECT_NE(halfWritten, old);
    EXPECT_TRUE(halfWritten.contains('n'));
}

// A linked song is saved beside its target, which may lie outside the song folder: the
// scan looks beside the targets of the linked songs it lists, too, by the same rule (our
// tag, this machine, a process that has ended, a plain file).
TEST(SafeWrites, TheScanRemovesLeftOversBesideTheTargetsOfLinkedSongs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString songs = dir.filePath(QStringLiteral("Songs"));
    const QString elsewhere = dir.filePath(QStringLiteral("Elsewhere"));
    const QString further = dir.filePath(QStringLiteral("Further"));
    for (const QString& folder : {songs, elsewhere, further})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(test::writeFile(elsewhere + QStringLiteral("/t.sng"), "#Title=T\r\n---\r\n"));
    ASSERT_TRUE(test::writeFile(further + QStringLiteral("/u.sng"), "#Title=U\r\n---\r\n"));
    ASSERT_EQ(::symlink("../Elsewhere/t.sng", QFile::encodeName(songs + QStringLiteral("/l.sng")).constData()), 0);
    // A chain of links: the save writes beside the last target.
    ASSERT_EQ(::symlink("../Further/u.sng", QFile::encodeName(elsewhere + QStringLiteral("/hop.sng")).constData()), 0);
    ASSERT_EQ(::symlink("../Elsewhere/hop.sng", QFile::encodeName(songs + QStringLiteral("/m.sng")).constData()), 0);

    const qint64 ended = endedProcess();
    ASSERT_GT(ended, 0);
    const QString t = elsewhere + QStringLiteral("/t.sng");
    const QString u = further + QStringLiteral("/u.sng");
    struct Case {
        QString path;
        bool removed;
    };
    const Case cases[] = {
        {temporaryOfProcess(platform::ownTemporaryPath(t), ended), true},
        {temporaryOfProcess(platform::ownTemporaryPath(u), ended), true},
        {temporaryOfProcess(platform::ownTemporaryPath(elsewhere + QStringLiteral("/other.sng")), ended), true},
        {platform::ownTemporaryPath(t), false}, // this process
        {temporaryOfProcess(platform::ownTemporaryPath(t), 1), false}, // a running process
        {temporaryOfProcess(platform::ownTemporaryPath(t), ended).replace(QStringLiteral("~tunelog-"),
                                                                          QStringLiteral("~tunelog-elsewhere")),
         false}, // another machine
        {t + QStringLiteral(".$$$"), false}, // another program's
        {elsewhere + QStringLiteral("/t.$$$"), false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(test::writeFile(c.path, "partly written"));
    const QString link = temporaryOfProcess(platform::ownTemporaryPath(elsewhere + QStringLiteral("/link.sng")), ended);
    ASSERT_EQ(::symlink("t.sng", QFile::encodeName(link).constData()), 0);
    const QString folder = temporaryOfProcess(platform::ownTemporaryPath(elsewhere + QStringLiteral("/dir.sng")), ended);
    ASSERT_TRUE(QDir().mkpath(folder));

    TSongsDataModule tables;
    tables.AddUpdateAllSongs(songs, nullptr);
    EXPECT_EQ(tables.SongsMemTable().recordCount(), 2);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The settings file, the SongSelect configuration and the print design are saved through
// temporary files too: those a kill left behind are removed at the next start by the same
// rule, also beside the file a linked settings file names; no other file goes.
TEST(SafeWrites, StartUpRemovesLeftOversOfTheSettingsSongSelectAndPrintDesign)
{
    QStringList errors;
    const ErrorPresenter old = SetErrorPresenter([&](const QString&, const QString& m) { errors << m; });
    QTemporaryDir linkedTo;
    ASSERT_TRUE(linkedTo.isValid());
    const QString data = GetProductDataFolder();
    const QString settings = SettingsFileName();
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    // The SongSelect configuration is a link into another folder.
    const QString songSelect = data + QStringLiteral("SongSelect.cfg");
    const QString songSelectTarget = linkedTo.filePath(QStringLiteral("Shared.cfg"));
    QFile::remove(songSelect);
    ASSERT_EQ(::symlink(QFile::encodeName(songSelectTarget).constData(), QFile::encodeName(songSelect).constData()), 0);

    const qint64 ended = endedProcess();
    ASSERT_GT(ended, 0);
    struct Case {
        QString path;
        bool removed;
    };
    const Case cases[] = {
        {temporaryOfProcess(TemporarySaveName(settings), ended), true},
        {temporaryOfProcess(TemporarySaveName(songSelectTarget), ended), true},
        {temporaryOfProcess(TemporarySaveName(data + QStringLiteral("TunelogPrintDesign.cfg")), ended), true},
        {temporaryOfProcess(TemporarySaveName(data + QStringLiteral("TunelogPrintDesignStyles.ini")), ended), true},
        {temporaryOfProcess(TemporarySaveName(settings), 1), false}, // a running process
        {QFileInfo(settings).absolutePath() + QStringLiteral("/Tunelog.$$$"), false}, // another program's
        {data + QStringLiteral("SongSelect.$$$"), false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(test::writeFile(c.path, "partly written"));

    ASSERT_TRUE(SettingsInitialization());
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path), !c.removed) << c.path.toStdString();
    SettingsFinalization();
    SetErrorPresenter(old);
    for (const Case& c : cases)
        QFile::remove(c.path);
    QFile::remove(songSelect);
}
