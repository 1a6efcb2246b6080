// The window's pixels at a desktop's scale.

#include "app/display_scale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScaledPixels, RoundsToTheNearestPixelAndNeverBelowOne)
{
    // Halves go up: 50 at 1.25 is 62.5 and must give 63, where rounding to even would give 62. The
    // floor of 1 shows in 1 at 0.25 and in 0 at 2.0.
    const struct {
        int pixels;
        double scale;
        int expected;
    } cases[] = {
        {260, 1.0, 260}, {50, 1.0, 50},    {260, 2.0, 520},       {50, 2.0, 100},  {260, 1.5, 390},
        {50, 1.5, 75},   {260, 1.25, 325}, {50, 1.25, 63},        {1, 1.5, 2},     {260, 120.0 / 96, 325},
        {260, 0.5, 130}, {1, 0.25, 1},     {50, 1.0 / 96, 1},     {0, 2.0, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scaledPixels(c.pixels, c.scale), c.expected) << c.pixels << " pixels at scale " << c.scale;
}

}  // namespace
