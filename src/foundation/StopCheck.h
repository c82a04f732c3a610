#pragma once
// Long work that another thread may call off (a sort's comparisons, a pass over many records)
// looks at the stop flag every few thousand steps and throws `Stopped` once it is set; the
// work's caller catches it and throws the half-done result away.
#include <atomic>

namespace tunelog {

template <class Stopped>
class StopCheckOf {
public:
    // No flag: never stops.
    explicit StopCheckOf(const std::atomic<bool>* stop) : m_stop(stop) {}
    void operator()()
    {
        if (m_stop && (++m_count & 4095u) == 0 && m_stop->load(std::memory_order_relaxed))
            throw Stopped{};
    }

private:
    const std::atomic<bool>* m_stop;
    unsigned m_count = 0;
};

} // namespace tunelog
