/*
 * Keeps song records in sorted order behind an edit cycle: edit or an append fills one buffer,
 * setValue changes it, post stores it and puts the record in its sorted place, cancel drops it.
 * Each record sits in its own heap block, so its address outlives sorting and moving, which the
 * edit pointer and the title index rely on. While controls are disabled, changes just set flags,
 * and the last enableControls sorts once and resets the listeners. Order and title ranks can also
 * be worked out apart and handed in through applyOrder. Title index, ranks and the record-number
 * map are caches, dropped or checked when rows change.
 */
#include "songs/SongTable.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "foundation/ReleaseInBackground.h"
#include "foundation/StopCheck.h"

#include <QThread>

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>

namespace tunelog {

QString NullToText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1StringView(""));
    return value.toString();
}

namespace {

// Slots count separately for texts and for integers, since they index two arrays of the record:
// Title and SongQACopyright both have slot 3 without touching each other. Booleans live among the
// integers.
struct FieldInfo {
    const char* name;
    SongFieldType type;
    int slot; // text slot or integer slot; -1 for RecNo
    int sizeAll; // size in the all-songs table (text fields)
    int sizeSchedule; // size in the schedule table
};

// Indexed by SongField.
constexpr FieldInfo kFields[kSongFieldCount] = {
    {"RecNo", SongFieldType::Integer, -1, 0, 0},
    {"AbsoluteFileName", SongFieldType::Text, 0, 255, 255},
    {"Folder", SongFieldType::Text, 1, 255, 125},
    {"FileName", SongFieldType::Text, 2, 255, 255},
    {"Title", SongFieldType::Text, 3, 255, 100},
    {"OTitle", SongFieldType::Text, 4, 255, 100},
    {"Key", SongFieldType::Text, 5, 20, 20},
    {"Author", SongFieldType::Text, 6, 255, 100},
    {"Musik", SongFieldType::Text, 7, 255, 100},
    {"Translation", SongFieldType::Text, 8, 255, 100},
    {"Copyright", SongFieldType::Text, 9, 255, 100},
    {"NatCopyright", SongFieldType::Text, 10, 255, 100},
    {"Rights", SongFieldType::Text, 11, 255, 100},
    {"SongBook", SongFieldType::Text, 12, 255, 100},
    {"QuickFind", SongFieldType::Text, 13, 30, 30},
    {"CCLI", SongFieldType::Text, 14, 15, 15},
    {"Bible", SongFieldType::Text, 15, 255, 100},
    {"ChurchSongID", SongFieldType::Text, 16, 255, 40},
    {"HasChords", SongFieldType::Boolean, 0, 0, 0},
    {"LangCount", SongFieldType::Integer, 1, 0, 0},
    {"Comment", SongFieldType::Memo, 17, 0, 0},
    {"AddCopyrightInfo", SongFieldType::Memo, 18, 0, 0},
    {"SongQAText", SongFieldType::Integer, 2, 0, 0},
    {"SongQACopyright", SongFieldType::Integer, 3, 0, 0},
    {"SongQALayout", SongFieldType::Integer, 4, 0, 0},
    {"SongQASongID", SongFieldType::Integer, 5, 0, 0},
    {"SongQAPublisher", SongFieldType::Integer, 6, 0, 0},
    {"TitleLang2", SongFieldType::Text, 19, 255, 100},
    {"TitleLang3", SongFieldType::Text, 20, 255, 100},
    {"TitleLang4", SongFieldType::Text, 21, 255, 100},
    {"AblaufplanIndex", SongFieldType::Integer, 7, 0, 0},
    {"TransposedKey", SongFieldType::AnsiText, 22, 20, 20},
};

constexpr int kTitleSlot = kFields[int(SongField::Title)].slot;

// A field outside the enum's range would read past kFields, so it throws here; the accessors that
// start with this call get that check from it.
const FieldInfo& info(SongField f)
{
    const int i = int(f);
    if (i < 0 || i >= kSongFieldCount)
        throw EAssertionFailed(QStringLiteral("Invalid song field %1").arg(i));
    return kFields[i];
}

// Decides which array of the record a slot belongs to. Memo and AnsiText texts lie in the same
// array as plain texts.
bool isTextType(SongFieldType t)
{
    return t == SongFieldType::Text || t == SongFieldType::Memo || t == SongFieldType::AnsiText;
}

// Title order of the all-songs table: Null (empty) first, then case-sensitive.
int compareTitle(const QString& a, const QString& b)
{
    // Compares UTF-16 units by number, with no regard to language: "Z" (0x5A) comes before "a"
    // (0x61). rowOrder's packed prefixes rely on exactly this order.
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive);
}

QString notEditing()
{
    return QStringLiteral("Dataset not in edit or insert mode");
}

} // namespace

QString songFieldName(SongField field)
{
    return QString::fromLatin1(info(field).name);
}

// Walks the field list and ignores case, so "ccli" finds CCLI; an unknown name gives nullopt
// instead of an error.
std::optional<SongField> songFieldByName(QStringView name)
{
    for (int i = 0; i < kSongFieldCount; ++i) {
        if (name.compare(QLatin1StringView(kFields[i].name), Qt::CaseInsensitive) == 0)
            return SongField(i);
    }
    return std::nullopt;
}

SongFieldType songFieldType(SongField field)
{
    return info(field).type;
}

// SongTable::setValue refuses these fields. assignValue refuses just RecNo, so Folder and
// HasChords can still be set that way or directly on a record.
bool songFieldReadOnly(SongField field)
{
    return field == SongField::RecNo || field == SongField::Folder || field == SongField::HasChords;
}

