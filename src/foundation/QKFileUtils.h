#pragma once
// File services beyond persistence: reading text streams with their encoding, the UTF-8
// check, and moving files to the trash.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "platform/AnsiCodePage.h"

class QIODevice;

namespace tunelog {

using TEncoding = platform::TextEncoding;

// The bytes from the stream's position to its end as text: a byte-order mark selects
// UTF-8, UTF-16 LE or UTF-16 BE, without one the bytes are Windows-1252. Lines end at
// CR LF, CR or LF and are joined again with CR LF after every line, the last included.
QString StreamToText(QIODevice* Stream);

// The encoding named by the byte-order mark among the next (up to 10) bytes; Ansi
// (Windows-1252) without one. The stream's position is restored.
TEncoding DetectStreamEncoding(QIODevice* Stream);

// Strict UTF-8 check of a zero-terminated text: the check ends at the first 0 byte (or at
// the end of the buffer). An empty buffer is not valid.
bool IsValidUTF8(QByteArrayView Buffer);

// IsValidUTF8 of the bytes from the stream's position to its end (so an empty rest is
// valid, and the check ends at the first 0 byte). The stream's position is restored.
bool StreamIsUTF8(QIODevice* Stream);

// Replaces List with the lines of the stream from its position on, decoded by the program's
// one rule for outside text (a byte-order mark decides; without one valid UTF-8 is UTF-8
// and anything else Windows-1252; a UTF-8 mark followed by invalid bytes falls back to
// Windows-1252). Read errors throw EReadError.
void LoadStringsDetectEncoding(QStringList& List, QIODevice* Stream);

// Moves exactly the named file (no wildcards: "*" is an ordinary character) to the user's
// trash. False, with the file left where it was, when it does not exist, is a folder, or
// cannot go to the trash; the file is never deleted for good. No dialogs are shown, so
// NoConfirmation and Silent have nothing to switch off.
bool DeleteToRecycleBin(const QString& FileName, bool NoConfirmation = true, bool Silent = true);

} // namespace tunelog
