#pragma once
// The program's clipboard: file lists for copy and cut in the forms file managers use
// (text/uri-list and x-special/gnome-copied-files, whose first line is "copy" or "cut"; for
// cut also application/x-kde-cutselection; always the 4-byte little-endian "Preferred
// DropEffect": 1 copy, 2 move), web addresses, and
// whole persistent objects in the program's own format: the class name and ":" in UTF-16 LE
// followed by the object's binary component stream. A file URL carries the bytes of the name
// on disk (platform/FileNameBytes), also for a name that is not UTF-8.
#include <QString>
#include <QStringList>

#include <memory>

class QMimeData;

namespace tunelog {

class TPersistent;
class PersistentClass;

class TQKClipboard {
public:
    static constexpr quint32 DROPEFFECT_COPY = 1;
    static constexpr quint32 DROPEFFECT_MOVE = 2;

    TQKClipboard();
    ~TQKClipboard();
    TQKClipboard(const TQKClipboard&) = delete;
    TQKClipboard& operator=(const TQKClipboard&) = delete;

    // The MIME type of the persistent-object format.
    QString CF_PERSISTENT() const;
    // MIME types of the drop-effect formats and of the web address.
    static QString PreferredDropEffectFormat();
    static QString PerformedDropEffectFormat();
    static QString UrlFormat();

    // Nested: writes made between the outermost Open and Close replace the clipboard's
    // contents together when the outermost Close comes. Every routine below opens and
    // closes on its own as well.
    void Open();
    void Close();

    // FileNames: full paths, each ended by a 0 character.
    void CopyFilesToClipboard(const QString& FileNames);
    void CutFilesToClipboard(const QString& FileNames);
    // Nothing happens for an empty list.
    void CopyFilesToClipboard(const QStringList& FileNames);
    void CutFilesToClipboard(const QStringList& FileNames);

    // Replaces FileNames with the local files on the clipboard; PreferredDropEffect gets the
    // drop effect (0 when none is given). True when there was at least one file.
    bool GetFilesFromClipboard(QStringList& FileNames, quint32& PreferredDropEffect);
    // Appends the local files of the data; true when there was at least one.
    static bool GetFilesFromIDataObject(QStringList& FileNames, const QMimeData* dataObj);

    // Puts DataObj on the clipboard (the clipboard takes it over). Returns 0.
    int SetDataObject(QMimeData* DataObj);
    // Clipboard contents outlive the program through the desktop's clipboard manager;
    // nothing to do here. Returns 0.
    int FlushDataObject();

    // The web address on the clipboard, empty when there is none.
    QString GetURL();
    static QString GetUrlFromIDataObject(const QMimeData* DataObj);
    // The "Performed DropEffect" a drop target left, $FFFFFFFF when there is none.
    static quint32 CheckPerformedDropEffect(const QMimeData* DataObj);

    // Puts the object on the clipboard (replacing its contents).
    void SavePersistentToClipBoard(const TPersistent& APersistent);
    // Reads the object from the clipboard when the data there is of its class; otherwise
    // nothing happens. Damaged data throws EReadError and leaves the object partly read.
    void LoadPersistentFromClipBoard(TPersistent& APersistent);
    bool HasPersistentFormat(const QString& AClassName);
    bool HasFormat(const TPersistent& APersistent);
    bool HasFormat(const PersistentClass& APersistentClass);
    // The class name in the clipboard's persistent-object data (looked for among the first
    // 255 characters); empty when there is none.
    QString PersistentClassName();

    // One line per format of the clipboard, "<position> <MIME type>", while it is open.
    void DebugGetClipboardFormats(QStringList& AStrings);

private:
    QMimeData& pendingData();
    QByteArray persistentData();

    int m_openCount = 0;
    std::unique_ptr<QMimeData> m_pending;
};

// The program-wide clipboard object, created on first use.
TQKClipboard* QKClipboard();

} // namespace tunelog
