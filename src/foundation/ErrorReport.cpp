#include "foundation/ErrorReport.h"

#include "foundation/Exceptions.h"

#include <QDebug>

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

} // namespace tunelog
