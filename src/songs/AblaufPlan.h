#pragma once
// The schedule: the ordered list of songs, other files and labels the presentation product
// shows in a service, and its file ("Autosave.col" in the product data folder).
//
// TAblaufPlanItem is one entry, TAblaufPlanItems the item list (a TmxJsCollection, so the
// file is a component stream in binary or text form; every save writes text), TAblaufPlan
// the schedule itself with its file operations. This is the model without a window: the
// schedule list control (songs/gui/AblaufPlanControl) derives from TAblaufPlan and plugs in
// through the protected virtual hooks below; a plain schedule reports list changes through
// OnItemsChanged.
//
// File format rules kept here beyond the component stream's own:
// - the object name is taken as the collection's name and written back, unless it is no
//   valid name (then the default "AblaufPlanItems" is used);
// - the collection's item list is the property "items" in exactly that spelling; any other
//   collection-level property (also "Items") is skipped;
// - item property names are matched without regard to case, "Data" and "Lang" included;
//   names an item does not have are skipped with their values;
// - "Data" is a binary value (the item's data block; length 0 = none), "Lang" a list of
//   integers of which 1..4 are taken into the language set.
// File names are kept with "/" as folder separator: a "\" read from a file becomes "/"
// unless the text holds "//" or "\\" (URLs and network paths stay as they are).
#include "foundation/dpCollection.h"
#include "platform/Colors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace tunelog {

class TAblaufPlan;
class TAblaufPlanItems;

// The colour identifiers written for and read from TColor values of a component stream.
const QList<std::pair<qint32, QString>>& ColorIdents();

// The order of captions and dropped file names: without regard to case, by the user's
// locale.
int CompareScheduleText(const QString& a, const QString& b);

enum TAblaufplanItemProp : quint8 { LoopBegin = 0, LoopEnd = 1 };
// A set of TAblaufplanItemProp in one byte: bit 0 LoopBegin, bit 1 LoopEnd.
using TAblaufplanItemProps = quint8;
inline constexpr TAblaufplanItemProps kLoopBegin = 1u << LoopBegin;
inline constexpr TAblaufplanItemProps kLoopEnd = 1u << LoopEnd;

// Something that can write itself into and read itself from an item's data block.
class IStreamPersist {
public:
    virtual ~IStreamPersist() = default;
    virtual void SaveToStream(QIODevice& stream) const = 0;
    virtual void LoadFromStream(QIODevice& stream) = 0;
};

class TAblaufPlanItem : public TCollectionItem {
    TUNELOG_PERSISTENT(TAblaufPlanItem)
public:
    // ImageIndex -1, BGColor clDefault, PrimaryLang 1, Color 0, everything else empty.
    TAblaufPlanItem();
    ~TAblaufPlanItem() override;

    // --- published, in stream order ---
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    const QString& CaptionFmtValue() const { return FCaptionFmtValue; }
    void SetCaptionFmtValue(const QString& value);
    quint32 Color() const { return FColor; }
    void SetColor(quint32 value);
    quint32 BGColor() const { return FBGColor; }
    void SetBGColor(quint32 value);
    QString BGFileName() const;
    void SetBGFileName(const QString& value);
    // The file the item stands for ("/" separators, see above). Setting it raises the
    // schedule's OnItemUpdateIcon.
    QString FileName() const;
    void SetFileName(const QString& value);
    bool Used() const { return FUsed; }
    void SetUsed(bool value);
    const QString& Video_Bookmarks() const { return FVideo_Bookmarks; }
    void SetVideo_Bookmarks(const QString& value) { FVideo_Bookmarks = value; }
    const QString& DVDStartPos() const { return FDVDStartPos; }
    void SetDVDStartPos(const QString& value) { FDVDStartPos = value; }
    qint32 Video_MarkIn() const { return FVideo_MarkIn; }
    void SetVideo_MarkIn(qint32 value) { FVideo_MarkIn = value; }
    qint32 Video_MarkOut() const { return FVideo_MarkOut; }
    void SetVideo_MarkOut(qint32 value) { FVideo_MarkOut = value; }
    qint32 DVD_MarkOutTitle() const { return FDVD_MarkOutTitle; }
    void SetDVD_MarkOutTitle(qint32 value) { FDVD_MarkOutTitle = value; }
    const QString& Content() const { return FContent; }
    void SetContent(const QString& value) { FContent = value; }
    const QString& StreamClass() const { return FStreamClass; }
    void SetStreamClass(const QString& value); // raises OnItemUpdateIcon
    quint8 PrimaryLang() const { return FPrimaryLang; }
    void SetPrimaryLang(quint8 value) { FPrimaryLang = value; }
    const QString& GUID() const { return FGUID; }
    void SetGUID(const QString& value) { FGUID = value; }
    const QString& VerseOrder() const { return FVerseOrder; }
    void SetVerseOrder(const QString& value) { FVerseOrder = value; }
    TAblaufplanItemProps Props() const { return FProps; }
    void SetProps(TAblaufplanItemProps value);
    qint32 LoopsRemaining() const { return FLoopsRemaining; }
    void SetLoopsRemaining(qint32 value);

