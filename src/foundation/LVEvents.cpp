/*
 * Passes messages from senders to the attached observers, one after the other, and can also post
 * an action by name to a separate message queue. Each Notify or Query form builds one message,
 * which the observers share, so an answer written into it gets back to the caller. Deliveries run
 * over copies of the observer list, so a handler may attach or detach observers meanwhile. Two
 * actions can take a snapshot list that is used up as it goes, and only one such delivery may run
 * at a time.
 */
#include "foundation/LVEvents.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/QKIpc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tunelog {

namespace {

// The position in this table is the action's number, so the order must follow the action values.
// The compiler rejects too many names, but too few would leave null pointers at the end.
// NotifyGlobal sends these texts, so their spelling is part of the message.
constexpr std::array<const char*, LVNotifyGeneralCount> kActionNames{
    "LVAction_Test", "LVAction_AddSong", "LVAction_AddItemIfNotExists", "LVAction_UpdateSongCache",
    "LVNotify_LoadItem", "LVAction_LoadItem", "LVEvent_LoadItemIdx", "LVAction_PresentationState",
    "LVEvent_NewObjectLoaded", "LVAction_Clear", "LVAction_Draw", "LVAction_DrawNextPage",
    "LVAction_SetTransitionMSecs", "LVAction_Borders", "LVAction_Visible", "LVAction_Monitor", "LVAction_ClosePP",
    "LVAction_ClosePresentationIfPrimaryMonitor", "LVAction_UpdateGamma", "LVAction_PermanentBlack", "LVQuery_Size",
    "LVQuery_Visible", "LVQuery_CurrentPage", "LVQuery_StageOptions", "LVQuery_StageOptionsNextPage",
    "LVQuery_EVRActive", "LVQuery_CloseOnESC", "LVQuery_StageHasNextPagePreview", "LVNotify_VideoRepaintNeeded",
    "LVEvent_Video_Play", "LVEvent_Video_Pause", "LVEvent_Video_Stop", "LVAction_Video_Stop", "LVAction_Video_Play",
    "LVAction_Video_StopIfNotOverlay", "LVAction_VideoBGColor", "LVAction_VideoCloseOtherVideos",
    "LVAction_VideoStopOtherVideos", "LVAction_VideoShowCursor", "LVAction_FadeInVideo", "LVAction_BGVideoPrepare",
    "LVAction_BGVideoPlay", "LVAction_BGVideoPrepare2", "LVEvent_PageCaptionChanged", "LVAction_RequestMsg",
    "LVAction_Chat", "LVAction_BibleAdded", "LVAction_PresentationClosed", "LVAction_OnPresentationDestroy",
    "LVAction_Destroy", "LVEvent_SettingsChanged", "LVAction_Presentation_PageChanged", "LVAction_Presenter_SetPage",
    "LVAction_Presenter_Black", "LVAction_Presenter_BGOnly", "LVAction_Presenter_PrevPage",
    "LVAction_Presenter_NextPage", "LVAction_Presenter_Bridge", "LVAction_Presenter_Chorus",
    "LVAction_Presenter_NextSong", "LVAction_Presenter_PrevSong", "LVAction_Presenter_Logo",
    "LVAction_Presenter_VideoPlay", "LVAction_Presenter_VideoPause", "LVAction_Presenter_VideoStop",
    "LVAction_StageCommand", "LVAction_StageLoadLayout", "LVNotify_FileChanged", "LVAction_Remote_VideoPlay",
    "LVAction_Remote_VideoPause", "LVAction_Remote_VideoStop", "LVAction_Remote_NextPage", "LVAction_Remote_PrevPage",
    "LVAction_Msg_P1set", "LVAction_Msg_P1show", "LVAction_Msg_P1hide", "LVAction_ReloadIfFilename",
};

TLVBroadCastMessage makeMessage(TLVNotifyActions category, const QVariant& action)
{
    TLVBroadCastMessage msg;
    msg.Category = category;
    // The action is kept in 8 bits and so must lie in 0..255. A variant that converts to no number
    // counts as 0.
    msg.Action = quint8(action.toInt());
    return msg;
}

// The value of a variant that holds a whole number (an integer, an enumerator, a floating-point
// value without a fraction, or text that is an integer); nullopt for anything else.
std::optional<qint64> wholeNumberOf(const QVariant& v)
{
    const QMetaType type = v.metaType();
    // Enumerations have type ids of their own, which the switch below would send to its default
    // branch.
    if (type.flags().testFlag(QMetaType::IsEnumeration))
        return v.toLongLong();
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        return v.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong u = v.toULongLong();
        // Values above 2^63 - 1 would turn negative in the signed result.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // 3.0 gives 3, while 3.5, infinities and NaN give nothing.
        const double d = v.toDouble();
        // (Beyond 2^62 it could not be converted, and it would name no action anyway.)
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 0x1p62)
            return std::nullopt;
        return qint64(d);
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        if (!IsValidInteger(text))
            return std::nullopt;
        bool ok = false;
        // "$1F" is read as hex and gives 31. The conversion can fail even after the check above,
        // which sets no limit on size: "99999999999999999999" does not fit into 64 bits.
        const qint64 value = text.startsWith(QLatin1Char('$')) ? text.mid(1).toLongLong(&ok, 16) : text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return value;
    }
    default:
        // Booleans end here too, so true is not taken for action 1.
        return std::nullopt;
    }
}

