/*
 * Asks Qt where the cursor is at the moment of the call.
 */
#include "foundation/gui/DUtilGui.h"

#include <QCursor>

namespace tunelog {

QPoint GetMessagePoint()
{
    return QCursor::pos();
}

} // namespace tunelog
