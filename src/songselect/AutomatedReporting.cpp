/*
 * Keeps a log of the songs used on each day, stores it in a file and reports it to a web service.
 * Add enters a use under the current day and saves the log if it has a file name. Report turns the
 * log into JSON, parses the answer into a TAutomatedReportingResult and lets MergeResult set the
 * Reported and Fail flags of the matching songs. Those flags steer the rest: what SaveToJson
 * sends, whether IsReportNeeded asks for a report and what the clean-up methods remove. Log and
 * answer are matched by day number, counted from kDayZero, and by song number.
 */
#include "songselect/AutomatedReporting.h"

#include "foundation/DUtil.h"
#include "foundation/QKInternet.h"
#include "songselect/SongSelectErrors.h"
#include "songselect/SongSelectJson.h"
#include "songselect/SongSelectSettings.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace tunelog {

using namespace songselectjson;

namespace {

const QDate kDayZero(1899, 12, 30);

// A number of the service's lists: "" is 0; a valid integer, else the same with its Unicode
// digits folded to ASCII; anything else raises EConvertError. The low 32 bits of the value.
qint32 tolerantInteger(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QString s = text;
    if (!IsValidInteger(s))
        s = FoldDigits(s);
    // A "$" prefix marks hexadecimal, so "$1F" gives 31. A number too long for 64 bits clears ok
    // and is refused like other bad text.
    bool ok = IsValidInteger(s);
    qint64 value = 0;
    if (ok && s.startsWith(QLatin1Char('$')))
        value = qint64(s.mid(1).toULongLong(&ok, 16));
    else if (ok)
        value = s.toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    // 4294967297 becomes 1 and 4294967295 becomes -1.
    return qint32(quint32(quint64(value)));
}

void readNumberList(const QJsonObject& obj, const char* name, TIntList& list)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    // A missing list counts as empty. Values are appended to what the list already holds.
    if (!v.isArray())
        return;
    for (const QJsonValue& element : v.toArray()) {
        if (!element.isString() && !element.isDouble())
            MemberError(name, "a list of numbers");
        list.append(tolerantInteger(PlainValueText(element, name)));
    }
}

// The platform's comma text: an item holding a blank, a control character, a comma or a
// quote goes in double quotes with its quotes doubled; a single empty item is "".
QString commaText(const QStringList& items)
{
    // Without the quotes, one empty title would look the same as no titles at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString& item : items) {
        // The titles Amazing Grace and Joy give "Amazing Grace",Joy because only the first holds a
        // blank.
        const bool quote = std::any_of(item.begin(), item.end(), [](QChar c) {
            return c.unicode() <= u' ' || c == QLatin1Char('"') || c == QLatin1Char(',');
        });
        out.append(quote ? QLatin1Char('"') + QString(item).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"')
                         : item);
    }
    return out.join(QLatin1Char(','));
}

// Removes the days without songs, from the last to the first.
void removeEmptyDays(TSongUsages& usages)
{
    // Running backwards, a deletion shifts only days that were already checked.
    for (qint32 i = usages.Count() - 1; i >= 0; --i) {
        if (usages[i]->Songs().Count() == 0)
            usages.Delete(i);
    }
}

} // namespace

double NowAsDateTime()
{
    // The time of day becomes a fraction of a day: 18:00 adds 0.75.
    const QDateTime now = QDateTime::currentDateTime();
    return double(kDayZero.daysTo(now.date())) + double(now.time().msecsSinceStartOfDay()) / 86400000.0;
}

quint32 DayOfDateTime(double dateTime)
{
    // The negated test also turns NaN into 0. Large values are capped because converting a double
    // that does not fit into quint32 is undefined behaviour. 45292.75 gives 45292.
    if (!(dateTime > 0))
        return 0;
    return dateTime >= 4294967295.0 ? 4294967295u : quint32(std::trunc(dateTime));
}