// Asked only by deliver. The Notify forms without a parameter and with two parameters do not come
// through there and use the ordinary delivery for these actions as well.
bool usesSnapshot(quint8 action)
{
    return action == LVAction_StageLoadLayout || action == LVNotify_FileChanged;
}

// Clears the running-snapshot state whichever way a delivery ends.
struct SnapshotScope {
    bool& running;
    std::unique_ptr<std::vector<std::shared_ptr<ILVObserver>>>& snapshot;
    ~SnapshotScope()
    {
        snapshot.reset();
        running = false;
    }
};

std::unique_ptr<TLVEventCentral> gEventCentral;

} // namespace

QString LVNotifyGeneralName(int action)
{
    // The test comes before the table access, so an unknown number gives an empty text.
    if (action < 0 || action >= LVNotifyGeneralCount)
        return {};
    return QString::fromLatin1(kActionNames[size_t(action)]);
}

TLVEventCentral::TLVEventCentral() = default;
TLVEventCentral::~TLVEventCentral() = default;

void TLVEventCentral::Attach(std::shared_ptr<ILVObserver> AObserver)
{
    // A null pointer or a second attachment of the same observer is ignored, so nobody gets a
    // message twice.
    if (!AObserver || isAttached(AObserver.get()))
        return;
    if (!FObservers)
        FObservers = std::make_unique<ObserverList>();
    // The list shares ownership: an attached observer lives at least until it is detached or the
    // central ends.
    FObservers->push_back(std::move(AObserver));
}

// Compares addresses only, so an unknown or null pointer changes nothing. The observer leaves both
// lists, which also keeps a snapshot delivery under way from reaching it.
void TLVEventCentral::Detach(const ILVObserver* AObserver)
{
    auto removeFrom = [AObserver](std::unique_ptr<ObserverList>& list) {
        if (!list)
            return;
        std::erase_if(*list, [AObserver](const std::shared_ptr<ILVObserver>& o) { return o.get() == AObserver; });
        // An empty list is dropped, so a null pointer stands for "no observers".
        // NotifyObserversSnapshot tests its pointer on each round because a handler's Detach can
        // clear it this way.
        if (list->empty())
            list.reset();
    };
    // Keep the observer alive until this call returns: it may be detaching itself.
    std::shared_ptr<ILVObserver> keep;
    if (FObservers)
        for (const auto& o : *FObservers)
            if (o.get() == AObserver)
                keep = o;
    removeFrom(FObservers);
    removeFrom(FObserverSnapShot);
}

bool TLVEventCentral::isAttached(const ILVObserver* observer) const
{
    return FObservers && std::any_of(FObservers->begin(), FObservers->end(),
                                     [observer](const auto& o) { return o.get() == observer; });
}

void TLVEventCentral::NotifyObservers(TLVBroadCastMessage& Msg)
{
    if (!FObservers)
        return;
    // The observers of this delivery, kept alive through it; one detached meanwhile is
    // passed over.
    const ObserverList observers = *FObservers;
    // With A, B and C attached, C is left out if A detaches it while handling the message. An
    // observer attached during the delivery is not in the copy and waits for the next message.
    for (const auto& observer : observers)
        if (isAttached(observer.get()))
            observer->HandleNotification(Msg);
}

void TLVEventCentral::NotifyObserversSnapshot(TLVBroadCastMessage& Msg)
{
    // A handler that starts another snapshot delivery ends up here, as both would use the same
    // list member.
    if (FSnapshotRunning)
        throw EAssertionFailed(QStringLiteral("Assertion failed: a snapshot delivery is already running"));
    FSnapshotRunning = true;
    // Must follow the check above: made earlier, its destructor would drop the outer delivery's
    // list when the exception is thrown.
    SnapshotScope scope{FSnapshotRunning, FObserverSnapShot};
    // Copied in reverse, so that taking from the back gives the order of attachment: A, B, C is
    // stored as C, B, A and A comes out first.
    if (FObservers && !FObservers->empty())
        FObserverSnapShot = std::make_unique<ObserverList>(FObservers->rbegin(), FObservers->rend());
    while (FObserverSnapShot && !FObserverSnapShot->empty()) {
        // The observer is taken out of the list before it is called, so its handler may change the
        // list through Detach. The local pointer keeps it alive during the call.
        std::shared_ptr<ILVObserver> observer = std::move(FObserverSnapShot->back());
        FObserverSnapShot->pop_back();
        if (FObserverSnapShot->empty())
            FObserverSnapShot.reset();
        observer->HandleNotification(Msg);
    }
}

