// Schedule files from outside (the product's "Autosave.col"), binary or text form: a load
// either fails with a read error and leaves no items, or gives a schedule whose saved text
// loads back with the same number of items. The song header reader gets the same bytes.
#include "foundation/Exceptions.h"
#include "songs/AblaufPlan.h"
#include "songs/LVSongsDataModule.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TAblaufPlan plan;
    bool loaded = false;
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            plan.LoadFromStream(buffer);
            loaded = true;
        } catch (const Exception&) {
            if (plan.Items().Count() != 0 || plan.Loading())
                __builtin_trap();
        }
    }
    if (loaded) {
        for (qint32 i = 0; i < plan.Items().Count(); ++i)
            (void)plan.Items().GetItem(i)->FileName();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        try {
            plan.SaveToStreamCopy(out);
        } catch (const Exception&) {
            __builtin_trap(); // whatever was read can be written
        }
        TAblaufPlan again;
        QBuffer in;
        in.setData(out.data());
        in.open(QIODevice::ReadOnly);
        try {
            again.LoadFromStream(in);
        } catch (const Exception&) {
            __builtin_trap();
        }
        if (again.Items().Count() != plan.Items().Count())
            __builtin_trap();
    }
    (void)AppendSongRecordFromText(QStringLiteral("/songs/a.sng"), QString::fromLatin1(bytes), 7);
    return 0;
}
