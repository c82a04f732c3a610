#pragma once
// General helpers without a user interface: special folders and path resolution, tolerant
// number parsing, string cutting and splitting, comparisons, the debug channel with a
// millisecond stopwatch, the German-UI test and the decoding of stored digit groups.
//
// Paths use "/" throughout; every folder result ends with "/" unless it is empty.
// Character positions in this unit's parameters count from 1, as in the text of the
// routines they stand for (CutString's Index); lengths count UTF-16 code units.
#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace tunelog {

// The debug channel ("tunelog.debug"). Its debug and info lines are off unless the user
// turns them on, as with any Qt program: QT_LOGGING_RULES="tunelog.*=true" (Qt reads the
// last part of "tunelog.debug=true" as the kind of message, of a category "tunelog", so that
// rule does not name this channel); warnings always reach the terminal. Never log tokens,
// passwords or request bodies.
Q_DECLARE_LOGGING_CATEGORY(lcTunelogDebug)

// ---- Special folders and paths -------------------------------------------------------

// Identifiers of the special folders, with the values of the home platform's CSIDL table.
constexpr qint32 CSIDL_PERSONAL = 5;
constexpr qint32 CSIDL_MYVIDEO = 14;
constexpr qint32 CSIDL_APPDATA = 26;
constexpr qint32 CSIDL_LOCAL_APPDATA = 28;
constexpr qint32 CSIDL_PROGRAM_FILES = 38;
constexpr qint32 CSIDL_MYPICTURES = 39;
constexpr qint32 CSIDL_PROFILE = 40;
constexpr qint32 CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr qint32 CSIDL_FLAG_CREATE = 0x8000;

// The folder of a CSIDL with a trailing "/" (XDG folders, see platform/KnownFolders.h).
// Empty for an identifier this platform does not know, and for a missing folder unless
// it may be created (Create or CSIDL_FLAG_CREATE) or need not exist (CSIDL_FLAG_DONT_VERIFY).
QString GetSpecialFolder(qint32 csidl, bool create);
QString GetProgramFilesFolder();   // "/usr/"
QString GetLocalAppDataFolder();   // $XDG_DATA_HOME/
QString GetProfileFolder();        // $HOME/
QString GetMyDocumentsFolder();
QString GetMyPicturesFolder();
QString GetMyVideosFolder();

// The roaming application-data folder ($XDG_CONFIG_HOME/). With a sub-folder: that folder
// + subFolder + "/" (the "/" only when subFolder lacks one), created with its parents.
QString GetAppDataFolder(const QString& subFolder = QString());

// The folder of the running executable, with a trailing "/".
QString GetExePath();

// Drive kinds (the values of the home platform's drive types).
constexpr qint32 DRIVE_UNKNOWN = 0;
constexpr qint32 DRIVE_NO_ROOT_DIR = 1;
constexpr qint32 DRIVE_REMOVABLE = 2;
constexpr qint32 DRIVE_FIXED = 3;
constexpr qint32 DRIVE_REMOTE = 4;
constexpr qint32 DRIVE_CDROM = 5;
constexpr qint32 DRIVE_RAMDISK = 6;
// The kind of storage that holds `path`.
qint32 GetDriveKind(const QString& path);

// The file name without folder and without its extension (from the name's last "." on).
QString ExtractFileNameWithoutExt(const QString& fileName);

// Resolves `path` against `baseFolder`:
// - empty when path has fewer than 2 characters or the base (with "/" added) has fewer than 2;
// - unchanged when path is a URL ("scheme://...": ":" alone is legal in file names here);
// - a relative path is put on the base; "." and ".." parts are resolved; a trailing "/" stays;
// - a rooted path ("/x") stays rooted, except that on a drive-letter base ("C:/...") it
//   goes on that drive; drive-letter and network paths ("D:/x", "//srv/x") resolve on their own.
QString ExpandRelativePath(const QString& baseFolder, const QString& path);

// Turns the "\" of a path read from a product file into "/", unless the text holds "//" or
// "\\" anywhere (URLs and network paths stay as they are).
QString NormalizePathDelimiters(const QString& s);

// ---- Numbers ----------------------------------------------------------------------------

// "$" followed by hex digits, or an optional sign followed by ASCII digits; nothing else
// (no blanks, no Unicode digits, no sign after "$"). The size is not limited.
bool IsValidInteger(const QString& s);

// Removes U+206E and U+206F and maps every Unicode decimal digit to its ASCII digit.
QString FoldDigits(const QString& s);
// Composes decomposed sequences (Unicode normalisation form C).
QString PrecomposeString(const QString& s);

