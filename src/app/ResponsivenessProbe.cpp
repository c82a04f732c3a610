#include "app/ResponsivenessProbe.h"

#include "app/commands/FolderTree.h"
#include "app/dl_Tunelog.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tunelog {

namespace {

constexpr const char* kReportVariable = "TUNELOG_RESPONSIVENESS_REPORT";
constexpr int kPingEveryMs = 5;
constexpr int kSettleMs = 400; // quiet time after a step before the next one starts

enum Step { Scan, FirstGrid, FolderTree, Sort, Filter, F5, Schedule, Idle, StepCount };
constexpr std::array<const char*, StepCount> kStepNames{"scan", "first-grid", "folder-tree", "sort", "filter",
                                                       "f5", "schedule", "idle"};

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the pinging thread and the user-interface thread share.
struct PingState {
    std::atomic<int> step{Scan};
    std::atomic<bool> stop{false};
    std::atomic<qint64> sentNs{0}; // 0: no ping on its way
    std::array<std::atomic<qint64>, StepCount> longestNs{};
    std::array<std::atomic<int>, StepCount> pings{};
};

class Probe : public QObject {
public:
    Probe(TTunelogForm& form, QString report) : QObject(&form), m_form(form), m_report(std::move(report))
    {
        m_state = std::make_shared<PingState>();
        m_driver.setInterval(20);
        connect(&m_driver, &QTimer::timeout, this, [this] { drive(); });
        form.installEventFilter(this);
    }
    ~Probe() override { stopPinging(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_form && event->type() == QEvent::Show && !m_pinger.joinable())
            start();
        return false;
    }

private:
    void start()
    {
        std::shared_ptr<PingState> state = m_state;
        QObject* receiver = this;
        m_pinger = std::thread([state, receiver] {
            while (!state->stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPingEveryMs));
                if (state->sentNs.load() != 0)
                    continue; // the last one is not answered yet
                const qint64 sent = nowNs();
                const int step = state->step.load();
                state->sentNs.store(sent);
                QMetaObject::invokeMethod(
                    receiver,
                    [state, sent, step] {
                        const qint64 late = nowNs() - sent;
                        if (late > state->longestNs[size_t(step)].load())
                            state->longestNs[size_t(step)].store(late);
                        state->pings[size_t(step)].fetch_add(1);
                        state->sentNs.store(0);
                    },
                    Qt::QueuedConnection);
            }
        });
        m_clock.start();
        m_driver.start();
    }

    void stopPinging()
    {
        m_state->stop.store(true);
        if (m_pinger.joinable())
            m_pinger.join();
    }

    bool scanDone() const { return !m_form.StatusText().isEmpty() && !m_scanning(); }
    bool m_scanning() const { return QApplication::activeModalWidget() != nullptr; }

    void next(Step step)
    {
        m_state->step.store(step);
        m_clock.restart();
        m_begun = false;
    }

    // Runs every 20 ms on the user-interface thread: starts each step once the one before
    // has finished and the window was quiet for a moment.
    void drive()
    {
        const int step = m_state->step.load();
        const qint64 elapsed = m_clock.elapsed();
        switch (step) {
        case Scan:
            if (scanDone())
                next(FirstGrid);
            break;
        case FirstGrid:
            if (elapsed >= kSettleMs)
                next(FolderTree);
            break;
        case FolderTree:
            if (!m_begun) {
                m_begun = true;
                m_form.btnShowFolders->trigger();
            } else if (m_form.FolderTree()->model()->rowCount(m_form.FolderTree()->model()->index(0, 0)) > 0
                       && !m_form.FolderTree()->Busy() && elapsed >= kSettleMs) {
                next(Sort);
            }
            break;
        case Sort:
            if (!m_begun) {
                m_begun = true;
                m_form.Grid()->sortByColumn(m_form.GridColumn(colTitle), Qt::DescendingOrder);
            } else if (elapsed >= kSettleMs) {
                next(Filter);
            }
            break;
        case Filter:
            if (!m_begun) {
                m_begun = true;
                const int author = m_form.GridColumn(songGridColumnByField(u"Author"));
                m_form.GridProxy()->setColumnFilter(author, {TGridFilterCondition::Contains, QStringLiteral("smith")});
            } else if (elapsed >= kSettleMs) {
                next(F5);
            }
            break;
        case F5:
            if (!m_begun) {
                m_begun = true;
                m_form.GridProxy()->clearAllFilters();
                // The key as the user presses it, to the grid that has the focus.
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_form.Grid();
                QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
                QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier));
                m_sawScan = false;
            } else {
                m_sawScan = m_sawScan || m_scanning();
                if ((m_sawScan || elapsed >= 5000) && scanDone() && elapsed >= kSettleMs)
                    next(Schedule);
            }
            break;
        case Schedule:
            // The product's auto-saved schedule (none: an empty one). The command runs from
            // the event loop, as a click's would, not inside this step.
            if (!m_begun) {
                m_begun = true;
                m_loading = true;
                QTimer::singleShot(0, this, [this] {
                    m_form.btnLoadSchedule->trigger();
                    m_loading = false;
                });
            } else if (!m_loading && elapsed >= kSettleMs) {
                next(Idle);
            }
            break;
        case Idle:
            if (elapsed >= 1000)
                finish();
            break;
        default:
            break;
        }
    }

    void finish()
    {
        m_driver.stop();
        stopPinging();
        QByteArray out;
        for (int s = 0; s < Idle + 1; ++s)
            out += QByteArray(kStepNames[size_t(s)]) + ' '
                   + QByteArray::number(double(m_state->longestNs[size_t(s)].load()) / 1e6, 'f', 1) + ' '
                   + QByteArray::number(m_state->pings[size_t(s)].load()) + '\n';
        QFile file(m_report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(out);
        m_form.close();
    }

    TTunelogForm& m_form;
    QString m_report;
    std::shared_ptr<PingState> m_state;
    std::thread m_pinger;
    QTimer m_driver;
    QElapsedTimer m_clock;
    bool m_begun = false;
    bool m_sawScan = false;
    bool m_loading = false;
};

} // namespace

void StartResponsivenessProbeIfAsked(TTunelogForm& form)
{
    const QString report = qEnvironmentVariable(kReportVariable);
    if (report.isEmpty())
        return;
    new Probe(form, report);
}

} // namespace tunelog
