#include "foundation/QKFileUtils.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QScopeGuard>
#include <QStandardPaths>

namespace tunelog {

namespace {

// Everything from the stream's position on; a stream that cannot be read throws.
QByteArray readRest(QIODevice* stream)
{
    if (!stream)
        return {};
    if (!stream->isReadable())
        throw EReadError(TextById("IDS_StreamReadError", "Stream read error"));
    return stream->readAll();
}

} // namespace

QString StreamToText(QIODevice* Stream)
{
    const QByteArray bytes = readRest(Stream);
    int bom = 0;
    const TEncoding enc = platform::encodingFromBom(bytes, &bom);
    const QString text = platform::decodeWith(QByteArrayView(bytes).sliced(bom), enc);
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (const QString& line : SplitTextFileLines(text)) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

TEncoding DetectStreamEncoding(QIODevice* Stream)
{
    if (!Stream)
        return TEncoding::Ansi;
    const qint64 pos = Stream->pos();
    const auto restore = qScopeGuard([&] { Stream->seek(pos); });
    const QByteArray head = Stream->read(10);
    return platform::encodingFromBom(head);
}

bool IsValidUTF8(QByteArrayView Buffer)
{
    return platform::isValidUtf8(Buffer);
}

bool StreamIsUTF8(QIODevice* Stream)
{
    if (!Stream)
        return false;
    const qint64 pos = Stream->pos();
    const auto restore = qScopeGuard([&] { Stream->seek(pos); });
    QByteArray bytes = readRest(Stream);
    bytes.append(10, '\0');
    return IsValidUTF8(bytes);
}

void LoadStringsDetectEncoding(QStringList& List, QIODevice* Stream)
{
    const QByteArray bytes = readRest(Stream);
    List = SplitTextFileLines(platform::decodeText(bytes));
}

bool DeleteToRecycleBin(const QString& FileName, bool NoConfirmation, bool Silent)
{
    Q_UNUSED(NoConfirmation);
    Q_UNUSED(Silent);
    const QFileInfo info(FileName);
    // Dangling links count as missing, folders are not files.
    if (FileName.isEmpty() || !info.exists() || info.isDir())
        return false;
    // The home trash must exist before Qt is asked; Qt would otherwise look elsewhere.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) {
        const QString trash = dataHome + QStringLiteral("/Trash");
        if (!QFileInfo::exists(trash) && QDir().mkpath(trash + QStringLiteral("/files"))
            && QDir().mkpath(trash + QStringLiteral("/info")))
            QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // QFile::moveToTrash renames within a file system and never deletes; on failure the file
    // stays where it was.
    return QFile::moveToTrash(FileName);
}

} // namespace tunelog
