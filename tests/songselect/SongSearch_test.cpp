#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/DUtil.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeAnswer;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

std::unique_ptr<TSongSearchResults> results(const QList<std::pair<qint32, QString>>& items)
{
    auto r = std::make_unique<TSongSearchResults>();
    for (const auto& [number, preview] : items) {
        TSongSearchResult* item = r->Add();
        item->SetSongNumber(number);
        item->SetLyricsPreview(preview);
    }
    return r;
}

QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "tunelog.debug") == 0)
        debugLines.append(message);
}

class SongSearchApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        server.signIn(api, dir.filePath(QStringLiteral("SongSelect.cfg")));
    }
    QTemporaryDir dir;
    FakeSongSelectServer server;
    TSongSelectAPI api{server.settings()};
};

} // namespace

TEST(SongSearchTest, NormalizeSongText)
{
    struct Case {
        QString in;
        bool join;
        QString out;
    };
    const QList<Case> cases = {
        {QStringLiteral("a - b"), false, QStringLiteral("ab")},
        {QStringLiteral("a    -   b"), false, QStringLiteral("ab")},
        {QStringLiteral("Hallelu-jah"), false, QStringLiteral("Hallelujah")},
        {QStringLiteral("Straße"), false, QStringLiteral("StraSSe")},
        {QStringLiteral("O come! (all) ye, faith.ful: joy; ful? 'tri'"), false, QStringLiteral("O come all ye faithful joy ful tri")},
        {QStringLiteral("it\u0092s it\u2019s"), false, QStringLiteral("its it\u2019s")},
        {QStringLiteral("e\u0301te"), false, QStringLiteral("\u00E9te")},           // composed
        {QStringLiteral("line one\r\nline  two\r\n"), true, QStringLiteral("line one line two ")},
        {QStringLiteral("line one\r\nline two"), false, QStringLiteral("line one\r\nline two")},
        {QStringLiteral("a \r\n- b"), true, QStringLiteral("a b")},
        {QStringLiteral("  lead  and trail  "), false, QStringLiteral(" lead and trail ")},
        {QString(), true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeSongText(c.in, c.join), c.out) << c.in.toStdString();
}

TEST(SongSearchTest, MatchRule)
{
    const QString song = QStringLiteral("Amazing grace, how sweet the sound\r\nThat saved a wretch like me\r\n");
    // Unique match, no match, two matches, none at all.
    EXPECT_EQ(MatchSongNumber(results({{7, "amazing grace how\r\n"}, {8, "other song\r\n"}}).get(), song), 7);
    EXPECT_EQ(MatchSongNumber(results({{8, "other song\r\n"}}).get(), song), 0);
    EXPECT_EQ(MatchSongNumber(results({{3, "AMAZING GRACE\r\n"}, {9, "saved a wretch\r\n"}}).get(), song), -1);
    // A result without a positive number is no song: it never matches, alone or beside another.
    EXPECT_EQ(MatchSongNumber(results({{0, "AMAZING GRACE\r\n"}, {9, "saved a wretch\r\n"}}).get(), song), 9);
    EXPECT_EQ(MatchSongNumber(results({{-3818, "amazing grace\r\n"}}).get(), song), 0);
    EXPECT_EQ(MatchSongNumber(results({{-1, "amazing grace\r\n"}, {0, "the sound\r\n"}}).get(), song), 0);
    EXPECT_EQ(MatchSongNumber(results({}).get(), song), -2);
    EXPECT_EQ(MatchSongNumber(nullptr, song), -2);
    // Every preview line must occur, across the song's line breaks too.
    EXPECT_EQ(MatchSongNumber(results({{5, "the sound That saved\r\nlike me\r\n"}}).get(), song), 5);
    EXPECT_EQ(MatchSongNumber(results({{5, "the sound\r\nnot in it\r\n"}}).get(), song), 0);
    // A preview that normalises to nothing matches no song.
    EXPECT_EQ(MatchSongNumber(results({{6, "\r\n!?\r\n - \r\n"}}).get(), song), 0);
    EXPECT_EQ(MatchSongNumber(results({{6, ""}, {7, "grace\r\n"}}).get(), song), 7);
}

TEST(SongSearchTest, CleanSearchTitle)
{
    EXPECT_EQ(CleanSearchTitle(QStringLiteral(" Amazing Grace (2) ")), QStringLiteral("Amazing Grace"));
    EXPECT_EQ(CleanSearchTitle(QStringLiteral("Psalm 23")), QStringLiteral("Psalm"));
}

TEST(SongSearchTest, LoaderReadsTheAnswer)
{
    TSongSearchResults r;
    r.LoadFromBytes(R"({"pagination":{"totalItems":4294967298},"data":{"results":[
        {"authors":["A. Writer",3],"content":{"chordSheet":{"exists":true},"vocalSheet":{"exists":false},
         "leadSheet":{"exists":true},"lyrics":{"exists":true},"chordpro":{"exists":false}},
         "id":"abc","songNumber":22025,"defaultKey":["G","A"],"title":"Amazing Grace",
         "lyricsPreview":" Amazing grace | how sweet|"}]}})");
    EXPECT_EQ(r.TotalResults(), 2); // the low 32 bits
    ASSERT_EQ(r.Count(), 1);
    const TSongSearchResult* s = r[0];
    EXPECT_EQ(s->Authors(), (QStringList{"A. Writer", "3"}));
    EXPECT_TRUE(s->HasChordSheet());
    EXPECT_FALSE(s->HasVocalSheet());
    EXPECT_TRUE(s->HasLeadSheet());
    EXPECT_FALSE(s->HasChordPro());
    EXPECT_EQ(s->SongNumber(), 22025);
    EXPECT_EQ(s->DefaultKey(), QStringLiteral("G"));
    // The bar at the end gives an empty last line.
    EXPECT_EQ(s->LyricsPreview(), QStringLiteral("Amazing grace\r\nhow sweet\r\n\r\n"));
    EXPECT_EQ(r.FindSong(QStringLiteral("ABC")), s);

    EXPECT_THROW(r.LoadFromBytes("[]"), ESongSelectException);
    EXPECT_THROW(r.LoadFromBytes(R"({"data":{"results":[]}})"), EReadError);
    EXPECT_THROW(r.LoadFromBytes(R"({"pagination":{"totalItems":1},"data":{"results":[1]}})"), EReadError);
    EXPECT_THROW(r.LoadFromBytes(R"({"pagination":{"totalItems":1},"data":{"results":[{"content":{}}]}})"), EReadError);
    const QByteArray big = R"({"pagination":{"totalItems":1},"data":{"results":[{"content":{"chordSheet":{"exists":true},
        "vocalSheet":{"exists":false},"leadSheet":{"exists":true},"lyrics":{"exists":true},"chordpro":{"exists":false}},
        "id":"x","songNumber":3000000000,"defaultKey":[],"title":"t","lyricsPreview":""}]}})";
    EXPECT_THROW(r.LoadFromBytes(big), ERangeError);
}

