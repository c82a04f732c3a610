/*
 * Runs TIniPXT against a real settings file on disk: it loads, changes values, saves, and then
 * checks the bytes or reads them into a second object. The fixture deletes the settings folder
 * before each test and gathers error messages in a list, so a test can count what would have been
 * shown. LoadFromFile has to come before SaveToFile, which takes no name and writes to the file
 * that was loaded. The last two tests go through SettingsInitialization and SettingsFinalization,
 * which set and clear the shared IniPXT and SongSelectAPI pointers, so the two calls must stay
 * paired.
 */
#include "app/u_Settings.h"

#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tunelog;

namespace {

// The columns hidden whenever the loaded settings name none, be it for a missing, a damaged or a
// silent file.
const QStringList kInitialHidden{QStringLiteral("Titel #2"), QStringLiteral("Titel #3"), QStringLiteral("Titel #4")};

// Gives each test an empty place for the settings file and a list of the errors reported while it
// runs.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The presenter captures this fixture, so it must not outlive it. The previous one is kept
        // for TearDown to put back.
        m_old = SetErrorPresenter([this](const QString&, const QString& message) { errors << message; });
        QFile::remove(SettingsFileName());
        // Takes the whole folder, not just the file, so ".bad" copies and blocked temporary names
        // of an earlier test go too. Tests that write the file themselves must first create the
        // folder again.
        QDir(QFileInfo(SettingsFileName()).absolutePath()).removeRecursively();
    }
    void TearDown() override { SetErrorPresenter(m_old); }

    QStringList errors;
    ErrorPresenter m_old;
};

} // namespace

TEST_F(SettingsFile, FirstStartWritesTheGoldenFile)
{
    const QString fileName = SettingsFileName();
    EXPECT_TRUE(fileName.endsWith(QStringLiteral("/.config/Lyrivox/Tunelog.cfg"))) << fileName.toStdString();
    TIniPXT ini;
    ini.LoadFromFile(fileName);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(QFileInfo(QFileInfo(fileName).absolutePath()).isDir()) << "the folder is created all the same";
    // Loading creates the folder only; the file appears with the first save.
    EXPECT_FALSE(QFile::exists(fileName));
    EXPECT_EQ(ini.HiddenColumns(), kInitialHidden);
    // Column names are compared without regard to case.
    EXPECT_TRUE(ini.IsColumnHidden(QStringLiteral("titel #3")));

    // What the main window leaves behind at shut-down.
    TFormPositionItem* item = ini.FormStorage()->Add();
    item->SetFormName(QStringLiteral("TunelogForm"));
    item->SetLeft(10);
    item->SetTop(20);
    item->SetWidth(800);
    item->SetHeight(600);
    item->SetWindowState(wsMaximized);
    item->SetDPI(96);
    ini.SetColumnOrder({QStringLiteral("Titel"), QStringLiteral("CCLINr")});
    ini.SaveToFile();
    EXPECT_TRUE(errors.isEmpty());
    // A save goes through a temporary file, which must be gone once the save has succeeded.
    EXPECT_FALSE(QFile::exists(TemporarySaveName(fileName)));
    // The whole file is compared byte for byte, so a change in property order, indent or the CRLF
    // line ends shows here. The two flags are written even when False, while the style sheet name,
    // not set here, has no line.
    EXPECT_EQ(test::readFile(fileName), QByteArray("object IniPXT: TIniPXT\r\n"
                                                   "  FormStorage = <\r\n"
                                                   "    item\r\n"
                                                   "      FormName = 'TunelogForm'\r\n"
                                                   "      Left = 10\r\n"
                                                   "      Top = 20\r\n"
                                                   "      Width = 800\r\n"
                                                   "      Height = 600\r\n"
                                                   "      WindowState = wsMaximized\r\n"
                                                   "      DPI = 96\r\n"
                                                   "    end>\r\n"
                                                   "  HiddenColumns.Strings = (\r\n"
                                                   "    'Titel #2'\r\n"
                                                   "    'Titel #3'\r\n"
                                                   "    'Titel #4')\r\n"
                                                   "  ColumnOrder.Strings = (\r\n"
                                                   "    'Titel'\r\n"
                                                   "    'CCLINr')\r\n"
                                                   "  PrintVisibleColumns = False\r\n"
                                                   "  MsgOnceSongSelectInfo = False\r\n"
                                                   "end\r\n"));

    TIniPXT again;
    again.LoadFromFile(fileName);
    ASSERT_EQ(again.FormStorage()->Count(), 1);
    EXPECT_EQ(again.FormStorage()->GetItem(0)->WindowState(), wsMaximized);
    EXPECT_EQ(again.ColumnOrder(), ini.ColumnOrder());
}

