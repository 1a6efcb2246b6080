// What an Xft.dpi value says (X11).

#include "platform/x11/xft_dpi.h"

#include <gtest/gtest.h>

namespace {

TEST(XftDpi, IsAPositiveDecimalNumberAndAnythingElseIsNoDpi)
{
    // Both ends of the range are pinned: 1 and 9600 count, 0.5 and 9601 do not. Blanks may
    // surround the number but not split it, and forms that strtod would take, such as "1e2",
    // "0x60" and "+96", are refused.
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
    // Exact comparison is sound here, as whole numbers and 120.5 have exact binary forms.
    for (const auto &c : cases)
        EXPECT_EQ(parseDpi(c.text), c.dpi) << "Xft.dpi: \"" << c.text << "\"";
    EXPECT_EQ(parseDpi(nullptr), 0.0);
}

}  // namespace
