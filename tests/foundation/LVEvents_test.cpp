// The event hub: attach once, delivery orders, detaching during deliveries, queries, the
// snapshot's nesting rule and the broadcast that reaches only other processes.
#include "foundation/Exceptions.h"
#include "foundation/LVEvents.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "platform/AnsiCodePage.h"
#include "support/PacedMailslotReader.h"

#include <QElapsedTimer>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <functional>

using namespace tunelog;

namespace {

// An observer that logs its calls under its name and runs an optional action.
class Probe : public ILVObserver {
public:
    Probe(QString name, QStringList& log) : FName(std::move(name)), FLog(log) {}
    void HandleNotification(TLVBroadCastMessage& Msg) override
    {
        FLog << FName;
        if (OnCall)
            OnCall(Msg);
    }
    std::function<void(TLVBroadCastMessage&)> OnCall;

private:
    QString FName;
    QStringList& FLog;
};

struct Hub {
    TLVEventCentral central;
    QStringList log;
    std::shared_ptr<Probe> add(const char* name)
    {
        auto p = std::make_shared<Probe>(QString::fromLatin1(name), log);
        central.Attach(p);
        return p;
    }
};

TEST(LVEventsTest, ActionNamesFollowTheirValues)
{
    EXPECT_EQ(LVNotifyGeneralName(0), QStringLiteral("LVAction_Test"));
    EXPECT_EQ(LVNotifyGeneralName(LVAction_AddSong), QStringLiteral("LVAction_AddSong"));
    EXPECT_EQ(LVNotifyGeneralName(66), QStringLiteral("LVAction_StageLoadLayout"));
    EXPECT_EQ(LVNotifyGeneralName(67), QStringLiteral("LVNotify_FileChanged"));
    EXPECT_EQ(LVNotifyGeneralName(76), QStringLiteral("LVAction_ReloadIfFilename"));
    EXPECT_EQ(LVNotifyGeneralName(77), QString());
    EXPECT_EQ(int(LVAction_ReloadIfFilename), 76);
    EXPECT_EQ(int(TLVNotifyActions::LVNotify_User), 12);
}

TEST(LVEventsTest, AnObserverAttachedTwiceIsCalledOnceInEveryKindOfDelivery)
{
    Hub hub;
    auto a = hub.add("a");
    hub.central.Attach(a);
    hub.add("b");
    EXPECT_EQ(hub.central.ObserverCount(), 2);
    hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVAction_Test));
    hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVNotify_FileChanged), QStringLiteral("x"));
    hub.central.UpdateSongCache(QStringLiteral("/songs/a.sng"));
    EXPECT_EQ(hub.log, (QStringList{"a", "b", "a", "b", "a", "b"}));
}

TEST(LVEventsTest, RecordsCarryTheirParameters)
{
    Hub hub;
    auto a = hub.add("a");
    QList<TLVBroadCastMessage> seen;
    a->OnCall = [&](TLVBroadCastMessage& m) { seen << m; };
    QObject object;
    hub.central.Notify(TLVNotifyActions::LVNotify_Song, int(LVAction_AddSong), 1, 2);
    hub.central.Notify(TLVNotifyActions::LVNotify_Stage, int(LVAction_StageLoadLayout), QStringLiteral("p"), &object);
    hub.central.UpdateSongCache(QStringLiteral("/songs/a.sng"));
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].Category, TLVNotifyActions::LVNotify_Song);
    EXPECT_EQ(seen[0].Action, LVAction_AddSong);
    EXPECT_EQ(seen[0].Param1.toInt(), 1);
    EXPECT_EQ(seen[0].Param2.toInt(), 2);
    EXPECT_EQ(seen[1].AObject, &object);
    EXPECT_FALSE(seen[1].Param2.isValid());
    EXPECT_EQ(seen[2].Category, TLVNotifyActions::LVNotify_Song);
    EXPECT_EQ(seen[2].Action, LVAction_UpdateSongCache);
    EXPECT_EQ(seen[2].Param1.toString(), QStringLiteral("/songs/a.sng"));
}

