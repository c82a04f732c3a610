/*
 * Tests how SongSelect answers are read into item objects, how items are copied inside
 * collections, and how TSongSelectAPI sends its calls and keeps their results. Reader tests pass
 * literal JSON through loadFrom; copy tests turn source and copy into strings with the dump
 * overloads and compare those. Call tests use a fixture that signs in to a fake server holding one
 * song, and they count the requests received to tell a kept result from a new fetch. Order matters
 * there: a failure or handler must be set before the call it is meant for, and a result already
 * kept sends no request that could fail.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "foundation/DUtil.h"
#include "songselect/SongSelectAPIv2.h"
#include "songselect/SongSearch.h"
#include "songselect/SongSelectItems.h"
#include "support/FakeSongSelectServer.h"

// Declared inline because a function with the same signature may be defined in more than one test
// file of a program.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeAnswer;
using test::FakeLyricPart;
using test::FakeRights;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

// Runs `load` on a buffer over `json`.
template <class T, class Load>
void loadFrom(T& item, const QByteArray& json, Load load)
{
    // The load method is passed as a pointer to member, since the item classes spell its name
    // differently. The item is not reset here, so loading twice into one object shows what a
    // second answer replaces and what it leaves.
    QBuffer buffer;
    buffer.setData(json);
    buffer.open(QIODevice::ReadOnly);
    (item.*load)(buffer);
}

// A Qt message handler is a plain function without captured state, so the lines it collects need a
// variable at this level. They stay until a test clears them.
QStringList debugLines;
// Keeps only messages of the debug category. While this handler is installed all other messages
// are dropped, so it should be in place only around the call being observed.
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "tunelog.debug") == 0)
        debugLines.append(message);
}

// The song most call tests use. The bar in the preview stands for a line break: both the lyrics
// and the preview fetched from the fake server are expected to have two lines.
FakeSong amazingGrace()
{
    FakeSong s;
    s.number = 22025;
    s.title = QStringLiteral("Amazing Grace");
    s.lyricsPreview = QStringLiteral("Amazing grace how sweet the sound|That saved a wretch like me");
    s.authors = QStringList{QStringLiteral("John Newton")};
    return s;
}

// Gives each test its own directory, server and API object, so kept results and request counts
// start from nothing.
class SongSelectCallsTest : public ::testing::Test {
protected:
    // If the assertion fails, GoogleTest does not run the test body, so no call is made to a
    // server that did not start. The configuration file lies in the temporary directory and goes
    // away with it.
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        server.signIn(api, dir.filePath(QStringLiteral("SongSelect.cfg")));
        server.addSong(amazingGrace());
    }
    // Catches the common base class, so the text of any of the program's errors can be compared.
    // The marker returned at the end makes a missing exception show up as an ordinary text
    // difference.
    QString messageOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.message();
        }
        return QStringLiteral("<no exception>");
    }

    // The order of these members matters: the API object takes its settings from the server, which
    // must exist first, and members are destroyed in reverse, so the API object goes before the
    // server and the directory.
    QTemporaryDir dir;
    FakeSongSelectServer server;
    TSongSelectAPI api{server.settings()};
};

} // namespace

// --- Readers ------------------------------------------------------------------------------------

TEST(SongSelectItemsTest, LyricsPreviewSplitsAtLineFeedsAndTrims)
{
    TLyricsPreview p;
    loadFrom(p, R"({"data":{"songNumber":4294967419,"songID":"abc","lyricsPreview":" One \r\nTwo\t\n\nThree"}})",
             &TLyricsPreview::LoadFromStream);
    // 4294967419 is 4294967296 + 123, so the number wraps around instead of raising an error or
    // stopping at the largest value.
    EXPECT_EQ(p.SongNumber(), 123); // the low 32 bits
    EXPECT_EQ(p.SongID(), QStringLiteral("abc"));
    // The split is at line feeds only, and trimming then removes the carriage return, blanks and
    // tab. The empty line between the two line feeds is kept as an empty entry.
    EXPECT_EQ(p.LyricsPreview(), (QStringList{"One", "Two", "", "Three"}));

    // Loads into the same object again. An empty preview gives an empty list, not a list with one
    // empty string, and the four lines from before are gone.
    loadFrom(p, R"({"data":{"songNumber":5,"songID":"x","lyricsPreview":""}})", &TLyricsPreview::LoadFromStream);
    EXPECT_TRUE(p.LyricsPreview().isEmpty());
    EXPECT_EQ(p.SongNumber(), 5);
}

TEST(SongSelectItemsTest, LyricsWithPartsAndText)
{
    TLyrics l;
    loadFrom(l, R"({"data":{"authors":["John Newton",7],"copyrights":["Public Domain"],"songNumber":22025,
        "songID":"id-1","disclaimer":"D","title":"Amazing Grace","cclid":"C1","lyricParts":[
        {"partType":"Verse","partLabel":"Verse 1","partTypeNumber":1,"lyrics":"Line a\r\nLine b\n\n"},
        {"partType":"Chorus","partLabel":"Chorus","partTypeNumber":0,"lyrics":"Line c"}]}})",
             &TLyrics::LoadFromStreamJson);
    // A number in a list of texts is accepted and becomes its decimal text, here "7". An object in
    // the same place raises an error, as the test for damaged answers shows.
    EXPECT_EQ(l.Authors(), (QStringList{"John Newton", "7"}));
    EXPECT_EQ(l.Copyrights(), QStringList{"Public Domain"});
    EXPECT_EQ(l.SongNumber(), 22025);
    EXPECT_EQ(l.SongID(), QStringLiteral("id-1"));
    EXPECT_EQ(l.Disclaimer(), QStringLiteral("D"));
    EXPECT_EQ(l.Title(), QStringLiteral("Amazing Grace"));
    EXPECT_EQ(l.CCLID(), QStringLiteral("C1"));
    // An ASSERT, because the lines after it index the list.
    ASSERT_EQ(l.LyricParts().Count(), 2);
    const TLyricPart* verse = l.LyricParts()[0];
    EXPECT_EQ(verse->PartType(), QStringLiteral("Verse"));
    EXPECT_EQ(verse->PartLabel(), QStringLiteral("Verse 1"));
    EXPECT_EQ(verse->PartTypeNumber(), 1);
    // Here a line end closes a line instead of opening another: CR LF ends "Line a", the first
    // line feed ends "Line b", and the second ends an empty line. That gives three entries, not
    // four.
    EXPECT_EQ(verse->Lyrics(), (QStringList{"Line a", "Line b", ""}));
    // Parts separated by one empty line (the verse's own empty last line goes), ended by one.
    EXPECT_EQ(l.Text(), QStringLiteral("Line a\r\nLine b\r\n\r\nLine c\r\n\r\n"));

    // A second answer replaces the lists and the parts.
    loadFrom(l, R"({"data":{"authors":[],"copyrights":[],"songNumber":1,"songID":"","disclaimer":"","title":"",
        "cclid":"","lyricParts":[]}})", &TLyrics::LoadFromStreamJson);
    EXPECT_TRUE(l.Authors().isEmpty());
    EXPECT_EQ(l.LyricParts().Count(), 0);
    // Without parts there is no closing empty line either.
    EXPECT_EQ(l.Text(), QString());
}

// Traces how the text is put together: "a" gives one line and an empty line after it, the second
// part has no lines and adds nothing, not even another separator, and the third is split at its
// lone carriage return into two lines. Its leading blanks stay, so lyrics are not trimmed the way
// a preview is.
TEST(SongSelectItemsTest, LyricsTextOfPartsWithoutLines)
{
    TLyrics l;
    loadFrom(l, R"({"data":{"authors":[],"copyrights":[],"songNumber":1,"songID":"","disclaimer":"","title":"",
        "cclid":"","lyricParts":[
        {"partType":"Verse","partLabel":"","partTypeNumber":1,"lyrics":"a"},
        {"partType":"Verse","partLabel":"","partTypeNumber":2,"lyrics":""},
        {"partType":"Verse","partLabel":"","partTypeNumber":3,"lyrics":"  c\rd"}]}})",
             &TLyrics::LoadFromStreamJson);
    EXPECT_EQ(l.Text(), QStringLiteral("a\r\n\r\n  c\r\nd\r\n\r\n"));
}

TEST(SongSelectItemsTest, SongInfoKeepsTheDefaultKeyAndReadsTheTempoLeniently)
{
    // "Tempo" is written with a capital letter, unlike the other members, and is null here.
    const QByteArray full = R"({"data":{"alsoKnownAs":["AG"],"authors":["John Newton"],"catalogs":["Cat"],
        "copyrights":["PD"],"content":{"chordSheet":{"exists":true},"vocalSheet":{"exists":false},
        "leadSheet":{"exists":true},"lyrics":{"exists":true}},"id":"s1","defaultKey":["G","A"],
        "songNumber":22025,"Tempo":null,"themes":["Grace","Praise"],"title":"Amazing Grace"}})";
    TSongInfo info;
    loadFrom(info, full, &TSongInfo::LoadFromStreamJSon);
    EXPECT_EQ(info.AlsoKnownAs(), QStringList{"AG"});
    EXPECT_EQ(info.Authors(), QStringList{"John Newton"});
    EXPECT_EQ(info.Catalogs(), QStringList{"Cat"});
    EXPECT_EQ(info.Copyrights(), QStringList{"PD"});
    EXPECT_TRUE(info.HasChordSheet());
    EXPECT_FALSE(info.HasVocalSheet());
    EXPECT_TRUE(info.HasLeadSheet());
    EXPECT_TRUE(info.HasLyrics());
    EXPECT_EQ(info.ID(), QStringLiteral("s1"));
    // The answer carries a list of keys, and only its first entry is kept.
    EXPECT_EQ(info.DefaultKey(), QStringLiteral("G"));
    EXPECT_EQ(info.SongNumber(), 22025);
    EXPECT_EQ(info.Themes(), (QStringList{"Grace", "Praise"}));
    EXPECT_EQ(info.Title(), QStringLiteral("Amazing Grace"));

    // No default key in the next answer: the old one stays. "Tempo" may be missing or a number.
    QByteArray next = full;
    // These replacements match the exact text of the JSON above, so a change to its spacing or
    // values has to be repeated here.
    next.replace(R"("defaultKey":["G","A"])", R"("defaultKey":[])").replace(R"("Tempo":null,)", "");
    loadFrom(info, next, &TSongInfo::LoadFromStreamJSon);
    EXPECT_EQ(info.DefaultKey(), QStringLiteral("G"));
    // Puts a number where null stood before. Together with the missing member and the text "72" in
    // the copy test, this covers the forms of the tempo that must not stop the reading.
    next.replace(R"("songNumber":22025)", R"("songNumber":22025,"Tempo":96)");
    EXPECT_NO_THROW(loadFrom(info, next, &TSongInfo::LoadFromStreamJSon));
}

TEST(SongSelectItemsTest, LyricPartFromXml)
{
    // In XML the bar separates the lines and each piece is trimmed, so " a |b| " gives "a", "b"
    // and an empty last entry. The label is left out even though the element is present, and the
    // unknown element must be skipped with its child, or the reader would lose its place.
    QXmlStreamReader xml(QStringLiteral("<Part><PartLabel>ignored</PartLabel><Lyrics> a |b| </Lyrics>"
                                        "<PartType>Chorus</PartType><Other><X/></Other></Part>"));
    // Moves the reader onto the Part element, which is where LoadFromXML expects to start.
    ASSERT_TRUE(xml.readNextStartElement());
    TLyricPart part;
    part.LoadFromXML(xml);
    EXPECT_EQ(part.Lyrics(), (QStringList{"a", "b", ""}));
    EXPECT_EQ(part.PartType(), QStringLiteral("Chorus"));
    EXPECT_EQ(part.PartTypeNumber(), 0);
    EXPECT_EQ(part.PartLabel(), QString());

    QXmlStreamReader bad(QStringLiteral("<Part><PartTypeNumber>two</PartTypeNumber></Part>"));
    ASSERT_TRUE(bad.readNextStartElement());
    // A part number that is no number raises an error, whereas a missing one simply gave 0 above.
    EXPECT_THROW(part.LoadFromXML(bad), EConvertError);
}

// The class of the exception tells what was wrong: a document that is no JSON object, a missing
// member or one of the wrong type, or a lyric part that is no object. Callers may catch them
// apart, so the classes are checked and not just the failure.
TEST(SongSelectItemsTest, DamagedAnswersRaiseTheReadersErrors)
{
    struct Case {
        const char* what;
        QByteArray json;
        int kind; // 0 ESongSelectException, 1 EReadError, 2 EConvertError
    };
    const QList<Case> cases = {
        {"preview: array", "[]", 0},
        {"preview: not JSON", "<html/>", 0},
        {"preview: no data", R"({"songNumber":1})", 1},
        {"preview: number as text", R"({"data":{"songNumber":"1","songID":"","lyricsPreview":""}})", 1},
        {"lyrics: part no object", R"({"data":{"authors":[],"copyrights":[],"songNumber":1,"songID":"","disclaimer":"",
             "title":"","cclid":"","lyricParts":[1]}})", 2},
        {"lyrics: author an object", R"({"data":{"authors":[{}],"copyrights":[]}})", 1},
        {"song info: no content", R"({"data":{"alsoKnownAs":[],"authors":[],"catalogs":[],"copyrights":[]}})", 1},
        {"rights: hasAccess a string", R"({"data":{"linkedOrganization":"","accountNumber":"",
             "songMetadata":{"hasAccess":"yes"}}})", 1},
        {"version: no build", R"({"data":{"apiName":"","version":""}})", 1},
    };
    for (const Case& c : cases) {
        // The start of the case name selects the class to load. A new case needs one of these
        // prefixes, because any other name is read as a version answer. Each load uses a new
        // object, so no case depends on an earlier one.
        const auto load = [&c] {
            const QByteArray what(c.what);
            if (what.startsWith("preview")) {
                TLyricsPreview p;
                loadFrom(p, c.json, &TLyricsPreview::LoadFromStream);
            } else if (what.startsWith("lyrics")) {
                TLyrics l;
                loadFrom(l, c.json, &TLyrics::LoadFromStreamJson);
            } else if (what.startsWith("song info")) {
                TSongInfo i;
                loadFrom(i, c.json, &TSongInfo::LoadFromStreamJSon);
            } else if (what.startsWith("rights")) {
                TSongSelectAccessRights r;
                loadFrom(r, c.json, &TSongSelectAccessRights::LoadFromStreamJson);
            } else {
                TSongSelectVersion v;
                loadFrom(v, c.json, &TSongSelectVersion::LoadFromStreamJson);
            }
        };
        // Only this kind has a fixed message to compare, so it is caught by hand instead of with
        // EXPECT_THROW.
        if (c.kind == 0) {
            try {
                load();
                ADD_FAILURE() << c.what;
            } catch (const ESongSelectException& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Invalid JSon data")) << c.what;
            }
        } else if (c.kind == 1) {
            EXPECT_THROW(load(), EReadError) << c.what;
        } else {
            EXPECT_THROW(load(), EConvertError) << c.what;
        }
    }
}

// --- Copies -------------------------------------------------------------------------------------

namespace {

// Writes the flags as digits in the order given, so two mixed-up flags change the string even when
// the number of set flags is the same.
QString flags(std::initializer_list<bool> values)
{
    QString s;
    for (bool v : values)
        s += v ? u'1' : u'0';
    return s;
}

// The dump overloads put all values a comparison should cover into one string, with "/" inside
// lists and "|" between members. A preview with two lines reads "One/Two|abc|22025". A member
// missing from a dump is not covered by the copy test, so a new one must be added here as well.
QString dump(const TLyricsPreview& p)
{
    return QStringList{p.LyricsPreview().join(u'/'), p.SongID(), QString::number(p.SongNumber())}.join(u'|');
}

QString dump(const TLyricPart& p)
{
    return QStringList{p.Lyrics().join(u'/'), p.PartType(), QString::number(p.PartTypeNumber()), p.PartLabel()}.join(u'|');
}

// Uses the overload for single parts and joins them with ";", so the number, order and content of
// the nested parts are compared too.
QString dump(const TLyrics& l)
{
    QStringList parts;
    for (qint32 i = 0; i < l.LyricParts().Count(); ++i)
        parts << dump(*l.LyricParts()[i]);
    return QStringList{l.Authors().join(u'/'), l.Copyrights().join(u'/'), parts.join(u';'), l.CCLID(), l.Disclaimer(),
                       l.SongID(), QString::number(l.SongNumber()), l.Title()}
        .join(u'|');
}

// The tempo is not part of this string, so the copy test says nothing about it.
QString dump(const TSongInfo& i)
{
    return QStringList{i.AlsoKnownAs().join(u'/'), i.Authors().join(u'/'), i.Catalogs().join(u'/'),
                       i.Copyrights().join(u'/'),
                       flags({i.HasChordSheet(), i.HasVocalSheet(), i.HasLeadSheet(), i.HasLyrics()}), i.ID(),
                       i.DefaultKey(), QString::number(i.SongNumber()), i.Themes().join(u'/'), i.Title()}
        .join(u'|');
}

QString dump(const TSongSearchResult& r)
{
    return QStringList{r.Authors().join(u'/'),
                       flags({r.HasChordSheet(), r.HasVocalSheet(), r.HasLeadSheet(), r.HasLyrics(), r.HasSoundSample(),
                              r.HasChordPro()}),
                       r.ID(), r.Keys().join(u'/'), QString::number(r.SongNumber()), r.Title(), r.DefaultKey(),
                       r.LyricsPreview()}
        .join(u'|');
}

// SetItem copies `source` into the collection's item, which stays the same object.
template <class T>
void expectSetItemCopies(const T& source)
{
    // The item is added first, because SetItem replaces the value at an existing index.
    qklists::TCollection<T> items;
    T* item = items.Add();
    // Without this check a SetItem that did nothing would pass for a source equal to a new item.
    // As an ASSERT it leaves only this helper, and the calling test goes on with the next class.
    ASSERT_NE(dump(source), dump(*item)) << "the source must differ from a new item";
    items.SetItem(0, source);
    // The address is compared so that pointers to the item taken before the copy remain usable.
    EXPECT_EQ(items.GetItem(0), item);
    EXPECT_EQ(dump(*item), dump(source));
}

} // namespace

// Runs the same check for each item class, with values that differ from a new item's. The sources
// come from the readers where an answer is at hand; the search result is filled through its
// setters.
TEST(SongSelectItemsTest, SetItemCopiesTheValueIntoTheItem)
{
    TLyricsPreview preview;
    loadFrom(preview, R"({"data":{"songNumber":22025,"songID":"abc","lyricsPreview":"One\nTwo"}})",
             &TLyricsPreview::LoadFromStream);
    expectSetItemCopies(preview);

    TLyrics lyrics;
    loadFrom(lyrics, R"({"data":{"authors":["John Newton"],"copyrights":["Public Domain"],"songNumber":22025,
        "songID":"id-1","disclaimer":"D","title":"Amazing Grace","cclid":"C1","lyricParts":[
        {"partType":"Verse","partLabel":"Verse 1","partTypeNumber":1,"lyrics":"Line a\nLine b"},
        {"partType":"Chorus","partLabel":"Chorus","partTypeNumber":0,"lyrics":"Line c"}]}})",
             &TLyrics::LoadFromStreamJson);
    expectSetItemCopies(lyrics);
    // A single part is checked on its own as well, taken from the lyrics just loaded.
    expectSetItemCopies(*lyrics.LyricParts()[0]);

    TSongInfo info;
    loadFrom(info, R"({"data":{"alsoKnownAs":["AG"],"authors":["John Newton"],"catalogs":["Cat"],
        "copyrights":["PD"],"content":{"chordSheet":{"exists":true},"vocalSheet":{"exists":false},
        "leadSheet":{"exists":true},"lyrics":{"exists":true}},"id":"s1","defaultKey":["G"],
        "songNumber":22025,"Tempo":"72","themes":["Grace"],"title":"Amazing Grace"}})",
             &TSongInfo::LoadFromStreamJSon);
    expectSetItemCopies(info);

    TSongSearchResult result;
    result.SetAuthors({QStringLiteral("John Newton")});
    // The two flags set here are not neighbours: the dump shows them as 100010, so a copy that
    // shifts or mixes flags is noticed.
    result.SetHasChordSheet(true);
    result.SetHasSoundSample(true);
    result.SetID(QStringLiteral("r1"));
    result.SetKeys({QStringLiteral("G"), QStringLiteral("A")});
    result.SetSongNumber(22025);
    result.SetTitle(QStringLiteral("Amazing Grace"));
    result.SetDefaultKey(QStringLiteral("G"));
    result.SetLyricsPreview(QStringLiteral("Amazing grace\r\n"));
    expectSetItemCopies(result);

    // The copy is the copier's own: changing the source afterwards leaves it.
    qklists::TCollection<TLyrics> copies;
    // Uses a second collection that outlives the change to the source, since the helper's
    // collection is gone when it returns.
    copies.Add();
    copies.SetItem(0, lyrics);
    lyrics.SetTitle(QStringLiteral("Changed"));
    EXPECT_EQ(copies[0]->Title(), QStringLiteral("Amazing Grace"));
    // The parts are owned objects inside the lyrics, so their number is checked as well as the
    // plain title.
    EXPECT_EQ(copies[0]->LyricParts().Count(), 2);
}

// Goes through the base collection, where an item of another class is accepted when compiling, so
// the mismatch has to be found at run time. The message names the source class first and the
// target class second.
TEST(SongSelectItemsTest, SetItemOfAnotherClassRaisesAndChangesNothing)
{
    qklists::TCollection<TLyrics> items;
    // Gives the item a value to lose: the last check finds it unchanged, so the class is tested
    // before anything is overwritten.
    items.Add()->SetTitle(QStringLiteral("Kept"));
    TSongInfo info;
    ::tunelog::TCollection& plain = items;
    try {
        plain.SetItem(0, info);
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot assign a TSongInfo to a TLyrics"));
    }
    EXPECT_EQ(items[0]->Title(), QStringLiteral("Kept"));
}

// --- The calls against the fake service ---------------------------------------------------------

TEST_F(SongSelectCallsTest, ASecondLyricsCallSendsNothing)
{
    // The list is shared by the whole program, so it is emptied before counting.
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    TLyrics* first = api.Lyrics(22025);
    // The former handler comes back right after the call and before the first assertion, so a
    // failure cannot leave the capturing handler installed.
    qInstallMessageHandler(previous);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Title(), QStringLiteral("Amazing Grace"));
    EXPECT_EQ(first->Text(), QStringLiteral("Amazing grace how sweet the sound\r\nThat saved a wretch like me\r\n\r\n"));
    // Exactly one timing line for the call; its end holds a measured time, so only the start of
    // the text is compared.
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines[0].startsWith(QLatin1String("SpeedMeasure (lyrics) "))) << debugLines[0].toStdString();

    // The second call returns the same pointer, not an equal copy. The test does not delete it, as
    // later calls hand out the same object.
    EXPECT_EQ(api.Lyrics(22025), first);
    const auto requests = server.requestsTo(QStringLiteral("/ss/v2/songs/22025/lyrics"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok"));
    EXPECT_EQ(requests[0].header(QStringLiteral("Ocp-Apim-Subscription-Key")),
              QLatin1String(FakeSongSelectServer::kSubscriptionKey));

    TSongInfo* info = api.GetSongInfo(22025);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Authors(), QStringList{"John Newton"});
    TLyricsPreview* preview = api.LyricPreview(22025);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->LyricsPreview(),
              (QStringList{"Amazing grace how sweet the sound", "That saved a wretch like me"}));
    // Song info, lyrics and preview are kept separately, each with its own path, so having fetched
    // one does not spare the first request for another.
    EXPECT_EQ(api.GetSongInfo(22025), info);
    EXPECT_EQ(api.LyricPreview(22025), preview);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/22025")), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/22025/lyrics-preview")), 1);
}

TEST_F(SongSelectCallsTest, CachesAreKeyedByTheNumberAskedFor)
{
    // The service answers number 500 with the song 22025 (a merged or renumbered song).
    FakeSong renumbered = amazingGrace();
    // The handlers hold the song by reference, so it must live as long as they can be called, here
    // to the end of the test.
    server.setHandler(QStringLiteral("/ss/v2/songs/500"),
                      [&](const test::FakeRequest&) { return FakeAnswer::json(200, FakeSongSelectServer::songInfoAnswer(renumbered)); });
    server.setHandler(QStringLiteral("/ss/v2/songs/500/lyrics"),
                      [&](const test::FakeRequest&) { return FakeAnswer::json(200, FakeSongSelectServer::lyricsAnswer(renumbered)); });
    server.setHandler(QStringLiteral("/ss/v2/songs/500/lyrics-preview"), [&](const test::FakeRequest&) {
        return FakeAnswer::json(200, FakeSongSelectServer::lyricsPreviewAnswer(renumbered));
    });
    // The second round must be served without a request. Were the results filed under the number
    // in the answer, 22025, the second search for 500 would miss and each count below would be 2.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(api.GetSongInfo(500)->SongNumber(), 22025);
        EXPECT_EQ(api.Lyrics(500)->SongNumber(), 22025);
        EXPECT_EQ(api.LyricPreview(500)->SongNumber(), 22025);
    }
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/500")), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/500/lyrics")), 1);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/500/lyrics-preview")), 1);
    // The number the answer carries is not a key: asking for it fetches it.
    EXPECT_NE(api.GetSongInfo(22025), nullptr);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/22025")), 1);
}

TEST_F(SongSelectCallsTest, ErrorAndDamagedAnswersCacheNothing)
{
    // The prepared answer applies to the next request for this path only, so each failing call
    // needs its own, set directly before it.
    server.failNext(QStringLiteral("/ss/v2/songs/22025/lyrics"),
                    FakeAnswer::json(403, R"({"error":"permission_denied","message":"No lyrics."})"));
    EXPECT_THROW(api.Lyrics(22025), ESongSelectException);
    server.failNext(QStringLiteral("/ss/v2/songs/22025/lyrics"), FakeAnswer::json(200, "[1,2]"));
    EXPECT_EQ(messageOf([&] { api.Lyrics(22025); }), QStringLiteral("Invalid JSon data"));
    // The damage sits in the last member, after all others have been read, so this shows that a
    // half-filled object is not kept either.
    server.failNext(QStringLiteral("/ss/v2/songs/22025/lyrics"),
                    FakeAnswer::json(200, R"({"data":{"authors":[],"copyrights":[],"songNumber":1,"songID":"",
                        "disclaimer":"","title":"","cclid":"","lyricParts":["x"]}})"));
    EXPECT_THROW(api.Lyrics(22025), EConvertError);
    EXPECT_NE(api.Lyrics(22025), nullptr);
    // One request each for the refusal, the array, the bad part and the good answer. A smaller
    // count would mean that a failed call had left something behind.
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/22025/lyrics")), 4);

    // 404 is an error here (a song the service does not know).
    EXPECT_THROW(api.GetSongInfo(999), ESongSelectException);
    EXPECT_THROW(api.GetSongInfo(999), ESongSelectException);
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/songs/999")), 2);
}

TEST_F(SongSelectCallsTest, ChordSheetAndChordProQueries)
{
    // The loop below writes 2,621,440 bytes. As 7 and 256 share no factor, i * 7 % 256 runs
    // through all 256 values in every 256 bytes, so a change to line ends or zero bytes on the way
    // would be seen.
    FakeSong big = amazingGrace();
    big.number = 7;
    // More than two copy blocks, with every byte value.
    for (int i = 0; i < 2621440; ++i)
        big.chordSheetPdf.append(char(i * 7 % 256));
    // Mixes the three kinds of line end and leaves the last line open, to be compared with the
    // uniform output below.
    big.chordPro = QStringLiteral("{title: Grace}\n[G]Amazing\r\n[C]grace\rend");
    server.addSong(big);

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    // The key contains "#", "&" and "=", which would cut off or split the query if sent as they
    // are.
    api.GetChordSheet(7, pdf, QStringLiteral("C#&x=1"), TChordSheetStyle::Standard, 2);
    EXPECT_EQ(pdf.data(), big.chordSheetPdf);
    auto sheet = server.requestsTo(QStringLiteral("/ss/v2/songs/7/get-chord-sheet-pdf"));
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(sheet[0].queryNames(), (QStringList{"key", "style", "columns"}));
    EXPECT_EQ(sheet[0].queryValue(QStringLiteral("key")), QStringLiteral("C#&x=1"));
    EXPECT_EQ(sheet[0].queryValue(QStringLiteral("style")), QStringLiteral("Standard"));
    EXPECT_EQ(sheet[0].queryValue(QStringLiteral("columns")), QStringLiteral("2"));
    // Looks at the raw target, since the decoded values above would not show how the characters
    // were escaped or in which order the parameters stand.
    EXPECT_TRUE(sheet[0].target.endsWith(QLatin1String("?key=C%23%26x%3D1&style=Standard&columns=2")))
        << sheet[0].target.toStdString();

    QBuffer chordPro;
    chordPro.open(QIODevice::WriteOnly);
    api.GetChordPro(7, chordPro, QStringLiteral("Eb"), TChordSheetStyle::DoReMiMovable);
    // The text is rewritten, unlike the PDF: a UTF-8 byte order mark comes first, every line end
    // becomes CR LF, and the open last line gets one too.
    EXPECT_EQ(chordPro.data(), QByteArray("\xEF\xBB\xBF{title: Grace}\r\n[G]Amazing\r\n[C]grace\r\nend\r\n"));
    auto pro = server.requestsTo(QStringLiteral("/ss/v2/songs/7/chordpro"));
    ASSERT_EQ(pro.size(), 1);
    // The footer parameter is sent by the call itself; the caller does not pass it.
    EXPECT_TRUE(pro[0].target.endsWith(QLatin1String("?key=Eb&style=DoReMiMovable&footer=none")))
        << pro[0].target.toStdString();

    // Style names as sent.
    EXPECT_EQ(ChordSheetStyleName(TChordSheetStyle::Number), QStringLiteral("Number"));
    EXPECT_EQ(ChordSheetStyleName(TChordSheetStyle::DoReMiFixed), QStringLiteral("DoReMiFixed"));

    // An error answer writes nothing.
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    // Song 8 was never added, so the server answers with an error. Not even the byte order mark
    // may reach the device then, which means the answer is checked before anything is written.
    EXPECT_THROW(api.GetChordPro(8, none, QStringLiteral("G"), TChordSheetStyle::Standard), ESongSelectException);
    EXPECT_TRUE(none.data().isEmpty());
}

// Grants just one of the seven rights, so a flag read from the wrong entry would show up either as
// missing or as set in the wrong place.
TEST_F(SongSelectCallsTest, RightsSetOnlyTheFlagsGranted)
{
    FakeRights rights;
    for (const char* name : {"songMetadata", "chordSheet", "chordPro", "lyrics", "reportUsageOnSongs"})
        rights.access.insert(QLatin1String(name), false);
    rights.access.insert(QStringLiteral("reportStreamUsageOnRecordings"), true);
    rights.access.insert(QStringLiteral("reportRehearseUsageOnRecordings"), false);
    server.setRights(rights);

    // An answer without the expected members raises an error and is not kept, so the next call
    // asks again.
    server.failNext(QStringLiteral("/ss/v2/rights"), FakeAnswer::json(200, R"({"data":{}})"));
    EXPECT_THROW(api.Rights(), EReadError);

    TSongSelectAccessRights* r = api.Rights();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->HasAccessToReportStreamUsageOnRecordings());
    EXPECT_FALSE(r->HasAccessToReportRehearseUsageOnRecordings());
    EXPECT_FALSE(r->HasAccessToSongMetaData());
    EXPECT_FALSE(r->HasAccessToChordSheet());
    EXPECT_FALSE(r->HasAccessToChordPro());
    EXPECT_FALSE(r->HasAccessToLyrics());
    EXPECT_FALSE(r->HasAccessToReportUsageOnSongs());
    EXPECT_EQ(r->AccountNumber(), QStringLiteral("1234567"));
    EXPECT_EQ(r->LinkedOrganization(), QStringLiteral("Test Church"));
    EXPECT_EQ(api.Rights(), r);
    // Three calls but two requests: the damaged answer, the good one, and then the kept object.
    EXPECT_EQ(server.countTo(QStringLiteral("/ss/v2/rights")), 2);
}

TEST_F(SongSelectCallsTest, VersionIsOneObjectEmptiedByANeutralAnswer)
{
    TSongSelectVersion* v = api.GetVersion();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ApiName(), QStringLiteral("SongSelect API"));
    EXPECT_EQ(v->Version(), QStringLiteral("2.0"));
    EXPECT_EQ(v->Build(), QStringLiteral("2.0.1234"));
    EXPECT_EQ(v->Copyright(), QStringLiteral("Test copyright"));
    const auto requests = server.requestsTo(QStringLiteral("/ss/v2"));
    ASSERT_EQ(requests.size(), 1);
    // The version call carries the subscription key but no sign-in token, unlike the song calls.
    EXPECT_EQ(requests[0].header(QStringLiteral("Authorization")), QString());
    EXPECT_EQ(requests[0].header(QStringLiteral("Ocp-Apim-Subscription-Key")),
              QLatin1String(FakeSongSelectServer::kSubscriptionKey));

    // Neither an error nor a success.
    server.failNext(QStringLiteral("/ss/v2"), FakeAnswer::json(600, "{}"));
    // The same object is returned, but its texts have been cleared, so a caller holding the
    // pointer sees them change with each call.
    EXPECT_EQ(api.GetVersion(), v);
    EXPECT_EQ(v->ApiName(), QString());
    EXPECT_EQ(v->Version(), QString());
    EXPECT_EQ(v->Build(), QString());
    EXPECT_EQ(v->Copyright(), QString());
    // The version is fetched anew on each call, unlike songs and rights; otherwise the emptied
    // texts would stay.
    EXPECT_EQ(api.GetVersion(), v);
    EXPECT_EQ(v->Version(), QStringLiteral("2.0"));
}

TEST_F(SongSelectCallsTest, NothingIsSentWithoutCredentials)
{
    // A separate API object with default settings, since the fixture's own is already signed in.
    // It tries the version call, which sends no token, as well as a song call; both must fail
    // before anything is sent.
    TSongSelectAPI unconfigured{TSongSelectSettings()};
    EXPECT_THROW(unconfigured.GetVersion(), ESongSelectException);
    EXPECT_THROW(unconfigured.Lyrics(1), ESongSelectException);
    // The empty list also shows that signing in and adding a song during setup send no request of
    // their own.
    EXPECT_TRUE(server.requests().isEmpty());
}
