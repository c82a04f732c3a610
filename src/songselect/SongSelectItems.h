#pragma once
// What the further calls of the SongSelect client return: a song's details, its lyric preview,
// its full lyrics in parts, the account's access rights and the API's version, with the
// readers of the service's answers; the chord-sheet styles; and the client's per-song caches.
//
// Readers: a body that is not one JSON object raises ESongSelectException "Invalid JSon data";
// a member that is missing or has another type raises EReadError (see SongSelectJson.h), an
// element of "lyricParts" that is not an object EConvertError. Each reader first resets what
// it fills; when it fails, what it read before the failure stays set. Numbers read are the low
// 32 bits of the value.
#include <QList>
#include <QString>
#include <QStringList>

#include "songselect/QKLists.h"

class QIODevice;
class QXmlStreamReader;
class QJsonObject;

namespace tunelog {

// The short preview of a song's lyrics.
class TLyricsPreview : public TCollectionItem {
    TUNELOG_PERSISTENT(TLyricsPreview)
public:
    // Copies another preview (as SetItem of its collection does); a source of another class
    // fails with EConvertError.
    void Assign(const TPersistent& source) override;

    const QStringList& LyricsPreview() const { return FLyricsPreview; }
    QString SongID() const { return FSongID; }
    void SetSongID(const QString& v) { FSongID = v; }
    qint32 SongNumber() const { return FSongNumber; }
    void SetSongNumber(qint32 v) { FSongNumber = v; }

    // "data": "songNumber", "songID" and "lyricsPreview", whose text is split at every LF into
    // lines trimmed of blanks and control characters (an empty preview has no lines).
    void LoadFromStream(QIODevice& stream);

private:
    QStringList FLyricsPreview;
    QString FSongID;
    qint32 FSongNumber = 0;
};

// One part of a song's lyrics (a verse, the chorus, ...).
class TLyricPart : public TCollectionItem {
    TUNELOG_PERSISTENT(TLyricPart)
public:
    // Copies another part (as SetItem of its collection does); a source of another class
    // fails with EConvertError.
    void Assign(const TPersistent& source) override;

    const QStringList& Lyrics() const { return FLyrics; }
    QString PartType() const { return FPartType; }
    qint32 PartTypeNumber() const { return FPartTypeNumber; }
    QString PartLabel() const { return FPartLabel; }

    // "partType", "partLabel", "partTypeNumber" and "lyrics" (split into lines).
    void LoadFromJson(const QJsonObject& node);
    // The children "Lyrics" (split at "|", pieces trimmed), "PartType" and "PartTypeNumber"
    // (0 when missing; not a number: EConvertError); the label is not read. The reader stands
    // on the part's start element and is left on its end element.
    void LoadFromXML(QXmlStreamReader& node);

private:
    qint32 FPartTypeNumber = 0;
    QString FPartType;
    QStringList FLyrics;
    QString FPartLabel;
};

// A song's full lyrics.
class TLyrics : public TCollectionItem {
    TUNELOG_PERSISTENT(TLyrics)
public:
    // Copies another song's lyrics, parts included (as SetItem of its collection does); a source of another class
    // fails with EConvertError.
    void Assign(const TPersistent& source) override;

    const QStringList& Authors() const { return FAuthors; }
    const QStringList& Copyrights() const { return FCopyrights; }
    const qklists::TCollection<TLyricPart>& LyricParts() const { return FLyricParts; }
    QString CCLID() const { return FCCLID; }
    void SetCCLID(const QString& v) { FCCLID = v; }
    QString Disclaimer() const { return FDisclaimer; }
    void SetDisclaimer(const QString& v) { FDisclaimer = v; }
    QString SongID() const { return FSongID; }
    void SetSongID(const QString& v) { FSongID = v; }
    qint32 SongNumber() const { return FSongNumber; }
    void SetSongNumber(qint32 v) { FSongNumber = v; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& v) { FTitle = v; }

    // "data": "authors", "copyrights" (plain values), "songNumber", "songID", "disclaimer",
    // "title", "cclid" and the parts "lyricParts".
    void LoadFromStreamJson(QIODevice& stream);
    // The parts one after another, separated by one empty line, every line ended by CR LF and
    // the whole ended by one empty line ("" without parts).
    QString Text() const;

private:
    QString FCCLID;
    qklists::TCollection<TLyricPart> FLyricParts;
    QString FDisclaimer;
    QString FTitle;
    qint32 FSongNumber = 0;
    QStringList FAuthors;
    QString FSongID;
    QStringList FCopyrights;
};

// A song's details.
class TSongInfo : public TCollectionItem {
    TUNELOG_PERSISTENT(TSongInfo)
public:
    // Copies another song's details (as SetItem of its collection does); a source of another class
    // fails with EConvertError.
    void Assign(const TPersistent& source) override;

    const QStringList& AlsoKnownAs() const { return FAlsoKnownAs; }
    const QStringList& Authors() const { return FAuthors; }
    const QStringList& Catalogs() const { return FCatalogs; }
    const QStringList& Copyrights() const { return FCopyrights; }
    bool HasChordSheet() const { return FHasChordSheet; }
    bool HasVocalSheet() const { return FHasVocalSheet; }
    bool HasLeadSheet() const { return FHasLeadSheet; }
    bool HasLyrics() const { return FHasLyrics; }
    QString ID() const { return FID; }
    // Kept from an earlier answer when the latest has no default key.
    QString DefaultKey() const { return FDefaultKey; }
    qint32 SongNumber() const { return FSongNumber; }
    const QStringList& Themes() const { return FThemes; }
    QString Title() const { return FTitle; }

