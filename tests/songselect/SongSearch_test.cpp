/*
 * Follows a song search from text clean-up to a song number: normalising text, cleaning titles,
 * reading the JSON answer, and matching lyrics previews against a song's words. The first tests
 * call these steps directly on hand-made data. The fixture tests then run the signed-in API
 * against a local fake server, where counting requests shows which answers came from the cache.
 * Results sets are compared by pointer, since a cached search hands back the same object.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/DUtil.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

// GoogleTest finds this through the argument's type. QString lives in the global namespace, so the
// function must too; failures then show readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeAnswer;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

// The previews go in through the setter, past the loader that splits at bars, so callers write the
// finished form with lines ended by CR LF.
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

// A Qt message handler is a plain function pointer and cannot carry state, so the captured lines
// have to live outside it.
QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "tunelog.debug") == 0)
        debugLines.append(message);
}

// The server is declared before the API because the API is built from its settings. Members are
// destroyed in reverse order, so the API also goes before the server it talks to.
class SongSearchApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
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
    // A hyphen goes together with the spaces around it, which rejoins split syllables: "a - b"
    // becomes "ab". Letter case is kept, so ignoring case is left to the matching. Runs of spaces
    // shrink to one, even at the ends, and the control character U+0092 is dropped while the real
    // apostrophe U+2019 stays. With join set, a line break becomes a space, so a final break
    // leaves a trailing space; without it, CR LF survives.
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

// Every result takes part in the matching, whatever its number; two matches are never unique,
// and the one match gives its number only when that is a song's number (positive) and its
// preview said something about the text.
TEST(SongSearchTest, MatchRule)
{
    const QString song = QStringLiteral("Amazing grace, how sweet the sound\r\nThat saved a wretch like me\r\n");
    struct Case {
        const char* name;
        QList<std::pair<qint32, QString>> results;
        qint32 expected;
    };
    const QString empty = QStringLiteral("\r\n!?\r\n - \r\n"); // lines that all normalise to nothing
    // A positive result is the single match's number, 0 means no usable match, -1 more than one
    // match, and -2 nothing to search. A preview matches when each of its lines occurs in the
    // song, whatever the case. Lines that normalise to nothing occur trivially: such a preview
    // counts as a match and makes a second one ambiguous, yet gives 0 when alone. A preview with
    // no lines at all does not count, so {6, ""} beside a matching 7 still gives 7.
    const Case cases[] = {
        {"one match", {{7, "amazing grace how\r\n"}, {8, "other song\r\n"}}, 7},
        {"(1443) alone", {{1443, "amazing grace\r\n"}}, 1443},
        {"no match", {{8, "other song\r\n"}}, 0},
        {"two matches", {{3, "AMAZING GRACE\r\n"}, {9, "saved a wretch\r\n"}}, -1},
        {"(0, 1443) both matching", {{0, "AMAZING GRACE\r\n"}, {1443, "saved a wretch\r\n"}}, -1},
        {"(1443, 0) both matching", {{1443, "AMAZING GRACE\r\n"}, {0, "saved a wretch\r\n"}}, -1},
        {"(-3818, 0) both matching", {{-3818, "amazing grace\r\n"}, {0, "the sound\r\n"}}, -1},
        {"(-3818) alone", {{-3818, "amazing grace\r\n"}}, 0},
        {"(0) matching and (1443) not", {{0, "amazing grace\r\n"}, {1443, "other song\r\n"}}, 0},
        {"(1443) not matching and (0) matching", {{1443, "other song\r\n"}, {0, "amazing grace\r\n"}}, 0},
        {"an empty preview beside a matching (1443)", {{6, empty}, {1443, "grace\r\n"}}, -1},
        {"a matching (1443) beside an empty preview of (0)", {{1443, "grace\r\n"}, {0, empty}}, -1},
        {"an empty preview alone", {{6, empty}}, 0},
        {"an empty preview and one not matching", {{6, empty}, {1443, "other song\r\n"}}, 0},
        {"a preview without lines matches nothing", {{6, ""}, {7, "grace\r\n"}}, 7},
        {"every preview line occurs, across line breaks", {{5, "the sound That saved\r\nlike me\r\n"}}, 5},
        {"one preview line missing", {{5, "the sound\r\nnot in it\r\n"}}, 0},
        {"no results", {}, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchSongNumber(results(c.results).get(), song), c.expected) << c.name;
    // A missing set is treated like an empty one.
    EXPECT_EQ(MatchSongNumber(nullptr, song), -2);

    // The fuzzer's seed: a result numbered -3818 whose preview occurs in the answer's own text
    // is the single match, and no song's number.
    TSongSearchResults seed;
    const QByteArray answer = test::readFile(test::fixturePath(QStringLiteral("fuzz/songselect_search/negative-song-number.json")));
    ASSERT_FALSE(answer.isEmpty());
    seed.LoadFromBytes(answer);
    ASSERT_EQ(seed.Count(), 1);
    EXPECT_EQ(seed[0]->SongNumber(), -3818);
    EXPECT_EQ(MatchSongNumber(&seed, QString::fromUtf8(answer)), 0);
    // Beside a second matching result it makes the match ambiguous.
    TSongSearchResult* other = seed.Add();
    other->SetSongNumber(1443);
    // The answer's raw JSON serves as the song text here, and its "pagination" key is enough for
    // this preview to match.
    other->SetLyricsPreview(QStringLiteral("pagination\r\n"));
    EXPECT_EQ(MatchSongNumber(&seed, QString::fromUtf8(answer)), -1);
}

// A number at the end is removed with or without brackets, so one that belongs to the title goes
// too: "Psalm 23" is searched as "Psalm".
TEST(SongSearchTest, CleanSearchTitle)
{
    EXPECT_EQ(CleanSearchTitle(QStringLiteral(" Amazing Grace (2) ")), QStringLiteral("Amazing Grace"));
    EXPECT_EQ(CleanSearchTitle(QStringLiteral("Psalm 23")), QStringLiteral("Psalm"));
}

TEST(SongSearchTest, LoaderReadsTheAnswer)
{
    TSongSearchResults r;
    // The input mixes types on purpose: a number among the authors must come out as the text "3",
    // and a total of 4294967298, which is 2^32 + 2, must wrap to 2.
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
    // The key arrives as a list, of which the first entry is taken.
    EXPECT_EQ(s->DefaultKey(), QStringLiteral("G"));
    // The bar at the end gives an empty last line.
    EXPECT_EQ(s->LyricsPreview(), QStringLiteral("Amazing grace\r\nhow sweet\r\n\r\n"));
    // The ID was sent as "abc", so this lookup has to ignore case.
    EXPECT_EQ(r.FindSong(QStringLiteral("ABC")), s);

    // The exception type depends on what is wrong: a top level that is not an object raises
    // ESongSelectException, while a missing pagination, a result that is not an object or an
    // incomplete content block raises EReadError.
    EXPECT_THROW(r.LoadFromBytes("[]"), ESongSelectException);
    EXPECT_THROW(r.LoadFromBytes(R"({"data":{"results":[]}})"), EReadError);
    EXPECT_THROW(r.LoadFromBytes(R"({"pagination":{"totalItems":1},"data":{"results":[1]}})"), EReadError);
    EXPECT_THROW(r.LoadFromBytes(R"({"pagination":{"totalItems":1},"data":{"results":[{"content":{}}]}})"), EReadError);
    const QByteArray big = R"({"pagination":{"totalItems":1},"data":{"results":[{"content":{"chordSheet":{"exists":true},
        "vocalSheet":{"exists":false},"leadSheet":{"exists":true},"lyrics":{"exists":true},"chordpro":{"exists":false}},
        "id":"x","songNumber":3000000000,"defaultKey":[],"title":"t","lyricsPreview":""}]}})";
    // 3000000000 is above 2147483647, the largest signed 32-bit value. Unlike the total, a song
    // number is not wrapped but rejected, as a wrapped one would name a different song.
    EXPECT_THROW(r.LoadFromBytes(big), ERangeError);
}

TEST_F(SongSearchApiTest, SearchRequestAndCache)
{
    server.addSong({22025, QStringLiteral("Amazing Grace"), QStringLiteral("Amazing grace how sweet the sound|That saved a wretch"), {}});
    debugLines.clear();
    // The handler applies to the whole process, so the previous one is kept and put back once the
    // debug line has been checked.
    const auto previous = qInstallMessageHandler(captureDebug);
    // Switches the tunelog categories on, since the handler receives no message from a disabled
    // category.
    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.*=true"));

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
    // Both cached sets hold song 22025, so comparing item pointers shows which set the lookup
    // reached first.
    EXPECT_EQ(api.FindSongInResults(22025), second->GetItem(0)); // newest set first
    EXPECT_EQ(api.FindSongInResults(1), nullptr);
}

TEST_F(SongSearchApiTest, BlankKeywordAndTitleCleanUpShareTheCache)
{
    // A keyword of spaces gives an empty set without contacting the server. The set keeps the
    // keyword as typed and is cached like any other, so the second call returns the same pointer.
    TSongSearchResults* blank = api.Find(QStringLiteral("   "), false, false);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Count(), 0);
    EXPECT_EQ(blank->SearchKeyword(), QStringLiteral("   "));
    EXPECT_EQ(api.Find(QStringLiteral("   "), false, false), blank);
    EXPECT_TRUE(server.requests().isEmpty());

    server.addSong({42, QStringLiteral("Great Is Thy Faithfulness"), QStringLiteral("great is thy faithfulness|O God my Father"), {}});
    const QString song = QStringLiteral("Great is Thy faithfulness, O God my Father;\r\nthere is no shadow\r\n");
    // The title is cleaned to "Great Is Thy Faithfulness" before the search, so the lower-case
    // title on the next line finds the same cache entry and one request serves both. Both preview
    // lines occur in the song once its comma and semicolon are dropped and case is ignored, which
    // makes 42 the single match.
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
    // The message comes from a different place in each form: the WWW-Authenticate header for the
    // empty 401, the form fields for the 403, the XML elements for the 400 and the JSON errors
    // list for the 500. The same keyword is used in each round, so a cached failure would keep the
    // next round from throwing.
    for (const auto& [answer, message] : errors) {
        server.failNext(QStringLiteral("/ss/v2/songs"), answer);
        try {
            api.Find(QStringLiteral("Amazing"), false, false);
            // Reached when Find returns normally. It records a failure but lets the remaining
            // forms run.
            ADD_FAILURE() << "no error";
        } catch (const ESongSelectException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // The song is added after the failures and searched with the same keyword and flags. Finding
    // it proves that none of the errors left an empty set in the cache.
    server.addSong({1, QStringLiteral("Amazing Grace"), QStringLiteral("x"), {}});
    ASSERT_NE(api.Find(QStringLiteral("Amazing"), false, false), nullptr);
    EXPECT_EQ(api.Find(QStringLiteral("Amazing"), false, false)->Count(), 1);
}
