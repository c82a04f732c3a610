#pragma once
// Frees a large value on a worker thread instead of the caller's.
//
// Freeing a quarter of a million small blocks (collation keys, song records) keeps a thread
// busy for the better part of a tenth of a second, and so can freeing one large buffer that a
// worker thread made: the allocator then tidies up everything that worker's heap had freed
// since. The window's thread hands such values over here and goes on.
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tunelog {

// Runs `work` on a thread of the application's thread pool (at once when there is none).
void RunInBackground(std::function<void()> work);

// Takes `value` (left empty, as a moved-from value) and frees it on a worker thread.
template <class T>
void ReleaseInBackground(T& value)
{
    static_assert(!std::is_const_v<T>);
    auto held = std::make_shared<T>(std::move(value));
    value = T();
    RunInBackground([held]() mutable { *held = T(); });
}

// Frees a container where it is while it is small (sooner than handing it over), else on a
// worker thread.
inline constexpr std::size_t kReleaseHereAtMost = 20000;
template <class T>
void ReleaseInBackgroundIfLarge(T& value)
{
    if (static_cast<std::size_t>(value.size()) <= kReleaseHereAtMost)
        value = T();
    else
        ReleaseInBackground(value);
}

} // namespace tunelog
