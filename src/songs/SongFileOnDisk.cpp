#include "songs/SongFileOnDisk.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileNameBytes.h"
#include "platform/SafeFile.h"
#include "songs/CreateSngUnit.h"
#include "songs/SongFileRead.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tunelog {

namespace {

const QLatin1StringView kSeparator("---");

void addQaLetter(QString& out, const SongRecord& record, SongField field, char letter)
{
    const std::optional<qint32> v = record.integer(field);
    if (!v)
        return;
    if (*v == 1)
        out += QLatin1Char(letter);
    else if (*v == 2)
        out += QChar(QLatin1Char(letter)).toUpper();
}

// The code units of a song file's bytes in its encoding: one byte each, or two for UTF-16
// (an odd last byte is no whole unit).
class CodeUnits {
public:
    CodeUnits(QByteArrayView bytes, platform::TextEncoding encoding)
        : m_bytes(bytes),
          m_wide(encoding == platform::TextEncoding::Utf16LE || encoding == platform::TextEncoding::Utf16BE),
          m_le(encoding == platform::TextEncoding::Utf16LE)
    {
    }
    // Bytes per code unit.
    qsizetype unit() const { return m_wide ? 2 : 1; }
    // The bytes that make whole code units.
    qsizetype whole() const { return m_bytes.size() - m_bytes.size() % unit(); }
    // The code unit at byte `i`.
    char16_t at(qsizetype i) const
    {
        if (!m_wide)
            return char16_t(quint8(m_bytes[i]));
        const quint8 a = quint8(m_bytes[i]), b = quint8(m_bytes[i + 1]);
        return m_le ? char16_t(a | b << 8) : char16_t(b | a << 8);
    }
    // The line end CR or LF, in this encoding's bytes.
    QByteArray unitBytes(char c) const
    {
        QByteArray out(m_wide ? 2 : 1, '\0');
        out[m_wide && !m_le ? 1 : 0] = c;
        return out;
    }
    // The length of the line end (CR LF, LF or CR) at byte `i` in bytes, 0 when there is none.
    qsizetype lineEndAt(qsizetype i) const
    {
        const char16_t c = at(i);
        if (c == u'\n')
            return unit();
        if (c != u'\r')
            return 0;
        return i + unit() < whole() && at(i + unit()) == u'\n' ? 2 * unit() : unit();
    }

private:
    QByteArrayView m_bytes;
    bool m_wide;
    bool m_le;
};

// The bytes with every line end (CR LF, LF or CR) made CR LF, in the code units of the
// encoding; every other byte stays as it is.
QByteArray withCrLfLineEnds(QByteArrayView bytes, platform::TextEncoding encoding)
{
    const CodeUnits units(bytes, encoding);
    const QByteArray crLf = units.unitBytes('\r') + units.unitBytes('\n');
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16);
    const qsizetype whole = units.whole(); // an odd last byte is kept as it is
    for (qsizetype i = 0; i < whole;) {
        if (const qsizetype end = units.lineEndAt(i)) {
            out += crLf;
            i += end;
        } else {
            out += bytes.sliced(i, units.unit());
            i += units.unit();
        }
    }
    out += bytes.sliced(whole);
    return out;
}

// Where the bytes after the first `lines` line ends (CR LF, LF or CR) begin; the end of the
// bytes when they hold fewer. Counted on the bytes themselves, not on a decoded text: the
// decoding passes over a byte-order mark at the start (a file may begin with two), and such
// a mark has no character to count.
qsizetype offsetAfterLineEnds(QByteArrayView bytes, platform::TextEncoding encoding, qsizetype lines)
{
    const CodeUnits units(bytes, encoding);
    for (qsizetype i = 0; i < units.whole() && lines > 0;) {
        const qsizetype end = units.lineEndAt(i);
        i += end ? end : units.unit();
        if (end && --lines == 0)
            return i;
    }
    return bytes.size();
}

} // namespace

int FindSongTextSeparator(const QStringList& fileLines)
{
    for (int i = 0; i < fileLines.size(); ++i)
        if (IsSongSeparatorLine(fileLines[i]))
            return i;
    return -1;
}

QStringList SongTextLines(const QStringList& fileLines)
{
    const int sep = FindSongTextSeparator(fileLines);
    if (sep < 0)
        return {};
    return fileLines.mid(sep + 1);
}

QStringList SplitTextLines(const QString& text)
{
    // As a file's lines, except that a break at the very end starts one more (empty) line.
    QStringList lines = SplitTextFileLines(text);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        lines.append(QString());
    return lines;
}

QString SongQAText(const SongRecord& record)
{
    QString out;
    addQaLetter(out, record, SongField::SongQAText, 't');
    addQaLetter(out, record, SongField::SongQACopyright, 'c');
    addQaLetter(out, record, SongField::SongQALayout, 'l');
    addQaLetter(out, record, SongField::SongQASongID, 'i');
    addQaLetter(out, record, SongField::SongQAPublisher, 'p');
    return out;
}

