// The SongSelect lookup against the fake identity and API server: the walk over the rows
// (numbers found, written and shown; pauses; cancel; lost logins; errors that end the walk or
// only the row), and the main window's commands (selection, pending edits, the write-back
// after a lookup, login with and without Shift, logout, the terms page).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/TunelogTexts.h"
#include "app/commands/SongSelectLookup.h"
#include "songs/SongFileRead.h"
#include "app/dl_Tunelog.h"
#include "app/grid/GridGrouping.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridView.h"
#include "app/grid/WriteBack.h"
#include "app/preview/SongPreview.h"
#include "app/u_Settings.h"
#include "foundation/PlugInUtil.h"
#include "foundation/DUtil.h"
#include "foundation/QKInternet.h"
#include "foundation/gui/ErrorDialog.h"
#include "foundation/gui/QKControls.h"
#include "songs/LVSongsDataModule.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeOpener.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"
#include "app/MainFormFixture.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tunelog;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

const QString kAmazing = QStringLiteral("Amazing grace, how sweet the sound\r\nthat saved a wretch like me\r\n");
const QString kFaithful = QStringLiteral("Great is Thy faithfulness, O God my Father\r\nthere is no shadow of turning\r\n");
const QString kHoly = QStringLiteral("Holy, holy, holy, Lord God Almighty\r\nearly in the morning\r\n");

FakeSong fakeSong(qint32 number, const QString& title, const QString& preview)
{
    FakeSong song;
    song.number = number;
    song.title = title;
    song.lyricsPreview = preview;
    return song;
}

void addSongs(FakeSongSelectServer& server)
{
    server.addSong(fakeSong(22025, QStringLiteral("Amazing Grace"), QStringLiteral("Amazing grace how sweet the sound|that saved a wretch")));
    server.addSong(fakeSong(18723, QStringLiteral("Great Is Thy Faithfulness"), QStringLiteral("Great is thy faithfulness|O God my Father")));
    // Two results whose previews both occur in kHoly: not unique.
    server.addSong(fakeSong(1156, QStringLiteral("Holy Holy Holy"), QStringLiteral("Holy holy holy|Lord God Almighty")));
    server.addSong(fakeSong(1157, QStringLiteral("Holy Holy Holy"), QStringLiteral("early in the morning")));
}

// Gives the client tokens the server accepts, as an earlier login did.
void logIn(TSongSelectAPI& api, FakeSongSelectServer& server)
{
    api.Config().Setoauth2_access_token(QStringLiteral("tok"));
    api.Config().Setoauth2_refresh_token(QStringLiteral("ref"));
    api.Config().Setoauth2_access_token_expiry(1e9);
    api.SaveConfig();
    server.acceptTokens(QStringLiteral("tok"), QStringLiteral("ref"));
}

QString fileCCLI(const QString& path)
{
    for (const QByteArray& line : test::readFile(path).split('\n')) {
        if (line.startsWith("#CCLI="))
            return QString::fromUtf8(line.mid(6).trimmed());
    }
    return QString();
}

// The login dialogs: the embedded one and the paste dialog log in through the fake server's
// browser stand-in; every call is counted.
class FakeLoginUi : public ISongSelectLoginUi {
public:
    explicit FakeLoginUi(FakeSongSelectServer& server) : m_server(server) {}
    int logins = 0;
    bool cancel = false;
    QStringList embedded, opened;
    int pasteDialogs = 0;
    bool RunEmbeddedLogin(const QString& url, const QString&, QString& code) override
    {
        embedded << url;
        ++logins;
        if (cancel)
            return false;
        code = m_server.authorizeLikeBrowser(url);
        return true;
    }
    bool RunPasteCodeDialog(QString& code) override
    {
        ++pasteDialogs;
        if (opened.isEmpty())
            return false;
        code = m_server.authorizeLikeBrowser(opened.last());
        return true;
    }
    void OpenInSystemBrowser(const QString& url) override { opened << url; }

private:
    FakeSongSelectServer& m_server;
};

class SongSelectLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test from the same start, whichever ran before it (the texts compared are English).
        installLanguage(QStringLiteral("English"));
        ASSERT_TRUE(server.isValid());
        songDir = dir.filePath(QStringLiteral("Songs"));
        QDir().mkpath(songDir);
        addSongs(server);
        api.SetLoginUi(&ui);
        api.LoadConfig(cfg);
        logIn(api, server);
        lookup.SetAsk([this](const QString& text, TMsgBoxOnceInfo& info) {
            questions.append(text);
            if (tickBox)
                info.DoNotShowAgain = true;
            return answer;
        });
        lookup.SetDelay([this](quint32 ms) {
            pauses.append(lookup.Progress() ? lookup.Progress()->MessageText() : QString());
            EXPECT_EQ(ms, 2000u);
            if (cancelAfterPause > 0 && pauses.size() == cancelAfterPause)
                lookup.Progress()->SetAborted(true);
        });
        lookup.SetShowError([this](const QString& m) { errors.append(m); });
    }
    void TearDown() override { installLanguage(QStringLiteral("English")); }

    // Writes a song file; its row as the grid hands it over (call scan() to fill the tables).
    TLookupRow song(const QString& name, const QString& title, const QString& text, const QString& ccli = QString())
    {
        const QString path = songDir + QLatin1Char('/') + name;
        QByteArray bytes = "#Title=" + title.toUtf8() + "\r\n";
        if (!ccli.isEmpty())
            bytes += "#CCLI=" + ccli.toUtf8() + "\r\n";
        bytes += "---\r\n" + text.toUtf8();
        EXPECT_TRUE(test::writeFile(path, bytes));
        return {path, title, ccli, {}};
    }
    // Fills the tables and gives the rows their records' stamps.
    void scan(QList<TLookupRow>* rows = nullptr)
    {
        songs.AddUpdateAllSongs(songDir, nullptr);
        if (rows)
            for (TLookupRow& r : *rows)
                r.Stamp = songs.SongsMemTable().record(songs.SongsMemTable().findFileName(r.AbsoluteFileName)).fileStamp();
    }
    QString gridCCLI(const QString& path)
    {
        const int row = songs.SongsMemTable().findFileName(path);
        return row < 0 ? QStringLiteral("<none>") : songs.SongsMemTable().value(row, SongField::CCLI).toString();
    }

    QTemporaryDir dir;
    QString songDir;
    QString cfg = dir.filePath(QStringLiteral("SongSelect.cfg"));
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

TEST_F(SongSelectLookupTest, OneRowWithAUniqueMatchChangesOnlyTheNumberLine)
{
    // A Windows-1252 song with a trailing blank: only the "#CCLI" line is added, the rest of
    // the file keeps its bytes and its encoding.
    const QString path = songDir + QStringLiteral("/amazing.sng");
    const QByteArray head = "#Title=Amazing Grace\r\n#Author=John Newton \xB7 1779\r\n";
    const QByteArray rest = "---\r\nAmazing grace, how sweet the sound \r\nthat saved a wretch like me\r\n";
    ASSERT_TRUE(test::writeFile(path, head + rest));
    QList<TLookupRow> rows{{path, QStringLiteral("Amazing Grace"), QString(), {}}};
    scan(&rows);
    // The song is in the schedule too.
    songs.tbAblaufplan().appendRecord(songs.SongsMemTable().record(0));
    lookup.Execute(rows);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(pauses.isEmpty()); // one row: no pause
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(test::readFile(path), head + "#CCLI=22025\r\n" + rest);
    EXPECT_EQ(gridCCLI(path), QStringLiteral("22025"));
    // The record took the stamp of what was written.
    const platform::FileStamp now = platform::fileStampOf(path, test::readFile(path));
    EXPECT_EQ(songs.SongsMemTable().record(songs.SongsMemTable().findFileName(path)).fileStamp(), now);
    EXPECT_EQ(songs.tbAblaufplan().record(0).text(SongField::CCLI), QStringLiteral("22025"));
    EXPECT_EQ(songs.tbAblaufplan().record(0).fileStamp(), now);
}

// A failure of the connection itself ends the whole walk; its message is the caller's to show.
TEST_F(SongSelectLookupTest, ATransportFailureEndsTheWalk)
{
    TSongSelectSettings unreachable = server.settings();
    unreachable.ApiHost = QStringLiteral("127.0.0.1:1"); // nothing listens there
    TSongSelectAPI offline(unreachable);
    offline.SetLoginUi(&ui);
    offline.LoadConfig(cfg);
    TSongSelectLookup command(offline, settings, songs, nullptr);
    command.SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
    command.SetShowError([this](const QString& m) { errors.append(m); });
    command.SetDelay([this](quint32) { pauses.append(QString()); });
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful)};
    scan();
    EXPECT_THROW(command.Execute(rows), EQKInternetException);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(pauses.isEmpty());
    EXPECT_EQ(ui.logins, 0);
    EXPECT_EQ(command.Progress(), nullptr);
}

TEST_F(SongSelectLookupTest, ThreeRowsOneAlreadyNumberedInBothLanguages)
{
    for (const bool german : {false, true}) {
        installLanguage(german ? QStringLiteral("Deutsch") : QStringLiteral("English"));
        pauses.clear();
        server.clearRequests();
        QList<TLookupRow> rows = {
            song(QStringLiteral("a%1.sng").arg(german), QStringLiteral("Amazing Grace"), kAmazing),
            song(QStringLiteral("b%1.sng").arg(german), QStringLiteral("Great Is Thy Faithfulness"), kFaithful, QStringLiteral("777")),
            song(QStringLiteral("c%1.sng").arg(german), QStringLiteral("Holy Holy Holy"), kHoly),
        };
        scan(&rows);
        lookup.Execute(rows);
        const QString notFound = german ? QStringLiteral("Nicht gefunden oder nicht eindeutig.") : QStringLiteral("Not found or not unique.");
        EXPECT_EQ(pauses, (QStringList{QStringLiteral("Amazing Grace: 22025"), QStringLiteral("Holy Holy Holy: ") + notFound}));
        EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
        EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("777"));
        EXPECT_EQ(fileCCLI(rows[2].AbsoluteFileName), QString()); // two matches: nothing written
        EXPECT_EQ(gridCCLI(rows[2].AbsoluteFileName), QString());
        EXPECT_TRUE(errors.isEmpty());
    }
}

