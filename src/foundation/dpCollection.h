#pragma once
// Named collections: TJsCollection carries a name and writes its items; TmxJsCollection
// stores itself as a whole component stream and remembers the form it was read in.
#include "foundation/QKPersistent.h"

class QIODevice;

namespace tunelog {

class TJsCollection : public TCollection {
    TUNELOG_PERSISTENT(TJsCollection)
public:
    explicit TJsCollection(ItemFactory factory) : TCollection(std::move(factory)) {}

    // The name given, or (when none is) the class name without its first letter.
    QString CollectionName() const;
    // Fails with EConvertError "'<text>' is not a valid CollectionName!" for a text that is
    // not an identifier (so the empty text cannot be set); the name is then unchanged.
    void SetCollectionName(const QString& value);

    // Takes the effective CollectionName of a TJsCollection source, then copies the items.
    void Assign(const TPersistent& source) override;

    // The collection's properties (CollectionName among them), "items" and the items, and
    // one closing zero byte; no signature and no header.
    virtual void SaveToStream(QIODevice& stream) const;
    // Reads the layout above from the stream's position; the closing byte is left unread.
    virtual void LoadFromStream(QIODevice& stream);
    // Through a temporary file beside the target (never a half-written file).
    void SaveToFile(const QString& fileName) const;
    // Removes all items first.
    void LoadFromFile(const QString& fileName);

protected:
    QString FCollectionName;
};

class TmxJsCollection : public TJsCollection {
    TUNELOG_PERSISTENT(TmxJsCollection)
public:
    explicit TmxJsCollection(ItemFactory factory) : TJsCollection(std::move(factory)) {}

    // The form written by SaveToStream; set by every load to the form that was read.
    bool Binary() const { return FBinary; }
    void SetBinary(bool value) { FBinary = value; }

    // Signature, header (class name, CollectionName), properties, "items", items, two
    // closing zero bytes; in text form when not Binary.
    void SaveToStream(QIODevice& stream) const override;
    // Either form; takes the object name as CollectionName and sets Binary.
    void LoadFromStream(QIODevice& stream) override;

    QByteArray SaveToBytes() const;
    void LoadFromBytes(QByteArrayView bytes);

private:
    bool FBinary = false;
};

// True for a text that can be a CollectionName: a letter or "_" first, then letters,
// digits and "_".
bool IsValidIdent(const QString& text);

} // namespace tunelog