// Has three outcomes: a number, nothing with *ok true for an empty or blank text (a Null), and
// nothing with *ok false for a text that is no number. Callers must look at *ok before taking an
// empty result as Null. " -12 " gives -12 and "$1F" gives 31.
std::optional<qint32> parseIntegerText(QStringView text, bool* ok)
{
    *ok = true;
    qsizetype b = 0, e = text.size();
    // Strips blanks and all control characters up to 0x20 at both ends; other Unicode spaces stay
    // and make the text invalid.
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    const QStringView t = text.mid(b, e - b);
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    bool negative = false;
    qsizetype i = 0;
    int base = 10;
    if (t[0] == u'$') {
        base = 16;
        i = 1;
    } else if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    // A lone sign or a lone "$" has no digits and is an error, not a zero.
    if (i >= t.size()) {
        *ok = false;
        return std::nullopt;
    }
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else {
            *ok = false;
            return std::nullopt;
        }
        value = value * base + d;
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // it is at most 2^32 before the next digit is added. 4294967296 itself still passes here
        // and is refused by the narrower checks below.
        if (value > qint64(std::numeric_limits<quint32>::max()) + 1) {
            *ok = false;
            return std::nullopt;
        }
    }
    if (base == 16) {
        // Hexadecimal texts name the 32 bits themselves ($FFFFFFFF is -1).
        if (value > std::numeric_limits<quint32>::max()) {
            *ok = false;
            return std::nullopt;
        }
        return qint32(quint32(value));
    }
    // The sign is applied in 64 bits, before the range check, so "-2147483648" is accepted
    // although 2147483648 alone does not fit 32 bits.
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
        *ok = false;
        return std::nullopt;
    }
    return qint32(value);
}

// ---------------------------------------------------------------------------------------
// SongRecord

SongRecord::SongRecord() = default;

// A text is Null when it is empty; an integer or boolean is Null when the bit of its slot is set
// in m_intNull, whatever m_ints holds. RecNo cannot be Null.
bool SongRecord::isNull(SongField field) const
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        return false;
    if (isTextType(fi.type))
        return m_texts[fi.slot].isEmpty();
    return (m_intNull >> fi.slot) & 1u;
}

void SongRecord::setNull(SongField field)
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        throw EAssertionFailed(QStringLiteral("Field 'RecNo' cannot be Null"));
    if (isTextType(fi.type)) {
        m_texts[fi.slot] = QString();
        // The sort key was made from the old title; keeping it would sort the record under a title
        // it no longer has.
        if (field == SongField::Title)
            m_titleKey.reset();
    } else {
        m_intNull |= 1u << fi.slot;
        m_ints[fi.slot] = 0;
    }
}

// Gives the display text: digits for numbers, "True" or "False" for booleans. setValue reads these
// texts back, apart from RecNo, which it refuses.
QString SongRecord::text(SongField field) const
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        return QString::number(m_recNo);
    if (isTextType(fi.type))
        return m_texts[fi.slot].isNull() ? QString(QLatin1StringView("")) : m_texts[fi.slot];
    if ((m_intNull >> fi.slot) & 1u)
        return QString(QLatin1StringView(""));
    if (fi.type == SongFieldType::Boolean)
        return m_ints[fi.slot] ? QStringLiteral("True") : QStringLiteral("False");
    return QString::number(m_ints[fi.slot]);
}

void SongRecord::setText(SongField field, const QString& value)
{
    const FieldInfo& fi = info(field);
    if (!isTextType(fi.type))
        throw EAssertionFailed(QStringLiteral("Field '%1' is not a text field").arg(songFieldName(field)));
    // An empty text and a null one are stored alike, so isNull and value cannot tell them apart.
    m_texts[fi.slot] = value.isEmpty() ? QString() : value;
    if (field == SongField::Title)
        m_titleKey.reset();
}

// Null comes back as nullopt, so a stored 0 stays distinct from no value. Booleans can be read
// here too, as 0 or 1; a text field throws.
std::optional<qint32> SongRecord::integer(SongField field) const
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        return m_recNo;
    if (isTextType(fi.type))
        throw EAssertionFailed(QStringLiteral("Field '%1' is not an integer field").arg(songFieldName(field)));
    if ((m_intNull >> fi.slot) & 1u)
        return std::nullopt;
    return m_ints[fi.slot];
}

void SongRecord::setInteger(SongField field, std::optional<qint32> value)
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0 || isTextType(fi.type))
        throw EAssertionFailed(QStringLiteral("Field '%1' is not an integer field").arg(songFieldName(field)));
    if (!value) {
        m_intNull |= 1u << fi.slot;
        m_ints[fi.slot] = 0;
        return;
    }
    // The Null bit has to go along with storing the number, since readers test the bit first and
    // would still report Null.
    m_intNull &= ~(1u << fi.slot);
    // Booleans are kept as 0 or 1, so that operator== finds two true values equal: 5 is stored as
    // 1.
    m_ints[fi.slot] = fi.type == SongFieldType::Boolean ? (*value != 0 ? 1 : 0) : *value;
}

// Null reads as false; a caller that must tell the two apart uses isNull or integer.
bool SongRecord::boolean(SongField field) const
{
    const auto v = integer(field);
    return v && *v != 0;
}

void SongRecord::setBoolean(SongField field, bool value)
{
    setInteger(field, value ? 1 : 0);
}

// Null becomes an invalid QVariant, which setValue turns back into Null, so a value can be carried
// from one record to another without loss.
QVariant SongRecord::value(SongField field) const
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        return QVariant(m_recNo);
    if (isTextType(fi.type)) {
        const QString& s = m_texts[fi.slot];
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    if ((m_intNull >> fi.slot) & 1u)
        return QVariant();
    if (fi.type == SongFieldType::Boolean)
        return QVariant(m_ints[fi.slot] != 0);
    return QVariant(m_ints[fi.slot]);
}

