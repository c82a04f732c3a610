/*
 * Checks what the program settles at start: its command line, its data folder, the settings file
 * and the placeholders in paths. TLVGlobalSettings and DecideProductDataFolder get their input as
 * arguments and are run through tables. The other functions share process-wide state that lasts
 * until FinalizePlugInUtil, so a test that wants another command line first resets that state,
 * then sets the line, and only then asks for a folder or setting. Expected folders come from the
 * XDG variables, which the test environment has to set.
 */
#include "foundation/DImports.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "platform/KnownFolders.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tunelog;

namespace {

// The program's own name goes first, as in a real argument list; the parser must skip it, since an
// empty list of arguments yields no start-up file.
QStringList argv(std::initializer_list<const char*> args)
{
    QStringList list{QStringLiteral("tunelog")};
    for (const char* a : args)
        list.append(QString::fromUtf8(a));
    return list;
}

// Each test starts with a fresh unit state, a data folder of its own given on the command
// line, and captures what would be shown in an error dialog.
class PlugInUtil : public testing::Test {
protected:
    void SetUp() override
    {
        // Drops whatever earlier code has cached before the new command line is set, so that the
        // folder below is the one found.
        FinalizePlugInUtil();
        // The temporary byte array lives until the end of this statement, and argv has copied its
        // text by then.
        SetCommandLine(argv({"-LVAppData", m_data.path().toUtf8().constData()}));
        m_oldPresenter = SetErrorPresenter([this](const QString&, const QString& m) { m_errors.append(m); });
    }
    void TearDown() override
    {
        // The presenter set in SetUp captures this fixture, so it has to be replaced before the
        // fixture is destroyed.
        SetErrorPresenter(m_oldPresenter);
        // Tests install queries that capture their local variables by reference; none may stay
        // behind after the test.
        SetUILanguageQuery({});
        SetCommandLine({});
        // Comes last so that the next test finds nothing that still points to this test's folder,
        // which is deleted with the fixture.
        FinalizePlugInUtil();
    }
    QString dataFile(const char* name) const { return m_data.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_data;
    QStringList m_errors;
    ErrorPresenter m_oldPresenter;
};

// ---- Command line ------------------------------------------------------------------------

TEST(PlugInUtilCommandLine, TableOfCases)
{
    // Switches start with "-" or "/" and ignore case. A leading slash alone does not make a
    // switch: "/home/me/song.sng" is a file and "/home/me/lv" a valid folder, while "/nosplash"
    // after "/LVAppData" is recognised as a switch and leaves the folder empty. An unknown switch
    // takes no value, so the "file" after it becomes the start-up file. Of several plain arguments
    // the last one wins.
    const struct {
        QStringList args;
        const char* dataFolder;
        const char* startUpFile;
        const char* paramR;
        const char* autoRun;
        bool noSplash;
        bool noBeta;
        bool help;
    } cases[] = {
        {argv({"-lvappdata", "/data/lv"}), "/data/lv/", "", "", "", false, false, false},
        {argv({"/LVAppData", "/data/lv/"}), "/data/lv/", "", "", "", false, false, false},
        {argv({"/LVAppData", "/home/me/lv"}), "/home/me/lv/", "", "", "", false, false, false},
        {argv({"/LVAppData"}), "", "", "", "", false, false, false},
        {argv({"/LVAppData", "/nosplash", "song.sng"}), "", "song.sng", "", "", true, false, false},
        {argv({"/R", "/nobeta", "x.sng"}), "", "", "x.sng", "", false, true, false},
        {argv({"/r", "a", "b"}), "", "b", "a", "", false, false, false},
        {argv({"/home/me/song.sng"}), "", "/home/me/song.sng", "", "", false, false, false},
        {argv({"/AUTORUN", "show"}), "", "", "", "show", false, false, false},
        {argv({"-unknown", "file"}), "", "file", "", "", false, false, false},
        {argv({"-LVAppData", "-x", "y"}), "", "y", "", "", false, false, false},
        {argv({"/?"}), "", "", "", "", false, false, true},
        {argv({"-HELP", "a", "b"}), "", "b", "", "", false, false, true},
        {argv({"first", "second"}), "", "second", "", "", false, false, false},
        {argv({}), "", "", "", "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Built straight from the row's arguments, so the process-wide command line plays no part.
        const TLVGlobalSettings s(c.args);
        EXPECT_EQ(s.Folder_LVAppDataParam(), QString::fromUtf8(c.dataFolder));
        EXPECT_EQ(s.StartUpFileName(), QString::fromUtf8(c.startUpFile));
        EXPECT_EQ(s.ParamRFileName(), QString::fromUtf8(c.paramR));
        EXPECT_EQ(s.AutoRun(), QString::fromUtf8(c.autoRun));
        EXPECT_EQ(s.NoSplash(), c.noSplash);
        EXPECT_EQ(s.NoBeta(), c.noBeta);
        EXPECT_EQ(s.ShowCmdLineHelp(), c.help);
        EXPECT_FALSE(s.LoadBibles());
        EXPECT_FALSE(s.SecondInstance());
    }
    EXPECT_TRUE(TLVGlobalSettings(argv({"/regtemp"})).RegTemp());
    EXPECT_FALSE(TLVGlobalSettings(argv({"/skipbibles"})).LoadBibles());
}

// ---- Data folder -------------------------------------------------------------------------

TEST(PlugInUtilDataFolder, NineStepRule)
{
    // Neither path has to exist; the rule learns about files only through the fileExists function
    // given below.
    const QString exe = QStringLiteral("/home/me/tunelog/");
    const QString app = QStringLiteral("/home/me/.config/Lyrivox/");
    // The rows pin the order of the rule. A removable medium or CD-ROM comes first and beats even
    // an ini file in the application-data folder. Next, version 6.0 or later on other drives picks
    // that folder, even with an ini beside the program. Older systems go by the ini files, the one
    // beside the program first, then by whether the program lies below a program folder, and
    // otherwise stay beside the program.
    const struct {
        const char* step;
        qint32 drive;
        qint32 major, minor;
        bool iniBesideExe, iniInAppDir;
        const char* exeDir;
        bool expectExe;
    } cases[] = {
        {"4 removable", DRIVE_REMOVABLE, 10, 0, false, true, nullptr, true},
        {"4 CD-ROM on an old system", DRIVE_CDROM, 5, 1, false, true, nullptr, true},
        {"5 current system", DRIVE_FIXED, 10, 0, false, false, nullptr, false},
        {"5 6.0, ini beside the program", DRIVE_FIXED, 6, 0, true, false, nullptr, false},
        {"5 network drive", DRIVE_REMOTE, 6, 1, true, false, nullptr, false},
        {"6 ini beside the program", DRIVE_FIXED, 5, 1, true, false, nullptr, true},
        {"6 ini in both", DRIVE_FIXED, 5, 2, true, true, nullptr, true},
        {"7 ini in the application-data folder", DRIVE_FIXED, 5, 1, false, true, nullptr, false},
        {"8 below /usr", DRIVE_FIXED, 5, 1, false, false, "/usr/lib/tunelog/", false},
        {"8 below /opt, other case", DRIVE_FIXED, 5, 1, false, false, "/OPT/tunelog/", false},
        {"9 elsewhere", DRIVE_FIXED, 5, 1, false, false, nullptr, true},
        {"9 a folder only named like /usr", DRIVE_FIXED, 5, 1, false, false, "/usrlocal/tunelog/", true},
        {"9 unknown drive", DRIVE_UNKNOWN, 4, 0, false, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ProductDataFolderInputs in;
        in.exeDir = c.exeDir ? QString::fromLatin1(c.exeDir) : exe;
        in.appDir = app;
        in.exeDriveKind = c.drive;
        in.windowsMajor = c.major;
        in.windowsMinor = c.minor;
        // Taken from the platform and not from the table, so the /usr and /opt rows also check
        // that list. Matching ignores case but goes by whole folder names, which is why /usrlocal
        // does not count.
        in.programFilesFolders = platform::programFilesFolders();
        const QString exeIni = in.exeDir + QStringLiteral("Lyrivox.ini");
        const QString appIni = app + QStringLiteral("Lyrivox.ini");
        // Captures the row and both paths by reference, which is fine as the decision is made
        // within the same pass of the loop.
        in.fileExists = [&](const QString& f) {
            return (f == exeIni && c.iniBesideExe) || (f == appIni && c.iniInAppDir);
        };
        EXPECT_EQ(DecideProductDataFolder(in), c.expectExe ? in.exeDir : app);
    }
}

TEST_F(PlugInUtil, CommandLineFolderWinsOtherwiseTheRuleDecidesOnce)
{
    // The folder comes from the command line set in SetUp, with the closing slash added.
    EXPECT_EQ(GetProductDataFolder(), m_data.path() + QLatin1Char('/'));

    FinalizePlugInUtil();
    SetCommandLine(argv({"song.sng"}));
    // Collected before the folder is asked for, so that the decision can be repeated on the same
    // inputs and compared.
    const ProductDataFolderInputs in = CurrentProductDataFolderInputs();
    const QString appDir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Lyrivox/");
    EXPECT_EQ(in.appDir, appDir);
    EXPECT_FALSE(QFileInfo::exists(appDir)) << "the rule creates nothing";
    EXPECT_EQ(in.exeDir, GetExeFolder());
    const QString decided = GetProductDataFolder();
    EXPECT_EQ(decided, DecideProductDataFolder(in));
    // This platform counts as a current system: the roaming folder, unless the program runs
    // from a removable medium.
    if (in.exeDriveKind != DRIVE_REMOVABLE && in.exeDriveKind != DRIVE_CDROM) {
        EXPECT_EQ(decided, appDir);
    }
    // The settings file has to follow the decided folder, or settings and data would part ways.
    EXPECT_EQ(IniData().GetIniFileName(), decided + QStringLiteral("Lyrivox.ini"));
}

TEST_F(PlugInUtil, LocalDataAndExeFolders)
{
    EXPECT_EQ(GetProductLocalDataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Lyrivox/"));
    // Asking for the folder must not create it.
    EXPECT_FALSE(QFileInfo::exists(GetProductLocalDataFolder()));
    // Folder functions end their result with a slash, and callers append names directly to it.
    EXPECT_EQ(GetExeFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

// ---- Settings file -----------------------------------------------------------------------

TEST_F(PlugInUtil, DefaultsWithoutSettingsFile)
{
    // The low ten bits of a Windows language identifier name the language and the rest the region.
    // 0x0407, 0x0807 and 0x1407 all leave 0x007 and give German; 0x0409 leaves 0x009, and 0x1000
    // leaves 0, which falls back to English.
    const struct {
        quint16 uiLanguage;
        const char* language;
    } cases[] = {
        {0x0407, "Deutsch"}, {0x0807, "Deutsch"}, {0x0C07, "Deutsch"}, {0x1007, "Deutsch"},
        {0x1407, "Deutsch"}, {0x0409, "English"}, {0x040C, "English"}, {0x1000, "English"},
    };
    for (const auto& c : cases) {
        // Set before the object below is built, because its constructor already picks the
        // language.
        SetUILanguageQuery([&] { return c.uiLanguage; });
        // A local object instead of the shared IniData(), which would keep the language of the
        // first row.
        const TIniData ini;
        EXPECT_EQ(ini.Language, QString::fromLatin1(c.language)) << std::hex << c.uiLanguage;
        EXPECT_EQ(ini.SngBaseDir, QStringLiteral("Songs/"));
    }
    EXPECT_EQ(GetSongDir(), GetExeFolder() + QStringLiteral("Songs/")) << "beside the program, not in the data folder";
}

TEST_F(PlugInUtil, ReadsSongFolderAndLanguage)
{
    ASSERT_TRUE(test::writeFile(dataFile("Lyrivox.ini"),
                                "[Directories]\r\nFolienBaseDir=Songs\\\r\n[General]\r\nLanguage=English\r\n"));
    // A German system language against an English file: the result shows that the file wins.
    SetUILanguageQuery([] { return quint16(0x0407); });
    EXPECT_EQ(IniData().SngBaseDir, QStringLiteral("Songs/"));
    EXPECT_EQ(IniData().Language, QStringLiteral("English"));
    EXPECT_EQ(GetSongDir(), GetExeFolder() + QStringLiteral("Songs/"));

    ASSERT_TRUE(test::writeFile(dataFile("Lyrivox.ini"), "[Directories]\nFolienBaseDir=\n"));
    // The shared settings are already loaded, so a changed file counts only after this call. It
    // also has to reset what the new file leaves out: Language is missing now, so German from the
    // system replaces the earlier English.
    IniData().LoadSettings();
    // A key that is present but empty stays empty; only a missing key gives the default "Songs/".
    EXPECT_EQ(IniData().SngBaseDir, QString());
    EXPECT_EQ(IniData().Language, QStringLiteral("Deutsch"));
    EXPECT_EQ(GetSongDir(), QString()) << "an empty setting gives no song folder";

    ASSERT_TRUE(test::writeFile(dataFile("Lyrivox.ini"), "[Directories]\nFolienBaseDir=..\\Lieder\\Gemeinde\\\n"));
    IniData().LoadSettings();
    // A relative folder starts at the program's folder, with ".." resolved. cleanPath drops the
    // closing slash, so it is added again.
    EXPECT_EQ(GetSongDir(), QDir::cleanPath(GetExeFolder() + QStringLiteral("../Lieder/Gemeinde")) + QLatin1Char('/'));

    ASSERT_TRUE(test::writeFile(dataFile("Lyrivox.ini"), "[Directories]\nFolienBaseDir=%My Documents%\\Lieder\n"));
    IniData().LoadSettings();
    // An expanded placeholder is already absolute and is not put below the program's folder. The
    // setting has no closing backslash, and none is added.
    EXPECT_EQ(GetSongDir(), GetMyDocumentsFolder() + QStringLiteral("Lieder"));
}

TEST_F(PlugInUtil, DemoSettingsFile)
{
    // Lets go of the folder from SetUp so that the demo folder set below takes effect.
    FinalizePlugInUtil();
    const QString demo = qEnvironmentVariable("TUNELOG_SOURCE_DIR") + QStringLiteral("/examples/demo-data");
    if (!QFileInfo::exists(demo + QStringLiteral("/Lyrivox.ini")))
        GTEST_SKIP() << "no source tree";
    SetCommandLine({QStringLiteral("tunelog"), QStringLiteral("-LVAppData"), demo});
    EXPECT_EQ(IniData().SngBaseDir, QStringLiteral("Songs/"));
    EXPECT_EQ(IniData().Language, QStringLiteral("English"));
}

// ---- Placeholders ------------------------------------------------------------------------

TEST_F(PlugInUtil, PlaceholderTable)
{
    // A placeholder stands for its folder without the closing slash, because the slash is part of
    // the text that follows it.
    const QString docs = GetMyDocumentsFolder().chopped(1);
    const QString home = GetProfileFolder().chopped(1);
    const QString drive = GetInstallDrive();
    // Each placeholder is tried once, in a fixed order, and only when the path starts with it at
    // that moment. For "%Profile%%My Documents%" the documents row comes up first and does not
    // match; the profile row then replaces its part, and nothing returns to the documents. Once a
    // placeholder matches at the start, its later occurrences are replaced as well.
    const struct {
        const char* path;
        QString expected;
    } cases[] = {
        {"%My Documents%/Lieder", docs + QStringLiteral("/Lieder")},
        {"%my documents%/Lieder", docs + QStringLiteral("/Lieder")},
        {"%MY DOCUMENTS%", docs},
        {"%My Pictures%/x", GetMyPicturesFolder() + QStringLiteral("x")},
        {"%My Videos%/x", GetMyVideosFolder() + QStringLiteral("x")},
        {"%Profile%/Lieder", home + QStringLiteral("/Lieder")},
        {"%InstallDrive%/Songs", drive + QStringLiteral("/Songs")},
        {"%DropBox%/Songs", QStringLiteral("/Songs")},  // no Dropbox client
        {"%My Documents%/a/%my documents%", docs + QStringLiteral("/a/") + docs}, // every occurrence
        {"C:%My Documents%", QStringLiteral("C:%My Documents%")},                  // not at the start
        {"Lieder/%Profile%", QStringLiteral("Lieder/%Profile%")},
        {"%Profile%%My Documents%", home + QStringLiteral("%My Documents%")},      // rows in table order
        {"%My Documents%%Profile%", docs + QStringLiteral("%Profile%")}, // no longer at the start
        {"%Unknown%/x", QStringLiteral("%Unknown%/x")},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPathPlaceholders(QString::fromLatin1(c.path)), c.expected) << c.path;
    // Neither an unknown placeholder nor a missing Dropbox folder may bring up an error dialog.
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(PlugInUtil, InstallDriveIsTheMountPointOfTheProgram)
{
    const QString drive = GetInstallDrive();
    // For a program on the root file system this means an empty string, so that
    // "%InstallDrive%/Songs" becomes "/Songs" without a double slash.
    EXPECT_FALSE(drive.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(GetExeFolder().startsWith(drive + QLatin1Char('/')));
    EXPECT_EQ(drive, platform::mountRootOfPath(GetExeFolder()));
}

TEST_F(PlugInUtil, DropboxFolderFromInfoJson)
{
    const QString local = GetLocalAppDataFolder() + QStringLiteral("Dropbox/");
    const QString roaming = GetAppDataFolder() + QStringLiteral("Dropbox/");
    // Both folders must exist before the info files can be written into them.
    QDir().mkpath(local);
    QDir().mkpath(roaming);
    const QString localInfo = local + QStringLiteral("info.json");
    const QString roamingInfo = roaming + QStringLiteral("info.json");

    EXPECT_EQ(GetDropboxFolder(), QString());
    // Only the business account is given, so it has to serve when there is no personal one.
    ASSERT_TRUE(test::writeFile(roamingInfo, R"({"business": {"path": "/srv/Firma Dropbox"}})"));
    EXPECT_EQ(GetDropboxFolder(), QStringLiteral("/srv/Firma Dropbox")) << "not cached while none was found";

    // The folder found above is cached, so without a reset the local file would not be read.
    FinalizePlugInUtil();
    // The file starts with a UTF-8 byte order mark, which must be skipped before parsing; the
    // bytes C3 A4 are the letter that appears as U+00E4 below.
    ASSERT_TRUE(test::writeFile(localInfo, "\xEF\xBB\xBF{\"personal\": {\"path\": \"/home/me/Dropbox \xC3\xA4\"},"
                                           " \"business\": {\"path\": \"/x\"}}"));
    EXPECT_EQ(GetDropboxFolder(), QStringLiteral("/home/me/Dropbox \u00E4")) << "local first, personal first";
    ASSERT_TRUE(test::writeFile(localInfo, R"({"personal": {"path": "/changed"}})"));
    EXPECT_EQ(GetDropboxFolder(), QStringLiteral("/home/me/Dropbox \u00E4")) << "cached once found";
    EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%dropbox%/Lieder")), QStringLiteral("/home/me/Dropbox \u00E4/Lieder"));

    FinalizePlugInUtil();
    ASSERT_TRUE(test::writeFile(localInfo, R"({"personal": {"path": 5}})"));
    // The roaming file still names a usable folder, yet the result is empty: once a local file
    // exists it ends the search, even if it yields nothing.
    EXPECT_EQ(GetDropboxFolder(), QString()) << "a path that is no string";
    EXPECT_TRUE(m_errors.isEmpty());

    // No reset is needed from here on, since an empty result is not cached and the file is read
    // again.
    ASSERT_TRUE(test::writeFile(localInfo, "{not json"));
    EXPECT_EQ(GetDropboxFolder(), QString());
    EXPECT_TRUE(m_errors.isEmpty()) << "invalid JSON is passed over silently";

    ASSERT_TRUE(test::writeFile(localInfo, R"(["/home/me/Dropbox"])"));
    EXPECT_EQ(GetDropboxFolder(), QString());
    // The list was still empty after the invalid JSON, so this one message comes from the array.
    EXPECT_EQ(m_errors.size(), 1) << "a top-level value that is no object is shown";
}

} // namespace
