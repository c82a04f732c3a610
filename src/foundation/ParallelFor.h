#pragma once
// Runs one piece of work over many items on several processors at once, for a caller that
// waits for the result (a pass of the window's thread over a quarter of a million records,
// which spends its time waiting for memory).
//
// The items are cut into runs of `grain`; the caller takes runs itself, and threads of a pool
// kept for such passes take runs too while there are any left. So the caller never waits for
// a thread that has not begun (when the pool is busy the caller does every run itself), and
// the call returns when every run is done. `body` must only read what the caller leaves alone
// meanwhile, and must not throw.
#include <algorithm>
#include <functional>
#include <vector>

namespace tunelog {

void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& body);

// Sorts `items` by `less` (which several threads call at once): runs of `grain` items are
// sorted side by side, then merged pairwise, the pairs of each round side by side. Not stable.
template <class T, class Less>
void ParallelSort(std::vector<T>& items, int grain, Less less)
{
    const int count = int(items.size());
    grain = std::max(1, grain);
    const int runs = (count + grain - 1) / grain;
    ParallelFor(runs, 1, [&](int begin, int end) {
        for (int run = begin; run < end; ++run)
            std::sort(items.begin() + run * grain, items.begin() + std::min(count, (run + 1) * grain), less);
    });
    if (runs <= 1)
        return;
    std::vector<T> merged(items.size());
    for (int width = grain; width < count; width *= 2) {
        const int pairs = (count + 2 * width - 1) / (2 * width);
        ParallelFor(pairs, 1, [&](int begin, int end) {
            for (int pair = begin; pair < end; ++pair) {
                const int lo = pair * 2 * width, mid = std::min(count, lo + width), hi = std::min(count, lo + 2 * width);
                std::merge(items.begin() + lo, items.begin() + mid, items.begin() + mid, items.begin() + hi,
                           merged.begin() + lo, less);
            }
        });
        items.swap(merged);
    }
}

} // namespace tunelog
