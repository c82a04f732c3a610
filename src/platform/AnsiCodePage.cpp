/*
 * Converts between bytes and text and works out which encoding a buffer holds. A byte order mark
 * is looked for first; without a UTF-16 mark, the bytes count as UTF-8 if they pass a strict check
 * and as Windows-1252 otherwise. The full decoder and the head decoder apply the same test to the
 * whole body, so both settle on the same encoding for a given buffer.
 */
#include "platform/AnsiCodePage.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tunelog::platform {
namespace {

// Code points of bytes 0x80..0x9F; the five unassigned bytes map to the C1 controls.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns the Windows-1252 byte, or -1 if there is none. U+20AC is found at index 0 and gives
// 0x80, whereas U+0080 itself is not in the table and gives -1.
int ansiByteFor(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace


QString fromWindows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The cast matters where char is signed: byte 0x93 must index kHigh[19], U+201C, and not
        // become negative.
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return out;
}

QByteArray toWindows1252(QStringView text, bool* lossless)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    bool ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Works on single UTF-16 units, so a character stored as a surrogate pair turns into two
        // question marks.
        const int b = ansiByteFor(text[i].unicode());
        if (b < 0) {
            ok = false;
            out[i] = '?';
        } else {
            out[i] = char(b);
        }
    }
    if (lossless)
        *lossless = ok;
    return out;
}

bool isWindows1252Representable(QStringView text)
{
    for (QChar c : text)
        if (ansiByteFor(c.unicode()) < 0)
            return false;
    return true;
}

// Ansi with length 0 means that no mark was found, not that the bytes were checked.
TextEncoding encodingFromBom(QByteArrayView bytes, int* bomLength)
{
    auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    TextEncoding e = TextEncoding::Ansi;
    int len = 0;
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        e = TextEncoding::Utf8;
        len = 3;
    } else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        e = TextEncoding::Utf16LE;
        len = 2;
    } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        e = TextEncoding::Utf16BE;
        len = 2;
    }
    if (bomLength)
        *bomLength = len;
    return e;
}

namespace {
// Strict check that rejects truncated, overlong, surrogate and out-of-range sequences. With
// stopAtZero a 0 byte ends the check successfully, and the eight-byte steps are skipped because
// they would run past it.
bool utf8Valid(QByteArrayView bytes, bool stopAtZero)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII (most of any song file) eight bytes at a time.
        if (!stopAtZero) {
            while (n - i >= 8) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                // Little-endian order puts the first byte in the lowest bits on every host. If the
                // fourth byte is the first non-ASCII one, the lowest set bit is 31, and 31 / 8
                // advances i by 3.
                if (const quint64 high = qFromLittleEndian(word) & 0x8080808080808080ULL) {
                    // Past the ASCII bytes before the first one that is not.
                    i += std::countr_zero(high) / 8;
                    break;
                }
                i += 8;
            }
            if (i >= n)
                break;
        }
        const unsigned char lead = p[i];
        if (lead == 0 && stopAtZero)
            return true;
        int extra;
        char32_t value;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            // The common two-byte letters; nothing of them can be out of range.
            i += 2;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            value = lead & 0x07;
        } else {
            // A stray continuation byte or a lead of 0xF8 and above cannot start a sequence.
            return false;
        }
        // The sequence would run past the end: E2 82 at the very end needs a third byte.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (c & 0x3F);
        }
        // Smallest value allowed for each count of extra bytes. C1 BF decodes to 0x7F, below 0x80,
        // so it is rejected as overlong.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || value < kMin[extra])
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    // An empty buffer is not valid here, and bytes after the first 0 are not examined, unlike in
    // decodeText.
    return !bytes.isEmpty() && utf8Valid(bytes, true);
}

QString decodeWith(QByteArrayView bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        // An odd last byte is dropped: 5 bytes give 2 units.
        const qsizetype units = bytes.size() / 2;
        QString out(units, Qt::Uninitialized);
        auto* d = reinterpret_cast<char16_t*>(out.data());
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const bool le = encoding == TextEncoding::Utf16LE;
        for (qsizetype i = 0; i < units; ++i)
            d[i] = le ? char16_t(s[2 * i] | (s[2 * i + 1] << 8)) : char16_t((s[2 * i] << 8) | s[2 * i + 1]);
        return out;
    }
    case TextEncoding::Ansi:
        break;
    }
    return fromWindows1252(bytes);
}

QString decodeText(QByteArrayView bytes, TextEncoding* found)
{
    int bom = 0;
    TextEncoding e = encodingFromBom(bytes, &bom);
    QByteArrayView body = bytes.sliced(bom);
    // A UTF-8 mark does not settle the matter: if the body fails the check, it is read as
    // Windows-1252 and reported as Ansi. Pure ASCII without a mark is reported as Utf8, and an
    // empty buffer as Ansi.
    if (e == TextEncoding::Utf8 || e == TextEncoding::Ansi) {
        // The whole buffer counts here, 0 bytes included.
        const bool utf8 = body.isEmpty() ? (e == TextEncoding::Utf8) : utf8Valid(body, false);
        e = utf8 ? TextEncoding::Utf8 : TextEncoding::Ansi;
    }
    if (found)
        *found = e;
    return decodeWith(body, e);
}

bool canDecodeSongText(QByteArrayView bytes)
{
    int bom = 0;
    // Only a UTF-8 mark followed by an invalid body gives false; Windows-1252 accepts any byte.
    if (encodingFromBom(bytes, &bom) != TextEncoding::Utf8)
        return true;
    const QByteArrayView body = bytes.sliced(bom);
    return body.isEmpty() || utf8Valid(body, false);
}

QString decodeTextHead(QByteArrayView bytes, qsizetype headLength)
{
    int bom = 0;
    const TextEncoding e = encodingFromBom(bytes, &bom);
    const QByteArrayView body = bytes.sliced(bom);
    // headLength counts bytes after the mark, not characters, and is clamped to what the body
    // holds.
    const QByteArrayView head = body.first(std::clamp<qsizetype>(headLength, 0, body.size()));
    if (e != TextEncoding::Utf8 && e != TextEncoding::Ansi)
        return decodeWith(head, e);
    bool ascii = true;
    for (const char c : head)
        if (quint8(c) >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII reads the same in both encodings: only a head with other bytes needs the choice.
    if (ascii)
        return QString::fromLatin1(head);
    // The whole body is checked, not just the head, because a later invalid byte changes how the
    // head must be read.
    const bool utf8 = body.isEmpty() ? (e == TextEncoding::Utf8) : utf8Valid(body, false);
    return utf8 ? QString::fromUtf8(head) : fromWindows1252(head);
}

} // namespace tunelog::platform