// Converts by the variant's own type and throws before anything is stored when the value does not
// fit. Null is handled first, since it is allowed for each field but RecNo, whatever the variant's
// type.
void SongRecord::setValue(SongField field, const QVariant& value)
{
    const FieldInfo& fi = info(field);
    if (fi.slot < 0)
        throw EAssertionFailed(QStringLiteral("Field 'RecNo' cannot be modified"));
    if (!value.isValid() || value.isNull()) {
        setNull(field);
        return;
    }
    if (isTextType(fi.type)) {
        setText(field, value.toString());
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        setInteger(field, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UShort:
    case QMetaType::UChar:
        setInteger(field, value.toInt());
        return;
    // The wide types go through 64 bits and a range check instead of being cut to 32 bits: an
    // unsigned 3000000000 throws ERangeError.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            throw ERangeError(QStringLiteral("Value out of range for field '%1'").arg(songFieldName(field)));
        setInteger(field, qint32(v));
        return;
    }
    // A boolean field takes "True" and "False" in any case and otherwise falls through to the
    // number parser, so "0" is false and "7" true. A blank text parses as nothing and sets the
    // field to Null.
    case QMetaType::QString: {
        const QString s = value.toString();
        if (fi.type == SongFieldType::Boolean) {
            if (s.compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0) {
                setInteger(field, 1);
                return;
            }
            if (s.compare(QLatin1StringView("False"), Qt::CaseInsensitive) == 0) {
                setInteger(field, 0);
                return;
            }
        }
        bool ok = false;
        const auto v = parseIntegerText(s, &ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
        setInteger(field, v);
        return;
    }
    // Other types, a double among them, are refused even when they hold a whole number.
    default:
        throw EConvertError(QStringLiteral("Invalid value for field '%1'").arg(songFieldName(field)));
    }
}

// Compares the field values alone. The record number and the cached title key are left out, so the
// edit buffer equals its stored record as long as no field differs.
bool SongRecord::operator==(const SongRecord& other) const
{
    if (m_intNull != other.m_intNull)
        return false;
    for (int i = 0; i < kIntSlots; ++i)
        if (!((m_intNull >> i) & 1u) && m_ints[i] != other.m_ints[i])
            return false;
    for (int i = 0; i < kTextSlots; ++i)
        if (m_texts[i] != other.m_texts[i])
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// SongTable

SongTable::SongTable(SongTableKind kind, QString name) : m_kind(kind), m_name(std::move(name)) {}

// The order matters: listeners are told while the records still exist, then a running disposer is
// waited for, because a QThread must not be destroyed while it runs, and last the table takes
// itself out of each listener's list.
SongTable::~SongTable()
{
    recordsAboutToChange();
    if (m_disposer)
        m_disposer->wait();
    for (SongTableListener* l : m_listeners)
        l->m_tables.erase(std::remove(l->m_tables.begin(), l->m_tables.end(), this), l->m_tables.end());
}

// Table and listener may go in either order: whichever goes first removes itself from the other's
// list, so neither is left with a pointer to a dead object.
SongTableListener::~SongTableListener()
{
    const std::vector<SongTable*> tables = m_tables; // removeListener shortens the list
    for (SongTable* t : tables)
        t->removeListener(this);
}

// All-songs and schedule tables have their own sizes, for Title 255 and 100. Integers, booleans,
// memos and RecNo give 0.
int SongTable::fieldSize(SongField field) const
{
    const FieldInfo& fi = info(field);
    return m_kind == SongTableKind::AllSongs ? fi.sizeAll : fi.sizeSchedule;
}

// The one order behind the sorts of the rows and the binary search of sortedPosition. It has to
// stay a strict order on stored values, or that search misses records.
bool SongTable::lessInOrder(const SongRecord& a, const SongRecord& b) const
{
    if (m_kind == SongTableKind::AllSongs) {
        const int c = compareTitle(a.m_texts[kTitleSlot], b.m_texts[kTitleSlot]);
        if (c != 0)
            return c < 0;
    } else {
        const auto ia = a.integer(SongField::AblaufplanIndex);
        const auto ib = b.integer(SongField::AblaufplanIndex);
        if (ia != ib)
            return ia < ib; // Null sorts first
    }
    // Record numbers break ties, so two records of the table do not compare equal. sortedPosition
    // can therefore find a record's own row even among songs of the same title.
    return a.m_recNo < b.m_recNo;
}

namespace {

// Thrown by a comparison when the work is to stop; the sort it leaves is thrown away.
struct OrderStopped {};

using StopCheck = StopCheckOf<OrderStopped>;

} // namespace

// Returns for each new row the index the record has now, and leaves m_rows untouched;
// applyRowOrder does the moving. Rows already in order give 0, 1, 2 and so on. A stop request
// leaves by the OrderStopped exception, which workOutOrder catches.
std::vector<int> SongTable::rowOrder(const std::atomic<bool>* stop) const
{
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    if (!m_needsSort)
        return order;
    StopCheck check(stop);
    if (m_kind == SongTableKind::AllSongs) {
        // Comparing two titles follows three pointers each; the first four UTF-16 units of
        // every title, packed into one number in one array, settle most comparisons (a
        // shorter title counts as padded with zeros, so equal numbers need the full compare).
        struct Entry {
            quint64 prefix;
            int row;
        };
        std::vector<Entry> entries(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const QString& title = m_rows[i]->m_texts[kTitleSlot];
            quint64 prefix = 0;
            // The first unit ends up in the highest 16 bits, so comparing numbers compares units
            // from left to right. "Am" gives 0x0041006D00000000, which is less than "Amen" with
            // 0x0041006D0065006E, just as compareTitle has it.
            for (qsizetype k = 0; k < 4; ++k)
                prefix = (prefix << 16) | (k < title.size() ? title.at(k).unicode() : 0u);
            entries[i] = {prefix, int(i)};
        }
        std::sort(entries.begin(), entries.end(), [this, &check](const Entry& a, const Entry& b) {
            check();
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            return lessInOrder(*m_rows[size_t(a.row)], *m_rows[size_t(b.row)]);
        });
        for (size_t i = 0; i < entries.size(); ++i)
            order[i] = entries[i].row;
        return order;
    }
    std::sort(order.begin(), order.end(), [this, &check](int a, int b) {
        check();
        return lessInOrder(*m_rows[size_t(a)], *m_rows[size_t(b)]);
    });
    return order;
}

// Moves the record pointers into the given order. Each index must occur exactly once: a second
// move from the same place would put a null pointer in the list. The records keep their addresses,
// so m_editRecord and m_titleIndex stay usable.
void SongTable::applyRowOrder(const std::vector<int>& order) const
{
    std::vector<std::unique_ptr<SongRecord>> sorted;
    sorted.reserve(m_rows.size());
    for (const int row : order)
        sorted.push_back(std::move(m_rows[size_t(row)]));
    std::swap(m_rows, sorted);
    // The old list (empty places only): a large one may have been made on a worker thread.
    ReleaseInBackgroundIfLarge(sorted);
    m_needsSort = false;
}

// Gives each place in `order` a number such that comparing two numbers equals comparing the two
// title keys; equal keys share a number. For keys b, a, b the sorted places are 1, 0, 2 and the
// ranks come out as 1, 0, 1.
std::vector<qint32> SongTable::keyRanks(const std::vector<int>& order, const std::atomic<bool>* stop) const
{
    std::vector<const QCollatorSortKey*> keys(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        keys[i] = m_rows[size_t(order[i])]->titleSortKey();
        // Ranks of some records alone could not be compared with the rest, so one missing key
        // means no ranks at all. Callers must be ready for an empty list.
        if (!keys[i])
            return {};
    }
    StopCheck check(stop);
    std::vector<int> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&keys, &check](int a, int b) {
        check();
        return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0;
    });
    std::vector<qint32> ranks(keys.size(), 0);
    qint32 rank = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        // The number goes up just where the key changes, so ranks run without gaps from 0.
        if (i > 0 && keys[size_t(byKey[i - 1])]->compare(*keys[size_t(byKey[i])]) != 0)
            ++rank;
        ranks[size_t(byKey[i])] = rank;
    }
    return ranks;
}

