#include "app/ResponsivenessProbe.h"

#include "app/commands/FolderTree.h"
#include "app/dl_Tunelog.h"
#include "app/grid/GridFilter.h"
#include "app/grid/SongGridColumns.h"
#include "app/grid/SongGridProxy.h"
#include "app/grid/SongGridView.h"
#include "foundation/PlugInUtil.h"
#include "foundation/gui/QKControls.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tunelog {

namespace {

constexpr const char* kReportVariable = "TUNELOG_RESPONSIVENESS_REPORT";
constexpr const char* kWalkVariable = "TUNELOG_RESPONSIVENESS_WALK";
constexpr int kPingEveryMs = 5;
constexpr int kSettleMs = 400;   // quiet time after a step before the next one starts
constexpr int kIdleMs = 1000;    // the floor: nothing happens
constexpr int kAnswerAfterMs = 300; // how long a question stays up before the probe answers it
// A step has settled once no ping or key press waited this long for its settle time (work a
// command leaves behind counts to its step, not to the next one), or after kQuietGiveUpMs.
constexpr qint64 kQuietBelowMs = 100;
constexpr int kQuietGiveUpMs = 15000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The X server stamps an event with its own clock in milliseconds (32 bits); the server on
// Linux reads the monotonic clock, as this does.
quint32 monotonicMs32()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u);
}

// What the pinging thread and the user-interface thread share.
struct PingState {
    std::atomic<int> step{0};
    std::atomic<bool> stop{false};
    std::atomic<qint64> sentNs{0}; // 0: no ping on its way
};

// What one step measured; kept on the user-interface thread.
struct StepResult {
    qint64 longestPingNs = 0;
    int pings = 0;
    qint64 longestInputMs = -1;
    int inputs = 0;
    qint64 questionMs = -1; // when the step's first question appeared, from its start
};

struct StepDef {
    const char* name;
    // Runs once, from the event loop as a click's handler would; may open a modal loop.
    std::function<void()> begin;
    // Beyond its command having returned: what else must hold before the step settles.
    std::function<bool()> done;
    int settleMs = kSettleMs;
};

// Sees every X event as the user-interface thread takes it from the server's queue. A key
// press (event code 2; the top bit marks one sent by a client) carries the server's time in
// bytes 4 to 7.
class InputWatch : public QAbstractNativeEventFilter {
public:
    explicit InputWatch(std::function<void(qint64 ms)> seen) : m_seen(std::move(seen)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        if ((bytes[0] & 0x7f) != 2)
            return false;
        quint32 stamp = 0;
        std::memcpy(&stamp, bytes + 4, sizeof stamp);
        const qint32 late = qint32(monotonicMs32() - stamp);
        if (late >= 0 && late < 600000)
            m_seen(late);
        else if (!m_warned) {
            m_warned = true;
            std::fprintf(stderr, "responsiveness: a key press carries a time of another clock (%d ms off)\n", late);
        }
        return false;
    }

private:
    std::function<void(qint64)> m_seen;
    bool m_warned = false;
};

// Folders appear and disappear between the existing ones: after every other subfolder of
// `root` a new one (sorting right after it), and each one between goes (when empty). Gives
// the paths of the first folder that appeared and of the last one that went.
std::pair<QString, QString> interleaveFolderChanges(const QString& root)
{
    QDir dir(root);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::pair<QString, QString> changed;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i % 2 == 0) {
            if (dir.mkdir(names[i] + QStringLiteral(" b")) && changed.first.isEmpty())
                changed.first = dir.filePath(names[i] + QStringLiteral(" b"));
        } else if (dir.rmdir(names[i])) {
            changed.second = dir.filePath(names[i]);
        }
    }
    return changed;
}

class Probe : public QObject {
public:
    Probe(TTunelogForm& form, QString report, const QString& walk)
        : QObject(&form), m_form(form), m_report(std::move(report))
    {
        m_steps = walkSteps(walk);
        m_results.resize(m_steps.size());
        m_state = std::make_shared<PingState>();
        m_driver.setInterval(20);
        connect(&m_driver, &QTimer::timeout, this, [this] { drive(); });
        form.installEventFilter(this);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_inputWatch = std::make_unique<InputWatch>([this](qint64 ms) { inputSeen(ms); });
            qApp->installNativeEventFilter(m_inputWatch.get());
        }
    }
    ~Probe() override
    {
        stopPinging();
        if (m_inputWatch)
            qApp->removeNativeEventFilter(m_inputWatch.get());
        if (m_changes.joinable())
            m_changes.join();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_form && event->type() == QEvent::Show && !m_pinger.joinable())
            start();
        return false;
    }

