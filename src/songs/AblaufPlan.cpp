/*
 * Keeps a schedule in memory and moves it between memory and component-stream files. An item
 * reports a change to its list, the list passes it to the schedule, and the schedule calls
 * OnItemsChanged only when no update is open. Loading runs from a file or stream through a loading
 * scope into the list's LoadFromBytes, which replaces the items; appending reads into a second
 * schedule first and copies the items over. Saving turns the list into text bytes before a target
 * is touched. Hooks that announce a removal have to run while the items are still in the list.
 */
#include "songs/AblaufPlan.h"

#include "foundation/DUtil.h"
#include "foundation/Exceptions.h"
#include "platform/AnsiCodePage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace tunelog {

namespace {

// The high byte FF sets system colours apart from the plain ones, which use only the low 24 bits:
// index 15 gives 0xFF00000F, as a qint32 -16777201.
constexpr qint32 sysColor(int index)
{
    return qint32(0xFF000000u | quint32(index));
}

} // namespace

const QList<std::pair<qint32, QString>>& ColorIdents()
{
    // Plain colours hold red in the lowest byte and blue in the highest of the three, so 0x0000FF
    // is clRed and 0xFF0000 is clBlue. System index 25 has no name here. The table is built on the
    // first call, and the reference stays valid for callers.
    static const QList<std::pair<qint32, QString>> table = {
        {0x000000, QStringLiteral("clBlack")},
        {0x000080, QStringLiteral("clMaroon")},
        {0x008000, QStringLiteral("clGreen")},
        {0x008080, QStringLiteral("clOlive")},
        {0x800000, QStringLiteral("clNavy")},
        {0x800080, QStringLiteral("clPurple")},
        {0x808000, QStringLiteral("clTeal")},
        {0x808080, QStringLiteral("clGray")},
        {0xC0C0C0, QStringLiteral("clSilver")},
        {0x0000FF, QStringLiteral("clRed")},
        {0x00FF00, QStringLiteral("clLime")},
        {0x00FFFF, QStringLiteral("clYellow")},
        {0xFF0000, QStringLiteral("clBlue")},
        {0xFF00FF, QStringLiteral("clFuchsia")},
        {0xFFFF00, QStringLiteral("clAqua")},
        {0xFFFFFF, QStringLiteral("clWhite")},
        {0xC0DCC0, QStringLiteral("clMoneyGreen")},
        {0xF0CAA6, QStringLiteral("clSkyBlue")},
        {0xF0FBFF, QStringLiteral("clCream")},
        {0xA4A0A0, QStringLiteral("clMedGray")},
        {qint32(clNone), QStringLiteral("clNone")},
        {qint32(clDefault), QStringLiteral("clDefault")},
        {sysColor(0), QStringLiteral("clScrollBar")},
        {sysColor(1), QStringLiteral("clBackground")},
        {sysColor(2), QStringLiteral("clActiveCaption")},
        {sysColor(3), QStringLiteral("clInactiveCaption")},
        {sysColor(4), QStringLiteral("clMenu")},
        {sysColor(5), QStringLiteral("clWindow")},
        {sysColor(6), QStringLiteral("clWindowFrame")},
        {sysColor(7), QStringLiteral("clMenuText")},
        {sysColor(8), QStringLiteral("clWindowText")},
        {sysColor(9), QStringLiteral("clCaptionText")},
        {sysColor(10), QStringLiteral("clActiveBorder")},
        {sysColor(11), QStringLiteral("clInactiveBorder")},
        {sysColor(12), QStringLiteral("clAppWorkSpace")},
        {sysColor(13), QStringLiteral("clHighlight")},
        {sysColor(14), QStringLiteral("clHighlightText")},
        {sysColor(15), QStringLiteral("clBtnFace")},
        {sysColor(16), QStringLiteral("clBtnShadow")},
        {sysColor(17), QStringLiteral("clGrayText")},
        {sysColor(18), QStringLiteral("clBtnText")},
        {sysColor(19), QStringLiteral("clInactiveCaptionText")},
        {sysColor(20), QStringLiteral("clBtnHighlight")},
        {sysColor(21), QStringLiteral("cl3DDkShadow")},
        {sysColor(22), QStringLiteral("cl3DLight")},
        {sysColor(23), QStringLiteral("clInfoText")},
        {sysColor(24), QStringLiteral("clInfoBk")},
        {sysColor(26), QStringLiteral("clHotLight")},
        {sysColor(27), QStringLiteral("clGradientActiveCaption")},
        {sysColor(28), QStringLiteral("clGradientInactiveCaption")},
        {sysColor(29), QStringLiteral("clMenuHighlight")},
        {sysColor(30), QStringLiteral("clMenuBar")},
    };
    return table;
}