// The lookup writes a number only for a unique match with a song's number: every result takes
// part in the matching whatever its number, so a result numbered 0 (or below) beside another
// match leaves the song ambiguous, and a preview that normalises to nothing matches any text.
TEST_F(SongSelectLookupTest, OnlyAUniqueMatchWithASongsNumberIsWritten)
{
    const QString empty = QStringLiteral("!?| - |"); // lines that all normalise to nothing
    const QString seed = test::fixturePath(QStringLiteral("fuzz/songselect_search/negative-song-number.json"));
    struct Case {
        const char* name;
        QList<FakeSong> results; // empty: the fuzzer's seed is the answer
        QString written;         // the number in the file afterwards ('': none)
    };
    const Case cases[] = {
        {"(0, 1443) both matching",
         {fakeSong(0, {}, QStringLiteral("Amazing grace")), fakeSong(1443, {}, QStringLiteral("saved a wretch"))}, {}},
        {"(-3818) alone", {fakeSong(-3818, {}, QStringLiteral("Amazing grace"))}, {}},
        {"(1443) alone", {fakeSong(1443, {}, QStringLiteral("Amazing grace"))}, QStringLiteral("1443")},
        {"(0) matching and (1443) not",
         {fakeSong(0, {}, QStringLiteral("Amazing grace")), fakeSong(1443, {}, QStringLiteral("other song"))}, {}},
        {"an empty preview beside a matching (1443)",
         {fakeSong(6, {}, empty), fakeSong(1443, {}, QStringLiteral("Amazing grace"))}, {}},
        {"an empty preview alone", {fakeSong(6, {}, empty)}, {}},
        {"the fuzzer's seed: (-3818) matching alone", {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A title of its own for each case: a search of its own.
        const QString title = QStringLiteral("Grace Case ") + QChar(u'A' + n++);
        if (c.results.isEmpty())
            server.failNext(QStringLiteral("/ss/v2/songs"), test::FakeAnswer::json(200, test::readFile(seed)));
        else
            server.setSearchResults(title, c.results);
        // The seed's preview is "songNumber": a song whose text holds that word.
        QList<TLookupRow> rows = {song(title + QStringLiteral(".sng"), title, kAmazing + QStringLiteral("songNumber\r\n"))};
        scan(&rows);
        const QByteArray before = test::readFile(rows[0].AbsoluteFileName);
        lookup.Execute(rows);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), c.written);
        EXPECT_EQ(gridCCLI(rows[0].AbsoluteFileName), c.written);
        if (c.written.isEmpty()) {
            EXPECT_EQ(test::readFile(rows[0].AbsoluteFileName), before);
        }
    }
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), n);
}

TEST_F(SongSelectLookupTest, CCLICellNumbers)
{
    const struct {
        const char* text;
        qint64 number;
    } cases[] = {
        {"", 0},         {"0", 0},          {"-5", -5},   {"+7", 7},   {"$10", 16},
        {"12 ", 0},      {"abc", 0},        {"-", 0},     {"$", 0},
        {"99999999999", 99999999999LL},     {"99999999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999999", 0},    {"$FFFFFFFFFFFFFFFF", std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCLICellNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST_F(SongSelectLookupTest, ZeroAndNegativeAreSearchedANumberBeyond32BitsIsKept)
{
    QList<TLookupRow> rows = {
        song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing, QStringLiteral("0")),
        song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful, QStringLiteral("-3")),
        song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly, QStringLiteral("99999999999")),
        song(QStringLiteral("d.sng"), QStringLiteral("Amazing"), kAmazing),
    };
    scan(&rows);
    lookup.Execute(rows);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("18723"));
    EXPECT_EQ(fileCCLI(rows[2].AbsoluteFileName), QStringLiteral("99999999999"));
    // The row after the big number is still looked up: the walk did not end there.
    EXPECT_EQ(fileCCLI(rows[3].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(pauses.size(), 3);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SongSelectLookupTest, CancelAfterTheSecondOfFiveRowsKeepsWhatWasWritten)
{
    QList<TLookupRow> rows;
    // Five titles, each a search of its own, all finding Amazing Grace.
    for (int i = 0; i < 5; ++i)
        rows.append(song(QStringLiteral("s%1.sng").arg(i), QStringLiteral("Amazing Grace").left(9 + i), kAmazing));
    scan(&rows);
    cancelAfterPause = 2;
    lookup.Execute(rows);
    EXPECT_EQ(pauses.size(), 2);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 2);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(rows[2].AbsoluteFileName), QString());
    EXPECT_EQ(lookup.Progress(), nullptr);
}

TEST_F(SongSelectLookupTest, TheQuestionAndItsCheckBox)
{
    const TLookupRow row = song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    scan();
    tickBox = true;
    answer = mrNo;
    lookup.Execute({row});
    EXPECT_FALSE(settings.MsgOnceSongSelectInfo()); // ticked + No: not remembered
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QString());
    answer = mrYes;
    lookup.Execute({row});
    EXPECT_TRUE(settings.MsgOnceSongSelectInfo()); // ticked + Yes: remembered
    EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("This function looks up the CCLI song number")));
    // The question's check box in German comes from this program's texts.
    installLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(TextById("IDS_DoNotShowAgain", "Do not show again"), QStringLiteral("Nicht mehr anzeigen"));
}

TEST_F(SongSelectLookupTest, NotLoggedInLogsInFirstAndACancelledLoginSendsNothing)
{
    const TLookupRow row = song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    scan();
    api.Config().Setoauth2_access_token(QString());
    api.Config().Setoauth2_refresh_token(QString());
    api.SaveConfig();
    ui.cancel = true;
    lookup.Execute({row});
    EXPECT_EQ(ui.logins, 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
    EXPECT_TRUE(errors.isEmpty());

    ui.cancel = false;
    lookup.Execute({row});
    EXPECT_EQ(ui.logins, 2);
    EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QStringLiteral("22025"));
}

// A lost login is told by the exception's kind, so it is recognised whatever the language of
// its message: one new login, one retry of the row.
TEST_F(SongSelectLookupTest, LostLoginGivesOneNewLoginAndOneRetryInEitherLanguage)
{
    enum class Loss { RefreshRefused, TokensGoneFromTheFile, TokenRevoked };
    int n = 0;
    for (const bool german : {false, true}) {
        for (const Loss loss : {Loss::RefreshRefused, Loss::TokensGoneFromTheFile, Loss::TokenRevoked}) {
            SCOPED_TRACE(testing::Message() << "german " << german << " loss " << int(loss));
            installLanguage(german ? QStringLiteral("Deutsch") : QStringLiteral("English"));
            const TLookupRow row = song(QStringLiteral("a%1.sng").arg(++n), QStringLiteral("Amazing Grace"), kAmazing);
            scan();
            // A client of its own each time: an empty search cache, so the search is sent.
            TSongSelectAPI fresh(server.settings());
            fresh.SetLoginUi(&ui);
            fresh.LoadConfig(cfg);
            logIn(fresh, server);
            if (loss == Loss::RefreshRefused) {
                // The token has expired and the refresh is refused.
                fresh.Config().Setoauth2_access_token_expiry(0);
                fresh.SaveConfig();
                server.failNextTokenWithInvalidGrant();
            } else if (loss == Loss::TokenRevoked) {
                // The login was revoked at the service: its expiry lies ahead, but the API
                // answers 401 invalid_token.
                fresh.Config().Setoauth2_access_token(QStringLiteral("revoked-%1").arg(n));
                fresh.SaveConfig();
            } else {
                // The product logged out meanwhile: the file holds no tokens any more.
                TSongSelectAPI product(server.settings());
                product.LoadConfig(cfg);
                product.Config().Setoauth2_access_token(QString());
                product.Config().Setoauth2_refresh_token(QString());
                product.Config().Setoauth2_access_token_expiry(0);
                product.SaveConfig();
            }
            const int loginsBefore = ui.logins;
            TSongSelectLookup command(fresh, settings, songs, nullptr);
            command.SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
            command.SetShowError([this](const QString& m) { errors.append(m); });
            server.clearRequests();
            command.Execute({row});
            EXPECT_EQ(ui.logins, loginsBefore + 1);
            // The revoked token's search was sent and refused; the others failed before it.
            EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), loss == Loss::TokenRevoked ? 2 : 1);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
            EXPECT_EQ(fileCCLI(row.AbsoluteFileName), QStringLiteral("22025"));
        }
    }
}

TEST_F(SongSelectLookupTest, AFailedRetryEndsTheWalkWithItsMessage)
{
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Amazing Grace"), kAmazing)};
    scan();
    api.Config().Setoauth2_access_token_expiry(0);
    api.SaveConfig();
    server.failNextTokenWithInvalidGrant();
    server.setHandler(QStringLiteral("/ss/v2/songs"), [](const test::FakeRequest&) {
        return test::FakeAnswer::json(400, R"({"error":"invalid_grant"})");
    });
    lookup.Execute(rows);
    EXPECT_EQ(ui.logins, 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1); // the retry; the second row never searched
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again.")}));
    EXPECT_EQ(fileCCLI(rows[1].AbsoluteFileName), QString());
}

