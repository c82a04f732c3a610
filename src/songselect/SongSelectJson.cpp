/*
 * Turns the body of a service answer into a JSON object and takes typed members out of it, raising
 * an exception at the first one that does not fit. The object from ParseAnswerObject is handed to
 * the member routines, which look up a name, test its type and leave failure to MemberError, which
 * does not return. Lists of plain values pass through ArrayMember, PlainValueText and ScalarText.
 * No state is kept between calls.
 */
#include "songselect/SongSelectJson.h"

#include "songselect/SongSelectException.h"

#include <QIODevice>
#include <QJsonDocument>

#include <limits>

namespace tunelog::songselectjson {

namespace {
// Stands for "no whole 64-bit number" as the fallback of toInteger, so IntegerMember also refuses
// a genuine value equal to the smallest qint64.
constexpr qint64 kNoInteger = std::numeric_limits<qint64>::min();
} // namespace

void MemberError(const char* name, const char* kind)
{
    throw EReadError(QStringLiteral("Invalid answer of the SongSelect service: \"%1\" is missing or not %2")
                         .arg(QLatin1String(name), QLatin1String(kind)));
}

QJsonObject ParseAnswerObject(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        throw ESongSelectException(QStringLiteral("Invalid JSon data"));
    return doc.object();
}

QJsonObject ParseAnswerObject(QIODevice& stream)
{
    return ParseAnswerObject(stream.readAll());
}

QJsonObject ObjectMember(const QJsonObject& o, const char* name)
{
    // A missing name yields an Undefined value, so the single type test catches absent and wrongly
    // typed members alike; the other member routines rely on this too.
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isObject())
        MemberError(name, "an object");
    return v.toObject();
}

QJsonArray ArrayMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isArray())
        MemberError(name, "an array");
    return v.toArray();
}

QString StringMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        MemberError(name, "a string");
    return v.toString();
}

bool BoolMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isBool())
        MemberError(name, "a Boolean");
    return v.toBool();
}

qint64 IntegerMember(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    // A fraction such as 1.5 ends as kNoInteger and raises the error, while 3.0 passes as 3.
    const qint64 value = v.isDouble() ? v.toInteger(kNoInteger) : kNoInteger;
    if (value == kNoInteger)
        MemberError(name, "an integer");
    return value;
}

qint32 Int32Member(const QJsonObject& o, const char* name)
{
    // The unsigned casts drop the upper half without a range error: 4294967301 gives 5, 2147483648
    // gives -2147483648.
    return qint32(quint32(quint64(IntegerMember(o, name))));
}

QString ScalarText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const qint64 whole = v.toInteger(kNoInteger);
        return whole != kNoInteger ? QString::number(whole) : QString::number(v.toDouble(), 'g', 17);
    }
    default:
        return QString();
    }
}

QString PlainValueText(const QJsonValue& v, const char* name)
{
    // Must be answered before ScalarText, which would return an empty text for null.
    if (v.isNull())
        return QStringLiteral("null");
    if (v.isObject() || v.isArray() || v.isUndefined())
        MemberError(name, "a plain value");
    return ScalarText(v);
}

QStringList PlainValuesMember(const QJsonObject& o, const char* name)
{
    QStringList lines;
    for (const QJsonValue& v : ArrayMember(o, name))
        lines.append(PlainValueText(v, name));
    return lines;
}

} // namespace tunelog::songselectjson
