#pragma once
// Text decoding shared by every reader of outside text: the Windows-1252 code page (a
// fixed table that never fails) and the one rule for files without a declared encoding.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tunelog::platform {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Windows-1252 ("the system's ANSI code page" of the home platform). Bytes 81 8D 8F 90 9D
// map to U+0081 ... so every byte sequence decodes and re-encodes unchanged.
QString fromWindows1252(QByteArrayView bytes);
// Characters without a Windows-1252 byte become '?'; *lossless tells whether any did.
QByteArray toWindows1252(QStringView text, bool* lossless = nullptr);
bool isWindows1252Representable(QStringView text);

// The encoding named by a byte-order mark (UTF-8 EF BB BF, UTF-16 LE FF FE, UTF-16 BE FE FF,
// tested in this order); Ansi when there is none. *bomLength receives the mark's length.
TextEncoding encodingFromBom(QByteArrayView bytes, int* bomLength = nullptr);

// Strict UTF-8 check: shortest forms only, no surrogates, nothing above U+10FFFF. The text
// ends at its first 0 byte. An empty buffer is not valid.
bool isValidUtf8(QByteArrayView bytes);

// The one decoding rule for song files and other outside text: a byte-order mark selects
// UTF-8 / UTF-16 LE / UTF-16 BE; without one, bytes that are valid UTF-8 are UTF-8, all
// others Windows-1252. A UTF-8 mark followed by invalid UTF-8 falls back to Windows-1252
// of the bytes after the mark. *found receives the encoding used.
QString decodeText(QByteArrayView bytes, TextEncoding* found = nullptr);

// Whether song-file readers can decode the bytes: false for a UTF-8 byte-order mark followed
// by bytes that are not valid UTF-8 (the mark declares an encoding the bytes break; decodeText
// would read them as Windows-1252). Such a song file cannot be decoded: the scan passes it
// over, every other reader refuses it, and so no writer ever rewrites it in another encoding.
bool canDecodeSongText(QByteArrayView bytes);

// decodeText of the bytes' head: the encoding is chosen from all the bytes exactly as
// decodeText chooses it, but only the first `headLength` bytes after the mark are decoded
// (for an 8-bit head that is plain ASCII nothing else is looked at; for UTF-16 the length
// counts bytes, two per code unit).
QString decodeTextHead(QByteArrayView bytes, qsizetype headLength);

// Decodes with a given encoding (no mark expected in `bytes`).
QString decodeWith(QByteArrayView bytes, TextEncoding encoding);

} // namespace tunelog::platform