TEST_F(SongSelectLookupTest, ACancelledNewLoginEndsTheWalkQuietly)
{
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful)};
    scan();
    api.Config().Setoauth2_access_token_expiry(0);
    api.SaveConfig();
    server.failNextTokenWithInvalidGrant();
    ui.cancel = true;
    lookup.Execute(rows);
    EXPECT_EQ(ui.logins, 1);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
}

// The service failing for a row (an error page, an answer that is no JSON, an answer larger
// than an answer may be) counts the row as not found, the walk goes on, and its end says how
// many rows the service failed for, with the first error.
TEST_F(SongSelectLookupTest, OtherServiceErrorsCountAsNotFoundAndAreToldAtTheEnd)
{
    server.addSong(fakeSong(4321, QStringLiteral("Be Thou My Vision"), QStringLiteral("Be thou my vision|O Lord of my heart")));
    const QList<TLookupRow> rows = {
        song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
        song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
        song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly),
        song(QStringLiteral("d.sng"), QStringLiteral("Be Thou My Vision"),
             QStringLiteral("Be Thou my Vision, O Lord of my heart\r\n"))};
    scan();
    server.failNext(QStringLiteral("/ss/v2/songs"),
                    {500, "text/html", "<html><body>Service Unavailable</body></html>", {}});
    server.failNext(QStringLiteral("/ss/v2/songs"), {200, "application/json", "<html>maintenance</html>", {}});
    server.failNext(QStringLiteral("/ss/v2/songs"),
                    test::FakeAnswer::json(200, QByteArray(THttpStream::kDefaultMaxAnswerSize + 1, ' ')));
    lookup.Execute(rows);
    EXPECT_EQ(ui.logins, 0);
    EXPECT_EQ(pauses, (QStringList{QStringLiteral("Amazing Grace: Not found or not unique."),
                                   QStringLiteral("Great Is Thy Faithfulness: Not found or not unique."),
                                   QStringLiteral("Holy Holy Holy: Not found or not unique."),
                                   QStringLiteral("Be Thou My Vision: 4321")}));
    EXPECT_EQ(errors, (QStringList{QStringLiteral("3 songs could not be looked up because the SongSelect service "
                                                  "failed; they count as not found:\nAmazing Grace\n"
                                                  "Great Is Thy Faithfulness\nHoly Holy Holy\nThe first error was:\n"
                                                  "Unknown Error (HTTP Status code: 500), Error "
                                                  "<html><body>Service Unavailable</body></html>\r\n")}));
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QString());
    EXPECT_EQ(fileCCLI(rows[3].AbsoluteFileName), QStringLiteral("4321"));

    // A walk the service did not fail for says nothing more.
    errors.clear();
    lookup.Execute({song(QStringLiteral("e.sng"), QStringLiteral("Amazing Grace"), kAmazing)});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

// The retry after a new login fails after the service had already failed for an earlier row:
// one box says both, the error that ended the walk and the song the service failed for.
TEST_F(SongSelectLookupTest, AFailedRetryAfterAnEarlierServiceFailureShowsOneBox)
{
    const QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
                                    song(QStringLiteral("b.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                                    song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly)};
    scan();
    int searches = 0;
    server.setHandler(QStringLiteral("/ss/v2/songs"), [&searches](const test::FakeRequest&) {
        // The first row: the service fails; from then on the login is refused, also after the new one.
        if (searches++ == 0)
            return test::FakeAnswer{500, "text/html", "down", {}};
        return test::FakeAnswer::json(400, R"({"error":"invalid_grant"})");
    });
    lookup.Execute(rows);
    EXPECT_EQ(ui.logins, 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 3); // a, b, b's retry; c never searched
    ASSERT_EQ(errors.size(), 1) << errors.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_EQ(errors[0], QStringLiteral("Access to CCLI® denied (invalid_grant). Please login again.\n\n"
                                        "1 song could not be looked up because the SongSelect service failed; it "
                                        "counts as not found:\nGreat Is Thy Faithfulness\nThe first error was:\n"
                                        "Unknown Error (HTTP Status code: 500), Error down\r\n"));
}

// The end of the walk names the songs the service failed for, the first five and then how many
// more, with the count read right for one song and for several, in both languages.
TEST_F(SongSelectLookupTest, TheEndOfTheWalkNamesTheFailedSongsInBothLanguages)
{
    struct Case {
        const char* language;
        int failed;
        QString expected; // %1: the titles, %2: the first error
    };
    const Case cases[] = {
        {"English", 1,
         QStringLiteral("1 song could not be looked up because the SongSelect service failed; it counts as not found:\n"
                        "%1\nThe first error was:\n%2")},
        {"English", 7,
         QStringLiteral("7 songs could not be looked up because the SongSelect service failed; they count as not "
                        "found:\n%1\nand 2 more\nThe first error was:\n%2")},
        {"Deutsch", 1,
         QStringLiteral("1 Song konnte nicht nachgeschlagen werden, weil der SongSelect-Service einen Fehler meldete; "
                        "er gilt als nicht gefunden:\n%1\nDer erste Fehler war:\n%2")},
        {"Deutsch", 6,
         QStringLiteral("6 Songs konnten nicht nachgeschlagen werden, weil der SongSelect-Service einen Fehler meldete; "
                        "sie gelten als nicht gefunden:\n%1\nund 1 weiterer\nDer erste Fehler war:\n%2")},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.failed));
        installLanguage(QString::fromLatin1(c.language));
        QList<TLookupRow> rows;
        QStringList titles;
        for (int i = 0; i < c.failed; ++i) {
            ++made;
            const QString title = QStringLiteral("Song %1").arg(made);
            rows << song(QStringLiteral("s%1.sng").arg(made), title, QStringLiteral("Line of song %1\r\n").arg(made));
            if (i < 5)
                titles << title;
            server.failNext(QStringLiteral("/ss/v2/songs"), {500, "text/html", "down", {}});
        }
        // A song found after the failures is not named.
        rows << song(QStringLiteral("amazing%1.sng").arg(made), QStringLiteral("Amazing Grace"), kAmazing);
        scan();
        errors.clear();
        lookup.Execute(rows);
        ASSERT_EQ(errors.size(), 1) << errors.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_EQ(errors[0], c.expected.arg(titles.join(u'\n'),
                                            QStringLiteral("Unknown Error (HTTP Status code: 500), Error down\r\n")));
        EXPECT_EQ(fileCCLI(rows.last().AbsoluteFileName), QStringLiteral("22025"));
    }
}

TEST_F(SongSelectLookupTest, ReadOnlySongEndsTheWalkAndKeepsEarlierRows)
{
    QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                              song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
                              song(QStringLiteral("c.sng"), QStringLiteral("Holy Holy Holy"), kHoly)};
    scan(&rows);
    ASSERT_EQ(::chmod(QFile::encodeName(rows[1].AbsoluteFileName).constData(), 0444), 0);
    const QByteArray before = test::readFile(rows[1].AbsoluteFileName);
    EXPECT_THROW(lookup.Execute(rows), EFileError);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(gridCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
    EXPECT_EQ(test::readFile(rows[1].AbsoluteFileName), before);
    EXPECT_EQ(gridCCLI(rows[1].AbsoluteFileName), QString());
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 2); // the third row never searched
    EXPECT_EQ(lookup.Progress(), nullptr);
}

// A song the product saved after the scan is not overwritten: the grid's values of it are
// stale, and a later grid edit would write them back over the product's change.
TEST_F(SongSelectLookupTest, SongChangedElsewhereIsNotWritten)
{
    QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)};
    scan(&rows);
    const QByteArray theirs = "#Title=Amazing Grace\r\n#Author=John Newton\r\n---\r\n" + kAmazing.toUtf8();
    ASSERT_TRUE(test::writeFile(rows[0].AbsoluteFileName, theirs));
    try {
        lookup.Execute(rows);
        ADD_FAILURE() << "written";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(u'"' + rows[0].AbsoluteFileName + u'"')) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("F5"))) << e.message().toStdString();
    }
    EXPECT_EQ(test::readFile(rows[0].AbsoluteFileName), theirs);
    EXPECT_EQ(gridCCLI(rows[0].AbsoluteFileName), QString());
}

// F5 reads the all-songs table only: for a row of the schedule the message points to what
// reads the schedule again.
TEST_F(SongSelectLookupTest, ScheduleSongChangedElsewhereIsNotSentToF5)
{
    QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)};
    scan(&rows);
    rows[0].InSchedule = true;
    const QByteArray theirs = "#Title=Amazing Grace\r\n#Author=John Newton\r\n---\r\n" + kAmazing.toUtf8();
    ASSERT_TRUE(test::writeFile(rows[0].AbsoluteFileName, theirs));
    try {
        lookup.Execute(rows);
        ADD_FAILURE() << "written";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(u'"' + rows[0].AbsoluteFileName + u'"')) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("F5"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("load the schedule again"))) << e.message().toStdString();
    }
    EXPECT_EQ(test::readFile(rows[0].AbsoluteFileName), theirs);
}

