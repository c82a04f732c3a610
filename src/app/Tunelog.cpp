#include "app/Tunelog.h"

#include "app/ResponsivenessProbe.h"
#include "app/dl_Tunelog.h"
#include "app/u_Settings.h"
#include "foundation/ErrorReport.h"
#include "foundation/LVConsts.h"
#include "foundation/LVEvents.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/ErrorDialog.h"
#include "platform/gui/TerminationSignals.h"
#include "songselect/gui/LVWebBrowser.h"

#include <QApplication>
#include <QFile>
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
    return result;
}

} // namespace tunelog