    // --- not streamed as published properties ---
    // The data block ("Data"); absent rather than empty.
    const std::optional<QByteArray>& Data() const { return FData; }
    void SetData(std::optional<QByteArray> value) { FData = std::move(value); }
    // Language numbers, bit n for language n ("Lang").
    quint8 Lang() const { return FLang; }
    void SetLang(quint8 value) { FLang = value; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    qint32 ImageIndex() const { return FImageIndex; }
    void SetImageIndex(qint32 value);
    // The schedule that owns the item's collection, or nullptr.
    TAblaufPlan* AblaufPlan() const;
    TAblaufPlanItems* Items() const;

    // No stored file name and no data block.
    bool IsLabel() const;
    // The item is its schedule's current item or Selected.
    bool SelectedOrItemIndex() const;
    // Asks the schedule's control, when there is one, to scroll the item into view.
    void ScrollIntoView();
    // Creates the data block when there is none, empties it and lets `object` write itself.
    void SaveStream(const IStreamPersist& object);
    // Lets `object` read itself from the data block's start; nothing without a block.
    void LoadStream(IStreamPersist& object) const;

    // From another item: every published value (BGFileName and DVD_MarkOutTitle included),
    // ImageIndex, the language set and a copy of the data block; Selected is not copied.
    // Other sources: EConvertError.
    void Assign(const TPersistent& source) override;

    void writeExtraProperties(StreamWriter& writer, const QString& prefix) const override;
    bool readExtraProperty(const QString& name, StreamReader& reader) override;

private:
    void Changed();
    void UpdateIcon();

    QString FCaption;
    QString FCaptionFmtValue;
    quint32 FColor = 0;
    quint32 FBGColor = clDefault;
    QString FBGFileName;
    QString FFileName;
    bool FUsed = false;
    QString FVideo_Bookmarks;
    QString FDVDStartPos;
    qint32 FVideo_MarkIn = 0;
    qint32 FVideo_MarkOut = 0;
    qint32 FDVD_MarkOutTitle = 0;
    QString FContent;
    QString FStreamClass;
    quint8 FPrimaryLang = 1;
    QString FGUID;
    QString FVerseOrder;
    TAblaufplanItemProps FProps = 0;
    qint32 FLoopsRemaining = 0;

    std::optional<QByteArray> FData;
    quint8 FLang = 0;
    bool FSelected = false;
    qint32 FImageIndex = -1;
};

class TAblaufPlanItems : public TmxJsCollection {
    TUNELOG_PERSISTENT(TAblaufPlanItems)
public:
    // An empty list bound to `ablaufPlan` (may be nullptr).
    explicit TAblaufPlanItems(TAblaufPlan* ablaufPlan = nullptr);

    TAblaufPlan* AblaufPlan() const { return FAblaufPlan; }

    // Appends a new item. Adding, moving and removing items report a change of the whole
    // list; so does the end of Clear.
    TAblaufPlanItem* Add();
    // itemOrNull nullptr: a new item when the list has a schedule, else nullptr. The item is
    // then moved to `index` (negative or past the end: the last position). An item of
    // another list leaves that list first (its schedule treats it as removed) and gets a
    // new ID here.
    TAblaufPlanItem* AddItem(TAblaufPlanItem* itemOrNull, qint32 index);
    // A new item at `index`; nullptr for a list without a schedule.
    TAblaufPlanItem* Insert(qint32 index);
    // By Caption without regard to case in the user's locale; equal captions keep their order.
    void Sort();
    TAblaufPlanItem* FindItemID(qint32 id) const;
    // The last item whose stored file name equals fileName without regard to case.
    TAblaufPlanItem* FindItemIDFromFileName(const QString& fileName) const;
    TAblaufPlanItem* Last() const;
    TAblaufPlanItem* GetItem(qint32 index) const;
    void SetItem(qint32 index, const TAblaufPlanItem& value);
    // Removes every item inside one update.
    void Clear();
    // Copies the items of a collection source; the schedule treats its items as removed.
    void Assign(const TPersistent& source) override;

    // Nesting update; the end of the outermost one reports a change of the whole list.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    qint32 UpdateCount() const { return FUpdateCount; }

    // Change notification: a changed item, or nullptr for the whole list. Goes to the
    // schedule (also while an update is under way: the schedule decides).
    void Changed(TAblaufPlanItem* item);

