/*
 * Tests a header value for line breaks, replaces them with blanks, or builds the error that
 * refuses them; the test and the replacement name the same four characters, so what OneLineText
 * returns holds no break.
 */
#include "songs/SongHeaderValue.h"

#include "foundation/DUtil.h"

namespace tunelog {

bool HoldsLineBreak(QStringView text)
{
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

QString OneLineText(const QString& text)
{
    if (!HoldsLineBreak(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // "a\r\nb" becomes "a b", while "a\n\rb" gets two blanks.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // CR LF is one break: the LF gives the blank
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += u' ';
        else
            out += c;
    }
    return out;
}

// Builds the error without throwing it; the throw is left to the caller.
EConvertError LineBreakRefused(const QString& name)
{
    return EConvertError(TextById("IDS_ValueHoldsLineBreak",
                                  "The value for \"%1\" holds a line break; a value in a song file's header is one "
                                  "line. Nothing was changed.")
                             .arg(name));
}

} // namespace tunelog
