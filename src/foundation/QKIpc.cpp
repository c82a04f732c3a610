#include "foundation/QKIpc.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"
#include "platform/Mailslot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <dlfcn.h>

namespace tunelog {

namespace {

QString socketPathOf(const QString& name)
{
    return platform::mailslotSocketPath(name);
}

// How often a wait for room asks whether the sender is to stop.
constexpr int kStopCheckMs = 50;

enum class Delivery { Sent, NoReceiver, ReceiverGone, TooLong, Stopped };

// Hands one message to the reader, opening the mailslot when it is closed. While the reader's
// queue is full the message waits for room; no room for `stallLimitMs` means the reader has
// stopped taking messages. A send that fails on an open connection is tried once more on a
// fresh one (a reader that started again); when that cannot be opened the reader has gone.
// `stop` (may be empty) is asked between short waits.
Delivery deliver(platform::MailslotSender& sender, const QByteArray& bytes, int stallLimitMs,
                 const std::function<bool()>& stop)
{
    using Result = platform::MailslotSender::SendResult;
    if (!sender.isOpen() && !sender.open())
        return Delivery::NoReceiver;
    bool reopened = false;
    QElapsedTimer sinceRoom;
    sinceRoom.start();
    for (;;) {
        switch (sender.trySend(bytes)) {
        case Result::Sent:
            return Delivery::Sent;
        case Result::TooLong:
            return Delivery::TooLong;
        case Result::Failed:
            sender.close();
            if (reopened || !sender.open())
                return Delivery::ReceiverGone;
            reopened = true;
            continue;
        case Result::QueueFull:
            break;
        }
        if (stop && stop())
            return Delivery::Stopped;
        const qint64 left = stallLimitMs - sinceRoom.elapsed();
        if (left <= 0)
            return Delivery::ReceiverGone;
        // Room that appears means the reader took a message: the wait starts again.
        if (sender.waitForRoom(int(std::min<qint64>(left, kStopCheckMs))))
            sinceRoom.restart();
    }
}

} // namespace

// --- writer -----------------------------------------------------------------------------------

TMailSlotWriter::TMailSlotWriter(const QString& Name)
    : FHandle(std::make_unique<platform::MailslotSender>(socketPathOf(Name))),
      FMailSlotName(QString(MailSlotPrefix) + Name)
{
}

TMailSlotWriter::~TMailSlotWriter()
{
    close();
}

bool TMailSlotWriter::open()
{
    return FHandle->open();
}

void TMailSlotWriter::close()
{
    FHandle->close();
}

qint32 TMailSlotWriter::Write(const void* Buffer, qint32 Count)
{
    if (Count < 0)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(Buffer), Count);
    return deliver(*FHandle, bytes, MailSlotStallLimitMs, {}) == Delivery::Sent ? Count : 0;
}

void TMailSlotWriter::WriteString(const QByteArray& AString)
{
    Write(AString.constData(), qint32(AString.size()));
}

qint32 TMailSlotWriter::Read(void*, qint32)
{
    throw EReadError(QStringLiteral("Stream read error: ") + FMailSlotName);
}

void TMailSlotWriter::SendString(const QString& DestName, const QString& AString)
{
    TMailSlotWriter writer(DestName);
    writer.WriteString(platform::toWindows1252(AString));
}

void TMailSlotWriter::SendData(const QString& DestName, const char* Data, qint32 Count)
{
    TMailSlotWriter writer(DestName);
    writer.Write(Data, Count);
}

// --- sending queue ----------------------------------------------------------------------------

TMailSlotQueue::TMailSlotQueue(const QString& Name, QObject* parent)
    : QObject(parent), FName(Name), FSender(std::make_unique<platform::MailslotSender>(socketPathOf(Name)))
{
}

int TMailSlotQueue::countedIn(const std::deque<Entry>& entries)
{
    return int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.Counted; }));
}

TMailSlotQueue::~TMailSlotQueue()
{
    Abandon();
}