// Reads the records without changing the table, and gives nullopt when stopped. The records must
// stay as they are from here until applyOrder takes the result.
std::optional<SongTableOrder> SongTable::workOutOrder(const std::atomic<bool>& stop) const
{
    try {
        SongTableOrder out;
        out.rows = rowOrder(&stop);
        // Ranks are worked out for the new row order, so they fit the rows once out.rows has been
        // applied.
        out.ranks = keyRanks(out.rows, &stop);
        return out;
    } catch (const OrderStopped&) {
        return std::nullopt;
    }
}

// Takes over what workOutOrder found. The record count must be the same as then, otherwise this
// throws and changes nothing.
void SongTable::applyOrder(SongTableOrder order)
{
    if (order.rows.size() != m_rows.size())
        throw EAssertionFailed(QStringLiteral("The records changed while their order was worked out"));
    // If the rows were sorted in the meantime they already stand in this order, and applying the
    // indices a second time would shuffle them.
    if (m_needsSort)
        applyRowOrder(order.rows);
    // Must come before the new ranks are stored, because it clears the ranks and their valid flag
    // as well.
    invalidateTitleIndex();
    // Clearing a vector keeps its memory, so the old block is still there to be handed over.
    ReleaseInBackground(m_titleKeyRanks);
    m_titleKeyRanks = std::move(order.ranks);
    m_titleKeyRanksValid = true;
    // Made on a worker thread: freeing it here would have this thread tidy that worker's heap.
    ReleaseInBackground(order.rows);
}

namespace {

// What the program leaves to the end of the process: reachable from here until then.
struct LeftToProcessEnd {
    std::mutex mutex;
    std::vector<std::vector<std::unique_ptr<SongRecord>>> records;
    std::vector<std::unique_ptr<QThread>> disposers;
};

LeftToProcessEnd& leftToProcessEnd()
{
    static auto* kept = new LeftToProcessEnd; // never freed: the process's end takes it
    return *kept;
}

} // namespace

// Empties the table without freeing any record, so the caller does not wait for thousands of
// destructors. The records stay alive in a list that is not destroyed.
void SongTable::leaveRecordsToProcessEnd()
{
    SongTableUpdateGuard guard(*this);
    m_state = SongTableState::Browse;
    m_editRecord = nullptr;
    m_buffer = SongRecord();
    invalidateTitleIndex();
    LeftToProcessEnd& kept = leftToProcessEnd();
    {
        const std::lock_guard lock(kept.mutex);
        kept.records.push_back(std::move(m_rows));
        // A disposer still at work goes along too; otherwise the table's destructor would wait for
        // it.
        if (m_disposer)
            kept.disposers.push_back(std::move(m_disposer));
    }
    m_rows.clear(); // moved from: empty it for sure
    m_needsSort = false;
    // Set by hand, since no notification ran here: enableControls resets the listeners only when
    // it finds this flag.
    m_changedWhileDisabled = true;
}

// Sorts on first use after changes made with controls disabled. Methods that take or return a row
// number call this first, as a row number has no meaning before it.
void SongTable::ensureSorted() const
{
    if (!m_needsSort)
        return;
    applyRowOrder(rowOrder(nullptr));
}

// Returns the first row whose record does not sort before `rec`; the rows must be sorted. With
// skipRow the answer counts rows as if that one were already taken out, which is what reposition
// needs.
int SongTable::sortedPosition(const SongRecord& rec, int skipRow) const
{
    // Binary search over the rows without `skipRow`.
    int lo = 0, hi = int(m_rows.size()) - (skipRow >= 0 ? 1 : 0);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Turns a place in the shortened list into a real index: with skipRow 1, places 0, 1, 2
        // are rows 0, 2, 3.
        const int real = (skipRow >= 0 && mid >= skipRow) ? mid + 1 : mid;
        if (lessInOrder(*m_rows[real], rec))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int SongTable::recordCount() const
{
    return int(m_rows.size());
}

// Gives the stored values, not those of a pending edit; value() shows the latter. The reference
// stays good when rows move, but not after the record is deleted.
const SongRecord& SongTable::record(int row) const
{
    ensureSorted();
    if (row < 0 || row >= int(m_rows.size()))
        throw ERangeError(QStringLiteral("Record index out of range (%1)").arg(row));
    return *m_rows[row];
}

// Hints for the processor's cache, with no effect on results, so rows are not sorted for it and a
// bad row is ignored. With `text` true the characters are fetched, which means reading the QString
// itself first; a call with `text` false some rows earlier brings that in.
void SongTable::prefetchField(int row, SongField field, bool text) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    const FieldInfo& fi = info(field);
    const SongRecord& rec = *m_rows[size_t(row)];
    if (fi.slot < 0) {
        __builtin_prefetch(&rec.m_recNo);
    } else if (!isTextType(fi.type)) {
        __builtin_prefetch(&rec.m_ints[size_t(fi.slot)]);
    } else if (!text) {
        __builtin_prefetch(&rec.m_texts[size_t(fi.slot)]);
    } else {
        const QString& s = rec.m_texts[size_t(fi.slot)];
        if (!s.isEmpty())
            __builtin_prefetch(s.constData());
    }
}