TEST_F(SongSearchApiTest, SearchRequestAndCache)
{
    server.addSong({22025, QStringLiteral("Amazing Grace"), QStringLiteral("Amazing grace how sweet the sound|That saved a wretch"), {}});
    debugLines.clear();
    const auto previous = qInstallMessageHandler(captureDebug);
    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.debug=true"));

    TSongSearchResults* first = api.Find(QStringLiteral("Amazing Grace"), false, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(first->TotalResults(), 1);
    auto log = server.requestsTo(QStringLiteral("/ss/v2/songs"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].target, QStringLiteral("/ss/v2/songs?filter[search]=Amazing%20Grace&page[number]=1&page[size]=100"
                                            "&filter[musthavechordsheet]=true&lyricspreview=true"));
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^SpeedMeasure \\(Search\\) \\d+$")).match(debugLines[0]).hasMatch())
        << debugLines[0].toStdString();
    qInstallMessageHandler(previous);

    // Same keyword in other case and the same flags: from the cache.
    EXPECT_EQ(api.Find(QStringLiteral("AMAZING grace"), false, true), first);
    // MustHaveLyrics only takes part in the key: a second, identical request.
    TSongSearchResults* second = api.Find(QStringLiteral("Amazing Grace"), true, true);
    EXPECT_NE(second, first);
    log = server.requestsTo(QStringLiteral("/ss/v2/songs"));
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1].target, log[0].target);
    EXPECT_EQ(api.FindSongInResults(22025), second->GetItem(0)); // newest set first
    EXPECT_EQ(api.FindSongInResults(1), nullptr);
}

TEST_F(SongSearchApiTest, BlankKeywordAndTitleCleanUpShareTheCache)
{
    TSongSearchResults* blank = api.Find(QStringLiteral("   "), false, false);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Count(), 0);
    EXPECT_EQ(blank->SearchKeyword(), QStringLiteral("   "));
    EXPECT_EQ(api.Find(QStringLiteral("   "), false, false), blank);
    EXPECT_TRUE(server.requests().isEmpty());

    server.addSong({42, QStringLiteral("Great Is Thy Faithfulness"), QStringLiteral("great is thy faithfulness|O God my Father"), {}});
    const QString song = QStringLiteral("Great is Thy faithfulness, O God my Father;\r\nthere is no shadow\r\n");
    EXPECT_EQ(api.FindSongNumber(QStringLiteral("Great Is Thy Faithfulness (2)"), song), 42);
    EXPECT_EQ(api.FindSongNumber(QStringLiteral("great is thy faithfulness"), song), 42);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);
}

TEST_F(SongSearchApiTest, NotFoundAndErrors)
{
    // 404: an empty set, cached; the number is -2.
    EXPECT_EQ(api.FindSongNumber(QStringLiteral("Nothing Like It"), QStringLiteral("text")), -2);
    EXPECT_EQ(api.FindSongNumber(QStringLiteral("nothing like it"), QStringLiteral("text")), -2);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs")), 1);

    // Error answers in the four forms reach the caller as ESongSelectException, uncached.
    const QList<std::pair<FakeAnswer, QString>> errors = {
        {{401, "text/html", "", {{"WWW-Authenticate", "Bearer realm=\"x\""}}}, QStringLiteral("Bearer realm=\"x\"")},
        {{403, "application/octet-stream", "oauth_problem=permission_denied&oauth_problem_advice=SONGSELECT_EXPIRED", {}},
         QStringLiteral("Permission denied: Please renew your SongSelect subscription.")},
        {{400, "application/xml", "<Error><Problem>internal_server_error</Problem><Advice>a</Advice></Error>", {}},
         QStringLiteral("Internal Server Error (internal_server_error, a).")},
        {{500, "application/json", R"({"errors":[{"status":500,"details":"down"}]})", {}},
         QStringLiteral("Internal Server Error (500). down")},
    };
    for (const auto& [answer, message] : errors) {
        server.failNext(QStringLiteral("/ss/v2/songs"), answer);
        try {
            api.Find(QStringLiteral("Amazing"), false, false);
            ADD_FAILURE() << "no error";
        } catch (const ESongSelectException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    server.addSong({1, QStringLiteral("Amazing Grace"), QStringLiteral("x"), {}});
    ASSERT_NE(api.Find(QStringLiteral("Amazing"), false, false), nullptr);
    EXPECT_EQ(api.Find(QStringLiteral("Amazing"), false, false)->Count(), 1);
}
