// The text form of component streams: conversion from the binary form and back.
#include "foundation/QKPersistent.h"

#include "foundation/DUtil.h"
#include "platform/AnsiCodePage.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace tunelog {

namespace {

// Counted in characters of the value, not of the output: a control character written as #13 counts
// as one, although it takes three.
constexpr int kStringLineLength = 64;
// 32 bytes give 64 hexadecimal digits per line.
constexpr int kBytesPerLine = 32;

// Assembles a little-endian number, so the bytes 34 12 (hexadecimal) give 0x1234. The callers pass
// 4 or 8 bytes; more than 8 would shift past the width of quint64. The cast to quint8 keeps bytes
// from 0x80 up from being sign-extended over the higher ones.
quint64 fromLE(QByteArrayView b)
{
    quint64 v = 0;
    for (qsizetype i = 0; i < b.size(); ++i)
        v |= quint64(quint8(b[i])) << (8 * i);
    return v;
}

// Fixed notation with 16 significant digits and 18 decimals (1.5 -> 1.500000000000000000).
QByteArray formatExtended(double v)
{
    // to_chars would spell these in its own way. The parser knows exactly these words: NAN and INF
    // arrive there as identifiers, and -INF is picked up in readNumber, since it starts like a
    // number.
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    // Negative zero also compares equal to 0 and therefore loses its sign here.
    if (v == 0)
        return "0.000000000000000000";
    char buf[64];
    // Precision 15 means one digit before the point and 15 after it, which makes the 16
    // significant digits. Everything below only moves the decimal point within these digits.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 15);
    const QByteArray sci(buf, res.ptr - buf); // [-]d.ddddddddddddddde[+-]xx
    const bool negative = sci.startsWith('-');
    const qsizetype ePos = sci.indexOf('e');
    QByteArray digits = sci.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(1, 1); // the decimal point: 16 digits remain
    const int exp = sci.mid(ePos + 1).toInt();
    QByteArray out = negative ? "-" : "";
    // 16 digits can fill an integer part only up to exponent 15. From 16 on the exponent stays in
    // the text: 1e16 becomes 1.000000000000000E+16.
    if (exp >= 16) {
        out += digits.left(1) + '.' + digits.mid(1) + 'E' + (exp >= 0 ? "+" : "") + QByteArray::number(exp);
        return out;
    }
    QByteArray intPart;
    QByteArray frac;
    // The exponent says how many digits belong before the point. 1234.5 has the digits
    // 1234500000000000 and exponent 3, so four go to intPart and twelve to frac. 0.05 has exponent
    // -2, so one zero is put before its digits.
    if (exp >= 0) {
        intPart = digits.left(exp + 1);
        frac = digits.mid(exp + 1);
    } else {
        intPart = "0";
        frac = QByteArray(-exp - 1, '0') + digits;
    }
    // Only exponents of -4 and below get here: three or more leading zeros plus 16 digits exceed
    // 18 places. The first dropped digit decides the rounding, and a carry runs left through the
    // nines. The digits 9.999999999999998e-04 give 000, fifteen nines and an 8; the 8 rounds up
    // and the result is 0.001000000000000000.
    if (frac.size() > 18) {
        const bool up = frac[18] >= '5';
        frac.truncate(18);
        if (up) {
            int i = 17;
            while (i >= 0 && frac[i] == '9') {
                frac[i] = '0';
                --i;
            }
            if (i >= 0)
                frac[i] = char(frac[i] + 1);
            else
                intPart = "1";
        }
    }
    // Pads to 18 places, so that the number of decimals does not depend on the value.
    frac += QByteArray(18 - frac.size(), '0');
    return out + intPart + '.' + frac;
}

// The shortest text that reads back as the same F. It is a template so that a float is measured as
// a float: 0.1f gives 0.1, while widened to double first it would give a long tail of digits.
template <class F>
QByteArray formatShortest(F v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, res.ptr - buf);
}

// ---------------------------------------------------------------------------------------
class BinaryToText {
public:
    // The text form of a collection runs to about 2.5 times its binary size: one reservation
    // spares the copies of a growing output (and the page faults of each new block).
    explicit BinaryToText(QByteArrayView data) : m_r(data) { m_out.reserve(data.size() * 3 + 1024); }

