#include "app/Tunelog.h"

#include "app/ResponsivenessProbe.h"
#include "app/commands/SongCommands.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/DUtil.h"
#include "foundation/ErrorReport.h"
#include "foundation/LVConsts.h"
#include "foundation/LVEvents.h"
#include "foundation/PlugInUtil.h"
#include "foundation/QKIpc.h"
#include "foundation/gui/ErrorDialog.h"
#include "platform/HeapUse.h"
#include "platform/gui/TerminationSignals.h"
#include "songselect/gui/LVWebBrowser.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <memory>

namespace tunelog {

namespace {

// Runs one shut-down step; an error is shown and the next step runs all the same.
template <typename Step>
void runGuarded(Step step)
{
    try {
        step();
    } catch (const std::exception& e) {
        ReportException(e);
    }
}

// Songs still on their way to the product when the window closed get the time they would
// have had with the window open: the program ends once the product has taken them all, or
// once it counts as gone (it took nothing for the stall limit, or went away); the user is
// then told once how many did not reach it. A termination request ends the wait at once;
// what still waits is given up, and the log says how many.
void FinishMessagesToTheProduct()
{
    TMailSlotQueue* queue = ExistingProductMessageQueue();
    if (!queue)
        return;
    int lost = 0;
    {
        QEventLoop loop;
        QObject::connect(queue, &TMailSlotQueue::MessagesLost, &loop, [&lost](int count) { lost += count; });
        // A loss found while the window closed, not handed over yet.
        QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (queue->Pending() == 0 || platform::TerminationRequested())
                loop.quit();
        });
        // (A termination request also ends this loop: it quits every running loop.)
        if (queue->Pending() > 0 && !platform::TerminationRequested()) {
            poll.start(20);
            loop.exec();
        }
        // The queue posts a loss before it shows itself empty.
        QCoreApplication::sendPostedEvents(queue, QEvent::MetaCall);
    }
    lost += queue->Abandon();
    FinalizeProductMessageQueue();
    if (lost == 0)
        return;
    if (platform::TerminationRequested()) {
        // Nobody may be there to answer a message now.
        qWarning("%d song(s) did not reach Lyrivox: the program was ended while they waited.", lost);
        return;
    }
    ReportError(SongsNotReceivedText(lost));
}

} // namespace

QStringList CaptureCommandLine(int argc, char** argv)
{
    QStringList args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    return args;
}

bool StartUp()
{
    // A second instance hands over to the first before any file is read.
    if (!EnsureSingleInstance())
        return false;
    CheckLVConsts();
    InitializePlugInUtil();
    InitializeLVEvents();
    return SettingsInitialization();
}

int RunMainWindow()
{
    // The main form: its creation handler runs here; it scans the song folder once shown.
    auto form = std::make_unique<TTunelogForm>();
    form->SetSongDir(GetSongDir());
    StartResponsivenessProbeIfAsked(*form); // the benchmark's measuring aid; off by default
    // A termination request during start-up (an error shown meanwhile, say) ends the
    // program here, through the usual shut-down.
    if (platform::TerminationRequested())
        return 0;
    form->show();
    const int result = QApplication::exec();
    // The process ends right after: hundreds of thousands of song records are not freed
    // one by one first.
    form->LeaveSongsToProcessEnd();
    form.reset(); // the window goes before the settings unit shuts down
    return result;
}

void ShutDown()
{
    runGuarded([] { SettingsFinalization(); });
    runGuarded([] { FinishMessagesToTheProduct(); });
    runGuarded([] { FinalizeLVEvents(); });
    runGuarded([] { FinalizePlugInUtil(); });
}

int TunelogMain(int argc, char** argv)
{
    SetCommandLine(CaptureCommandLine(argc, argv));
    PrepareWebBrowserEnvironment(); // before the QApplication: the browser engine reads it once
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tunelog"));
    InstallErrorDialog();
    platform::InstallTerminationSignalHandlers();

    int result = 0;
    try {
        if (StartUp())
            result = RunMainWindow();
    } catch (const std::exception& e) {
        ReportException(e);
        result = 1;
    }
    ShutDown();
    // What the program leaves to the process's end (the song records, unfreed) stays in use.
    if (lcTunelogDebug().isDebugEnabled())
        qCDebug(lcTunelogDebug, "program end: %lld bytes of the heap in use", platform::heapBytesInUse());
    return result;
}

} // namespace tunelog