    // "data": the lists "alsoKnownAs", "authors", "catalogs", "copyrights" and "themes", the
    // "exists" flags of "content", "id", the first element of "defaultKey", "songNumber",
    // "Tempo" (may be missing or null) and "title".
    void LoadFromStreamJSon(QIODevice& stream);

private:
    bool FHasChordSheet = false;
    QStringList FCatalogs;
    QString FTempo;
    QString FTitle;
    QString FID;
    bool FHasVocalSheet = false;
    QStringList FCopyrights;
    bool FHasLyrics = false;
    QStringList FAlsoKnownAs;
    QStringList FThemes;
    QStringList FKeys; // the service sends no key list; kept empty
    QStringList FAuthors;
    qint32 FSongNumber = 0;
    bool FHasLeadSheet = false;
    QString FDefaultKey;
};

// What the logged-in account may do.
class TSongSelectAccessRights {
public:
    QString AccountNumber() const { return FAccountNumber; }
    void SetAccountNumber(const QString& v) { FAccountNumber = v; }
    QString LinkedOrganization() const { return FLinkedOrganization; }
    void SetLinkedOrganization(const QString& v) { FLinkedOrganization = v; }
    bool HasAccessToSongMetaData() const { return FHasAccessToSongMetaData; }
    void SetHasAccessToSongMetaData(bool v) { FHasAccessToSongMetaData = v; }
    bool HasAccessToChordPro() const { return FHasAccessToChordPro; }
    void SetHasAccessToChordPro(bool v) { FHasAccessToChordPro = v; }
    bool HasAccessToReportRehearseUsageOnRecordings() const { return FHasAccessToReportRehearseUsageOnRecordings; }
    void SetHasAccessToReportRehearseUsageOnRecordings(bool v) { FHasAccessToReportRehearseUsageOnRecordings = v; }
    bool HasAccessToLyrics() const { return FHasAccessToLyrics; }
    void SetHasAccessToLyrics(bool v) { FHasAccessToLyrics = v; }
    bool HasAccessToReportUsageOnSongs() const { return FHasAccessToReportUsageOnSongs; }
    void SetHasAccessToReportUsageOnSongs(bool v) { FHasAccessToReportUsageOnSongs = v; }
    bool HasAccessToReportStreamUsageOnRecordings() const { return FHasAccessToReportStreamUsageOnRecordings; }
    void SetHasAccessToReportStreamUsageOnRecordings(bool v) { FHasAccessToReportStreamUsageOnRecordings = v; }
    bool HasAccessToChordSheet() const { return FHasAccessToChordSheet; }
    void SetHasAccessToChordSheet(bool v) { FHasAccessToChordSheet = v; }

    // "data": "linkedOrganization", "accountNumber", and each right as the member "hasAccess"
    // of its object ("songMetadata", "chordSheet", "chordPro", "lyrics",
    // "reportStreamUsageOnRecordings", "reportUsageOnSongs", "reportRehearseUsageOnRecordings").
    void LoadFromStreamJson(QIODevice& stream);

private:
    QString FAccountNumber;
    QString FLinkedOrganization;
    bool FHasAccessToSongMetaData = false;
    bool FHasAccessToChordPro = false;
    bool FHasAccessToReportRehearseUsageOnRecordings = false;
    bool FHasAccessToLyrics = false;
    bool FHasAccessToReportUsageOnSongs = false;
    bool FHasAccessToReportStreamUsageOnRecordings = false;
    bool FHasAccessToChordSheet = false;
};

// The version of the SongSelect API.
class TSongSelectVersion {
public:
    QString ApiName() const { return FApiName; }
    void SetApiName(const QString& v) { FApiName = v; }
    QString Version() const { return FVersion; }
    void SetVersion(const QString& v) { FVersion = v; }
    QString Build() const { return FBuild; }
    void SetBuild(const QString& v) { FBuild = v; }
    QString Copyright() const { return FCopyright; }
    void SetCopyright(const QString& v) { FCopyright = v; }

    // All four values empty.
    void Clear();
    // "data": "apiName", "version", "build" and "copyright".
    void LoadFromStreamJson(QIODevice& stream);

private:
    QString FVersion;
    QString FApiName;
    QString FBuild;
    QString FCopyright;
};

// The notation of chords in a chord sheet or ChordPro text; sent as its name.
enum class TChordSheetStyle { Standard, Number, DoReMiFixed, DoReMiMovable };
QString ChordSheetStyleName(TChordSheetStyle style);

// The "chordPro" text of "data" of a ChordPro answer.
QString ReadChordProAnswer(QIODevice& stream);

// The client's cache of one kind of song item, keyed by the song number that was asked for
// (an answer may carry another number). Owns its items; entries are only added.
template <class T>
class TSongItemCache {
public:
    T* Find(qint32 songNumber) const
    {
        const qsizetype i = FKeys.indexOf(songNumber);
        return i < 0 ? nullptr : FItems.GetItem(qint32(i));
    }
    // A new item filled by `load`; it enters the cache under `songNumber` only when `load`
    // returns, and is freed when `load` raises.
    template <class Load>
    T* Add(qint32 songNumber, Load&& load)
    {
        T* item = FItems.Add();
        try {
            load(*item);
        } catch (...) {
            delete item;
            throw;
        }
        FKeys.append(songNumber);
        return item;
    }
    qint32 Count() const { return FItems.Count(); }

private:
    qklists::TCollection<T> FItems;
    QList<qint32> FKeys;
};

} // namespace tunelog
