// Song files from outside: the reader, the header tags, the chord list text of "#Chords"
// and the transposition of every chord found there.
#include "songs/ChordListClasses.h"
#include "songs/CreateSngUnit.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

// Only the project's Exception counts as a proper refusal of bad input; anything else that escapes
// ends the run as a finding. A failed load does not stop the input: the later steps run on
// whatever state the song was left in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    TSimpleSNG song;
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    try {
        song.LoadFromStream(buffer, QStringLiteral("fuzz.sng"));
    } catch (const Exception&) {
    }
    // The three share one try block, so a throw from Tempo() skips the other two for this input.
    try {
        (void)song.Tempo();
        (void)song.LangCount();
        (void)song.Version();
    } catch (const Exception&) {
    }
    (void)song.Title();
    song.SetKey(song.Key());
    QStringList all;
    song.AssignTo(all);

    TChordList chords;
    try {
        chords.LoadFromMime(song.GetTag(QStringLiteral("#Chords")));
    } catch (const Exception&) {
    }
    // Runs after a failed load too, over the chords the list then holds.
    for (int i = 0; i < chords.Count(); ++i)
        (void)TChordList::TransposeChord(chords.Items(i)->Chord, 5, 1);
    (void)chords.SaveToMime();

    song.FormatChords();
    song.FormatText();
    song.FormatTextBrackets();
    for (const QString& line : song.Text())
        (void)TSimpleSNG::IsSongPartCaption(line);
    return 0;
}