// An empty list leaves no trace in the file, so the next load cannot tell it from a first start
// and hides the initial columns again.
TEST_F(SettingsFile, EmptiedHiddenColumnsBringBackTheDefaults)
{
    TIniPXT ini;
    ini.LoadFromFile(SettingsFileName());
    ini.SetHiddenColumns({});
    ini.SetSelectedStyleSheetName(QStringLiteral("Kompakt"));
    ini.SetPrintVisibleColumns(true);
    ini.SaveToFile();
    const QByteArray text = test::readFile(SettingsFileName());
    EXPECT_FALSE(text.contains("HiddenColumns")) << errors.join(u'|').toStdString();
    // Checks both values in one piece, which also fixes their order and that nothing stands
    // between them.
    EXPECT_TRUE(text.contains("  PrintVisibleColumns = True\r\n  SelectedStyleSheetName = 'Kompakt'\r\n"));

    TIniPXT next;
    next.LoadFromFile(SettingsFileName());
    EXPECT_EQ(next.HiddenColumns(), kInitialHidden);
    EXPECT_EQ(next.SelectedStyleSheetName(), QStringLiteral("Kompakt"));
    EXPECT_TRUE(next.PrintVisibleColumns());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

TEST_F(SettingsFile, BinaryFileLoadsAndIsWrittenBackAsText)
{
    TIniPXT written;
    written.SetHiddenColumns({QStringLiteral("CCLI")});
    written.SetMsgOnceSongSelectInfo(true);
    QDir().mkpath(QFileInfo(SettingsFileName()).absolutePath());
    // Passing false gives the binary form here, which LoadFromFile has to recognise by itself.
    ASSERT_TRUE(test::writeFile(SettingsFileName(), SavePersistentToBytes(written, false)));

    TIniPXT ini;
    ini.LoadFromFile(SettingsFileName());
    EXPECT_EQ(ini.HiddenColumns(), QStringList{QStringLiteral("CCLI")});
    EXPECT_TRUE(ini.MsgOnceSongSelectInfo());
    ini.SaveToFile();
    const QByteArray text = test::readFile(SettingsFileName());
    EXPECT_TRUE(text.startsWith("object IniPXT: TIniPXT\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("  MsgOnceSongSelectInfo = True\r\n"));
    EXPECT_TRUE(errors.isEmpty());
}

// Follows one damaged file through load, failed save, successful save and a load without
// permission. The steps build on each other, so their order matters.
TEST_F(SettingsFile, DamagedFileShowsOneErrorAndGoesOn)
{
    QDir().mkpath(QFileInfo(SettingsFileName()).absolutePath());
    const QByteArray damaged = "object IniPXT: TIniPXT\r\n  ColumnOrder.Strings = (\r\n    'a'\r\n";
    ASSERT_TRUE(test::writeFile(SettingsFileName(), damaged));
    // An older copy must give way to the bytes damaged now.
    ASSERT_TRUE(test::writeFile(SettingsFileName() + QStringLiteral(".bad"), "an older damaged file"));
    TIniPXT ini;
    ini.LoadFromFile(SettingsFileName());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("')' expected on line 4\r\nTunelog.cfg\r\nThe damaged file is kept as \"%1.bad\".")
                             .arg(SettingsFileName()));
    // The damaged bytes are kept before anything is saved over them.
    EXPECT_EQ(test::readFile(SettingsFileName() + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(ini.HiddenColumns(), kInitialHidden);
    // The entry 'a' was read before the error, yet it must not stay: a failed load leaves no
    // half-read values.
    EXPECT_TRUE(ini.ColumnOrder().isEmpty());
    // The name is kept despite the error, so that a later save knows where to write.
    EXPECT_EQ(ini.FileName(), SettingsFileName());

    // A failed save is shown too, and the old file stays as it was.
    errors.clear();
    const QByteArray before = test::readFile(SettingsFileName());
    // A folder with something in it now holds the temporary name, so the save can neither open nor
    // replace it and fails before touching the real file.
    ASSERT_TRUE(QDir().mkpath(TemporarySaveName(SettingsFileName()) + QStringLiteral("/x")));
    ini.SaveToFile();
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(test::readFile(SettingsFileName()), before);

    // A successful save replaces the damaged file; the copy stays.
    ASSERT_TRUE(QDir(TemporarySaveName(SettingsFileName())).removeRecursively());
    errors.clear();
    ini.SaveToFile();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(test::readFile(SettingsFileName()).endsWith("end\r\n"));
    EXPECT_EQ(test::readFile(SettingsFileName() + QStringLiteral(".bad")), damaged);

    // A file that cannot be read at all is not damaged: nothing is copied, nothing said of it.
    QFile::remove(SettingsFileName() + QStringLiteral(".bad"));
    errors.clear();
    // Takes away every permission, so that opening fails although the content is sound.
    QFile::setPermissions(SettingsFileName(), {});
    TIniPXT unreadable;
    unreadable.LoadFromFile(SettingsFileName());
    // Given back before the checks, since a failing ASSERT leaves the test at once.
    QFile::setPermissions(SettingsFileName(), QFile::ReadOwner | QFile::WriteOwner);
    // The superuser can read the file regardless of its permissions, so an error is expected for
    // other users only.
    if (::geteuid() != 0) {
        ASSERT_EQ(errors.size(), 1);
        EXPECT_FALSE(errors[0].contains(QStringLiteral(".bad")));
    }
    EXPECT_FALSE(QFile::exists(SettingsFileName() + QStringLiteral(".bad")));
}

// A settings file larger than any real one is damaged, even when it would parse: it is not
// read, its first kMaxFileSize bytes (all any settings file holds) are kept as "<name>.bad",
// and the initial values stay.
TEST_F(SettingsFile, AFileLargerThanAnySettingsFileIsDamagedAndNotRead)
{
    QDir().mkpath(QFileInfo(SettingsFileName()).absolutePath());
    // The text is well formed, and its True flag stands before the long name: had any of it been
    // read, PrintVisibleColumns would show it.
    QByteArray text = "object IniPXT: TIniPXT\r\n  PrintVisibleColumns = True\r\n  SelectedStyleSheetName = '";
    // The name alone fills the limit, so with the text around it the file is certain to exceed it.
    text += QByteArray(TIniPXT::kMaxFileSize, 'a');
    text += "'\r\n  MsgOnceSongSelectInfo = False\r\nend\r\n";
    ASSERT_TRUE(test::writeFile(SettingsFileName(), text));
    TIniPXT ini;
    ini.LoadFromFile(SettingsFileName());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("damaged"))) << errors[0].left(200).toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("The damaged file is kept as \"%1.bad\".").arg(SettingsFileName())));
    EXPECT_FALSE(ini.PrintVisibleColumns());
    EXPECT_TRUE(ini.SelectedStyleSheetName().isEmpty());
    EXPECT_EQ(test::readFile(SettingsFileName() + QStringLiteral(".bad")), text.left(TIniPXT::kMaxFileSize));
    // The next save writes a settings file of the usual size.
    ini.SaveToFile();
    EXPECT_LT(QFileInfo(SettingsFileName()).size(), 4096);
}

