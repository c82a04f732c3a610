/*
 * Gives collections a name and moves them between memory, streams and files. Saving builds the
 * whole image in memory before one write to the device, and loading reads the device to its end
 * and parses from memory. SaveToFile and LoadFromFile go through the virtual stream methods, so a
 * TmxJsCollection gets its own layout there too. In that class FBinary carries the form from a
 * load to the next save.
 */
#include "foundation/dpCollection.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

namespace tunelog {

bool IsValidIdent(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Letters are judged by Unicode, not ASCII: "Été_2" passes, while "2x" ends here.
    if (!(text[0].isLetter() || text[0] == QLatin1Char('_')))
        return false;
    for (QChar c : text) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

const PersistentClass& TJsCollection::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TJsCollection>(QStringLiteral("TJsCollection"), &TCollection::staticClass())
            .property(QStringLiteral("CollectionName"), &TJsCollection::CollectionName, &TJsCollection::SetCollectionName)
            .build();
    return cls;
}

QString TJsCollection::CollectionName() const
{
    // With no name given, a TJsCollection answers "JsCollection"; the fallback is computed on each
    // call and not stored.
    return FCollectionName.isEmpty() ? ClassName().mid(1) : FCollectionName;
}

void TJsCollection::SetCollectionName(const QString& value)
{
    if (!IsValidIdent(value))
        throw EConvertError(QStringLiteral("'%1' is not a valid CollectionName!").arg(value));
    FCollectionName = value;
}

void TJsCollection::Assign(const TPersistent& source)
{
    // A nameless source hands over its fallback, which becomes a given name here. Other kinds of
    // source leave the name alone.
    if (const auto* other = dynamic_cast<const TJsCollection*>(&source))
        FCollectionName = other->CollectionName();
    TCollection::Assign(source);
}

void TJsCollection::SaveToStream(QIODevice& stream) const
{
    StreamWriter w;
    w.writeCollectionProperties(*this);
    w.writeListEnd();
    if (stream.write(w.data()) != w.data().size())
        throw EFileError(TextById("IDS_StreamWriteError", "Stream write error: %1").arg(stream.errorString()));
}

void TJsCollection::LoadFromStream(QIODevice& stream)
{
    const qint64 start = stream.pos();
    const QByteArray bytes = stream.readAll();
    StreamReader r(bytes);
    ReadCollectionProperties(r, *this);
    // readAll went to the end, so step back to where the parser stopped: start 100 and 40 bytes
    // parsed give 140. Sequential devices cannot seek, and their remaining bytes are gone.
    if (!stream.isSequential())
        stream.seek(start + r.position());
}

void TJsCollection::SaveToFile(const QString& fileName) const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    WriteFileThroughTemporary(fileName, buffer.data());
}

void TJsCollection::LoadFromFile(const QString& fileName)
{
    // Clearing comes before opening, so a file that cannot be opened leaves the collection empty.
    Clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(TextById("IDS_FileCannotOpen", "Cannot open file \"%1\". %2")
            .arg(fileName, file.errorString()));
    LoadFromStream(file);
}

const PersistentClass& TmxJsCollection::staticClass()
{
    // The name travels in the header that SaveToBytes writes, hence the property is redeclared as
    // not stored.
    static const PersistentClass cls =
        ClassBuilder<TmxJsCollection>(QStringLiteral("TmxJsCollection"), &TJsCollection::staticClass())
            .property(QStringLiteral("CollectionName"), &TJsCollection::CollectionName, &TJsCollection::SetCollectionName)
            .notStored()
            .build();
    return cls;
}

QByteArray TmxJsCollection::SaveToBytes() const
{
    // The two names go through the ANSI code page, as the product's reader expects.
    const auto ansi = [](const QString& s) { return platform::fromWindows1252(platform::toWindows1252(s)); };
    StreamWriter w;
    w.writeSignature();
    w.writeShortString(ansi(ClassName()));
    w.writeShortString(ansi(CollectionName()));
    w.writeCollectionProperties(*this);
    w.writeListEnd();
    w.writeListEnd();
    // The stream is built in binary either way; text is converted from the finished bytes.
    return FBinary ? w.data() : ObjectBinaryToText(w.data());
}

void TmxJsCollection::SaveToStream(QIODevice& stream) const
{
    const QByteArray bytes = SaveToBytes();
    if (stream.write(bytes) != bytes.size())
        throw EFileError(TextById("IDS_StreamWriteError", "Stream write error: %1").arg(stream.errorString()));
}

void TmxJsCollection::LoadFromBytes(QByteArrayView bytes)
{
    // FBinary changes only once the read has returned; a throw keeps the old form.
    FBinary = ReadObjectStream(bytes, [this](StreamReader& r, const QString& objectName) {
        FCollectionName = objectName;
        ReadCollectionProperties(r, *this);
    });
}

void TmxJsCollection::LoadFromStream(QIODevice& stream)
{
    LoadFromBytes(stream.readAll());
}

} // namespace tunelog