    // The byte order mark goes in last, because only the full pass shows whether an identifier
    // contains bytes from 0x80 up. Such bytes in 8-bit string values do not ask for it.
    QByteArray run()
    {
        m_r.readSignature();
        convertObject();
        if (m_needBom)
            m_out.prepend("\xEF\xBB\xBF");
        return m_out;
    }

private:
    // Two spaces per level. Whoever raises m_level must lower it again before returning, or all
    // following lines shift.
    void indent() { m_out.append(qsizetype(m_level) * 2, ' '); }
    void newLine()
    {
        m_out += "\r\n";
        indent();
    }
    // Writes a name's bytes unchanged and notes whether the text needs the byte order mark. Names
    // must go through here rather than straight to m_out.
    void ident(QByteArrayView b)
    {
        for (char c : b) {
            if (quint8(c) >= 0x80)
                m_needBom = true;
        }
        m_out.append(b.data(), b.size());
    }

    // An object in the stream is an optional prefix, the class name, the object name, a list of
    // properties and a list of child objects, each list with its own end mark. The text puts the
    // object name before the class and closes both lists with a single "end".
    void convertObject()
    {
        quint8 flags = 0;
        QByteArray childPos;
        // Looks at the next byte without consuming it. A high nibble of F marks a prefix whose low
        // bits are 1 for inherited, 2 for a child position that follows and 4 for inline. Any
        // other byte is already the length of the class name and must stay unread.
        if (m_r.bytesLeft() > 0 && (quint8(m_r.bytes(m_r.position(), m_r.position() + 1)[0]) & 0xF0) == 0xF0) {
            flags = m_r.readByte() & 0x0F;
            if (flags & 2)
                childPos = QByteArray::number(m_r.readInteger());
        }
        const QByteArrayView cls = m_r.readShortStringBytes();
        const QByteArrayView name = m_r.readShortStringBytes();
        indent();
        m_out += (flags & 1) ? "inherited " : (flags & 4) ? "inline " : "object ";
        // An object without a name shows its class alone. TextToBinary relies on this: a single
        // word without a colon is taken as the class.
        if (!name.isEmpty()) {
            ident(name);
            m_out += ": ";
        }
        ident(cls);
        if (flags & 2)
            m_out += " [" + childPos + "]";
        m_out += "\r\n";
        ++m_level;
        while (!m_r.endOfList())
            convertProperty();
        m_r.readListEnd();
        // The outermost object is not counted, since the guard is taken only around children. It
        // limits how deep a stream can drive this recursion.
        while (!m_r.endOfList()) {
            StreamReader::DepthGuard child(m_r);
            convertObject();
        }
        m_r.readListEnd();
        --m_level;
        indent();
        m_out += "end\r\n";
    }

    // The name may be a dotted path. It is one string in the stream and is copied as it is; the
    // parser joins the parts again.
    void convertProperty()
    {
        indent();
        ident(m_r.readShortStringBytes());
        m_out += " = ";
        convertValue();
        m_out += "\r\n";
    }

    // A string value. 8-bit values (vaString, vaLString) come as their bytes widened to
    // Latin-1, and their characters from 128 up are written plainly, byte for byte; other
    // values keep only characters below 128 plain.
    void convertString(const QString& s, bool eightBit = false)
    {
        // Cuts the value into quoted runs and #n codes. The apostrophe does not count as plain, so
        // it's is written as 'it'#39's' and no quote needs doubling. A character outside the
        // 16-bit range comes out as its two UTF-16 halves, for instance #55357#56832, and the
        // parser appends them one by one.
        const qsizetype l = s.size();
        if (l == 0) {
            m_out += "''";
            return;
        }
        ++m_level;
        // A value that needs more than one line starts on a line of its own, so that its pieces
        // stand below each other.
        if (l > kStringLineLength)
            newLine();
        // i is the next character to write and k the first one of the current output line, so i -
        // k is what the line already holds.
        qsizetype i = 0;
        qsizetype k = 0;
        while (i < l) {
            bool lineBreak = false;
            const auto plain = [eightBit](QChar c) {
                return c.unicode() >= 32 && (eightBit || c.unicode() <= 127) && c != QLatin1Char('\'');
            };
            if (plain(s[i])) {
                const qsizetype j = i;
                // Tests after the step, so each pass consumes at least one character and the outer
                // loop ends.
                do {
                    ++i;
                } while (i < l && plain(s[i]) && (i - k) < kStringLineLength);
                if (i - k >= kStringLineLength)
                    lineBreak = true;
                m_out += '\'';
                for (qsizetype x = j; x < i; ++x)
                    m_out += char(s[x].unicode());
                m_out += '\'';
            } else {
                m_out += '#' + QByteArray::number(s[i].unicode());
                ++i;
                if (i - k >= kStringLineLength)
                    lineBreak = true;
            }
            // The i < l test keeps a "+" from dangling after the last piece. 64 characters stay on
            // one line; 100 become 64, " +", and 36 on the next line.
            if (lineBreak && i < l) {
                m_out += " +";
                newLine();
                k = i;
            }
        }
        --m_level;
    }