int CompareScheduleText(const QString& a, const QString& b)
{
    // Folding first makes texts that differ only in case compare equal, whatever the locale's own
    // rule for case is.
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
}

// ---------------------------------------------------------------------------------------
// TAblaufPlanItem

const PersistentClass& TAblaufPlanItem::staticClass()
{
    using T = TAblaufPlanItem;
    // Calls such as idents() and defaultValue() qualify the property named just before them, so
    // keep them together when adding one. The defaults equal the members' initial values in the
    // class (PrimaryLang 1, BGColor clDefault, marks 0); change both together. Colours go through
    // qint32 and back without losing bits. Props is bound to the member itself, so streaming it
    // bypasses SetProps() and its notification; the position of a name in its list is its bit.
    static const PersistentClass cls =
        ClassBuilder<T>(QStringLiteral("TAblaufPlanItem"), &TCollectionItem::staticClass())
            .property(QStringLiteral("Caption"), &T::Caption, &T::SetCaption)
            .property(QStringLiteral("CaptionFmtValue"), &T::CaptionFmtValue, &T::SetCaptionFmtValue)
            .property(QStringLiteral("Color"), [](const T& o) { return qint32(o.Color()); },
                      [](T& o, qint32 v) { o.SetColor(quint32(v)); })
            .idents(ColorIdents())
            .property(QStringLiteral("BGColor"), [](const T& o) { return qint32(o.BGColor()); },
                      [](T& o, qint32 v) { o.SetBGColor(quint32(v)); })
            .idents(ColorIdents())
            .defaultValue(qint32(clDefault))
            .property(QStringLiteral("BGFileName"), &T::BGFileName, &T::SetBGFileName)
            .property(QStringLiteral("FileName"), &T::FileName, &T::SetFileName)
            .property(QStringLiteral("Used"), &T::Used, &T::SetUsed)
            .notStored()
            .property(QStringLiteral("Video_Bookmarks"), &T::Video_Bookmarks, &T::SetVideo_Bookmarks)
            .property(QStringLiteral("DVDStartPos"), &T::DVDStartPos, &T::SetDVDStartPos)
            .property(QStringLiteral("Video_MarkIn"), &T::Video_MarkIn, &T::SetVideo_MarkIn)
            .defaultValue(0)
            .property(QStringLiteral("Video_MarkOut"), &T::Video_MarkOut, &T::SetVideo_MarkOut)
            .defaultValue(0)
            .property(QStringLiteral("DVD_MarkOutTitle"), &T::DVD_MarkOutTitle, &T::SetDVD_MarkOutTitle)
            .defaultValue(0)
            .property(QStringLiteral("Content"), &T::Content, &T::SetContent)
            .property(QStringLiteral("StreamClass"), &T::StreamClass, &T::SetStreamClass)
            .property(QStringLiteral("PrimaryLang"), &T::PrimaryLang, &T::SetPrimaryLang)
            .defaultValue(1)
            .property(QStringLiteral("GUID"), &T::GUID, &T::SetGUID)
            .property(QStringLiteral("VerseOrder"), &T::VerseOrder, &T::SetVerseOrder)
            .set(QStringLiteral("Props"), &T::FProps, {QStringLiteral("LoopBegin"), QStringLiteral("LoopEnd")})
            .property(QStringLiteral("LoopsRemaining"), &T::LoopsRemaining, &T::SetLoopsRemaining)
            .defaultValue(0)
            .build();
    return cls;
}

