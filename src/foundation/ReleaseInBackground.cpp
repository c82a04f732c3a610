#include "foundation/ReleaseInBackground.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace tunelog {

void RunInBackground(std::function<void()> work)
{
    // Without an application object nothing waits for the pool at the end: run it here.
    QThreadPool* pool = QCoreApplication::instance() ? QThreadPool::globalInstance() : nullptr;
    if (!pool) {
        work();
        return;
    }
    pool->start(std::move(work));
}

} // namespace tunelog
