#pragma once
// The images of the quality-check columns: for each check a strip of three 14 x 14 images
// for the values 0 (not checked), 1 (checked) and 2 (the third, "grayed" value), drawn here
// rather than loaded from files.
#include <QPixmap>
#include <QString>

namespace tunelog {

inline constexpr int QAGlyphSize = 14;
inline constexpr int QAGlyphCount = 3;

// The 42 x 14 strip named `name` + "_user" ("spellcheck", "copyright", "layout", "songid",
// "publisher"; compared without case), at the given device pixel ratio. Throws
// tunelog::Exception for an unknown name.
QPixmap qaGlyphStrip(const QString& name, qreal devicePixelRatio = 1.0);

// One image of a strip: value 0, 1 or 2 (other values give a null pixmap).
QPixmap qaGlyph(const QString& name, int value, qreal devicePixelRatio = 1.0);

// The words for what an image shows, in the interface's language: "Nicht geprüft" for 0
// (and any value without an image of its own), "Geprüft" for 1, "Teilweise geprüft" for 2.
// The grid shows them as the images' tool tips; the Excel export writes them.
QString qaCheckText(int value);

} // namespace tunelog
