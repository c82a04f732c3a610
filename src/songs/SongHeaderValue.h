#pragma once
// A value in a song file's header is one line: what every writer of header lines (the song
// file object, the rewrites of song files) and every edit of a header value checks a value
// with, and the error that refuses one.
#include "foundation/Exceptions.h"

#include <QString>
#include <QStringView>

namespace tunelog {

// A header value is one line: true when `text` holds a line break (CR, LF, or the Unicode
// line or paragraph separator), which a reader would take as the start of another line.
bool HoldsLineBreak(QStringView text);
// The text as one line: every line break (CR LF counting as one) becomes one blank.
QString OneLineText(const QString& text);
// The refusal of a value for `name` (a tag or a field) that holds a line break.
EConvertError LineBreakRefused(const QString& name);

} // namespace tunelog
