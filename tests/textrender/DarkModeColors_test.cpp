#include "textrender/DarkModeColors.h"

#include <gtest/gtest.h>

using namespace tunelog;

TEST(DarkModeColor, MapsColoursForDarkBackgrounds)
{
    struct Case {
        quint32 in;
        quint32 out;
    };
    const Case cases[] = {
        {0x000000, 0xE9E9E9}, // black: fixed answer
        {0x000053, 0x0001BB}, // fixed answer
        {0xFF0000, 0xFF983C}, // clBlue: fixed answer
        {0x0000FF, 0x0000FF}, // red, green, fuchsia and $800053 stay although they are dark
        {0x008000, 0x008000},
        {0xFF00FF, 0xFF00FF},
        {0x800053, 0x800053},
        {0x404040, 0xBFBFBF}, // Y 0.251 becomes 0.749
        {0x000080, 0xB2B2FF}, // clMaroon: same hue, lighter
        {0x808080, 0x808080}, // Y just above 0.5: unchanged
        {0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DarkModeColor(c.in), c.out) << std::hex << c.in;
}

TEST(DarkModeColor, ReadsOnlyTheLowerThreeBytes)
{
    // A system colour marker in the highest byte does not change the mapping.
    EXPECT_EQ(DarkModeColor(0xFF404040u), 0xBFBFBFu);
    EXPECT_EQ(DarkModeColor(0x80000000u), 0xE9E9E9u);
}

TEST(DarkModeColor, YiqRoundTripAndClamping)
{
    float y = 0, i = 0, q = 0;
    RGBToYIQ(0xFFFFFF, y, i, q);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    RGBToYIQ(0x0000FF, y, i, q); // pure red
    EXPECT_NEAR(y, 0.299f, 1e-6f);
    EXPECT_NEAR(i, 0.5959f, 1e-6f);
    EXPECT_NEAR(q, 0.2115f, 1e-6f);
    EXPECT_EQ(YIQToRGB(y, i, q), 0x0000FFu);

    // Channels above 1 give 255, below 0 give 0.
    EXPECT_EQ(YIQToRGB(2.0f, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(YIQToRGB(-1.0f, 0, 0), 0x000000u);
    EXPECT_EQ(YIQToRGB(0.5f, 1.0f, 0) & 0xFF, 255u); // R = 1.456
    EXPECT_EQ((YIQToRGB(0.5f, 1.0f, 0) >> 16) & 0xFF, 0u); // B = -0.606
}
