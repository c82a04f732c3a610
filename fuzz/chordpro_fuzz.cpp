// ChordPro files from outside: the import with its directives and chord brackets, then the
// chord list text round trip and the conversion of chord lines.
#include "songs/ChordListClasses.h"
#include "songs/CreateSngUnit.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    TSimpleSNG song;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    try {
        song.LoadFromStreamChordPro(buffer);
    } catch (const Exception&) {
    }
    try {
        TChordList back;
        back.LoadFromMime(song.Chords().SaveToMime());
        if (back.Count() != song.Chords().Count())
            __builtin_trap();
    } catch (const Exception&) {
    }
    song.Chords().Transpose(-7, 0);
    song.FormatChords();
    song.FormatText();
    return 0;
}
