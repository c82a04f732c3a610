// Values handed over for freeing are taken at once and freed on a worker thread.
#include "foundation/ReleaseInBackground.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

using namespace tunelog;

namespace {

// Notes the threads its copies end on.
struct Tracked {
    struct Log {
        std::mutex mutex;
        std::set<QThread*> threads;
        int freed = 0;
    };
    std::shared_ptr<Log> log;

    ~Tracked()
    {
        if (!log)
            return;
        const std::lock_guard lock(log->mutex);
        log->threads.insert(QThread::currentThread());
        ++log->freed;
    }
};

TEST(ReleaseInBackground, TakesTheValueAtOnceAndFreesItOnAnotherThread)
{
    auto log = std::make_shared<Tracked::Log>();
    std::vector<Tracked> values;
    values.reserve(5000);
    for (int i = 0; i < 5000; ++i)
        values.emplace_back().log = log; // made in place: no copy ends here
    ASSERT_EQ(log->freed, 0);

    ReleaseInBackground(values);
    EXPECT_TRUE(values.empty());
    values.emplace_back(); // still usable
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    const std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->freed, 5000);
    EXPECT_EQ(log->threads.count(QThread::currentThread()), 0u);
}

} // namespace