TAblaufPlanItem::TAblaufPlanItem() = default;

TAblaufPlanItem::~TAblaufPlanItem()
{
    // Freed on its own (not by clearing the list): the schedule adjusts its current item,
    // and the list reports the change once the item is out.
    TAblaufPlanItems* items = Items();
    // An item outside a list has nobody to tell.
    if (!items)
        return;
    // The hook is promised an item that still has its index, so it runs before the item is
    // detached.
    if (TAblaufPlan* plan = items->AblaufPlan())
        plan->ItemRemoving(*this);
    // After this Items() would return nullptr, which is why the list was fetched beforehand.
    // Detaching before the report keeps listeners that walk the list from meeting an item under
    // destruction.
    SetCollection(nullptr);
    items->Changed(nullptr);
}

TAblaufPlanItems* TAblaufPlanItem::Items() const
{
    // Gives nullptr both for an item without a collection and for one in a collection of another
    // type.
    return dynamic_cast<TAblaufPlanItems*>(Collection());
}

TAblaufPlan* TAblaufPlanItem::AblaufPlan() const
{
    const TAblaufPlanItems* items = Items();
    return items ? items->AblaufPlan() : nullptr;
}

void TAblaufPlanItem::Changed()
{
    // Setters may be used on an item that is in no list; the value is stored and no report is
    // made.
    if (TAblaufPlanItems* items = Items())
        items->Changed(this);
}

void TAblaufPlanItem::UpdateIcon()
{
    TAblaufPlan* plan = AblaufPlan();
    // The handler may call SetImageIndex(): that reports a change but does not come back here, so
    // there is no recursion.
    if (plan && plan->OnItemUpdateIcon)
        plan->OnItemUpdateIcon(*plan, *this);
}

void TAblaufPlanItem::SetCaption(const QString& value)
{
    // An equal value ends here without a notification, so a listener that writes the same value
    // back cannot start a loop. The other setters that compare first follow the same rule.
    if (value == FCaption)
        return;
    FCaption = value;
    Changed();
}

void TAblaufPlanItem::SetCaptionFmtValue(const QString& value)
{
    if (value == FCaptionFmtValue)
        return;
    FCaptionFmtValue = value;
    Changed();
}

void TAblaufPlanItem::SetColor(quint32 value)
{
    if (value == FColor)
        return;
    FColor = value;
    Changed();
}

void TAblaufPlanItem::SetBGColor(quint32 value)
{
    if (value == FBGColor)
        return;
    FBGColor = value;
    Changed();
}

QString TAblaufPlanItem::BGFileName() const
{
    return NormalizePathDelimiters(FBGFileName);
}

void TAblaufPlanItem::SetBGFileName(const QString& value)
{
    FBGFileName = NormalizePathDelimiters(value);
}

QString TAblaufPlanItem::FileName() const
{
    return NormalizePathDelimiters(FFileName);
}

void TAblaufPlanItem::SetFileName(const QString& value)
{
    // Stored in the normalized form: "Lieder\a.sng" becomes "Lieder/a.sng", while a network path
    // that starts with two backslashes stays as it is.
    FFileName = NormalizePathDelimiters(value);
    // Asked for even when the name is the same as before. No Changed() is sent from here;
    // listeners hear of it when the icon handler sets a different ImageIndex.
    UpdateIcon();
}

void TAblaufPlanItem::SetUsed(bool value)
{
    if (value == FUsed)
        return;
    FUsed = value;
    Changed();
}

void TAblaufPlanItem::SetStreamClass(const QString& value)
{
    FStreamClass = value;
    UpdateIcon();
}

void TAblaufPlanItem::SetProps(TAblaufplanItemProps value)
{
    if (value == FProps)
        return;
    FProps = value;
    Changed();
}

void TAblaufPlanItem::SetLoopsRemaining(qint32 value)
{
    if (value == FLoopsRemaining)
        return;
    FLoopsRemaining = value;
    Changed();
}

void TAblaufPlanItem::SetSelected(bool value)
{
    if (value == FSelected)
        return;
    FSelected = value;
    Changed();
}