int TMailSlotQueue::Abandon()
{
    {
        const std::lock_guard lock(FLock);
        FStop = true;
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    const std::lock_guard lock(FLock);
    if (FQueue.empty())
        return 0;
    const int counted = countedIn(FQueue);
    qCDebug(lcTunelogDebug).noquote() << QStringLiteral("%1 message(s) to the mailslot %2 given up unsent at shut-down")
                                             .arg(FQueue.size())
                                             .arg(FName);
    FQueue.clear();
    return counted;
}

void TMailSlotQueue::Post(const QByteArray& Message, bool Counted)
{
    {
        const std::lock_guard lock(FLock);
        if (FStop)
            return;
        FQueue.push_back(Entry{Message, Counted});
        if (!FThread.joinable())
            FThread = std::thread([this] { Execute(); });
    }
    FWake.notify_one();
}

int TMailSlotQueue::Pending() const
{
    const std::lock_guard lock(FLock);
    return int(FQueue.size());
}

void TMailSlotQueue::Execute()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop)
            return; // Abandon counts what is left
        const QByteArray message = FQueue.front().Bytes;
        lock.unlock();
        const Delivery result = deliver(*FSender, message, FStallLimitMs, [this] { return FStopping.load(); });
        lock.lock();
        if (result == Delivery::Stopped)
            return;
        if (result == Delivery::ReceiverGone) {
            // Everything still queued would wait in vain: dropped, and the owner told once.
            const int dropped = int(FQueue.size());
            const int lost = countedIn(FQueue);
            FQueue.clear();
            FSender->close();
            qCDebug(lcTunelogDebug).noquote()
                << QStringLiteral("%1 message(s) to the mailslot %2 not delivered: its reader went away or took "
                                  "nothing for %3 ms")
                       .arg(dropped)
                       .arg(FName)
                       .arg(FStallLimitMs.load());
            // Posted while the lock is held: whoever sees the queue empty finds the news posted.
            if (lost > 0)
                QMetaObject::invokeMethod(this, [this, lost] { emit MessagesLost(lost); }, Qt::QueuedConnection);
            continue;
        }
        if (result == Delivery::TooLong)
            qCDebug(lcTunelogDebug).noquote()
                << QStringLiteral("a message to the mailslot %1 is longer than a reader takes; not sent").arg(FName);
        FQueue.pop_front();
        if (FQueue.empty())
            FSender->close(); // the next batch finds the reader anew
    }
}

// --- the product's queue ----------------------------------------------------------------------

namespace {
QPointer<TMailSlotQueue> gProductMessages;
} // namespace

TMailSlotQueue& ProductMessageQueue()
{
    if (!gProductMessages)
        gProductMessages = new TMailSlotQueue(QString(LyrivoxMessagesMailSlot), QCoreApplication::instance());
    return *gProductMessages;
}

TMailSlotQueue* ExistingProductMessageQueue()
{
    return gProductMessages.data();
}

void FinalizeProductMessageQueue()
{
    delete gProductMessages.data();
}

// --- received messages ------------------------------------------------------------------------

TMailSlotMessages::~TMailSlotMessages()
{
    QMutexLocker lock(&FLock);
    FItems.clear();
}

TMailSlotMessage& TMailSlotMessages::Add(const QString& Text)
{
    FItems.append(TMailSlotMessage(Text));
    return FItems.last();
}

// --- reader -----------------------------------------------------------------------------------

TMailSlotReader::TMailSlotReader(const QString& Name, bool CreateSuspended, QObject* parent)
    : QObject(parent), FName(Name), FHandle(std::make_unique<platform::MailslotReceiver>(socketPathOf(Name)))
{
    if (!FHandle->bind())
        qCDebug(lcTunelogDebug).noquote() << QStringLiteral("TMailSlotReader.Create: ") + FHandle->errorString();
    if (!CreateSuspended)
        Start();
}

TMailSlotReader::~TMailSlotReader()
{
    FTerminated = true;
    FHandle->wake();
    if (FThread.joinable())
        FThread.join();
    FHandle.reset();
}

