// Where the SongSelect client's hosts and credentials come from: TunelogServices.ini read as
// written, the environment over the file, hosts cut to host[:port].
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "songselect/SongSelectSettings.h"
#include "support/TestSupport.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;

namespace {

const char* const kVariables[] = {"TUNELOG_SONGSELECT_API_HOST",      "TUNELOG_SONGSELECT_IDENTITY_HOST",
                                  "TUNELOG_SONGSELECT_WEB_HOST",      "TUNELOG_SONGSELECT_TERMS_URL",
                                  "TUNELOG_SONGSELECT_CLIENT_ID",     "TUNELOG_SONGSELECT_CLIENT_SECRET",
                                  "TUNELOG_SONGSELECT_SUBSCRIPTION_KEY"};

class SongSelectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kVariables)
            qunsetenv(v);
        QDir().mkpath(QFileInfo(SongSelectSettingsFileName()).absolutePath());
    }
    void TearDown() override
    {
        for (const char* v : kVariables)
            qunsetenv(v);
        QFile::remove(SongSelectSettingsFileName());
    }
};

} // namespace

TEST_F(SongSelectSettingsTest, WithoutFileOrEnvironmentThePublicHostsAndNoCredentials)
{
    const TSongSelectSettings s = LoadSongSelectSettings();
    const TSongSelectSettings d = TSongSelectSettings::Defaults();
    EXPECT_EQ(s.ApiHost, d.ApiHost);
    EXPECT_EQ(s.IdentityHost, d.IdentityHost);
    EXPECT_EQ(s.WebHost, d.WebHost);
    EXPECT_EQ(s.TermsUrl, d.TermsUrl);
    EXPECT_FALSE(s.HasCredentials());
    EXPECT_TRUE(SongSelectSettingsFileName().endsWith(QStringLiteral("/.config/Lyrivox/TunelogServices.ini")));
}

TEST_F(SongSelectSettingsTest, FileValuesAsWrittenEnvironmentWinsHostsCleanedUp)
{
    ASSERT_TRUE(test::writeFile(SongSelectSettingsFileName(),
                                "; the SongSelect client of Tunelog\r\n"
                                "[Other]\r\n"
                                "ClientID=not this one\r\n"
                                "[SongSelect]\r\n"
                                "ApiHost=https://api.example.test:8443/\r\n"
                                "IdentityHost = HTTPS://id.example.test/some/path?x=1 \r\n"
                                "WebHost=web.example.test:444\r\n"
                                "TermsUrl=https://web.example.test/terms\r\n"
                                "ClientID=my;client\r\n"
                                "ClientSecret=se,cret\r\n"
                                "SubscriptionKey=  key = with blanks; and, more  \r\n"));
    const TSongSelectSettings file = LoadSongSelectSettings();
    EXPECT_EQ(file.ApiHost, QStringLiteral("api.example.test:8443"));
    EXPECT_EQ(file.IdentityHost, QStringLiteral("id.example.test"));
    EXPECT_EQ(file.WebHost, QStringLiteral("web.example.test:444"));
    EXPECT_EQ(file.TermsUrl, QStringLiteral("https://web.example.test/terms/"));
    EXPECT_EQ(file.ClientID, QStringLiteral("my;client"));
    EXPECT_EQ(file.ClientSecret, QStringLiteral("se,cret"));
    EXPECT_EQ(file.SubscriptionKey, QStringLiteral("key = with blanks; and, more"));
    EXPECT_TRUE(file.HasCredentials());

    // A variable wins over the file; an empty one leaves the file's value.
    qputenv("TUNELOG_SONGSELECT_CLIENT_SECRET", "from=the;environment");
    qputenv("TUNELOG_SONGSELECT_API_HOST", "http://api.elsewhere.test/");
    qputenv("TUNELOG_SONGSELECT_CLIENT_ID", "");
    const TSongSelectSettings env = LoadSongSelectSettings();
    EXPECT_EQ(env.ClientSecret, QStringLiteral("from=the;environment"));
    EXPECT_EQ(env.ApiHost, QStringLiteral("api.elsewhere.test"));
    EXPECT_EQ(env.ClientID, QStringLiteral("my;client"));
    EXPECT_EQ(env.SubscriptionKey, QStringLiteral("key = with blanks; and, more"));
}

TEST_F(SongSelectSettingsTest, TheNotSetUpMessageNamesTheFile)
{
    const QString message = SongSelectNotConfiguredMessage();
    EXPECT_TRUE(message.contains(u'"' + SongSelectSettingsFileName() + u'"')) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("TUNELOG_SONGSELECT_CLIENT_SECRET"))) << message.toStdString();
}