    // Writes one value of whatever type comes next, and calls itself for list elements and item
    // numbers.
    void convertValue()
    {
        // This only peeks. Cases that call readInteger, readFloat, readString or readBinary leave
        // the type byte to those methods; the other cases must consume it themselves, with
        // readValue, before they touch the data.
        const ValueType t = m_r.nextValue();
        switch (t) {
        case ValueType::vaList: {
            StreamReader::DepthGuard guard(m_r);
            m_r.readValue();
            m_out += '(';
            ++m_level;
            while (!m_r.endOfList()) {
                newLine();
                convertValue();
            }
            m_r.readListEnd();
            --m_level;
            m_out += ')';
            return;
        }
        case ValueType::vaInt8:
        case ValueType::vaInt16:
        case ValueType::vaInt32:
        case ValueType::vaInt64:
            m_out += QByteArray::number(m_r.readInteger());
            return;
        // Both types get the same notation without a suffix, so the text no longer tells them
        // apart.
        case ValueType::vaExtended:
        case ValueType::vaDouble:
            m_out += formatExtended(m_r.readFloat());
            return;
        // The suffixes s, c and d carry the type through the text. Without them the parser would
        // read a plain integer or float and the value would return as another type.
        case ValueType::vaSingle:
            m_r.readValue();
            m_out += formatShortest(std::bit_cast<float>(quint32(fromLE(m_r.readBytes(4))))) + 's';
            return;
        // The stored 64-bit integer is written as it is, without a decimal point. The parser reads
        // that form back as an integer, so large amounts do not pass through a double.
        case ValueType::vaCurrency:
            m_r.readValue();
            m_out += QByteArray::number(qint64(fromLE(m_r.readBytes(8)))) + 'c';
            return;
        case ValueType::vaDate:
            m_r.readValue();
            m_out += formatShortest(std::bit_cast<double>(fromLE(m_r.readBytes(8)))) + 'd';
            return;
        // The length is one byte here and four bytes for vaLString. Latin-1 maps each byte to the
        // character of the same number, so convertString can turn it back into that byte.
        case ValueType::vaString:
            m_r.readValue();
            convertString(QString::fromLatin1(m_r.readBytes(m_r.readByte())), true);
            return;
        case ValueType::vaLString:
            m_r.readValue();
            convertString(QString::fromLatin1(m_r.readBytes(qsizetype(fromLE(m_r.readBytes(4))))), true);
            return;
        case ValueType::vaWString:
        case ValueType::vaUTF8String:
            convertString(m_r.readString());
            return;
        case ValueType::vaIdent:
            m_r.readValue();
            ident(m_r.readShortStringBytes());
            return;
        case ValueType::vaFalse:
            m_r.readValue();
            m_out += "False";
            return;
        case ValueType::vaTrue:
            m_r.readValue();
            m_out += "True";
            return;
        case ValueType::vaNil:
            m_r.readValue();
            m_out += "nil";
            return;
        case ValueType::vaNull:
            m_r.readValue();
            m_out += "Null";
            return;
        // Fewer than 32 bytes stay on the line of the property, and no bytes give {}. From 32 on
        // each row of 32 gets its own line.
        case ValueType::vaBinary: {
            const QByteArray bytes = m_r.readBinary();
            m_out += '{';
            ++m_level;
            const bool multiLine = bytes.size() >= kBytesPerLine;
            for (qsizetype i = 0; i < bytes.size(); i += kBytesPerLine) {
                if (multiLine)
                    newLine();
                m_out += bytes.mid(i, kBytesPerLine).toHex().toUpper();
            }
            --m_level;
            m_out += '}';
            return;
        }
        // The members have no count before them; an empty name ends the set.
        case ValueType::vaSet: {
            m_r.readValue();
            m_out += '[';
            bool first = true;
            for (;;) {
                const QByteArrayView m = m_r.readShortStringBytes();
                if (m.isEmpty())
                    break;
                if (!first)
                    m_out += ", ";
                first = false;
                ident(m);
            }
            m_out += ']';
            return;
        }
        // Each item is an optional number followed by a property list. The number is recognised by
        // its integer type byte, which cannot be confused with the vaList byte that opens the
        // properties.
        case ValueType::vaCollection: {
            StreamReader::DepthGuard guard(m_r);
            m_r.readValue();
            m_out += '<';
            ++m_level;
            while (!m_r.endOfList()) {
                newLine();
                m_out += "item";
                const ValueType n = m_r.nextValue();
                if (n == ValueType::vaInt8 || n == ValueType::vaInt16 || n == ValueType::vaInt32) {
                    m_out += " [";
                    convertValue();
                    m_out += ']';
                }
                m_out += "\r\n";
                // Consumes the mark that opens the item's properties and insists that it is there.
                m_r.checkValue(ValueType::vaList);
                ++m_level;
                while (!m_r.endOfList())
                    convertProperty();
                m_r.readListEnd();
                --m_level;
                indent();
                m_out += "end";
            }
            m_r.readListEnd();
            --m_level;
            m_out += '>';
            return;
        }
        }
        // Reached for a type byte that none of the cases handles.
        StreamReader::invalidFormat();
    }