// A song file that begins with the UTF-8 mark but holds a byte that is not UTF-8 cannot be
// decoded: the scan passed it over, and a row naming it (from a schedule, or a file replaced
// since) is refused as unreadable; it is neither searched nor rewritten in another encoding.
TEST_F(SongSelectLookupTest, ASongWhoseBytesBreakItsUtf8MarkIsNotRewritten)
{
    const QByteArray bytes = test::readFile(test::fixturePath(QStringLiteral("songs/utf8-mark-invalid-byte.sng")));
    const QString path = songDir + QStringLiteral("/amazing.sng");
    ASSERT_TRUE(test::writeFile(path, bytes));
    QList<TLookupRow> rows = {song(QStringLiteral("faithful.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful),
                              {path, QStringLiteral("Amazing Grace"), QString(), {}}};
    scan(); // the file gives no record
    EXPECT_EQ(songs.SongsMemTable().findFileName(path), -1);
    try {
        lookup.Execute(rows);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot read file \"%1\".").arg(path))) << e.message().toStdString();
    }
    EXPECT_EQ(test::readFile(path), bytes);
    // The row before it was looked up and written; the song itself never searched.
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("18723"));
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
    EXPECT_THROW(ReadSongBody(path), EFileError);
}

// A song that is no song file now (replaced since the scan by a named pipe, whose blocking
// open would wait for a writer for good, or by a link to /dev/zero, which never ends), or one
// larger than any song file: the lookup refuses it at once with a message naming the file,
// sends no search for it and leaves it alone.
TEST_F(SongSelectLookupTest, WhatIsNoSongFileIsRefusedAndNotSearched)
{
    installLanguage(QStringLiteral("English"));
    const QByteArray head = "#Title=Amazing Grace\r\n---\r\n" + kAmazing.toUtf8();
    const qint64 hugeSize = 16 * kMaxSongFileSize;
    for (const test::NotASongCase& c : test::kNotASongCases) {
        SCOPED_TRACE(c.kind);
        const bool huge = QByteArray(c.kind) == "huge";
        QDir(songDir).removeRecursively();
        QDir().mkpath(songDir);
        QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)};
        const QString path = rows[0].AbsoluteFileName;
        if (huge) {
            ASSERT_TRUE(test::writeSparseFile(path, head, hugeSize));
        }
        scan(&rows);
        ASSERT_EQ(gridCCLI(path), QString()); // listed
        if (!huge) {
            ASSERT_TRUE(test::makeNotASongFile(path, c.kind));
        }
        const test::FifoRescue rescue(path);
        const int searches = server.countTo(QStringLiteral("/ss/v2/songs"));
        QElapsedTimer took;
        took.start();
        try {
            lookup.Execute(rows);
            ADD_FAILURE() << "not refused";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.message().contains(u'"' + path + u'"')) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1StringView(c.says))) << e.message().toStdString();
        }
        EXPECT_LT(took.elapsed(), test::kReturnsAtOnceMs);
        EXPECT_FALSE(rescue.freedAReader()) << "the open waited for a writer";
        EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), searches);
        if (huge) {
            EXPECT_EQ(QFileInfo(path).size(), hugeSize);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.read(head.size()), head);
        } else {
            EXPECT_TRUE(test::isNotASongFile(path, c.kind));
        }
        EXPECT_EQ(gridCCLI(path), QString());
        EXPECT_EQ(lookup.Progress(), nullptr);
    }
}

TEST_F(SongSelectLookupTest, ASongNamedTwiceIsLookedUpOnce)
{
    QList<TLookupRow> rows = {song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing),
                              song(QStringLiteral("b.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful)};
    rows.append(rows[0]); // a schedule that holds the song twice
    scan(&rows);
    lookup.Execute(rows);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(pauses.size(), 2);
    EXPECT_EQ(fileCCLI(rows[0].AbsoluteFileName), QStringLiteral("22025"));
}

// One song file that the scan lists under three paths (its own, a link to it, and a link to its
// folder) is one song, whichever of its rows comes first: it is searched once, and once written
// every record of it, under each path and in the schedule too, shows the number and carries the
// stamp of what was written; the walk goes on to the songs after it.
TEST_F(SongSelectLookupTest, ASongFileReachedUnderThreePathsIsLookedUpOnce)
{
    for (const int first : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "first row: path " << first);
        QDir(songDir).removeRecursively();
        QDir().mkpath(songDir + QStringLiteral("/real"));
        const QString real = songDir + QStringLiteral("/real/amazing.sng");
        ASSERT_TRUE(test::writeFile(real, "#Title=Amazing Grace\r\n---\r\n" + kAmazing.toUtf8()));
        const QString fileLink = songDir + QStringLiteral("/amazing-link.sng");
        ASSERT_TRUE(QFile::link(real, fileLink));
        ASSERT_TRUE(QFile::link(songDir + QStringLiteral("/real"), songDir + QStringLiteral("/linked")));
        const QString throughFolderLink = songDir + QStringLiteral("/linked/amazing.sng");
        const TLookupRow after = song(QStringLiteral("faithful.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful);
        scan();
        SongTable& all = songs.SongsMemTable();
        ASSERT_EQ(all.recordCount(), 4);
        const QStringList paths = {real, fileLink, throughFolderLink};
        for (const QString& path : paths)
            ASSERT_GE(all.findFileName(path), 0) << path.toStdString();
        // The schedule holds the song by its link.
        songs.tbAblaufplan().clear();
        songs.tbAblaufplan().appendRecord(all.record(all.findFileName(fileLink)));
        // A client of its own each time: an empty search cache, so every search is sent.
        TSongSelectAPI client(server.settings());
        client.SetLoginUi(&ui);
        client.LoadConfig(cfg);
        logIn(client, server);
        TSongSelectLookup command(client, settings, songs, nullptr);
        command.SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
        command.SetShowError([this](const QString& m) { errors.append(m); });
        command.SetDelay([&](quint32) { pauses.append(command.Progress()->MessageText()); });
        const auto rowOf = [&](const QString& path) {
            const SongRecord& r = all.record(all.findFileName(path));
            return TLookupRow{path, r.text(SongField::Title), QString(), r.fileStamp()};
        };
        QList<TLookupRow> rows;
        for (int i = 0; i < 3; ++i)
            rows << rowOf(paths[(first + i) % 3]);
        rows << rowOf(after.AbsoluteFileName);
        server.clearRequests();
        pauses.clear();
        errors.clear();

        EXPECT_NO_THROW(command.Execute(rows));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 2);
        EXPECT_EQ(pauses, (QStringList{QStringLiteral("Amazing Grace: 22025"), QStringLiteral("Great Is Thy Faithfulness: 18723")}));
        EXPECT_EQ(fileCCLI(real), QStringLiteral("22025"));
        EXPECT_EQ(fileCCLI(after.AbsoluteFileName), QStringLiteral("18723"));
        const platform::FileStamp now = platform::fileStampOf(real, test::readFile(real));
        for (const QString& path : paths) {
            EXPECT_EQ(gridCCLI(path), QStringLiteral("22025")) << path.toStdString();
            EXPECT_EQ(all.record(all.findFileName(path)).fileStamp(), now) << path.toStdString();
        }
        EXPECT_EQ(songs.tbAblaufplan().record(0).text(SongField::CCLI), QStringLiteral("22025"));
        EXPECT_EQ(songs.tbAblaufplan().record(0).fileStamp(), now);
        EXPECT_TRUE(QFileInfo(fileLink).isSymLink());
    }
}

TEST_F(SongSelectLookupTest, ASongNameThatIsNotUtf8IsNotWritten)
{
    // "Café.sng" in Windows-1252, as an old archive unpacks it.
    const QByteArray raw = QFile::encodeName(songDir) + "/Caf\xE9.sng";
    const QByteArray content = "#Title=Amazing Grace\r\n---\r\n" + kAmazing.toUtf8();
    ASSERT_TRUE(test::writeFileAtNativePath(raw, content));
    scan();
    ASSERT_EQ(songs.SongsMemTable().recordCount(), 1);
    const QString path = songs.SongsMemTable().record(0).text(SongField::AbsoluteFileName);
    try {
        lookup.Execute({{path, QStringLiteral("Amazing Grace"), QString(), songs.SongsMemTable().record(0).fileStamp()}});
        ADD_FAILURE() << "written";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("rename the file in the file manager"))) << e.message().toStdString();
    }
    struct stat st;
    ASSERT_EQ(::stat(raw.constData(), &st), 0);
    EXPECT_EQ(st.st_size, content.size());
}

TEST_F(SongSelectLookupTest, WithoutCredentialsTheCommandSaysSo)
{
    TSongSelectSettings bare = server.settings();
    bare.SubscriptionKey.clear();
    TSongSelectAPI unset(bare);
    TSongSelectLookup command(unset, settings, songs, nullptr);
    QStringList shown;
    command.SetShowError([&](const QString& m) { shown.append(m); });
    command.SetAsk([](const QString&, TMsgBoxOnceInfo&) { ADD_FAILURE() << "asked"; return int(mrNo); });
    command.Execute({song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("not set up")));
    // It says where the values go.
    EXPECT_TRUE(shown[0].contains(u'"' + SongSelectSettingsFileName() + u'"')) << shown[0].toStdString();
    installLanguage(QStringLiteral("Deutsch"));
    command.Execute({song(QStringLiteral("a.sng"), QStringLiteral("Amazing Grace"), kAmazing)});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("SongSelect ist auf diesem Computer nicht eingerichtet"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("„") + SongSelectSettingsFileName() + QStringLiteral("“"))) << shown[1].toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(ReadSongBodyTest, LinesAfterTheSeparator)
{
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("x.sng"));
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\n--\r\n---\nline 1\rline 2\r\n"));
    EXPECT_EQ(ReadSongBody(f), QStringLiteral("line 1\r\nline 2\r\n"));
    // The header ends where the scan ends it: at the first line beginning with "---".
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\n---x\r\n#CCLI=999\r\n"));
    EXPECT_EQ(ReadSongBody(f), QStringLiteral("#CCLI=999\r\n"));
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\nno separator\r\n"));
    EXPECT_EQ(ReadSongBody(f), QString());
    ASSERT_TRUE(test::writeFile(f, "#Title=x\r\n---\r\nGr\xFC\xDF Gott\r\n")); // Windows-1252
    EXPECT_EQ(ReadSongBody(f), QStringLiteral("Grüß Gott\r\n"));
    EXPECT_THROW(ReadSongBody(dir.filePath(QStringLiteral("missing.sng"))), EFileError);
}