TEST_F(SettingsFile, StartUpLoadsAndShutDownWrites)
{
    QDir().mkpath(QFileInfo(SettingsFileName()).absolutePath());
    ASSERT_TRUE(test::writeFile(SettingsFileName(), "object IniPXT: TIniPXT\r\n  PrintVisibleColumns = True\r\nend\r\n"));
    ASSERT_TRUE(SettingsInitialization());
    ASSERT_NE(IniPXT, nullptr);
    EXPECT_TRUE(IniPXT->PrintVisibleColumns());
    IniPXT->SetMsgOnceSongSelectInfo(true);
    // Saves before it clears the pointer, which is why the flag set above is found in the file.
    SettingsFinalization();
    EXPECT_EQ(IniPXT, nullptr);
    const QByteArray text = test::readFile(SettingsFileName());
    EXPECT_TRUE(text.contains("  PrintVisibleColumns = True\r\n  MsgOnceSongSelectInfo = True\r\n")) << text.constData();
}

TEST_F(SettingsFile, SongSelectClientLivesFromStartUpToShutDown)
{
    // A damaged SongSelect file is reported once, start-up goes on, and shut-down leaves the
    // file alone because the client changed nothing.
    const QString cfg = GetProductDataFolder() + QStringLiteral("SongSelect.cfg");
    QDir().mkpath(QFileInfo(cfg).absolutePath());
    // The byte 0x11 announces a class name of 17 characters, but only 8 follow, so the stream ends
    // inside the name.
    ASSERT_TRUE(test::writeFile(cfg, "TPF0\x11TSongSel"));
    ASSERT_TRUE(SettingsInitialization());
    ASSERT_NE(SongSelectAPI, nullptr);
    EXPECT_EQ(SongSelectAPI->ConfigFileName(), cfg);
    // The missing settings file adds no error of its own, so the one message belongs to
    // SongSelect.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("SongSelect.cfg"))) << errors[0].toStdString();
    // The message says where the damaged file is kept.
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("The damaged file is kept as \"%1.bad\".").arg(cfg)))
        << errors[0].toStdString();
    EXPECT_EQ(test::readFile(cfg + QStringLiteral(".bad")), QByteArray("TPF0\x11TSongSel"));
    SettingsFinalization();
    EXPECT_EQ(SongSelectAPI, nullptr);
    EXPECT_EQ(test::readFile(cfg), QByteArray("TPF0\x11TSongSel"));
    QFile::remove(cfg);
    QFile::remove(cfg + QStringLiteral(".bad"));
}