    StreamReader m_r;
    QByteArray m_out;
    int m_level = 0;
    bool m_needBom = false;
};

// ---------------------------------------------------------------------------------------
enum class Tok { End, Symbol, String, Integer, Float, Char };

// A scanner with one token of lookahead. The constructor already reads the first token, so it can
// raise; next() replaces the current one. A value getter is meaningful only while token() is of
// its kind, because the members of other kinds keep older contents. The source is held as a view
// and must outlive the parser.
class TextParser {
public:
    explicit TextParser(QByteArrayView src) : m_src(src)
    {
        // Bytes from 0x80 up count as identifier characters, so an unskipped mark would merge with
        // the first word and "object" would not be recognised.
        if (m_src.startsWith(QByteArrayView("\xEF\xBB\xBF")))
            m_p = 3;
        next();
    }

    // The line is that of the current token, because next() skips white space before a token and
    // not after it.
    [[noreturn]] void error(const QString& message) const
    {
        throw EParserError(TextById("IDS_ParserErrorOnLine", "%1 on line %2").arg(message).arg(m_line));
    }

    Tok token() const { return m_tok; }
    char tokenChar() const { return m_char; }
    const QByteArray& symbol() const { return m_text; }
    const QString& tokenString() const { return m_string; }
    qint64 tokenInt() const { return m_int; }
    double tokenFloat() const { return m_float; }
    char floatType() const { return m_floatType; }
    bool isChar(char c) const { return m_tok == Tok::Char && m_char == c; }
    // Keywords match in any case, so END closes an object just as end does.
    bool isSymbol(const char* word) const
    {
        return m_tok == Tok::Symbol && m_text.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0;
    }

    void checkChar(char c) const
    {
        if (!isChar(c))
            error(TextById("IDS_ParserCharExpected", "'%1' expected").arg(QLatin1Char(c)));
    }
    void checkSymbol() const
    {
        if (m_tok != Tok::Symbol)
            error(TextById("IDS_ParserIdentifierExpected", "Identifier expected"));
    }

    // The hexadecimal digits of a binary value up to the closing brace (consumed).
    QByteArray readHexBlock()
    {
        // Reads the source directly instead of tokens, as digits such as 0A or 1E would be split
        // or taken for numbers. It must be called while the opening brace is the current token,
        // when m_p stands right behind it. White space may fall anywhere, even inside a byte: "4
        // 1" gives 4 * 16 + 1 = 65. An odd number of digits is an error.
        QByteArray out;
        int pending = -1;
        for (;;) {
            if (m_p >= m_src.size())
                error(TextById("IDS_ParserInvalidBinary", "Invalid binary value"));
            const char c = m_src[m_p++];
            if (c == '}')
                break;
            if (c == '\n')
                ++m_line;
            if (quint8(c) <= ' ')
                continue;
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else
                error(TextById("IDS_ParserInvalidBinary", "Invalid binary value"));
            if (pending < 0) {
                pending = v;
            } else {
                out.append(char(pending * 16 + v));
                pending = -1;
            }
        }
        if (pending >= 0)
            error(TextById("IDS_ParserInvalidBinary", "Invalid binary value"));
        return out;
    }

