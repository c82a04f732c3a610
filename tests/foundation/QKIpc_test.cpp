// Mailslot messages with a real reader in the same process: whole documents, order, a
// reader without a handler, a missing reader, a reader left behind by a dead process, a
// destructor that does not wait for a message, and a sending queue that notices a reader
// that stopped or went away and gives up promptly when it ends.
#include "foundation/Exceptions.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "platform/AnsiCodePage.h"
#include "platform/Mailslot.h"
#include "support/PacedMailslotReader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tunelog;

namespace {


// The text inside LVAction_AddSong of an add-song message as the product reads it (the
// reader hands over the bytes as Windows-1252 text; the document itself is UTF-8).
QString addedSongIn(const QByteArray& document)
{
    QXmlStreamReader xml(document);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("LVAction_AddSong"))
            return xml.readElementText();
        if (xml.name() != QLatin1String("LyrivoxIPC") && xml.name() != QLatin1String("Events"))
            xml.skipCurrentElement();
    }
    return {};
}

QString addedSong(const QString& message)
{
    return addedSongIn(platform::toWindows1252(message));
}

struct Received {
    QStringList messages;
    void attach(TMailSlotReader& reader)
    {
        reader.SetOnMessage([this](TMailSlotReader*, const QString& text) { messages << text; });
    }
    bool waitFor(int count, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return messages.size() >= count; }, ms);
    }
};

TEST(QKIpcTest, SocketPathFollowsTheRuntimeFolderAndRefusesEscapingNames)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::mailslotSocketPath(QStringLiteral("Lyrivox\\Messages")),
              runtime + QStringLiteral("/mailslot/Lyrivox/Messages"));
    EXPECT_EQ(platform::mailslotSocketPath(QStringLiteral("A/B")), runtime + QStringLiteral("/mailslot/A/B"));
    for (const char* bad : {"..\\x", "A\\..\\..\\x", "", "A\\\\B", "A\\."})
        EXPECT_TRUE(platform::mailslotSocketPath(QString::fromLatin1(bad)).isEmpty()) << bad;
}

