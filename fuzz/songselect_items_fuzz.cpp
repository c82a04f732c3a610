// Answers of the further SongSelect calls and of the reporting service, and usage-log files:
// the same bytes go to every reader. Reading may fail only with the program's own exceptions;
// what was read must then survive the operations that follow a read.
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QXmlStreamReader>

#include "foundation/QKPersistent.h"
#include "songselect/AutomatedReporting.h"
#include "songselect/SongSelectItems.h"

namespace {

template <class T, class Load>
bool readInto(T& item, const QByteArray& bytes, Load load)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        (item.*load)(buffer);
        return true;
    } catch (const tunelog::Exception&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TLyricsPreview preview;
    readInto(preview, bytes, &TLyricsPreview::LoadFromStream);
    TLyrics lyrics;
    if (readInto(lyrics, bytes, &TLyrics::LoadFromStreamJson))
        (void)lyrics.Text();
    TSongInfo info;
    readInto(info, bytes, &TSongInfo::LoadFromStreamJSon);
    TSongSelectAccessRights rights;
    readInto(rights, bytes, &TSongSelectAccessRights::LoadFromStreamJson);
    TSongSelectVersion version;
    readInto(version, bytes, &TSongSelectVersion::LoadFromStreamJson);
    QBuffer chordPro;
    chordPro.setData(bytes);
    chordPro.open(QIODevice::ReadOnly);
    try {
        (void)ReadChordProAnswer(chordPro);
    } catch (const Exception&) {
    }

    QXmlStreamReader xml(bytes);
    if (xml.readNextStartElement()) {
        TLyricPart part;
        try {
            part.LoadFromXML(xml);
        } catch (const Exception&) {
        }
    }

    // A report answer, and a usage file read into a log that is then pruned and written.
    TAutomatedReporting log(nullptr);
    log.SetClock([] { return 46000.5; });
    TAutomatedReportingResult result;
    if (readInto(result, bytes, &TAutomatedReportingResult::LoadFromStream)) {
        for (qint32 i = 0; i < result.Usages().Count(); ++i) {
            (void)FormatReportDate(result.Usages()[i]->Date());
            (void)result.Usages()[i]->Songs().Reported().size();
        }
        (void)result.ErrorCount();
    }
    try {
        LoadPersistentFromBytes(log, bytes);
    } catch (const Exception&) {
    }
    (void)log.ReportBody();
    (void)log.Usages().UnrecognizedToday(log.Today());
    log.Usages().UpdateUIDs();
    (void)log.IsReportNeeded();
    log.CleanUp();
    log.CleanUpUnrecognized();
    (void)SavePersistentToBytes(log, true);
    return 0;
}