// The row being edited shows the buffer, so views see changes before they are posted. A record
// being inserted has no row yet.
QVariant SongTable::value(int row, SongField field) const
{
    const SongRecord& rec = record(row);
    if (m_state == SongTableState::Edit && &rec == m_editRecord)
        return m_buffer.value(field);
    return rec.value(field);
}

// Searches the stored names from the top, exact to the case, and gives the first row or -1.
// Comparing sizes first spares reading names of another length.
int SongTable::findFileName(QStringView fileName) const
{
    ensureSorted();
    const int slot = kFields[int(SongField::AbsoluteFileName)].slot;
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const QString& s = m_rows[r]->m_texts[slot];
        if (s.size() == fileName.size() && QStringView(s) == fileName)
            return r;
    }
    return -1;
}

// Gives record numbers instead of rows, because a caller that changes one of these records may
// thereby move the rows of the others.
std::vector<qint32> SongTable::recNosOfFileName(QStringView fileName) const
{
    ensureSorted();
    const int slot = kFields[int(SongField::AbsoluteFileName)].slot;
    std::vector<qint32> recNos;
    for (const auto& rec : m_rows) {
        const QString& s = rec->m_texts[slot];
        if (s.size() == fileName.size() && QStringView(s) == fileName)
            recNos.push_back(rec->m_recNo);
    }
    return recNos;
}

// Looks in the map and believes it just when the row it names still holds this record number. That
// check lets the map go stale after inserts, moves and deletions; -1 means "not known here", not
// "not in the table".
int SongTable::rowSeenForRecNo(qint32 recNo) const
{
    const qint64 at = qint64(recNo) - m_rowByRecNoBase;
    if (at < 0 || at >= qint64(m_rowByRecNo.size()))
        return -1;
    const int row = m_rowByRecNo[size_t(at)];
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)]->m_recNo == recNo ? row : -1;
}

// Makes an array from record number minus the lowest number to row. It is left empty when there
// are no rows or the numbers are too spread out, and rowOfRecNo then searches.
void SongTable::rebuildRowByRecNo() const
{
    m_rowByRecNo.clear();
    if (m_rows.empty())
        return;
    qint32 lo = m_rows.front()->m_recNo, hi = lo;
    for (const auto& rec : m_rows) {
        lo = std::min(lo, rec->m_recNo);
        hi = std::max(hi, rec->m_recNo);
    }
    // Numbers are handed out in turn, so they lie close together; far apart (many records
    // removed), a search does without.
    const qint64 span = qint64(hi) - lo + 1;
    // For 100 rows the array may have up to 1424 places: numbers 1 to 1424 still get a map, 1 to
    // 5000 do not.
    if (span > 4 * qint64(m_rows.size()) + 1024)
        return;
    m_rowByRecNoBase = lo;
    m_rowByRecNo.assign(size_t(span), -1);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowByRecNo[size_t(m_rows[r]->m_recNo - lo)] = int(r);
}

// Tries the map as it is, then rebuilds it once, and walks the rows when no map could be made.
int SongTable::rowOfRecNo(qint32 recNo) const
{
    ensureSorted();
    if (const int row = rowSeenForRecNo(recNo); row >= 0)
        return row;
    rebuildRowByRecNo();
    // A map just rebuilt holds each record, so a miss in it is final and needs no search.
    if (!m_rowByRecNo.empty())
        return rowSeenForRecNo(recNo);
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (m_rows[r]->m_recNo == recNo)
            return r;
    return -1;
}

// The index holds plain pointers to records, so this has to run before a record is freed as well
// as when titles or rows change. The record-number map needs no such call, as its entries are
// checked when read.
void SongTable::invalidateTitleIndex() const
{
    m_titleIndexValid = false;
    m_titleIndex.clear();
    m_titleKeyRanksValid = false;
    m_titleKeyRanks.clear();
}

// One rank per row in the present order, or an empty list when some record has no sort key. The
// separate valid flag keeps an empty result from being worked out again at each call.
const std::vector<qint32>& SongTable::titleKeyRanks() const
{
    if (m_titleKeyRanksValid)
        return m_titleKeyRanks;
    ensureSorted();
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    m_titleKeyRanks = keyRanks(order, nullptr);
    m_titleKeyRanksValid = true;
    return m_titleKeyRanks;
}

