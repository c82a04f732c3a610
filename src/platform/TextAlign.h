#pragma once
// Text alignment flags of the home platform's device contexts, shared by the canvas and the
// glyph-cache layouts: horizontal (left, right, centre) and vertical (top, bottom, baseline)
// reference of the point given to a text output, and right-to-left reading order.
#include <QtGlobal>

namespace tunelog {

inline constexpr quint32 TA_NOUPDATECP = 0;
inline constexpr quint32 TA_UPDATECP = 1;
inline constexpr quint32 TA_LEFT = 0;
inline constexpr quint32 TA_RIGHT = 2;
inline constexpr quint32 TA_CENTER = 6;
inline constexpr quint32 TA_TOP = 0;
inline constexpr quint32 TA_BOTTOM = 8;
inline constexpr quint32 TA_BASELINE = 24;
inline constexpr quint32 TA_RTLREADING = 256;

} // namespace tunelog
