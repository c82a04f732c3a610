/*
 * Turns colour names into stored colour values, and stored values into plain $BBGGRR. IdentToColor
 * searches a constant table and hands back the value as stored, so a system colour keeps its $FF
 * marker byte until ColorToRGB exchanges it for an entry of the second table. Both functions read
 * constant data only, so they share no state that would need a lock.
 */
#include "platform/Colors.h"

#include <iterator>

namespace tunelog {

namespace {

struct ColorName {
    const char* name;
    quint32 color;
};

// The product's colour names: the sixteen basic colours, four extra ones, the system
// colours and the two markers.
constexpr ColorName colorNames[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", clSystemColor | 0},
    {"clBackground", clSystemColor | 1},
    {"clActiveCaption", clSystemColor | 2},
    {"clInactiveCaption", clSystemColor | 3},
    {"clMenu", clSystemColor | 4},
    {"clWindow", clSystemColor | 5},
    {"clWindowFrame", clSystemColor | 6},
    {"clMenuText", clSystemColor | 7},
    {"clWindowText", clSystemColor | 8},
    {"clCaptionText", clSystemColor | 9},
    {"clActiveBorder", clSystemColor | 10},
    {"clInactiveBorder", clSystemColor | 11},
    {"clAppWorkSpace", clSystemColor | 12},
    {"clHighlight", clSystemColor | 13},
    {"clHighlightText", clSystemColor | 14},
    {"clBtnFace", clSystemColor | 15},
    {"clBtnShadow", clSystemColor | 16},
    {"clGrayText", clSystemColor | 17},
    {"clBtnText", clSystemColor | 18},
    {"clInactiveCaptionText", clSystemColor | 19},
    {"clBtnHighlight", clSystemColor | 20},
    {"cl3DDkShadow", clSystemColor | 21},
    {"cl3DLight", clSystemColor | 22},
    {"clInfoText", clSystemColor | 23},
    {"clInfoBk", clSystemColor | 24},
    {"clHotLight", clSystemColor | 26},
    {"clGradientActiveCaption", clSystemColor | 27},
    {"clGradientInactiveCaption", clSystemColor | 28},
    {"clMenuHighlight", clSystemColor | 29},
    {"clMenuBar", clSystemColor | 30},
    {"clNone", clNone},
    {"clDefault", clDefault},
};

// The home platform's default colour scheme, by system colour index ($BBGGRR).
constexpr quint32 systemColors[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

} // namespace

// A linear search that ends at the first match. `color` is written only on success, so a default
// the caller put there survives an unknown name.
bool IdentToColor(const QString& ident, quint32& color)
{
    for (const ColorName& entry : colorNames) {
        if (ident.compare(QLatin1StringView(entry.name), Qt::CaseInsensitive) == 0) {
            color = entry.color;
            return true;
        }
    }
    return false;
}

quint32 ColorToRGB(quint32 color)
{
    // The whole top byte has to be $FF, so clNone ($1F) and clDefault ($20) do not count as system
    // colours. For clHighlight, $FF00000D, the index is 13 and the result $D77800.
    if ((color & 0xFF000000u) == clSystemColor) {
        const quint32 index = color & 0xFFu;
        // An index past the table's last entry, 30, gives black instead of a read beyond the
        // array.
        return index < std::size(systemColors) ? systemColors[index] : 0;
    }
    // The markers lose their meaning here: clNone becomes $FFFFFF and clDefault becomes 0, so a
    // caller that cares must test for them first.
    return color & 0xFFFFFFu;
}

} // namespace tunelog