// Sorts record pointers by title without regard to case, apart from the row order, which does
// regard it. The stable sort leaves titles that differ in case alone in row order.
void SongTable::buildTitleIndex() const
{
    if (m_titleIndexValid)
        return;
    ensureSorted();
    m_titleIndex.resize(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_titleIndex[i] = m_rows[i].get();
    std::stable_sort(m_titleIndex.begin(), m_titleIndex.end(), [](const SongRecord* a, const SongRecord* b) {
        return QStringView(a->m_texts[kTitleSlot]).compare(QStringView(b->m_texts[kTitleSlot]), Qt::CaseInsensitive) < 0;
    });
    m_titleIndexValid = true;
}

// The index knows records, not rows, so each row is found by binary search; this stays right when
// the rows shift.
std::vector<int> SongTable::titleIndexOrder() const
{
    buildTitleIndex();
    std::vector<int> rows;
    rows.reserve(m_titleIndex.size());
    for (const SongRecord* rec : m_titleIndex)
        rows.push_back(sortedPosition(*rec, -1));
    return rows;
}

// Finds the first record whose title equals `title` without regard to case, or -1. The comparison
// has to be the one buildTitleIndex sorted with, or the binary search goes astray.
int SongTable::locateTitle(QStringView title) const
{
    buildTitleIndex();
    const auto it = std::lower_bound(m_titleIndex.begin(), m_titleIndex.end(), title,
                                     [](const SongRecord* rec, QStringView t) {
                                         return QStringView(rec->m_texts[kTitleSlot]).compare(t, Qt::CaseInsensitive) < 0;
                                     });
    if (it == m_titleIndex.end() || QStringView((*it)->m_texts[kTitleSlot]).compare(title, Qt::CaseInsensitive) != 0)
        return -1;
    return sortedPosition(**it, -1);
}

// While controls are disabled the single events are dropped and replaced by one reset later.
// Listeners must not be added or removed from inside `f`, since the loop runs over the list
// itself.
template <typename F> void SongTable::notify(F&& f)
{
    if (m_disableCount > 0) {
        m_changedWhileDisabled = true;
        return;
    }
    for (SongTableListener* l : m_listeners)
        f(l);
}

void SongTable::notifyChanged(int row)
{
    notify([row](SongTableListener* l) { l->rowChanged(row); });
}

// Runs the record through the Insert state and post(), so a before-post hook sees it and may
// refuse it. Its number is used up even then.
qint32 SongTable::appendRecord(SongRecord record)
{
    if (m_state != SongTableState::Browse)
        throw EAssertionFailed(QStringLiteral("Cannot append while an edit is pending"));
    const qint32 recNo = m_nextRecNo++;
    record.m_recNo = recNo;
    m_buffer = std::move(record);
    m_state = SongTableState::Insert;
    try {
        post();
    } catch (...) {
        // post() leaves a refused record pending; an append takes it back instead, so the table is
        // ready for the next call.
        m_state = SongTableState::Browse;
        m_buffer = SongRecord();
        throw;
    }
    return recNo;
}

void SongTable::deleteRecord(int row)
{
    ensureSorted();
    if (row < 0 || row >= int(m_rows.size()))
        throw ERangeError(QStringLiteral("Record index out of range (%1)").arg(row));
    // An edit of this very record ends here, before m_editRecord would point to freed memory. An
    // edit of another record goes on.
    if (m_state == SongTableState::Edit && m_editRecord == m_rows[row].get()) {
        m_state = SongTableState::Browse;
        m_editRecord = nullptr;
        m_buffer = SongRecord();
    }
    // Comes before the erase, because the title index still points to the record about to be
    // freed.
    invalidateTitleIndex();
    notify([row](SongTableListener* l) { l->rowAboutToBeRemoved(row); });
    recordsAboutToChange();
    m_rows.erase(m_rows.begin() + row);
    notify([](SongTableListener* l) { l->rowRemoved(); });
}

// Drops the records and any pending edit without asking the before-post hook. m_nextRecNo is not
// set back, so the numbers of the old records are not given out again.
void SongTable::clear()
{
    if (m_rows.empty() && m_state == SongTableState::Browse)
        return;
    recordsAboutToChange();
    SongTableUpdateGuard guard(*this);
    m_state = SongTableState::Browse;
    m_editRecord = nullptr;
    m_buffer = SongRecord();
    // Records hold only values (shared texts and keys count their users atomically), so
    // another thread may free them; a few are freed here.
    constexpr size_t kFreeHere = 1000;
    if (m_rows.size() <= kFreeHere) {
        m_rows.clear();
    } else {
        // There is one disposer at a time: an earlier one must have finished before its QThread
        // object is replaced.
        if (m_disposer)
            m_disposer->wait();
        // At idle priority: on a single core the window's thread goes first.
        m_disposer.reset(QThread::create([rows = std::move(m_rows)]() mutable { rows.clear(); }));
        m_disposer->start(QThread::IdlePriority);
        m_rows.clear(); // moved from: empty it for sure
    }
    m_needsSort = false;
    invalidateTitleIndex();
    m_rowByRecNo = {};
    m_changedWhileDisabled = true;
}

// Worked out at each call, since the row may shift while the edit is pending. The search uses the
// stored record, not the buffer, because the rows are sorted by stored values.
int SongTable::editRow() const
{
    if (m_state != SongTableState::Edit)
        return -1;
    ensureSorted();
    return sortedPosition(*m_editRecord, -1);
}

// Calling this again for the row being edited keeps the changes made so far. A pending edit of
// another record throws; it is neither posted nor dropped here.
void SongTable::edit(int row)
{
    const SongRecord& rec = record(row);
    if (m_state == SongTableState::Edit && m_editRecord == &rec)
        return;
    if (m_state != SongTableState::Browse)
        throw EAssertionFailed(QStringLiteral("Another record is being edited"));
    m_editRecord = &rec;
    m_buffer = rec;
    m_state = SongTableState::Edit;
}

const SongRecord& SongTable::editBuffer() const
{
    if (m_state == SongTableState::Browse)
        throw EAssertionFailed(notEditing());
    return m_buffer;
}

// Changes the buffer alone. Even a new title leaves the row where it is until post stores it.
void SongTable::setValue(SongField field, const QVariant& value)
{
    if (m_state == SongTableState::Browse)
        throw EAssertionFailed(notEditing());
    if (songFieldReadOnly(field))
        throw EAssertionFailed(QStringLiteral("Field '%1' cannot be modified").arg(songFieldName(field)));
    m_buffer.setValue(field, value);
    // An insert has no row yet that a view could repaint.
    if (m_state == SongTableState::Edit)
        notifyChanged(editRow());
}

void SongTable::setFileStamp(const platform::FileStamp& stamp)
{
    if (m_state == SongTableState::Browse)
        throw EAssertionFailed(notEditing());
    m_buffer.setFileStamp(stamp);
}

// Compares values, so a field changed and then set back counts as unmodified. A record being
// inserted counts as modified even when empty.
bool SongTable::isModified() const
{
    if (m_state == SongTableState::Insert)
        return true;
    if (m_state == SongTableState::Edit)
        return !(m_buffer == *m_editRecord);
    return false;
}

void SongTable::post()
{
    if (m_state == SongTableState::Browse)
        return;
    // Runs while the state is still Edit or Insert, so the hook can read the buffer and change it
    // through setValue.
    if (m_beforePost)
        m_beforePost(*this); // may throw: the edit stays pending
    storeBuffer();
}

qint32 SongTable::appendRecord(std::unique_ptr<SongRecord> record)
{
    // With a before-post hook the record goes through the edit cycle like any other.
    if (m_beforePost || m_state != SongTableState::Browse)
        return appendRecord(std::move(*record));
    // The short way, without buffer and post. It therefore has to number the record and drop the
    // title index itself.
    const qint32 recNo = m_nextRecNo++;
    record->m_recNo = recNo;
    invalidateTitleIndex();
    insertStored(std::move(record));
    return recNo;
}

// Numbers in list order: from 7, three records get 7, 8 and 9. takeNumberedRecords accepts them if
// firstRecNo is still the table's next number.
void SongTable::numberRecords(std::vector<std::unique_ptr<SongRecord>>& records, qint32 firstRecNo)
{
    for (auto& record : records)
        record->m_recNo = firstRecNo++;
}

// Takes a whole list in one swap instead of record by record. When a condition does not hold it
// returns false with table and list unchanged, so the caller can still append them singly. The
// overflow check keeps m_nextRecNo within 32 bits.
bool SongTable::takeNumberedRecords(std::vector<std::unique_ptr<SongRecord>>& records, qint32 firstRecNo)
{
    if (m_kind != SongTableKind::Schedule || !m_rows.empty() || m_disableCount == 0 || m_beforePost
        || m_state != SongTableState::Browse || firstRecNo != m_nextRecNo
        || records.size() > size_t(std::numeric_limits<qint32>::max() - m_nextRecNo))
        return false;
    invalidateTitleIndex();
    m_nextRecNo += qint32(records.size());
    std::swap(m_rows, records);
    // The list is taken as sorted, so it must come in schedule order: by AblaufplanIndex, Null
    // first, then by record number.
    m_needsSort = false;
    m_changedWhileDisabled = true;
    return true;
}

// Ends the edit cycle for post(). The state is back to Browse before listeners hear of the new
// row, so value() gives them stored values.
void SongTable::storeBuffer()
{
    invalidateTitleIndex();
    if (m_state == SongTableState::Insert) {
        auto rec = std::make_unique<SongRecord>(std::move(m_buffer));
        m_buffer = SongRecord();
        m_state = SongTableState::Browse;
        insertStored(std::move(rec));
        return;
    }
    // Edit: the stored record takes the buffer's values and may move.
    ensureSorted();
    // The row must be found before the record is overwritten, because the search compares the
    // values it was sorted by.
    const int oldRow = sortedPosition(*m_editRecord, -1);
    SongRecord* target = m_rows[oldRow].get();
    const qint32 recNo = target->m_recNo;
    recordsAboutToChange();
    *target = std::move(m_buffer);
    // The record keeps its number whatever number the buffer brought along; rowOfRecNo and the
    // tie-break depend on it.
    target->m_recNo = recNo;
    m_buffer = SongRecord();
    m_editRecord = nullptr;
    m_state = SongTableState::Browse;
    reposition(oldRow);
}

void SongTable::insertStored(std::unique_ptr<SongRecord> rec)
{
    if (m_disableCount > 0) {
        // Appending behind the last row keeps the order when the record sorts there: after A and
        // C, a D needs no sort, a B does. Once the flag is set, the comparison would tell nothing.
        if (!m_rows.empty() && !m_needsSort && lessInOrder(*rec, *m_rows.back()))
            m_needsSort = true;
        m_rows.push_back(std::move(rec));
        m_changedWhileDisabled = true;
        return;
    }
    ensureSorted();
    const int pos = sortedPosition(*rec, -1);
    notify([pos](SongTableListener* l) { l->rowAboutToBeInserted(pos); });
    m_rows.insert(m_rows.begin() + pos, std::move(rec));
    notify([](SongTableListener* l) { l->rowInserted(); });
}

// The record at oldRow (stored at that index) may now sort elsewhere: move it there.
void SongTable::reposition(int oldRow)
{
    invalidateTitleIndex();
    if (m_disableCount > 0) {
        // No search here, since the rows may already be out of order; the next ensureSorted puts
        // them right.
        m_needsSort = true;
        m_changedWhileDisabled = true;
        return;
    }
    const int newRow = sortedPosition(*m_rows[oldRow], oldRow);
    if (newRow == oldRow) {
        notifyChanged(oldRow);
        return;
    }
    // `to` counts rows with the record still in its old place, as Qt's beginMoveRows does. A
    // record going from row 1 to row 3 has newRow 3 and is announced as 1 to 4; going up, the two
    // numbers are equal.
    const int to = newRow > oldRow ? newRow + 1 : newRow;
    notify([oldRow, to](SongTableListener* l) { l->rowAboutToBeMoved(oldRow, to); });
    auto moving = std::move(m_rows[oldRow]);
    m_rows.erase(m_rows.begin() + oldRow);
    m_rows.insert(m_rows.begin() + newRow, std::move(moving));
    // A write-back looks the moved record up again at once; the rows it passed are looked
    // up again when asked for.
    if (const qint64 at = qint64(m_rows[size_t(newRow)]->m_recNo) - m_rowByRecNoBase;
        at >= 0 && at < qint64(m_rowByRecNo.size()))
        m_rowByRecNo[size_t(at)] = newRow;
    notify([](SongTableListener* l) { l->rowMoved(); });
    // Sent after the move has been completed, so the row number is valid for the listener.
    notifyChanged(newRow);
}

// Changes a stored record at once, without edit cycle and before-post hook, and moves it if it now
// sorts elsewhere.
void SongTable::assignValue(int row, SongField field, const QVariant& value)
{
    ensureSorted();
    if (row < 0 || row >= int(m_rows.size()))
        throw ERangeError(QStringLiteral("Record index out of range (%1)").arg(row));
    if (field == SongField::RecNo)
        throw EAssertionFailed(QStringLiteral("Field 'RecNo' cannot be modified"));
    SongRecord* target = m_rows[row].get();
    // The value is set on a copy first, so a failed conversion leaves the record as it was and no
    // listener is told.
    SongRecord changed = *target;
    changed.setValue(field, value); // may throw: nothing changed yet
    // A pending edit of this record must get the value too, or its post would write the old one
    // back.
    if (m_state == SongTableState::Edit && m_editRecord == target)
        m_buffer.setValue(field, value);
    recordsAboutToChange();
    *target = std::move(changed);
    reposition(row);
}

// The stamp plays no part in the sort order, so the row stays and no listener is told. A pending
// edit gets it as well, so that posting does not bring back the old stamp.
void SongTable::assignFileStamp(int row, const platform::FileStamp& stamp)
{
    ensureSorted();
    if (row < 0 || row >= int(m_rows.size()))
        throw ERangeError(QStringLiteral("Record index out of range (%1)").arg(row));
    SongRecord* target = m_rows[row].get();
    target->setFileStamp(stamp);
    if (m_state == SongTableState::Edit && m_editRecord == target)
        m_buffer.setFileStamp(stamp);
}

void SongTable::cancel()
{
    if (m_state == SongTableState::Browse)
        return;
    const bool wasEdit = m_state == SongTableState::Edit;
    // Asked for before the edit pointer is cleared, since editRow needs it.
    const int row = wasEdit ? editRow() : -1;
    m_state = SongTableState::Browse;
    m_editRecord = nullptr;
    m_buffer = SongRecord();
    // Views have been showing the buffer's values for this row and must now read the stored ones
    // again.
    if (wasEdit)
        notifyChanged(row);
}

// Calls nest: each needs its own enableControls, and only the outermost one sorts and resets.
void SongTable::disableControls()
{
    ++m_disableCount;
}

bool sameCollation(const QCollator& a, const QCollator& b)
{
    return a.locale() == b.locale() && a.caseSensitivity() == b.caseSensitivity() && a.numericMode() == b.numericMode()
        && a.ignorePunctuation() == b.ignorePunctuation();
}

void SongTable::setTitleCollator(std::optional<QCollator> collator)
{
    // Keys made by different collators cannot be compared, so all are dropped unless the settings
    // are the same. No collator on either side counts as a change. Row order and title index do
    // not use the collator and stay.
    const bool same = collator && m_titleCollator && sameCollation(*collator, *m_titleCollator);
    if (!same) {
        recordsAboutToChange();
        for (const auto& rec : m_rows)
            rec->m_titleKey.reset();
        // The buffer carries a copy of the record's key, which would otherwise come back into the
        // table with the next post.
        m_buffer.m_titleKey.reset();
        m_titleKeyRanksValid = false;
        m_titleKeyRanks.clear();
    }
    m_titleCollator = std::move(collator);
}

void SongTable::enableControls()
{
    // A call without a matching disableControls is ignored, so the count cannot fall below zero.
    if (m_disableCount <= 0)
        return;
    if (--m_disableCount > 0)
        return;
    if (!m_changedWhileDisabled) {
        ensureSorted();
        return;
    }
    m_changedWhileDisabled = false;
    qCDebug(lcTunelogDebug, "%s: the views are reset with %d records", qUtf8Printable(m_name), int(m_rows.size()));
    // The sort lies between the two notices, so listeners do not see rows change place outside a
    // reset.
    for (SongTableListener* l : m_listeners)
        l->tableAboutToReset();
    ensureSorted();
    for (SongTableListener* l : m_listeners)
        l->tableReset();
}

// Goes past notify on purpose of reaching listeners even while controls are disabled: records are
// overwritten, freed or lose their title keys then too.
void SongTable::recordsAboutToChange() const
{
    for (SongTableListener* l : m_listeners)
        l->recordsAboutToChange();
}

// Both sides note the link, which their destructors need. Adding a listener twice has no effect,
// so it is not called twice for one event.
void SongTable::addListener(SongTableListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
        listener->m_tables.push_back(this);
    }
}