bool TMailSlotReader::IsListening() const
{
    return FHandle && FHandle->isBound();
}

QString TMailSlotReader::ErrorString() const
{
    return FHandle ? FHandle->errorString() : QString();
}

void TMailSlotReader::Start()
{
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TMailSlotReader::Execute()
{
    if (!FHandle->isBound())
        return;
    // Under Wine the home platform's reader polls once a second; here a wake ends any wait.
    const int timeout = IsRunningUnderWine() ? 1000 : -1;
    while (!FTerminated) {
        const auto result = FHandle->read(FMail, timeout);
        if (result == platform::MailslotReceiver::ReadResult::Woken
            || result == platform::MailslotReceiver::ReadResult::Failed)
            break;
        if (result != platform::MailslotReceiver::ReadResult::Message)
            continue;
        FMessages.LockList();
        FMessages.Add(platform::fromWindows1252(FMail));
        FMessages.UnlockList();
        QMetaObject::invokeMethod(this, &TMailSlotReader::Deliver, Qt::QueuedConnection);
    }
}

void TMailSlotReader::Deliver()
{
    if (!FOnMessage)
        return; // the messages stay queued
    for (;;) {
        QString text;
        FMessages.LockList();
        const bool any = FMessages.Count() > 0;
        if (any) {
            text = FMessages.GetItem(0).Text();
            FMessages.Delete(0);
        }
        FMessages.UnlockList();
        if (!any)
            return;
        // A handler may replace itself or be cleared meanwhile: take it anew for each message.
        if (!FOnMessage)
            return;
        const TMailMessageReadyEvent handler = FOnMessage;
        handler(this, text);
    }
}

// --- environment ------------------------------------------------------------------------------

bool IsRunningUnderWine()
{
    static const bool underWine = ::dlsym(RTLD_DEFAULT, "wine_get_host_version") != nullptr;
    return underWine;
}

// --- the product's messages -------------------------------------------------------------------

bool IsXmlCarriable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i; // U+10000..U+10FFFF are all allowed
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

QByteArray BuildAddSongMessage(const QString& FileName)
{
    if (!IsXmlCarriable(FileName))
        return {};
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(false);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("LyrivoxIPC"));
    xml.writeStartElement(QStringLiteral("Events"));
    xml.writeStartElement(QStringLiteral("LVAction_AddSong"));
    // Every reader turns a raw CR (and CR LF) into LF, which would name another file; a
    // character reference keeps it.
    const QStringList pieces = FileName.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(pieces[i]);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer may end the document with a line break; the product expects none.
    while (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QByteArray BuildBroadcastMessage(const QString& ActionName, const QString& Param1)
{
    // The writer would leave out what XML cannot hold, and the product would act on another
    // parameter.
    if (!IsXmlCarriable(Param1))
        return {};
    QString body;
    QXmlStreamWriter xml(&body);
    xml.setAutoFormatting(false);
    xml.writeStartElement(QStringLiteral("LyrivoxIPC"));
    xml.writeStartElement(QStringLiteral("Remote"));
    xml.writeStartElement(ActionName);
    xml.writeAttribute(QStringLiteral("Param1"), Param1);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();

    QByteArray out("<?xml version=\"1.0\" encoding=\"windows-1252\"?>");
    out.reserve(out.size() + body.size());
    // Every character the code page cannot hold becomes a character reference.
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c.isHighSurrogate() && i + 1 < body.size() && body[i + 1].isLowSurrogate()) {
            out += "&#" + QByteArray::number(QChar::surrogateToUcs4(c, body[i + 1])) + ';';
            ++i;
            continue;
        }
        const QStringView one(&body[i], 1);
        if (c.isSurrogate())
            out += "&#65533;"; // an unpaired half: no character to keep
        else if (platform::isWindows1252Representable(one))
            out += platform::toWindows1252(one);
        else
            out += "&#" + QByteArray::number(c.unicode()) + ';';
    }
    return out;
}

} // namespace tunelog