TEST(QKIpcTest, AddSongMessagesArriveWholeEscapedAndInOrder)
{
    TMailSlotReader reader{QString(LyrivoxMessagesMailSlot)};
    ASSERT_TRUE(reader.IsListening()) << reader.ErrorString().toStdString();
    // The folders of the socket are private to the user.
    const QFileInfo folder(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mailslot/Lyrivox"));
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    Received got;
    got.attach(reader);

    const QStringList songs{QStringLiteral("/songs/Praise/Amazing & Grace.sng"), QStringLiteral("/songs/Grüße <1>.sng"),
                            QStringLiteral("/songs/\"Quoted\" 'name'.sng")};
    TMailSlotQueue queue{QString(LyrivoxMessagesMailSlot)};
    for (const QString& song : songs)
        SendAddSong(song, queue);
    ASSERT_TRUE(got.waitFor(3));
    ASSERT_EQ(got.messages.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(addedSong(got.messages[i]), songs[i]);

    const QByteArray first = platform::toWindows1252(got.messages[0]);
    EXPECT_EQ(first, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><LyrivoxIPC><Events><LVAction_AddSong>"
                                "/songs/Praise/Amazing &amp; Grace.sng</LVAction_AddSong></Events></LyrivoxIPC>"));
    // UTF-8 without a byte-order mark.
    const QByteArray second = platform::toWindows1252(got.messages[1]);
    EXPECT_FALSE(second.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(second.contains("Gr\xC3\xBC\xC3\x9F" "e &lt;1&gt;.sng"));
}

TEST(QKIpcTest, WithoutAReaderSendingReturnsQuietly)
{
    {
        // The queue drops every message, and tells nobody: nobody was there.
        TMailSlotQueue queue{QString(LyrivoxMessagesMailSlot)};
        QSignalSpy lost(&queue, &TMailSlotQueue::MessagesLost);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(SendAddSong(QStringLiteral("/songs/%1.sng").arg(i), queue));
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Pending() == 0; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(lost.count(), 0);
    }
    QElapsedTimer timer;
    timer.start();
    TMailSlotWriter writer(QStringLiteral("Nobody\\Listens"));
    const QByteArray bytes("hello");
    EXPECT_EQ(writer.Write(bytes.constData(), qint32(bytes.size())), 0);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(writer.MailSlotName(), QStringLiteral("\\\\.\\mailslot\\Nobody\\Listens"));
    char buffer[4];
    try {
        writer.Read(buffer, 4);
        FAIL() << "reading a writer must fail";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stream read error: \\\\.\\mailslot\\Nobody\\Listens"));
    }
}

QList<QByteArray> numberedMessages(int count)
{
    QList<QByteArray> messages;
    for (int i = 0; i < count; ++i)
        messages << "message " + QByteArray::number(i);
    return messages;
}

// The messages still waiting once the reader's queue has filled (the count stays the same
// for a while).
int pendingOnceSettled(const TMailSlotQueue& queue)
{
    int waiting = queue.Pending();
    for (int stable = 0; stable < 10; QTest::qWait(20)) {
        const int now = queue.Pending();
        stable = now == waiting ? stable + 1 : 0;
        waiting = now;
    }
    return waiting;
}

// A reader that holds its mailslot but takes nothing, or that goes away while messages wait:
// what did not reach it is counted, and its owner is told once. The stall limit is shortened
// here (the program's is MailSlotStallLimitMs) or, where only the going away may end the
// wait, lengthened.
TEST(QKIpcTest, AQueueTellsOnceHowManyMessagesAReaderThatStoppedOrWentDidNotGet)
{
    constexpr int kMessages = 20;
    const QString name = QStringLiteral("Test\\Stopped");
    EXPECT_EQ(TMailSlotQueue(name).StallLimit(), 5000);
    for (const bool goesAway : {false, true}) {
        SCOPED_TRACE(goesAway ? "goes away" : "takes nothing");
        test::PacedMailslotReader reader(name, 0, 0, test::PacedMailslotReader::Pace::Never);
        ASSERT_TRUE(reader.isBound());
        TMailSlotQueue queue(name);
        queue.SetStallLimit(goesAway ? 600000 : 1000);
        QSignalSpy lost(&queue, &TMailSlotQueue::MessagesLost);
        const QList<QByteArray> messages = numberedMessages(kMessages);
        for (const QByteArray& m : messages)
            queue.Post(m);
        // The reader's queue fills and the rest wait; then it goes away (or its time runs out).
        const int waiting = goesAway ? pendingOnceSettled(queue) : -1;
        if (goesAway) {
            ASSERT_GT(waiting, 0);
            reader.close();
        }
        QList<QByteArray> reached;
        ASSERT_TRUE(lost.wait(10000)) << "the owner was not told";
        if (!goesAway)
            reached = reader.drainNow();
        QTest::qWait(100);
        ASSERT_EQ(lost.count(), 1);
        EXPECT_EQ(lost.at(0).at(0).toInt(), goesAway ? waiting : kMessages - int(reached.size()));
        EXPECT_EQ(reached, messages.mid(0, reached.size())) << "what reached the reader is the first, in order";
        EXPECT_EQ(queue.Pending(), 0);
    }
}

// Messages posted after a reader went away and came back reach the new one: each batch
// opens the mailslot anew.
TEST(QKIpcTest, AQueueReachesAReaderThatStartedAgain)
{
    const QString name = QStringLiteral("Test\\Again");
    TMailSlotQueue queue(name);
    QSignalSpy lost(&queue, &TMailSlotQueue::MessagesLost);
    for (int round = 0; round < 2; ++round) {
        test::PacedMailslotReader reader(name, 0, 0);
        ASSERT_TRUE(reader.isBound());
        const QList<QByteArray> messages = numberedMessages(15);
        for (const QByteArray& m : messages)
            queue.Post(m);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.count() == messages.size(); }, 10000)) << round;
        EXPECT_EQ(reader.received(), messages);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.count(), 0);
}

QStringList g_debugLines;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "tunelog.debug") == 0)
        g_debugLines << message;
}

