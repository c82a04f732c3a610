#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "songselect/SongSelectAPIv2.h"
#include "support/TestSupport.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

// The binary component stream written out by hand from the file's rules.
QByteArray shortString(const QByteArray& s) { return char(s.size()) + s; }
QByteArray prop(const QByteArray& name, const QByteArray& value) { return shortString(name) + value; }
QByteArray vaString(const QByteArray& s) { return char(6) + shortString(s); }
QByteArray vaBool(bool b) { return QByteArray(1, b ? char(9) : char(8)); }
// 46000.75 as an 80-bit extended value.
QByteArray vaExtended46000_75() { return QByteArray::fromHex("05" "0000000000c0b0b3" "0e40"); }

QByteArray golden(bool withPassword, bool withUnknown)
{
    QByteArray b = "TPF0" + shortString("TSongSelectConfig") + shortString("SongSelectConfig");
    b += prop("oauth_token", vaString("ot"));
    b += prop("User", vaString("someone"));
    if (withPassword)
        b += prop("Password", vaString("pw"));
    b += prop("CCLI", vaString("12345"));
    b += prop("SortAlphabetically", vaBool(true));
    b += prop("oauth2_access_token", vaString("A1"));
    b += prop("oauth2_access_token_expiry", vaExtended46000_75());
    b += prop("oauth2_refresh_token", vaString("R1"));
    b += prop("oauth2_id_token", vaString("I1"));
    b += prop("AutomatedReportingAskBeforeUpload", vaBool(false));
    b += prop("AutomatedReportingShowInfoAboutMissingSongNumber", vaBool(true));
    if (withUnknown)
        b += prop("NewerProductSetting", char(2) + QByteArray(1, char(42)));
    b += QByteArray(2, '\0');
    return b;
}

class SongSelectConfigTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("SongSelect.cfg")); }
    TSongSelectSettings noCredentials;
};

} // namespace

TEST_F(SongSelectConfigTest, GoldenFileLoadsAndSavesBackByteForByte)
{
    ASSERT_TRUE(test::writeFile(file(), golden(false, true)));
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    EXPECT_EQ(api.Config().User(), QStringLiteral("someone"));
    EXPECT_EQ(api.Config().oauth2_access_token(), QStringLiteral("A1"));
    EXPECT_DOUBLE_EQ(api.Config().oauth2_access_token_expiry(), 46000.75);
    EXPECT_TRUE(api.Config().SortAlphabetically());
    EXPECT_TRUE(api.IsLoggedIn());
    api.SaveConfig();
    EXPECT_EQ(test::readFile(file()), golden(false, true)); // the unknown property kept in place
}

TEST_F(SongSelectConfigTest, PasswordIsReadButNeverWrittenAndBooleansAlwaysAre)
{
    ASSERT_TRUE(test::writeFile(file(), golden(true, false)));
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    EXPECT_EQ(api.Config().Password(), QStringLiteral("pw"));
    api.SaveConfig();
    EXPECT_EQ(test::readFile(file()), golden(false, false));

    // An empty configuration writes only the three Booleans; expiry 0 is left out.
    TSongSelectAPI empty(noCredentials);
    const QString other = dir.filePath(QStringLiteral("empty.cfg"));
    empty.LoadConfig(other);
    empty.SaveConfig();
    EXPECT_EQ(test::readFile(other),
              "TPF0" + shortString("TSongSelectConfig") + shortString("SongSelectConfig")
                  + prop("SortAlphabetically", vaBool(false)) + prop("AutomatedReportingAskBeforeUpload", vaBool(false))
                  + prop("AutomatedReportingShowInfoAboutMissingSongNumber", vaBool(false)) + QByteArray(2, '\0'));
}

TEST_F(SongSelectConfigTest, TextFormIsReadToo)
{
    ASSERT_TRUE(test::writeFile(file(), "object SongSelectConfig: TSongSelectConfig\r\n"
                                        "  User = 'x'\r\n  oauth2_refresh_token = 'R'\r\nend\r\n"));
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    EXPECT_EQ(api.Config().User(), QStringLiteral("x"));
    EXPECT_EQ(api.Config().oauth2_refresh_token(), QStringLiteral("R"));
    EXPECT_FALSE(api.IsLoggedIn()); // only one of the two tokens
}

