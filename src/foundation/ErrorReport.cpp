/*
 * Routes error texts to one process-wide presenter, a replaceable function, and falls back to Qt's
 * warning log while none is set. Exceptions are reduced to their message and then take the same
 * route. The deferring guard installs itself as the presenter, gathers the reports, and at its end
 * puts the former presenter back and queues the texts to the event loop.
 */
#include "foundation/ErrorReport.h"

#include "foundation/Exceptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

namespace tunelog {

namespace {
ErrorPresenter& presenter()
{
    static ErrorPresenter current;
    return current;
}
} // namespace

ErrorPresenter SetErrorPresenter(ErrorPresenter next)
{
    // The move leaves the stored function unspecified, so the next line must assign it at once.
    ErrorPresenter previous = std::move(presenter());
    presenter() = std::move(next);
    return previous;
}

void ReportError(const QString& message, const QString& title)
{
    if (presenter()) {
        presenter()(title, message);
        return;
    }
    if (title.isEmpty())
        qWarning().noquote() << message;
    else
        qWarning().noquote() << title + QStringLiteral(": ") + message;
}

QString ExceptionMessage(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

void ReportException(const std::exception& e, const QString& title)
{
    ReportError(ExceptionMessage(e), title);
}

TDeferErrorReports::TDeferErrorReports()
{
    // The lambda holds this object's address, which is why the class cannot be copied.
    FPrevious = SetErrorPresenter(
        [this](const QString& title, const QString& message) { FCollected.append({title, message}); });
}

TDeferErrorReports::~TDeferErrorReports()
{
    SetErrorPresenter(std::move(FPrevious));
    if (FCollected.isEmpty())
        return;
    // Shown by whichever presenter is installed when the event loop gets to them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [collected = std::move(FCollected)] {
            for (const auto& [title, message] : collected)
                ReportError(message, title);
        },
        Qt::QueuedConnection);
}

} // namespace tunelog
