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
#include <functional>

namespace tunelog {

void ParallelFor(int count, int grain, const std::function<void(int begin, int end)>& body);

} // namespace tunelog
