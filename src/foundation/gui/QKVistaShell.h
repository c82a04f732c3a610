#pragma once
// Taskbar progress of the application and showing a file in its folder.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

namespace tunelog {

namespace platform {
class TaskbarProgress;
}

// Progress on the application's launcher entry. Without a session bus every operation does
// nothing. Destroying the object removes a progress it showed.
class TTaskBarList {
public:
    TTaskBarList();
    ~TTaskBarList();
    TTaskBarList(const TTaskBarList&) = delete;
    TTaskBarList& operator=(const TTaskBarList&) = delete;

    void SetProgress(quint64 Completed, quint64 Total);
    void EndProgress();   // no progress shown
    void Indeterminate(); // the launcher entry has no busy state: the bar stays as it is
    void Resume();        // normal state
    void Error();         // asks for attention
    void Pause();         // the launcher entry has no paused state: the bar stays as it is
    // The launcher entry has no notion of full-screen windows; kept for callers, does nothing.
    void MarkFullScreenWindow(QWidget* Window, bool FullScreen);

    bool Active() const { return FActive; }

private:
    std::unique_ptr<platform::TaskbarProgress> FTaskbarList;
    bool FActive = false;
    bool FUrgent = false;
    double FFraction = 0;
};

// Opens the file manager on FileName's folder with the file selected (or, without a file
// manager service, just the folder, through the desktop's opener). A name that names nothing
// does nothing. When nothing could show it (no opener, or one that failed), `NotOpened` gets
// the folder (perhaps later, from the event loop).
void OpenFolderAndSelectItem(const QString& FileName, std::function<void(const QString& Folder)> NotOpened = {});

} // namespace tunelog
