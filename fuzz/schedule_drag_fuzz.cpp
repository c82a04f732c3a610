// Drag payloads of schedule items: any program can offer data under the list's MIME type.
// Decoding either refuses the bytes or gives a payload that encodes and decodes to itself.
#include "songs/gui/AblaufPlanControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tunelog::TScheduleDragPayload;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto payload = TScheduleDragPayload::Decode(bytes);
    if (!payload)
        return 0;
    const auto again = TScheduleDragPayload::Decode(payload->Encode());
    if (!again || again->ProcessId != payload->ProcessId || again->ListId != payload->ListId
        || again->DragItemId != payload->DragItemId || again->ItemIds != payload->ItemIds)
        __builtin_trap();
    return 0;
}