TEST(LVEventsTest, QueriesStopAtTheFirstAnswer)
{
    Hub hub;
    EXPECT_FALSE(hub.central.Query(TLVNotifyActions::LVNotify_Stage, int(LVQuery_Size), {}).isValid());
    auto a = hub.add("a");
    auto b = hub.add("b");
    auto c = hub.add("c");
    EXPECT_FALSE(hub.central.Query(TLVNotifyActions::LVNotify_Stage, int(LVQuery_Size), {}).isValid());
    EXPECT_EQ(hub.log, (QStringList{"a", "b", "c"}));

    hub.log.clear();
    b->OnCall = [](TLVBroadCastMessage& m) { m.Result = m.Param1.toInt() * 2; };
    EXPECT_EQ(hub.central.Query(TLVNotifyActions::LVNotify_Stage, int(LVQuery_Size), 21).toInt(), 42);
    EXPECT_EQ(hub.log, (QStringList{"a", "b"}));

    // QueryObject: an answer only through AObject lets the others run; the last one wins.
    hub.log.clear();
    QObject first, second;
    b->OnCall = [&](TLVBroadCastMessage& m) { m.AObject = &first; };
    c->OnCall = [&](TLVBroadCastMessage& m) { m.AObject = &second; };
    EXPECT_EQ(hub.central.QueryObject(TLVNotifyActions::LVNotify_Stage, int(LVQuery_StageOptions)), &second);
    EXPECT_EQ(hub.log, (QStringList{"a", "b", "c"}));
}

TEST(LVEventsTest, DetachingDuringDeliveries)
{
    struct Case {
        const char* name;
        int action; // plain, snapshot or query delivery
        bool query;
        QStringList expected;
    };
    // "a" detaches "b" and itself; "c" attached during the delivery waits for the next one.
    const QList<Case> cases{
        {"plain", int(LVAction_Test), false, {"a", "d"}},
        {"snapshot", int(LVNotify_FileChanged), false, {"a", "d"}},
        {"query", int(LVQuery_Size), true, {"a", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hub hub;
        auto a = hub.add("a");
        std::weak_ptr<Probe> bWeak = hub.add("b");
        auto late = std::make_shared<Probe>(QStringLiteral("c"), hub.log);
        hub.add("d");
        a->OnCall = [&](TLVBroadCastMessage&) {
            hub.central.Detach(bWeak.lock().get());
            hub.central.Detach(a.get());
            hub.central.Attach(late);
        };
        if (c.query)
            hub.central.Query(TLVNotifyActions::LVNotify_General, c.action, {});
        else
            hub.central.Notify(TLVNotifyActions::LVNotify_General, c.action, QVariant());
        EXPECT_EQ(hub.log, c.expected);
        EXPECT_TRUE(bWeak.expired()); // detached observers are released
        hub.log.clear();
        hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVAction_Test));
        EXPECT_EQ(hub.log, (QStringList{"d", "c"}));
    }
}

TEST(LVEventsTest, ANestedSnapshotDeliveryIsRefusedAndTheOuterOneEndsCleanly)
{
    Hub hub;
    auto a = hub.add("a");
    hub.add("b");
    bool refused = false;
    a->OnCall = [&](TLVBroadCastMessage&) {
        try {
            hub.central.Notify(TLVNotifyActions::LVNotify_Stage, int(LVAction_StageLoadLayout), QVariant());
        } catch (const EAssertionFailed&) {
            refused = true;
        }
    };
    hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVNotify_FileChanged), QVariant());
    EXPECT_TRUE(refused);
    EXPECT_EQ(hub.log, (QStringList{"a", "b"}));

    // An exception out of an observer ends the snapshot; the next one runs again.
    hub.log.clear();
    a->OnCall = [](TLVBroadCastMessage&) { throw Exception(QStringLiteral("boom")); };
    EXPECT_THROW(hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVNotify_FileChanged), QVariant()),
                 Exception);
    a->OnCall = nullptr;
    hub.central.Notify(TLVNotifyActions::LVNotify_General, int(LVNotify_FileChanged), QVariant());
    EXPECT_EQ(hub.log, (QStringList{"a", "a", "b"}));
}