// Ending the queue while messages wait for a reader that takes nothing gives them up at
// once; the debug channel says how many.
TEST(QKIpcTest, AQueueGivesUpWhatWaitsWhenItEnds)
{
    const QString name = QStringLiteral("Test\\Ends");
    test::PacedMailslotReader reader(name, 0, 0, test::PacedMailslotReader::Pace::Never);
    ASSERT_TRUE(reader.isBound());
    auto queue = std::make_unique<TMailSlotQueue>(name);
    queue->SetStallLimit(600000);
    for (const QByteArray& m : numberedMessages(20))
        queue->Post(m);
    const int waiting = pendingOnceSettled(*queue);
    ASSERT_GT(waiting, 0);

    QLoggingCategory::setFilterRules(QStringLiteral("tunelog.*=true"));
    g_debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    QElapsedTimer timer;
    timer.start();
    queue.reset();
    const qint64 took = timer.elapsed();
    qInstallMessageHandler(previous);
    std::printf("[ figure   ] the queue ended %lld ms after it was asked, %d messages waiting\n", qlonglong(took), waiting);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(g_debugLines,
              QStringList{QStringLiteral("%1 message(s) to the mailslot Test\\Ends given up unsent at shut-down").arg(waiting)});
}

// Messages posted uncounted (the event hub's broadcasts) are given up with the others but
// not counted, whether the reader stopped taking them or the queue was abandoned: the owner
// hears of the counted ones (the songs) only, and nothing when none of them was lost.
TEST(QKIpcTest, AQueueCountsOnlyTheCountedMessagesItGivesUp)
{
    constexpr int kMessages = 30;
    const QString name = QStringLiteral("Test\\Counted");
    struct Case {
        const char* what;
        bool abandoned; // else the reader's time runs out
        int countEvery; // every n-th message is counted; 0: none
    };
    for (const Case& c : {Case{"the reader stops, every third counted", false, 3},
                          Case{"the reader stops, none counted", false, 0},
                          Case{"abandoned, every second counted", true, 2}}) {
        SCOPED_TRACE(c.what);
        test::PacedMailslotReader reader(name, 0, 0, test::PacedMailslotReader::Pace::Never);
        ASSERT_TRUE(reader.isBound());
        TMailSlotQueue queue(name);
        queue.SetStallLimit(c.abandoned ? 600000 : 1000);
        QSignalSpy lost(&queue, &TMailSlotQueue::MessagesLost);
        const QList<QByteArray> messages = numberedMessages(kMessages);
        auto counted = [&](int i) { return c.countEvery > 0 && i % c.countEvery == 0; };
        for (int i = 0; i < kMessages; ++i)
            queue.Post(messages[i], counted(i));
        int given = -1;
        if (c.abandoned) {
            ASSERT_GT(pendingOnceSettled(queue), 0);
            given = queue.Abandon();
            queue.Post("after"); // nothing is queued once abandoned
            EXPECT_EQ(queue.Pending(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return queue.Pending() == 0; }, 10000));
        }
        QTest::qWait(100);
        const int reached = int(reader.drainNow().size());
        ASSERT_LT(reached, kMessages);
        int expected = 0;
        for (int i = reached; i < kMessages; ++i)
            expected += counted(i) ? 1 : 0;
        if (c.abandoned) {
            EXPECT_EQ(given, expected);
            EXPECT_EQ(lost.count(), 0);
        } else if (expected == 0) {
            EXPECT_EQ(lost.count(), 0) << "told of messages that were not counted";
        } else {
            ASSERT_EQ(lost.count(), 1);
            EXPECT_EQ(lost.at(0).at(0).toInt(), expected);
        }
    }
}

