/*
 * Reads a song file's bytes under a size limit and turns each outcome into a result code or an
 * EFileError. ReadSongFileAt does the reading relative to a folder descriptor and reports by code;
 * the two path-based readers share readOrRefuse, which calls it and throws with a message for the
 * user. Whether an oversized file is refused or returned as a shortened head depends on the head
 * size passed along. Decoding is checked separately, on bytes already read, so a caller that needs
 * text must make that check after reading.
 */
#include "songs/SongFileRead.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileNameBytes.h"
#include "platform/PlainFileRead.h"

#include <cstring>

#include <fcntl.h>

namespace tunelog {

namespace {

// `bytes` cut after their last line break (CR or LF, in the code units of the file's
// encoding), so that no character is split at the end; unchanged when they hold none.
void cutAfterLastLineBreak(QByteArray& bytes)
{
    int bom = 0;
    const platform::TextEncoding encoding = platform::encodingFromBom(bytes, &bom);
    const bool wide = encoding == platform::TextEncoding::Utf16LE || encoding == platform::TextEncoding::Utf16BE;
    if (!wide) {
        // Bytes can be searched singly here: in UTF-8 the values of CR and LF never occur inside a
        // multi-byte character. The search stops at the mark, which stays in place.
        for (qsizetype i = bytes.size() - 1; i >= bom; --i)
            if (bytes[i] == '\n' || bytes[i] == '\r') {
                bytes.truncate(i + 1);
                return;
            }
        return;
    }
    const bool le = encoding == platform::TextEncoding::Utf16LE;
    const qsizetype units = (bytes.size() - bom) / 2;
    // Half a code unit at the end is dropped even when no line break is found. With a 2-byte mark
    // and 9 bytes in all, 3 units remain and the size becomes 8; a line feed in unit 1 then cuts
    // it to 6.
    bytes.truncate(bom + 2 * units);
    for (qsizetype u = units - 1; u >= 0; --u) {
        const quint8 a = quint8(bytes[bom + 2 * u]), b = quint8(bytes[bom + 2 * u + 1]);
        const char16_t c = le ? char16_t(a | b << 8) : char16_t(b | a << 8);
        if (c == u'\n' || c == u'\r') {
            bytes.truncate(bom + 2 * (u + 1));
            return;
        }
    }
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The whole file or its head; the refusals as EFileError.
QByteArray readOrRefuse(const QString& path, qint64 headBytes, bool* whole)
{
    QByteArray bytes;
    const TSongFileBytes r = ReadSongFileAt(AT_FDCWD, platform::EncodeFileName(path).constData(), bytes, headBytes);
    // Set before any throw, so the caller's flag is also written when the file is refused.
    if (whole)
        *whole = r.Result == TSongFileRead::Read;
    switch (r.Result) {
    case TSongFileRead::Read:
        return bytes;
    case TSongFileRead::TooLarge:
        // A positive head size means the caller accepts a part, already cut at a line break by
        // ReadSongFileAt; 0 demands the whole file.
        if (headBytes > 0)
            return bytes;
        throw EFileError(TextById("IDS_SongFileTooLarge",
            "The file \"%1\" is larger than any song file (over %2 MiB); it is not opened here and stays unchanged.").arg(path, QString::number(kMaxSongFileSize >> 20)));
    case TSongFileRead::NotASongFile:
        throw EFileError(TextById("IDS_NotASongFile",
            "The file \"%1\" is not a song file (no plain file, but a pipe or a device, say); it was left alone.").arg(path));
    case TSongFileRead::Failed:
        break;
    }
    throw EFileError(TextById("IDS_FileCannotOpen", "Cannot open file \"%1\". %2").arg(path, errnoText(r.Error)));
}

} // namespace

TSongFileBytes ReadSongFileAt(int folderFd, const char* name, QByteArray& bytes, qint64 headBytes)
{
    const platform::PlainFileRead read = platform::readPlainFileAt(folderFd, name, bytes, kMaxSongFileSize, headBytes);
    TSongFileBytes r;
    // Copied for every outcome, since readOrRefuse needs the error number for its message after a
    // failure.
    r.Error = read.error;
    r.ModifiedNs = read.modifiedNs;
    switch (read.result) {
    case platform::PlainFileResult::Read:
        r.Result = TSongFileRead::Read;
        break;
    case platform::PlainFileResult::TooLarge:
        cutAfterLastLineBreak(bytes);
        r.Result = TSongFileRead::TooLarge;
        break;
    case platform::PlainFileResult::NotAPlainFile:
        r.Result = TSongFileRead::NotASongFile;
        break;
    case platform::PlainFileResult::Failed:
        r.Result = TSongFileRead::Failed;
        break;
    }
    return r;
}

QByteArray ReadSongFileChecked(const QString& path)
{
    return readOrRefuse(path, 0, nullptr);
}

QByteArray ReadSongFileToShow(const QString& path, bool* whole)
{
    return readOrRefuse(path, kSongFileHeadBytes, whole);
}

void CheckSongFileDecodable(const QString& path, QByteArrayView bytes)
{
    if (!platform::canDecodeSongText(bytes))
        throw EFileError(TextById("IDS_FileCannotRead", "Cannot read file \"%1\". %2")
                             .arg(path, TextById("IDS_SongFileNotDecodable", "It begins with the UTF-8 byte-order mark, "
                                                                             "but its bytes are not UTF-8; it is neither read nor changed.")));
}

} // namespace tunelog