// The program's queue to the product is fresh for the test and freed after it, so nothing a
// test leaves on its way reaches the next test's product.
struct FreshProductQueue {
    FreshProductQueue() { FinalizeProductMessageQueue(); }
    ~FreshProductQueue() { FinalizeProductMessageQueue(); }
};

// The action's element and its Param1 in a broadcast as the product reads it (the reader
// hands over the bytes as Windows-1252 text).
struct Broadcast {
    QString action;
    QString param;
    bool operator==(const Broadcast&) const = default;
};
Broadcast broadcastIn(const QString& message)
{
    QXmlStreamReader xml(message);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("LyrivoxIPC") || xml.name() == QLatin1String("Remote"))
            continue;
        return {xml.name().toString(), xml.attributes().value(QLatin1String("Param1")).toString()};
    }
    return {};
}
void PrintTo(const Broadcast& b, std::ostream* os)
{
    *os << b.action.toStdString() << " Param1=\"" << b.param.toStdString() << '"';
}

// The action is sent as given or not at all: text that is no number, a fraction, a value
// outside 0..76 (a byte would turn 257 into AddSong), anything that is no number; and so is
// a parameter the document cannot hold as it is (the XML writer would leave out control
// characters and U+FFFE/U+FFFF) or that is no text. Only what can be carried reaches the
// product, every character of its parameter kept.
TEST(LVEventsTest, NotifyGlobalSendsTheActionAndParameterAsGivenOrNothing)
{
    const FreshProductQueue fresh;
    TMailSlotReader product{QString(LyrivoxMessagesMailSlot)};
    ASSERT_TRUE(product.IsListening());
    QList<Broadcast> received;
    product.SetOnMessage([&](TMailSlotReader*, const QString& text) { received << broadcastIn(text); });
    TLVEventCentral hub;
    const QString song = QStringLiteral("/songs/a.sng");

    struct Refused {
        const char* what;
        QVariant action;
        QVariant param;
    };
    const Refused refused[] = {
        {"text that is no number", QStringLiteral("AddSong"), song},
        {"empty text", QString(), song},
        {"no action at all", QVariant(), song},
        {"257, whose low byte is AddSong", 257, song},
        {"77, one past the last action", 77, song},
        {"-1", -1, song},
        {"a fraction", 1.5, song},
        {"text with a fraction", QStringLiteral("1.0"), song},
        {"a Boolean", true, song},
        {"a list", QVariant(QVariantList{1}), song},
        {"a control character", int(LVAction_AddSong), QStringLiteral("/songs/a\u0001b.sng")},
        {"U+FFFE", int(LVAction_AddSong), QStringLiteral("/songs/a\uFFFEb.sng")},
        {"U+FFFF", int(LVAction_AddSong), QStringLiteral("/songs/a\uFFFFb.sng")},
        {"an unpaired surrogate", int(LVAction_AddSong), QStringLiteral("/songs/a") + QChar(0xD800) + QStringLiteral("b.sng")},
        {"a parameter that is no text", int(LVAction_AddSong), QVariant(QVariantList{song, song})},
    };
    for (const Refused& c : refused)
        EXPECT_FALSE(hub.NotifyGlobal(TLVNotifyActions::LVNotify_General, c.action, c.param)) << c.what;

    struct Sent {
        QVariant action;
        QVariant param;
        Broadcast expected;
    };
    const QString awkward = QStringLiteral("/songs/\u00E4 & <b> \"q\" 'a'\tx\ny\rz\r\n \u20AC \u0109 \U0001F3B5.sng");
    const Sent sent[] = {
        {int(LVAction_AddSong), awkward, {QStringLiteral("LVAction_AddSong"), awkward}},
        {0, QVariant(), {QStringLiteral("LVAction_Test"), QString()}},
        {76, 42, {QStringLiteral("LVAction_ReloadIfFilename"), QStringLiteral("42")}},
        {66.0, song, {QStringLiteral("LVAction_StageLoadLayout"), song}},
        {QStringLiteral("67"), song, {QStringLiteral("LVNotify_FileChanged"), song}},
        {QVariant::fromValue(LVAction_Msg_P1show), song, {QStringLiteral("LVAction_Msg_P1show"), song}},
        {qulonglong(9), song, {QStringLiteral("LVAction_Clear"), song}},
    };
    QList<Broadcast> expected;
    for (const Sent& c : sent) {
        EXPECT_TRUE(hub.NotifyGlobal(TLVNotifyActions::LVNotify_General, c.action, c.param)) << c.expected.action.toStdString();
        expected << c.expected;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= expected.size(); }, 10000)) << received.size();
    QTest::qWait(200);
    EXPECT_EQ(received, expected);
}