void TAblaufPlanItem::SetImageIndex(qint32 value)
{
    if (value == FImageIndex)
        return;
    FImageIndex = value;
    Changed();
}

bool TAblaufPlanItem::IsLabel() const
{
    // A block of length 0 still counts as data: after SaveStream() the item is no label, even if
    // the object wrote nothing.
    return FFileName.isEmpty() && !FData.has_value();
}

bool TAblaufPlanItem::SelectedOrItemIndex() const
{
    const TAblaufPlan* plan = AblaufPlan();
    // The test for >= 0 keeps the value -1, which stands for "no current item", from being
    // compared with an index.
    return FSelected || (plan && plan->ItemIndex() >= 0 && plan->ItemIndex() == Index());
}

void TAblaufPlanItem::ScrollIntoView()
{
    if (TAblaufPlan* plan = AblaufPlan())
        plan->ScrollItemIntoView(Index());
}

void TAblaufPlanItem::SaveStream(const IStreamPersist& object)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FData = QByteArray(); // the block exists from here on, also if writing fails
    // The object writes into a separate buffer, and its bytes reach the item only after it has
    // finished. If it throws, the former block is gone and an empty one remains.
    object.SaveToStream(buffer);
    FData = buffer.data();
}

void TAblaufPlanItem::LoadStream(IStreamPersist& object) const
{
    if (!FData)
        return;
    // QBuffer needs a byte array it may modify, and this method is const. The copy also keeps the
    // bytes alive if the object replaces the item's data while reading.
    QByteArray copy = *FData;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    object.LoadFromStream(buffer);
}

void TAblaufPlanItem::Assign(const TPersistent& source)
{
    const auto* src = dynamic_cast<const TAblaufPlanItem*>(&source);
    // A source of another type is left to the base class, which raises the conversion error.
    if (!src) {
        TPersistent::Assign(source);
        return;
    }
    // Without this, clearing the unknown properties below would empty the very list that is copied
    // from.
    if (src == this)
        return;
    // The members are written directly, so neither Changed() nor UpdateIcon() runs. Callers report
    // the change themselves, as AppendFromStream() does. A new member that belongs to an item's
    // content has to be added here too.
    FCaption = src->FCaption;
    FCaptionFmtValue = src->FCaptionFmtValue;
    FColor = src->FColor;
    FBGColor = src->FBGColor;
    FBGFileName = src->FBGFileName;
    FFileName = src->FFileName;
    FImageIndex = src->FImageIndex;
    FUsed = src->FUsed;
    FVideo_Bookmarks = src->FVideo_Bookmarks;
    FVideo_MarkIn = src->FVideo_MarkIn;
    FVideo_MarkOut = src->FVideo_MarkOut;
    FDVD_MarkOutTitle = src->FDVD_MarkOutTitle;
    FDVDStartPos = src->FDVDStartPos;
    FContent = src->FContent;
    FStreamClass = src->FStreamClass;
    FLang = src->FLang;
    FPrimaryLang = src->FPrimaryLang;
    FGUID = src->FGUID;
    FVerseOrder = src->FVerseOrder;
    FProps = src->FProps;
    FLoopsRemaining = src->FLoopsRemaining;
    FData = src->FData;
    // Cleared first, so that the item ends up with the source's unknown properties and not a
    // mixture of both.
    clearUnknownProperties();
    for (const RawProperty& raw : src->unknownProperties())
        keepUnknownProperty(raw.name, raw.value);
}

void TAblaufPlanItem::writeExtraProperties(StreamWriter& writer, const QString& prefix) const
{
    if (FData) {
        writer.writeShortString(prefix + QStringLiteral("Data"));
        writer.writeBinary(*FData);
    }
    // An empty set is left out altogether. Otherwise the numbers of the set bits are written: 18
    // (binary 10010) becomes the list 1, 4.
    if (FLang != 0) {
        writer.writeShortString(prefix + QStringLiteral("Lang"));
        writer.writeListBegin();
        for (int n = 0; n < 8; ++n)
            if ((FLang >> n) & 1u)
                writer.writeInteger(n);
        writer.writeListEnd();
    }
}