// Tolerant decimal parsing: Unicode digits are folded; a separator that occurs more than
// once is a thousands separator and is removed; of "." and "," both present the first one
// is removed; the one left is the decimal point ("2.500.000,25" = 2500000.25, "1,5" = 1.5,
// "1.000" = 1). Surrounding blanks and an exponent are accepted; "inf", "nan", hex and
// out-of-range values are not. Independent of every locale setting.
double StrToFloatTolerant(const QString& s, double defaultValue);
bool TryStrToFloatTolerant(const QString& s, double& value);
bool TryStrToFloatTolerant(const QString& s, float& value);

// The same with the calling form of the home platform's variant conversions: locale and
// flags are ignored; the result is 0 (S_OK) or DISP_E_TYPEMISMATCH.
constexpr qint32 S_OK_RESULT = 0;
constexpr qint32 DISP_E_TYPEMISMATCH = qint32(0x80020005u);
qint32 VarR8FromStrTolerant(const QString& s, quint32 lcid, quint32 flags, double& value);
qint32 VarR4FromStrTolerant(const QString& s, quint32 lcid, quint32 flags, float& value);

// lo in the low and hi in the high 32 bits.
qint64 MakeInt64(quint32 lo, quint32 hi);
// value clamped to min..max; max below min throws EAssertionFailed.
quint16 EnsureRangeWord(quint16 value, quint16 min, quint16 max);
// -1 or 1 at the first differing element, 0 when equal; different lengths throw EAssertionFailed.
qint32 CompareIntArrays(const QList<qint32>& a, const QList<qint32>& b);

// ---- Strings ----------------------------------------------------------------------------

qint32 CountChar(const QString& s, QChar c);
// text starts with subText, without regard to case; an empty subText always matches.
bool StartsTextAnsi(const QString& subText, const QString& text);
// The first index of values that equals text without regard to case, else -1.
qint32 IndexTextAnsi(const QString& text, const QStringList& values);
bool MatchTextAnsi(const QString& text, const QStringList& values);

// The result of SplitByChar: exactly Count items.
struct TRecStringDynArray {
    QStringList Items;
    qint32 Count = 0;
};
// Count is 0 for an empty s, else 1 + the number of delimiters ("a;b;" gives a, b, "").
TRecStringDynArray SplitByChar(const QString& s, QChar delimiter);

// The text of an id of the program's translation tables, or `fallback` (UTF-8) while no
// loaded table holds the id.
QString TextById(const char* id, const char* fallback);

// Blanks and control characters (code 32 and below) cut from both ends, the start or the end.
QString TrimBlanks(const QString& s);
QString TrimLeftBlanks(const QString& s);
QString TrimRightBlanks(const QString& s);
// The lines of a text as a text-file loader gives them: split at CR LF, LF or CR; a line
// break at the very end starts no further line (an empty text has no lines).
QStringList SplitTextFileLines(const QString& text);

void SwapInt(qint32& a, qint32& b);
// Returns the `count` characters from position `index` (counted from 1; below 1 counts as
// 1) and deletes them from s. Nothing is cut when index lies past the end or count <= 0.
QString CutString(QString& s, qint32 index, qint32 count);
// Returns the text before the first delimiter (all of s when there is none) and removes it
// and the delimiter from s.
QString FetchToken(QString& s, QChar delimiter);
// The text before the first delimiter, all of s when there is none.
QString CopyUntil(const QString& s, QChar delimiter);
// s without any of the characters of chars.
QString RemoveChars(const QString& s, const QString& chars);
// The first / last character; '\0' for an empty s.
QChar FirstChar(const QString& s);
QChar LastChar(const QString& s);

// ---- Diagnostics and locale -------------------------------------------------------------

// Write s to the debug channel.
void DebugOutput(const QString& s);
void DebugLog(const QString& s);
void DebugLogInt(qint64 value);

// The stopwatch: SpeedMeasureStart sets it to the millisecond counter now; SpeedMeasure
// writes "SpeedMeasure: <ms>" (or "SpeedMeasure (<caption>) <ms>") to the debug channel,
// restarts the stopwatch and returns the milliseconds since the previous start or measurement.
void SpeedMeasureStart();
quint32 SpeedMeasure(const QString& caption = QString());
// Replaces the millisecond counter (a monotonic clock) for tests; nullptr restores it.
using MillisecondCounter = quint32 (*)();
void SetMillisecondCounter(MillisecondCounter counter);

// The user's UI language is German (Germany, Switzerland, Austria, Luxembourg, Liechtenstein).
bool IsGermanUILanguage();

// ---- Stored digit groups ----------------------------------------------------------------

// Each five-digit group stores one 16-bit value plus this offset (so every group has five digits).
constexpr qint32 DigitGroupOffset = 10000;
// Decodes five-digit decimal groups (the last may be shorter) into a length-prefixed 8-bit
// string (see DUtil.cpp). A group that is no number throws EConvertError; a value outside
// 0..65535 or more than 128 groups throws ERangeError.
QByteArray DecodeDigitGroups(const QByteArray& digits);

} // namespace tunelog