QString FormatReportDate(quint32 day)
{
    // Day 0 is "1899-12-30" and day 45292 is "2024-01-01".
    return kDayZero.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

// --- Persistent classes -------------------------------------------------------------------------

const PersistentClass& TSongUsageSong::staticClass()
{
    using C = TSongUsageSong;
    // FUID is left out of the properties, as it is only a position that UpdateUIDs computes anew.
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TSongUsageSong"), &TCollectionItem::staticClass())
            .property(QStringLiteral("SongNumber"), &C::SongNumber, &C::SetSongNumber)
            .property(QStringLiteral("SongTitle"), &C::SongTitle, &C::SetSongTitle)
            .property(QStringLiteral("Reported"), &C::Reported, &C::SetReported)
            .property(QStringLiteral("Fail"), &C::Fail, &C::SetFail)
            .build();
    return cls;
}

const PersistentClass& TSongUsage::staticClass()
{
    using C = TSongUsage;
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TSongUsage"), &TCollectionItem::staticClass())
            .property(QStringLiteral("Date"), &C::Date, &C::SetDate)
            .object(QStringLiteral("Songs"), [](C& o) -> TSongUsageSongs& { return o.Songs(); })
            .build();
    return cls;
}

const PersistentClass& TAutomatedReportingResultUsageSongs::staticClass()
{
    using C = TAutomatedReportingResultUsageSongs;
    // The four number lists are not properties; LoadFromJson fills them from the answer.
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TAutomatedReportingResultUsageSongs"), &TPersistent::staticClass())
            .property(QStringLiteral("Status"), &C::Status, &C::SetStatus)
            .property(QStringLiteral("Message"), &C::Message, &C::SetMessage)
            .build();
    return cls;
}

const PersistentClass& TAutomatedReportingResultUsage::staticClass()
{
    using C = TAutomatedReportingResultUsage;
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TAutomatedReportingResultUsage"), &TCollectionItem::staticClass())
            .property(QStringLiteral("Date"), &C::Date, &C::SetDate)
            .object(QStringLiteral("Songs"), [](C& o) -> TAutomatedReportingResultUsageSongs& { return o.Songs(); })
            .build();
    return cls;
}

const PersistentClass& TAutomatedReportingResult::staticClass()
{
    using C = TAutomatedReportingResult;
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TAutomatedReportingResult"), &TPersistent::staticClass())
            .object(QStringLiteral("Usages"), [](C& o) -> TAutomatedReportingResultUsages& { return o.Usages(); })
            .build();
    return cls;
}

const PersistentClass& TAutomatedReporting::staticClass()
{
    using C = TAutomatedReporting;
    // Only the days are registered. The file name, the clock, the client and the last answer do
    // not belong to the persistent form.
    static const PersistentClass cls =
        ClassBuilder<C>(QStringLiteral("TAutomatedReporting"), &TPersistent::staticClass())
            .object(QStringLiteral("Usages"), [](C& o) -> TSongUsages& { return o.Usages(); })
            .build();
    return cls;
}

// --- TSongUsageSongs, TSongUsages ---------------------------------------------------------------

TSongUsageSong* TSongUsageSongs::Find(qint32 songNumber) const
{
    for (qint32 i = 0; i < Count(); ++i) {
        if (GetItem(i)->SongNumber() == songNumber)
            return GetItem(i);
    }
    return nullptr;
}

TSongUsage* TSongUsages::Find(quint32 date) const
{
    for (qint32 i = 0; i < Count(); ++i) {
        if (GetItem(i)->Date() == date)
            return GetItem(i);
    }
    return nullptr;
}

void TSongUsages::SaveToJson(QJsonArray& arr) const
{
    for (qint32 i = 0; i < Count(); ++i) {
        const TSongUsage* usage = GetItem(i);
        QJsonArray songs;
        for (qint32 j = 0; j < usage->Songs().Count(); ++j) {
            const TSongUsageSong* song = usage->Songs()[j];
            // Only Reported is tested, so failed songs are sent again with each report. A day
            // whose songs are all reported still gets its object, with an empty "songs" array.
            if (!song->Reported())
                songs.append(QString::number(song->SongNumber()));
        }
        arr.append(QJsonObject{{QStringLiteral("date"), FormatReportDate(usage->Date())}, {QStringLiteral("songs"), songs}});
    }
}

QString TSongUsages::UnrecognizedToday(quint32 today) const
{
    const TSongUsage* usage = Find(today);
    if (!usage)
        return QString();
    QStringList titles;
    for (qint32 i = 0; i < usage->Songs().Count(); ++i) {
        const TSongUsageSong* song = usage->Songs()[i];
        // A song with no answer yet counts as well, so a use logged a moment ago is listed until a
        // report marks it.
        if (!song->Reported() || song->Fail())
            titles.append(song->SongTitle());
    }
    return commaText(titles);
}

void TSongUsages::UpdateUIDs()
{
    // The counter runs on across days: with two songs on the first day, the second day starts at
    // 2. Adding or removing songs does not renumber the others, so the numbers hold only until the
    // log changes.
    qint32 uid = 0;
    for (qint32 i = 0; i < Count(); ++i) {
        TSongUsageSongs& songs = GetItem(i)->Songs();
        for (qint32 j = 0; j < songs.Count(); ++j)
            songs[j]->FUID = uid++;
    }
}

// --- Answers ------------------------------------------------------------------------------------

void TAutomatedReportingResultUsageSongs::LoadFromJson(const QJsonObject& obj)
{
    FStatus = StringMember(obj, "status");
    FMessage = StringMember(obj, "message");
    // The lists are appended to, never cleared here, so this relies on a new object, which
    // TAutomatedReportingResultUsages gets from Add.
    readNumberList(obj, "reported", FReported);
    readNumberList(obj, "publicDomain", FPublicDomain);
    readNumberList(obj, "unrecognized", FUnrecognized);
    readNumberList(obj, "skipped", FSkipped);
}

void TAutomatedReportingResultUsage::LoadFromJson(const QJsonObject& obj)
{
    const QString text = StringMember(obj, "date");
    const QStringList parts = text.split(QLatin1Char('-'));
    const auto invalid = [&text] { return EConvertError(QStringLiteral("'%1' is not a valid date").arg(text)); };
    // A leading minus sign would make a fourth part and is refused here.
    if (parts.size() != 3)
        throw invalid();
    // Each part is read as a number, so "2024-1-5" is as good as "2024-01-05". An empty part
    // becomes 0, which is no valid year, month or day and ends in the date error below.
    const qint32 year = tolerantInteger(parts[0]);
    const qint32 month = tolerantInteger(parts[1]);
    const qint32 day = tolerantInteger(parts[2]);
    const QDate date = year >= 1 && year <= 9999 ? QDate(year, month, day) : QDate();
    // A day number counts from 1899-12-30 and cannot be negative.
    if (!date.isValid() || date < kDayZero)
        throw invalid();
    FDate = quint32(kDayZero.daysTo(date));
    FSongs.LoadFromJson(ObjectMember(obj, "songs"));
}

void TAutomatedReportingResultUsages::LoadFromJson(const QJsonArray& arr)
{
    Clear();
    for (const QJsonValue& element : arr) {
        if (!element.isObject())
            throw EConvertError(QStringLiteral("Invalid class typecast"));
        // The day joins the list before it is read, so an error leaves it and the earlier days in
        // place. Report merges nothing in that case.
        Add()->LoadFromJson(element.toObject());
    }
}

TAutomatedReportingResultUsage* TAutomatedReportingResultUsages::UsagesToday(quint32 today) const
{
    for (qint32 i = 0; i < Count(); ++i) {
        if (GetItem(i)->Date() == today)
            return GetItem(i);
    }
    return nullptr;
}

void TAutomatedReportingResult::LoadFromStream(QIODevice& stream)
{
    // The expected shape is {"data":{"usage":[...]}}, with one element per day.
    FUsages.LoadFromJson(ArrayMember(ObjectMember(ParseAnswerObject(stream), "data"), "usage"));
}

qint32 TAutomatedReportingResult::ErrorCount() const
{
    qint32 count = 0;
    // Counts the numbers as the service sent them, without looking them up in the log.
    for (qint32 i = 0; i < FUsages.Count(); ++i)
        count += qint32(FUsages[i]->Songs().Unrecognized().size());
    return count;
}

// --- TAutomatedReporting ------------------------------------------------------------------------

TAutomatedReporting::TAutomatedReporting(IUsageReportClient* songSelectAPI) : FSongSelectAPI(songSelectAPI) {}

TAutomatedReporting::~TAutomatedReporting()
{
    // A log without a file name has nowhere to go and is simply dropped.
    if (FFileName.isEmpty())
        return;
    QString message;
    try {
        // The empty name keeps the current file name. An exception leaving a destructor would end
        // the program, so a failure is turned into a message instead.
        SaveToFile(QString());
        return;
    } catch (const std::exception& e) {
        message = ExceptionMessage(e);
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    message = TextById("IDS_SongUsageNotSaved", "The song usage log could not be saved: %1").arg(message);
    DebugOutput(message);
    // Showing the error can itself raise, which must not leave the destructor either.
    try {
        if (FErrorPresenter)
            FErrorPresenter(QString(), message);
        else
            ReportError(message);
    } catch (...) {
        // Nothing more can be done while the log goes away.
    }
}

quint32 TAutomatedReporting::Today() const
{
    // The order is the clock that was set, then the client's, then the system's. The day is worked
    // out at each call, so a program running past midnight moves on to the new day.
    if (FNow)
        return DayOfDateTime(FNow());
    return DayOfDateTime(FSongSelectAPI ? FSongSelectAPI->Now() : NowAsDateTime());
}

void TAutomatedReporting::ReadFile(const QString& fileName)
{
    // Read into a copy and take it only when the whole file was read.
    TAutomatedReporting fresh(nullptr);
    fresh.Assign(*this);
    try {
        LoadPersistentFromFile(fresh, fileName, kMaxFileSize);
    } catch (const EReadError& e) {
        // The file's name goes on a second line of the message. Other exception types pass through
        // unchanged.
        throw EReadError(e.message() + QStringLiteral("\r\n") + QFileInfo(fileName).fileName());
    }
    Assign(fresh);
}

void TAutomatedReporting::LoadFromFile(const QString& fileName)
{
    // The name is taken only when the file was read (or is not there yet), so that a file that
    // cannot be read is never replaced by the log in memory.
    if (QFileInfo::exists(fileName))
        ReadFile(fileName);
    // A file that is not there yet leaves the log as it is, and the next save creates it.
    FFileName = fileName;
}

void TAutomatedReporting::ImportFromFile(const QString& fileName)
{
    // FFileName is not touched, so the next save writes the imported content to the log's own
    // file. A missing file is ignored without an error.
    if (QFileInfo::exists(fileName))
        ReadFile(fileName);
}

void TAutomatedReporting::SaveToFile(const QString& fileName)
{
    // The name is taken before the write, so it stays in force even when the write fails.
    if (!fileName.isEmpty())
        FFileName = fileName;
    if (FFileName.isEmpty())
        throw ESongSelectException(QStringLiteral("Automated Reporting: FileName for saving usage is missing."));
    SavePersistentToFile(*this, FFileName, true);
}

void TAutomatedReporting::SaveToFileCopy(const QString& fileName) const
{
    SavePersistentToFile(*this, fileName, true);
}

void TAutomatedReporting::Add(qint32 songNumber, const QString& songTitle)
{
    const QString title = TrimBlanks(songTitle);
    // A title of blanks only is empty after trimming and does not count as a title.
    if (songNumber <= 0 && title.isEmpty())
        return;
    // The clock is read once, so the search and a newly added day use the same date even around
    // midnight.
    const quint32 today = Today();
    TSongUsage* usage = FUsages.Find(today);
    if (!usage) {
        usage = FUsages.Add();
        usage->SetDate(today);
    }
    TSongUsageSongs& songs = usage->Songs();
    // 0 is not searched for, because it stands for "no number" and several songs known only by
    // title can share it.
    TSongUsageSong* song = songNumber != 0 ? songs.Find(songNumber) : nullptr;
    if (songNumber <= 0 && !title.isEmpty()) {
        // After 123 "Joy", a use of 0 "joy" finds the same entry, which stays 123 and takes the
        // title "joy". The other way round, 123 does not find an entry that has only the title,
        // and a second one is added.
        for (qint32 i = 0; i < songs.Count(); ++i) {
            if (songs[i]->SongTitle().compare(title, Qt::CaseInsensitive) == 0) {
                song = songs[i];
                break;
            }
        }
    }
    // An entry that exists keeps its flags, so a song already reported today is not sent again
    // when it is used once more.
    if (!song) {
        song = songs.Add();
        song->SetSongNumber(songNumber);
    }
    // An entry found by its title keeps its number: a use logged without one must not make
    // the service see an unknown song.
    song->SetSongTitle(title);
    // The entry is already in the log when this raises, so a failed write does not lose the use
    // from memory.
    if (!FFileName.isEmpty())
        SaveToFile(QString());
}

QByteArray TAutomatedReporting::ReportBody() const
{
    // One unreported song on day 45292 makes the data part
    // {"usage":[{"date":"2024-01-01","songs":["123"]}]}.
    QJsonArray usage;
    FUsages.SaveToJson(usage);
    const QJsonObject source{{QStringLiteral("name"), QStringLiteral("Lyrivox")}};
    const QJsonObject data{{QStringLiteral("usage"), usage}};
    // "source" goes first, as the service documents it (an object of Qt's writes its keys sorted).
    return QByteArray("{\"source\":") + QJsonDocument(source).toJson(QJsonDocument::Compact) + QByteArray(",\"data\":")
           + QJsonDocument(data).toJson(QJsonDocument::Compact) + QByteArray("}");
}

TAutomatedReportingResult* TAutomatedReporting::Report()
{
    // Replacing the result destroys the previous one, so a pointer from an earlier Report must not
    // be used any more. LastResult also stops showing the old answer if this report fails.
    FAutomatedReportingResult = std::make_unique<TAutomatedReportingResult>();
    if (FUsages.Count() == 0)
        return FAutomatedReportingResult.get();
    // Checked only after the empty log was dealt with, so a log without a client can still be
    // asked to report nothing.
    if (!FSongSelectAPI)
        throw EAssertionFailed(QStringLiteral("Automated Reporting: no SongSelect client to report through."));
    const QString url =
        QStringLiteral("https://") + FSongSelectAPI->Settings().ApiHost + QStringLiteral("/rpt/v1/report-usage");
    auto request = FSongSelectAPI->NewApiRequest(url, true, true, ReportBody());
    request->AdditionalHeaders().append(QStringLiteral("Content-Type: application/json"));
    request->SetSameOriginRedirectsOnly(true); // the usage report goes to the reporting service only
    CheckResponse(*request);
    const quint32 status = request->StatusCode();
    // A status outside 200 to 299 that CheckResponse lets through gives an empty result and
    // changes no flags.
    if (status >= 200 && status <= 299) {
        // Back to the start, so that the answer is parsed from its first byte.
        request->seek(0);
        FAutomatedReportingResult->LoadFromStream(*request);
        // Runs only once the whole answer was read, so a damaged one cannot mark half of the
        // songs.
        MergeResult(*FAutomatedReportingResult);
    }
    return FAutomatedReportingResult.get();
}

void TAutomatedReporting::MergeResult(const TAutomatedReportingResult& result)
{
    // Marks every entry with a listed number, not just the first, and ignores numbers the day does
    // not hold. Flags are only ever set to true here, so a song that failed once and is reported
    // later carries both.
    const auto mark = [](TSongUsageSongs& songs, const TIntList& numbers, void (TSongUsageSong::*set)(bool)) {
        for (const qint32 number : numbers) {
            for (qint32 i = 0; i < songs.Count(); ++i) {
                if (songs[i]->SongNumber() == number)
                    (songs[i]->*set)(true);
            }
        }
    };
    for (qint32 i = 0; i < result.Usages().Count(); ++i) {
        const TAutomatedReportingResultUsage* answer = result.Usages()[i];
        TSongUsage* usage = FUsages.Find(answer->Date());
        // The answer may name a day the log does not have; no day is created for it.
        if (!usage)
            continue;
        mark(usage->Songs(), answer->Songs().Reported(), &TSongUsageSong::SetReported);
        // Public domain songs count as reported and are not sent again. The skipped list is not
        // used, so those songs stay open for the next report.
        mark(usage->Songs(), answer->Songs().PublicDomain(), &TSongUsageSong::SetReported);
        mark(usage->Songs(), answer->Songs().Unrecognized(), &TSongUsageSong::SetFail);
    }
}

bool TAutomatedReporting::IsReportNeeded() const
{
    for (qint32 i = 0; i < FUsages.Count(); ++i) {
        const TSongUsageSongs& songs = FUsages[i]->Songs();
        for (qint32 j = 0; j < songs.Count(); ++j) {
            // Failed songs do not call for a report on their own, although one made for other
            // songs sends them too.
            if (!songs[j]->Reported() && !songs[j]->Fail())
                return true;
        }
    }
    return false;
}

void TAutomatedReporting::CleanUp()
{
    // Held as a signed 64-bit value so that today - 45 can go below zero. In quint32, day 10 would
    // wrap to a huge limit and every old day would be cleared.
    const qint64 today = Today();
    for (qint32 i = FUsages.Count() - 1; i >= 0; --i) {
        // Today's reported songs stay, so that Add still finds them and does not log them as new.
        if (qint64(FUsages[i]->Date()) >= today)
            continue;
        TSongUsageSongs& songs = FUsages[i]->Songs();
        for (qint32 j = songs.Count() - 1; j >= 0; --j) {
            if (songs[j]->Reported())
                songs.Delete(j);
        }
    }
    for (qint32 i = FUsages.Count() - 1; i >= 0; --i) {
        // With today at 45292 the limit is 45247: that day is kept and 45246 is emptied, reported
        // or not.
        if (qint64(FUsages[i]->Date()) < today - 45)
            FUsages[i]->Songs().Clear();
    }
    removeEmptyDays(FUsages);
}

void TAutomatedReporting::CleanUpUnrecognized()
{
    // Unlike CleanUp this covers today as well, and it does not spare songs marked reported.
    for (qint32 i = FUsages.Count() - 1; i >= 0; --i) {
        TSongUsageSongs& songs = FUsages[i]->Songs();
        for (qint32 j = songs.Count() - 1; j >= 0; --j) {
            if (songs[j]->Fail() || songs[j]->SongNumber() == 0)
                songs.Delete(j);
        }
    }
    removeEmptyDays(FUsages);
}

void TAutomatedReporting::Clear()
{
    // The file name and the last answer stay, so the next save writes an empty log over the file.
    FUsages.Clear();
}

} // namespace tunelog