void TLVEventCentral::QueryObservers(TLVBroadCastMessage& Msg)
{
    if (!FObservers)
        return;
    const ObserverList observers = *FObservers;
    for (const auto& observer : observers) {
        if (!isAttached(observer.get()))
            continue;
        observer->HandleNotification(Msg);
        // Only a valid Result ends the round. After an observer that sets just AObject the others
        // are still asked, and a later one may replace it.
        if (Msg.Result.isValid())
            break;
    }
}

void TLVEventCentral::deliver(TLVBroadCastMessage& Msg)
{
    if (usesSnapshot(Msg.Action))
        NotifyObserversSnapshot(Msg);
    else
        NotifyObservers(Msg);
}

void TLVEventCentral::Notify(TLVNotifyActions Category, const QVariant& Action)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    NotifyObservers(msg);
}

void TLVEventCentral::Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    msg.Param1 = Param1;
    deliver(msg);
}

void TLVEventCentral::Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1, QObject* AObject)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    msg.Param1 = Param1;
    msg.AObject = AObject;
    deliver(msg);
}

void TLVEventCentral::Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1,
                             const QVariant& Param2)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    msg.Param1 = Param1;
    msg.Param2 = Param2;
    NotifyObservers(msg);
}

// An invalid variant comes back when no observer answered.
QVariant TLVEventCentral::Query(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    msg.Param1 = Param1;
    QueryObservers(msg);
    return msg.Result;
}

QObject* TLVEventCentral::QueryObject(TLVNotifyActions Category, const QVariant& Action)
{
    TLVBroadCastMessage msg = makeMessage(Category, Action);
    QueryObservers(msg);
    return msg.AObject;
}

void TLVEventCentral::UpdateSongCache(const QString& AbsoluteFileName)
{
    TLVBroadCastMessage msg = makeMessage(TLVNotifyActions::LVNotify_Song, int(LVAction_UpdateSongCache));
    msg.Param1 = AbsoluteFileName;
    NotifyObservers(msg);
}

bool TLVEventCentral::NotifyGlobal(TLVNotifyActions, const QVariant& Action, const QVariant& Param1)
{
    // Sent only as given: an action that names no action value, or a parameter the message
    // cannot hold as it is, would make the product act on something else.
    const std::optional<qint64> action = wholeNumberOf(Action);
    // The range is tested on the 64-bit value before narrowing; otherwise 4294967297 would become
    // 1 and name a different action.
    const QString name = action && *action >= 0 && *action < LVNotifyGeneralCount ? LVNotifyGeneralName(int(*action))
                                                                                   : QString();
    QVariant param = Param1;
    // A missing parameter is allowed and travels as an empty text. The conversion changes the
    // local copy, not the caller's value.
    const bool paramIsText = !param.isValid() || param.convert(QMetaType::fromType<QString>());
    // An unknown action, an inconvertible parameter and a text that cannot be built all leave the
    // message empty, so one test below covers the three.
    const QByteArray message = name.isEmpty() || !paramIsText ? QByteArray() : BuildBroadcastMessage(name, param.toString());
    if (message.isEmpty()) {
        qCDebug(lcTunelogDebug).noquote()
            << QStringLiteral("NotifyGlobal: not sent; the action %1 or its parameter cannot be carried").arg(Action.toString());
        return false;
    }
    ProductMessageQueue().Post(message, false);
    // True means that the message was posted; it says nothing about anyone having handled it.
    return true;
}

void TLVEventCentral::Error(TLVNotifyActions, const QString&) {}

TLVEventCentral& EventCentral()
{
    // Created on first use. After FinalizeLVEvents the next call makes a new central without
    // observers.
    if (!gEventCentral)
        gEventCentral = std::make_unique<TLVEventCentral>();
    return *gEventCentral;
}

void InitializeLVEvents()
{
    EventCentral();
}

void FinalizeLVEvents()
{
    // Releases the central's hold on its observers. References obtained from EventCentral()
    // earlier must not be used after this.
    gEventCentral.reset();
}

} // namespace tunelog
