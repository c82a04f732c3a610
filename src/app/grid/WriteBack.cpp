#include "app/grid/WriteBack.h"

#include "platform/SafeFile.h"
#include "songs/LVSongsDataModule.h"
#include "songs/SongFileOnDisk.h"

#include <QFile>
#include <QFileInfo>

namespace tunelog {

namespace {

// The record's values go back as they were stored; used when a post must not change the
// record. The fields are restored in their order, SongQACopyright after the fields whose
// change clears it.
void restoreStoredValues(SongTable& table)
{
    if (table.state() != SongTableState::Edit)
        return;
    const SongRecord stored = table.record(table.editRow());
    for (int f = 1; f < kSongFieldCount; ++f) {
        const SongField field = SongField(f);
        if (songFieldReadOnly(field))
            continue;
        const QVariant want = stored.value(field);
        if (table.editBuffer().value(field) != want)
            table.setValue(field, want);
    }
}

} // namespace

TRenameResult RenameSongFile(const QString& path, const QString& fileName, QString* newPath)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString target = fileName.isEmpty() ? QString() : folder + fileName;
    if (newPath)
        *newPath = target;
    if (target == path)
        return TRenameResult::Unchanged;
    const qsizetype dot = target.lastIndexOf(u'.');
    const QStringView ext = dot < 0 ? QStringView() : QStringView(target).mid(dot);
    if (ext.compare(QLatin1StringView(".sng"), Qt::CaseInsensitive) != 0 || fileName.contains(u'/')
        || fileName.contains(u'\\') || fileName == QLatin1StringView(".") || fileName == QLatin1StringView(".."))
        return TRenameResult::InvalidName;
    // QFile::rename never replaces an existing file.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() || !QFile::rename(path, target))
        return TRenameResult::Refused;
    platform::syncFileAndFolder(target);
    return TRenameResult::Renamed;
}

void WriteBackSong(SongTable& table, TWriteBackContext& context)
{
    const QString path = NullToText(table.editBuffer().value(SongField::AbsoluteFileName));
    const platform::FileStamp recordStamp = table.editBuffer().fileStamp();
    // A record read from its file is checked against the file first, whatever the preview
    // shows: an edit of a song that another program changed (or removed) is never dropped
    // as a mere mismatch with the preview.
    QByteArray bytes;
    bool read = false;
    if (!path.isEmpty() && recordStamp.isValid()) {
        try {
            bytes = ReadUnchangedSongFile(path, recordStamp);
        } catch (const ESongFileChanged&) {
            throw ESongFileChanged(path, table.kind()); // how to go on depends on the table
        }
        read = true;
    }
    if (path.isEmpty() || path != context.SongMemoSongFileName()) {
        // The preview shows another file: nothing is written, and the record keeps what
        // its file holds.
        restoreStoredValues(table);
        context.ShowError(qtTrId("IDS_SyncError"));
        return;
    }
    CheckSongFileNameWritable(path);
    if (!read)
        bytes = ReadSongFileBytes(path);
    const platform::FileStamp now = platform::fileStampOf(path, bytes);
    const platform::FileStamp previewStamp = context.SongMemoFileStamp();
    if (SongFileChangedSince(recordStamp, now) || SongFileChangedSince(previewStamp, now))
        throw ESongFileChanged(path, table.kind());
    const QByteArray written =
        context.SongMemoTextModified()
            ? EncodeSongFileLines(RewriteSongLines(SongFileLinesOf(bytes), table.editBuffer(), context.SongMemoText()))
            : RewriteSongFileKeepingText(bytes, table.editBuffer());
    SaveSongFileBytes(path, written);
    const platform::FileStamp stamp = platform::fileStampOf(path, written);
    table.setFileStamp(stamp);
    context.SongFileWritten(stamp);

    QString newPath;
    const QString fileName = NullToText(table.editBuffer().value(SongField::FileName));
    switch (RenameSongFile(path, fileName, &newPath)) {
    case TRenameResult::Unchanged:
        break;
    case TRenameResult::Renamed:
        table.setValue(SongField::AbsoluteFileName, newPath);
        context.SongFileRenamed(newPath);
        break;
    case TRenameResult::InvalidName:
        table.setValue(SongField::FileName, QFileInfo(path).fileName());
        context.ShowError(qtTrId("IDS_Extension_invalid").arg(path, newPath));
        break;
    case TRenameResult::Refused:
        table.setValue(SongField::FileName, QFileInfo(path).fileName());
        break;
    }

    // The file's other records (the schedule may list the song twice, and the song is in
    // both tables) hold what the file held: they take what it holds now and where it is.
    const SongRecord record = table.editBuffer();
    const QList<SongTable*> tables = context.SongTables();
    for (SongTable* other : tables)
        ForEachRecordOfSongFile({other}, path, [&](SongTable& t, qint32 recNo) {
            if (&t != &table || recNo != record.recNo())
                AssignWrittenSongRecord(t, recNo, record, stamp);
        });
}

bool IsCopyrightRelevantField(SongField field)
{
    switch (field) {
    case SongField::Title:
    case SongField::OTitle:
    case SongField::Author:
    case SongField::Musik:
    case SongField::Translation:
    case SongField::Copyright:
    case SongField::NatCopyright:
    case SongField::Rights:
        return true;
    default:
        return false;
    }
}

TCopyrightCheckClearer::TCopyrightCheckClearer(SongTable& table) : m_table(table)
{
    m_table.addListener(this);
}

// The listener base leaves the table (when it still exists).
TCopyrightCheckClearer::~TCopyrightCheckClearer() = default;

void TCopyrightCheckClearer::rowChanged(int row)
{
    if (m_busy)
        return;
    if (m_table.state() != SongTableState::Edit || m_table.editRow() != row) {
        m_snapshotRow = -1;
        return;
    }
    const SongRecord& buffer = m_table.editBuffer();
    const SongRecord& before = m_snapshotRow == row ? m_snapshot : m_table.record(row);
    bool changed = false;
    for (int f = 1; f < kSongFieldCount && !changed; ++f)
        if (IsCopyrightRelevantField(SongField(f)) && before.text(SongField(f)) != buffer.text(SongField(f)))
            changed = true;
    if (changed && buffer.integer(SongField::SongQACopyright) != std::optional<qint32>(0)) {
        m_busy = true;
        try {
            m_table.setValue(SongField::SongQACopyright, 0);
        } catch (...) {
            m_busy = false;
            throw;
        }
        m_busy = false;
    }
    m_snapshot = m_table.editBuffer();
    m_snapshotRow = row;
}

} // namespace tunelog
