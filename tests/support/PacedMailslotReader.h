#pragma once
// A stand-in for the product on its mailslot that reads at its own pace, on a thread of its
// own: it takes nothing for `pauseMs`, then one message every `everyMs`. One made with
// Pace::Never binds the mailslot and never reads; drainNow() then shows what reached its
// queue. The mailslot's queue holds only a few messages (net.unix.max_dgram_qlen), so a
// sender that does not wait for room loses messages to a slow one.
#include "platform/Mailslot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace tunelog::test {

class PacedMailslotReader {
public:
    enum class Pace { Reads, Never };

    PacedMailslotReader(const QString& mailslot, int pauseMs, int everyMs, Pace pace = Pace::Reads)
        : m_receiver(std::make_unique<platform::MailslotReceiver>(platform::mailslotSocketPath(mailslot)))
    {
        if (!m_receiver->bind() || pace == Pace::Never)
            return;
        m_thread = std::thread([this, pauseMs, everyMs] {
            if (!sleepUnlessStopped(pauseMs))
                return;
            while (!m_stop) {
                QByteArray message;
                if (m_receiver->read(message, 100) != platform::MailslotReceiver::ReadResult::Message)
                    continue;
                {
                    const std::lock_guard lock(m_mutex);
                    m_received.append(message);
                }
                if (!sleepUnlessStopped(everyMs))
                    return;
            }
        });
    }
    ~PacedMailslotReader() { close(); }
    PacedMailslotReader(const PacedMailslotReader&) = delete;
    PacedMailslotReader& operator=(const PacedMailslotReader&) = delete;

    bool isBound() const { return m_receiver && m_receiver->isBound(); }
    QList<QByteArray> received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }
    qsizetype count() const { return received().size(); }

    // For a reader that never reads: takes what its queue holds now, without waiting.
    QList<QByteArray> drainNow()
    {
        QList<QByteArray> got;
        QByteArray message;
        while (m_receiver && m_receiver->read(message, 0) == platform::MailslotReceiver::ReadResult::Message)
            got.append(message);
        return got;
    }

    // The product goes away: its socket is closed and removed.
    void close()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_receiver.reset();
    }

private:
    bool sleepUnlessStopped(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !m_stop;
    }

    std::unique_ptr<platform::MailslotReceiver> m_receiver;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    std::thread m_thread;
};

} // namespace tunelog::test
