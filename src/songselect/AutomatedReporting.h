#pragma once
// The log of song usage for CCLI's reporting service: per day the songs that were used (by CCLI
// number, or by title without one), sent to the service, and marked reported or failed from its
// answer.
//
// Days are whole day numbers: the integer part of a TDateTime (days since 1899-12-30, local
// time), today's taken from the clock (the client's unless one is set).
//
// The log can be kept in a file, the text form of the component stream of "AutomatedReporting":
// with a file name every Add and the destruction write it (through a temporary file and the
// atomic replace). A file that cannot be read raises its error with the file name and leaves
// the log as it was; a failed write raises EFileError from Add and SaveToFile. The destructor
// never raises: a failed write goes to the debug channel and to the error reporter (by default
// the program's error dialog).
//
// Report sends the days to the reporting API as UTF-8 JSON; an error answer raises
// ESongSelectException (see SongSelectErrors.h) and a damaged answer the reader's error, and
// either leaves the flags of the log as they were.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

#include "foundation/DClasses.h"
#include "foundation/ErrorReport.h"
#include "foundation/QKPersistent.h"
#include "songselect/QKLists.h"

class QIODevice;

namespace tunelog {

class THttpStream;
struct TSongSelectSettings;

// What the log needs of the client it reports through: the clock, the service's hosts and the
// request steps of every API call (TSongSelectAPI is one).
class IUsageReportClient {
public:
    virtual ~IUsageReportClient() = default;
    // The current local date and time as TDateTime.
    virtual double Now() const = 0;
    virtual const TSongSelectSettings& Settings() const = 0;
    // The token check (unless `checkTokens` is false), the subscription key and (with `bearer`)
    // the access token; with a body the request is a POST.
    virtual std::unique_ptr<THttpStream> NewApiRequest(const QString& url, bool checkTokens, bool bearer,
                                                       const QByteArray& body) = 0;
};

// The current local date and time as TDateTime (days since 1899-12-30).
double NowAsDateTime();
// The day number of a TDateTime (its whole days).
quint32 DayOfDateTime(double dateTime);
// "yyyy-mm-dd" of a day number.
QString FormatReportDate(quint32 day);

// One song used on one day.
class TSongUsageSong : public TCollectionItem {
    TUNELOG_PERSISTENT(TSongUsageSong)
public:
    qint32 SongNumber() const { return FSongNumber; }
    void SetSongNumber(qint32 v) { FSongNumber = v; }
    QString SongTitle() const { return FSongTitle; }
    void SetSongTitle(const QString& v) { FSongTitle = v; }
    bool Reported() const { return FReported; }
    void SetReported(bool v) { FReported = v; }
    bool Fail() const { return FFail; }
    void SetFail(bool v) { FFail = v; }
    // The song's position over all days, as UpdateUIDs numbered it.
    qint32 UID() const { return FUID; }

private:
    friend class TSongUsages;
    QString FSongTitle;
    qint32 FSongNumber = 0;
    bool FReported = false;
    bool FFail = false;
    qint32 FUID = 0;
};

class TSongUsageSongs : public qklists::TCollection<TSongUsageSong> {
public:
    // The first song with that number; nullptr when none.
    TSongUsageSong* Find(qint32 songNumber) const;
};

// The songs of one day.
class TSongUsage : public TCollectionItem {
    TUNELOG_PERSISTENT(TSongUsage)
public:
    quint32 Date() const { return FDate; }
    void SetDate(quint32 v) { FDate = v; }
    TSongUsageSongs& Songs() { return FSongs; }
    const TSongUsageSongs& Songs() const { return FSongs; }
    // Copies the given songs.
    void SetSongs(const TSongUsageSongs& v) { FSongs.Assign(v); }

private:
    quint32 FDate = 0;
    TSongUsageSongs FSongs;
};

class TSongUsages : public qklists::TCollection<TSongUsage> {
public:
    // The first day with that date; nullptr when none.
    TSongUsage* Find(quint32 date) const;
    // One object per day, in log order: "date" ("yyyy-mm-dd") and "songs", the numbers (as
    // decimal strings) of the day's songs not yet reported.
    void SaveToJson(QJsonArray& arr) const;
    // The titles of `today`'s songs that are not reported or failed, as one comma text.
    QString UnrecognizedToday(quint32 today) const;
    // Numbers the songs of all days from 0 in log order.
    void UpdateUIDs();
};

// The service's answer for one day's songs.
class TAutomatedReportingResultUsageSongs : public TPersistent {
    TUNELOG_PERSISTENT(TAutomatedReportingResultUsageSongs)
public:
    QString Status() const { return FStatus; }
    void SetStatus(const QString& v) { FStatus = v; }
    QString Message() const { return FMessage; }
    void SetMessage(const QString& v) { FMessage = v; }
    const TIntList& Reported() const { return FReported; }
    const TIntList& Unrecognized() const { return FUnrecognized; }
    const TIntList& PublicDomain() const { return FPublicDomain; }
    const TIntList& Skipped() const { return FSkipped; }