TEST(QKIpcTest, ANameTheMessageCannotCarryIsRefusedNeverSentAsAnotherName)
{
    struct Case {
        const char16_t* name;
        bool carried;
    };
    const Case cases[] = {
        {u"/songs/a\u0001b.sng", false}, {u"/songs/a\u001Fb.sng", false}, {u"/songs/a\uFFFEb.sng", false},
        {u"/songs/a\uFFFFb.sng", false}, {u"/songs/a\tb.sng", true}, {u"/songs/\U0001F3B5.sng", true},
        {u"/songs/caf\u00E9 &.sng", true}, {u"/songs/\u007F.sng", true},
        // Line ends stay what they are: a reader turns a raw CR (and CR LF) into LF.
        {u"/songs/a\rb.sng", true}, {u"/songs/a\r\nb\r.sng", true}, {u"/songs/a\nb.sng", true},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(IsXmlCarriable(name), c.carried) << name.toStdString();
        const QByteArray message = BuildAddSongMessage(name);
        if (c.carried)
            EXPECT_EQ(addedSongIn(message), name) << name.toStdString();
        else
            EXPECT_TRUE(message.isEmpty()) << name.toStdString();
    }
    // A CR goes as a character reference, which every reader keeps as it is.
    EXPECT_TRUE(BuildAddSongMessage(QStringLiteral("/songs/a\rb.sng")).contains("<LVAction_AddSong>/songs/a&#13;b.sng<"));
    // Unpaired surrogates cannot stand in a document either.
    EXPECT_FALSE(IsXmlCarriable(QString(QChar(0xD800)) + QStringLiteral("x")));
    EXPECT_FALSE(IsXmlCarriable(QStringLiteral("x") + QChar(0xDC00)));

    TMailSlotReader product{QString(LyrivoxMessagesMailSlot)};
    ASSERT_TRUE(product.IsListening());
    QStringList received;
    product.SetOnMessage([&](TMailSlotReader*, const QString& text) { received << addedSong(text); });
    TMailSlotQueue queue{QString(LyrivoxMessagesMailSlot)};
    EXPECT_FALSE(SendAddSong(QStringLiteral("/songs/a\u0001b.sng"), queue));
    EXPECT_TRUE(SendAddSong(QStringLiteral("/songs/ab.sng"), queue));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(received, QStringList{QStringLiteral("/songs/ab.sng")});
}

TEST(QKIpcTest, AReaderWithoutAHandlerKeepsItsQueueForALaterHandler)
{
    TMailSlotReader reader(QStringLiteral("Test\\Queue"));
    ASSERT_TRUE(reader.IsListening());
    for (const char* text : {"one", "two", "three"})
        TMailSlotWriter::SendString(QStringLiteral("Test\\Queue"), QString::fromLatin1(text));
    auto queued = [&] {
        reader.Messages().LockList();
        const int n = reader.Messages().Count();
        reader.Messages().UnlockList();
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued() == 3; }, 10000));
    QCoreApplication::processEvents(); // the notifications find no handler
    EXPECT_EQ(queued(), 3);

    Received got;
    got.attach(reader);
    TMailSlotWriter::SendString(QStringLiteral("Test\\Queue"), QStringLiteral("four ä"));
    ASSERT_TRUE(got.waitFor(4));
    EXPECT_EQ(got.messages, (QStringList{"one", "two", "three", "four ä"}));
    EXPECT_EQ(queued(), 0);
}

TEST(QKIpcTest, ManySendsToASlowHandlerArriveCompleteAndInOrder)
{
    TMailSlotReader reader(QStringLiteral("Test\\Slow"));
    ASSERT_TRUE(reader.IsListening());
    QStringList got;
    reader.SetOnMessage([&](TMailSlotReader*, const QString& text) {
        got << text;
        if (got.size() % 100 == 0)
            QThread::msleep(20); // the handler takes its time now and then
    });
    TMailSlotWriter writer(QStringLiteral("Test\\Slow"));
    for (int i = 0; i < 1000; ++i) {
        const QByteArray text = "message " + QByteArray::number(i);
        ASSERT_EQ(writer.Write(text.constData(), qint32(text.size())), text.size()) << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 1000; }, 20000)) << got.size();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], QStringLiteral("message %1").arg(i));
}

TEST(QKIpcTest, AWriterReachesAReaderThatStartedAgainByRetryingOnce)
{
    TMailSlotWriter writer(QStringLiteral("Test\\Restart"));
    const QByteArray first("to the first reader"), second("to the second reader");
    {
        TMailSlotReader reader(QStringLiteral("Test\\Restart"));
        Received got;
        got.attach(reader);
        ASSERT_EQ(writer.Write(first.constData(), qint32(first.size())), first.size());
        ASSERT_TRUE(got.waitFor(1));
    }
    // The writer's connection leads to the socket of the reader that is gone; the failed
    // write opens the mailslot again and reaches the new reader.
    TMailSlotReader reader(QStringLiteral("Test\\Restart"));
    ASSERT_TRUE(reader.IsListening());
    Received got;
    got.attach(reader);
    EXPECT_EQ(writer.Write(second.constData(), qint32(second.size())), second.size());
    ASSERT_TRUE(got.waitFor(1));
    EXPECT_EQ(got.messages, QStringList{QString::fromLatin1(second)});
}

