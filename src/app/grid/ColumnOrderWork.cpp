#include "app/grid/ColumnOrderWork.h"

#include "foundation/ReleaseInBackground.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include <condition_variable>
#include <mutex>

namespace tunelog {

namespace {
enum Phase { Queued, Reading, Ranking, Done, Gone };
} // namespace

struct TColumnOrderWork::State {
    struct Task {
        Column column;
        Phase phase = Queued; // under the mutex
        TTextOrder order;
        std::vector<qint32> ids;
    };

    std::vector<const SongRecord*> records;
    std::vector<Task> tasks;
    QLocale locale;
    Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive;
    bool numericMode = false;
    bool ignorePunctuation = false;

    std::mutex mutex;
    std::condition_variable changed;
    int reading = 0;                        // tasks reading records now
    std::atomic<bool> stopReading{false};   // the records are about to change
    std::atomic<bool> abandoned{false};     // nobody wants the orders any more

    void run(size_t t)
    {
        Task& task = tasks[t];
        {
            const std::lock_guard lock(mutex);
            if (task.phase != Queued)
                return;
            if (stopReading || abandoned) {
                task.phase = Gone;
                changed.notify_all();
                return;
            }
            task.phase = Reading;
            ++reading;
        }
        std::vector<QString> texts(records.size());
        bool complete = true;
        for (size_t r = 0; r < records.size(); ++r) {
            if ((r & 1023u) == 0 && stopReading.load(std::memory_order_relaxed)) {
                complete = false;
                break;
            }
            texts[r] = records[r]->text(task.column.field);
        }
        {
            const std::lock_guard lock(mutex);
            --reading;
            task.phase = complete ? Ranking : Gone;
            changed.notify_all();
        }
        if (!complete)
            return;
        TTextOrder order(task.column.kind);
        std::vector<qint32> ids;
        bool made = true;
        try {
            if (task.column.ranks.size() == texts.size()) {
                order = TTextOrder::fromRanks(task.column.kind, texts, task.column.ranks, &ids, &abandoned);
            } else {
                // A collator of this thread's own: copies of one share state that is not thread-safe.
                QCollator collator(locale);
                collator.setCaseSensitivity(caseSensitivity);
                collator.setNumericMode(numericMode);
                collator.setIgnorePunctuation(ignorePunctuation);
                ids = order.add(texts, &collator, &abandoned);
            }
        } catch (const TextOrderStopped&) {
            made = false;
        }
        const std::lock_guard lock(mutex);
        if (made) {
            task.order = std::move(order);
            task.ids = std::move(ids);
        }
        task.phase = made ? Done : Gone;
        changed.notify_all();
    }
};

TColumnOrderWork::TColumnOrderWork(SongTable& table, std::vector<Column> columns, const QCollator& collator)
    : m_table(&table)
    , m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.records.reserve(size_t(table.recordCount()));
    for (int r = 0; r < table.recordCount(); ++r)
        s.records.push_back(&table.record(r));
    s.tasks.resize(columns.size());
    for (size_t t = 0; t < columns.size(); ++t)
        s.tasks[t].column = std::move(columns[t]);
    s.locale = collator.locale();
    s.caseSensitivity = collator.caseSensitivity();
    s.numericMode = collator.numericMode();
    s.ignorePunctuation = collator.ignorePunctuation();
    table.addListener(this);
    QThreadPool* pool = Pool();
    if (!pool)
        return; // no pool: whoever needs an order makes it
    for (size_t t = 0; t < s.tasks.size(); ++t) {
        // The first columns first: the pool takes tasks of higher priority first.
        pool->start([state = m_state, t] { state->run(t); }, int(s.tasks.size() - t));
    }
}

// The orders are made on a pool of their own, never on Qt's global pool: the raster paint
// engine fills large areas on the global pool and waits for it, so a quarter of a million
// texts ranked there held up the window's painting. One processor is left to the window. The
// application object owns the pool, so its end waits for the tasks, as it does for the global
// pool's.
QThreadPool* TColumnOrderWork::Pool()
{
    static QPointer<QThreadPool> pool;
    QCoreApplication* app = QCoreApplication::instance();
    if (!pool && app) {
        pool = new QThreadPool(QThread::currentThread() == app->thread() ? app : nullptr);
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    }
    return pool;
}

TColumnOrderWork::~TColumnOrderWork()
{
    m_state->abandoned = true;
    recordsAboutToChange();
    // The orders made and not taken go on a worker: a large one takes a while to free.
    std::vector<TTextOrder> made;
    {
        const std::lock_guard lock(m_state->mutex);
        for (State::Task& task : m_state->tasks)
            if (task.phase == Done) {
                made.push_back(std::move(task.order));
                task.phase = Gone;
            }
    }
    if (!made.empty())
        ReleaseInBackground(made);
}

void TColumnOrderWork::recordsAboutToChange()
{
    m_recordsChanged = true;
    m_state->stopReading = true;
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->reading == 0; });
}

bool TColumnOrderWork::pending(int column) const
{
    const std::lock_guard lock(m_state->mutex);
    for (const State::Task& task : m_state->tasks)
        if (task.column.column == column)
            return task.phase == Done || task.phase == Ranking || (task.phase != Gone && !m_recordsChanged);
    return false;
}

bool TColumnOrderWork::finished() const
{
    const std::lock_guard lock(m_state->mutex);
    for (const State::Task& task : m_state->tasks)
        if (task.phase != Done && task.phase != Gone)
            return false;
    return true;
}

bool TColumnOrderWork::take(int column, bool rowsUnchanged, TTextOrder* order, std::vector<qint32>* ids)
{
    ids->clear();
    std::unique_lock lock(m_state->mutex);
    for (State::Task& task : m_state->tasks) {
        if (task.column.column != column)
            continue;
        if (task.phase == Queued) {
            task.phase = Gone; // not begun: made by the caller
            return false;
        }
        m_state->changed.wait(lock, [&task] { return task.phase == Done || task.phase == Gone; });
        if (task.phase != Done)
            return false;
        *order = std::move(task.order);
        if (rowsUnchanged && !m_recordsChanged)
            *ids = std::move(task.ids);
        else
            ReleaseInBackgroundIfLarge(task.ids);
        task.phase = Gone;
        return true;
    }
    return false;
}

std::vector<std::pair<int, TTextOrder>> TColumnOrderWork::takeMade()
{
    std::vector<std::pair<int, TTextOrder>> made;
    const std::lock_guard lock(m_state->mutex);
    for (State::Task& task : m_state->tasks)
        if (task.phase == Done) {
            made.emplace_back(task.column.column, std::move(task.order));
            ReleaseInBackgroundIfLarge(task.ids);
            task.phase = Gone;
        }
    return made;
}

} // namespace tunelog
