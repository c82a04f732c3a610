/*
 * Writes file lists and persistent objects to the system clipboard as MIME data, and reads them
 * and web addresses back. Writes gather in one pending QMimeData while the open count is above
 * zero; the Close that brings the count to zero hands it to QClipboard, which takes ownership.
 * Reads go to the system clipboard itself, so they do not see a pending write before that Close.
 * Windows formats are stored under Qt's wrapped MIME names, with numbers and UTF-16 text packed
 * low byte first. One shared object is created on first request and deleted when the program's
 * static objects are destroyed.
 */
#include "foundation/gui/QKClipboard.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/QKPersistent.h"
#include "platform/FileNameBytes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <QtEndian>

namespace tunelog {

namespace {

TQKClipboard* g_instance = nullptr;

// Lives as a local static in QKClipboard, so the shared object goes at normal program exit.
// Deleting a null pointer does nothing, so an instance that is already gone is no problem here.
struct InstanceHolder {
    ~InstanceHolder() { delete g_instance; }
};

const QString kGnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kKdeCutSelection = QStringLiteral("application/x-kde-cutselection");

// Wraps a native format name in the spelling Qt uses for Windows formats: the name X becomes
// application/x-qt-windows-mime;value="X". Reader and writer must both go through here, because
// formats are matched by the whole string.
QString windowsFormat(const char* name)
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}

// Two bytes per UTF-16 unit, low byte first on every host: ":" becomes 3A 00. No byte order mark
// and no terminator are added, which lets the result serve as a prefix to compare with.
QByteArray utf16le(const QString& text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(text[i].unicode(), out.data() + 2 * i);
    return out;
}

// An odd last byte is dropped by the division: 7 bytes give 3 characters. Zero characters are
// kept, so callers that expect terminated text cut it themselves.
QString fromUtf16le(QByteArrayView bytes, qsizetype maxChars)
{
    const qsizetype n = qMin(bytes.size() / 2, maxChars);
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(QChar(qFromLittleEndian<quint16>(bytes.data() + 2 * i)));
    return out;
}

// The value 2 becomes the bytes 02 00 00 00.
QByteArray dword(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, out.data());
    return out;
}

// The cast gives null when there is no application object or just a QCoreApplication, which has no
// clipboard. Callers test for null and then act as if the clipboard were empty.
QClipboard* systemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// The data belongs to the clipboard and can be replaced when its contents change, so use the
// pointer at once and do not keep it.
const QMimeData* currentData()
{
    QClipboard* cb = systemClipboard();
    return cb ? cb->mimeData() : nullptr;
}

// The first test covers the space and the control characters below it; the category adds U+007F to
// U+009F. A no-break space matches neither and is kept.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20 || c.category() == QChar::Other_Control;
}

// Blanks inside the text stay. When the whole string is blank, b runs up to e, the second loop
// stops at once and the result is empty.
QString trimmedBlanksAndControls(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

} // namespace

TQKClipboard::TQKClipboard() = default;

TQKClipboard::~TQKClipboard()
{
    // A separately constructed object leaves the shared pointer alone. When the shared one dies,
    // clearing the pointer lets QKClipboard create a new one instead of returning a dead object.
    if (g_instance == this)
        g_instance = nullptr;
}

QString TQKClipboard::CF_PERSISTENT() const
{
    return windowsFormat("QKFileUtils Persistent");
}

QString TQKClipboard::PreferredDropEffectFormat()
{
    return windowsFormat("Preferred DropEffect");
}

QString TQKClipboard::PerformedDropEffectFormat()
{
    return windowsFormat("Performed DropEffect");
}

QString TQKClipboard::UrlFormat()
{
    return windowsFormat("UniformResourceLocatorW");
}

void TQKClipboard::Open()
{
    ++m_openCount;
}

void TQKClipboard::Close()
{
    // A Close without its Open is ignored, so the count cannot become negative.
    if (m_openCount == 0)
        return;
    // After two Opens the first Close takes the count from 2 to 1 and returns here; the second
    // reaches 0 and goes on. With nothing written, the clipboard keeps its contents.
    if (--m_openCount > 0 || !m_pending)
        return;
    // The pending data is moved out first, so code reacting to the clipboard change can open and
    // write again on a fresh object. Without a system clipboard the local pointer frees the data.
    std::unique_ptr<QMimeData> data = std::move(m_pending);
    if (QClipboard* cb = systemClipboard())
        cb->setMimeData(data.release());
}

QMimeData& TQKClipboard::pendingData()
{
    // The first write after the outermost Open starts from an empty clipboard.
    if (!m_pending)
        m_pending = std::make_unique<QMimeData>();
    return *m_pending;
}

// A file URL percent-encodes the bytes of the path: for a name that is not UTF-8 on disk
// those are the remembered bytes, not the UTF-8 form of the name as shown.
static QUrl fileUrl(const QString& path)
{
    if (!platform::FileNameNeedsRenaming(path))
        return QUrl::fromLocalFile(path);
    // The slash is exempt from encoding so that the path keeps its separators, while a lone byte
    // E9 becomes %E9. Strict mode keeps the URL parser from trying to repair the text.
    return QUrl::fromEncoded("file://" + platform::EncodeFileName(path).toPercentEncoding("/"), QUrl::StrictMode);
}