    // The first character decides the kind of token. Every byte up to the space counts as white
    // space, control characters included. At the end of the text it yields Tok::End, however often
    // it is called.
    void next()
    {
        while (m_p < m_src.size() && quint8(m_src[m_p]) <= ' ') {
            if (m_src[m_p] == '\n')
                ++m_line;
            ++m_p;
        }
        if (m_p >= m_src.size()) {
            m_tok = Tok::End;
            return;
        }
        const char c = m_src[m_p];
        const auto identChar = [](char x) {
            return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '_' || quint8(x) >= 0x80;
        };
        // A digit may continue an identifier but not start one.
        if (identChar(c) && !(c >= '0' && c <= '9')) {
            const qsizetype start = m_p;
            while (m_p < m_src.size() && identChar(m_src[m_p]))
                ++m_p;
            m_text = m_src.sliced(start, m_p - start).toByteArray();
            m_tok = Tok::Symbol;
        } else if (c == '\'' || c == '#') {
            // A value may start with either sign, since a string whose first character is not
            // plain begins with #.
            readString();
        } else if (c == '$') {
            ++m_p;
            // Up to 16 digits fill all 64 bits, and the result is then taken as signed:
            // $FFFFFFFFFFFFFFFF is -1. Leading zeros count towards the limit.
            quint64 v = 0;
            int digits = 0;
            while (m_p < m_src.size() && std::isxdigit(quint8(m_src[m_p]))) {
                const char d = m_src[m_p++];
                const int x = d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10;
                if (++digits > 16)
                    error(TextById("IDS_ParserInvalidInteger", "Invalid integer value"));
                v = v * 16 + quint64(x);
            }
            if (digits == 0)
                error(TextById("IDS_ParserNumberExpected", "Number expected"));
            m_int = qint64(v);
            m_tok = Tok::Integer;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            readNumber();
        } else {
            ++m_p;
            m_char = c;
            m_tok = Tok::Char;
        }
    }

private:
    // Joins quoted runs and # codes that touch each other into one token: 'it'#39's' yields it's.
    // White space ends the token; pieces joined by "+" are put together later, in
    // TextToBinary::convertValue.
    void readString()
    {
        m_string.clear();
        for (;;) {
            if (m_p >= m_src.size())
                break;
            const char c = m_src[m_p];
            if (c == '\'') {
                ++m_p;
                QByteArray run;
                for (;;) {
                    // A quoted run has to close on its own line. This way a forgotten quote is
                    // reported where it happened and does not swallow the lines below.
                    if (m_p >= m_src.size() || m_src[m_p] == '\r' || m_src[m_p] == '\n')
                        error(TextById("IDS_ParserInvalidString", "Invalid string constant"));
                    const char d = m_src[m_p++];
                    if (d == '\'') {
                        // Two quotes in a row stand for one quote inside the run. convertString
                        // does not write this form, but it is accepted.
                        if (m_p < m_src.size() && m_src[m_p] == '\'') {
                            run.append('\'');
                            ++m_p;
                            continue;
                        }
                        break;
                    }
                    run.append(d);
                }
                // Plain bytes of other writers: UTF-8 when they are valid UTF-8, else the
                // ANSI code page.
                bool ascii = true;
                for (char d : run)
                    ascii = ascii && quint8(d) < 0x80;
                // The choice is made for each quoted run by itself. A run with a zero byte takes
                // the code page route even when it is valid UTF-8.
                m_string += (ascii || platform::isValidUtf8(run)) && !run.contains('\0') ? QString::fromUtf8(run)
                                                                                        : platform::fromWindows1252(run);
            } else if (c == '#') {
                ++m_p;
                // The code is one UTF-16 unit, in decimal with up to 5 digits and at most 65535,
                // or after $ with up to 4 hexadecimal digits. It does not depend on a code page.
                quint32 v = 0;
                int digits = 0;
                if (m_p < m_src.size() && m_src[m_p] == '$') {
                    ++m_p;
                    while (m_p < m_src.size() && std::isxdigit(quint8(m_src[m_p]))) {
                        const char d = m_src[m_p++];
                        v = v * 16 + quint32(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                        if (++digits > 4)
                            error(TextById("IDS_ParserInvalidString", "Invalid string constant"));
                    }
                } else {
                    while (m_p < m_src.size() && m_src[m_p] >= '0' && m_src[m_p] <= '9') {
                        v = v * 10 + quint32(m_src[m_p++] - '0');
                        if (++digits > 5 || v > 0xFFFF)
                            error(TextById("IDS_ParserInvalidString", "Invalid string constant"));
                    }
                }
                if (digits == 0)
                    error(TextById("IDS_ParserInvalidString", "Invalid string constant"));
                m_string += QChar(char16_t(v));
            } else {
                break;
            }
        }
        m_tok = Tok::String;
    }

    // Collects everything that could belong to a number and leaves the strict check to from_chars,
    // which must use up the whole text. So 1-2 is taken as one token and then refused.
    void readNumber()
    {
        const qsizetype start = m_p;
        ++m_p;
        while (m_p < m_src.size() && m_src[m_p] >= '0' && m_src[m_p] <= '9')
            ++m_p;
        bool isFloat = false;
        while (m_p < m_src.size() && ((m_src[m_p] >= '0' && m_src[m_p] <= '9') || m_src[m_p] == '.' || m_src[m_p] == 'e'
                                      || m_src[m_p] == 'E' || m_src[m_p] == '+' || m_src[m_p] == '-')) {
            ++m_p;
            isFloat = true;
        }
        const QByteArray text = m_src.sliced(start, m_p - start).toByteArray();
        m_floatType = 0;
        if (m_p < m_src.size()) {
            // Setting bit 0x20 lowers the letter, so S, C and D work as suffixes too. The letter
            // must follow the number directly.
            const char s = char(m_src[m_p] | 0x20);
            if (s == 's' || s == 'c' || s == 'd') {
                m_floatType = s;
                ++m_p;
                isFloat = true;
            } else if (text == "-" && m_src.sliced(m_p).startsWith(QByteArrayView("INF"))) {
                m_p += 3;
                m_float = -std::numeric_limits<double>::infinity();
                m_tok = Tok::Float;
                return;
            }
        }
        const char* b = text.constData();
        const char* e = b + text.size();
        // A c value without point or exponent is parsed as an integer, because a double holds
        // integers exactly only up to 2 to the power of 53. An integer outside the 64-bit range is
        // an error and is not clipped.
        if (!isFloat || (m_floatType == 'c' && !text.contains('.') && !text.contains('e') && !text.contains('E'))) {
            const auto res = std::from_chars(b, e, m_int);
            if (res.ec != std::errc() || res.ptr != e)
                error(TextById("IDS_ParserInvalidInteger", "Invalid integer value"));
            m_float = double(m_int);
            m_tok = isFloat ? Tok::Float : Tok::Integer;
            m_exactInt = true;
            return;
        }
        m_exactInt = false;
        const auto res = std::from_chars(b, e, m_float);
        if (res.ec != std::errc() || res.ptr != e)
            error(TextById("IDS_ParserInvalidFloat", "Invalid floating point value"));
        m_tok = Tok::Float;
    }

public:
    // Tells that tokenInt() holds the exact value of a number with the suffix c. Hexadecimal
    // integers and -INF leave the flag as it was, so ask only after floatType() has returned 'c'.
    bool exactInt() const { return m_exactInt; }

private:
    QByteArrayView m_src;
    // Stands just behind the current token; readHexBlock depends on that.
    qsizetype m_p = 0;
    int m_line = 1;
    Tok m_tok = Tok::End;
    char m_char = 0;
    QByteArray m_text;
    QString m_string;
    qint64 m_int = 0;
    double m_float = 0;
    char m_floatType = 0;
    bool m_exactInt = false;
};

// A recursive descent over the tokens that writes the stream as it goes. Each convert method
// expects the first token of its construct to be current and leaves the first token after it; a
// new branch must keep to this, or its caller starts in the wrong place.
class TextToBinary {
public:
    // Keeps a reference to beforeItem, which therefore has to live until run() returns.
    TextToBinary(QByteArrayView text, const std::function<void()>& beforeItem) : m_p(text), m_beforeItem(beforeItem)
    {
    }