private:
    QWidget* focusTarget() const { return QApplication::focusWidget() ? QApplication::focusWidget() : m_form.Grid(); }

    // F5 as the user presses it, to the widget that has the focus; the rescan runs inside.
    void pressF5()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCoreApplication::sendEvent(focusTarget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
        QCoreApplication::sendEvent(focusTarget(), &release);
    }

    void sortBy(int designColumn) { m_form.Grid()->sortByColumn(m_form.GridColumn(designColumn), Qt::DescendingOrder); }

    bool scanDone() const { return !m_form.StatusText().isEmpty() && QApplication::activeModalWidget() == nullptr; }
    bool folderTreeListed() const
    {
        const QAbstractItemModel* model = m_form.FolderTree()->model();
        return model->rowCount(model->index(0, 0)) > 0 && !m_form.FolderTree()->Busy();
    }

    std::vector<StepDef> walkSteps(const QString& walk)
    {
        const auto scan = StepDef{"scan", nullptr, [this] { return scanDone(); }, 0};
        const auto firstGrid = StepDef{"first-grid", nullptr, nullptr};
        const auto folderTree = StepDef{"folder-tree", [this] { m_form.btnShowFolders->trigger(); },
                                        [this] { return folderTreeListed(); }};
        const auto f5 = StepDef{"f5", [this] { pressF5(); }, [this] { return scanDone() && !m_form.FolderTree()->Busy(); }};
        // The product's auto-saved schedule (none: an empty one).
        const auto schedule = StepDef{"schedule", [this] { m_form.btnLoadSchedule->trigger(); }, nullptr};
        const auto idle = StepDef{"idle", nullptr, nullptr, kIdleMs};
        if (walk == QLatin1String("schedule"))
            return {scan, firstGrid, schedule, idle};
        if (walk == QLatin1String("sorts"))
            return {scan,
                    firstGrid,
                    {"sort-number", [this] { sortBy(colAblaufplanIndex); }, nullptr},
                    {"sort-checkbox", [this] { sortBy(colHasChords); }, nullptr},
                    {"sort-qacheck", [this] { sortBy(songGridColumnByField(u"SongQAText")); }, nullptr},
                    {"sort-natural", [this] { sortBy(colChurchSongID); }, nullptr},
                    {"sort-text", [this] { sortBy(songGridColumnByField(u"Author")); }, nullptr},
                    f5,
                    idle};
        if (walk == QLatin1String("songselect"))
            return {scan,
                    firstGrid,
                    {"select-all", [this] { m_form.Grid()->selectAll(); }, nullptr},
                    {"songselect",
                     [this] {
                         if (!m_form.btnSongSelect->isEnabled())
                             std::fprintf(stderr, "responsiveness: SongSelect is not enabled\n");
                         m_form.btnSongSelect->trigger();
                     },
                     nullptr},
                    idle};
        if (walk == QLatin1String("folders"))
            return {scan,
                    firstGrid,
                    folderTree,
                    {"folder-changes",
                     [this] {
                         m_changes = std::thread([this, root = GetSongDir()] {
                             m_changed = interleaveFolderChanges(root);
                             m_changesDone.store(true);
                         });
                     },
                     [this] { return m_changesDone.load() && !m_form.FolderTree()->Busy(); }},
                    // Until the tree shows the changes (its relisting runs on after F5 returns).
                    {"f5", [this] { pressF5(); },
                     [this] {
                         const TFolderTreeView* tree = m_form.FolderTree();
                         return scanDone() && !tree->Busy()
                                && (m_changed.first.isEmpty() || tree->IndexOfPath(m_changed.first).isValid())
                                && (m_changed.second.isEmpty() || !tree->IndexOfPath(m_changed.second).isValid());
                     }},
                    idle};
        return {scan,
                firstGrid,
                folderTree,
                {"sort", [this] { sortBy(colTitle); }, nullptr},
                {"filter",
                 [this] {
                     const int author = m_form.GridColumn(songGridColumnByField(u"Author"));
                     m_form.GridProxy()->setColumnFilter(author, {TGridFilterCondition::Contains, QStringLiteral("smith")});
                 },
                 nullptr},
                {"f5",
                 [this] {
                     m_form.GridProxy()->clearAllFilters();
                     pressF5();
                 },
                 [this] { return scanDone(); }},
                schedule,
                idle};
    }

    void start()
    {
        // Key presses go to the window under the pointer when no window holds the focus.
        QCursor::setPos(m_form.mapToGlobal(m_form.rect().center()));
        std::shared_ptr<PingState> state = m_state;
        QObject* receiver = this;
        m_pinger = std::thread([state, receiver, this] {
            while (!state->stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPingEveryMs));
                if (state->sentNs.load() != 0)
                    continue; // the last one is not answered yet
                const qint64 sent = nowNs();
                const int step = state->step.load();
                state->sentNs.store(sent);
                QMetaObject::invokeMethod(
                    receiver,
                    [this, state, sent, step] {
                        StepResult& result = m_results[size_t(step)];
                        const qint64 late = nowNs() - sent;
                        result.longestPingNs = std::max(result.longestPingNs, late);
                        ++result.pings;
                        noteWait(late / 1000000);
                        state->sentNs.store(0);
                    },
                    Qt::QueuedConnection);
            }
        });
        beginStep(0);
        m_driver.start();
    }

    void stopPinging()
    {
        m_state->stop.store(true);
        if (m_pinger.joinable())
            m_pinger.join();
    }

    void inputSeen(qint64 ms)
    {
        StepResult& result = m_results[size_t(m_state->step.load())];
        result.longestInputMs = std::max(result.longestInputMs, ms);
        ++result.inputs;
        noteWait(ms);
    }

    void noteWait(qint64 ms)
    {
        if (ms >= kQuietBelowMs)
            m_lastLongWait.start();
    }
    bool quietFor(qint64 ms) const { return !m_lastLongWait.isValid() || m_lastLongWait.elapsed() >= ms; }

    void beginStep(size_t index)
    {
        m_index = index;
        m_state->step.store(int(index));
        m_clock.restart();
        m_begun = false;
        m_settling.invalidate();
        std::fprintf(stderr, "responsiveness: step %s\n", m_steps[index].name);
        std::fflush(stderr);
    }

    // A question or message the step opened (not a progress dialog): noted, and answered No
    // (or closed) after a moment.
    void answerQuestion()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<TLVProgressDialog*>(modal)) {
            m_question = nullptr;
            return;
        }
        if (m_question != modal) {
            m_question = modal;
            m_questionSeen.start();
            StepResult& result = m_results[m_index];
            if (result.questionMs < 0)
                result.questionMs = m_clock.elapsed();
            return;
        }
        if (m_questionSeen.elapsed() < kAnswerAfterMs)
            return;
        m_question = nullptr;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            if (QAbstractButton* no = box->button(QMessageBox::No)) {
                no->click();
                return;
            }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    // Runs every 20 ms on the user-interface thread (also inside a step's modal loop): starts
    // each step's command from the event loop, and the next step once the command returned,
    // what the step waits for holds and the window was quiet for the step's settle time.
    void drive()
    {
        if (m_index >= m_steps.size())
            return;
        answerQuestion();
        const StepDef& step = m_steps[m_index];
        if (!m_begun) {
            m_begun = true;
            if (step.begin) {
                m_running = true;
                QTimer::singleShot(0, this, [this, begin = step.begin] {
                    begin();
                    m_running = false;
                });
            }
            return;
        }
        if (m_running || (step.done && !step.done())) {
            m_settling.invalidate();
            return;
        }
        if (!m_settling.isValid())
            m_settling.start();
        if (m_settling.elapsed() < step.settleMs)
            return;
        const bool last = m_index + 1 == m_steps.size(); // the idle floor takes its time only
        if (!last && !quietFor(step.settleMs) && m_settling.elapsed() < kQuietGiveUpMs)
            return;
        if (m_index + 1 < m_steps.size())
            beginStep(m_index + 1);
        else
            finish();
    }

    void finish()
    {
        m_index = m_steps.size();
        m_driver.stop();
        stopPinging();
        QByteArray out;
        for (size_t s = 0; s < m_steps.size(); ++s) {
            const StepResult& r = m_results[s];
            out += QByteArray(m_steps[s].name) + ' ' + QByteArray::number(double(r.longestPingNs) / 1e6, 'f', 1) + ' '
                   + QByteArray::number(r.pings) + ' ' + QByteArray::number(r.longestInputMs) + ' '
                   + QByteArray::number(r.inputs) + '\n';
        }
        for (size_t s = 0; s < m_steps.size(); ++s)
            if (m_results[s].questionMs >= 0)
                out += "question " + QByteArray(m_steps[s].name) + ' ' + QByteArray::number(m_results[s].questionMs) + '\n';
        QFile file(m_report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(out);
        m_form.close();
    }

    TTunelogForm& m_form;
    QString m_report;
    std::vector<StepDef> m_steps;
    std::vector<StepResult> m_results;
    std::shared_ptr<PingState> m_state;
    std::unique_ptr<InputWatch> m_inputWatch;
    std::thread m_pinger;
    std::thread m_changes;
    std::atomic<bool> m_changesDone{false};
    std::pair<QString, QString> m_changed; // by m_changes, read once m_changesDone is set
    QTimer m_driver;
    QElapsedTimer m_clock;
    QElapsedTimer m_settling;
    QElapsedTimer m_questionSeen;
    QElapsedTimer m_lastLongWait; // when a ping or key press last waited kQuietBelowMs or more
    QWidget* m_question = nullptr; // compared by address only
    size_t m_index = 0;
    bool m_begun = false;
    bool m_running = false;
};

} // namespace

void StartResponsivenessProbeIfAsked(TTunelogForm& form)
{
    const QString report = qEnvironmentVariable(kReportVariable);
    if (report.isEmpty())
        return;
    new Probe(form, report, qEnvironmentVariable(kWalkVariable));
}

} // namespace tunelog
