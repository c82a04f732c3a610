#include "textrender/DarkModeColors.h"

#include <cmath>

namespace tunelog {

namespace {

quint32 channel(float value)
{
    const double v = std::nearbyint(double(value) * 255.0); // half to even
    if (!(v > 0.0)) // also NaN
        return 0;
    if (v >= 255.0)
        return 255;
    return quint32(v);
}

} // namespace

void RGBToYIQ(quint32 Color, float& Y, float& I, float& Q)
{
    const double r = double(Color & 0xFF) / 255.0;
    const double g = double((Color >> 8) & 0xFF) / 255.0;
    const double b = double((Color >> 16) & 0xFF) / 255.0;
    Y = float(0.299 * r + 0.587 * g + 0.114 * b);
    I = float(0.5959 * r - 0.2746 * g - 0.3213 * b);
    Q = float(0.2115 * r - 0.5227 * g + 0.3111 * b);
}

quint32 YIQToRGB(float Y, float I, float Q)
{
    const float r = float(double(Y) + 0.956 * double(I) + 0.619 * double(Q));
    const float g = float(double(Y) - 0.272 * double(I) - 0.647 * double(Q));
    const float b = float(double(Y) - 1.106 * double(I) + 1.703 * double(Q));
    return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

quint32 DarkModeColor(quint32 Color)
{
    switch (Color & 0xFFFFFFu) {
    case 0x000000u: // clBlack
        return 0xE9E9E9u;
    case 0x000053u:
        return 0x0001BBu;
    case 0xFF0000u: // clBlue
        return 0xFF983Cu;
    case 0x0000FFu: // clRed
    case 0x008000u: // clGreen
    case 0x800053u:
    case 0xFF00FFu: // clFuchsia
        // The colour is returned with its highest byte intact, whereas a computed result has that
        // byte zero.
        return Color;
    default:
        break;
    }
    float y = 0, i = 0, q = 0;
    RGBToYIQ(Color, y, i, q);
    // Dark gray 0x404040 has Y = 64/255 = 0.251, mirrored to 0.749, which gives 191 in each
    // channel: 0xBFBFBF.
    if (y < 0.5f)
        y = 1.0f - y;
    return YIQToRGB(y, i, q);
}

} // namespace tunelog
