#pragma once
// One-way messages between programs on this machine over mailslots (platform/Mailslot.h):
// TMailSlotWriter sends a message to a named mailslot, TMailSlotQueue sends a stream of them
// on a thread of its own so that the window never waits, TMailSlotReader owns a mailslot,
// receives on a thread of its own and hands every message to the thread that created it.
// No answer ever comes back, and a message to a mailslot without a reader is dropped
// without an error. A reader that holds its mailslot but stops taking messages is noticed:
// a message waits for room as long as the reader takes something at least every
// MailSlotStallLimitMs; after that the reader counts as gone.
//
// The two messages the product Lyrivox understands on its mailslot "Lyrivox\Messages" are
// built here: the add-song message (UTF-8) and the event hub's broadcast (Windows-1252).
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tunelog {

namespace platform {
class MailslotSender;
class MailslotReceiver;
} // namespace platform

// The mailslot on which the product listens.
inline constexpr QLatin1StringView LyrivoxMessagesMailSlot{"Lyrivox\\Messages"};
// The prefix of a mailslot's full name.
inline constexpr QLatin1StringView MailSlotPrefix{"\\\\.\\mailslot\\"};
// How long a message waits for room in a reader's full queue while the reader takes nothing;
// then the reader counts as gone.
inline constexpr int MailSlotStallLimitMs = 5000;

// Sends messages to one mailslot. The mailslot is opened at the first write; a failed write
// is retried once on a fresh connection. A write to a reader whose queue is full waits for
// room as long as the reader keeps taking messages (so it may block up to the stall limit:
// not for the user-interface thread, which uses TMailSlotQueue). Used by one thread at a time.
class TMailSlotWriter {
public:
    explicit TMailSlotWriter(const QString& Name);
    ~TMailSlotWriter();
    TMailSlotWriter(const TMailSlotWriter&) = delete;
    TMailSlotWriter& operator=(const TMailSlotWriter&) = delete;

    // "\\.\mailslot\" followed by the name.
    const QString& MailSlotName() const { return FMailSlotName; }

    // Writes Count bytes as one message; the bytes written, 0 on failure (also when nobody
    // reads the mailslot).
    qint32 Write(const void* Buffer, qint32 Count);
    // The bytes as one message, without a terminating zero.
    void WriteString(const QByteArray& AString);
    // A mailslot cannot be read from its writer: always EReadError
    // "Stream read error: <full name>".
    [[noreturn]] qint32 Read(void* Buffer, qint32 Count);

    // One message with the text in Windows-1252 (characters without a byte become '?').
    static void SendString(const QString& DestName, const QString& AString);
    static void SendData(const QString& DestName, const char* Data, qint32 Count);

private:
    bool open();
    void close();

    std::unique_ptr<platform::MailslotSender> FHandle;
    QString FMailSlotName;
};

// Sends messages to one mailslot in the order they are posted, on a thread of its own: Post
// never waits. Each message waits for room in the reader's queue as long as the reader keeps
// taking messages. A reader that takes nothing for the stall limit, or whose mailslot goes
// away while messages wait, counts as gone: what is still queued is dropped and
// MessagesLost tells the owner's thread how many of the counted messages, once for all of
// them (not at all when none of them was counted). A mailslot without a reader drops each
// message quietly, as a mailslot write does. Each batch (until the queue runs empty) opens
// the mailslot anew.
//
// Abandon (and the destructor) gives up what is still queued (the debug channel says how
// many) and ends the thread within a fraction of a second, also while a message waits for
// room.
class TMailSlotQueue : public QObject {
    Q_OBJECT
public:
    explicit TMailSlotQueue(const QString& Name, QObject* parent = nullptr);
    ~TMailSlotQueue() override;

    const QString& Name() const { return FName; }
    // Queues the message. Counted: it counts in MessagesLost and Abandon when it does not
    // arrive (the songs sent to the product do; the event hub's broadcasts do not).
    // Nothing is queued once the queue has been abandoned.
    void Post(const QByteArray& Message, bool Counted = true);
    // Posted messages not yet sent or dropped.
    int Pending() const;
    // MailSlotStallLimitMs unless changed (tests wait less or longer).
    int StallLimit() const { return FStallLimitMs; }
    void SetStallLimit(int Ms) { FStallLimitMs = Ms; }
    // Stops sending (on the owner's thread): the message being sent and everything still
    // queued are given up. The number of counted messages given up.
    int Abandon();

signals:
    // The reader went or stopped taking messages; Count counted messages did not reach it.
    void MessagesLost(int Count);

private:
    struct Entry {
        QByteArray Bytes;
        bool Counted = true;
    };
    void Execute();
    static int countedIn(const std::deque<Entry>& entries);

    QString FName;
    std::unique_ptr<platform::MailslotSender> FSender; // used by the sending thread only
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<Entry> FQueue; // under FLock; the first is the one being sent
    bool FStop = false;       // under FLock
    std::atomic<bool> FStopping{false};
    std::atomic<int> FStallLimitMs{MailSlotStallLimitMs};
    std::thread FThread;
};

// One received message.
class TMailSlotMessage {
public:
    explicit TMailSlotMessage(QString Text = {}) : FText(std::move(Text)) {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

// The queue of received messages in arrival order, with its own lock. Callers hold the lock
// (LockList/UnlockList) around every access.
class TMailSlotMessages {
public:
    TMailSlotMessages() = default;
    ~TMailSlotMessages();
    TMailSlotMessages(const TMailSlotMessages&) = delete;
    TMailSlotMessages& operator=(const TMailSlotMessages&) = delete;

    void LockList() { FLock.lock(); }
    void UnlockList() { FLock.unlock(); }

    int Count() const { return int(FItems.size()); }
    TMailSlotMessage& GetItem(int Index) { return FItems[Index]; }
    void SetItem(int Index, const TMailSlotMessage& Value) { FItems[Index] = Value; }
    TMailSlotMessage& Add(const QString& Text);
    void Delete(int Index) { FItems.removeAt(Index); }

private:
    QMutex FLock;
    QList<TMailSlotMessage> FItems;
};

// Owns a mailslot and receives its messages on a thread of its own; each message is queued
// and then handed to OnMessage on the thread that created the reader (through its event
// loop), oldest first, never while the queue is locked. Without a handler the messages stay
// queued until a handler is assigned and the next message arrives.
//
// A mailslot that another process holds cannot be created: the reader then receives nothing
// (errorString() says why). The destructor stops the thread promptly, also while it waits.
class TMailSlotReader : public QObject {
    Q_OBJECT
public:
    using TMailMessageReadyEvent = std::function<void(TMailSlotReader* Sender, const QString& AMessage)>;

    explicit TMailSlotReader(const QString& Name, bool CreateSuspended = false, QObject* parent = nullptr);
    ~TMailSlotReader() override;

    const QString& Name() const { return FName; }
    bool IsListening() const;
    QString ErrorString() const;

    const TMailMessageReadyEvent& OnMessage() const { return FOnMessage; }
    void SetOnMessage(TMailMessageReadyEvent handler) { FOnMessage = std::move(handler); }
    bool SaveMessages() const { return FSaveMessages; } // kept, without effect
    void SetSaveMessages(bool value) { FSaveMessages = value; }
    TMailSlotMessages& Messages() { return FMessages; }

    // Starts a reader created suspended (once).
    void Start();

private:
    void Execute();
    void Deliver();

    QByteArray FMail; // written by the reading thread only
    QString FName;
    TMailMessageReadyEvent FOnMessage;
    bool FSaveMessages = false;
    std::unique_ptr<platform::MailslotReceiver> FHandle;
    TMailSlotMessages FMessages;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
};

// The queue of every message to the product (LyrivoxMessagesMailSlot): the songs "Add To
// Schedule" sends and the event hub's broadcasts go through this one queue, so they reach
// the product in the order they were posted and no caller waits for the product. It is made
// at the first call (on the main thread; a child of the application object when there is
// one) and lives until FinalizeProductMessageQueue, so messages still waiting when the main
// window closes can be delivered at the program's end.
TMailSlotQueue& ProductMessageQueue();
// The queue when it has been made, else nullptr (never makes it).
TMailSlotQueue* ExistingProductMessageQueue();
// Frees the queue, giving up what is still queued (see TMailSlotQueue::Abandon).
void FinalizeProductMessageQueue();

// True when the program runs under Wine (decided at the first call).
bool IsRunningUnderWine();

// The add-song message for a song file: <?xml version="1.0" encoding="UTF-8"?> and
// <LyrivoxIPC><Events><LVAction_AddSong>FileName</LVAction_AddSong></Events></LyrivoxIPC>,
// UTF-8 without a byte-order mark and without line breaks, the name escaped for XML (a CR
// as the reference "&#13;", so that it arrives as a CR and not as a line feed).
// Empty when the name holds a character that XML 1.0 cannot carry (a control character,
// an unpaired surrogate, U+FFFE/U+FFFF): such a name is never sent as another one.
QByteArray BuildAddSongMessage(const QString& FileName);

// True when every character of the text may stand in an XML 1.0 document.
bool IsXmlCarriable(const QString& text);

// The broadcast message: <?xml version="1.0" encoding="windows-1252"?> and
// <LyrivoxIPC><Remote><ActionName Param1="..."/></Remote></LyrivoxIPC> in Windows-1252;
// characters without a Windows-1252 byte are written as numeric character references, so
// no character is lost. Empty when the parameter holds a character that XML 1.0 cannot carry
// (see BuildAddSongMessage).
QByteArray BuildBroadcastMessage(const QString& ActionName, const QString& Param1);

} // namespace tunelog