    QByteArray run()
    {
        m_w.writeSignature();
        convertObject();
        return m_w.data();
    }

private:
    // Lists, collections and objects inside the object count one level each (the object the
    // stream holds does not), as in the binary reader and the conversion to text, so that a
    // stream either form accepts is accepted by the other.
    struct Depth {
        explicit Depth(TextToBinary& t) : m_t(t)
        {
            // Counts first and compares afterwards, so exactly kMaxDepth levels are accepted and
            // the next one raises.
            if (++m_t.m_depth > StreamReader::kMaxDepth)
                m_t.m_p.error(TextById("IDS_ParserNestingTooDeep", "Nesting too deep"));
        }
        ~Depth() { --m_t.m_depth; }
        TextToBinary& m_t;
    };

    // These words end a property list and start the children, so a property cannot bear one of
    // them as its name.
    bool atObjectKeyword() const
    {
        return m_p.isSymbol("object") || m_p.isSymbol("inherited") || m_p.isSymbol("inline");
    }

    void convertObject()
    {
        if (!atObjectKeyword())
            m_p.error(TextById("IDS_ParserObjectExpected", "'object' expected"));
        quint8 flags = 0;
        if (m_p.isSymbol("inherited"))
            flags = 1;
        else if (m_p.isSymbol("inline"))
            flags = 4;
        m_p.next();
        m_p.checkSymbol();
        QByteArray name = m_p.symbol();
        QByteArray cls;
        m_p.next();
        // With a colon the first word is the object name and the second the class. Without one the
        // word is the class and the name stays empty.
        if (m_p.isChar(':')) {
            m_p.next();
            m_p.checkSymbol();
            cls = m_p.symbol();
            m_p.next();
        } else {
            cls = name;
            name.clear();
        }
        qint64 index = 0;
        if (m_p.isChar('[')) {
            m_p.next();
            if (m_p.token() != Tok::Integer)
                m_p.error(TextById("IDS_ParserNumberExpected", "Number expected"));
            index = m_p.tokenInt();
            flags |= 2;
            m_p.next();
            m_p.checkChar(']');
            m_p.next();
        }
        // The prefix byte is left out for a plain object. "inline A: TB [2]" gives the flags 4 + 2
        // = 6, hence the byte F6, then the number 2, the class and the name.
        if (flags) {
            m_w.writeByte(quint8(0xF0 | flags));
            if (flags & 2)
                m_w.writeInteger(index);
        }
        m_w.writeShortStringBytes(cls);
        m_w.writeShortStringBytes(name);
        // If the text breaks off, checkSymbol in convertProperty raises at Tok::End, so the loop
        // cannot run on.
        while (!atObjectKeyword() && !m_p.isSymbol("end"))
            convertProperty();
        m_w.writeListEnd();
        // Once the first child has begun, only further objects may follow; a property here raises
        // "'object' expected".
        while (!m_p.isSymbol("end")) {
            Depth child(*this);
            convertObject();
        }
        m_w.writeListEnd();
        m_p.next();
    }

