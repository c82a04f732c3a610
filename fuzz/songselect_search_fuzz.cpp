// Search answers of the SongSelect API read into result sets, then matched against a song text.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "songselect/SongSearch.h"
#include "songselect/SongSelectErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    tunelog::TSongSearchResults results;
    try {
        results.LoadFromBytes(body);
    } catch (const tunelog::Exception&) {
        return 0;
    }
    const qint32 n = tunelog::MatchSongNumber(&results, QString::fromUtf8(body));
    // -2, -1, 0, or the positive number of one of the results.
    bool known = n >= -2 && n <= 0;
    for (qint32 i = 0; i < results.Count() && !known; ++i)
        known = n > 0 && results[i]->SongNumber() == n;
    if (!known)
        __builtin_trap();
    for (qint32 i = 0; i < results.Count(); ++i)
        (void)tunelog::NormalizeSongText(results[i]->LyricsPreview(), true);
    return 0;
}