// A product that holds its mailslot but reads nothing does not hold up the caller: the
// broadcasts wait in the queue of the songs, behind the songs sent before them.
TEST(LVEventsTest, NotifyGlobalReturnsAtOnceAndQueuesBehindTheSongsSentBefore)
{
    const FreshProductQueue fresh;
    test::PacedMailslotReader product(QString(LyrivoxMessagesMailSlot), 0, 0, test::PacedMailslotReader::Pace::Never);
    ASSERT_TRUE(product.isBound());
    ProductMessageQueue().SetStallLimit(600000);
    const QString song = QStringLiteral("/songs/first.sng");
    ASSERT_TRUE(SendAddSong(song, ProductMessageQueue()));
    TLVEventCentral hub;
    constexpr int kMessages = 30; // more than the product's mailslot holds
    qint64 longest = 0;
    QElapsedTimer call;
    for (int i = 0; i < kMessages && longest < 1000; ++i) {
        call.start();
        EXPECT_TRUE(hub.NotifyGlobal(TLVNotifyActions::LVNotify_General, int(LVAction_Msg_P1set), QString::number(i)));
        longest = std::max(longest, call.elapsed());
    }
    std::printf("[ figure   ] the longest of %d broadcasts to a product that reads nothing took %lld ms\n", kMessages,
                qlonglong(longest));
    EXPECT_LT(longest, 1000) << "a broadcast waited for the product";
    // What has reached the product's mailslot is the song, then the first broadcasts in order;
    // the rest wait in the same queue.
    QTest::qWait(200);
    const int waiting = ProductMessageQueue().Pending();
    ProductMessageQueue().Abandon(); // nothing more is sent while the product's socket is emptied
    const QList<QByteArray> reached = product.drainNow();
    ASSERT_FALSE(reached.isEmpty());
    EXPECT_GT(waiting, 0);
    EXPECT_EQ(reached.size() + waiting, kMessages + 1);
    EXPECT_TRUE(reached[0].contains("<LVAction_AddSong>/songs/first.sng</LVAction_AddSong>")) << reached[0].toStdString();
    for (qsizetype i = 1; i < reached.size(); ++i)
        EXPECT_EQ(broadcastIn(platform::fromWindows1252(reached[i])),
                  (Broadcast{QStringLiteral("LVAction_Msg_P1set"), QString::number(i - 1)}));
}

TEST(LVEventsTest, NotifyGlobalReachesTheProductButNoLocalObserver)
{
    const FreshProductQueue fresh;
    TMailSlotReader product{QString(LyrivoxMessagesMailSlot)};
    ASSERT_TRUE(product.IsListening());
    QStringList received;
    product.SetOnMessage([&](TMailSlotReader*, const QString& text) { received << text; });
    Hub hub;
    hub.add("a");
    hub.central.NotifyGlobal(TLVNotifyActions::LVNotify_Song, int(LVAction_AddSong), QStringLiteral("/songs/ä.sng"));
    EXPECT_TRUE(hub.log.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 10000));
    EXPECT_EQ(received.first(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?><LyrivoxIPC><Remote>"
                                               "<LVAction_AddSong Param1=\"/songs/ä.sng\"/></Remote></LyrivoxIPC>"));
}

} // namespace