// The local file of a file URL; a path whose bytes are not UTF-8 is decoded and its bytes
// remembered like the scan does, so the file can be opened by the returned name.
static QString localFile(const QUrl& url)
{
    // The path is taken still percent-encoded, because a decoded QString could no longer give back
    // bytes that are not UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString path = platform::DecodeFileName(bytes);
    // If the name converts back to the same bytes it is plain UTF-8 and Qt's own conversion will
    // do. A URL with a host also goes to Qt, which puts the host into the path.
    if (!url.host().isEmpty() || path.toUtf8() == bytes)
        return url.toLocalFile();
    platform::RememberFileNameBytes(path, bytes);
    return path;
}

static void putFiles(QMimeData& data, const QString& fileNames, quint32 effect)
{
    QList<QUrl> urls;
    QByteArray gnome = effect == TQKClipboard::DROPEFFECT_MOVE ? "cut" : "copy";
    // Skipping empty parts absorbs the closing zeros, so a list ended by one zero or by two gives
    // the same names.
    for (const QString& name : fileNames.split(QChar(0), Qt::SkipEmptyParts)) {
        const QUrl url = fileUrl(name);
        urls << url;
        gnome += '\n' + url.toEncoded();
    }
    data.setUrls(urls);
    // File managers that paste from x-special/gnome-copied-files find nothing to paste
    // without it, a copy included; the verb in its first line tells them which it is.
    data.setData(kGnomeCopiedFiles, gnome);
    if (effect == TQKClipboard::DROPEFFECT_MOVE)
        data.setData(kKdeCutSelection, "1");
    data.setData(TQKClipboard::PreferredDropEffectFormat(), dword(effect));
}

void TQKClipboard::CopyFilesToClipboard(const QString& FileNames)
{
    Open();
    // The guard also closes when putFiles throws. A missed Close would leave the count raised, and
    // later writes would stay pending.
    const auto close = qScopeGuard([this] { Close(); });
    putFiles(pendingData(), FileNames, DROPEFFECT_COPY);
}

void TQKClipboard::CutFilesToClipboard(const QString& FileNames)
{
    Open();
    const auto close = qScopeGuard([this] { Close(); });
    putFiles(pendingData(), FileNames, DROPEFFECT_MOVE);
}

// The names a and b become a, 0, b, 0, 0: each name is ended by a zero and one more ends the list.
static QString joinWithZeros(const QStringList& names)
{
    QString text;
    for (const QString& n : names) {
        text += n;
        text += QChar(0);
    }
    text += QChar(0);
    return text;
}

void TQKClipboard::CopyFilesToClipboard(const QStringList& FileNames)
{
    // Without this test an empty list would still replace the clipboard's contents, with a file
    // list that names nothing.
    if (!FileNames.isEmpty())
        CopyFilesToClipboard(joinWithZeros(FileNames));
}

void TQKClipboard::CutFilesToClipboard(const QStringList& FileNames)
{
    if (!FileNames.isEmpty())
        CutFilesToClipboard(joinWithZeros(FileNames));
}

bool TQKClipboard::GetFilesFromClipboard(QStringList& FileNames, quint32& PreferredDropEffect)
{
    // Both results are reset before the first return, so a caller sees no values left from an
    // earlier call.
    FileNames.clear();
    PreferredDropEffect = 0;
    const QMimeData* data = currentData();
    if (!data)
        return false;
    const bool result = GetFilesFromIDataObject(FileNames, data);
    const QByteArray effect = data->data(PreferredDropEffectFormat());
    // The drop effect wins over the file managers' own marks. It is passed on as stored, so it may
    // be a value other than the two constants.
    if (effect.size() >= 4) {
        PreferredDropEffect = qFromLittleEndian<quint32>(effect.constData());
    } else if (data->hasFormat(kGnomeCopiedFiles)) {
        // File managers mark their cut and copy this way.
        const QByteArray mode = data->data(kGnomeCopiedFiles).split('\n').value(0).trimmed();
        // An unknown verb gives 0, the same as no mark at all.
        PreferredDropEffect = mode == "cut" ? DROPEFFECT_MOVE : mode == "copy" ? DROPEFFECT_COPY : 0;
    } else if (data->hasFormat(kKdeCutSelection)) {
        PreferredDropEffect = data->data(kKdeCutSelection).startsWith('1') ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    }
    // The effect is filled in even when no local file was found, so callers should go by the
    // result first.
    return result;
}

bool TQKClipboard::GetFilesFromIDataObject(QStringList& FileNames, const QMimeData* dataObj)
{
    if (!dataObj || !dataObj->hasUrls())
        return false;
    // Counts its own additions, since the list is not cleared here and may already hold names.
    int added = 0;
    for (const QUrl& url : dataObj->urls()) {
        if (!url.isLocalFile())
            continue;
        FileNames << localFile(url);
        ++added;
    }
    return added > 0;
}

