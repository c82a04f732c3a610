/*
 * Forwards progress and attention requests to a launcher-entry object that is kept only if it
 * reports itself available. The last fraction and the active and urgent flags are tracked here
 * even without that object, so Active() answers the same either way.
 */
#include "foundation/gui/QKVistaShell.h"

#include "platform/gui/ShellFolder.h"
#include "platform/gui/TaskbarProgress.h"

namespace tunelog {

TTaskBarList::TTaskBarList()
{
    auto list = std::make_unique<platform::TaskbarProgress>();
    if (list->available())
        FTaskbarList = std::move(list);
}

// Defined here because the unique_ptr needs the complete TaskbarProgress type, which the header
// only declares.
TTaskBarList::~TTaskBarList()
{
    if (FActive)
        EndProgress();
}

void TTaskBarList::SetProgress(quint64 Completed, quint64 Total)
{
    // A Total of 0 gives 0.0 instead of a division by zero; 1 of 4 gives 0.25.
    FFraction = Total == 0 ? 0.0 : double(Completed) / double(Total);
    if (FTaskbarList)
        FTaskbarList->setProgress(FFraction);
    FActive = true;
}

void TTaskBarList::EndProgress()
{
    if (FTaskbarList)
        FTaskbarList->clear();
    FUrgent = false;
    FActive = false;
}

void TTaskBarList::Indeterminate()
{
    // Sends the last fraction again, 0 if none was ever set.
    if (FTaskbarList)
        FTaskbarList->setProgress(FFraction);
    FActive = true;
}

void TTaskBarList::Resume()
{
    if (FTaskbarList) {
        // Attention is withdrawn only if Error() had asked for it.
        if (FUrgent)
            FTaskbarList->setUrgent(false);
        FTaskbarList->setProgress(FFraction);
    }
    FUrgent = false;
    FActive = true;
}

void TTaskBarList::Error()
{
    if (FTaskbarList)
        FTaskbarList->setUrgent(true);
    FUrgent = true;
    FActive = true;
}

void TTaskBarList::Pause()
{
    if (FTaskbarList)
        FTaskbarList->setProgress(FFraction);
    FActive = true;
}

void TTaskBarList::MarkFullScreenWindow(QWidget* Window, bool FullScreen)
{
    Q_UNUSED(Window);
    Q_UNUSED(FullScreen);
}

void OpenFolderAndSelectItem(const QString& FileName, std::function<void(const QString& Folder)> NotOpened)
{
    platform::showItemInFolder(FileName, QDBusConnection::sessionBus(), std::move(NotOpened));
}

} // namespace tunelog