    void convertProperty()
    {
        m_p.checkSymbol();
        QByteArray name = m_p.symbol();
        m_p.next();
        // The scanner delivers the dot as a character of its own, so a path such as A.B arrives as
        // three tokens and is put together here.
        while (m_p.isChar('.')) {
            m_p.next();
            m_p.checkSymbol();
            name += '.' + m_p.symbol();
            m_p.next();
        }
        m_p.checkChar('=');
        m_p.next();
        m_w.writeShortStringBytes(name);
        convertValue();
    }

    // Number, string and word tokens are finished in the first switch. A single character breaks
    // out of it to the second one, where it opens a set, list, binary value or collection.
    void convertValue()
    {
        switch (m_p.token()) {
        case Tok::Integer:
            m_w.writeInteger(m_p.tokenInt());
            m_p.next();
            return;
        case Tok::Float:
            switch (m_p.floatType()) {
            case 's':
                m_w.writeSingle(float(m_p.tokenFloat()));
                break;
            case 'c': {
                // The usual form, as BinaryToText writes it: the integer goes into the stream
                // unchanged.
                if (m_p.exactInt()) {
                    m_w.writeCurrency(m_p.tokenInt());
                } else {
                    // With a point or exponent the value is still in stored units and is rounded
                    // to a whole one. The limit lies just under 2 to the power of 63 and keeps the
                    // cast to qint64 in range; the negated comparison refuses NaN as well.
                    const double raw = std::nearbyint(m_p.tokenFloat());
                    if (!(std::fabs(raw) < 9.2e18))
                        m_p.error(TextById("IDS_ParserInvalidFloat", "Invalid floating point value"));
                    m_w.writeCurrency(qint64(raw));
                }
                break;
            }
            case 'd':
                m_w.writeDate(m_p.tokenFloat());
                break;
            default:
                m_w.writeFloat(m_p.tokenFloat());
                break;
            }
            m_p.next();
            return;
        case Tok::String: {
            QString s = m_p.tokenString();
            m_p.next();
            // Joins the lines into which convertString splits a long value, before anything is
            // written, so the stream gets one string.
            while (m_p.isChar('+')) {
                m_p.next();
                if (m_p.token() != Tok::String)
                    m_p.error(TextById("IDS_ParserStringExpected", "String expected"));
                s += m_p.tokenString();
                m_p.next();
            }
            m_w.writeString(s);
            return;
        }
        case Tok::Symbol: {
            QByteArray ident = m_p.symbol();
            m_p.next();
            while (m_p.isChar('.')) {
                m_p.next();
                m_p.checkSymbol();
                ident += '.' + m_p.symbol();
                m_p.next();
            }
            // Must match the spelling in formatExtended. Unlike the keywords, these two are
            // compared with case, so inf remains an identifier.
            if (ident == "INF")
                m_w.writeFloat(std::numeric_limits<double>::infinity());
            else if (ident == "NAN")
                m_w.writeFloat(std::numeric_limits<double>::quiet_NaN());
            else
                m_w.writeIdentBytes(ident);
            return;
        }
        case Tok::Char:
            break;
        case Tok::End:
            m_p.error(TextById("IDS_InvalidPropertyValue", "Invalid property value"));
        }
        switch (m_p.tokenChar()) {
        case '[': {
            m_p.next();
            m_w.writeValue(ValueType::vaSet);
            if (!m_p.isChar(']')) {
                for (;;) {
                    // At least one name is required here and after each comma, so [a,] is an
                    // error.
                    m_p.checkSymbol();
                    m_w.writeShortStringBytes(m_p.symbol());
                    m_p.next();
                    if (m_p.isChar(']'))
                        break;
                    m_p.checkChar(',');
                    m_p.next();
                }
            }
            // A zero length byte is the empty name at which the reading side stops.
            m_w.writeByte(0);
            m_p.next();
            return;
        }
        case '(': {
            Depth depth(*this);
            m_p.next();
            m_w.writeListBegin();
            while (!m_p.isChar(')')) {
                // Reports the missing bracket by name when the text ends inside a list.
                if (m_p.token() == Tok::End)
                    m_p.checkChar(')');
                convertValue();
            }
            m_w.writeListEnd();
            m_p.next();
            return;
        }
        case '{':
            // No next() may come before this call: it would scan the digits as tokens and lose the
            // start of the data.
            m_w.writeBinary(m_p.readHexBlock());
            m_p.next();
            return;
        case '<': {
            Depth depth(*this);
            m_p.next();
            m_w.writeValue(ValueType::vaCollection);
            while (!m_p.isChar('>')) {
                // Runs before each item is checked or written, and is skipped when the caller
                // passed an empty function.
                if (m_beforeItem)
                    m_beforeItem();
                if (!m_p.isSymbol("item"))
                    m_p.error(TextById("IDS_ParserItemExpected", "'item' expected"));
                m_p.next();
                if (m_p.isChar('[')) {
                    m_p.next();
                    if (m_p.token() != Tok::Integer)
                        m_p.error(TextById("IDS_ParserNumberExpected", "Number expected"));
                    // The number goes before the list mark, where BinaryToText looks for it.
                    m_w.writeInteger(m_p.tokenInt());
                    m_p.next();
                    m_p.checkChar(']');
                    m_p.next();
                }
                m_w.writeListBegin();
                while (!m_p.isSymbol("end"))
                    convertProperty();
                m_w.writeListEnd();
                m_p.next();
            }
            m_w.writeListEnd();
            m_p.next();
            return;
        }
        default:
            m_p.error(TextById("IDS_InvalidPropertyValue", "Invalid property value"));
        }
    }

    // Members are set up in this order, so the first token is read, and may raise, before the
    // writer exists.
    TextParser m_p;
    StreamWriter m_w;
    int m_depth = 0;
    const std::function<void()>& m_beforeItem;
};

} // namespace

// Expects a stream that starts with the signature, and converts the one object behind it.
QByteArray ObjectBinaryToText(QByteArrayView binary)
{
    return BinaryToText(binary).run();
}

// The bytes are returned only after the whole object has been converted; a syntax error leaves as
// EParserError with the line number, and no partial stream gets out.
QByteArray ObjectTextToBinary(QByteArrayView text, const std::function<void()>& beforeItem)
{
    return TextToBinary(text, beforeItem).run();
}

} // namespace tunelog