TEST_F(SongSelectConfigTest, DamagedFileNamesItselfAndLeavesTheTokensAlone)
{
    ASSERT_TRUE(test::writeFile(file(), golden(false, false)));
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    const QByteArray good = golden(false, false);
    const QString kept = file() + QStringLiteral(".bad");
    for (const QByteArray& damaged : {good.left(good.size() / 2), QByteArray("TPF0\x11TSongSel"),
                                      QByteArray("object X: TSongSelectConfig\r\n  User = \r\n")}) {
        ASSERT_TRUE(test::writeFile(file(), damaged));
        try {
            api.LoadConfig(QString());
            ADD_FAILURE() << "no error for a damaged file";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\r\nSongSelect.cfg\r\n"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("The damaged file is kept as \"%1\".").arg(kept)))
                << e.message().toStdString();
        }
        // The damaged bytes are kept (an older copy replaced), and that is said once: the same
        // file is not read again.
        EXPECT_EQ(test::readFile(kept), damaged);
        EXPECT_NO_THROW(api.LoadConfig(QString()));
        EXPECT_EQ(api.Config().oauth2_access_token(), QStringLiteral("A1"));
        EXPECT_EQ(api.Config().oauth2_refresh_token(), QStringLiteral("R1"));
        EXPECT_EQ(api.Config().User(), QStringLiteral("someone"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A good file again is read as usual.
    ASSERT_TRUE(test::writeFile(file(), golden(false, true)));
    api.Config().SetUser(QStringLiteral("stale"));
    api.LoadConfig(QString());
    EXPECT_EQ(api.Config().User(), QStringLiteral("someone"));
}

// No settings file of the product comes near 4 MB; a larger one (today's start-up read a
// 300 MB one for seconds into more than a gigabyte) is refused like a damaged one, unread.
TEST_F(SongSelectConfigTest, AFileLargerThanAnyRealOneIsRefusedAsDamaged)
{
    ASSERT_TRUE(test::writeFile(file(), golden(false, false)));
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    TSongSelectAPI writer(noCredentials);
    writer.Config().SetUser(QString(5 * 1024 * 1024, QLatin1Char('u')));
    writer.LoadConfig(dir.filePath(QStringLiteral("huge.cfg")));
    writer.SaveConfig();
    const QByteArray huge = test::readFile(dir.filePath(QStringLiteral("huge.cfg")));
    ASSERT_TRUE(test::writeFile(file(), huge));
    try {
        api.LoadConfig(QString());
        ADD_FAILURE() << "a 5 MB file was read";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The file \"%1\" is damaged: it is larger than any file of its kind").arg(file())))
            << e.message().left(300).toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("SongSelect.cfg.bad"))) << e.message().left(300).toStdString();
    }
    EXPECT_EQ(api.Config().User(), QStringLiteral("someone"));
    // The copy keeps at most what any such file holds.
    EXPECT_EQ(test::readFile(file() + QStringLiteral(".bad")), huge.left(4 * 1024 * 1024));
    EXPECT_NO_THROW(api.LoadConfig(QString())); // said once
    EXPECT_EQ(api.Config().User(), QStringLiteral("someone"));
}

// A file the client writes tokens into is private, also one that existed with a wider mode
// (the product, running as the same user, still reads it).
TEST_F(SongSelectConfigTest, NewAndExistingFilesArePrivate)
{
    TSongSelectAPI api(noCredentials);
    api.LoadConfig(file());
    api.SaveConfig();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const mode_t mode : {0644, 0640, 0666}) {
        ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), mode), 0);
        api.SaveConfig();
        ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << mode;
    }
}

TEST_F(SongSelectConfigTest, ShutDownWritesOnlyWhatThisClientChanged)
{
    ASSERT_TRUE(test::writeFile(file(), golden(false, false)));
    {
        TSongSelectAPI api(noCredentials);
        api.LoadConfig(file());
        // The product writes a newer file meanwhile; nothing changed here, so it stays.
        ASSERT_TRUE(test::writeFile(file(), golden(false, true)));
        EXPECT_FALSE(api.SaveConfigIfChanged());
    }
    EXPECT_EQ(test::readFile(file()), golden(false, true));

    // Without a file name nothing is ever written.
    TSongSelectAPI none(noCredentials);
    EXPECT_FALSE(none.SaveConfigIfChanged());
}
