// Song files from outside through the write-back's rewrite and the preview's colouring:
// the rewrite must be stable (rewriting its own output changes nothing), the rewrite that
// keeps the text must keep every line of it (whatever marks and line ends the file has), and
// the language counter must stay in range.
#include "app/preview/SongPreview.h"
#include "songs/SongFileOnDisk.h"
#include "platform/AnsiCodePage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tunelog;
    const QString text = platform::decodeText(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QStringList lines = SplitTextLines(text);

    SongRecord record;
    record.setText(SongField::Title, QStringLiteral("Title"));
    record.setText(SongField::Comment, text.left(40));
    record.setInteger(SongField::SongQACopyright, 2);
    const QString preview = SongTextLines(lines).join(u'\n');
    const QStringList once = RewriteSongLines(lines, record, preview);
    if (RewriteSongLines(once, record, preview) != once)
        abort();
    if (SongTextLines(once) != SplitTextLines(preview))
        abort();

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (platform::canDecodeSongText(bytes)) {
        const QByteArray kept = RewriteSongFileKeepingText(bytes, {{QStringLiteral("#CCLI"), QStringLiteral("22025")}});
        if (!platform::canDecodeSongText(kept) || SongTextLines(SongFileLinesOf(kept)) != SongTextLines(SongFileLinesOf(bytes)))
            abort();
    }

    const QStringList songText = SongTextLines(lines);
    for (qint32 langCount = 0; langCount <= 4; ++langCount) {
        const TSongTextColors colors = SongTextColors(langCount == 2);
        qint32 lang = 1;
        for (const QString& line : songText) {
            (void)ColorizeSongLine(line, langCount, colors, lang);
            if (lang < 0 || lang > 5)
                abort();
        }
    }
    return 0;
}