QString EncodeSongComment(const QString& comment)
{
    bool lossless = true;
    QByteArray bytes = platform::toWindows1252(comment, &lossless);
    if (!lossless)
        bytes = QByteArray("\xEF\xBB\xBF") + comment.toUtf8();
    return QString::fromLatin1(bytes.toBase64());
}

QString WriteBackEditorName()
{
    return QStringLiteral("Lyrivox Tunelog 6.00");
}

QList<TWriteBackTag> WriteBackTags(const SongRecord& r)
{
    auto text = [&r](SongField f) { return NullToText(r.value(f)); };
    const std::optional<qint32> langCount = r.integer(SongField::LangCount);
    return {
        {QStringLiteral("#Title"), text(SongField::Title)},
        {QStringLiteral("#OTitle"), text(SongField::OTitle)},
        {QStringLiteral("#Key"), text(SongField::Key)},
        {QStringLiteral("#Author"), text(SongField::Author)},
        {QStringLiteral("#Melody"), text(SongField::Musik)},
        {QStringLiteral("#Translation"), text(SongField::Translation)},
        {QStringLiteral("#(c)"), text(SongField::Copyright)},
        {QStringLiteral("#NatCopyright"), text(SongField::NatCopyright)},
        {QStringLiteral("#Rights"), text(SongField::Rights)},
        {QStringLiteral("#Songbook"), text(SongField::SongBook)},
        {QStringLiteral("#CCLI"), text(SongField::CCLI)},
        {QStringLiteral("#QuickFind"), text(SongField::QuickFind)},
        {QStringLiteral("#LangCount"), langCount ? QString::number(*langCount) : QStringLiteral("1")},
        {QStringLiteral("#Editor"), WriteBackEditorName()},
        {QStringLiteral("#Bible"), text(SongField::Bible)},
        {QStringLiteral("#ChurchSongID"), text(SongField::ChurchSongID)},
        {QStringLiteral("#Comments"), EncodeSongComment(text(SongField::Comment))},
        {QStringLiteral("#AddCopyrightInfo"), text(SongField::AddCopyrightInfo)},
        {QStringLiteral("#TitleLang2"), text(SongField::TitleLang2)},
        {QStringLiteral("#TitleLang3"), text(SongField::TitleLang3)},
        {QStringLiteral("#TitleLang4"), text(SongField::TitleLang4)},
        {QStringLiteral("#SongQA"), SongQAText(r)},
    };
}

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
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // CR LF is one break: the LF gives the blank
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            out += u' ';
        else
            out += c;
    }
    return out;
}

EConvertError LineBreakRefused(const QString& name)
{
    return EConvertError(TextById("IDS_ValueHoldsLineBreak",
                                  "The value for \"%1\" holds a line break; a value in a song file's header is one "
                                  "line. Nothing was changed.")
                             .arg(name));
}

void SetHeaderTag(QStringList& header, const QString& tag, const QString& value)
{
    for (int i = 0; i < header.size(); ++i) {
        const QString& line = header[i];
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || QStringView(line).left(eq).compare(tag, Qt::CaseInsensitive) != 0)
            continue;
        // The line's own value is no new line break: a file may hold a character that
        // breaks lines elsewhere (U+2028) in a value no edit touched, and it stays as it is.
        if (HoldsLineBreak(value) && QStringView(line).sliced(eq + 1) != value)
            throw LineBreakRefused(tag);
        if (value.isEmpty())
            header.removeAt(i);
        else
            header[i] = tag + u'=' + value;
        return;
    }
    if (HoldsLineBreak(value))
        throw LineBreakRefused(tag);
    if (!value.isEmpty())
        header.append(tag + u'=' + value);
}

QStringList RewriteSongLines(const QStringList& fileLines, const SongRecord& record, const QString& previewText)
{
    const int sep = FindSongTextSeparator(fileLines);
    QStringList lines = sep < 0 ? fileLines : fileLines.mid(0, sep);
    for (const TWriteBackTag& t : WriteBackTags(record))
        SetHeaderTag(lines, t.Tag, t.Value);
    lines.append(sep < 0 ? QString(kSeparator) : fileLines[sep]); // the file's own separator line
    lines.append(SplitTextLines(previewText));
    return lines;
}

QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const SongRecord& record)
{
    return RewriteSongFileKeepingText(fileBytes, WriteBackTags(record));
}

