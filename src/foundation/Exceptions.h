#pragma once
// The program's exception hierarchy: one base class carrying a user-readable message.
// Every exception that may reach the user derives from Exception, so one error dialog
// can show any of them.
#include <QString>
#include <exception>
#include <string>

namespace tunelog {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    void setMessage(const QString& message) { m_message = message; m_utf8 = message.toStdString(); }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A file could not be opened, created, read, written or moved.
class EFileError : public Exception { using Exception::Exception; };
// A value lies outside its allowed range.
class ERangeError : public Exception { using Exception::Exception; };
// A text could not be converted to a number (or another value).
class EConvertError : public Exception { using Exception::Exception; };
// A caller broke a routine's precondition.
class EAssertionFailed : public Exception { using Exception::Exception; };
// A stream (component stream, song file, server answer) is not in the expected format.
class EReadError : public Exception { using Exception::Exception; };
// The text form of a component stream does not parse ("%s on line %d").
class EParserError : public Exception { using Exception::Exception; };

// An operating-system (or transfer library) failure without a message of the program's own:
// "System Error.  Code: %d.\n" followed by the system's text; Code() is that code.
class EOSError : public Exception {
public:
    EOSError(QString message, int code) : Exception(std::move(message)), m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace tunelog
