#include "platform/gui/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <memory>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tunelog::platform {
namespace {

int g_signalFds[2] = {-1, -1};
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// How often a request waits for a modal dialog that is still finishing its task.
constexpr int kRetryMs = 100;
// How long a message that the closing itself shows stays up before it is closed for the
// user, so that the program still ends within two seconds of the request.
constexpr int kClosingMessageMs = 1000;

void closeModal(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

// While the windows close, a dialog that their close handlers open (a message about an edit
// that could not be saved) is closed after a moment: nobody may be there to answer it.
void watchClosingDialogs()
{
    auto* timer = new QTimer(qApp);
    auto seen = std::make_shared<std::pair<QPointer<QWidget>, QElapsedTimer>>();
    QObject::connect(timer, &QTimer::timeout, qApp, [seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (seen->first != modal) {
            seen->first = modal;
            seen->second.start();
        } else if (seen->second.elapsed() >= kClosingMessageMs) {
            closeModal(modal);
        }
    });
    timer->start(kRetryMs);
}

void onSignal(int)
{
    // Only async-signal-safe work here: note the request and wake the event loop.
    g_requested.store(true, std::memory_order_relaxed);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

void honourRequest()
{
    // A modal dialog refuses to let the windows close (a progress dialog ignores the close
    // button): it is cancelled instead, and the request is tried again once it has gone.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        closeModal(modal);
        QTimer::singleShot(kRetryMs, qApp, &honourRequest);
        return;
    }
    // Closing the windows runs their close handlers; the loop ends with the last window.
    static bool watching = false;
    if (!watching) {
        watching = true;
        watchClosingDialogs();
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

} // namespace

void InstallTerminationSignalHandlers()
{
    if (g_signalFds[0] >= 0 || !qApp)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[16];
        while (::read(g_signalFds[1], buffer, sizeof buffer) > 0) {
        }
        honourRequest();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

bool TerminationRequested()
{
    return g_requested.load(std::memory_order_relaxed);
}

} // namespace tunelog::platform