QByteArray RewriteSongFileKeepingText(const QByteArray& fileBytes, const QList<TWriteBackTag>& tags)
{
    using platform::TextEncoding;
    int bom = 0;
    platform::encodingFromBom(fileBytes, &bom);
    TextEncoding encoding = TextEncoding::Utf8;
    const QString text = platform::decodeText(fileBytes, &encoding);
    const QByteArrayView body = QByteArrayView(fileBytes).sliced(bom);

    // The separator line (as FindSongTextSeparator finds it) in characters of the decoded
    // text, and how many lines it ends.
    qsizetype separator = -1;
    qsizetype linesToTextStart = 0;
    QString separatorLine = kSeparator;
    for (qsizetype start = 0, line = 0; start < text.size(); ++line) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        qsizetype next = end;
        if (next < text.size())
            next += text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n' ? 2 : 1;
        if (IsSongSeparatorLine(QStringView(text).sliced(start, end - start))) {
            separator = start;
            linesToTextStart = line + 1;
            separatorLine = text.mid(start, end - start); // kept as the file holds it
            break;
        }
        start = next;
    }
    QStringList header = SplitTextFileLines(separator < 0 ? text : text.left(separator));
    for (const TWriteBackTag& t : tags)
        SetHeaderTag(header, t.Tag, t.Value);
    header.append(separatorLine);
    QString headerText;
    for (const QString& line : header)
        headerText += line + QStringLiteral("\r\n");

    // The kept bytes start after the separator line's end. Every encoding here has one code
    // unit for CR and one for LF, and the decoding maps every line end of the bytes onto one
    // of the text, so the text after the separator's line starts after as many line ends in
    // the bytes.
    QByteArrayView kept;
    if (separator >= 0)
        kept = body.sliced(offsetAfterLineEnds(body, encoding, linesToTextStart));
    // One line-end style in the whole file: the header's CR LF.
    const QByteArray keptCrLf = withCrLfLineEnds(kept, encoding);
    kept = keptCrLf;
    QByteArray out;
    switch (encoding) {
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool le = encoding == TextEncoding::Utf16LE;
        out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : headerText) {
            const char lo = char(c.unicode() & 0xFF);
            const char hi = char(c.unicode() >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        out += kept;
        return out;
    }
    case TextEncoding::Ansi: {
        bool lossless = true;
        const QByteArray ansi = platform::toWindows1252(headerText, &lossless) + kept.toByteArray();
        // The decoding rule must still read it as Windows-1252 (a header that became plain
        // ASCII could let the text's bytes pass as UTF-8).
        if (lossless && platform::decodeText(ansi) == headerText + platform::fromWindows1252(kept))
            return ansi;
        // The header needs UTF-8: the text's characters go along, re-encoded.
        return QByteArray("\xEF\xBB\xBF") + headerText.toUtf8() + platform::fromWindows1252(kept).toUtf8();
    }
    case TextEncoding::Utf8:
        break;
    }
    return QByteArray("\xEF\xBB\xBF") + headerText.toUtf8() + kept.toByteArray();
}

QByteArray ReadSongFileBytes(const QString& path)
{
    // Opened without blocking, a regular file only, within the size of any song.
    const QByteArray bytes = ReadSongFileChecked(path);
    CheckSongFileDecodable(path, bytes);
    return bytes;
}

QStringList SongFileLinesOf(const QByteArray& bytes)
{
    return SplitTextFileLines(platform::decodeText(bytes));
}

QStringList ReadSongFileLines(const QString& path)
{
    return SongFileLinesOf(ReadSongFileBytes(path));
}

QByteArray EncodeSongFileLines(const QStringList& lines)
{
    QByteArray data("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    return data;
}

void SaveSongFileLines(const QString& path, const QStringList& lines)
{
    SaveSongFileBytes(path, EncodeSongFileLines(lines));
}

void SaveSongFileBytes(const QString& path, const QByteArray& bytes)
{
    // A symbolic link is followed: its target is replaced and the link stays.
    const QString target = platform::resolveSymlinks(path);
    const QString temp = platform::ownTemporaryPath(target);
    // A read-only file, or one the user may not write, is refused by the replacement itself.
    QString error;
    if (!platform::writeFileAtomically(target, bytes, temp, &error))
        throw EFileError(error);
}

void CheckSongFileNameWritable(const QString& path)
{
    if (platform::FileNameNeedsRenaming(path))
        throw EFileError(qtTrId("IDS_RenameInFileManagerFirst").arg(path));
}

ESongFileChanged::ESongFileChanged(const QString& path, SongTableKind table)
    : EFileError((table == SongTableKind::Schedule ? qtTrId("IDS_SongFileChangedSchedule") : qtTrId("IDS_SongFileChanged"))
                     .arg(path)),
      m_path(path)
{
}

bool SongFileChangedSince(const platform::FileStamp& stamp, const platform::FileStamp& now)
{
    return stamp.isValid() && stamp != now;
}

QByteArray ReadUnchangedSongFile(const QString& path, const platform::FileStamp& stamp)
{
    if (platform::fileModifiedNs(path) < 0) // removed
        throw ESongFileChanged(path);
    QByteArray bytes = ReadSongFileBytes(path);
    if (platform::fileStampOf(path, bytes) != stamp)
        throw ESongFileChanged(path);
    return bytes;
}

} // namespace tunelog
