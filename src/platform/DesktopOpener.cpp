#include "platform/DesktopOpener.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace tunelog::platform {

namespace {
Q_LOGGING_CATEGORY(lcOpener, "tunelog.debug", QtWarningMsg) // off unless turned on, as the debug channel
}

bool OpenWithDesktop(const QUrl& url, std::function<void()> failed)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kDesktopOpener));
    if (program.isEmpty())
        return false;
    // Lives until the opener ends; the application owns it so that it goes at the latest with
    // the application.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Told once, whichever way the failure shows.
    auto told = std::make_shared<bool>(false);
    auto tell = [told, failed = std::move(failed)] {
        if (*told)
            return;
        *told = true;
        if (failed)
            failed();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash ends in finished() as well
        qCDebug(lcOpener) << "the desktop opener could not be started:" << process->errorString();
        tell();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             qCDebug(lcOpener) << "the desktop opener failed with exit status" << exitCode;
                             tell();
                         }
                         process->deleteLater();
                     });
    // Reported from the event loop, also when the start fails at once.
    QMetaObject::invokeMethod(process, [process] { process->start(QIODevice::NotOpen); }, Qt::QueuedConnection);
    return true;
}

} // namespace tunelog::platform
