// File errors of the program's own making speak the interface's language: with Lyrivox.ini
// saying Deutsch every one is German, with English every one is English. Each error is
// raised the way the program meets it (the preview of a row whose file was moved away in
// the real window, the other readers and writers on files that are missing, damaged or
// cannot be written); the system's own reason may follow as the system gives it.
#include "app/TunelogTexts.h"
#include "app/report/GridExcelExport.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKPersistent.h"
#include "songs/AblaufPlan.h"
#include "songs/CreateSngUnit.h"
#include "MainFormFixture.h"
#include "WindowInput.h"

#include <QBuffer>
#include <QRegularExpression>
#include <functional>

using namespace tunelog;

// Declared in QString's own namespace, because gtest finds PrintTo by argument-dependent lookup.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Adds a scratch folder to the main window fixture and undoes the two things the test changes for
// the whole process: the settings file and the installed language.
class FileErrorTexts : public test::MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The file goes before the settings are loaded again, otherwise the test's language would
        // be read straight back. English is then installed by hand, before the base fixture takes
        // down its own part.
        QFile::remove(IniData().GetIniFileName());
        IniData().LoadSettings();
        installLanguage(QStringLiteral("English"));
        MainFormFixture::TearDown();
    }

    // The product's settings file says `language`; read as at start-up.
    static void setProductLanguage(const char* language)
    {
        // mkpath also succeeds when the folder is there already, so the second language passes
        // here as well.
        QDir().mkpath(GetProductDataFolder());
        ASSERT_TRUE(test::writeFile(IniData().GetIniFileName(), QByteArray("[General]\r\nLanguage=") + language + "\r\n"));
        IniData().LoadSettings();
        // Proves that the file was really read. Without this check a settings file in the wrong
        // place would show up only as a row of puzzling wrong-language failures.
        ASSERT_EQ(IniData().Language, QString::fromLatin1(language));
    }

    // The message of what `f` raises (empty when nothing is raised).
    static QString messageOf(const std::function<void()>& f)
    {
        // Catches what derives from std::exception; anything else goes through to gtest and fails
        // the test there.
        try {
            f();
        } catch (const std::exception& e) {
            return ExceptionMessage(e);
        }
        // An empty result makes the case fail, since the expected text cannot be found in it.
        return {};
    }

    QTemporaryDir dir;
};