// --- the commands on the main window -------------------------------------------------------------

namespace {

class SongSelectCommandsTest : public test::MainFormFixture {
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        ASSERT_TRUE(server.isValid());
        addSongs(server);
        api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(cfgDir.filePath(QStringLiteral("SongSelect.cfg")));
        logIn(*api, server);
        SongSelectAPI = api.get();
    }
    void TearDown() override
    {
        SongSelectAPI = nullptr;
        MainFormFixture::TearDown();
    }
    // A client of its own, logged in, with an empty search cache; the next form uses it.
    void freshClient()
    {
        SongSelectAPI = nullptr;
        api = std::make_unique<TSongSelectAPI>(server.settings());
        api->LoadConfig(cfgDir.filePath(QStringLiteral("SongSelect.cfg")));
        logIn(*api, server);
        SongSelectAPI = api.get();
    }
    // The form's commands with the fake login dialogs, no question and no pauses.
    TSongSelectCommands& commands(TTunelogForm& form)
    {
        TSongSelectCommands* c = form.SongSelectCommands();
        EXPECT_NE(c, nullptr);
        auto fake = std::make_unique<FakeLoginUi>(server);
        ui = fake.get();
        c->SetLoginUi(std::move(fake));
        c->Lookup().SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
        c->Lookup().SetPauseMs(0);
        c->Lookup().SetDelay([this](quint32 ms) { delays << ms; });
        c->Lookup().SetShowError([this](const QString& m) { errors << m; });
        return *c;
    }
    QString writeSongText(const QString& name, const QString& title, const QString& text)
    {
        const QString path = songs.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(test::writeFile(path, "#Title=" + title.toUtf8() + "\r\n---\r\n" + text.toUtf8()));
        return path;
    }
    static int rowOf(TTunelogForm& form, const QString& title)
    {
        const QAbstractItemModel* m = form.Grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, form.GridColumn(colTitle)).data().toString() == title)
                return r;
        return -1;
    }

    FakeSongSelectServer server;
    QTemporaryDir cfgDir;
    std::unique_ptr<TSongSelectAPI> api;
    FakeLoginUi* ui = nullptr;
    QList<quint32> delays;
};

} // namespace

// The rows handed to the lookup say whether they are the schedule's, whose song changed by
// another program is read again by loading the schedule, not by F5.
TEST_F(SongSelectCommandsTest, RowsOfTheScheduleAreHandedOverAsSuch)
{
    const QString a = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    QDir().mkpath(GetProductDataFolder());
    ASSERT_TRUE(test::writeFile(GetProductDataFolder() + QStringLiteral("Autosave.col"),
                                "object AblaufPlanItems: TAblaufPlanItems\r\n  items = <\r\n    item\r\n"
                                "      FileName = 'amazing.sng'\r\n      Props = []\r\n    end>\r\nend\r\n"));
    TTunelogForm form;
    TSongSelectCommands& c = commands(form);
    showForm(form, 1);
    QAbstractItemView* grid = form.Grid();
    for (const bool schedule : {false, true}) {
        SCOPED_TRACE(schedule);
        if (schedule)
            form.btnLoadSchedule->trigger();
        ASSERT_EQ(&form.ShownTable() == &form.SongsDataModule().tbAblaufplan(), schedule);
        grid->selectAll();
        const QList<TLookupRow> rows = c.SelectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].AbsoluteFileName, a);
        EXPECT_EQ(rows[0].InSchedule, schedule);
    }
}

// The main road: select songs, press "SongSelect", the numbers land in the files and the grid;
// the song's path is the record's own (a song in a subfolder too), and a later grid edit of
// that song writes back as usual (the record and the preview took the new file stamp).
TEST_F(SongSelectCommandsTest, LookupFromTheToolbarThenAGridEditOfTheSameSong)
{
    const QString a = writeSongText(QStringLiteral("Praise/Old/amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    const QString b = writeSongText(QStringLiteral("faithful.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful);
    TTunelogForm form;
    TSongSelectCommands& c = commands(form);
    showForm(form, 2);
    form.dxSongtextDockPanel->show();
    QAbstractItemView* grid = form.Grid();
    grid->setCurrentIndex(grid->model()->index(rowOf(form, QStringLiteral("Amazing Grace")), form.GridColumn(colTitle)));
    ASSERT_EQ(form.Preview()->SongMemoSongFileName(), a);
    grid->selectAll();
    ASSERT_TRUE(form.btnSongSelect->isEnabled());
    EXPECT_EQ(c.SelectedRows().size(), 2);

    form.btnSongSelect->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(delays, (QList<quint32>{0, 0}));
    EXPECT_EQ(fileCCLI(a), QStringLiteral("22025"));
    EXPECT_EQ(fileCCLI(b), QStringLiteral("18723"));
    const int row = rowOf(form, QStringLiteral("Amazing Grace"));
    EXPECT_EQ(grid->model()->index(row, form.GridColumn(songGridColumnByField(u"CCLI"))).data().toString(),
              QStringLiteral("22025"));

    // Edit mode: the author of the looked-up song is written back into its file.
    form.btnEdit->trigger();
    QAbstractItemModel* m = grid->model();
    const int author = form.GridColumn(songGridColumnByField(u"Author"));
    grid->setCurrentIndex(m->index(row, author));
    ASSERT_TRUE(m->setData(m->index(row, author), QStringLiteral("John Newton")));
    ASSERT_TRUE(form.PostPendingEdit());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    const QByteArray written = test::readFile(a);
    EXPECT_TRUE(written.contains("#Author=John Newton\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("#CCLI=22025\r\n")) << written.constData();
}

// Text typed into an open cell editor is written before the rows are taken, so it is neither
// lost nor written back later over the number found.
TEST_F(SongSelectCommandsTest, AnOpenCellEditorIsPostedBeforeTheLookup)
{
    const QString a = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    TTunelogForm form;
    commands(form);
    showForm(form, 1);
    form.btnEdit->trigger();
    TSongGridView* grid = form.Grid();
    const QModelIndex cell = grid->model()->index(0, form.GridColumn(songGridColumnByField(u"Author")));
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    QWidget* editor = grid->indexWidget(cell);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Newton"));

    form.btnSongSelect->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(form.SongsDataModule().SongsMemTable().state(), SongTableState::Browse);
    const QByteArray written = test::readFile(a);
    EXPECT_TRUE(written.contains("#Author=Newton\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("#CCLI=22025\r\n")) << written.constData();
    EXPECT_TRUE(delays.isEmpty()); // one row: no pause
}

TEST_F(SongSelectCommandsTest, TheButtonFollowsTheSelection)
{
    writeSongText(QStringLiteral("a.sng"), QStringLiteral("Alpha"), kAmazing);
    writeSongText(QStringLiteral("b.sng"), QStringLiteral("Beta"), kFaithful);
    TTunelogForm form;
    commands(form);
    EXPECT_TRUE(form.btnSongSelect->isEnabled()); // enabled at start
    for (QAction* a : {form.btnSongSelectLogin, form.btnSongSelectLogout, form.btnCCLIDisclaimer})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    showForm(form, 2);
    QAbstractItemView* grid = form.Grid();
    grid->clearSelection();
    EXPECT_FALSE(form.btnSongSelect->isEnabled());
    grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(form.btnSongSelect->isEnabled());

    // Grouping gives the grid a new model and selection model; the button follows that one.
    form.SetGroupColumns({form.GridColumn(colTitle)});
    QCoreApplication::processEvents();
    grid->clearSelection();
    EXPECT_FALSE(form.btnSongSelect->isEnabled());
    grid->selectAll();
    EXPECT_TRUE(form.btnSongSelect->isEnabled());
}

namespace {

// Clicks the toolbar button (at `at`, the button's centre when null), and once its menu has
// opened, clicks `item` in it, as the user does. False when the menu never opened.
bool chooseFromButtonMenu(QToolButton* button, QMenu* menu, QAction* item, QPoint at = QPoint())
{
    bool chosen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (chosen || QApplication::activePopupWidget() != menu)
            return;
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton, {}, at.isNull() ? button->rect().center() : at);
    const bool closed = QTest::qWaitFor([&] { return chosen && !menu->isVisible(); }, 2000);
    return chosen && closed;
}

} // namespace

// Only the lookup needs selected rows: with none, the toolbar button still opens its menu,
// and login, logout and the terms page run from it; with rows, its arrow opens the menu.
TEST_F(SongSelectCommandsTest, TheMenuCommandsNeedNoSelectedRows)
{
    writeSongText(QStringLiteral("a.sng"), QStringLiteral("Alpha"), kAmazing);
    TTunelogForm form;
    TSongSelectCommands& c = commands(form);
    QStringList pages;
    c.SetOpenUrl([&](const QString& url) {
        pages << url;
        return true;
    });
    showForm(form, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Grid()->clearSelection();
    ASSERT_FALSE(form.btnSongSelect->isEnabled());
    auto* button = qobject_cast<QToolButton*>(form.StandardBar()->widgetForAction(form.btnSongSelect));
    ASSERT_NE(button, nullptr);

    EXPECT_TRUE(chooseFromButtonMenu(button, form.smSongSelect, form.btnSongSelectLogout));
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/endsession")), 1);
    EXPECT_FALSE(api->IsLoggedIn());
    EXPECT_TRUE(chooseFromButtonMenu(button, form.smSongSelect, form.btnSongSelectLogin));
    EXPECT_TRUE(api->IsLoggedIn());
    EXPECT_TRUE(chooseFromButtonMenu(button, form.smSongSelect, form.btnCCLIDisclaimer));
    EXPECT_EQ(pages, QStringList{server.settings().TermsUrl + QStringLiteral("eula.htm")});
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0); // no lookup without rows

    // With a row the button is the lookup again, and its arrow still opens the menu.
    form.Grid()->selectAll();
    ASSERT_TRUE(form.btnSongSelect->isEnabled());
    EXPECT_TRUE(chooseFromButtonMenu(button, form.smSongSelect, form.btnCCLIDisclaimer,
                                     QPoint(button->width() - 3, button->height() / 2)));
    EXPECT_EQ(pages.size(), 2);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
}

TEST_F(SongSelectCommandsTest, LoginWithAndWithoutShiftLogoutAndTheTermsPage)
{
    TTunelogForm form;
    TSongSelectCommands& c = commands(form);
    bool shift = false;
    c.SetShiftHeld([&] { return shift; });
    QStringList pages;
    c.SetOpenUrl([&](const QString& url) {
        pages << url;
        return true;
    });

    form.btnSongSelectLogout->trigger();
    EXPECT_FALSE(api->IsLoggedIn());
    EXPECT_EQ(server.countTo(QStringLiteral("/connect/endsession")), 1);

    form.btnSongSelectLogin->trigger(); // embedded browser
    EXPECT_EQ(ui->embedded.size(), 2); // the logout's page, then the login
    EXPECT_TRUE(ui->opened.isEmpty());
    EXPECT_TRUE(api->IsLoggedIn());

    form.btnSongSelectLogout->trigger();
    shift = true;
    form.btnSongSelectLogin->trigger(); // system browser and the paste dialog
    EXPECT_EQ(ui->opened.size(), 1);
    EXPECT_EQ(ui->pasteDialogs, 1);
    EXPECT_TRUE(api->IsLoggedIn());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();

    form.btnCCLIDisclaimer->trigger();
    installLanguage(QStringLiteral("Deutsch"));
    form.btnCCLIDisclaimer->trigger();
    installLanguage(QStringLiteral("English"));
    EXPECT_EQ(pages, (QStringList{server.settings().TermsUrl + QStringLiteral("eula.htm"),
                                  server.settings().TermsUrl + QStringLiteral("eula_de.htm")}));
}

// No browser can be started (this platform's opener cannot start one): the terms page's
// address is shown so the user can open it by hand.
TEST_F(SongSelectCommandsTest, TermsPageWithoutABrowserShowsItsAddress)
{
    test::FakeOpener none(test::FakeOpener::Kind::Missing);
    TTunelogForm form;
    ASSERT_NE(form.SongSelectCommands(), nullptr);
    installLanguage(QStringLiteral("Deutsch"));
    form.btnCCLIDisclaimer->trigger();
    installLanguage(QStringLiteral("English"));
    form.btnCCLIDisclaimer->trigger();
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Es konnte kein Webbrowser gestartet werden. Bitte öffnen Sie diese "
                                                  "Adresse selbst:\n\n")
                                       + server.settings().TermsUrl + QStringLiteral("eula_de.htm"),
                                   QStringLiteral("No web browser could be started. Please open this address "
                                                  "yourself:\n\n")
                                       + server.settings().TermsUrl + QStringLiteral("eula.htm")}));
}

