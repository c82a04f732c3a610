#pragma once
// The toolbar images of the main window, drawn in code (32 x 32 at 96 dpi, also at 2x).
#include <QIcon>

namespace tunelog {

enum class TToolbarIcon { Print, ExportToExcel, Columns, Folders, Text, Edit, AddToSchedule, LoadSchedule, SongSelect };

QIcon toolbarIcon(TToolbarIcon which);

} // namespace tunelog
