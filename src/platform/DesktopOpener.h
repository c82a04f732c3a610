#pragma once
// Opening an address (a web page, a folder) the way the desktop opens it: the desktop's opener
// "xdg-open" runs as a process of its own with the address, and nothing waits for it, so the
// window stays responsive whatever the opener does.
//
// The opener reports its failure only through its exit status (no handler for the address,
// no browser, a broken desktop configuration), so the process is watched: when there is no
// opener on PATH, OpenWithDesktop returns false; an opener that then cannot be started, ends
// with a status other than 0, or crashes, calls `failed` from the event loop (once, never
// before the call returned). An opener still running when the program ends is ended with it;
// its output goes nowhere, and a browser it started stays.
#include <QUrl>

#include <functional>

namespace tunelog::platform {

// The opener's program name, found through PATH.
inline constexpr const char* kDesktopOpener = "xdg-open";

// False (and `failed` is never called) when there is no opener; otherwise true, and `failed`
// runs later if the opener fails. `failed` may be empty.
bool OpenWithDesktop(const QUrl& url, std::function<void()> failed);

} // namespace tunelog::platform
