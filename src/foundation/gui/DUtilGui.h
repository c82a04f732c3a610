#pragma once
// The general helper that needs the window system.
#include <QPoint>

namespace tunelog {

// The screen position of the mouse, standing in for the position of the last message
// the thread read.
QPoint GetMessagePoint();

} // namespace tunelog