bool TAblaufPlanItem::readExtraProperty(const QString& name, StreamReader& reader)
{
    if (name.compare(QLatin1StringView("Data"), Qt::CaseInsensitive) == 0) {
        QByteArray bytes = reader.readBinary();
        // Length 0 stands for "no block", so an item without a file name whose block was empty
        // comes back from a file as a label.
        if (bytes.isEmpty())
            FData.reset();
        else
            FData = std::move(bytes);
        return true;
    }
    if (name.compare(QLatin1StringView("Lang"), Qt::CaseInsensitive) == 0) {
        // The list read replaces the former set instead of adding to it.
        FLang = 0;
        reader.checkValue(ValueType::vaList);
        while (!reader.endOfList()) {
            const ValueType t = reader.nextValue();
            // The type is checked before reading, so a value that is no integer is rejected
            // instead of being taken for a language number.
            if (t != ValueType::vaInt8 && t != ValueType::vaInt16 && t != ValueType::vaInt32 && t != ValueType::vaInt64)
                StreamReader::invalidValue();
            const qint64 n = reader.readInteger();
            // The range is checked on the full 64-bit number before the shift, so a huge or
            // negative one cannot cause an invalid shift. Numbers outside 1..4 are dropped without
            // error: 1, 4, 7 gives 18.
            if (n >= 1 && n <= 4)
                FLang |= quint8(1u << n);
        }
        reader.readListEnd();
        return true;
    }
    // False means that nothing was consumed from the reader, so the caller still has the value to
    // deal with.
    return false;
}

// ---------------------------------------------------------------------------------------
// TAblaufPlanItems

const PersistentClass& TAblaufPlanItems::staticClass()
{
    static const PersistentClass cls =
        ClassBuilder<TAblaufPlanItems>(QStringLiteral("TAblaufPlanItems"), &TmxJsCollection::staticClass()).build();
    return cls;
}

// The item class handed to the base makes it create TAblaufPlanItem objects; the static_casts in
// this class depend on that. The schedule is still under construction when it passes itself in, so
// its pointer may only be stored here.
TAblaufPlanItems::TAblaufPlanItems(TAblaufPlan* ablaufPlan)
    : TmxJsCollection(TCollection::itemClass<TAblaufPlanItem>()), FAblaufPlan(ablaufPlan)
{
}

TAblaufPlanItem* TAblaufPlanItems::Add()
{
    auto* item = static_cast<TAblaufPlanItem*>(TCollection::Add());
    Changed(nullptr);
    return item;
}

TAblaufPlanItem* TAblaufPlanItems::AddItem(TAblaufPlanItem* itemOrNull, qint32 index)
{
    TAblaufPlanItem* item = itemOrNull;
    // A new item is already in this list and has been reported by Add(), so the transfer below is
    // skipped for it.
    if (!item && FAblaufPlan)
        item = Add();
    if (!item)
        return nullptr;
    if (TAblaufPlanItems* from = item->Items(); from != this) {
        if (from) {
            // The former schedule is told while the item is still in its list and has its old
            // index.
            if (TAblaufPlan* plan = from->AblaufPlan())
                plan->ItemRemoving(*item);
        }
        item->SetCollection(this);
        // Both lists report only after the move, so listeners of either one see the final
        // contents.
        if (from)
            from->Changed(nullptr);
        Changed(nullptr);
    }
    // Count() already includes the item, so the target is at least 0. With 5 items, -1, 5 and 9
    // all give 4, while 2 stays 2.
    const qint32 target = index < 0 || index >= Count() ? Count() - 1 : index;
    if (item->Index() != target) {
        item->SetIndex(target);
        Changed(nullptr);
    }
    return item;
}

TAblaufPlanItem* TAblaufPlanItems::Insert(qint32 index)
{
    return AddItem(nullptr, index);
}

