/*
 * Gathers helpers for folders and paths, tolerant number parsing, string cutting, timing and
 * decoding of stored digit groups. Relative and rooted paths are resolved in expandFileName, and
 * the floating-point readers share parseTolerant, so a change in either reaches several public
 * functions. The digit group decoder relies on IsValidInteger for its syntax check. The timing
 * functions share one stopwatch value and one replaceable counter; SpeedMeasureStart has to run
 * before the first SpeedMeasure for that reading to mean anything.
 */
#include "foundation/DUtil.h"

#include <QCoreApplication>

#include "foundation/DImports.h"
#include "foundation/Exceptions.h"
#include "platform/KnownFolders.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace tunelog {

// Off below warnings unless the user turns it on (QT_LOGGING_RULES="tunelog.*=true").
Q_LOGGING_CATEGORY(lcTunelogDebug, "tunelog.debug", QtWarningMsg)

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString withTrailingSlash(const QString& folder)
{
    // An empty folder stays empty; adding a slash would turn "no folder" into the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

// "C:", "C:/..." or "C:\...": a drive-letter path of the home platform. "a:b" is not one:
// ":" is an ordinary character of file names here.
bool hasDriveLetter(const QString& path)
{
    return path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == QLatin1Char(':') &&
           (path.size() == 2 || path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\'));
}

bool isUrl(const QString& path)
{
    // scheme = letter followed by letters, digits, "+", "-" or "." (at least two characters,
    // so a drive letter never counts), then "://".
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    // The test for less than 2 also covers a missing colon (-1), so path[0] is only read when the
    // string has characters.
    if (colon < 2 || !isAsciiLetter(path[0]) || !QStringView(path).mid(colon).startsWith(QLatin1String("://")))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = path[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// The full path of `path`: relative paths go on the current folder; "." and ".." parts are
// resolved and repeated "/" collapsed (a leading "//" of a network path stays); a trailing
// "/" stays. A drive-letter prefix is kept as it is.
QString expandFileName(const QString& input)
{
    QString prefix;
    QString p = input;
    // For "C:/a/../b" the prefix is "C:" and the rest "/a/../b" shrinks to the part "b", giving
    // "C:/b".
    if (hasDriveLetter(p)) {
        prefix = p.left(2);
        p = p.mid(2);
    } else if (p.startsWith(QLatin1String("//"))) {
        // One slash is kept as prefix and the join below adds the second, so "//srv/x" keeps
        // exactly two.
        prefix = QStringLiteral("/");
        p = p.mid(1);
    } else if (!p.startsWith(QLatin1Char('/'))) {
        p = withTrailingSlash(QDir::currentPath()) + p;
    }
    // This must be read before the split, which drops empty parts and with them the sign of a
    // trailing slash.
    const bool trailing = p.endsWith(QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." at the root has nothing to remove and is dropped: "/../a" becomes "/a".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QString result = prefix + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // Without parts the result already ends in "/", and another slash would make the root "//".
    if (trailing && !parts.isEmpty())
        result += QLatin1Char('/');
    return result;
}

quint32 steadyMilliseconds()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; use it for
    // differences only.
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

MillisecondCounter g_counter = nullptr;
quint32 g_stopwatch = 0;

quint32 millisecondsNow()
{
    return g_counter ? g_counter() : steadyMilliseconds();
}

// The number grammar after the tolerant clean-up: [sign] digits [. digits] [e [sign] digits]
// with at least one mantissa digit; ASCII only.
bool isPlainDecimal(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < t.size() && isAsciiDigit(t[i]))
        ++i, ++digits;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && isAsciiDigit(t[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        qsizetype expDigits = 0;
        while (i < t.size() && isAsciiDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == t.size();
}

// A separator that occurs more than once is taken for grouping and removed; if one of each
// remains, the later one is the decimal point. "1.234.567,89" gives 1234567.89 and "1,234.5" gives
// 1234.5, but a single separator is always decimal, so "1,234" gives 1.234. On failure value is
// left untouched.
bool parseTolerant(const QString& s, double& value)
{
    QString t = FoldDigits(s);
    if (t.count(QLatin1Char('.')) > 1)
        t.remove(QLatin1Char('.'));
    if (t.count(QLatin1Char(',')) > 1)
        t.remove(QLatin1Char(','));
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (dot >= 0 && comma >= 0)
        t.remove(dot < comma ? QLatin1Char('.') : QLatin1Char(','));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t = t.trimmed();
    if (!isPlainDecimal(t))
        return false;
    QByteArray bytes = t.toLatin1();
    // std::from_chars accepts a leading minus but no plus. It also ignores the locale, which is
    // why the comma was replaced by a point above.
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    double result = 0;
    const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), result);
    // A number too large for a double, such as "1e999", counts as a failure instead of becoming
    // infinity.
    if (ec != std::errc() || end != bytes.constData() + bytes.size() || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// The platform's integer conversion for one digit group: leading blanks, then a sign and
// decimal digits, or "$" and hex digits; the value must fit 32 bits.
bool groupToInt(const QByteArray& group, qint64& value)
{
    QString text = QString::fromLatin1(group);
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    // The syntax is checked first because toLongLong is more lenient and would accept trailing
    // blanks, for example. The 64-bit result then allows the range test: "$FFFFFFFF" is 4294967295
    // and is refused.
    if (!IsValidInteger(text))
        return false;
    bool ok = false;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok && value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

} // namespace

// ---- Special folders and paths ----------------------------------------------------------

QString GetSpecialFolder(qint32 csidl, bool create)
{
    using platform::KnownFolder;
    KnownFolder folder;
    // Only the low byte selects the folder; the flags tested below share the same argument.
    switch (csidl & 0xFF) {
    case CSIDL_PERSONAL: folder = KnownFolder::Documents; break;
    case CSIDL_MYVIDEO: folder = KnownFolder::Videos; break;
    case CSIDL_APPDATA: folder = KnownFolder::RoamingAppData; break;
    case CSIDL_LOCAL_APPDATA: folder = KnownFolder::LocalAppData; break;
    case CSIDL_PROGRAM_FILES: folder = KnownFolder::ProgramFiles; break;
    case CSIDL_MYPICTURES: folder = KnownFolder::Pictures; break;
    case CSIDL_PROFILE: folder = KnownFolder::Profile; break;
    default: return {};
    }
    const bool mayCreate = create || (csidl & CSIDL_FLAG_CREATE);
    const QString path = platform::knownFolderPath(folder, mayCreate);
    if (path.isEmpty())
        return {};
    // Unless the caller sets the flag against verifying, a path that is not an existing folder
    // gives an empty result.
    if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !QFileInfo(path).isDir())
        return {};
    return withTrailingSlash(path);
}

QString GetProgramFilesFolder() { return GetSpecialFolder(CSIDL_PROGRAM_FILES, true); }
QString GetLocalAppDataFolder() { return GetSpecialFolder(CSIDL_LOCAL_APPDATA, true); }
QString GetProfileFolder() { return GetSpecialFolder(CSIDL_PROFILE, true); }
QString GetMyDocumentsFolder() { return GetSpecialFolder(CSIDL_PERSONAL, true); }
QString GetMyPicturesFolder() { return GetSpecialFolder(CSIDL_MYPICTURES, true); }
QString GetMyVideosFolder() { return GetSpecialFolder(CSIDL_MYVIDEO, true); }

QString GetAppDataFolder(const QString& subFolder)
{
    const QString base = GetSpecialFolder(CSIDL_APPDATA, true);
    if (subFolder.isEmpty())
        return base;
    const QString folder = withTrailingSlash(base + subFolder);
    // mkpath also creates missing parents and accepts a folder that already exists, so repeated
    // calls are fine.
    QDir().mkpath(folder);
    return folder;
}

QString GetExePath()
{
    const QString exe = platform::executableFilePath();
    if (exe.isEmpty())
        return {};
    return withTrailingSlash(QFileInfo(exe).path());
}

qint32 GetDriveKind(const QString& path)
{
    // Drive letters and paths starting with two backslashes belong to the home platform and have
    // no root here. They must be caught before the expansion, which could take the backslash form
    // for a relative name.
    if (hasDriveLetter(path) || path.startsWith(QLatin1String("\\\\")))
        return DRIVE_NO_ROOT_DIR;
    return platform::driveKindOfPath(path.isEmpty() ? QDir::currentPath() : expandFileName(path));
}

// The folder is cut off first so that a dot in a folder name does not count. Only the last
// extension goes: "a.tar.gz" gives "a.tar", and ".profile" gives an empty string.
QString ExtractFileNameWithoutExt(const QString& fileName)
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ExpandRelativePath(const QString& baseFolder, const QString& path)
{
    // An empty base becomes "/", which is below the minimum length of the next test, so the result
    // is empty, as it is for a path of one character.
    const QString base = withTrailingSlash(baseFolder.isEmpty() ? QStringLiteral("/") : baseFolder);
    if (path.size() < 2 || base.size() < 2)
        return {};
    // URLs leave before any expansion, which would collapse the "//" after the scheme.
    if (isUrl(path))
        return path;
    const bool rooted = path.startsWith(QLatin1Char('/'));
    if (!rooted && !hasDriveLetter(path))
        return expandFileName(base + path);
    // A rooted path takes over the drive of the base: "/a.mp3" on "C:/music" gives "C:/a.mp3".
    // Network paths with "//" are excluded since they name their own root.
    if (rooted && !path.startsWith(QLatin1String("//")) && hasDriveLetter(base))
        return expandFileName(base.left(2) + path);
    return expandFileName(path);
}

QString NormalizePathDelimiters(const QString& s)
{
    // A doubled delimiter marks a URL or network path, and then the whole string stays as it is,
    // single backslashes included.
    if (s.contains(QLatin1String("//")) || s.contains(QLatin1String("\\\\")))
        return s;
    QString result = s;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

// ---- Numbers ----------------------------------------------------------------------------

bool IsValidInteger(const QString& s)
{
    if (s.isEmpty() || s == QLatin1String("-") || s == QLatin1String("+") || s == QLatin1String("$"))
        return false;
    const QChar first = s[0];
    if (first != QLatin1Char('$') && first != QLatin1Char('+') && first != QLatin1Char('-') && !isAsciiDigit(first))
        return false;
    const bool hex = first == QLatin1Char('$');
    for (qsizetype i = 1; i < s.size(); ++i)
        if (hex ? !isHexDigit(s[i]) : !isAsciiDigit(s[i]))
            return false;
    return true;
}

QString FoldDigits(const QString& s)
{
    QString result;
    result.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // Digits outside the 16-bit range take two code units but fold to one character, so the
        // result can be shorter than the input. The extra step of i skips the low half.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, s[i + 1]);
            if (QChar::category(cp) == QChar::Number_DecimalDigit) {
                result += QLatin1Char(char('0' + QChar::digitValue(cp)));
            } else {
                result += c;
                result += s[i + 1];
            }
            ++i;
            continue;
        }
        if (c.unicode() == 0x206E || c.unicode() == 0x206F)
            continue;
        if (c.category() == QChar::Number_DecimalDigit)
            result += QLatin1Char(char('0' + c.digitValue()));
        else
            result += c;
    }
    return result;
}

QString PrecomposeString(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C);
}

bool TryStrToFloatTolerant(const QString& s, double& value)
{
    return parseTolerant(s, value);
}

bool TryStrToFloatTolerant(const QString& s, float& value)
{
    double d = 0;
    // Parsing goes through double, so the range must be checked before narrowing: 1e39 fits a
    // double but no float, and converting it would be undefined.
    if (!parseTolerant(s, d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return false;
    value = float(d);
    return true;
}

double StrToFloatTolerant(const QString& s, double defaultValue)
{
    double value = 0;
    return parseTolerant(s, value) ? value : defaultValue;
}

// The two unnamed arguments have no influence on the result. On a mismatch value keeps its old
// content.
qint32 VarR8FromStrTolerant(const QString& s, quint32, quint32, double& value)
{
    return TryStrToFloatTolerant(s, value) ? S_OK_RESULT : DISP_E_TYPEMISMATCH;
}

qint32 VarR4FromStrTolerant(const QString& s, quint32, quint32, float& value)
{
    return TryStrToFloatTolerant(s, value) ? S_OK_RESULT : DISP_E_TYPEMISMATCH;
}

qint64 MakeInt64(quint32 lo, quint32 hi)
{
    // hi is widened before the shift, because shifting a 32-bit value by 32 is undefined. With lo
    // 2 and hi 1 the result is 4294967298; a set top bit in hi makes it negative.
    return qint64((quint64(hi) << 32) | quint64(lo));
}

quint16 EnsureRangeWord(quint16 value, quint16 min, quint16 max)
{
    if (max < min)
        throw EAssertionFailed(QStringLiteral("EnsureRangeWord: Max is below Min"));
    return qMin(qMax(value, min), max);
}

qint32 CompareIntArrays(const QList<qint32>& a, const QList<qint32>& b)
{
    // Arrays of different length are a caller's error, not an ordering. Two empty arrays compare
    // as equal.
    if (a.size() != b.size())
        throw EAssertionFailed(QStringLiteral("CompareIntArrays: the arrays differ in length"));
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// ---- Strings ----------------------------------------------------------------------------

qint32 CountChar(const QString& s, QChar c)
{
    return qint32(s.count(c));
}

// An empty subText matches every text.
bool StartsTextAnsi(const QString& subText, const QString& text)
{
    return text.size() >= subText.size() &&
           QStringView(text).left(subText.size()).compare(subText, Qt::CaseInsensitive) == 0;
}

qint32 IndexTextAnsi(const QString& text, const QStringList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if (values[i].compare(text, Qt::CaseInsensitive) == 0)
            return qint32(i);
    return -1;
}

bool MatchTextAnsi(const QString& text, const QStringList& values)
{
    return IndexTextAnsi(text, values) != -1;
}

namespace {
// Only codes up to 0x20 count, so a no-break space survives trimming, unlike with
// QString::trimmed.
bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }
} // namespace

QString TextById(const char* id, const char* fallback)
{
    const QString t = qtTrId(id);
    // qtTrId returns the id itself when it finds no translation, and that is the signal for the
    // fallback, which must be UTF-8.
    return t == QLatin1String(id) ? QString::fromUtf8(fallback) : t;
}

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString TrimLeftBlanks(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && isBlankOrControl(s[b]))
        ++b;
    return b == 0 ? s : s.mid(b);
}

QString TrimRightBlanks(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlankOrControl(s[e - 1]))
        --e;
    return e == s.size() ? s : s.left(e);
}

// CR, LF and CR LF each end one line. "a\r\n\nb\n" gives "a", "" and "b": the blank line is kept,
// but the final line end does not open another line.
QStringList SplitTextFileLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

TRecStringDynArray SplitByChar(const QString& s, QChar delimiter)
{
    TRecStringDynArray result;
    // split would return one empty item for an empty string; callers get none. Empty items between
    // delimiters are kept, so "a,,b" gives three.
    if (s.isEmpty())
        return result;
    result.Items = s.split(delimiter, Qt::KeepEmptyParts);
    result.Count = qint32(result.Items.size());
    return result;
}

void SwapInt(qint32& a, qint32& b)
{
    std::swap(a, b);
}

// Cuts a piece out of s and returns it; index counts from 1 and lower values are taken as 1. With
// "abcdef", index 2 and count 3 the result is "bcd" and s becomes "aef".
QString CutString(QString& s, qint32 index, qint32 count)
{
    const qsizetype start = qMax<qint32>(index, 1) - 1;
    if (count <= 0 || start >= s.size())
        return {};
    const QString part = s.mid(start, count);
    s.remove(start, part.size());
    return part;
}

// Call it repeatedly to take a list apart: "a;b" returns "a" and leaves "b". The last call finds
// no delimiter, returns the rest and empties s. Since "a;" also leaves s empty, a trailing empty
// token cannot be told from the end.
QString FetchToken(QString& s, QChar delimiter)
{
    const qsizetype pos = s.indexOf(delimiter);
    if (pos < 0) {
        QString all;
        all.swap(s);
        return all;
    }
    const QString token = s.left(pos);
    s.remove(0, pos + 1);
    return token;
}

QString CopyUntil(const QString& s, QChar delimiter)
{
    const qsizetype pos = s.indexOf(delimiter);
    return pos < 0 ? s : s.left(pos);
}

QString RemoveChars(const QString& s, const QString& chars)
{
    QString result = s;
    for (const QChar c : chars)
        result.remove(c);
    return result;
}

QChar FirstChar(const QString& s)
{
    // The null character stands for "no character", so callers can compare the result without
    // testing for an empty string first.
    return s.isEmpty() ? QChar(u'\0') : s.front();
}

QChar LastChar(const QString& s)
{
    return s.isEmpty() ? QChar(u'\0') : s.back();
}

// ---- Diagnostics and locale -------------------------------------------------------------

void DebugOutput(const QString& s)
{
    qCDebug(lcTunelogDebug).noquote() << s;
}

void DebugLog(const QString& s)
{
    DebugOutput(s);
}

void DebugLogInt(qint64 value)
{
    DebugLog(QString::number(value));
}

void SpeedMeasureStart()
{
    g_stopwatch = millisecondsNow();
}

quint32 SpeedMeasure(const QString& caption)
{
    // Unsigned subtraction stays right across one wrap of the counter: from 4294967290 to 4 gives
    // 10.
    const quint32 ms = millisecondsNow() - g_stopwatch;
    if (caption.isEmpty())
        DebugOutput(QStringLiteral("SpeedMeasure: ") + QString::number(ms));
    else
        DebugOutput(QStringLiteral("SpeedMeasure (") + caption + QStringLiteral(") ") + QString::number(ms));
    // The clock is read again so that the time spent on the output above is not charged to the
    // next measurement.
    g_stopwatch = millisecondsNow();
    return ms;
}

// A null counter brings back the steady clock. The stopwatch value is not converted, so restart
// the measurement after switching.
void SetMillisecondCounter(MillisecondCounter counter)
{
    g_counter = counter;
}

bool IsGermanUILanguage()
{
    quint16 lang = GetUserDefaultUILanguage();
    // Without a known UI language the default locale of the application decides. The values below
    // are the five German identifiers that LangIdFromLocale can produce.
    if (lang == 0)
        lang = LangIdFromLocale(QLocale());
    switch (lang) {
    case 0x0407: case 0x0807: case 0x0C07: case 0x1007: case 0x1407:
        return true;
    default:
        return false;
    }
}

// ---- Stored digit groups ----------------------------------------------------------------

// The groups are decoded into a 256-byte buffer laid out as a length-prefixed string
// (byte 0 the length, bytes 1..255 the characters) that starts as 35 blanks. Each value is
// stored as 16 bits little-endian from byte 0 on, so the first value's low byte is the
// length; the result is the string the buffer then holds.
QByteArray DecodeDigitGroups(const QByteArray& digits)
{
    constexpr qsizetype groupSize = 5;
    constexpr qsizetype maxGroups = 128;
    // Rounds up, so a short last group still counts: 11 characters make 3 groups, the last with
    // one character.
    const qsizetype groups = (digits.size() + groupSize - 1) / groupSize;
    // 128 groups of two bytes fill the 256-byte buffer exactly; one more would write past its end.
    if (groups > maxGroups)
        throw ERangeError(QStringLiteral("DecodeDigitGroups: more than %1 digit groups").arg(maxGroups));

    unsigned char buffer[256] = {};
    buffer[0] = 35;
    for (int i = 1; i <= 35; ++i)
        buffer[i] = ' ';
    for (qsizetype g = 0; g < groups; ++g) {
        const QByteArray group = digits.mid(g * groupSize, groupSize);
        qint64 number = 0;
        if (!groupToInt(group, number))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(group)));
        const qint64 value = number - DigitGroupOffset;
        if (value < 0 || value > 0xFFFF)
            throw ERangeError(QStringLiteral("DecodeDigitGroups: value out of range"));
        // If the first value is 0x4103, the length becomes 3 and the first character "A" (0x41).
        // Later groups fill two characters each.
        buffer[2 * g] = static_cast<unsigned char>(value & 0xFF);
        buffer[2 * g + 1] = static_cast<unsigned char>(value >> 8);
    }
    // The length byte cannot exceed 255, so the read stays inside the buffer. It may reach beyond
    // the decoded groups; there the initial blanks show through, and zero bytes after the 35th
    // character. Empty input gives 35 blanks.
    return QByteArray(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

} // namespace tunelog
