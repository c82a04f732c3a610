#pragma once
// Showing an error to the user from code that has no user interface of its own.
// The program installs the modal error dialog (foundation/gui/ErrorDialog.h) at start-up;
// until then, and in tests that install their own presenter, errors go to the log.
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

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

// While one lives (on the GUI thread), errors are collected instead of shown; when it ends
// they are shown from the event loop, in order, once the current event has been handled.
// For handlers that must not open a dialog while they run: a drop, whose source waits for
// the drop's answer.
class TDeferErrorReports {
public:
    TDeferErrorReports();
    ~TDeferErrorReports();
    TDeferErrorReports(const TDeferErrorReports&) = delete;
    TDeferErrorReports& operator=(const TDeferErrorReports&) = delete;

private:
    ErrorPresenter FPrevious;
    QList<std::pair<QString, QString>> FCollected;
};

} // namespace tunelog