TEST(QKIpcTest, ASecondReaderCannotTakeALiveMailslotButTakesOverAStaleOne)
{
    const QString path = platform::mailslotSocketPath(QStringLiteral("Test\\Stale"));
    {
        TMailSlotReader first(QStringLiteral("Test\\Stale"));
        ASSERT_TRUE(first.IsListening());
        TMailSlotReader second(QStringLiteral("Test\\Stale"));
        EXPECT_FALSE(second.IsListening());
        EXPECT_FALSE(second.ErrorString().isEmpty());
        // The refused one leaves the live socket alone.
    }
    // A process that binds the mailslot and dies without cleaning up leaves its socket file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::MailslotReceiver receiver(path);
        _exit(receiver.bind() ? 0 : 1) ; // _exit skips the destructor: the file stays
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFileInfo::exists(path));

    TMailSlotReader reader(QStringLiteral("Test\\Stale"));
    ASSERT_TRUE(reader.IsListening()) << reader.ErrorString().toStdString();
    Received got;
    got.attach(reader);
    TMailSlotWriter::SendString(QStringLiteral("Test\\Stale"), QStringLiteral("after the takeover"));
    ASSERT_TRUE(got.waitFor(1));
    EXPECT_EQ(got.messages, QStringList{"after the takeover"});
}

TEST(QKIpcTest, AMessageTooLongForTheReaderIsReportedNotSent)
{
    TMailSlotReader reader(QStringLiteral("Test\\TooLong"));
    ASSERT_TRUE(reader.IsListening());
    Received got;
    got.attach(reader);
    TMailSlotWriter writer(QStringLiteral("Test\\TooLong"));
    const QByteArray tooLong(platform::MailslotReceiver::kMaxMessageSize + 1, 'x');
    // The reader would drop it unread: the writer must not claim it was written.
    EXPECT_EQ(writer.Write(tooLong.constData(), qint32(tooLong.size())), 0);
    const QByteArray longest(platform::MailslotReceiver::kMaxMessageSize, 'y');
    EXPECT_EQ(writer.Write(longest.constData(), qint32(longest.size())), qint32(longest.size()));
    ASSERT_TRUE(got.waitFor(1));
    ASSERT_EQ(got.messages.size(), 1);
    EXPECT_EQ(got.messages.first(), QString(longest.size(), QLatin1Char('y')));
}

TEST(QKIpcTest, DestructorReturnsPromptlyWhileTheThreadWaits)
{
    QElapsedTimer timer;
    {
        TMailSlotReader reader(QStringLiteral("Test\\Shutdown"));
        ASSERT_TRUE(reader.IsListening());
        QThread::msleep(50); // the thread is inside its wait now
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
    // The socket file went with its reader.
    EXPECT_FALSE(QFileInfo::exists(platform::mailslotSocketPath(QStringLiteral("Test\\Shutdown"))));
}

TEST(QKIpcTest, BroadcastKeepsEveryCharacter)
{
    const QByteArray message = BuildBroadcastMessage(QStringLiteral("LVAction_AddSong"), QStringLiteral("Grüße & \"€\" 你 😀"));
    EXPECT_EQ(message, QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><LyrivoxIPC><Remote>"
                                  "<LVAction_AddSong Param1=\"Gr\xFC\xDF" "e &amp; &quot;\x80&quot; &#20320; &#128512;\"/>"
                                  "</Remote></LyrivoxIPC>"));
    // A reader of the declared encoding gets the text back whole.
    QXmlStreamReader xml(platform::fromWindows1252(message));
    QString param;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("LVAction_AddSong"))
            param = xml.attributes().value(QLatin1String("Param1")).toString();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(param, QStringLiteral("Grüße & \"€\" 你 😀"));

    // Line ends and tabs in the parameter arrive as they were sent.
    const QString lines = QStringLiteral("/songs/a\rb\r\nc\nd\te.sng");
    QXmlStreamReader again(platform::fromWindows1252(BuildBroadcastMessage(QStringLiteral("LVAction_AddSong"), lines)));
    while (!again.atEnd())
        if (again.readNext() == QXmlStreamReader::StartElement && again.name() == QLatin1String("LVAction_AddSong"))
            param = again.attributes().value(QLatin1String("Param1")).toString();
    EXPECT_EQ(param, lines);
}

} // namespace
