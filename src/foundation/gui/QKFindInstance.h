#pragma once
// Single running instance: a named lock taken without waiting, a test whether a lock of a
// name is held, and the search for a running instance's top-level window.
//
// Between processes a window cannot be looked up here; a second instance instead asks the
// lock holder over its activation socket to come to the front (ActivateInstance), and the
// holder answers that request by bringing its own matching window forward.
#include "platform/gui/InstanceLock.h"

#include <QString>

#include <memory>

class QWidget;

namespace tunelog {

using TInstanceMutex = platform::InstanceLock;

// Takes the named lock without waiting. The returned object owns it until it is destroyed
// (keep it for the life of the process); nullptr means that another instance holds it.
// Once owned, activation requests of later instances arrive as its activationRequested().
// A name holding "\" or "/" raises EAssertionFailed.
std::unique_ptr<TInstanceMutex> CreateInstanceMutex(const QString& name);

// True when a lock of that name is held (by any process, this one included).
// A name holding "\" or "/" raises EAssertionFailed.
bool InstanceMutexExists(const QString& name);

// Asks the holder of the named lock to bring its window to the front; false when nobody
// answered.
bool ActivateInstance(const QString& name);

// The match rule of the window search: the caption contains appTitle (case-sensitive) and
// the class name equals className without regard to case.
bool InstanceWindowMatches(const QString& caption, const QString& windowClass, const QString& appTitle,
                           const QString& className);

// The class name of a window as the search compares it (the C++ class without namespaces).
QString WindowClassName(const QWidget* window);

// Runs the match rule over the top-level windows of this process; the first match, or nullptr.
QWidget* FindInstanceWindow(const QString& appTitle, const QString& className);

// Returns a minimised window to the state it was minimised from (maximised stays maximised;
// see WindowPlacement), raises it and gives it the focus.
void BringWindowToFront(QWidget* window);

// The answer to an activation request: brings this process's window of that class (any
// caption) to the front, else its first visible main window; nothing when there is none.
void ActivateOwnWindow(const QString& className);

} // namespace tunelog
