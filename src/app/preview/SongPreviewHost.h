#pragma once
// What the song text preview needs from the window that holds it. The window implements this
// interface and hands itself to AttachSongPreview (app/preview/SongPreview.h), so the preview reaches
// its grid, its song tables and its widgets only through here and never knows the concrete
// window.
//
// Ownership: every object returned here belongs to the window and outlives the preview,
// which is the window's child; the shown model may change (songs or schedule) and may be
// null while the window is being destroyed.
#include "songs/SongTable.h"

#include <QString>

class QAbstractItemView;
class QAction;
class QComboBox;
class QDockWidget;
class QPlainTextEdit;

namespace tunelog {

class SongTableModel;
class TSongsDataModule;

class ISongPreviewHost {
public:
    virtual ~ISongPreviewHost() = default;

    // The preview's widgets on the window: the memo (a TSongMemo to get the colouring), the
    // language combo, the dock whose caption names the song shown, and the "Edit Mode"
    // button (null when the window has none).
    virtual QPlainTextEdit* PreviewMemo() const = 0;
    virtual QComboBox* PreviewLangCombo() const = 0;
    virtual QDockWidget* PreviewDock() const = 0;
    virtual QAction* EditModeButton() const = 0;

    // The grid whose focused row the preview follows.
    virtual QAbstractItemView* PreviewGrid() const = 0;
    // The model of the song table the grid shows now (all songs or the schedule); null when
    // there is none.
    virtual SongTableModel* ShownSongModel() const = 0;
    // The grid's focused record: its row in the shown model's table (-1 when there is none).
    virtual int FocusedRow() const = 0;
    // Both song tables (all songs and the schedule).
    virtual TSongsDataModule& SongTables() = 0;
    // Takes the before-post handler that the window attaches to both song tables after every
    // scan (the write-back of grid edits).
    virtual void SetWriteBackHandler(SongTable::BeforePostHook handler) = 0;
};

} // namespace tunelog
