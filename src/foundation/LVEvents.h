#pragma once
// The product's in-process event hub: observers attach to the one EventCentral and receive
// every notification as a broadcast record, which they may answer (queries). NotifyGlobal
// sends a notification to other processes instead, as the broadcast message over the
// product's mailslot (foundation/QKIpc.h).
//
// The hub holds its observers by shared pointer, so attaching keeps an observer alive until
// it is detached. Main thread only.
//
// Delivery: a plain delivery calls the observers attached when it starts, in attach order,
// passing over any detached meanwhile (an observer may detach itself or another); an
// observer attached meanwhile is first called by the next delivery. The two file actions
// (LVAction_StageLoadLayout, LVNotify_FileChanged) use the snapshot delivery, which also
// passes over observers detached meanwhile; a snapshot delivery started inside another one
// is refused with EAssertionFailed.
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace tunelog {

// The notification category.
enum class TLVNotifyActions : quint8 {
    LVNotify_None,
    LVNotify_General,
    LVNotify_Bible,
    LVNotify_Song,
    LVNotify_NurseryMsg,
    LVNotify_Video,
    LVNotify_Presentation,
    LVNotify_Presentation2,
    LVNotify_Preview,
    LVNotify_Stage,
    LVNotify_Status,
    LVNotify_Destroy,
    LVNotify_User,
};

// The action; its names are also the element names of the broadcast message.
enum TLVNotify_General : quint8 {
    LVAction_Test,
    LVAction_AddSong,
    LVAction_AddItemIfNotExists,
    LVAction_UpdateSongCache,
    LVNotify_LoadItem,
    LVAction_LoadItem,
    LVEvent_LoadItemIdx,
    LVAction_PresentationState,
    LVEvent_NewObjectLoaded,
    LVAction_Clear,
    LVAction_Draw,
    LVAction_DrawNextPage,
    LVAction_SetTransitionMSecs,
    LVAction_Borders,
    LVAction_Visible,
    LVAction_Monitor,
    LVAction_ClosePP,
    LVAction_ClosePresentationIfPrimaryMonitor,
    LVAction_UpdateGamma,
    LVAction_PermanentBlack,
    LVQuery_Size,
    LVQuery_Visible,
    LVQuery_CurrentPage,
    LVQuery_StageOptions,
    LVQuery_StageOptionsNextPage,
    LVQuery_EVRActive,
    LVQuery_CloseOnESC,
    LVQuery_StageHasNextPagePreview,
    LVNotify_VideoRepaintNeeded,
    LVEvent_Video_Play,
    LVEvent_Video_Pause,
    LVEvent_Video_Stop,
    LVAction_Video_Stop,
    LVAction_Video_Play,
    LVAction_Video_StopIfNotOverlay,
    LVAction_VideoBGColor,
    LVAction_VideoCloseOtherVideos,
    LVAction_VideoStopOtherVideos,
    LVAction_VideoShowCursor,
    LVAction_FadeInVideo,
    LVAction_BGVideoPrepare,
    LVAction_BGVideoPlay,
    LVAction_BGVideoPrepare2,
    LVEvent_PageCaptionChanged,
    LVAction_RequestMsg,
    LVAction_Chat,
    LVAction_BibleAdded,
    LVAction_PresentationClosed,
    LVAction_OnPresentationDestroy,
    LVAction_Destroy,
    LVEvent_SettingsChanged,
    LVAction_Presentation_PageChanged,
    LVAction_Presenter_SetPage,
    LVAction_Presenter_Black,
    LVAction_Presenter_BGOnly,
    LVAction_Presenter_PrevPage,
    LVAction_Presenter_NextPage,
    LVAction_Presenter_Bridge,
    LVAction_Presenter_Chorus,
    LVAction_Presenter_NextSong,
    LVAction_Presenter_PrevSong,
    LVAction_Presenter_Logo,
    LVAction_Presenter_VideoPlay,
    LVAction_Presenter_VideoPause,
    LVAction_Presenter_VideoStop,
    LVAction_StageCommand,
    LVAction_StageLoadLayout, // 66
    LVNotify_FileChanged, // 67
    LVAction_Remote_VideoPlay,
    LVAction_Remote_VideoPause,
    LVAction_Remote_VideoStop,
    LVAction_Remote_NextPage,
    LVAction_Remote_PrevPage,
    LVAction_Msg_P1set,
    LVAction_Msg_P1show,
    LVAction_Msg_P1hide,
    LVAction_ReloadIfFilename, // 76
};
inline constexpr int LVNotifyGeneralCount = 77;

// The name of an action value ("LVAction_AddSong" for 1); empty outside 0..76.
QString LVNotifyGeneralName(int action);

struct TLVBroadCastMessage {
    TLVNotifyActions Category = TLVNotifyActions::LVNotify_None;
    quint8 Action = 0; // a TLVNotify_General value
    QVariant Param1; // invalid when not given
    QVariant Param2;
    QVariant Result; // invalid on the way in; an observer answering a query sets it
    QObject* AObject = nullptr;
};

class ILVObserver {
public:
    virtual ~ILVObserver() = default;
    // Receives the hub's record; may set Result and AObject.
    virtual void HandleNotification(TLVBroadCastMessage& Msg) = 0;
};

class TLVEventCentral {
public:
    TLVEventCentral();
    ~TLVEventCentral();
    TLVEventCentral(const TLVEventCentral&) = delete;
    TLVEventCentral& operator=(const TLVEventCentral&) = delete;

    // Adds the observer at the end unless it is attached already.
    void Attach(std::shared_ptr<ILVObserver> AObserver);
    // Removes it (also from a running snapshot delivery, so it is not called later in it).
    void Detach(const ILVObserver* AObserver);
    int ObserverCount() const { return FObservers ? int(FObservers->size()) : 0; }

    // Action converted to an integer; plain delivery.
    void Notify(TLVNotifyActions Category, const QVariant& Action);
    // Snapshot delivery for LVAction_StageLoadLayout and LVNotify_FileChanged, else plain.
    void Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1);
    void Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1, QObject* AObject);
    // Always plain delivery.
    void Notify(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1, const QVariant& Param2);

    // Asks the observers in attach order until one sets Result; that Result, invalid when
    // nobody answered.
    QVariant Query(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1);
    // The same walk; the AObject the last called observer left (nullptr when none set it).
    QObject* QueryObject(TLVNotifyActions Category, const QVariant& Action);

    // LVNotify_Song / LVAction_UpdateSongCache with the file name; plain delivery.
    void UpdateSongCache(const QString& AbsoluteFileName);
    // Sends the broadcast message of Action and Param1 to the product's mailslot; no local
    // observer is called. The message goes through ProductMessageQueue (foundation/QKIpc.h),
    // behind the songs sent before it, and the call returns at once; silent when the product
    // does not run. False, sending nothing, when Action is not a whole number 0..76 (text
    // that is not a number, a fraction, a value outside the range) or Param1 cannot be written
    // into the message as it is (it is no text, or holds a character XML cannot carry).
    bool NotifyGlobal(TLVNotifyActions Category, const QVariant& Action, const QVariant& Param1);
    // Does nothing.
    void Error(TLVNotifyActions Msg, const QString& ErrorMsg);

private:
    using ObserverList = std::vector<std::shared_ptr<ILVObserver>>;
    bool isAttached(const ILVObserver* observer) const;
    void NotifyObservers(TLVBroadCastMessage& Msg);
    void NotifyObserversSnapshot(TLVBroadCastMessage& Msg);
    void QueryObservers(TLVBroadCastMessage& Msg);
    void deliver(TLVBroadCastMessage& Msg);

    std::unique_ptr<ObserverList> FObservers;        // exists while an observer is attached
    std::unique_ptr<ObserverList> FObserverSnapShot; // exists while a snapshot delivery runs
    bool FSnapshotRunning = false;
};

// The process-wide hub, created by InitializeLVEvents (or at the first call) and freed by
// FinalizeLVEvents.
TLVEventCentral& EventCentral();
void InitializeLVEvents();
void FinalizeLVEvents();

} // namespace tunelog