// The German interface has no English left on this road: the one-time question's window
// title and the message that a song file is read-only come from the language's own table.
TEST_F(SongSelectCommandsTest, QuestionTitleAndReadOnlyMessageInBothLanguages)
{
    const QString a = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    ASSERT_TRUE(QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    struct Case {
        const char* language;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {"Deutsch", QStringLiteral("Bestätigung"),
         QStringLiteral("Die Datei \"%1\" ist schreibgeschützt; sie wurde nicht geändert.").arg(a)},
        {"English", QStringLiteral("Confirm"), QStringLiteral("The file \"%1\" is read-only; it was not changed.").arg(a)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        IniData().Language = QString::fromLatin1(c.language); // the form takes the product's language
        errors.clear();
        TTunelogForm form;
        ASSERT_NE(form.SongSelectCommands(), nullptr); // its own question, not a stand-in
        showForm(form, 1);
        form.Grid()->selectAll();
        // The question as the program shows it: its title is read, then Yes is clicked.
        QString title;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible() && title.isNull()) {
                    title = box->windowTitle();
                    box->button(QMessageBox::Yes)->click();
                }
            }
        });
        poll.start();
        form.btnSongSelect->trigger();
        poll.stop();
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(errors, QStringList{c.message});
        EXPECT_FALSE(test::readFile(a).contains("#CCLI="));
    }
    QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                 | QFileDevice::ReadOther);
    installLanguage(QStringLiteral("English"));
}

TEST_F(SongSelectCommandsTest, AFailedLoginIsShown)
{
    TTunelogForm form;
    commands(form);
    form.btnSongSelectLogout->trigger();
    server.failNextTokenWithInvalidGrant();
    form.btnSongSelectLogin->trigger();
    EXPECT_FALSE(api->IsLoggedIn());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("invalid_grant"))) << errors[0].toStdString();
}

namespace {

// The user at the lookup's progress dialog: once `ready` holds for the open dialog, waits
// `delayMs`, then clicks Cancel or presses Escape (input to the dialog's window, as the
// user's) and starts `sinceCancel`.
class ProgressUser {
public:
    ProgressUser(std::function<bool(TLVProgressDialog&)> ready, int delayMs, bool escape, QElapsedTimer& sinceCancel)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, ready = std::move(ready), delayMs, escape, &sinceCancel] {
            auto* dialog = qobject_cast<TLVProgressDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->windowHandle() || !ready(*dialog))
                return;
            m_poll.stop();
            QTimer::singleShot(delayMs, dialog, [&sinceCancel, dialog, escape] {
                sinceCancel.start();
                if (escape)
                    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
                else
                    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      dialog->CancelBtn->mapTo(dialog, dialog->CancelBtn->rect().center()));
            });
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
};

} // namespace

// The service answers the search with its headers and then stalls, or trickles one byte a
// second; or, with the access token out of date, the identity service so answers its refresh:
// Cancel in the progress dialog, clicked or by Escape (input to the dialog's window, as the
// user's), ends the running request and the walk within a second; nothing is written and
// nothing is reported.
TEST_F(SongSelectCommandsTest, CancelEndsAStalledOrTricklingRequestWithinASecond)
{
    const QString search = QStringLiteral("/ss/v2/songs");
    const QString token = QStringLiteral("/connect/token");
    struct Case {
        const char* name;
        test::FakeAnswer::Delivery delivery;
        bool escape;
        QString slowPath;
    };
    // The refresh last: a cancelled refresh leaves the login out of date.
    const Case cases[] = {
        {"stalled search, Cancel clicked", test::FakeAnswer::Delivery::StallAfterHeaders, false, search},
        {"stalled search, Escape", test::FakeAnswer::Delivery::StallAfterHeaders, true, search},
        {"trickling search, Cancel clicked", test::FakeAnswer::Delivery::Trickle, false, search},
        {"trickling search, Escape", test::FakeAnswer::Delivery::Trickle, true, search},
        {"stalled refresh, Cancel clicked", test::FakeAnswer::Delivery::StallAfterHeaders, false, token},
    };
    const QString path = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    const QByteArray before = test::readFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        test::FakeAnswer slow = test::FakeAnswer::json(200, FakeSongSelectServer::searchAnswer(
                                                               {fakeSong(22025, QStringLiteral("Amazing Grace"),
                                                                         QStringLiteral("Amazing grace how sweet the sound"))},
                                                               1, 1, 100));
        slow.delivery = c.delivery;
        slow.trickleMs = 1000;
        if (c.slowPath == token) {
            api->Config().Setoauth2_access_token_expiry(1.0); // long expired: refreshed first
            api->SaveConfig();
        }
        server.failNext(c.slowPath, slow);
        TTunelogForm form;
        commands(form);
        showForm(form, 1);
        form.Grid()->selectAll();

        // Once the search has reached the service and waited a little, the user cancels.
        QElapsedTimer sinceCancel;
        ProgressUser user(
            [&](TLVProgressDialog&) { return server.countTo(c.slowPath) > 0; }, 1500, c.escape, sinceCancel);
        QElapsedTimer whole;
        whole.start();
        form.btnSongSelect->trigger();
        ASSERT_TRUE(sinceCancel.isValid()) << "the walk ended before the user cancelled, after " << whole.elapsed() << " ms";
        EXPECT_LT(sinceCancel.elapsed(), 1000) << "the walk went on after Cancel";
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        EXPECT_EQ(test::readFile(path), before);
        EXPECT_EQ(form.Grid()->model()->index(0, form.GridColumn(songGridColumnByField(u"CCLI"))).data().toString(),
                  QString());
        EXPECT_EQ(server.countTo(search), c.slowPath == search ? 1 : 0);
    }
}