TEST_F(FileErrorTexts, EveryFileErrorOfTheProgramSpeaksTheInterfacesLanguage)
{
    // Lies in the folder the window lists, not in the scratch folder, because this error is raised
    // by clicking a row. The file itself is written by its case.
    const QString gone = songs.path() + QStringLiteral("/gone.sng");
    // Never created, so each reader given this path meets a missing file.
    const QString missing = dir.filePath(QStringLiteral("moved away.sng"));
    const QString aFile = dir.filePath(QStringLiteral("plain file"));
    ASSERT_TRUE(test::writeFile(aFile, "not a folder"));
    // A path below a plain file: no folder can be made there, whatever rights the test runs with,
    // so the writers are sure to fail.
    const QString underAFile = aFile + QStringLiteral("/sub");
    const QString noSeparator = dir.filePath(QStringLiteral("broken.sng"));
    // Header lines without the "---" line that ends the header in the song below.
    ASSERT_TRUE(test::writeFile(noSeparator, "#Title=Broken\r\nno separator\r\n"));
    const QString newer = dir.filePath(QStringLiteral("newer.sng"));
    // Complete in form, so that the version number is what the reader has to object to.
    ASSERT_TRUE(test::writeFile(newer, "#Title=Newer\r\n#Version=4\r\n---\r\ntext\r\n"));
    const QString hugeSchedule = dir.filePath(QStringLiteral("huge.col"));
    {
        // The block closes the file before a case reads it. One byte over the limit is the
        // smallest size that has to be refused, and the message is expected to quote exactly that
        // number.
        QFile huge(hugeSchedule); // sparse: no disk space taken
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(TAblaufPlan::kMaxScheduleFileSize + 1));
    }
    const QString damagedSchedule = dir.filePath(QStringLiteral("damaged.col"));
    ASSERT_TRUE(test::writeFile(damagedSchedule, "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n    x\r\n"));
    const QString pipe = dir.filePath(QStringLiteral("Tunelog.cfg"));
    // Opening a pipe for reading normally waits until somebody writes to it. The pipe cases below
    // expect an error message instead of such a wait.
    ASSERT_TRUE(test::makeNotASongFile(pipe, "fifo"));
    const QString hugeSettings = dir.filePath(QStringLiteral("huge.cfg"));
    // Starts like a settings file but is one byte too long, so the size and not the content has to
    // be the reason given.
    ASSERT_TRUE(test::writeSparseFile(hugeSettings, "object IniPXT: TIniPXT\r\n", TIniPXT::kMaxFileSize + 1));

    // raise is stored and run once per language, so a case must set up again whatever it uses up.
    // The expected texts are built once, before a language is installed. Some stop in the middle
    // of a file name, such as "/x.", and so leave open how the name goes on.
    struct Case {
        const char* what;
        std::function<QString()> raise;
        QString german;  // what the message holds in German (before any reason of the system)
        QString english; // the same in English
    };
    // The lambdas hold the paths above by reference, so the list must not outlive this test body.
    const std::vector<Case> cases{
        {"preview of a row whose file another program moved away",
         [&] {
             // Written anew on each run, because the run before deleted the song.
             writeSong(QStringLiteral("gone.sng"), QStringLiteral("Gone"));
             writeSong(QStringLiteral("stays.sng"), QStringLiteral("Stays"));
             TTunelogForm form; // takes the language of the product's settings
             showForm(form, 2);
             const auto clickRow = [&](const QString& title) {
                 // The row is looked up by title at each click, so the case does not depend on how
                 // the grid sorts the two songs.
                 const QModelIndex cell = form.Grid()->model()->index(rowOfTitle(form, title), form.GridColumn(colTitle));
                 test::clickAt(form.Grid()->viewport(), form.Grid()->visualRect(cell).center());
             };
             // Selecting the other song first makes the click on "Gone" a change of row, and that
             // change comes after the file was removed.
             clickRow(QStringLiteral("Stays"));
             EXPECT_TRUE(QFile::remove(gone));
             // Forgets what was reported so far, so the count of one below belongs to the click on
             // the missing song.
             errors.clear();
             clickRow(QStringLiteral("Gone"));
             EXPECT_EQ(errors.size(), 1);
             // value(0) yields an empty string when nothing was reported, so the case then fails
             // on its text instead of reading past the end of the list.
             return errors.value(0);
         },
         QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden. ").arg(gone),
         QStringLiteral("Cannot open file \"%1\". ").arg(gone)},
        {"song file read for the SongSelect lookup, moved away",
         [&] { return messageOf([&] { TSimpleSNG().LoadFromFile(missing); }); },
         QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden. ").arg(missing),
         QStringLiteral("Cannot open file \"%1\". ").arg(missing)},
        {"song file without separator",
         [&] { return messageOf([&] { TSimpleSNG().LoadFromFile(noSeparator); }); },
         QStringLiteral("Ungültige SNG-Datei \"%1\".").arg(noSeparator), QStringLiteral("Invalid SNG File \"%1\".").arg(noSeparator)},
        {"song file of a newer version",
         [&] { return messageOf([&] { TSimpleSNG().LoadFromFile(newer); }); },
         QStringLiteral("Sie benötigen eine neuere Version von Lyrivox, um die Datei \"%1\" zu öffnen.").arg(newer),
         QStringLiteral("You need a newer Version of Lyrivox to open the file \"%1\".").arg(newer)},
        {"song saved into a folder that cannot be made",
         [&] { return messageOf([&] { TSimpleSNG().SaveToDir(underAFile); }); },
         QStringLiteral("Der Ordner \"%1/\" kann nicht angelegt werden.").arg(underAFile),
         QStringLiteral("Cannot create folder \"%1/\".").arg(underAFile)},
        {"song saved into a missing folder",
         [&] { return messageOf([&] { TSimpleSNG().SaveToFile(underAFile + QStringLiteral("/a.sng")); }); },
         QStringLiteral("Die Datei \"%1/a.sng").arg(underAFile), QStringLiteral("Cannot create \"%1/a.sng").arg(underAFile)},
        {"schedule that went missing while being added",
         [&] { return messageOf([&] { TAblaufPlan().AppendFromFile(missing); }); },
         QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden. ").arg(missing),
         QStringLiteral("Cannot open file \"%1\". ").arg(missing)},
        {"schedule larger than any",
         [&] { return messageOf([&] { TAblaufPlan().LoadFromFile(hugeSchedule); }); },
         QStringLiteral("Die Ablaufplan-Datei \"%1\" ist beschädigt: mit %2 Bytes ist sie größer als jeder Ablaufplan.")
             .arg(hugeSchedule)
             .arg(TAblaufPlan::kMaxScheduleFileSize + 1),
         QStringLiteral("The schedule file \"%1\" is damaged: at %2 bytes it is larger than any schedule.")
             .arg(hugeSchedule)
             .arg(TAblaufPlan::kMaxScheduleFileSize + 1)},
        {"damaged schedule in text form",
         [&] { return messageOf([&] { TAblaufPlan().LoadFromFile(damagedSchedule); }); },
         QStringLiteral("'item' erwartet in Zeile 3"), QStringLiteral("'item' expected on line 3")},
        {"schedule written onto a stream that refuses",
         [&] {
             // A device opened for reading refuses each write, which gives a stream error without
             // needing a full disk.
             QBuffer readOnly;
             readOnly.open(QIODevice::ReadOnly);
             return messageOf([&] { TAblaufPlan().SaveToStreamCopy(readOnly); });
         },
         QStringLiteral("Fehler beim Schreiben: "), QStringLiteral("Stream write error: ")},
        {"settings file that is missing",
         [&] { return messageOf([&] { ReadFileBytes(missing, TIniPXT::kMaxFileSize); }); },
         QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden. ").arg(missing),
         QStringLiteral("Cannot open file \"%1\". ").arg(missing)},
        {"settings file that is a named pipe",
         [&] { return messageOf([&] { ReadFileBytes(pipe, TIniPXT::kMaxFileSize); }); },
         QStringLiteral("Die Datei \"%1\" ist beschädigt: sie ist keine gewöhnliche Datei").arg(pipe),
         QStringLiteral("The file \"%1\" is damaged: it is no plain file").arg(pipe)},
        {"settings file larger than any",
         [&] { return messageOf([&] { ReadFileBytes(hugeSettings, TIniPXT::kMaxFileSize); }); },
         QStringLiteral("Die Datei \"%1\" ist beschädigt: sie ist größer als jede Datei ihrer Art (über 16 MiB)").arg(hugeSettings),
         QStringLiteral("The file \"%1\" is damaged: it is larger than any file of its kind (over 16 MiB)").arg(hugeSettings)},
        {"copy kept of a damaged settings file that is a named pipe",
         [&] { return KeepDamagedFileCopy(pipe, TIniPXT::kMaxFileSize); },
         QStringLiteral("sie ist keine gewöhnliche Datei"), QStringLiteral("it is no plain file")},
        {"settings written over a named pipe",
         [&] { return messageOf([&] { WriteFileThroughTemporary(pipe, "data"); }); },
         QStringLiteral("Die Datei \"%1\" ist keine gewöhnliche Datei").arg(pipe),
         QStringLiteral("The file \"%1\" is no plain file").arg(pipe)},
        {"file written through a temporary into a missing folder",
         [&] { return messageOf([&] { WriteFileThroughTemporary(underAFile + QStringLiteral("/x.cfg"), "data"); }); },
         QStringLiteral("Die Datei \"%1/x.").arg(underAFile), QStringLiteral("Cannot create \"%1/x.").arg(underAFile)},
        {"Excel export into a missing folder",
         [&] {
             return messageOf([&] {
                 // One column and one row are enough: the target folder cannot exist, so the
                 // content plays no part in the error.
                 WriteXlsxFile(underAFile + QStringLiteral("/x.xlsx"), {TXlsxColumn{QStringLiteral("Title"), 80}}, 1,
                               [](int, QVariantList& cells) { cells << QStringLiteral("A"); });
             });
         },
         QStringLiteral("Die Datei \"%1/x.xlsx\" kann nicht geschrieben werden. ").arg(underAFile),
         QStringLiteral("Cannot write file \"%1/x.xlsx\". ").arg(underAFile)},
    };

    for (const char* language : {"Deutsch", "English"}) {
        const bool german = QLatin1String(language) == QLatin1String("Deutsch");
        setProductLanguage(language);
        installLanguage(IniData().Language); // as the main window does at start-up
        for (const Case& c : cases) {
            // Names language and case in each failure below; without it the shared checks would
            // not tell which entry of the list went wrong.
            SCOPED_TRACE(std::string(language) + ": " + c.what);
            const QString message = c.raise();
            const QString expected = german ? c.german : c.english;
            const QString other = german ? c.english : c.german;
            EXPECT_TRUE(message.contains(expected)) << message.toStdString() << "\nexpected: " << expected.toStdString();
            // The message must not hold the other language's text either. That text is cut at its
            // first double quote, so "Cannot open file "…". " is searched for as "Cannot open file
            // "; texts without a double quote are searched for whole. No expected text may begin
            // with a double quote: nothing would be left, and contains() finds an empty string in
            // any message.
            EXPECT_FALSE(message.contains(QString(other).remove(QRegularExpression(QStringLiteral("\".*")))))
                << message.toStdString();
        }
    }
}

} // namespace
