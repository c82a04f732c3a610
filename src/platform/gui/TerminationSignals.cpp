#include "platform/gui/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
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
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(kRetryMs, qApp, &honourRequest);
        return;
    }
    // Closing the windows runs their close handlers; the loop ends with the last window.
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