    // Reads the schedule file layout from `stream` (either form); see the header comment.
    void LoadFromStream(QIODevice& stream) override;
    // The same from bytes; `beforeItem` (when given) is called before every item is read, and
    // what it throws ends the read.
    void LoadFromBytes(QByteArrayView bytes, const std::function<void()>& beforeItem = nullptr);

private:
    // Every item is about to go at once, none of them telling the schedule on its own.
    void ItemsClearing();

    TAblaufPlan* FAblaufPlan;
    qint32 FUpdateCount = 0;
};

class TAblaufPlan {
public:
    TAblaufPlan();
    virtual ~TAblaufPlan();
    TAblaufPlan(const TAblaufPlan&) = delete;
    TAblaufPlan& operator=(const TAblaufPlan&) = delete;

    TAblaufPlanItems& Items() { return FItems; }
    const TAblaufPlanItems& Items() const { return FItems; }
    // The file last loaded or saved.
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value) { FFileName = value; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    qint32 ButtonHeight() const { return FButtonHeight; }
    virtual void SetButtonHeight(qint32 value) { FButtonHeight = value; }
    // The current item; a schedule without a control has none.
    virtual qint32 ItemIndex() const { return -1; }
    // True while a load runs.
    bool Loading() const { return FLoading > 0; }

    // Replaces the items with the file's. An empty name or a missing file gives an empty
    // list without error and leaves FileName as it was; a damaged file raises its read
    // error (EReadError / EParserError) with the list empty, and so does a file larger than
    // any real schedule (kMaxScheduleFileSize), which is not read at all. Modified is False
    // afterwards.
    void LoadFromFile(const QString& absoluteFileName);
    // The same, asking `stopRequested` before every item it reads: once it says so, the load
    // ends at once with the list and FileName empty, as after a failed load, and the result
    // is false (true when the whole file, or no file, was read). A large schedule read on a
    // worker thread can so be given up.
    bool LoadFromFile(const QString& absoluteFileName, const std::function<bool()>& stopRequested);
    // 128 MiB: a schedule of 200,000 songs takes some 40 MiB in text form.
    static constexpr qint64 kMaxScheduleFileSize = qint64(128) << 20;
    // The same from the stream's position; FileName becomes empty first.
    void LoadFromStream(QIODevice& stream);
    // Appends the file's items after the current ones (a missing file raises EFileError and
    // changes nothing). FileName stays.
    void AppendFromFile(const QString& absoluteFileName);
    void AppendFromStream(QIODevice& stream);
    // Writes the text form through a temporary file that replaces the target (a failure
    // raises EFileError and leaves the old file); sets FileName and clears Modified. An
    // empty name does nothing.
    void SaveToFile(const QString& absoluteFileName);
    // The same without touching FileName and Modified.
    void SaveToFileCopy(const QString& absoluteFileName);
    void SaveToStream(QIODevice& stream);
    // Switches the items to text form and writes them.
    void SaveToStreamCopy(QIODevice& stream);
    // No items, FileName empty, Modified False.
    void Clear();
    // Copies the items (and the collection name) and ButtonHeight.
    void Assign(const TAblaufPlan& source);

    // Raised when an item's FileName or StreamClass is set and for every appended item: the
    // owner's chance to set the item's ImageIndex.
    std::function<void(TAblaufPlan& plan, TAblaufPlanItem& item)> OnItemUpdateIcon;
    // Change notifications outside updates (the default ItemsChanged); Modified is left as
    // it is.
    std::function<void(TAblaufPlanItem* itemOrNullForAll)> OnItemsChanged;

protected:
    friend class TAblaufPlanItem;
    friend class TAblaufPlanItems;
    // Every change notification of the items: a changed item, or nullptr for the whole list,
    // also while an update is under way. The default calls OnItemsChanged outside updates.
    virtual void ItemsChanged(TAblaufPlanItem* itemOrNullForAll);
    // An item is about to leave the list (freed or moved to another list); it still has its
    // index.
    virtual void ItemRemoving(TAblaufPlanItem& item) {}
    // Every item is about to go at once (a load, an assignment, Clear); the items are not
    // told one by one, so nothing may keep pointing at one of them.
    virtual void ItemsClearing() {}
    virtual void ScrollItemIntoView(qint32 index) {}

private:
    struct LoadingScope;
    QByteArray SaveBytes();
    bool loadFromStream(QIODevice& stream, const std::function<bool()>& stopRequested);

    TAblaufPlanItems FItems{this};
    QString FFileName;
    bool FModified = false;
    qint32 FButtonHeight = 24;
    qint32 FLoading = 0;
};

} // namespace tunelog