// A login's code exchange, from the menu or as the lookup's first step, waits under a progress
// dialog while the identity service stalls or answers slowly: Cancel, clicked or by Escape
// (input to the dialog's window, as the user's), ends it within a second and quietly; a second
// login asked for meanwhile starts nothing; a refusal is shown in one error box.
TEST_F(SongSelectCommandsTest, ALoginWaitsUnderAProgressDialogWithCancelAndOnlyOnce)
{
    enum class From { Menu, Lookup };
    enum class User { ClicksCancel, PressesEscape, Waits };
    struct Case {
        const char* name;
        From from;
        test::FakeAnswer::Delivery delivery;
        User user;
    };
    const Case cases[] = {
        {"menu, stalled, Cancel clicked", From::Menu, test::FakeAnswer::Delivery::StallAfterHeaders, User::ClicksCancel},
        {"menu, stalled, Escape", From::Menu, test::FakeAnswer::Delivery::StallAfterHeaders, User::PressesEscape},
        {"lookup, stalled, Cancel clicked", From::Lookup, test::FakeAnswer::Delivery::StallAfterHeaders, User::ClicksCancel},
        {"menu, refused slowly", From::Menu, test::FakeAnswer::Delivery::Trickle, User::Waits},
    };
    const QString token = QStringLiteral("/connect/token");
    writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTunelogForm form;
        commands(form);
        showForm(form, 1);
        form.Grid()->selectAll();
        form.btnSongSelectLogout->trigger();
        ASSERT_FALSE(api->IsLoggedIn());
        server.clearRequests();
        errors.clear();
        const int loginsBefore = ui->logins;
        // A refusal trickles in over about two seconds; the stalled answers never come.
        test::FakeAnswer slow = test::FakeAnswer::json(c.user == User::Waits ? 400 : 200,
                                                       c.user == User::Waits ? R"({"error":"invalid_grant"})"
                                                                             : R"({"access_token":"a"})");
        slow.delivery = c.delivery;
        slow.trickleMs = 80;
        server.failNext(token, slow);

        // Once the code exchange has reached the service and its dialog is up, the user asks
        // for a second login, then (unless waiting) cancels.
        bool dialogSeen = false;
        int loginsWhileWaiting = -1;
        QElapsedTimer sinceCancel;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TLVProgressDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->windowHandle() || server.countTo(token) == 0)
                return;
            poll.stop();
            dialogSeen = true;
            form.btnSongSelectLogin->trigger();
            loginsWhileWaiting = ui->logins;
            if (c.user == User::Waits)
                return;
            QTimer::singleShot(300, dialog, [&sinceCancel, dialog, escape = c.user == User::PressesEscape] {
                sinceCancel.start();
                if (escape)
                    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
                else
                    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      dialog->CancelBtn->mapTo(dialog, dialog->CancelBtn->rect().center()));
            });
        });
        poll.start(10);
        if (c.from == From::Menu)
            form.btnSongSelectLogin->trigger();
        else
            form.btnSongSelect->trigger();
        poll.stop();

        ASSERT_TRUE(dialogSeen) << "the login's request ran without a progress dialog";
        EXPECT_EQ(loginsWhileWaiting, loginsBefore + 1) << "a second login started while one ran";
        EXPECT_EQ(ui->logins, loginsBefore + 1);
        EXPECT_EQ(server.countTo(token), 1);
        EXPECT_FALSE(api->IsLoggedIn());
        EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
        if (c.user == User::Waits) {
            ASSERT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
            EXPECT_TRUE(errors[0].contains(QStringLiteral("invalid_grant"))) << errors[0].toStdString();
        } else {
            ASSERT_TRUE(sinceCancel.isValid()) << "the login ended before the user cancelled";
            EXPECT_LT(sinceCancel.elapsed(), 1000) << "the login went on after Cancel";
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        }
    }
}

// Cancel during the pause after a found row (the walk's own 2 s pause, not a stand-in) ends
// the walk within a second: the second row is neither searched nor written.
TEST_F(SongSelectCommandsTest, CancelDuringThePauseEndsTheWalkAtOnce)
{
    const QString a = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    const QString b = writeSongText(QStringLiteral("faithful.sng"), QStringLiteral("Great Is Thy Faithfulness"), kFaithful);
    TTunelogForm form;
    TSongSelectCommands* c = form.SongSelectCommands();
    ASSERT_NE(c, nullptr);
    c->SetLoginUi(std::make_unique<FakeLoginUi>(server));
    c->Lookup().SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
    c->Lookup().SetShowError([this](const QString& m) { errors << m; });
    showForm(form, 2);
    form.Grid()->selectAll();

    // The first result is on the screen: the pause has begun; the user clicks Cancel.
    QElapsedTimer sinceCancel;
    ProgressUser user([](TLVProgressDialog& dialog) { return dialog.MessageText().contains(QLatin1String(": ")); },
                      300, false, sinceCancel);
    form.btnSongSelect->trigger();
    ASSERT_TRUE(sinceCancel.isValid()) << "the walk ended before the user cancelled";
    EXPECT_LT(sinceCancel.elapsed(), 1000) << "the pause went on after Cancel";
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
    // The first row's number was written before the pause; the second row was passed over.
    EXPECT_EQ(int(!fileCCLI(a).isEmpty()) + int(!fileCCLI(b).isEmpty()), 1);
}

// Selecting the whole library is how the missing numbers get filled in. With 20,000 songs
// selected, the press reaches its first word at once: the question, or without the client's
// credentials the message saying so; after Yes the walk's dialog comes at once too. The rows come
// from the records the selected grid rows show, in the grid's order, in one pass (not by finding
// every selected path in the table, which took seconds here).
TEST_F(SongSelectCommandsTest, APressWithTwentyThousandSongsSelectedIsAnsweredAtOnce)
{
    constexpr int kSongs = 20000;
    constexpr qint64 kAtOnceMs = 1500;
    for (int i = 0; i < kSongs; ++i) {
        ASSERT_TRUE(test::writeFile(songs.path() + QStringLiteral("/s%1.sng").arg(i),
                                    "#Title=Song " + QByteArray::number(i) + "\r\n---\r\nLine " + QByteArray::number(i)
                                        + "\r\n"));
    }
    TSongSelectSettings bare = server.settings();
    bare.SubscriptionKey.clear();
    TSongSelectAPI unconfigured(bare);
    for (const bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "with the client's credentials" : "without them");
        SongSelectAPI = configured ? api.get() : &unconfigured;
        TTunelogForm form;
        SongSelectAPI = api.get();
        TSongSelectCommands& c = commands(form);
        QElapsedTimer clock;
        qint64 firstWordAfter = -1;
        qint64 walkAfter = -1;
        QString firstWord;
        c.Lookup().SetAsk([&](const QString& text, TMsgBoxOnceInfo&) {
            firstWordAfter = clock.restart();
            firstWord = text;
            return int(mrYes);
        });
        c.Lookup().SetShowError([&](const QString& message) {
            firstWordAfter = clock.restart();
            firstWord = message;
        });
        showForm(form, kSongs);
        QAbstractItemView* grid = form.Grid();
        grid->selectAll();
        // Once the walk's dialog is up, the user cancels: nothing is searched.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<TLVProgressDialog*>(QApplication::activeModalWidget()); dialog && walkAfter < 0) {
                walkAfter = clock.elapsed();
                dialog->SetAborted(true);
            }
        });
        poll.start(1);

        clock.start();
        form.btnSongSelect->trigger();
        poll.stop();
        ASSERT_GE(firstWordAfter, 0) << "the press said nothing";
        EXPECT_TRUE(firstWord.contains(configured ? QStringLiteral("This function looks up the CCLI song number")
                                                  : QStringLiteral("not set up")))
            << firstWord.toStdString();
        EXPECT_LT(firstWordAfter, kAtOnceMs) << "the window waited " << firstWordAfter << " ms before saying anything";
        if (configured) {
            ASSERT_GE(walkAfter, 0) << "no walk";
            EXPECT_LT(walkAfter, kAtOnceMs) << "the walk's dialog came " << walkAfter << " ms after Yes";
        } else {
            EXPECT_LT(walkAfter, 0);
        }
        EXPECT_TRUE(server.requestsTo(QStringLiteral("/ss/v2/songs")).isEmpty());

        // Every selected row, in the grid's order, with its record's values, for about the cost
        // of one pass over the table (finding each selected path in the table costs such a pass
        // for every row). The fastest of a few tries, so that a busy machine does not decide.
        const SongTable& table = form.ShownTable();
        qsizetype read = 0;
        const qint64 onePassNs = test::fastestNs([&] {
            for (int r = 0; r < table.recordCount(); ++r)
                read += table.record(r).text(SongField::AbsoluteFileName).size();
        });
        ASSERT_GT(read, 0);
        QList<TLookupRow> rows;
        const qint64 rowsNs = test::fastestNs([&] { rows = c.SelectedRows(); });
        EXPECT_LT(rowsNs, 100 * onePassNs + 20'000'000)
            << "the rows took " << rowsNs / 1000 << " µs, one pass over the table " << onePassNs / 1000 << " µs";
        ASSERT_EQ(rows.size(), kSongs);
        const int title = form.GridColumn(colTitle);
        for (const int row : {0, 1, kSongs / 2, kSongs - 1}) {
            EXPECT_EQ(rows[row].Title, grid->model()->index(row, title).data().toString()) << row;
            const SongRecord& record = table.record(table.findFileName(rows[row].AbsoluteFileName));
            EXPECT_EQ(rows[row].Title, record.text(SongField::Title)) << row;
            EXPECT_EQ(rows[row].Stamp, record.fileStamp()) << row;
            EXPECT_FALSE(rows[row].InSchedule);
        }
    }
}