void SongTable::removeListener(SongTableListener* listener)
{
    if (!listener)
        return;
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    listener->m_tables.erase(std::remove(listener->m_tables.begin(), listener->m_tables.end(), this),
                             listener->m_tables.end());
}

// An estimate of the table's own memory: lists, records and object. The characters of the texts,
// the sort keys and the title ranks are not counted.
size_t SongTable::overheadBytes() const
{
    return m_rows.capacity() * sizeof(void*) + m_rows.size() * sizeof(SongRecord)
        + m_titleIndex.capacity() * sizeof(void*) + m_rowByRecNo.capacity() * sizeof(int) + sizeof(*this);
}

// ---------------------------------------------------------------------------------------

BeforePostDetachGuard::BeforePostDetachGuard(std::initializer_list<SongTable*> tables)
{
    // Takes each table's hook away and keeps it until the guard ends; null tables are skipped. The
    // tables must outlive the guard.
    for (SongTable* t : tables) {
        if (!t)
            continue;
        m_kept.emplace_back(t, t->beforePost());
        t->setBeforePost({});
    }
}

BeforePostDetachGuard::~BeforePostDetachGuard()
{
    // Goes backwards so that a table listed twice ends with its real hook: its second entry holds
    // the empty one, which is set first and then replaced.
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
        it->first->setBeforePost(std::move(it->second));
}

} // namespace tunelog
