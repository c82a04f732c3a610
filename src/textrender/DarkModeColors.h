#pragma once
// Colour mapping for dark styles: a colour meant for a light background becomes one that
// reads on a dark background with the same hue. Colours are $BBGGRR values (red in the
// lowest byte); the highest byte (system colour marker) is never read. No state; callable
// from any thread.
#include <QtGlobal>

namespace tunelog {

// Y (brightness 0..1), I and Q of the YIQ model from the colour's three lower bytes.
void RGBToYIQ(quint32 Color, float& Y, float& I, float& Q);
// Back to a colour; each channel is rounded half to even and clamped to 0..255.
quint32 YIQToRGB(float Y, float I, float Q);
// Dark colours (Y below 0.5) are mirrored to the same brightness above the middle; a few
// colours have fixed answers (black, clBlue, $000053) or stay as they are (red, green,
// fuchsia, $800053).
quint32 DarkModeColor(quint32 Color);

} // namespace tunelog
