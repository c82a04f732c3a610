// The event hub: attach once, delivery orders, detaching during deliveries, queries, the
// snapshot's nesting rule and the broadcast that reaches only other processes.
#include "foundation/Exceptions.h"
#include "foundation/LVEvents.h"
#include "foundation/QKIpc.h"

#include <QTest>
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

TEST(LVEventsTest, NotifyGlobalReachesTheProductButNoLocalObserver)
{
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
