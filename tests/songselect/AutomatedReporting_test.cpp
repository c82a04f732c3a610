/*
 * Tests the log of songs used on each day: adding, cleaning up, saving, loading and reporting. A
 * report sends the days as JSON, parses the answer into a result object and from it sets the
 * Reported and Fail flags, which the clean-up and the list of unrecognized songs go by. dump()
 * turns a whole log into lines, so a test can compare complete states. Both fixtures give the log
 * a clock that reads their now member, so setting now before an add picks the day. The reporting
 * tests talk to a fake server that records requests and takes prepared answers.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "foundation/DUtil.h"
#include "foundation/QKInternet.h"
#include "songselect/AutomatedReporting.h"
#include "songselect/SongSelectAPIv2.h"
#include "support/FakeSongSelectServer.h"
#include "support/TestSupport.h"

// Stands in the global namespace because GoogleTest finds PrintTo through the namespace of the
// argument type, and QString is global. The quotes make leading and trailing blanks visible in a
// failure.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tunelog;
using test::FakeAnswer;
using test::FakeReportOutcome;
using test::FakeSong;
using test::FakeSongSelectServer;

namespace {

// The fraction is there to show that the time of day is cut off: the tests expect day 46000.
constexpr double kToday = 46000.75; // 2025-12-09, evening

QByteArray fixture(const QString& name)
{
    return test::readFile(test::fixturePath(QStringLiteral("songselect/") + name));
}

// "number title reported fail" of every song, days as "@date".
QStringList dump(const TAutomatedReporting& log)
{
    QStringList out;
    for (qint32 i = 0; i < log.Usages().Count(); ++i) {
        const TSongUsage* day = log.Usages()[i];
        out.append(QStringLiteral("@%1").arg(FormatReportDate(day->Date())));
        for (qint32 j = 0; j < day->Songs().Count(); ++j) {
            const TSongUsageSong* s = day->Songs()[j];
            // The number is filled in first; the other three go in together in one pass, so a
            // title that itself contains something like "%3" is not taken for a placeholder. A
            // song without a title gives its number and a blank, as in "456 ".
            out.append(QStringLiteral("%1 %2%3%4")
                           .arg(s->SongNumber())
                           .arg(s->SongTitle(), s->Reported() ? QStringLiteral(" R") : QString(),
                                s->Fail() ? QStringLiteral(" F") : QString()));
        }
    }
    return out;
}

std::unique_ptr<TAutomatedReportingResult> resultOf(const QByteArray& json)
{
    auto r = std::make_unique<TAutomatedReportingResult>();
    QBuffer b;
    b.setData(json);
    b.open(QIODevice::ReadOnly);
    r->LoadFromStream(b);
    return r;
}

class AutomatedReportingTest : public ::testing::Test {
protected:
    void SetUp() override { log.SetClock([this] { return now; }); }
    // Adds on the day `daysAgo` before today.
    void addOn(int daysAgo, qint32 number, const QString& title)
    {
        now = kToday - daysAgo;
        log.Add(number, title);
        now = kToday;
    }

    // The order of these members matters: they are destroyed from the last to the first, and the
    // log may still write its file when it ends, so the folder and the time behind its clock must
    // outlive it.
    QTemporaryDir dir;
    double now = kToday;
    TAutomatedReporting log{nullptr};
};

class AutomatedReportingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isValid());
        api.SetClock([this] { return now; });
        server.signIn(api, dir.filePath(QStringLiteral("SongSelect.cfg")));
        // The server is given songs 123 and 789; 456 and 0 are not added and come back
        // unrecognized, while 789 and 321 get outcomes of their own below.
        for (qint32 n : {123, 789})
            server.addSong(FakeSong{n, QStringLiteral("Song %1").arg(n), QString(), {}, true, {}, {}, {}, {}});
        server.setReportOutcome(789, FakeReportOutcome::PublicDomain);
        server.setReportOutcome(321, FakeReportOutcome::Skipped);
    }
    TAutomatedReporting& log() { return api.AutomatedReporting(); }

    // api is declared last because it takes the server's settings when it is made; it also ends
    // first, while the server and the folder for its file still exist.
    double now = kToday;
    QTemporaryDir dir;
    FakeSongSelectServer server;
    TSongSelectAPI api{server.settings()};
};

} // namespace

TEST(AutomatedReportingDatesTest, DayNumbers)
{
    // The time of day is cut off, not rounded, and a moment before day 0 becomes 0, since day
    // numbers are unsigned.
    EXPECT_EQ(DayOfDateTime(46000.999), 46000u);
    EXPECT_EQ(DayOfDateTime(-3.5), 0u);
    EXPECT_EQ(FormatReportDate(0), QStringLiteral("1899-12-30"));
    EXPECT_EQ(FormatReportDate(46000), QStringLiteral("2025-12-09"));
}

TEST_F(AutomatedReportingTest, AddKeepsOneEntryPerSongAndDay)
{
    log.Add(123, QStringLiteral("  Amazing Grace "));
    log.Add(123, QStringLiteral("Amazing Grace"));
    log.Add(0, QStringLiteral("Be Thou My Vision"));
    log.Add(0, QStringLiteral("BE THOU my vision"));   // found by title in any case
    log.Add(0, QStringLiteral("amazing grace"));        // found by title; keeps its number
    log.Add(0, QStringLiteral(" \t"));                  // no number, no title: nothing
    log.Add(-4, QString());                             // nothing
    log.Add(456, QStringLiteral("How Great"));
    log.Add(456, QString());                            // clears the title
    addOn(1, 123, QStringLiteral("Amazing Grace"));     // another day
    // Ten adds leave four entries. The latest spelling of a title wins, a match by title keeps the
    // number 123, and a numbered song may lose its title. The days stand in the order they were
    // added, not by date.
    EXPECT_EQ(dump(log), (QStringList{"@2025-12-09", "123 amazing grace", "0 BE THOU my vision", "456 ",
                                      "@2025-12-08", "123 Amazing Grace"}));
    EXPECT_TRUE(log.IsReportNeeded());
}

TEST_F(AutomatedReportingTest, CleanUpKeepsTodaysReportedSongs)
{
    // 45 days is the last age that is kept: day 46000 - 45 is 2025-10-25, while the entry of 46
    // days goes even though it was not reported.
    addOn(46, 1, QStringLiteral("too old"));
    addOn(45, 2, QStringLiteral("old but kept"));
    addOn(45, 3, QStringLiteral("old and reported"));
    addOn(1, 4, QStringLiteral("yesterday reported"));
    addOn(1, 5, QStringLiteral("yesterday open"));
    addOn(0, 6, QStringLiteral("today reported"));
    addOn(0, 7, QStringLiteral("today failed"));
    for (qint32 i = 0; i < log.Usages().Count(); ++i) {
        TSongUsageSongs& songs = log.Usages()[i]->Songs();
        for (qint32 j = 0; j < songs.Count(); ++j) {
            songs[j]->SetReported(songs[j]->SongTitle().contains(QLatin1String("reported")));
            songs[j]->SetFail(songs[j]->SongTitle().contains(QLatin1String("failed")));
        }
    }
    log.CleanUp();
    EXPECT_EQ(dump(log), (QStringList{"@2025-10-25", "2 old but kept", "@2025-12-08", "5 yesterday open",
                                      "@2025-12-09", "6 today reported R", "7 today failed F"}));

    // Removes what the service did not recognize, here song 7 with its Fail flag, and leaves open
    // songs such as 2 and 5 alone.
    log.CleanUpUnrecognized();
    EXPECT_EQ(dump(log), (QStringList{"@2025-10-25", "2 old but kept", "@2025-12-08", "5 yesterday open",
                                      "@2025-12-09", "6 today reported R"}));
    log.Add(0, QStringLiteral("no number"));
    log.CleanUpUnrecognized();
    EXPECT_EQ(log.Usages().Count(), 3);

    log.Clear();
    EXPECT_EQ(log.Usages().Count(), 0);
    EXPECT_FALSE(log.IsReportNeeded());
}

TEST_F(AutomatedReportingTest, UnrecognizedTodayAndUids)
{
    EXPECT_EQ(log.Usages().UnrecognizedToday(log.Today()), QString());
    addOn(1, 9, QStringLiteral("Yesterday"));
    log.Add(0, QStringLiteral("Plain"));
    log.Add(0, QStringLiteral("With blank"));
    log.Add(0, QStringLiteral("a,b"));
    log.Add(0, QStringLiteral("say \"hi\""));
    log.Add(5, QStringLiteral("Reported"));
    log.Add(6, QStringLiteral("Reported but failed"));
    TSongUsageSongs& today = log.Usages().Find(log.Today())->Songs();
    today.Find(5)->SetReported(true);
    today.Find(6)->SetReported(true);
    today.Find(6)->SetFail(true);
    // The list holds today's songs that are not reported or have failed, so 5 is missing and 6 is
    // there in spite of its Reported flag. Titles with a blank, comma or quote are put in quotes,
    // with inner quotes doubled; "Plain" stays bare.
    EXPECT_EQ(log.Usages().UnrecognizedToday(log.Today()),
              QStringLiteral("Plain,\"With blank\",\"a,b\",\"say \"\"hi\"\"\",\"Reported but failed\""));

    // The numbers run on across the days from 0: yesterday's single song gets 0, and the last of
    // today's six gets 6.
    log.Usages().UpdateUIDs();
    EXPECT_EQ(log.Usages()[0]->Songs()[0]->UID(), 0);
    EXPECT_EQ(today.Last()->UID(), 6);
}

TEST(AutomatedReportingResultTest, ReadsTheAnswer)
{
    const auto result = resultOf(
        R"({"data":{"usage":[
        {"date":"2025-12-08","songs":{"status":"ok","message":"m","reported":[1,"2"],"publicDomain":["$1F"],
         "unrecognized":["\u0661\u0662\u0663",""],"skipped":[4294967419]}},
        {"date":"2025-12-09","songs":{"status":"ok","message":"","unrecognized":[5],"reported":"not a list"}}]}})");
    const TAutomatedReportingResult& r = *result;
    ASSERT_EQ(r.Usages().Count(), 2);
    const TAutomatedReportingResultUsageSongs& first = r.Usages()[0]->Songs();
    EXPECT_EQ(r.Usages()[0]->Date(), 45999u);
    EXPECT_EQ(first.Status(), QStringLiteral("ok"));
    EXPECT_EQ(first.Message(), QStringLiteral("m"));
    // Numbers are read leniently: as JSON numbers, decimal text, "$" hexadecimal text (1F is 31)
    // and digits of another script; empty text gives 0.
    EXPECT_EQ(first.Reported(), (TIntList{1, 2}));
    EXPECT_EQ(first.PublicDomain(), TIntList{31});
    EXPECT_EQ(first.Unrecognized(), (TIntList{123, 0}));
    // 4294967419 is 2 to the power 32 plus 123; only the low 32 bits are kept, so 123 remains.
    EXPECT_EQ(first.Skipped(), TIntList{123});
    // A value that is not a list counts as an empty list, not as a damaged answer.
    EXPECT_TRUE(r.Usages()[1]->Songs().Reported().isEmpty());
    // Only the unrecognized songs count: two on the first day and one on the second. The skipped
    // and public domain ones do not.
    EXPECT_EQ(r.ErrorCount(), 3);
    EXPECT_EQ(r.Usages().UsagesToday(46000), r.Usages()[1]);
    EXPECT_EQ(r.Usages().UsagesToday(46001), nullptr);

    EXPECT_EQ(resultOf(R"({"data":{"usage":[{"date":"2025-12-09","songs":{"status":"","message":"","reported":[1]}}]}})")
                  ->ErrorCount(),
              0);
}

TEST(AutomatedReportingResultTest, DamagedAnswers)
{
    struct Case {
        const char* json;
        int kind; // 0 ESongSelectException, 1 EReadError, 2 EConvertError
    };
    // Builds an otherwise correct answer around one date and one songs object, so each case has a
    // single reason to fail.
    const auto day = [](const char* date, const char* songs) {
        return QByteArray(R"({"data":{"usage":[{"date":")") + date + R"(","songs":)" + songs + "}]}}";
    };
    const QByteArray ok = R"({"status":"","message":""})";
    // The kind tells how reading broke: a root that is no object, a missing or wrongly typed
    // field, or a value that does not convert. Dates are checked against the calendar, so
    // 2025-02-29 fails because 2025 is no leap year, and 1899-12-29 fails because it lies one day
    // before day 0.
    const QList<std::pair<QByteArray, int>> cases = {
        {"[]", 0},
        {R"({"data":{}})", 1},
        {R"({"data":{"usage":[1]}})", 2},
        {day("2025-12", ok), 2},
        {day("2025-13-01", ok), 2},
        {day("2025-02-29", ok), 2},
        {day("x-1-1", ok), 2},
        {day("1899-12-29", ok), 2},
        {day("2025-12-09", R"({"status":""})"), 1},
        {day("2025-12-09", R"({"status":"","message":"","reported":["1.5"]})"), 2},
        {day("2025-12-09", R"({"status":"","message":"","reported":[true]})"), 1},
    };
    for (const auto& [json, kind] : cases) {
        // The init-capture gives json a name of its own here, because C++17 lambdas cannot capture
        // structured bindings directly.
        const auto load = [&json = json] { (void)resultOf(json); };
        if (kind == 0)
            EXPECT_THROW(load(), ESongSelectException) << json.toStdString();
        else if (kind == 1)
            EXPECT_THROW(load(), EReadError) << json.toStdString();
        else
            EXPECT_THROW(load(), EConvertError) << json.toStdString();
    }
    // An empty piece of the date is 0, which is no day of a month.
    EXPECT_THROW((void)resultOf(day("2025-12-", ok)), EConvertError);
}

// --- The usage file ------------------------------------------------------------------------------

TEST_F(AutomatedReportingTest, FileRoundTripInTextForm)
{
    const QString file = dir.filePath(QStringLiteral("usage.cfg"));
    log.LoadFromFile(file); // not there yet: the name is remembered
    EXPECT_EQ(log.FileName(), file);
    addOn(1, 123, QStringLiteral("Amazing Grace"));
    log.Add(0, QStringLiteral("Grüße aus Łódź"));
    log.Add(456, QString());
    log.Usages()[0]->Songs()[0]->SetReported(true);
    log.Usages()[1]->Songs()[1]->SetFail(true);
    log.SaveToFile(QString());

    // Compared byte by byte with a stored file, so a change in the written form is noticed even if
    // the program could still read it back.
    EXPECT_EQ(test::readFile(file), fixture(QStringLiteral("usage.txt")));
    // Saving goes through a temporary name, which must be gone after a successful save.
    EXPECT_FALSE(QFile::exists(TemporarySaveName(file)));

    TAutomatedReporting again(nullptr);
    again.LoadFromFile(file);
    EXPECT_EQ(dump(again), dump(log));

    // A copy leaves the file name; importing too.
    const QString copy = dir.filePath(QStringLiteral("copy.cfg"));
    again.SaveToFileCopy(copy);
    EXPECT_EQ(again.FileName(), file);
    TAutomatedReporting imported(nullptr);
    imported.ImportFromFile(copy);
    EXPECT_EQ(imported.FileName(), QString());
    EXPECT_EQ(dump(imported), dump(log));
    // Importing a file that does not exist raises nothing and leaves the entries as they are.
    imported.ImportFromFile(dir.filePath(QStringLiteral("missing.cfg")));
    EXPECT_EQ(dump(imported), dump(log));

    try {
        imported.SaveToFile(QString());
        ADD_FAILURE() << "saved without a name";
    } catch (const ESongSelectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Automated Reporting: FileName for saving usage is missing."));
    }
}

TEST_F(AutomatedReportingTest, EveryAddWritesTheFile)
{
    const QString file = dir.filePath(QStringLiteral("usage.cfg"));
    log.LoadFromFile(file);
    // There is no call of SaveToFile: with a file name known, Add saves by itself.
    log.Add(77, QStringLiteral("First"));
    TAutomatedReporting reader(nullptr);
    reader.LoadFromFile(file);
    EXPECT_EQ(dump(reader), (QStringList{"@2025-12-09", "77 First"}));
}

TEST_F(AutomatedReportingTest, DamagedFileRaisesWithTheFileNameAndKeepsTheLog)
{
    log.Add(5, QStringLiteral("Kept"));
    struct Case {
        QString name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {QStringLiteral("damaged-text.cfg"), fixture(QStringLiteral("usage-damaged.txt"))},
        {QStringLiteral("damaged-binary.cfg"), QByteArray("TPF0\x13TAutomatedReporting\x12", 26)},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(test::writeFile(file, c.bytes));
        const QStringList before = dump(log);
        try {
            log.LoadFromFile(file);
            ADD_FAILURE() << "no error for " << c.name.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("\r\n") + c.name)) << e.message().toStdString();
        }
        EXPECT_EQ(dump(log), before);
        // The unreadable file is not taken as the log's file: nothing overwrites it later.
        EXPECT_EQ(log.FileName(), QString());
        // Add would save at once if the name had been remembered, which makes it the test that the
        // file keeps its bytes.
        log.Add(6, QStringLiteral("More"));
        EXPECT_EQ(test::readFile(file), c.bytes);
    }
}

// Global because Qt's message handler is a plain function pointer and cannot carry captured state.
QStringList debugLines;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "tunelog.debug") == 0)
        debugLines.append(message);
}

TEST_F(AutomatedReportingTest, DestructorReportsAFailedSaveInsteadOfRaising)
{
    QStringList shown;
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    {
        // The inner block makes the destructor run while the handler is still installed and shown
        // still exists.
        TAutomatedReporting doomed(nullptr);
        doomed.SetClock([] { return kToday; });
        doomed.SetErrorPresenter([&](const QString&, const QString& message) { shown.append(message); });
        const QString folder = dir.filePath(QStringLiteral("gone"));
        ASSERT_TRUE(QDir().mkpath(folder));
        doomed.LoadFromFile(folder + QStringLiteral("/usage.cfg"));
        doomed.Add(1, QStringLiteral("One"));
        // The add above could still save; with the folder gone, the save in the destructor has to
        // fail.
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(debugLines.size(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown, debugLines);
    EXPECT_TRUE(shown[0].startsWith(QLatin1String("The song usage log could not be saved: "))) << shown[0].toStdString();
}

// --- Reporting ------------------------------------------------------------------------------------

TEST_F(AutomatedReportingServerTest, AnEmptyLogSendsNothing)
{
    const TAutomatedReportingResult* r = log().Report();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Usages().Count(), 0);
    EXPECT_EQ(r->ErrorCount(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AutomatedReportingServerTest, ReportSendsEveryDayAndMarksTheSongs)
{
    now = kToday - 1;
    log().Add(123, QStringLiteral("Song 123"));
    now = kToday;
    log().Add(123, QStringLiteral("Song 123"));
    log().Add(456, QStringLiteral("Unknown song"));
    log().Add(789, QStringLiteral("Public domain song"));
    log().Add(321, QStringLiteral("Skipped song"));
    log().Add(0, QStringLiteral("Grüße aus Łódź"));
    log().Usages()[0]->Songs()[0]->SetReported(true);

    const TAutomatedReportingResult* r = log().Report();
    const auto posts = server.requestsTo(QStringLiteral("/rpt/v1/report-usage"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].method, QStringLiteral("POST"));
    EXPECT_EQ(posts[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(posts[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok"));
    // A fully reported day is still sent; titles never travel, only numbers (as strings).
    EXPECT_EQ(posts[0].body, QByteArray(R"({"source":{"name":"Lyrivox"},"data":{"usage":[)"
                                        R"({"date":"2025-12-08","songs":[]},)"
                                        R"({"date":"2025-12-09","songs":["123","456","789","321","0"]}]}})"));
    EXPECT_TRUE(QJsonDocument::fromJson(posts[0].body).isObject());

    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, log().LastResult());
    // Songs 456 and 0 were not recognized; the skipped 321 is not counted as an error.
    EXPECT_EQ(r->ErrorCount(), 2);
    // Reported and public domain songs both get the Reported flag, unrecognized ones get Fail, and
    // a skipped song gets neither, so it stays open for the next report.
    EXPECT_EQ(dump(log()), (QStringList{"@2025-12-08", "123 Song 123 R", "@2025-12-09", "123 Song 123 R",
                                        "456 Unknown song F", "789 Public domain song R", "321 Skipped song",
                                        "0 Grüße aus Łódź F"}));
    EXPECT_TRUE(log().IsReportNeeded()); // the skipped song
    EXPECT_EQ(log().Usages().UnrecognizedToday(log().Today()),
              QStringLiteral("\"Unknown song\",\"Skipped song\",\"Grüße aus Łódź\""));
}

TEST_F(AutomatedReportingServerTest, ErrorAndDamagedAnswersKeepTheFlags)
{
    log().Add(123, QStringLiteral("Song 123"));
    const QStringList before = dump(log());
    server.failNext(QStringLiteral("/rpt/v1/report-usage"), FakeAnswer::json(500, R"({"errors":[{"status":500}]})"));
    try {
        log().Report();
        ADD_FAILURE() << "no error";
    } catch (const ESongSelectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Internal Server Error (500)."));
    }
    // The first day in this answer is fine and the second has an impossible date. The flags must
    // still not change, so the whole answer has to be read before the first song is marked.
    server.failNext(QStringLiteral("/rpt/v1/report-usage"),
                    FakeAnswer::json(200, R"({"data":{"usage":[{"date":"2025-12-09","songs":{"status":"ok","message":"",
                        "reported":[123]}},{"date":"2025-12-32","songs":{"status":"ok","message":""}}]}})"));
    EXPECT_THROW(log().Report(), EConvertError);
    EXPECT_EQ(dump(log()), before);

    // An answer for a day the log does not hold changes nothing.
    server.failNext(QStringLiteral("/rpt/v1/report-usage"),
                    FakeAnswer::json(200, R"({"data":{"usage":[{"date":"2025-12-01","songs":{"status":"ok","message":"",
                        "reported":[123]}}]}})"));
    EXPECT_EQ(log().Report()->Usages().Count(), 1);
    EXPECT_EQ(dump(log()), before);
}

// The report carries the account's usage and a token: a redirect to another host is refused,
// and nothing goes there.
TEST_F(AutomatedReportingServerTest, TheReportIsNotRedirectedToAnotherHost)
{
    test::FakeSongSelectServer other;
    ASSERT_TRUE(other.isValid());
    log().Add(123, QStringLiteral("Song 123"));
    const QStringList before = dump(log());
    // A 307 asks the client to repeat the same method and body at the new address, so following it
    // would hand the whole report to the other server.
    server.failNext(QStringLiteral("/rpt/v1/report-usage"),
                    {307, "text/plain", "", {{"Location", "https://" + other.host().toUtf8() + "/rpt/v1/report-usage"}}});
    EXPECT_THROW(log().Report(), EQKInternetException);
    EXPECT_TRUE(other.requests().isEmpty());
    EXPECT_EQ(dump(log()), before);
}
