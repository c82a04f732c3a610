#pragma once
// Colour values as the product stores them: $BBGGRR (red in the lowest byte). The highest
// byte marks special values: $FF plus an index names a system colour (resolved at painting
// time), clNone and clDefault are markers, never painted as such.
#include <QString>
#include <QtGlobal>

namespace tunelog {

inline constexpr quint32 clNone = 0x1FFFFFFF;
inline constexpr quint32 clDefault = 0x20000000;
inline constexpr quint32 clSystemColor = 0xFF000000;

inline constexpr quint32 clBlack = 0x000000;
inline constexpr quint32 clMaroon = 0x000080;
inline constexpr quint32 clGreen = 0x008000;
inline constexpr quint32 clOlive = 0x008080;
inline constexpr quint32 clNavy = 0x800000;
inline constexpr quint32 clPurple = 0x800080;
inline constexpr quint32 clTeal = 0x808000;
inline constexpr quint32 clGray = 0x808080;
inline constexpr quint32 clSilver = 0xC0C0C0;
inline constexpr quint32 clRed = 0x0000FF;
inline constexpr quint32 clLime = 0x00FF00;
inline constexpr quint32 clYellow = 0x00FFFF;
inline constexpr quint32 clBlue = 0xFF0000;
inline constexpr quint32 clFuchsia = 0xFF00FF;
inline constexpr quint32 clAqua = 0xFFFF00;
inline constexpr quint32 clWhite = 0xFFFFFF;

// System colours (clSystemColor + the home platform's colour index).
inline constexpr quint32 clBtnFace = clSystemColor | 15;
inline constexpr quint32 clWindow = clSystemColor | 5;
inline constexpr quint32 clWindowText = clSystemColor | 8;

// The colour of a name of the product's colour table ("clRed", "clWindow", "clWebSnow"),
// matched without regard to case. False when the name is not in the table.
bool IdentToColor(const QString& ident, quint32& color);

// A system colour as $BBGGRR (the home platform's default scheme); other values keep their
// three lower bytes.
quint32 ColorToRGB(quint32 color);

} // namespace tunelog
