#pragma once
// Reading the members of a SongSelect answer: every reader of the client's item classes goes
// through these, so a damaged answer fails the same way everywhere.
//
// ParseAnswerObject raises ESongSelectException "Invalid JSon data" when the whole body is not
// one JSON object. Each member routine wants the member present with its type and raises
// EReadError "Invalid answer of the SongSelect service: "<name>" is missing or not <kind>"
// otherwise; these errors are deliberately not ESongSelectException, which is kept for the
// service's own error answers.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class QIODevice;

namespace tunelog::songselectjson {

[[noreturn]] void MemberError(const char* name, const char* kind);

// The body (all of `bytes`, or the device from its current position to its end) as an object.
QJsonObject ParseAnswerObject(const QByteArray& bytes);
QJsonObject ParseAnswerObject(QIODevice& stream);

QJsonObject ObjectMember(const QJsonObject& o, const char* name);
QJsonArray ArrayMember(const QJsonObject& o, const char* name);
QString StringMember(const QJsonObject& o, const char* name);
bool BoolMember(const QJsonObject& o, const char* name);
// A whole number within 64 bits.
qint64 IntegerMember(const QJsonObject& o, const char* name);
// The low 32 bits of a whole number.
qint32 Int32Member(const QJsonObject& o, const char* name);

// The text of a string, number or Boolean as PlainValueText gives it; "" for anything else.
QString ScalarText(const QJsonValue& v);
// The text of a plain value: a string as it is, a whole number in decimal digits, other
// numbers in the shortest exact form, "true"/"false", "null"; an object or array raises
// EReadError naming `name`.
QString PlainValueText(const QJsonValue& v, const char* name);
// Each element of the array `name` (plain values) as one line.
QStringList PlainValuesMember(const QJsonObject& o, const char* name);

} // namespace tunelog::songselectjson
