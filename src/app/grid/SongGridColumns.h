#pragma once
// The 29 columns of the main form's song grid, in design order: which table field each
// shows, its caption text id, its width at 96 dpi and how it is edited and painted.
#include <QString>
#include <QStringView>
#include <array>

namespace tunelog {

enum class TSongColumnKind {
    Text,     // plain text editor
    Memo,     // memo editor, painted as one line of text
    Key,      // the key; shows the transposed key when there is one, never editable
    CheckBox, // Boolean check box
    QACheck,  // three-state quality-check image (values 0, 1, 2)
    Number,   // integer
};

struct TSongGridColumnDef {
    const char* component;  // the column's component name
    const char* field;      // field name of the song tables
    const char* captionId;  // text id of the caption
    int width;              // pixels at 96 dpi; 0 = the grid's default width
    TSongColumnKind kind;
    bool visibleAtDesign;   // false for AblaufplanIndex (hidden at design, shown at creation unless listed)
    bool hasButton;         // false for the two columns that are always hidden
    bool readOnly;          // never editable in edit mode
    const char* qaGlyph;    // name of the three-image strip for quality-check columns, else nullptr
};

inline constexpr int SongGridColumnCount = 29;
inline constexpr int SongGridDefaultWidth = 80;

// Column indexes (design order) the form refers to by name.
enum TSongGridColumn : int {
    colTitle = 0,
    colKey = 5,
    colHasChords = 6,
    colChurchSongID = 17,
    colFolder = 18,
    colFileName = 19,
    colSongQAPublisher = 26,
    colAblaufplanIndex = 27,
    colTransposedKey = 28,
};

const std::array<TSongGridColumnDef, SongGridColumnCount>& songGridColumns();

// Design index of the column showing `field`, compared without case; -1 when none does.
int songGridColumnByField(QStringView field);

// The column's caption in the active language.
QString songGridColumnCaption(int column);

// The column's width in pixels at 96 dpi (the default width where none is given).
int songGridColumnWidth(int column);

// True for the columns whose values are numbers where they are written as plain digits:
// CCLI, ChurchSongID and AblaufplanIndex (an export writes them as numbers).
bool songGridColumnHoldsNumbers(int column);

} // namespace tunelog
