#pragma once
// The in-memory song tables behind the song grid.
//
// A SongTable holds one record per song: a record number that the table assigns itself and
// the 31 song fields (SongField), each of which may be Null. The table keeps its records in
// one fixed order (by Title, or by AblaufplanIndex for the schedule table), carries a
// case-insensitive index on Title, lets one record at a time be edited (edit / setValue /
// post / cancel) and runs a before-post hook on every post, which may refuse the post by
// throwing. Bound views are told about changes through SongTableListener; while the display
// updates are suspended (disableControls) nothing is reported, and the outermost
// enableControls reports one reset when anything changed.
//
// Storage is compact: a record holds its texts as implicitly shared QStrings (a null QString
// is a Null text; an empty text is stored as Null) and its integers in a small array with a
// null bit mask; nothing is kept per field beyond that.
#include "platform/FileStamp.h"
#include <QCollator>
#include <QCollatorSortKey>

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace tunelog {

// The fields of both song tables in their order. RecNo is the table's own record number;
// the others carry the numbers 1..31 of the song field list.
enum class SongField : int {
    RecNo = 0,
    AbsoluteFileName,
    Folder,
    FileName,
    Title,
    OTitle,
    Key,
    Author,
    Musik,
    Translation,
    Copyright,
    NatCopyright,
    Rights,
    SongBook,
    QuickFind,
    CCLI,
    Bible,
    ChurchSongID,
    HasChords,
    LangCount,
    Comment,
    AddCopyrightInfo,
    SongQAText,
    SongQACopyright,
    SongQALayout,
    SongQASongID,
    SongQAPublisher,
    TitleLang2,
    TitleLang3,
    TitleLang4,
    AblaufplanIndex,
    TransposedKey,
};
inline constexpr int kSongFieldCount = 32; // RecNo plus the 31 song fields

enum class SongFieldType {
    Integer, // qint32 (RecNo, LangCount, the five SongQA marks, AblaufplanIndex)
    Boolean, // HasChords
    Text, // sized text
    Memo, // unlimited text (Comment, AddCopyrightInfo)
    AnsiText, // sized 8-bit text (TransposedKey)
};

// Field name as the tables spell it ("AbsoluteFileName", "Musik", "RecNo", ...).
QString songFieldName(SongField field);
// The field of that name, compared without regard to case; nullopt for none.
std::optional<SongField> songFieldByName(QStringView name);
SongFieldType songFieldType(SongField field);
// RecNo, Folder and HasChords cannot be changed through an edit.
bool songFieldReadOnly(SongField field);
inline bool isTextField(SongField f)
{
    const SongFieldType t = songFieldType(f);
    return t == SongFieldType::Text || t == SongFieldType::Memo || t == SongFieldType::AnsiText;
}

// '' for Null (an invalid or null QVariant), else the value's text.
QString NullToText(const QVariant& value);

// One record's values. Texts: a null or empty QString is Null. Integers and the Boolean:
// a value or Null. Copying a record is cheap (the texts are shared).
class SongRecord {
public:
    SongRecord();

    qint32 recNo() const { return m_recNo; }

    bool isNull(SongField field) const;
    void setNull(SongField field);

    // Text of a text field, or the decimal text of an integer field, "True"/"False" for
    // HasChords; "" for Null.
    QString text(SongField field) const;
    // Text fields only; an empty text stores Null.
    void setText(SongField field, const QString& value);

    // Integer fields (and HasChords as 0/1); nullopt for Null.
    std::optional<qint32> integer(SongField field) const;
    void setInteger(SongField field, std::optional<qint32> value);

    bool boolean(SongField field) const; // HasChords; Null reads False
    void setBoolean(SongField field, bool value);

    // Generic access: an invalid QVariant for Null; QString for texts, int for integers,
    // bool for HasChords. setValue converts: an invalid or null QVariant stores Null; a
    // text field takes the value's text; an integer field takes a number, or a text
    // that is a whole number (see parseIntegerText), else EConvertError.
    QVariant value(SongField field) const;
    void setValue(SongField field, const QVariant& value);

    // What the song file held when this record was read from it (invalid for a record made
    // otherwise). A writer compares it with the file before replacing the file.
    const platform::FileStamp& fileStamp() const { return m_fileStamp; }
    void setFileStamp(const platform::FileStamp& stamp) { m_fileStamp = stamp; }

    // The collation key of the title made when the record was read (for the collator its
    // table names, SongTable::titleCollator); null when none was made or the title changed
    // since.
    const QCollatorSortKey* titleSortKey() const { return m_titleKey ? &*m_titleKey : nullptr; }
    void setTitleSortKey(const QCollatorSortKey& key) { m_titleKey = key; }

    // Same values (neither the record number, the file stamp nor the title key is compared).
    bool operator==(const SongRecord& other) const;

private:
    friend class SongTable;
    static constexpr int kTextSlots = 23;
    static constexpr int kIntSlots = 8;
    std::array<QString, kTextSlots> m_texts;
    std::array<qint32, kIntSlots> m_ints{};
    quint32 m_intNull = 0xFFFFFFFFu; // bit i set: integer slot i is Null
    qint32 m_recNo = 0;
    platform::FileStamp m_fileStamp;
    std::optional<QCollatorSortKey> m_titleKey;
};

// The two collators order every pair of texts alike (same locale and options).
bool sameCollation(const QCollator& a, const QCollator& b);

// A text for an integer field: blanks around it are ignored; "" is Null (nullopt with
// *ok true); otherwise an optional sign and decimal digits, or "$" and hexadecimal digits,
// within 32 bits, else *ok false.
std::optional<qint32> parseIntegerText(QStringView text, bool* ok);

// The order a table's records are to take and the ranks of their title keys, worked out
// apart from the table (SongTable::workOutOrder) and then taken over (SongTable::applyOrder).
struct SongTableOrder {
    std::vector<int> rows; // the stored rows in table order
    std::vector<qint32> ranks; // the title key ranks in that order; empty when a record has no key
};

enum class SongTableKind {
    AllSongs, // sorted by Title (case-sensitive), wide field sizes
    Schedule, // sorted by AblaufplanIndex, narrower field sizes
};

enum class SongTableState { Browse, Edit, Insert };

class SongTable;

// Receives the changes of a table, row numbers in table order. While the display updates
// are suspended only tableReset pairs are sent (once, at the end).
//
// Neither side outlives the other's knowledge of it: a listener leaves every table it
// listens to when it is destroyed, and a table destroyed first forgets its listeners. So a
// listener never calls removeListener from its destructor (its table may be gone); it calls
// it only to stop listening early.
class SongTableListener {
public:
    SongTableListener() = default;
    SongTableListener(const SongTableListener&) = delete;
    SongTableListener& operator=(const SongTableListener&) = delete;
    virtual ~SongTableListener();
    virtual void tableAboutToReset() = 0;
    virtual void tableReset() = 0;
    virtual void rowAboutToBeInserted(int row) = 0;
    virtual void rowInserted() = 0;
    virtual void rowAboutToBeRemoved(int row) = 0;
    virtual void rowRemoved() = 0;
    // A row's values changed (also the pending edit's values); it stays where it is.
    virtual void rowChanged(int row) = 0;
    // A posted row moves from `from` to the position before `to` (as QAbstractItemModel's
    // beginMoveRows counts).
    virtual void rowAboutToBeMoved(int from, int to) = 0;
    virtual void rowMoved() = 0;
    // A stored record is about to change or be freed (an edit posted, a value assigned, a
    // record deleted, the table cleared or destroyed, the title keys dropped); told also while
    // the display updates are suspended. Work on another thread that reads the stored records
    // stops reading them before this returns.
    virtual void recordsAboutToChange() {}

private:
    friend class SongTable;
    std::vector<SongTable*> m_tables; // the tables this listener is registered with
};

class SongTable {
public:
    // Runs inside post() with the table in Edit or Insert state; editBuffer() is the record
    // being posted and setValue may still change it. Throwing refuses the post: the
    // exception leaves post() and the table stays in its edit state with its values.
    using BeforePostHook = std::function<void(SongTable& table)>;

    explicit SongTable(SongTableKind kind, QString name = {});
    ~SongTable();
    SongTable(const SongTable&) = delete;
    SongTable& operator=(const SongTable&) = delete;

    SongTableKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    // Size in characters of a sized text field in this table (what an editor may let a
    // user type); 0 for the other fields. Values are stored whole whatever their length.
    int fieldSize(SongField field) const;

    // --- records, in table order ---
    int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    // The stored record at `row` (the pending edit's values are in editBuffer()).
    const SongRecord& record(int row) const;
    // A hint for a pass that reads one field of many rows, records being scattered over the
    // heap: asks the processor for the field's place in the record at `row` (`text` false),
    // or, once that is at hand, for the text it holds (`text` true), so that the fetches of
    // several rows overlap. Rows out of range are ignored.
    void prefetchField(int row, SongField field, bool text) const;
    // The value shown for a row: the pending edit's value for the row being edited.
    QVariant value(int row, SongField field) const;
    // The row of the record whose AbsoluteFileName equals `fileName` exactly
    // (case-sensitive, whole value); the first in table order; -1 for none.
    int findFileName(QStringView fileName) const;
    // The record numbers of the records whose AbsoluteFileName equals `fileName` exactly, in
    // table order.
    std::vector<qint32> recNosOfFileName(QStringView fileName) const;
    // The row of the record with that record number; -1 for none. Looks where the number was
    // last seen first: a run of lookups costs one pass over the table, not one each.
    int rowOfRecNo(qint32 recNo) const;
    // Case-insensitive Title index: the first row, in the index's order, whose Title equals
    // `title` without regard to case (Null matches ""); -1 for none.
    int locateTitle(QStringView title) const;
    // Row numbers in the order of the Title index (titles compared without case, equal
    // titles in table order).
    std::vector<int> titleIndexOrder() const;

    // --- changes ---
    // Appends `record` (its RecNo is replaced by the table's next number): the table
    // enters Insert state with the record as its buffer and posts it, so the before-post
    // hook runs. When the hook throws, nothing is added and the exception passes on.
    // Returns the new record's number. Throws when an edit is pending.
    qint32 appendRecord(SongRecord record);
    // The same for a record built on the heap elsewhere (a reader thread): without a
    // before-post hook the table keeps that very block instead of copying the record.
    qint32 appendRecord(std::unique_ptr<SongRecord> record);
    // Many records built elsewhere, taken without looking into them (a large schedule):
    // numberRecords gives them record numbers from `firstRecNo` on (on any thread: it touches
    // only those records); takeNumberedRecords then takes the whole list when the table is
    // empty, suspended and in browse state without a before-post hook, `firstRecNo` is still
    // nextRecNo() and the table orders by schedule position (the caller gave the records
    // rising positions). Otherwise it takes nothing and returns false.
    qint32 nextRecNo() const { return m_nextRecNo; }
    static void numberRecords(std::vector<std::unique_ptr<SongRecord>>& records, qint32 firstRecNo);
    bool takeNumberedRecords(std::vector<std::unique_ptr<SongRecord>>& records, qint32 firstRecNo);
    // Changes a stored value directly: no edit cycle and no before-post hook (for updates
    // whose song file was already written). A pending edit of that row gets the value too;
    // a pending edit of another row is left alone. The row may move.
    void assignValue(int row, SongField field, const QVariant& value);
    // The song file of the record at `row` was written with these bytes (outside an edit
    // cycle): the record and a pending edit of it take the new stamp.
    void assignFileStamp(int row, const platform::FileStamp& stamp);
    // Deletes the record at `row` (a pending edit of that row is dropped).
    void deleteRecord(int row);
    // Deletes every record (dropping any pending edit) inside its own display suspension.
    void clear();

    // --- the one pending edit ---
    SongTableState state() const { return m_state; }
    // The row being edited (Edit state), -1 otherwise.
    int editRow() const;
    // Starts editing the record at `row`; the same row again is a no-op; another pending
    // edit must be posted or cancelled first (EAssertionFailed otherwise).
    void edit(int row);
    const SongRecord& editBuffer() const;
    // Changes a value of the record being edited or inserted (EAssertionFailed in Browse
    // state or for a read-only field; EConvertError for a value the field cannot take).
    void setValue(SongField field, const QVariant& value);
    // The record being edited or inserted takes a new file stamp (the before-post hook that
    // wrote its file gives it the stamp of what it wrote). EAssertionFailed in Browse state.
    void setFileStamp(const platform::FileStamp& stamp);
    // The buffer differs from the stored record (or, while inserting, always true).
    bool isModified() const;
    // Runs the before-post hook and stores the buffer; the table returns to Browse state
    // and keeps its order. No-op in Browse state.
    void post();
    // Drops the pending edit. No-op in Browse state.
    void cancel();

    void setBeforePost(BeforePostHook hook) { m_beforePost = std::move(hook); }
    const BeforePostHook& beforePost() const { return m_beforePost; }

    // --- display updates ---
    // Nesting suspension of the listener notifications; the outermost enableControls
    // restores the order and reports one reset when anything changed meanwhile.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    void addListener(SongTableListener* listener);
    void removeListener(SongTableListener* listener);

    // The collation the song grid sorts titles by: the song scan gives the records it reads
    // their title's key for it (SongRecord::titleSortKey), so the grid need not make them.
    // Another collation drops the keys the records have.
    void setTitleCollator(std::optional<QCollator> collator);
    const std::optional<QCollator>& titleCollator() const { return m_titleCollator; }
    // The rank of each stored record's title key, in table order (equal keys, equal rank),
    // when every record has a key; empty otherwise. Made when first asked for and kept
    // until a record is added, changed or removed.
    const std::vector<qint32>& titleKeyRanks() const;
    // Whether titleKeyRanks() has them at hand (else it makes them, sorting every key).
    bool titleKeyRanksMade() const { return m_titleKeyRanksValid; }

    // Puts the records in table order now; otherwise that is done when next needed.
    void sortNow() const { ensureSorted(); }

    // The table order and the title key ranks (titleKeyRanks), worked out from the stored
    // records without changing the table, so another thread may do it while this one leaves
    // the table alone (its display updates suspended). nullopt when `stop` became true
    // meanwhile (checked every few thousand comparisons).
    std::optional<SongTableOrder> workOutOrder(const std::atomic<bool>& stop) const;
    // Takes over an order worked out since the records last changed.
    void applyOrder(SongTableOrder order);

    // The program ends: the records leave the table (which is empty at once, reported as a
    // reset) without being freed one by one; the process's end takes them. Never for a
    // table the program goes on using.
    void leaveRecordsToProcessEnd();

    // Bytes held by the table beyond the text payload: records, order and index vectors.
    size_t overheadBytes() const;

private:
    bool lessInOrder(const SongRecord& a, const SongRecord& b) const;
    // The stored rows in table order (the identity when they are in order); throws
    // OrderStopped when `stop` (may be null) became true.
    std::vector<int> rowOrder(const std::atomic<bool>* stop) const;
    void applyRowOrder(const std::vector<int>& order) const;
    // The title key ranks of the stored rows taken in `order`; empty when a record has no key.
    std::vector<qint32> keyRanks(const std::vector<int>& order, const std::atomic<bool>* stop) const;
    void ensureSorted() const;
    int sortedPosition(const SongRecord& rec, int skipRow) const;
    void invalidateTitleIndex() const;
    void buildTitleIndex() const;
    // The row m_rowByRecNo last saw `recNo` at when a record of that number is still there.
    int rowSeenForRecNo(qint32 recNo) const;
    void rebuildRowByRecNo() const;
    void storeBuffer();
    void insertStored(std::unique_ptr<SongRecord> rec);
    void reposition(int oldRow);
    void notifyChanged(int row);
    // Tells every listener, suspended or not (SongTableListener::recordsAboutToChange).
    void recordsAboutToChange() const;
    template <typename F> void notify(F&& f);

    SongTableKind m_kind;
    QString m_name;
    mutable std::vector<std::unique_ptr<SongRecord>> m_rows;
    // Frees the records a clear() dropped: tens of thousands take a noticeable moment.
    std::unique_ptr<QThread> m_disposer;
    mutable bool m_needsSort = false;
    mutable std::vector<const SongRecord*> m_titleIndex;
    mutable bool m_titleIndexValid = false;
    mutable std::vector<qint32> m_titleKeyRanks;
    mutable bool m_titleKeyRanksValid = false;
    // The row of each record number (from m_rowByRecNoBase on) when last looked at; a row may
    // have moved since, so every use checks it against the record found there.
    mutable std::vector<int> m_rowByRecNo;
    mutable qint32 m_rowByRecNoBase = 0;
    qint32 m_nextRecNo = 1;

    SongTableState m_state = SongTableState::Browse;
    const SongRecord* m_editRecord = nullptr; // Edit state: the stored record being edited
    SongRecord m_buffer;
    BeforePostHook m_beforePost;

    int m_disableCount = 0;
    bool m_changedWhileDisabled = false;
    std::vector<SongTableListener*> m_listeners;
    std::optional<QCollator> m_titleCollator;
};

// Suspends a table's display updates for the guard's lifetime.
class SongTableUpdateGuard {
public:
    explicit SongTableUpdateGuard(SongTable& table) : m_table(table) { m_table.disableControls(); }
    ~SongTableUpdateGuard() { m_table.enableControls(); }
    SongTableUpdateGuard(const SongTableUpdateGuard&) = delete;
    SongTableUpdateGuard& operator=(const SongTableUpdateGuard&) = delete;

private:
    SongTable& m_table;
};

// Detaches the before-post hooks of the given tables and attaches the kept hooks again
// when the guard goes out of scope, whichever way the scope is left.
class BeforePostDetachGuard {
public:
    explicit BeforePostDetachGuard(std::initializer_list<SongTable*> tables);
    ~BeforePostDetachGuard();
    BeforePostDetachGuard(const BeforePostDetachGuard&) = delete;
    BeforePostDetachGuard& operator=(const BeforePostDetachGuard&) = delete;

private:
    std::vector<std::pair<SongTable*, SongTable::BeforePostHook>> m_kept;
};

} // namespace tunelog
