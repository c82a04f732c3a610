#pragma once
// What a long operation needs from its progress display: a maximum, a progress step that
// keeps the display alive, and the user's cancel request. The modal progress dialog
// implements it; tests and headless callers can give their own.
#include <QtGlobal>

namespace tunelog {

class IProgress {
public:
    virtual ~IProgress() = default;

    virtual qint32 MaxProgress() const = 0;
    // Negative values count as 0.
    virtual void SetMaxProgress(qint32 value) = 0;
    // Shows ANewProgress, at most about every 100 ms however often it is called.
    virtual void ProgressStepItTimed(qint32 ANewProgress) = 0;
    // True once the user asked to stop; the operation ends at its next check.
    virtual bool Aborted() const = 0;
    // Called while the operation waits without progress to show: keeps the display alive
    // (and Cancel heard) at the same pace as ProgressStepItTimed, without moving the bar.
    virtual void KeepAlive() {}
    // Keeps the display alive now, whatever the pace: before a step that takes a moment.
    virtual void KeepAliveNow() {}
};

} // namespace tunelog