// The service failed for an earlier song (it counts as not found), then a later row ends the
// walk another way: one box says both, the error that ended the walk and the songs the service
// failed for, worded as at the walk's end. Cancel while a request runs ends the walk with that
// box alone.
TEST_F(SongSelectCommandsTest, EarlierServiceFailuresAreToldHoweverTheWalkEnds)
{
    enum class End { TransportFailure, SongFileRefused, AnswerWithoutPagination, CancelDuringARequest };
    struct Case {
        const char* name;
        End end;
        QString ending; // the start of the ending error's message; '' for none
    };
    const Case cases[] = {
        {"a transport failure", End::TransportFailure,
         QStringLiteral("The connection with the server has been terminated (12030).")},
        {"a song file refused", End::SongFileRefused, QStringLiteral("The file \"%1\" is read-only; it was not changed.")},
        {"an answer without pagination", End::AnswerWithoutPagination,
         QStringLiteral("Invalid answer of the SongSelect service: \"pagination\"")},
        {"Cancel while a request runs", End::CancelDuringARequest, QString()},
    };
    const QString failures = QStringLiteral("1 song could not be looked up because the SongSelect service failed; it "
                                            "counts as not found:\nAlpha Fails\nThe first error was:\nUnknown Error "
                                            "(HTTP Status code: 500), Error down\r\n");
    server.addSong(fakeSong(5150, QStringLiteral("Beta Ends"), QStringLiteral("Beta line one")));
    // The grid sorts by title: Alpha, Beta, then a song never reached.
    const QString alpha = writeSongText(QStringLiteral("alpha.sng"), QStringLiteral("Alpha Fails"), QStringLiteral("Alpha\r\n"));
    const QString beta = writeSongText(QStringLiteral("beta.sng"), QStringLiteral("Beta Ends"), QStringLiteral("Beta line one\r\n"));
    writeSongText(QStringLiteral("gamma.sng"), QStringLiteral("Gamma Never"), kAmazing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::setPermissions(beta, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        freshClient(); // every search is sent
        TTunelogForm form;
        commands(form);
        showForm(form, 3);
        form.Grid()->selectAll();
        server.clearRequests();
        errors.clear();
        server.failNext(QStringLiteral("/ss/v2/songs"), {500, "text/html", "down", {}});
        QElapsedTimer sinceCancel;
        std::unique_ptr<ProgressUser> user;
        switch (c.end) {
        case End::TransportFailure: {
            test::FakeAnswer cut = test::FakeAnswer::json(200, QByteArray(1000, ' '));
            cut.delivery = test::FakeAnswer::Delivery::CutAfterHeaders;
            server.failNext(QStringLiteral("/ss/v2/songs"), cut);
            break;
        }
        case End::SongFileRefused:
            ASSERT_TRUE(QFile::setPermissions(beta, QFileDevice::ReadOwner));
            break;
        case End::AnswerWithoutPagination:
            server.failNext(QStringLiteral("/ss/v2/songs"), test::FakeAnswer::json(200, R"({"data":{"results":[]}})"));
            break;
        case End::CancelDuringARequest: {
            test::FakeAnswer stalled = test::FakeAnswer::json(200, "{}");
            stalled.delivery = test::FakeAnswer::Delivery::StallAfterHeaders;
            server.failNext(QStringLiteral("/ss/v2/songs"), stalled);
            user = std::make_unique<ProgressUser>(
                [&](TLVProgressDialog&) { return server.countTo(QStringLiteral("/ss/v2/songs")) == 2; }, 300, false,
                sinceCancel);
            break;
        }
        }

        form.btnSongSelect->trigger();
        EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 2); // Gamma never searched
        ASSERT_EQ(errors.size(), 1) << errors.join(QStringLiteral("\n----\n")).toStdString();
        if (c.ending.isEmpty()) {
            EXPECT_TRUE(sinceCancel.isValid());
            EXPECT_EQ(errors[0], failures);
        } else {
            const QString ending = c.ending.contains(QLatin1String("%1")) ? c.ending.arg(beta) : c.ending;
            EXPECT_TRUE(errors[0].startsWith(ending)) << errors[0].toStdString();
            EXPECT_TRUE(errors[0].endsWith(QStringLiteral("\n\n") + failures)) << errors[0].toStdString();
        }
        EXPECT_EQ(fileCCLI(alpha), QString());
        EXPECT_EQ(fileCCLI(beta), QString());
    }
    ASSERT_TRUE(QFile::setPermissions(beta, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// An unknown error answer's message holds the whole page the service sent. The box that shows
// it (the walk's end, or the error dialog of a failed login) shows its start only: at most 20
// lines or 2,000 characters, then "…", so the box fits on the screen and comes at once, also
// for a page of 4 MB.
TEST_F(SongSelectCommandsTest, ALargeErrorPageIsShownShortened)
{
    QByteArray manyLines = "<html><body>\n";
    while (manyLines.size() < 30 * 1024)
        manyLines += "<p>The service is down for maintenance; please come back later.</p>\n";
    const QByteArray oneLongLine = "<html>" + QByteArray(4 * 1024 * 1024, 'x') + "</html>";
    struct Case {
        const char* name;
        bool login; // the login's code exchange fails, else the search
        QByteArray page;
        int shownLines; // the lines of the page the box shows
    };
    const Case cases[] = {
        {"search, 30 KB of lines", false, manyLines, 20},
        {"search, one line of 4 MB", false, oneLongLine, 0},
        {"login, 30 KB of lines", true, manyLines, 20},
        {"login, one line of 4 MB", true, oneLongLine, 0},
    };
    writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTunelogForm form;
        TSongSelectCommands* commands = form.SongSelectCommands();
        ASSERT_NE(commands, nullptr);
        commands->SetLoginUi(std::make_unique<FakeLoginUi>(server));
        commands->Lookup().SetAsk([](const QString&, TMsgBoxOnceInfo&) { return int(mrYes); });
        commands->Lookup().SetPauseMs(0);
        // The program's own boxes: the walk's, and the error dialog.
        const ErrorPresenter fixtures = SetErrorPresenter([](const QString& t, const QString& m) { ShowErrorDialog(m, t); });
        const auto restore = qScopeGuard([&] { SetErrorPresenter(fixtures); });
        showForm(form, 1);
        form.Grid()->selectAll();
        if (c.login) {
            form.btnSongSelectLogout->trigger();
            server.failNext(QStringLiteral("/connect/token"), {500, "text/html", c.page, {}});
        } else {
            server.failNext(QStringLiteral("/ss/v2/songs"), {500, "text/html", c.page, {}});
        }

        // The box as the user sees it, once the answer has come.
        QString text;
        int boxHeight = 0;
        int screenHeight = 0;
        qint64 shownAfter = -1;
        QElapsedTimer sinceAnswer;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!sinceAnswer.isValid() && server.countTo(c.login ? QStringLiteral("/connect/token") : QStringLiteral("/ss/v2/songs")) > 0)
                sinceAnswer.start();
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || shownAfter >= 0)
                return;
            shownAfter = sinceAnswer.isValid() ? sinceAnswer.elapsed() : 0;
            text = box->text();
            boxHeight = box->frameGeometry().height();
            screenHeight = box->screen()->availableGeometry().height();
            box->done(QMessageBox::Close);
        });
        poll.start(10);
        if (c.login)
            form.btnSongSelectLogin->trigger();
        else
            form.btnSongSelect->trigger();
        poll.stop();

        ASSERT_GE(shownAfter, 0) << "no box";
        const QString unknown = QStringLiteral("Unknown Error (HTTP Status code: 500), Error ");
        const qsizetype at = text.indexOf(unknown);
        ASSERT_GE(at, 0) << text.left(300).toStdString();
        const QString shown = text.mid(at);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(100).toStdString();
        EXPECT_LE(shown.size(), 2001);
        EXPECT_EQ(shown.count(u'\n'), c.shownLines);
        EXPECT_TRUE(QString::fromUtf8(c.page).startsWith(shown.mid(unknown.size()).chopped(1).remove(u'\r')));
        EXPECT_LE(boxHeight, screenHeight);
        // Laying out the whole page took many seconds.
        EXPECT_LT(shownAfter, 3000) << "the box came " << shownAfter << " ms after the answer";
    }
}

// A token answer without a usable token (an empty access or refresh token) is a failed login,
// told in one error box, with nothing stored: the next press asks for a login again and tells
// the same. From the lookup (not logged in) and from the menu's login.
TEST_F(SongSelectCommandsTest, ATokenAnswerWithoutAUsableTokenIsAFailedLogin)
{
    struct Case {
        const char* name;
        QByteArray answer;
        bool fromMenu;
    };
    const Case cases[] = {
        {"empty access token", R"({"access_token":"","refresh_token":"r1","id_token":"i1","expires_in":3600})", false},
        {"empty refresh token", R"({"access_token":"a1","refresh_token":"","id_token":"i1","expires_in":3600})", false},
        {"both empty, from the menu", R"({"access_token":"","refresh_token":"","id_token":"i1","expires_in":3600})", true},
    };
    const QString path = writeSongText(QStringLiteral("amazing.sng"), QStringLiteral("Amazing Grace"), kAmazing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTunelogForm form;
        commands(form);
        showForm(form, 1);
        form.Grid()->selectAll();
        form.btnSongSelectLogout->trigger();
        const QByteArray cfgBefore = test::readFile(api->ConfigFileName());
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            errors.clear();
            server.clearRequests();
            const int loginsBefore = ui->logins;
            server.failNext(QStringLiteral("/connect/token"), test::FakeAnswer::json(200, c.answer));
            if (c.fromMenu)
                form.btnSongSelectLogin->trigger();
            else
                form.btnSongSelect->trigger();
            EXPECT_EQ(ui->logins, loginsBefore + 1);
            EXPECT_EQ(server.countTo(QStringLiteral("/connect/token")), 1);
            EXPECT_EQ(errors, QStringList{QStringLiteral("The CCLI® login gave no usable token.")});
            EXPECT_FALSE(api->IsLoggedIn());
            EXPECT_EQ(test::readFile(api->ConfigFileName()), cfgBefore);
            EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 0);
        }
        EXPECT_EQ(fileCCLI(path), QString());
    }
}