void TAblaufPlanItems::Sort()
{
    if (Count() < 2)
        return;
    // The order is worked out on a copy of the pointers, because each SetIndex() shifts the items
    // in the list itself.
    std::vector<TAblaufPlanItem*> sorted;
    sorted.reserve(size_t(Count()));
    for (qint32 i = 0; i < Count(); ++i)
        sorted.push_back(GetItem(i));
    std::stable_sort(sorted.begin(), sorted.end(), [](const TAblaufPlanItem* a, const TAblaufPlanItem* b) {
        return CompareScheduleText(a->Caption(), b->Caption()) < 0;
    });
    // Filling positions from the front leaves the finished ones alone: C, A, B becomes A, C, B and
    // then A, B, C. The update ends in a single report for the whole list.
    BeginUpdate();
    for (qint32 i = 0; i < qint32(sorted.size()); ++i)
        sorted[size_t(i)]->SetIndex(i);
    EndUpdate();
}

TAblaufPlanItem* TAblaufPlanItems::FindItemID(qint32 id) const
{
    return static_cast<TAblaufPlanItem*>(TCollection::FindItemID(id));
}

TAblaufPlanItem* TAblaufPlanItems::FindItemIDFromFileName(const QString& fileName) const
{
    const QString wanted = NormalizePathDelimiters(fileName);
    // Searching from the end makes the last of several equal names win. The wanted name is
    // normalized as the stored ones are, so "a\b.sng" finds "A/B.sng".
    for (qint32 i = Count() - 1; i >= 0; --i) {
        TAblaufPlanItem* item = GetItem(i);
        if (item->FileName().compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

TAblaufPlanItem* TAblaufPlanItems::Last() const
{
    return Count() == 0 ? nullptr : GetItem(Count() - 1);
}

TAblaufPlanItem* TAblaufPlanItems::GetItem(qint32 index) const
{
    return static_cast<TAblaufPlanItem*>(TCollection::GetItem(index));
}

void TAblaufPlanItems::SetItem(qint32 index, const TAblaufPlanItem& value)
{
    TCollection::SetItem(index, value);
}

void TAblaufPlanItems::Clear()
{
    BeginUpdate();
    // Has to come before the removal, while pointers the schedule holds to items are still valid
    // and can be dropped.
    ItemsClearing();
    TCollection::Clear();
    EndUpdate();
}

void TAblaufPlanItems::Assign(const TPersistent& source)
{
    // Only another collection replaces the items. For the list itself or an unsuitable source the
    // schedule must not drop its references.
    if (&source != this && dynamic_cast<const TCollection*>(&source))
        ItemsClearing();
    TmxJsCollection::Assign(source);
}

void TAblaufPlanItems::ItemsClearing()
{
    if (FAblaufPlan)
        FAblaufPlan->ItemsClearing();
}

void TAblaufPlanItems::EndUpdate()
{
    // A surplus call is ignored. A negative count would make the next BeginUpdate() reach 0 and
    // suspend nothing.
    if (FUpdateCount <= 0)
        return;
    // With two updates open, the first end goes from 2 to 1 silently and the second reports. The
    // count is 0 by then, so ItemsChanged() lets the report through. It is sent even if nothing
    // was changed.
    if (--FUpdateCount == 0)
        Changed(nullptr);
}

void TAblaufPlanItems::Changed(TAblaufPlanItem* item)
{
    // Passed on during updates as well; holding it back is up to the schedule's ItemsChanged(),
    // which a derived class can override.
    if (FAblaufPlan)
        FAblaufPlan->ItemsChanged(item);
}

void TAblaufPlanItems::LoadFromStream(QIODevice& stream)
{
    LoadFromBytes(stream.readAll());
}

void TAblaufPlanItems::LoadFromBytes(QByteArrayView bytes, const std::function<void()>& beforeItem)
{
    if (Count() > 0)
        ItemsClearing(); // reading the item list replaces the items
    const bool binary = ReadObjectStream(bytes, [this](StreamReader& r, const QString& objectName) {
        // The object name is the collection's name and is written back: one that cannot
        // stand as a name in a schedule file is not taken over.
        FCollectionName = IsValidIdent(objectName) && platform::isWindows1252Representable(objectName)
                              ? objectName
                              : QString();
        // The collection's own properties. Only "items" in exactly this spelling is the item
        // list; every other name (also "Items") is one of the collection's properties, and
        // those it does not have are skipped with their values.
        while (!r.endOfList()) {
            // The start of the name is remembered because the name must be read to choose a
            // branch, yet readProperty() reads it again itself.
            const qsizetype pos = r.position();
            const QString name = r.readShortString();
            if (name == QLatin1StringView("items")) {
                r.readCollection(*this);
                // Item properties the schedule does not know are skipped, not carried along.
                for (qint32 i = 0; i < Count(); ++i)
                    GetItem(i)->clearUnknownProperties();
            } else if (persistentClass().find(name)) {
                r.setPosition(pos);
                r.readProperty(*this);
            } else {
                // The value has to be passed over, or the next turn would take its bytes for a
                // property name.
                r.skipValue();
            }
        }
    }, beforeItem);
    // Reached only after a complete read; an exception leaves the former setting.
    SetBinary(binary);
}

// ---------------------------------------------------------------------------------------
// TAblaufPlan

struct TAblaufPlan::LoadingScope {
    // Spans one load and undoes itself on return and on exception alike. Scopes nest:
    // LoadFromFile() holds one while loadFromStream() opens another, and listeners are told only
    // when the outer one ends.
    explicit LoadingScope(TAblaufPlan& p) : plan(p)
    {
        ++plan.FLoading;
        plan.FItems.BeginUpdate();
    }
    ~LoadingScope()
    {
        // The order matters. Listeners called by EndUpdate() still see Loading() as true, and a
        // Modified flag they set is cleared right after. This runs in a destructor, so a handler
        // that throws here would end the program.
        plan.FItems.EndUpdate();
        plan.FModified = false;
        --plan.FLoading;
    }
    TAblaufPlan& plan;
};

TAblaufPlan::TAblaufPlan() = default;

void TAblaufPlan::ItemsChanged(TAblaufPlanItem* itemOrNullForAll)
{
    if (OnItemsChanged && FItems.UpdateCount() == 0)
        OnItemsChanged(itemOrNullForAll);
}

TAblaufPlan::~TAblaufPlan()
{
    // The items go first; nothing may call back into a half-destroyed schedule.
    OnItemsChanged = nullptr;
    OnItemUpdateIcon = nullptr;
    // In this destructor virtual calls reach TAblaufPlan's own hooks, not those of a derived class
    // whose part is already gone.
    FItems.Clear();
}

void TAblaufPlan::LoadFromFile(const QString& absoluteFileName)
{
    LoadFromFile(absoluteFileName, nullptr);
}

bool TAblaufPlan::LoadFromFile(const QString& absoluteFileName, const std::function<bool()>& stopRequested)
{
    LoadingScope loading(*this);
    FItems.Clear();
    // The list is already empty at this point. FFileName is not touched, since only
    // loadFromStream() clears it.
    if (absoluteFileName.isEmpty() || !QFileInfo(absoluteFileName).isFile())
        return true;
    QFile file(absoluteFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(TextById("IDS_FileCannotOpen", "Cannot open file \"%1\". %2")
            .arg(absoluteFileName, file.errorString()));
    // Checked before reading, because the whole file is taken into memory at once. The limit is
    // 134,217,728 bytes; a file of exactly that size is still read.
    if (file.size() > kMaxScheduleFileSize)
        throw EReadError(TextById("IDS_ScheduleTooLarge",
                "The schedule file \"%1\" is damaged: at %2 bytes it is larger than any schedule.")
                             .arg(absoluteFileName)
                             .arg(file.size()));
    if (!loadFromStream(file, stopRequested))
        return false;
    // Set only now because loadFromStream() clears the name at its start; a failed or stopped load
    // thus leaves it empty.
    FFileName = absoluteFileName;
    return true;
}

void TAblaufPlan::LoadFromStream(QIODevice& stream)
{
    loadFromStream(stream, nullptr);
}

bool TAblaufPlan::loadFromStream(QIODevice& stream, const std::function<bool()>& stopRequested)
{
    LoadingScope loading(*this);
    FFileName.clear();
    FItems.Clear();
    // Thrown before an item once the caller asked the load to stop.
    struct LoadStopped {};
    // The callback has no return value, so an exception is the way out of the read. Its type is
    // local to this function and cannot be mistaken for a read error.
    const auto beforeItem = [&stopRequested] {
        if (stopRequested())
            throw LoadStopped{};
    };
    try {
        // Without a stop function an empty callback is passed, so beforeItem never calls an empty
        // function.
        FItems.LoadFromBytes(stream.readAll(), stopRequested ? std::function<void()>(beforeItem) : nullptr);
    } catch (const LoadStopped&) {
        FItems.Clear();
        return false;
    } catch (...) {
        // Items read before the error are dropped; the caller gets the original exception and an
        // empty list.
        FItems.Clear();
        throw;
    }
    return true;
}

void TAblaufPlan::AppendFromFile(const QString& absoluteFileName)
{
    QFile file(absoluteFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(TextById("IDS_FileCannotOpen", "Cannot open file \"%1\". %2")
            .arg(absoluteFileName, file.errorString()));
    AppendFromStream(file);
}

void TAblaufPlan::AppendFromStream(QIODevice& stream)
{
    // Reading into a separate schedule means that a damaged file throws before the current items
    // are touched.
    TAblaufPlan loaded;
    loaded.LoadFromStream(stream);
    FItems.BeginUpdate();
    try {
        for (qint32 i = 0; i < loaded.FItems.Count(); ++i) {
            TAblaufPlanItem* item = FItems.Add();
            // Add() has already given the item its place in this list; Assign() brings only the
            // content. It does not ask for an icon, so that is done next, when the file name is
            // known and the copied ImageIndex can be replaced.
            item->Assign(*loaded.FItems.GetItem(i));
            if (OnItemUpdateIcon)
                OnItemUpdateIcon(*this, *item);
        }
    } catch (...) {
        // Items appended so far stay. The update must be closed, since a count left above 0 would
        // silence OnItemsChanged from then on.
        FItems.EndUpdate();
        throw;
    }
    FItems.EndUpdate();
}

QByteArray TAblaufPlan::SaveBytes()
{
    // Every schedule this program writes is in text form.
    FItems.SetBinary(false);
    return FItems.SaveToBytes();
}

void TAblaufPlan::SaveToFile(const QString& absoluteFileName)
{
    if (absoluteFileName.isEmpty())
        return;
    SaveToFileCopy(absoluteFileName);
    // Reached only if writing succeeded; after an exception the schedule keeps its old name and
    // still counts as modified.
    FFileName = absoluteFileName;
    FModified = false;
}

void TAblaufPlan::SaveToFileCopy(const QString& absoluteFileName)
{
    if (absoluteFileName.isEmpty())
        return;
    // The bytes are complete before the file function starts, so an error while building them
    // leaves the target alone.
    WriteFileThroughTemporary(absoluteFileName, SaveBytes());
}

void TAblaufPlan::SaveToStream(QIODevice& stream)
{
    SaveToStreamCopy(stream);
    FModified = false;
}

void TAblaufPlan::SaveToStreamCopy(QIODevice& stream)
{
    const QByteArray bytes = SaveBytes();
    // Catches both a failure, reported as -1, and a write that took only part of the bytes.
    if (stream.write(bytes) != bytes.size())
        throw EFileError(TextById("IDS_StreamWriteError", "Stream write error: %1").arg(stream.errorString()));
}

void TAblaufPlan::Clear()
{
    FItems.BeginUpdate();
    FItems.Clear();
    FItems.EndUpdate();
    FFileName.clear();
    // Cleared after the notification, so a listener that marks the schedule as modified has no
    // lasting effect here.
    FModified = false;
}

void TAblaufPlan::Assign(const TAblaufPlan& source)
{
    if (&source == this)
        return;
    FItems.BeginUpdate();
    try {
        FItems.Assign(source.FItems);
    } catch (...) {
        FItems.EndUpdate();
        throw;
    }
    FItems.EndUpdate();
    // Goes through the virtual setter, so a derived class can react, and runs after the items are
    // in place. FileName and Modified are not taken from the source.
    SetButtonHeight(source.FButtonHeight);
}

} // namespace tunelog
