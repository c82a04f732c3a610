#include "foundation/gui/QKFindInstance.h"

#include "foundation/Exceptions.h"
#include "foundation/gui/WindowPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace tunelog {

namespace {

void checkName(const QString& name)
{
    // The name becomes a file name in the runtime folder; a separator would leave it.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/')) || name.isEmpty())
        throw EAssertionFailed(QStringLiteral("Invalid instance mutex name \"%1\"").arg(name));
}

} // namespace

std::unique_ptr<TInstanceMutex> CreateInstanceMutex(const QString& name)
{
    checkName(name);
    return platform::InstanceLock::tryAcquire(name);
}

bool InstanceMutexExists(const QString& name)
{
    checkName(name);
    return platform::InstanceLock::isHeld(name);
}

bool ActivateInstance(const QString& name)
{
    checkName(name);
    return platform::InstanceLock::requestActivation(name);
}

bool InstanceWindowMatches(const QString& caption, const QString& windowClass, const QString& appTitle,
                           const QString& className)
{
    return caption.contains(appTitle, Qt::CaseSensitive)
        && windowClass.compare(className, Qt::CaseInsensitive) == 0;
}

QString WindowClassName(const QWidget* window)
{
    QString name = QString::fromLatin1(window->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    if (colons >= 0)
        name.remove(0, colons + 2);
    return name;
}

QWidget* FindInstanceWindow(const QString& appTitle, const QString& className)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->isWindow() && InstanceWindowMatches(w->windowTitle(), WindowClassName(w), appTitle, className))
            return w;
    }
    return nullptr;
}

void BringWindowToFront(QWidget* window)
{
    if (!window)
        return;
    // Back to the state it was minimised from, maximised included. A maximised window set to
    // the normal state here would take the window system's next report of its size, still the
    // maximised one, as its normal bounds, and those would be stored.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | StateBeforeMinimised(window));
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

void ActivateOwnWindow(const QString& className)
{
    QWidget* window = FindInstanceWindow(QString(), className);
    if (!window) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w->isVisible() && qobject_cast<QMainWindow*>(w)) {
                window = w;
                break;
            }
        }
    }
    BringWindowToFront(window);
}

} // namespace tunelog