// Ownership passes in on both paths: without a clipboard the object is deleted, so the caller must
// not touch it afterwards. This bypasses the pending data, which a later outermost Close would put
// in its place.
int TQKClipboard::SetDataObject(QMimeData* DataObj)
{
    if (QClipboard* cb = systemClipboard())
        cb->setMimeData(DataObj);
    else
        delete DataObj;
    return 0;
}

int TQKClipboard::FlushDataObject()
{
    return 0;
}

QString TQKClipboard::GetURL()
{
    return GetUrlFromIDataObject(currentData());
}

QString TQKClipboard::GetUrlFromIDataObject(const QMimeData* DataObj)
{
    if (!DataObj)
        return {};
    if (DataObj->hasFormat(UrlFormat())) {
        const QByteArray bytes = DataObj->data(UrlFormat());
        QString text = fromUtf16le(bytes, bytes.size() / 2);
        // The text ends at the first zero; whatever follows it in the buffer is not part of the
        // address.
        const qsizetype zero = text.indexOf(QChar(0));
        if (zero >= 0)
            text.truncate(zero);
        return trimmedBlanksAndControls(text);
    }
    // Browsers offer the address as the only, non-file entry of the URL list.
    for (const QUrl& url : DataObj->urls())
        if (!url.isLocalFile())
            return trimmedBlanksAndControls(url.toString());
    return {};
}

// All bits set means that no effect was left, or fewer than 4 bytes of one, which keeps that case
// apart from a stored effect of 0.
quint32 TQKClipboard::CheckPerformedDropEffect(const QMimeData* DataObj)
{
    if (!DataObj)
        return 0xFFFFFFFFu;
    const QByteArray bytes = DataObj->data(PerformedDropEffectFormat());
    return bytes.size() >= 4 ? qFromLittleEndian<quint32>(bytes.constData()) : 0xFFFFFFFFu;
}

void TQKClipboard::SavePersistentToClipBoard(const TPersistent& APersistent)
{
    // The object is written to bytes before anything pending is touched, so an exception while
    // saving leaves earlier writes as they were.
    QByteArray bytes = utf16le(APersistent.ClassName() + QLatin1Char(':'));
    bytes += SavePersistentToBytes(APersistent, false);
    Open();
    const auto close = qScopeGuard([this] { Close(); });
    // This format replaces whatever was written since the outermost Open.
    m_pending = std::make_unique<QMimeData>();
    m_pending->setData(CF_PERSISTENT(), bytes);
}

QByteArray TQKClipboard::persistentData()
{
    const QMimeData* data = currentData();
    return data ? data->data(CF_PERSISTENT()) : QByteArray();
}

void TQKClipboard::LoadPersistentFromClipBoard(TPersistent& APersistent)
{
    const QByteArray bytes = persistentData();
    // The colon belongs to the prefix, so data of class TFooBar is not taken for TFoo. The
    // comparison is byte by byte and thus case-sensitive.
    const QByteArray prefix = utf16le(APersistent.ClassName() + QLatin1Char(':'));
    if (!bytes.startsWith(prefix))
        return;
    // The body is a view into bytes, which must stay alive and unchanged until loading is done.
    const QByteArrayView body = QByteArrayView(bytes).sliced(prefix.size());
    // Only the binary form is accepted from the clipboard, read by the bounds-checked reader.
    if (!IsBinaryStream(body))
        throw EReadError(TextById("IDS_InvalidStreamFormat", "Invalid stream format"));
    LoadPersistentFromBytes(APersistent, body);
}

bool TQKClipboard::HasPersistentFormat(const QString& AClassName)
{
    return persistentData().startsWith(utf16le(AClassName + QLatin1Char(':')));
}

bool TQKClipboard::HasFormat(const TPersistent& APersistent)
{
    return HasPersistentFormat(APersistent.ClassName());
}

bool TQKClipboard::HasFormat(const PersistentClass& APersistentClass)
{
    return HasPersistentFormat(APersistentClass.name());
}

QString TQKClipboard::PersistentClassName()
{
    // The colon must be among these 255 characters, so names of up to 254 characters are found; a
    // longer one gives an empty result.
    const QString head = fromUtf16le(persistentData(), 255);
    const qsizetype colon = head.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : head.left(colon);
}

// Lists what the system clipboard holds now, not the pending writes. Numbering starts at 1, and
// lines are appended to what AStrings already contains.
void TQKClipboard::DebugGetClipboardFormats(QStringList& AStrings)
{
    if (m_openCount == 0)
        return;
    const QMimeData* data = currentData();
    if (!data)
        return;
    int position = 0;
    for (const QString& format : data->formats())
        AStrings << QStringLiteral("%1 %2").arg(++position).arg(format);
}

TQKClipboard* QKClipboard()
{
    static InstanceHolder holder;
    if (!g_instance)
        g_instance = new TQKClipboard();
    return g_instance;
}

} // namespace tunelog
