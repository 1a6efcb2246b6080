// What an Xft.dpi value says, and the window's pixels at a desktop's scale.

#include "app/display_scale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XftDpi, IsAPositiveDecimalNumberAndAnythingElseIsNoDpi)
{
    // Blanks around the number are skipped, and leading zeros and a bare trailing point pass,
    // while a sign, an exponent, hex, a leading point or a decimal comma makes the whole text
    // count as absent. The limits are pinned from both sides: 1 and 9600 are taken, 0.5 and 9601
    // are not.
    const struct {
        const char *text;
        double dpi;  // 0: taken as absent
    } cases[] = {
        {"96", 96},        {"192", 192},       {"144", 144},     {"120.5", 120.5}, {"144.", 144},
        {".5e3", 0},       {" 192", 192},      {"192\t ", 192},  {"0192", 192},    {"1", 1},
        {"9600", 9600},    {"", 0},            {"   ", 0},       {"0", 0},         {"0.0", 0},
        {"-5", 0},         {"+96", 0},         {"abc", 0},       {"96abc", 0},     {"96 dpi", 0},
        {"1e2", 0},        {"0x60", 0},        {"inf", 0},       {"nan", 0},       {".", 0},
        {"96,5", 0},       {"9 6", 0},         {"0.5", 0},       {"9601", 0},
        {"99999999999999999999999999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseDpi(c.text), c.dpi) << "Xft.dpi: \"" << c.text << "\"";
    EXPECT_EQ(parseDpi(nullptr), 0.0);
}

TEST(ScaledPixels, RoundsToTheNearestPixelAndNeverBelowOne)
{
    // Halves go up: 50 at 1.25 is 62.5 and gives 63. The floor of one shows where 1 at 0.25 would
    // round to 0, and it holds even for 0 pixels.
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
