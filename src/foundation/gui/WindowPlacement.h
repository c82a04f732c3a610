#pragma once
// What a minimised window returns to: maximised (or full screen) when it was so before it was
// minimised, else the normal state.
//
// The window's own state cannot always tell: a window system may report a maximised window
// as minimised alone. Setting such a window to the normal state to bring it forward lets the
// window system's next report of its (still maximised) size become its normal bounds, which
// would then be stored. The record here follows the window's state changes; it changes
// only when the window is not minimised.
#include <Qt>

class QWidget;

namespace tunelog {

// Starts the record for the top-level `window` from its state now. Once per window (later
// calls do nothing); the record is a child of the window and ends with it.
void TrackWindowPlacement(QWidget* window);

// Qt::WindowMaximized or Qt::WindowFullScreen as the window was when it was last not
// minimised (Qt::WindowNoState: normal). Without a record: taken from its state now.
Qt::WindowStates StateBeforeMinimised(const QWidget* window);

} // namespace tunelog