    // "status" and "message" (both strings), then the lists "reported", "publicDomain",
    // "unrecognized" and "skipped" where present, each element a number or a numeric string
    // (Unicode digits accepted; "" is 0; other text raises EConvertError; the low 32 bits).
    void LoadFromJson(const QJsonObject& obj);

private:
    QString FMessage;
    TIntList FUnrecognized;
    TIntList FReported;
    QString FStatus;
    TIntList FPublicDomain;
    TIntList FSkipped;
};

// The service's answer for one day.
class TAutomatedReportingResultUsage : public TCollectionItem {
    TUNELOG_PERSISTENT(TAutomatedReportingResultUsage)
public:
    quint32 Date() const { return FDate; }
    void SetDate(quint32 v) { FDate = v; }
    TAutomatedReportingResultUsageSongs& Songs() { return FSongs; }
    const TAutomatedReportingResultUsageSongs& Songs() const { return FSongs; }
    void SetSongs(const TAutomatedReportingResultUsageSongs& v) { FSongs.Assign(v); }

    // "date" ("y-m-d": EConvertError unless it is a valid date) and the object "songs".
    void LoadFromJson(const QJsonObject& obj);

private:
    quint32 FDate = 0;
    TAutomatedReportingResultUsageSongs FSongs;
};

class TAutomatedReportingResultUsages : public qklists::TCollection<TAutomatedReportingResultUsage> {
public:
    // Clears, then one day per element (each must be an object).
    void LoadFromJson(const QJsonArray& arr);
    // The first day whose date is `today`; nullptr when none.
    TAutomatedReportingResultUsage* UsagesToday(quint32 today) const;
};

// The answer to one report.
class TAutomatedReportingResult : public TPersistent {
    TUNELOG_PERSISTENT(TAutomatedReportingResult)
public:
    TAutomatedReportingResultUsages& Usages() { return FUsages; }
    const TAutomatedReportingResultUsages& Usages() const { return FUsages; }
    void SetUsages(const TAutomatedReportingResultUsages& v) { FUsages.Assign(v); }

    // The array "usage" of "data"; a body that is no JSON object raises ESongSelectException
    // "Invalid JSon data".
    void LoadFromStream(QIODevice& stream);
    // The number of unrecognized songs over all days.
    qint32 ErrorCount() const;

private:
    TAutomatedReportingResultUsages FUsages;
};

class TAutomatedReporting : public TPersistent {
    TUNELOG_PERSISTENT(TAutomatedReporting)
public:
    // `songSelectAPI` (not owned, may be null for a log that is never reported) sends the
    // reports and gives the clock.
    explicit TAutomatedReporting(IUsageReportClient* songSelectAPI);
    // Writes the file when a file name is set (see the unit comment); never raises.
    ~TAutomatedReporting() override;
    TAutomatedReporting(const TAutomatedReporting&) = delete;
    TAutomatedReporting& operator=(const TAutomatedReporting&) = delete;

    TSongUsages& Usages() { return FUsages; }
    const TSongUsages& Usages() const { return FUsages; }
    void SetUsages(const TSongUsages& v) { FUsages.Assign(v); }
    QString FileName() const { return FFileName; }
    // The answer of the last Report (empty before the first).
    const TAutomatedReportingResult* LastResult() const { return FAutomatedReportingResult.get(); }

    // Replaces the clock (a TDateTime of local time).
    void SetClock(std::function<double()> now) { FNow = std::move(now); }
    // Where a failed write of the destructor is shown (default: the program's error dialog).
    void SetErrorPresenter(ErrorPresenter presenter) { FErrorPresenter = std::move(presenter); }

    // Reads the file when it exists and then remembers its name (a file that cannot be read
    // raises and is not remembered, so it is never overwritten). At most kMaxFileSize of it is
    // read; a larger one, or one that is no plain file, is refused unread (ReadFileBytes).
    void LoadFromFile(const QString& fileName);
    static constexpr qint64 kMaxFileSize = qint64(16) << 20;
    // Reads the file when it exists; the file name stays.
    void ImportFromFile(const QString& fileName);
    // A non-empty name becomes the file name; without any, ESongSelectException
    // "Automated Reporting: FileName for saving usage is missing.".
    void SaveToFile(const QString& fileName);
    // Writes the log to `fileName`; the file name stays.
    void SaveToFileCopy(const QString& fileName) const;

    // Logs one use today: by number (a number > 0 finds the day's entry of that number), or
    // with a number <= 0 by title (the day's entry of that title in any case, which keeps its
    // number). The entry's title becomes `songTitle` trimmed, also when that is empty. Nothing
    // is logged for a number <= 0 without a title.
    void Add(qint32 songNumber, const QString& songTitle);
    // Sends every day (the numbers of the songs not yet reported) and marks the songs of the
    // answer; returns the answer, owned by this object until the next Report. An empty log
    // sends nothing and gives an empty answer.
    TAutomatedReportingResult* Report();
    // Some song is neither reported nor failed.
    bool IsReportNeeded() const;
    // Removes the reported songs of the days before today, every song of the days more than 45
    // days before today, then the days left without songs.
    void CleanUp();
    // Removes the failed songs and those without a number, then the days left without songs.
    void CleanUpUnrecognized();
    // Removes every day.
    void Clear();

    // Today's day number by the clock.
    quint32 Today() const;
    // The request body of Report for the current log.
    QByteArray ReportBody() const;

private:
    void ReadFile(const QString& fileName);
    void MergeResult(const TAutomatedReportingResult& result);

    IUsageReportClient* FSongSelectAPI;
    TSongUsages FUsages;
    QString FFileName;
    std::unique_ptr<TAutomatedReportingResult> FAutomatedReportingResult;
    std::function<double()> FNow;
    ErrorPresenter FErrorPresenter;
};

} // namespace tunelog
