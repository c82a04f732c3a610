#pragma once
// Showing an error to the user from code that has no user interface of its own.
// The program installs the modal error dialog (foundation/gui/ErrorDialog.h) at start-up;
// until then, and in tests that install their own presenter, errors go to the log.
#include <QString>
#include <exception>
#include <functional>

namespace tunelog {

// Receives the dialog title (empty = the program's name) and the message.
using ErrorPresenter = std::function<void(const QString& title, const QString& message)>;

// Installs `presenter` and returns the one installed before (empty = log only).
ErrorPresenter SetErrorPresenter(ErrorPresenter presenter);

// Shows `message` as an error (error icon, one OK button).
void ReportError(const QString& message, const QString& title = QString());

// Shows the message of any exception: tunelog::Exception's message(), else what().
void ReportException(const std::exception& e, const QString& title = QString());

// The user-readable message of an exception.
QString ExceptionMessage(const std::exception& e);

} // namespace tunelog
