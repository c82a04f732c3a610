#include "foundation/ParallelFor.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tunelog {

namespace {

// Threads for passes a caller waits for, apart from the application's pool (whose threads may
// all be busy with long work). The first pass may come from any thread (a worker's sort), so
// the pool has no parent; it lives as long as the process, its idle threads ending on their
// own.
QThreadPool* passPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return pool;
}

struct Pass {
    const std::function<void(int, int)>* body = nullptr; // valid while runs are left
    int count = 0;
    int grain = 1;
    int runs = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0; // under the mutex

    // Takes runs until none are left; false when it found none.
    void work()
    {
        int ran = 0;
        for (int run = next.fetch_add(1); run < runs; run = next.fetch_add(1)) {
            const int begin = run * grain;
            (*body)(begin, std::min(count, begin + grain));
            ++ran;
        }
        if (ran == 0)
            return;
        const std::lock_guard lock(mutex);
        done += ran;
        if (done == runs)
            finished.notify_all();
    }
};

} // namespace

void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& body)
{
    if (count <= 0)
        return;
    grain = std::max(1, grain);
    const int runs = (count + grain - 1) / grain;
    if (runs == 1 || !QCoreApplication::instance()) {
        body(0, count);
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->body = &body;
    pass->count = count;
    pass->grain = grain;
    pass->runs = runs;
    QThreadPool* pool = passPool();
    const int helpers = std::min(runs - 1, pool->maxThreadCount());
    for (int i = 0; i < helpers; ++i)
        pool->start([pass] { pass->work(); });
    pass->work();
    std::unique_lock lock(pass->mutex);
    pass->finished.wait(lock, [&] { return pass->done == pass->runs; });
    // A helper that begins now finds no run left and never calls the body.
}

} // namespace tunelog
