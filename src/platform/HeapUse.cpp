/*
 * Reports allocated heap bytes from whichever allocator the build uses, chosen at compile time.
 */
#include "platform/HeapUse.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUNELOG_ASAN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TUNELOG_ASAN_HEAP 1
#endif

#if defined(TUNELOG_ASAN_HEAP)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace tunelog::platform {

qint64 heapBytesInUse()
{
#if defined(TUNELOG_ASAN_HEAP)
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 info = ::mallinfo2();
    // glibc counts blocks it got directly through mmap apart from those in its arenas, so both
    // figures are added.
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

} // namespace tunelog::platform
