#pragma once
// How much of the heap this process holds: for the debug channel's account of what the
// program leaves to the process's end.

#include <QtGlobal>

namespace tunelog::platform {

// The bytes of the heap allocated and not yet freed, over every arena (the sanitizer's own
// count in a sanitizer build); -1 when the allocator does not say.
qint64 heapBytesInUse();

} // namespace tunelog::platform
