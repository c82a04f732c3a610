#pragma once
// Song search answers, the cache of search results, and the matching of a song's own text
// against the lyric previews of the results.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "songselect/QKLists.h"

class QXmlStreamReader;

namespace tunelog {

// One hit of a search.
class TSongSearchResult : public TCollectionItem {
    TUNELOG_PERSISTENT(TSongSearchResult)
public:
    // Copies another result (as SetItem of its collection does); a source of another class
    // fails with EConvertError.
    void Assign(const TPersistent& source) override;

    const QStringList& Authors() const { return FAuthors; }
    void SetAuthors(const QStringList& v) { FAuthors = v; }
    bool HasChordSheet() const { return FHasChordSheet; }
    void SetHasChordSheet(bool v) { FHasChordSheet = v; }
    bool HasVocalSheet() const { return FHasVocalSheet; }
    void SetHasVocalSheet(bool v) { FHasVocalSheet = v; }
    bool HasLeadSheet() const { return FHasLeadSheet; }
    void SetHasLeadSheet(bool v) { FHasLeadSheet = v; }
    bool HasLyrics() const { return FHasLyrics; }
    void SetHasLyrics(bool v) { FHasLyrics = v; }
    bool HasSoundSample() const { return FHasSoundSample; }
    void SetHasSoundSample(bool v) { FHasSoundSample = v; }
    bool HasChordPro() const { return FHasChordPro; }
    void SetHasChordPro(bool v) { FHasChordPro = v; }
    QString ID() const { return FID; }
    void SetID(const QString& v) { FID = v; }
    const QStringList& Keys() const { return FKeys; }
    void SetKeys(const QStringList& v) { FKeys = v; }
    qint32 SongNumber() const { return FSongNumber; }
    void SetSongNumber(qint32 v) { FSongNumber = v; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& v) { FTitle = v; }
    QString DefaultKey() const { return FDefaultKey; }
    void SetDefaultKey(const QString& v) { FDefaultKey = v; }
    // One line of the preview per text line, every line ended by CR LF.
    QString LyricsPreview() const { return FLyricsPreview; }
    void SetLyricsPreview(const QString& v) { FLyricsPreview = v; }

    // Fills the item from one element of "data"."results". A missing or mistyped member
    // raises EReadError (the members read before it stay set); a song number outside 32 bits
    // raises ERangeError.
    void LoadFromJson(const QJsonObject& node);
    // Fills the item from an XML hit element; the reader stands on its start element and is
    // left on its end element.
    void LoadFromXML(QXmlStreamReader& node);

private:
    bool FHasSoundSample = false;
    bool FHasChordSheet = false;
    QString FTitle;
    QString FID;
    bool FHasVocalSheet = false;
    bool FHasLyrics = false;
    QStringList FKeys;
    QStringList FAuthors;
    qint32 FSongNumber = 0;
    bool FHasLeadSheet = false;
    bool FHasChordPro = false;
    QString FDefaultKey;
    QString FLyricsPreview;
};

// The items of one search and the search that produced them.
class TSongSearchResults : public qklists::TCollection<TSongSearchResult> {
public:
    // The number of hits the service reports (may exceed the items read).
    qint32 TotalResults() const { return FTotalResults; }
    QString SearchKeyword() const { return FSearchKeyword; }
    void SetSearchKeyword(const QString& v) { FSearchKeyword = v; }
    bool MustHaveChordSheet() const { return FMustHaveChordSheet; }
    void SetMustHaveChordSheet(bool v) { FMustHaveChordSheet = v; }
    bool MustHaveLyrics() const { return FMustHaveLyrics; }
    void SetMustHaveLyrics(bool v) { FMustHaveLyrics = v; }

    // Reads a search answer: clears the items; a body that is no JSON object raises
    // ESongSelectException "Invalid JSon data", a missing or mistyped member EReadError.
    void LoadFromBytes(const QByteArray& json);
    // The first item whose ID equals `id` without regard to case; nullptr when none.
    TSongSearchResult* FindSong(const QString& id) const;

private:
    qint32 FTotalResults = 0;
    QString FSearchKeyword;
    bool FMustHaveChordSheet = false;
    bool FMustHaveLyrics = false;
};

// Every result set the client fetched, owned until the client ends. Entries are only added.
class TSongSearchResultCache {
public:
    // The first set, in the order added, whose keyword equals `keyword` without regard to case
    // and whose two flags equal the arguments; nullptr when none.
    TSongSearchResults* Find(const QString& keyword, bool mustHaveLyrics, bool mustHaveChordSheet) const;
    TSongSearchResults* Add(std::unique_ptr<TSongSearchResults> results);
    qsizetype Count() const { return qsizetype(FItems.size()); }
    TSongSearchResults* Items(qsizetype index) const { return FItems[size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<TSongSearchResults>> FItems;
};

// The normal form of a song text for matching: composed characters; blanks around hyphens
// removed; "ß" as "SS"; the characters ! ' ( ) , - . : ; ? and U+0092 removed; with
// joinLines, LF removed and CR made a blank; runs of blanks made one. No trimming, no case change.
QString NormalizeSongText(const QString& s, bool joinLines);

// The title as it is searched: "(", ")" and the digits removed, then trimmed.
QString CleanSearchTitle(const QString& title);

// The number of the one result whose preview lines all occur in the song text (upper case,
// normalised): > 0, 0 when none matches, -1 when more than one does, -2 when there are no
// results. Every result takes part in the matching, whatever its number: a preview with at
// least one line matches when each line that does not normalise to nothing occurs (so one
// whose lines all normalise to nothing matches any text; one without lines matches none).
// The single match gives 0 instead of its number when that number is not positive (no song
// of the service has one) or when its preview had no line left after normalising: neither
// names a song, yet both make another match ambiguous.
qint32 MatchSongNumber(const TSongSearchResults* results, const QString& songText);

} // namespace tunelog
