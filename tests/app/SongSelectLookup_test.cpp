/*
 * Runs the song number lookup against a fake service, real song files in a temporary folder and a
 * real songs table, with the user's part replaced by callbacks. A test writes files with song(),
 * loads them with scan(), and passes the returned rows to Execute(). The callbacks then hold the
 * questions, pause texts and errors, while fileCCLI() and gridCCLI() show what reached the file
 * and the table. The login tokens must be known to both the client and the server, which login()
 * arranges.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <sys/stat.h>

#include "app/SongSelectLookup.h"
#include "app/TunelogTexts.h"
#include "app/u_Settings.h"
#include "foundation/gui/QKControls.h"
#include "songs/LVSongsDataModule.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

// The commas here are missing from the catalogue previews, so a match has to survive differences
// in punctuation.
const QString kAmazing = QStringLiteral("Amazing grace, how sweet the sound\r\nthat saved a wretch like me\r\n");
const QString kFaithful = QStringLiteral("Great is Thy faithfulness, O God my Father\r\nthere is no shadow of turning\r\n");
// This text fits two catalogue songs of the same title: line one matches the preview of 1156 and
// line two that of 1157. That makes the result ambiguous.
const QString kHoly = QStringLiteral("Holy, holy, holy, Lord God Almighty\r\nearly in the morning\r\n");

// Logs in through the fake server's browser stand-in (counts the logins).
class FakeLoginUi : public ISongSelectLoginUi {
public:
    explicit FakeLoginUi(FakeSongSelectServer& server) : m_server(server) {}
    int logins = 0;
    bool cancel = false;
    // The attempt is counted before the cancel check, so a cancelled login counts too. On success
    // the server plays the browser for the given address and hands back the code.
    bool RunEmbeddedLogin(const QString& url, const QString&, QString& code) override
    {
        ++logins;
        if (cancel)
            return false;
        code = m_server.authorizeLikeBrowser(url);
        return true;
    }
    bool RunPasteCodeDialog(QString&) override { return false; }
    void OpenInSystemBrowser(const QString&) override {}

private:
    FakeSongSelectServer& m_server;
};

// Declaration order matters here: ui and api are built from server, and lookup from api, settings
// and songs, so each must be declared after what it uses.
class SongSelectLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        songDir = dir.filePath(QStringLiteral("Songs"));
        QDir().mkpath(songDir);
        server.addSong({22025, QStringLiteral("Amazing Grace"), QStringLiteral("Amazing grace how sweet the sound|that saved a wretch"), {}});
        server.addSong({18723, QStringLiteral("Great Is Thy Faithfulness"), QStringLiteral("Great is thy faithfulness|O God my Father"), {}});
        server.addSong({1156, QStringLiteral("Holy Holy Holy"), QStringLiteral("Holy holy holy|Lord God Almighty"), {}});
        server.addSong({1157, QStringLiteral("Holy Holy Holy"), QStringLiteral("early in the morning"), {}});
        api.SetLoginUi(&ui);
        api.LoadConfig(dir.filePath(QStringLiteral("SongSelect.cfg")));
        // Comes after LoadConfig so that loading the configuration can't replace the tokens set
        // here.
        login();
        lookup.SetAsk([this](const QString& text, TMsgBoxOnceInfo& info) {
            questions.append(text);
            if (tickBox)
                info.DoNotShowAgain = true;
            return answer;
        });
        // Stands in for the real wait, so the tests don't sleep. It keeps the progress text shown
        // at each pause and checks the length of 2000 ms. With cancelAfterPause at 2, the second
        // recorded pause sets the abort flag; 0 never cancels.
        lookup.SetDelay([this](quint32 ms) {
            pauses.append(lookup.Progress() ? lookup.Progress()->MessageText() : QString());
            EXPECT_EQ(ms, 2000u);
            if (cancelAfterPause > 0 && pauses.size() == cancelAfterPause)
                lookup.Progress()->SetAborted(true);
        });
        lookup.SetShowError([this](const QString& m) { errors.append(m); });
    }
    // The same token pair goes to the client's configuration and to the server, otherwise the
    // server would not know the client's token. The large expiry keeps the token current; a test
    // that needs an expired one sets it to 0.
    void login()
    {
        api.Config().Setoauth2_access_token(QStringLiteral("tok"));
        api.Config().Setoauth2_refresh_token(QStringLiteral("ref"));
        api.Config().Setoauth2_access_token_expiry(1e9);
        api.SaveConfig();
        server.acceptTokens(QStringLiteral("tok"), QStringLiteral("ref"));
    }
    // Writes the file and returns the matching row. An empty ccli leaves the header line out
    // altogether, while "777" gives "#CCLI=777". The row is a snapshot taken now, so it doesn't
    // change when the lookup writes to the file.
    TLookupRow song(const QString& name, const QString& title, const QString& text, const QString& ccli = QString())
    {
        const QString path = songDir + QLatin1Char('/') + name;
        QByteArray bytes = "#Title=" + title.toUtf8() + "\r\n";
        if (!ccli.isEmpty())
            bytes += "#CCLI=" + ccli.toUtf8() + "\r\n";
        bytes += "---\r\n" + text.toUtf8();
        EXPECT_TRUE(test::writeFile(path, bytes));
        return {path, title, ccli};
    }
    // Must follow song(), since the table only knows files that were on disk when it was filled.
    void scan() { songs.AddUpdateAllSongs(songDir, nullptr); }
    QString gridCCLI(const QString& path)
    {
        const int row = songs.SongsMemTable().findFileName(path);
        return row < 0 ? QStringLiteral("<none>") : songs.SongsMemTable().value(row, SongField::CCLI).toString();
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // The 6 is the length of "#CCLI=". A file without that line gives an empty string.
    static QString fileCCLI(const QString& path)
    {
        for (const QByteArray& line : test::readFile(path).split('\n')) {
            if (line.startsWith("#CCLI="))
                return QString::fromUtf8(line.mid(6).trimmed());
        }
        return QString();
    }

    QTemporaryDir dir;
    QString songDir;
    FakeSongSelectServer server;
    FakeLoginUi ui{server};
    TSongSelectAPI api{server.settings()};
    TIniPXT settings;
    TSongsDataModule songs;
    TSongSelectLookup lookup{api, settings, songs, nullptr};
    QStringList questions, pauses, errors;
    int answer = mrYes;
    bool tickBox = false;
    int cancelAfterPause = 0;
};

} // namespace

TEST_F(SongSelectLookupTest, OneRowWithAUniqueMatch)
{
    const TLookupRow row = song(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    scan();
    lookup.Execute({row});
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(pauses.isEmpty()); // one row: no pause
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(gridCCLI(row.AbsoluteFileName), QStringLiteral("22025"));
}

TEST_F(SongSelectLookupTest, ThreeRowsOneAlreadyNumberedInBothLanguages)
{
    // song() writes the files afresh in each round, so the number found in the first round is gone
    // and the second has the same work to do.
    for (const bool german : {false, true}) {
        installLanguage(german ? QStringLiteral("Deutsch") : QStringLiteral("English"));
        pauses.clear();
        const QList<TLookupRow> rows = {
            song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
            song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful, QStringLiteral("777")),
            song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly),
        };
        scan();
        lookup.Execute(rows);
        const QString notFound = german ? QStringLiteral("Nicht gefunden oder nicht eindeutig.") : QStringLiteral("Not found or not unique.");
        // The row with 777 is skipped without a pause. The other two each get one, so with several
        // rows a pause follows even the last.
        EXPECT_EQ(pauses, (QStringList{QStringLiteral("Amazing Grace: 22025"), QStringLiteral("Holy Holy Holy: ") + notFound}));
        EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("777"));
        EXPECT_EQ(fileCCLI(rows[2].AbsoluteFileName), QString()); // two matches: nothing written
    }
    // Later tests compare English messages, so the language is put back.
    installLanguage(QStringLiteral("English"));
}

TEST_F(SongSelectLookupTest, ZeroNegativeAndHugeNumbers)
{
    EXPECT_EQ(CCLICellNumber(QStringLiteral("0")), 0);
    EXPECT_EQ(CCLICellNumber(QStringLiteral("-5")), -5);
    // The dollar sign marks hexadecimal, so "$10" is 16. A trailing blank makes the text no number
    // at all, hence 0 for "12 ".
    EXPECT_EQ(CCLICellNumber(QStringLiteral("$10")), 16);
    EXPECT_EQ(CCLICellNumber(QStringLiteral("12 ")), 0);
    EXPECT_GE(CCLICellNumber(QStringLiteral("99999999999")), 1); // beyond 32 bits: present
    // Zero and negative numbers count as missing and are looked up, but the oversized one counts
    // as present. That leaves two searched rows and so two pauses.
    const QList<TLookupRow> rows = {
        song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing, QStringLiteral("0")),
        song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful, QStringLiteral("-3")),
        song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly, QStringLiteral("99999999999")),
    };
    scan();
    lookup.Execute(rows);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("18723"));
    EXPECT_EQ(pauses.size(), 2);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SongSelectLookupTest, CancelAfterTheSecondOfFiveRows)
{
    QList<TLookupRow> rows;
    // The titles run from "Amazing Grace a" to "Amazing Grace e". The added letter doesn't prevent
    // the match, as the number written to the second row shows.
    for (int i = 0; i < 5; ++i)
        rows.append(song(QStringLiteral("s%1.sng").arg(i), QStringLiteral("Amazing Grace %1").arg(QChar(u'a' + i)), kAmazing));
    scan();
    // The abort is raised during the second pause, when that row's number is already written. The
    // walk then stops before searching the third.
    cancelAfterPause = 2;
    lookup.Execute(rows);
    EXPECT_EQ(pauses.size(), 2);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 2);
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[2].AbsoluteFileName), QString());
}

TEST_F(SongSelectLookupTest, TheQuestionAndItsCheckBox)
{
    const TLookupRow row = song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    scan();
    tickBox = true;
    answer = mrNo;
    lookup.Execute({row});
    EXPECT_FALSE(settings.MsgOnceSongSelectInfo()); // ticked + No: not remembered
    // Answering No ends the command before anything is sent to the service.
    EXPECT_TRUE(server.requests().isEmpty());
    answer = mrYes;
    lookup.Execute({row});
    EXPECT_TRUE(settings.MsgOnceSongSelectInfo()); // ticked + Yes: remembered
}

TEST_F(SongSelectLookupTest, LostLoginGivesOneNewLoginAndOneRetry)
{
    const TLookupRow row = song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    scan();
    // The token has expired and the refresh is refused: log in anew, then the search runs.
    api.Config().Setoauth2_access_token_expiry(0);
    api.SaveConfig();
    // Refuses a single token request, so the refresh fails but the login that follows can still
    // obtain new tokens.
    server.failNextTokenWithInvalidGrant();
    lookup.Execute({row});
    EXPECT_EQ(ui.logins, 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QStringLiteral("22025"));

    // A second refusal during the retry ends the walk with the error dialog.
    const TLookupRow other = song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful);
    scan();
    api.Config().Setoauth2_access_token_expiry(0);
    api.SaveConfig();
    server.failNextTokenWithInvalidGrant();
    // From here every search is refused, so the retry after the new login fails as well.
    server.setHandler(QStringLiteral("/ss/v2/songs"), [](const test::FakeRequest&) {
        return test::FakeAnswer::json(400, R"({"error":"invalid_grant"})");
    });
    lookup.Execute({other});
    // The count runs over both calls: one login in the first and one in the second, with no
    // further attempt after the failed retry.
    EXPECT_EQ(ui.logins, 2);
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again.")}));
}

TEST_F(SongSelectLookupTest, OtherServiceErrorsCountAsNotFound)
{
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful)};
    scan();
    // Only the next search fails, so the first row stays without a number and the second is
    // handled normally.
    server.failNext(QStringLiteral("/ss/v2/songs"), test::FakeAnswer::json(500, R"({"error":"internal_server_error"})"));
    lookup.Execute(rows);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QString());
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("18723"));
}

TEST_F(SongSelectLookupTest, ReadOnlySongEndsTheWalkAndKeepsEarlierRows)
{
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
                                    song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly)};
    scan();
    // The write is refused only for an ordinary user, since root can usually write despite mode
    // 0444. The path is encoded because chmod takes a native byte string.
    ASSERT_EQ(::chmod(QFile::encodeName(rows[1].AbsoluteFileName).constData(), 0444), 0);
    // A file error leaves Execute() as an exception and doesn't go through the error callback.
    EXPECT_THROW(lookup.Execute(rows), EFileError);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(gridCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QString());
    // The second row was searched before its write failed, which makes two requests.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/ss/v2/songs")).size(), 2); // the third row never searched
}

TEST_F(SongSelectLookupTest, WithoutCredentialsTheCommandSaysSo)
{
    // A second client and lookup are built from a copy of the settings without the key, leaving
    // the fixture's own pair alone. The new lookup has none of the fixture's callbacks, so it gets
    // its own.
    TSongSelectSettings bare = server.settings();
    bare.SubscriptionKey.clear();
    TSongSelectAPI unset(bare);
    TSongSelectLookup command(unset, settings, songs, nullptr);
    QStringList shown;
    command.SetShowError([&](const QString& m) { shown.append(m); });
    // Fails the test if the question appears, because the missing setup must be reported before
    // the user is asked anything.
    command.SetAsk([](const QString&, TMsgBoxOnceInfo&) { ADD_FAILURE() << "asked"; return int(mrNo); });
    command.Execute({song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("not set up")));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ReadSongBodyTest, LinesAfterTheSeparator)
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.sng"));
    // Four dashes are not the separator, only exactly three are. The input mixes all three kinds
    // of line ending, and the body comes back with each line ended by CR LF.
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\n----\r\n---\nline 1\rline 2\r\n"));
    EXPECT_EQ(ReadSongBody(f), QStringLiteral("line 1\r\nline 2\r\n"));
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\nno separator\r\n"));
    // Without a separator there is no body, so the result is empty; only a file that can't be
    // opened throws.
    EXPECT_EQ(ReadSongBody(f), QString());
    EXPECT_THROW(ReadSongBody(dir.filePath(QStringLiteral("missing.sng"))), EFileError);
}
